// The summary records' field descriptions are compiled here.
#define ZN_FIELDS_IN_znconfig_module 1
#include "libs/zarnith-config-inspect/znconfig/module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"

namespace znconfig {
namespace {

// Carries a whole diagnostics list through the base::Error interface. It owns its list, so the
// error stays usable after the list it was made from is gone. The message is composed at each call
// rather than stored.
class DiagnosticsError : public base::ErrorNode {
 public:
  explicit DiagnosticsError(Diagnostics d) : diags_(std::move(d)) {}
  std::string Message() const override { return diags_.Error(); }

 private:
  Diagnostics diags_;
};

// Owns one descriptor. fd_ becomes -1 once Close has run, and both Close and the destructor test
// for that, because the system may by then have given the same number to another file. Dropping
// the object without Close still releases the descriptor, but a failure to close then goes
// unreported.
class OsFile : public File {
 public:
  OsFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~OsFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  base::Error Close() override {
    if (fd_ < 0) return base::files::MakePathError("close", name_, EBADF);
    int rc = ::close(fd_);
    // Cleared before rc is looked at, so a failed close is not tried again and a second Close gets
    // EBADF. The assignment leaves errno as ::close set it, which the next line needs.
    fd_ = -1;
    if (rc != 0) return base::files::MakePathError("close", name_, errno);
    return {};
  }
  base::Result<size_t> Read(std::span<char> buf) override {
    // Goes round again only when a signal interrupts the call (EINTR). A short read is returned as
    // it stands, so a caller that wants the whole file reads on until it gets 0. Other failures
    // end the loop as errors, including EAGAIN from a FIFO whose writer has sent nothing yet.
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return {0, base::files::MakePathError("read", name_, errno)};
    }
  }
  base::Result<base::files::DirEntry> Stat() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return base::files::MakePathError("stat", name_, errno);
    base::files::DirEntry e;
    // fstat reports on the descriptor and knows no name, so the name is the last part of the path
    // given to Open. A FIFO or a device leaves both flags below false.
    e.name = base::files::Base(name_);
    e.is_dir = S_ISDIR(st.st_mode);
    e.is_regular = S_ISREG(st.st_mode);
    return e;
  }

 private:
  int fd_;
  std::string name_;
};

class OsFileSystem : public FS {
 public:
  base::Result<std::unique_ptr<File>> Open(const std::string& name) override {
    int fd;
    // Never waits: a FIFO in a repository must not hang the inspector.
    do {
      // O_NONBLOCK lets the open of a FIFO return at once even when it has no writer. O_CLOEXEC
      // keeps the descriptor out of programs started with exec.
      fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return base::files::MakePathError("open", name, errno);
    return {std::make_unique<OsFile>(fd, name), {}};
  }
  base::Result<std::vector<base::files::DirEntry>> ReadDir(const std::string& dir) override {
    return base::files::ReadDir(dir);
  }
  base::Result<std::string> ReadFile(const std::string& name) override { return base::files::ReadFile(name); }
};

}  // namespace

namespace {

namespace json = base::json;

// A default's JSON form: its plain value as it stands (a legacy list of
// maps as an array of objects).
base::Result<json::Value> ValueToJSON(const Value& v) {
  // Lists, maps and lists of maps recurse. The first element that cannot be written ends the whole
  // conversion with its error, so no partial array or object comes out.
  struct Visit {
    base::Result<json::Value> operator()(std::monostate) const { return {json::Value::Null(), {}}; }
    base::Result<json::Value> operator()(bool b) const { return {json::Value::Bool(b), {}}; }
    base::Result<json::Value> operator()(int32_t i) const { return {json::Value::Int(i), {}}; }
    base::Result<json::Value> operator()(double d) const {
      // JSON has no number for NaN or the infinities. One of them anywhere inside a nested default
      // makes the entire default fail.
      if (!std::isfinite(d)) {
        return base::Errorf("json: unsupported value: %s", std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf");
      }
      return json::Value::Float(d);
    }
    base::Result<json::Value> operator()(const std::string& s) const { return {json::Value::String(s), {}}; }
    base::Result<json::Value> operator()(const Value::List& l) const {
      json::Value out = json::Value::Array();
      for (const Value& e : l) {
        auto [j, err] = ValueToJSON(e);
        if (err) return err;
        out.Append(std::move(j));
      }
      return out;
    }
    base::Result<json::Value> operator()(const Value::Map& m) const {
      json::Value out = json::Value::Object();
      for (const auto& [k, e] : m) {
        auto [j, err] = ValueToJSON(e);
        if (err) return err;
        out.Set(k, std::move(j));
      }
      return out;
    }
    base::Result<json::Value> operator()(const Value::MapList& ms) const {
      json::Value out = json::Value::Array();
      for (const Value::Map& m : ms) {
        auto [j, err] = (*this)(m);
        if (err) return err;
        out.Append(std::move(j));
      }
      return out;
    }
  };
  return std::visit(Visit{}, v.v);
}

// JSON read back as a plain value, numbers as doubles (as the current
// language's loader gives them).
base::Result<Value> ValueFromJSON(const json::Value& j) {
  switch (j.type()) {
    case json::Value::Type::kNull:
      return Value();
    case json::Value::Type::kBool:
      return Value(j.AsBool());
    case json::Value::Type::kNumber: {
      // The legacy forms do not survive a round trip: an int32_t 5 written by ValueToJSON comes
      // back as the double 5.0, and a MapList comes back as a List whose elements are maps.
      auto [d, err] = j.AsFloat();
      if (err) return err;
      return Value(d);
    }
    case json::Value::Type::kString:
      return Value(j.AsString());
    case json::Value::Type::kArray: {
      Value::List out;
      for (const json::Value& e : j.Items()) {
        auto [v, err] = ValueFromJSON(e);
        if (err) return err;
        out.push_back(std::move(v));
      }
      return Value(std::move(out));
    }
    case json::Value::Type::kObject: {
      Value::Map out;
      for (const auto& m : j.Members()) {
        auto [v, err] = ValueFromJSON(m.value);
        if (err) return err;
        // Should a key occur twice among the members, the later value replaces the earlier one.
        out.insert_or_assign(m.key, std::move(v));
      }
      return Value(std::move(out));
    }
  }
  return Value();
}

// Initialized for its side effect, the registration; the bool merely gives the lambda a place to
// run at namespace scope. Value is an alias of ozm1::Value, so the codec is registered for that
// type itself and not for a type of this library.
[[maybe_unused]] const bool kValueCodec = [] {
  json::Codec c;
  c.to_json = [](const void* v) { return ValueToJSON(*static_cast<const Value*>(v)); };
  c.from_json = [](const json::Value& j, void* v) -> base::Error {
    // The target is assigned after the error check, so a failed read leaves its old value in
    // place.
    auto [val, err] = ValueFromJSON(j);
    if (err) return err;
    *static_cast<Value*>(v) = std::move(val);
    return {};
  };
  json::RegisterCodec(typeid(Value), c);
  return true;
}();

}  // namespace

std::string ResourceModeString(ResourceMode m) {
  switch (m) {
    case kManagedResource:
      return "managed";
    case kDataResource:
      return "data";
  }
  // Reached by a code outside the two enumerators, such as the 0 that the Set function below
  // stores for an unknown text.
  return "";
}

std::string Resource::MapKey() const {
  switch (Mode) {
    case kManagedResource:
      return base::Sprintf("%s.%s", Type, Name);
    case kDataResource:
      return base::Sprintf("data.%s.%s", Type, Name);
  }
  return base::Sprintf("[invalid_mode!].%s.%s", Type, Name);
}

bool Diagnostics::HasErrors() const {
  for (const auto& d : *this) {
    // Warnings do not count, and neither does the severity 0 that ConvertDiagnostics gives to a
    // code it does not know.
    if (d.Severity == kDiagError) return true;
  }
  return false;
}

std::string Diagnostics::Error() const {
  if (empty()) return "no problems";
  const Diagnostic& first = front();
  if (size() == 1) return base::Sprintf("%s: %s", first.Summary, first.Detail);
  return base::Sprintf("%s: %s (and %d other messages)", first.Summary, first.Detail, size() - 1);
}

base::Error Diagnostics::Err() const {
  if (!HasErrors()) return {};
  return base::Error(std::make_shared<DiagnosticsError>(*this));
}

Module NewModule(std::string path) {
  Module m;
  m.Path = std::move(path);
  return m;
}

// Without an underscore find gives npos, and substr then takes the whole text. A leading
// underscore, as in "_x", gives an empty name.
std::string ResourceTypeDefaultProviderName(const std::string& type) { return type.substr(0, type.find('_')); }

FS& OsFS() {
  static OsFileSystem fs;
  return fs;
}

namespace internal {

std::string FileExt(const std::string& name) {
  // None of these suffixes ends with another one, so at most one can match and their order does
  // not matter: "a.zn.json" does not end with ".zn". The comparison is case-sensitive.
  for (const char* ext : {".zn", ".zn.json", ".zncomponent.ozm", ".znstack.ozm"}) {
    if (name.ends_with(ext)) return ext;
  }
  return "";
}

bool IsIgnoredFile(const std::string& name) {
  return name.starts_with(".") || name.ends_with("~") || (name.starts_with("#") && name.ends_with("#"));
}

std::pair<std::vector<std::string>, ozm::Diagnostics> DirFiles(FS& fs, const std::string& dir) {
  auto [entries, err] = fs.ReadDir(dir);
  if (err) {
    // The cause reported by ReadDir is not passed on. Subject stays unset because no file is
    // involved, so the converted diagnostic has no position.
    ozm::Diagnostic d;
    d.Severity = ozm::DiagError;
    d.Summary = "Failed to read directory";
    d.Detail = base::Sprintf("Directory %s does not exist or cannot be read.", dir);
    return {{}, ozm::Diagnostics{std::move(d)}};
  }
  std::vector<std::string> primary, overrides;
  for (const auto& e : entries) {
    if (e.is_dir) continue;
    std::string ext = FileExt(e.name);
    if (ext.empty() || IsIgnoredFile(e.name)) continue;
    // The suffix is cut off whole, so "override.zn.json" leaves "override" and counts as an
    // override file. This local does not hide the namespace in base::files::Join below, since a
    // name before "::" is not looked up among variables.
    std::string base = e.name.substr(0, e.name.size() - ext.size());
    bool is_override = base == "override" || base.ends_with("_override");
    (is_override ? overrides : primary).push_back(base::files::Join(dir, e.name));
  }
  // Both groups keep their listing order: "0_override.zn", "a.zn", "b.zn" become "a.zn", "b.zn",
  // "0_override.zn".
  primary.insert(primary.end(), overrides.begin(), overrides.end());
  return {std::move(primary), {}};
}

Diagnostics ConvertDiagnostics(const ozm::Diagnostics& diags) {
  Diagnostics out;
  for (const auto& d : diags) {
    Diagnostic c;
    switch (d.Severity) {
      case ozm::DiagError:
        c.Severity = kDiagError;
        break;
      case ozm::DiagWarning:
        c.Severity = kDiagWarning;
        break;
      default:
        // Zero matches neither enumerator, so such a diagnostic is kept but is no error to
        // HasErrors and reads "invalid" in JSON.
        c.Severity = static_cast<DiagSeverity>(0);
        break;
    }
    c.Summary = d.Summary;
    c.Detail = d.Detail;
    // The file and the starting line are kept; the column and the end of the range are dropped.
    if (d.Subject) c.Pos = SourcePos{d.Subject->Filename.str(), d.Subject->Start.Line};
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace internal
}  // namespace znconfig

// The match is exact. Any other text, the empty one included, becomes 0, which is written as ""
// again, so unknown modes do not make a read fail.
void base::TextTraits<znconfig::ResourceMode>::Set(znconfig::ResourceMode& m, std::string text) {
  if (text == "managed") {
    m = znconfig::kManagedResource;
  } else if (text == "data") {
    m = znconfig::kDataResource;
  } else {
    m = static_cast<znconfig::ResourceMode>(0);
  }
}

std::string base::TextTraits<znconfig::DiagSeverity>::Get(const znconfig::DiagSeverity& s) {
  switch (s) {
    case znconfig::kDiagError:
      return "error";
    case znconfig::kDiagWarning:
      return "warning";
  }
  return "invalid";
}

// Accepts the two texts that Get gives for known codes. "invalid" falls to the last branch and
// becomes 0, which Get turns back into "invalid", so the text is stable although the original code
// is lost.
void base::TextTraits<znconfig::DiagSeverity>::Set(znconfig::DiagSeverity& s, std::string text) {
  if (text == "error") {
    s = znconfig::kDiagError;
  } else if (text == "warning") {
    s = znconfig::kDiagWarning;
  } else {
    s = static_cast<znconfig::DiagSeverity>(0);
  }
}
