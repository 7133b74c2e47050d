/*
 * Supports run-time descriptions of C++ types: names for kinds, range checks for numbers, and
 * records whose fields carry tags. The TypeInfo accessors defined here end in Misuse, which stops
 * the program and names the operation and the type. A RecordInfo builds its FieldInfo entries from
 * a table of specs or takes them ready made. Each FieldInfo parses its tag once, on construction,
 * and its tag queries answer from the parsed pairs.
 */
#include "libs/base/json/fields.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "libs/base/core/stop.h"
#include "libs/base/core/text.h"

namespace base {

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kUint: return "uint";
    case Kind::kFloat: return "float";
    case Kind::kString: return "string";
    case Kind::kTime: return "time";
    case Kind::kDuration: return "duration";
    case Kind::kList: return "list";
    case Kind::kMap: return "map";
    case Kind::kOptional: return "optional";
    case Kind::kRecord: return "record";
    case Kind::kJson: return "json";
    case Kind::kOther: return "other";
  }
  // Reached only by a value that matches no enumerator above, such as a bad cast.
  return "invalid";
}

void FieldsMisuse(const std::string& msg) { Stop(msg); }

std::string DemangledName(const std::type_info& t) {
  int status = 0;
  // With a null buffer the call allocates the result with malloc, so it must be copied and then
  // released with free, not delete.
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  if (status != 0 || d == nullptr) return t.name();
  std::string out(d);
  std::free(d);
  return out;
}

void TypeInfo::Misuse(const char* op) const {
  Stop(std::string("base::TypeInfo::") + op + " called on a value of type " + Name() + " (" +
       std::string(KindName(kind_)) + ")");
}

// These bodies have no return statement, so Misuse must not return; coming back from it would run
// off the end of a non-void function.
const TypeInfo& TypeInfo::Elem() const { Misuse("Elem"); }
const RecordInfo& TypeInfo::Record() const { Misuse("Record"); }
bool TypeInfo::GetBool(const void*) const { Misuse("GetBool"); }
void TypeInfo::SetBool(void*, bool) const { Misuse("SetBool"); }
int64_t TypeInfo::GetInt(const void*) const { Misuse("GetInt"); }
void TypeInfo::SetInt(void*, int64_t) const { Misuse("SetInt"); }
uint64_t TypeInfo::GetUint(const void*) const { Misuse("GetUint"); }
void TypeInfo::SetUint(void*, uint64_t) const { Misuse("SetUint"); }
double TypeInfo::GetFloat(const void*) const { Misuse("GetFloat"); }
void TypeInfo::SetFloat(void*, double) const { Misuse("SetFloat"); }
std::string TypeInfo::GetString(const void*) const { Misuse("GetString"); }
void TypeInfo::SetString(void*, std::string) const { Misuse("SetString"); }
Time TypeInfo::GetTime(const void*) const { Misuse("GetTime"); }
void TypeInfo::SetTime(void*, Time) const { Misuse("SetTime"); }
Duration TypeInfo::GetDuration(const void*) const { Misuse("GetDuration"); }
void TypeInfo::SetDuration(void*, Duration) const { Misuse("SetDuration"); }
size_t TypeInfo::Len(const void*) const { Misuse("Len"); }
void* TypeInfo::At(void*, size_t) const { Misuse("At"); }
void* TypeInfo::Append(void*) const { Misuse("Append"); }
void TypeInfo::Resize(void*, size_t) const { Misuse("Resize"); }
std::vector<std::string> TypeInfo::Keys(const void*) const { Misuse("Keys"); }
const void* TypeInfo::Find(const void*, std::string_view) const { Misuse("Find"); }
void* TypeInfo::Insert(void*, std::string) const { Misuse("Insert"); }
bool TypeInfo::Has(const void*) const { Misuse("Has"); }
void* TypeInfo::Get(void*) const { Misuse("Get"); }
void* TypeInfo::Emplace(void*) const { Misuse("Emplace"); }

// Names the underlying shape, so it differs from KindName: a duration is "int64", a list "slice",
// an optional "ptr", and both time and record are "struct". Numbers carry their width, as in
// "int32".
std::string TypeInfo::KindWord() const {
  switch (kind_) {
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat: return fields_internal::ScalarName(kind_, bits_);
    case Kind::kBool: return "bool";
    case Kind::kString: return "string";
    case Kind::kDuration: return "int64";
    case Kind::kList: return "slice";
    case Kind::kMap: return "map";
    case Kind::kOptional: return "ptr";
    case Kind::kJson: return "interface";
    case Kind::kTime:
    case Kind::kRecord:
    case Kind::kOther: return "struct";
  }
  return "invalid";
}

bool TypeInfo::FitsInt(int64_t i) const {
  if (kind_ != Kind::kInt) Misuse("FitsInt");
  // Any int64_t fits in 64 bits, and leaving here keeps the shift below in range.
  if (bits_ >= 64) return true;
  // For 8 bits lim is 1 << 7 = 128, so -128 to 127 pass.
  int64_t lim = int64_t{1} << (bits_ - 1);
  return i >= -lim && i < lim;
}

bool TypeInfo::FitsUint(uint64_t u) const {
  if (kind_ != Kind::kUint) Misuse("FitsUint");
  // Shifting a 64-bit value by 64 is undefined, so the full width must leave first. For 8 bits the
  // limit below is 256.
  if (bits_ >= 64) return true;
  return u < (uint64_t{1} << bits_);
}

bool TypeInfo::FitsFloat(double f) const {
  if (kind_ != Kind::kFloat) Misuse("FitsFloat");
  // Infinity and NaN pass at either width, as a float can hold them. Only magnitude is tested, not
  // precision: 0.1 passes although it would be rounded, while 1e39 is refused.
  if (bits_ >= 64 || !std::isfinite(f)) return true;
  return std::fabs(f) <= double(std::numeric_limits<float>::max());
}

namespace fields_internal {

// `bits` matters only for the int, uint and float kinds; kinds without a case fall back to
// KindName.
std::string ScalarName(Kind k, int bits) {
  switch (k) {
    case Kind::kInt: return "int" + std::to_string(bits);
    case Kind::kUint: return "uint" + std::to_string(bits);
    case Kind::kFloat: return "float" + std::to_string(bits);
    case Kind::kBool: return "bool";
    case Kind::kString: return "string";
    case Kind::kTime: return "time.Time";
    case Kind::kDuration: return "time.Duration";
    default: return std::string(KindName(k));
  }
}

}  // namespace fields_internal

namespace {

// The value of a quoted tag text: \n, \t, \r, \\ and \" are read as
// escapes; any other backslash, and a trailing one, is kept as written.
std::string UnquoteTag(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\' || i + 1 == s.size()) {
      out += c;
      continue;
    }
    // Consumes the escaped byte too, so two backslashes followed by n give a backslash and an n,
    // not a line feed.
    char n = s[++i];
    switch (n) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      default:
        out += '\\';
        out += n;
    }
  }
  return out;
}

// A tag is key:"value" pairs, optionally separated by blanks; a key is one
// or more bytes above blank other than ':', '"' and DEL. Parsing stops
// at the first malformed pair, keeping the pairs before it.
std::vector<std::pair<std::string, std::string>> ParseTag(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (true) {
    while (i < tag.size() && tag[i] == ' ') ++i;
    if (i >= tag.size()) break;
    size_t k = i;
    while (i < tag.size() && tag[i] > ' ' && tag[i] != ':' && tag[i] != '"' && tag[i] != 0x7f) ++i;
    // The length test comes before the reads of tag[i] and tag[i + 1], so both stay inside the
    // text. An empty key, or a key without :" after it, ends the parse.
    if (i == k || i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') break;
    std::string key(tag.substr(k, i - k));
    i += 2;
    size_t v = i;
    while (i < tag.size() && tag[i] != '"') {
      // Steps over the escaped byte so that \" doesn't close the value. After a final backslash i
      // ends up one past the size, which is why the check below uses >=.
      if (tag[i] == '\\') ++i;
      ++i;
    }
    // No closing quote: this pair is dropped.
    if (i >= tag.size()) break;
    out.emplace_back(std::move(key), UnquoteTag(tag.substr(v, i - v)));
    ++i;
  }
  return out;
}

}  // namespace

FieldInfo::FieldInfo(std::string name, std::string_view tag, TypeFn type, Access access,
                     bool embedded)
    : name_(std::move(name)),
      tag_(tag),
      tags_(ParseTag(tag)),
      type_(type),
      access_(access),
      embedded_(embedded) {}

// The first pair wins when a key is repeated. A missing key and an empty value both give an empty
// view; HasTag tells them apart. The view points into this field's parsed tags and must not
// outlive them.
std::string_view FieldInfo::Tag(std::string_view key) const {
  for (const auto& [k, v] : tags_) {
    if (k == key) return v;
  }
  return {};
}

bool FieldInfo::HasTag(std::string_view key) const {
  for (const auto& kv : tags_) {
    if (kv.first == key) return true;
  }
  return false;
}

std::string_view FieldInfo::TagName(std::string_view key) const {
  std::string_view t = Tag(key);
  // Without a comma, find gives npos and the whole text is the name. "a,omitempty" gives "a", and
  // ",omitempty" gives an empty name.
  return t.substr(0, t.find(','));
}

// The parts after the first comma: "a,omitempty,string" gives "omitempty" and "string", and a text
// without a comma gives none.
std::vector<std::string_view> FieldInfo::TagOptions(std::string_view key) const {
  std::vector<std::string_view> out;
  std::string_view t = Tag(key);
  size_t c = t.find(',');
  if (c == std::string_view::npos) return out;
  return Split(t.substr(c + 1), ',');
}

// Compares whole options and skips the name, so a tag value of just "string" doesn't have the
// option "string".
bool FieldInfo::HasOption(std::string_view key, std::string_view option) const {
  for (auto o : TagOptions(key)) {
    if (o == option) return true;
  }
  return false;
}

RecordInfo::RecordInfo(std::string name, const std::type_info& cpp, std::vector<FieldInfo> fields)
    : name_(std::move(name)), cpp_(&cpp), fields_(std::move(fields)) {}

// `specs` must point to at least n entries; their order becomes the field order.
RecordInfo::RecordInfo(std::string_view name, const std::type_info& cpp, const FieldSpec* specs, size_t n)
    : name_(name), cpp_(&cpp) {
  fields_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const FieldSpec& f = specs[i];
    fields_.emplace_back(std::string(f.name), f.tag, f.type, f.access, f.embedded);
  }
}

// Matches the field's own name, not a name from its tag. The pointer refers into fields_, so it
// must not outlive this record.
const FieldInfo* RecordInfo::Find(std::string_view member) const {
  for (const auto& f : fields_) {
    if (f.name() == member) return &f;
  }
  return nullptr;
}

}  // namespace base
