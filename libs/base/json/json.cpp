/*
 * Parses JSON text into a Value tree, writes such trees back as text, and converts between trees
 * and C++ objects by means of their field descriptions. Incoming text is repaired and fed to an
 * event parser whose events Builder assembles into a Value; a Decoder then copies the tree into
 * the target. Going out, ToValueImpl builds a tree from an object and EncodeTo prints it. Numbers
 * are stored as text, so values beyond a double survive. Codecs registered by type, kept under a
 * mutex, take precedence over field descriptions, so register them before converting values of
 * their type.
 */
#include "libs/base/json/json.h"

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <typeindex>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/text.h"
#include "libs/base/time/time.h"
#include "libs/base/core/utf8.h"

namespace base {
namespace fields_internal {
// The caller must pass the address of a json::Value, since the cast cannot check it.
bool JsonValueIsNull(const void* v) { return static_cast<const json::Value*>(v)->IsNull(); }
}  // namespace fields_internal

namespace json {

// ---------------------------------------------------------------------------
// Value

namespace {

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumberText(std::string_view s) {
  size_t i = 0, n = s.size();
  // Moves i past a run of digits and reports whether there was at least one, which is how "1." and
  // "1e" are refused.
  auto digits = [&] {
    size_t st = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i > st;
  };
  if (i < n && s[i] == '-') ++i;
  // A leading zero stands alone: for "01" the scan stops at index 1 and the final length check
  // rejects the text.
  if (i < n && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

// Ends the process, so the accessors below need no return value for a type they do not hold.
[[noreturn]] void WrongType(const char* op, Value::Type t) {
  Stop(std::string("json::Value::") + op + " called on a " + std::string(TypeName(t)));
}

}  // namespace

std::string_view TypeName(Value::Type t) {
  switch (t) {
    case Value::Type::kNull: return "null";
    case Value::Type::kBool: return "bool";
    case Value::Type::kNumber: return "number";
    case Value::Type::kString: return "string";
    case Value::Type::kArray: return "array";
    case Value::Type::kObject: return "object";
  }
  return "invalid";
}

std::string_view TypeWithArticle(Value::Type t) {
  switch (t) {
    case Value::Type::kNull: return "null";
    case Value::Type::kBool: return "a bool";
    case Value::Type::kNumber: return "a number";
    case Value::Type::kString: return "a string";
    case Value::Type::kArray: return "an array";
    case Value::Type::kObject: return "an object";
  }
  return "an invalid value";
}

Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::kBool;
  v.bool_ = b;
  return v;
}

// This check is what lets the encoder copy a number's text to the output unchanged. The spelling
// is kept, so "1.0" stays "1.0" here.
Value Value::Number(std::string text) {
  if (!IsNumberText(text)) Stop("json::Value::Number: not a JSON number: " + text);
  Value v;
  v.type_ = Type::kNumber;
  v.text_ = std::move(text);
  return v;
}

Value Value::Int(int64_t i) { return Number(std::to_string(i)); }
Value Value::Uint(uint64_t u) { return Number(std::to_string(u)); }

// NaN and the infinities have no JSON form. They are caught here so that the message shows the
// number and not the failed grammar check.
Value Value::Float(double f) {
  if (!std::isfinite(f)) Stop("json::Value::Float: " + FormatFloat(f) + " is not a JSON number");
  return Number(FormatNumber(f));
}

Value Value::String(std::string s) {
  Value v;
  v.type_ = Type::kString;
  v.text_ = std::move(s);
  return v;
}

Value Value::Array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::kArray;
  v.items_ = std::move(items);
  return v;
}

// Goes through Set, so a repeated key keeps its first position and takes its last value. Set
// searches linearly, which makes this quadratic in the number of members.
Value Value::Object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::kObject;
  for (auto& m : members) v.Set(std::move(m.key), std::move(m.value));
  return v;
}

bool Value::AsBool() const {
  if (type_ != Type::kBool) WrongType("AsBool", type_);
  return bool_;
}

// Shared by numbers and strings, which both live in text_; a caller that must tell them apart
// checks the type first.
const std::string& Value::Text() const {
  if (type_ != Type::kNumber && type_ != Type::kString) WrongType("Text", type_);
  return text_;
}

// Asking a non-number stops the process, while a number whose text is no 64-bit integer comes back
// as an error. The decoder depends on that difference.
Result<int64_t> Value::AsInt() const {
  if (type_ != Type::kNumber) WrongType("AsInt", type_);
  return ParseInt(text_, 10, 64);
}

Result<uint64_t> Value::AsUint() const {
  if (type_ != Type::kNumber) WrongType("AsUint", type_);
  if (!text_.empty() && text_[0] == '-') {
    // FormatNumber writes negative zero as "-0", so that one spelling is accepted as 0. Other text
    // with a minus sign is a syntax error.
    if (text_ == "-0") return 0;
    return {0, Errorf("strconv.ParseUint: parsing %q: %w", text_, ErrSyntax)};
  }
  return ParseUint(text_, 10, 64);
}

Result<double> Value::AsFloat() const {
  if (type_ != Type::kNumber) WrongType("AsFloat", type_);
  return ParseFloat(text_);
}

const std::vector<Value>& Value::Items() const {
  if (type_ != Type::kArray) WrongType("Items", type_);
  return items_;
}
std::vector<Value>& Value::Items() {
  if (type_ != Type::kArray) WrongType("Items", type_);
  return items_;
}
const std::vector<Value::Member>& Value::Members() const {
  if (type_ != Type::kObject) WrongType("Members", type_);
  return members_;
}
std::vector<Value::Member>& Value::Members() {
  if (type_ != Type::kObject) WrongType("Members", type_);
  return members_;
}

// Scalars, null included, have size 0 instead of stopping the process.
size_t Value::size() const {
  if (type_ == Type::kArray) return items_.size();
  if (type_ == Type::kObject) return members_.size();
  return 0;
}

// Returns null for a value that is not an object as well as for a missing key. With repeated keys
// kept, the first one wins. The pointer refers into members_, so adding members can invalidate it.
const Value* Value::Find(std::string_view key) const {
  if (type_ != Type::kObject) return nullptr;
  for (const auto& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Value* Value::Find(std::string_view key) {
  // Removing const is legitimate because this overload is called on a value that is not const.
  return const_cast<Value*>(static_cast<const Value*>(this)->Find(key));
}

void Value::Set(std::string key, Value v) {
  if (type_ != Type::kObject) WrongType("Set", type_);
  if (Value* old = Find(key)) {
    *old = std::move(v);
    return;
  }
  members_.push_back(Member{std::move(key), std::move(v)});
}

void Value::Append(Value v) {
  if (type_ != Type::kArray) WrongType("Append", type_);
  items_.push_back(std::move(v));
}

// Numbers are equal when their text is, so "1" and "1.0" differ. Objects compare member by member
// in order, so the same members in another order are unequal.
bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Value::Type::kNull: return true;
    case Value::Type::kBool: return a.bool_ == b.bool_;
    case Value::Type::kNumber:
    case Value::Type::kString: return a.text_ == b.text_;
    case Value::Type::kArray: return a.items_ == b.items_;
    case Value::Type::kObject: return a.members_ == b.members_;
  }
  return false;
}

std::string Value::String() const { return Encode(*this); }

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Builds a Value from the parser's events and keeps what it needs to word
// a syntax error by where it was met: the token being read and whether a
// value, a key or a separator was expected (see MakeError).
class Builder {
 public:
  using json = nlohmann::json;

  // Keeps a view of the input, not a copy, so the text must outlive the builder.
  Builder(std::string_view input, const ParseOptions& opts)
      : input_(input), keep_text_(opts.keep_number_text), keep_repeated_(opts.keep_repeated_keys) {}

  // The parser calls these event methods in document order. A false result makes it stop, and true
  // lets it go on.
  bool null() { return Add(Value()); }
  bool boolean(bool b) { return Add(Value::Bool(b)); }
  // Each number event must advance numbers_, even when nothing is looked up, because huge_ is
  // keyed by a number's position in the document.
  bool number_integer(json::number_integer_t i) {
    if (auto it = huge_.find(numbers_++); it != huge_.end()) return Add(Value::Number(it->second));
    return Add(Value::Int(i));
  }
  bool number_unsigned(json::number_unsigned_t u) {
    if (auto it = huge_.find(numbers_++); it != huge_.end()) return Add(Value::Number(it->second));
    return Add(Value::Uint(u));
  }
  bool number_float(json::number_float_t f, const json::string_t& s) {
    numbers_++;
    // Without the option to keep text, a float is rewritten in its shortest form: 1.50 becomes 1.5
    // and 1e2 becomes 100.
    if (keep_text_ || !std::isfinite(f)) return Add(Value::Number(s));
    return Add(Value::Number(FormatNumber(f)));
  }
  bool string(json::string_t& s) { return Add(Value::String(std::move(s))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (TooDeep()) return false;
    stack_.push_back(Value::Object());
    // Pushes an empty key with each container, for arrays too, so that keys_ and stack_ stay the
    // same height.
    keys_.emplace_back();
    return true;
  }
  bool key(json::string_t& k) {
    keys_.back() = std::move(k);
    after_key_ = true;
    return true;
  }
  bool end_object() {
    // The finished container leaves both stacks before Add runs, so that Add sees the parent on
    // top, or an empty stack when this was the outermost value.
    Value v = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return Add(std::move(v));
  }
  bool start_array(std::size_t) {
    if (TooDeep()) return false;
    stack_.push_back(Value::Array());
    keys_.emplace_back();
    after_key_ = false;
    return true;
  }
  // The steps are the same as for an object because the two stacks grow and shrink together.
  bool end_array() { return end_object(); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    // Error 406 is the parser library's out-of-range report. The size check keeps the subtraction
    // that finds the number's start from wrapping around.
    if (ex.id == 406 && position >= last_token.size()) {
      // A number beyond the range of a double is valid JSON: note it so
      // that the next pass reads a stand-in and keeps its text.
      overflow_ = true;
      overflow_start_ = position - last_token.size();
      overflow_text_ = last_token;
      return false;
    }
    MakeError(position, last_token, ex.what());
    return false;
  }

  // Moves the tree out, so it is meant to be called once, after a successful parse.
  Value Take() { return std::move(root_); }
  std::string_view input() const { return input_; }
  Error err() const { return err_; }
  bool overflow() const { return overflow_; }
  size_t overflow_start() const { return overflow_start_; }
  const std::string& overflow_text() const { return overflow_text_; }
  size_t numbers() const { return numbers_; }
  // Numbers, by their position among all numbers, read with their text.
  std::map<size_t, std::string> huge_;

 private:
  // Nesting is bounded (kMaxDepth arrays and objects), so that hostile input
  // cannot exhaust the stack of the recursive walks over a Value.
  bool TooDeep() {
    // With 10000 containers open, the next one is refused. The error is stored here because
    // stopping from an event does not lead to parse_error.
    if (stack_.size() < kMaxDepth) return false;
    err_ = SyntaxAt("exceeded max depth", 0);
    return true;
  }
  static constexpr size_t kMaxDepth = 10000;

  // Places a finished value: as the root when nothing is open, otherwise at the end of the open
  // array or under the pending key of the open object.
  bool Add(Value v) {
    after_key_ = false;
    if (stack_.empty()) {
      root_ = std::move(v);
      have_root_ = true;
      return true;
    }
    Value& top = stack_.back();
    if (top.IsArray()) {
      top.Append(std::move(v));
    } else if (keep_repeated_) {
      // Bypasses Set on purpose, since Set would merge members that share a key.
      top.Members().push_back(Value::Member{std::move(keys_.back()), std::move(v)});
    } else {
      // A repeated key keeps its first place and its last value.
      top.Set(std::move(keys_.back()), std::move(v));
    }
    return true;
  }

  // The last byte before `pos` that is not JSON white space, or 0.
  char PrevSignificant(size_t pos) const {
    while (pos > 0) {
      char c = input_[--pos];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    }
    return 0;
  }

  size_t SkipSpace(size_t pos) const {
    while (pos < input_.size() && (input_[pos] == ' ' || input_[pos] == '\t' || input_[pos] == '\n' ||
                                   input_[pos] == '\r')) {
      ++pos;
    }
    return pos;
  }

  // The end of the well-formed value that starts at `pos`.
  size_t EndOfValue(size_t pos) const {
    // Scans without checking the grammar, which is acceptable because the parser has already
    // accepted this value. For numbers it follows the JSON form: sign, integer part, fraction,
    // exponent.
    auto digits = [&](size_t p) {
      while (p < input_.size() && input_[p] >= '0' && input_[p] <= '9') ++p;
      return p;
    };
    if (pos >= input_.size()) return pos;
    char c = input_[pos];
    if (c == '"' || c == '{' || c == '[') {
      int depth = 0;
      bool in_string = false;
      for (size_t p = pos; p < input_.size(); ++p) {
        char d = input_[p];
        if (in_string) {
          // Skips the escaped byte, so that an escaped quote does not end the string. Brackets
          // inside strings are not counted for the same reason.
          if (d == '\\') {
            ++p;
          } else if (d == '"') {
            in_string = false;
            if (depth == 0) return p + 1;
          }
        } else if (d == '"') {
          in_string = true;
        } else if (d == '{' || d == '[') {
          ++depth;
        } else if ((d == '}' || d == ']') && --depth == 0) {
          return p + 1;
        }
      }
      return input_.size();
    }
    // "true" and "null" have four letters and "false" has five. The value is known to be complete,
    // so its first letter is enough.
    if (c == 't' || c == 'n') return pos + 4;
    if (c == 'f') return pos + 5;
    size_t p = pos;
    if (input_[p] == '-') ++p;
    p = p < input_.size() && input_[p] == '0' ? p + 1 : digits(p);
    if (p < input_.size() && input_[p] == '.') p = digits(p + 1);
    if (p < input_.size() && (input_[p] == 'e' || input_[p] == 'E')) {
      ++p;
      if (p < input_.size() && (input_[p] == '+' || input_[p] == '-')) ++p;
      p = digits(p);
    }
    return p;
  }

  static std::string QuoteChar(char c) {
    // The two quote characters are spelled out by hand, because Quote produces a double-quoted
    // form whose escapes do not suit single quotes. Other bytes go through Quote and lose its
    // outer quotes.
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    std::string q = Quote(std::string_view(&c, 1));
    return "'" + q.substr(1, q.size() - 2) + "'";
  }

  Error SyntaxAt(std::string msg, size_t off) {
    return Error(std::make_shared<SyntaxError>(std::move(msg), off));
  }

  // Words the parser's complaint: "unexpected end of JSON input" when the
  // input ended, else "invalid character 'c' " and where: inside a literal
  // ("in string literal", "in literal true (expecting 'r')"), or what was
  // expected ("looking for beginning of value", "after object key", "after
  // array element", "after top-level value", ...). The parser
  // reports how many bytes it read (its look-ahead and the end of input
  // count) and the token it was reading.
  void MakeError(size_t position, const std::string& last_token, const std::string& what) {
    if (stack_.empty() && have_root_) {
      // Only white space may follow a complete value: the fault is the first
      // other byte, whatever token the rest would have started.
      size_t at = SkipSpace(EndOfValue(SkipSpace(0)));
      if (at < input_.size()) {
        err_ = SyntaxAt("invalid character " + QuoteChar(input_[at]) + " after top-level value", at);
        return;
      }
    }
    // A position past the input means that the parser counted the end of input as a byte read.
    // This must come before any indexing into input_ below.
    if (what.find("unexpected end of input") != std::string::npos || position > input_.size()) {
      err_ = SyntaxAt("unexpected end of JSON input", input_.size());
      return;
    }
    // The position is a count of bytes read, so the last byte read is one before it.
    size_t off = position > 0 ? position - 1 : 0;
    // A token of a single byte is left to the code further down: nothing valid was begun, so the
    // message says what was expected at that place.
    bool in_token = what.find("last read:") != std::string::npos && last_token.size() > 1;
    if (in_token) {
      // A lexical error inside a token at its last byte read.
      char c = input_[off];
      char first = last_token[0];
      std::string where;
      if (first == '"') {
        where = last_token.size() >= 2 && last_token[last_token.size() - 2] == '\\'
                    ? "in string escape code"
                    : "in string literal";
      } else if (first == '-' || (first >= '0' && first <= '9')) {
        where = "in numeric literal";
      } else {
        where = "in string literal";
      }
      if (what.find("invalid literal") != std::string::npos) {
        // The parser's token text may still hold the token before the
        // literal, so the literal is read back from the input.
        size_t start = off;
        while (start > 0 && input_[start - 1] >= 'a' && input_[start - 1] <= 'z') --start;
        char w = input_[start];
        std::string_view word = w == 't' ? "true" : w == 'f' ? "false" : "null";
        // For "trx" the bad byte is at offset 2 and the word starts at 0, so k is 2 and the
        // message expects 'u'. The minimum keeps k inside the word.
        size_t k = std::min(off - start, word.size() - 1);
        where = "in literal " + std::string(word) + " (expecting " + QuoteChar(word[k]) + ")";
      }
      err_ = SyntaxAt("invalid character " + QuoteChar(c) + " " + where, off);
      return;
    }
    // An unexpected whole token: find where it starts.
    size_t start = off;
    // The parser's message names the token it did not expect. Its kind gives the token's length,
    // and the length gives its start.
    size_t q = what.find("unexpected ");
    std::string_view rest = q == std::string::npos ? std::string_view() : std::string_view(what).substr(q + 11);
    size_t len = 1;
    if (rest.starts_with("string literal") || rest.starts_with("number literal")) {
      len = last_token.size();
    } else if (rest.starts_with("true literal") || rest.starts_with("null literal")) {
      len = 4;
    } else if (rest.starts_with("false literal")) {
      len = 5;
    }
    // For [1 "ab" the parser has read 7 bytes and the token has 4, so the error points to offset
    // 3, the opening quote.
    start = position >= len ? position - len : 0;
    if (start >= input_.size()) start = input_.size() - 1;
    char c = input_[start];
    // The byte before the fault tells what was due. In [1,] it is a comma, so a value was
    // expected; in [1 2] it is the 1, so the text says "after array element".
    char prev = PrevSignificant(start);
    std::string where;
    if (stack_.empty()) {
      where = have_root_ ? "after top-level value" : "looking for beginning of value";
    } else if (stack_.back().IsArray()) {
      where = (prev == '[' || prev == ',') ? "looking for beginning of value" : "after array element";
    } else if (after_key_) {
      where = prev == ':' ? "looking for beginning of value" : "after object key";
    } else {
      where = (prev == '{' || prev == ',') ? "looking for beginning of object key string"
                                           : "after object key:value pair";
    }
    err_ = SyntaxAt("invalid character " + QuoteChar(c) + " " + where, start);
  }

  std::string_view input_;
  bool keep_text_;
  bool keep_repeated_;
  // The containers still open, outermost first. The entry of keys_ at the same height is the key
  // awaiting its value, or an unused blank for an array.
  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  bool after_key_ = false;
  bool have_root_ = false;
  Value root_;
  Error err_;
  // Counts the numbers met so far. When an overflow stops the pass, it equals the index of the
  // number that overflowed.
  size_t numbers_ = 0;
  bool overflow_ = false;
  size_t overflow_start_ = 0;
  std::string overflow_text_;
};

}  // namespace

namespace {

// Reads the first four hex digits as a value from 0 to 0xFFFF, or gives -1 when there are fewer
// than four bytes or one is not a hex digit.
int HexValue(std::string_view s) {
  if (s.size() < 4) return -1;
  int v = 0;
  for (char c : s.substr(0, 4)) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// An escaped UTF-16 surrogate that is not part of a pair decodes to
// U+FFFD; the parser would reject it. Rewrites such escapes to \ufffd (the same
// length, so offsets stay); returns false when there are none.
bool PatchLoneSurrogates(std::string_view text, std::string& out) {
  bool patched = false;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] != 'u') {
      ++i;  // a two-byte escape such as \\ or \"
      continue;
    }
    int cp = HexValue(text.substr(i + 2));
    if (cp < 0xD800 || cp > 0xDFFF) {
      i += 1;
      continue;
    }
    bool paired = false;
    // A pair is a high half, D800 to DBFF, directly followed by an escaped low half, DC00 to DFFF.
    // A low half that comes first is alone by definition.
    if (cp <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      int lo = HexValue(text.substr(i + 8));
      paired = lo >= 0xDC00 && lo <= 0xDFFF;
    }
    if (paired) {
      // A pair covers 12 bytes; the loop's own increment supplies the last one. The same holds for
      // the 5 added after a 6-byte replacement.
      i += 11;
      continue;
    }
    // The copy is made at the first replacement, so text without lone surrogates costs just the
    // scan.
    if (!patched) out = std::string(text);
    patched = true;
    out.replace(i, 6, "\\ufffd");
    i += 5;
  }
  return patched;
}

// Repairs the text, then parses it, repeating the parse when a number is too large for a double.
// With strict set, anything but white space after the first value is an error. The local strings
// own repaired text that the views point to, so they are declared outside the loop.
Result<Value> ParseImpl(std::string_view text, ParseOptions opts, bool strict) {
  // Invalid UTF-8 reads as U+FFFD and a leading byte order mark is a syntax
  // error; the parser on its own would reject the one and skip the other.
  std::string valid;
  if (!utf8::Valid(text)) {
    valid = utf8::ToValid(text);
    text = valid;
  }
  std::string unpaired;
  if (text.find("\\u") != std::string_view::npos && PatchLoneSurrogates(text, unpaired)) {
    text = unpaired;
  }
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    return {Value(), Error(std::make_shared<SyntaxError>(
                         "invalid character '\xC3\xAF' looking for beginning of value", 0))};
  }
  std::string patched;  // `text` with huge numbers replaced by "0", padded
  std::map<size_t, std::string> huge;
  while (true) {
    // Each retry starts with a fresh builder, because the old one holds a half-built tree. An
    // empty patched string means that no replacement has been made yet.
    Builder b(patched.empty() ? text : std::string_view(patched), opts);
    b.huge_ = huge;
    bool ok = false;
    try {
      ok = nlohmann::json::sax_parse(b.input().begin(), b.input().end(), &b,
                                     nlohmann::json::input_format_t::json, strict);
    } catch (const std::exception& e) {
      return {Value(), Error(std::make_shared<SyntaxError>(e.what(), 0))};
    }
    // Checked before the error, since an overflow stops the parse without setting one. In [1,
    // 1e999] the second number, index 1, starts at offset 4. It becomes "0" and four blanks, and
    // huge[1] keeps "1e999". The padding preserves the offsets of later errors. A pass fixes one
    // number, so the loop ends after as many retries as there are such numbers.
    if (!ok && b.overflow()) {
      if (patched.empty()) patched = std::string(text);
      size_t st = b.overflow_start();
      patched.replace(st, b.overflow_text().size(),
                      "0" + std::string(b.overflow_text().size() - 1, ' '));
      huge[b.numbers()] = b.overflow_text();
      continue;
    }
    if (!ok) {
      Error err = b.err();
      // Makes sure that a failed parse is not reported as a success when no wording was recorded.
      if (!err) err = Error(std::make_shared<SyntaxError>("invalid JSON input", 0));
      return {Value(), err};
    }
    return b.Take();
  }
}

}  // namespace

Result<Value> Parse(std::string_view text, ParseOptions opts) { return ParseImpl(text, opts, true); }

// Accepts text that goes on after its first value. The result does not tell where that value
// ended.
Result<Value> ParseFirst(std::string_view text, ParseOptions opts) {
  return ParseImpl(text, opts, false);
}

// Builds the whole tree and discards it, so it costs as much as Parse.
bool Valid(std::string_view text) { return !Parse(text).err; }

// The literal includes its quotes. Valid JSON of another type gets an error of its own, separate
// from a syntax error.
Result<std::string> DecodeString(std::string_view literal) {
  auto [v, err] = Parse(literal);
  if (err) return err;
  if (!v.IsString()) return Error::New("json: not a string literal");
  return v.Text();
}

Result<double> DecodeNumber(std::string_view literal) {
  // The grammar check comes first, so that a good number needs no tree. Parse runs on the rest
  // just to pick the error: "tru" is a syntax error, while "true" is valid but no number.
  if (!IsNumberText(literal)) {
    auto [v, err] = Parse(literal);
    if (err) return {0, err};
    return {0, Error::New("json: not a number literal")};
  }
  return ParseFloat(literal);
}

// ---------------------------------------------------------------------------
// Encoding

namespace {

// The shortest round-trip digits of `f` laid out without an exponent.
// (std::to_chars in fixed form writes every digit of the binary value, so
// 1.2345678901234567e19 would come out as 12345678901234567168.)
std::string FixedShortest(const char* sci) {
  // Expects the output of std::to_chars in scientific form. It collects the digits without their
  // point, reads the exponent, and sets the point anew.
  std::string_view s(sci);
  std::string out;
  if (s.starts_with("-")) {
    out += '-';
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  // For 1.2345678901234567e+19 there are 17 digits and 20 integer places, so three zeros follow:
  // 12345678901234567000. For 1.2345e+02 the point falls after three digits: 123.45.
  if (exp >= 0) {
    size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    // For 2.5e-03 two zeros go between the point and the digits, giving 0.0025.
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

}  // namespace

// Writes the shortest digits that read back to the same number, plain for sizes from 1e-6 up to
// but not including 1e21, and with an exponent outside that range. Callers rule out NaN and
// infinity first. Zero is kept out of the exponent form by its own test.
std::string FormatNumber(double f, int bits) {
  char buf[64];
  double abs = std::fabs(f);
  bool exp = false;
  if (abs != 0) {
    if (bits == 32) {
      // A 32-bit value is compared with limits rounded to float, so a value that prints as the
      // limit falls on the right side.
      float a = static_cast<float>(abs);
      exp = a < 1e-6f || a >= 1e21f;
    } else {
      exp = abs < 1e-6 || abs >= 1e21;
    }
  }
  auto fmt = std::chars_format::scientific;
  // The float overload gives 0.1 for a float 0.1, where the double overload would print the digits
  // of the widened value. One byte of the buffer is held back for the terminator that
  // FixedShortest needs.
  std::to_chars_result r = bits == 32 ? std::to_chars(buf, buf + sizeof buf - 1, static_cast<float>(f), fmt)
                                      : std::to_chars(buf, buf + sizeof buf - 1, f, fmt);
  *r.ptr = '\0';
  if (!exp) return FixedShortest(buf);
  std::string s(buf, r.ptr);
  // "1e-07" becomes "1e-7"; positive exponents keep two digits.
  size_t n = s.size();
  if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  return s;
}

void AppendQuoted(std::string& out, std::string_view s, bool escape_html) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && (!escape_html || (c != '<' && c != '>' && c != '&'))) {
        out += static_cast<char>(c);
      } else {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\b': out += "\\b"; break;
          case '\f': out += "\\f"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
      }
      ++i;
      continue;
    }
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    // The size tells a broken byte from a genuine U+FFFD in the text: the latter takes three bytes
    // and is copied as it stands.
    if (d.rune == utf8::kRuneError && d.size == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      // Line and paragraph separators end lines in script sources.
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
}

namespace {

// Walks the tree recursively and appends to out, with depth used for indentation alone. Setting
// either a prefix or an indent turns on line breaks and the blank after a colon.
void EncodeTo(std::string& out, const Value& v, const EncodeOptions& o, int depth) {
  bool pretty = !o.indent.empty() || !o.prefix.empty();
  auto newline = [&](int d) {
    out += '\n';
    out += o.prefix;
    for (int k = 0; k < d; ++k) out += o.indent;
  };
  switch (v.type()) {
    case Value::Type::kNull: out += "null"; return;
    case Value::Type::kBool: out += v.AsBool() ? "true" : "false"; return;
    case Value::Type::kNumber: out += v.Text(); return;
    case Value::Type::kString: AppendQuoted(out, v.Text(), o.escape_html); return;
    case Value::Type::kArray: {
      // An empty container stays on one line even in indented output.
      if (v.size() == 0) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v.Items()) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(depth + 1);
        EncodeTo(out, e, o, depth + 1);
      }
      if (pretty) newline(depth);
      out += ']';
      return;
    }
    case Value::Type::kObject: {
      if (v.size() == 0) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      // Members come out in stored order, repeated keys included.
      for (const auto& m : v.Members()) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(depth + 1);
        AppendQuoted(out, m.key, o.escape_html);
        out += pretty ? ": " : ":";
        EncodeTo(out, m.value, o, depth + 1);
      }
      if (pretty) newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string Encode(const Value& v, const EncodeOptions& opts) {
  std::string out;
  EncodeTo(out, v, opts, 0);
  return out;
}

// ---------------------------------------------------------------------------
// Records

namespace {

// The mutex and the table are function-local statics, created at first use, so a codec can be
// registered from another source's static initializer.
std::mutex& CodecMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::type_index, Codec>& Codecs() {
  static std::map<std::type_index, Codec> codecs;
  return codecs;
}
const Codec* FindCodec(const std::type_info& t) {
  std::lock_guard<std::mutex> lock(CodecMu());
  auto it = Codecs().find(std::type_index(t));
  // The pointer outlives the lock. That works because map elements stay in place when others are
  // added and nothing here erases an entry.
  return it == Codecs().end() ? nullptr : &it->second;
}

// One field of a record as the codec sees it: its JSON name and the steps
// from the outer record through embedded records to it.
struct JsonField {
  std::string name;
  // Ends with the field itself, so a direct field has a path of one step and a depth of 0, and
  // each embedded record adds one to both.
  std::vector<const FieldInfo*> path;
  bool omitempty = false;
  bool as_string = false;
  bool tagged = false;
  size_t depth = 0;
};

bool StringOptionApplies(Kind k) {
  return k == Kind::kBool || k == Kind::kInt || k == Kind::kUint || k == Kind::kFloat ||
         k == Kind::kString;
}

// Lists the candidate fields in declaration order and flattens embedded records that have no JSON
// name. prefix serves as a shared stack, pushed and popped around the recursion. The guard ends
// the flattening after 16 levels, since a record can embed a pointer to its own type; beyond that
// the field is treated as an ordinary one.
void CollectFields(const RecordInfo& ri, std::vector<const FieldInfo*>& prefix,
                   std::vector<JsonField>& out, int guard) {
  for (const FieldInfo& f : ri.fields()) {
    std::string_view tag = f.Tag("json");
    // Just the bare "-" hides a field. With a comma after it, the tag is read as a field named
    // "-".
    if (tag == "-") continue;
    std::string_view name = f.TagName("json");
    const TypeInfo* t = &f.type();
    if (f.embedded() && name.empty()) {
      const TypeInfo* rt = t->kind() == Kind::kOptional ? &t->Elem() : t;
      if (rt->kind() == Kind::kRecord && guard < 16) {
        prefix.push_back(&f);
        CollectFields(rt->Record(), prefix, out, guard + 1);
        prefix.pop_back();
        continue;
      }
    }
    JsonField jf;
    jf.name = name.empty() ? f.name() : std::string(name);
    jf.path = prefix;
    jf.path.push_back(&f);
    jf.omitempty = f.HasOption("json", "omitempty");
    jf.as_string = f.HasOption("json", "string") && StringOptionApplies(t->kind());
    jf.tagged = !name.empty();
    jf.depth = prefix.size();
    out.push_back(std::move(jf));
  }
}

// The visible fields: of several with one name, the shallowest wins, then a
// tagged one; a tie hides them all (that name is neither encoded nor
// decoded).
std::vector<JsonField> VisibleFields(const RecordInfo& ri) {
  // Names can clash, so the full list is built before anything is dropped. A name at depth 0 beats
  // the same name at depth 1. Two at depth 1 drop out together unless exactly one is tagged, and
  // deeper ones do not take their place. What remains has unique names.
  std::vector<JsonField> all;
  std::vector<const FieldInfo*> prefix;
  CollectFields(ri, prefix, all, 0);
  std::vector<JsonField> out;
  for (size_t i = 0; i < all.size(); ++i) {
    size_t min_depth = all[i].depth;
    for (const auto& b : all) {
      if (b.name == all[i].name && b.depth < min_depth) min_depth = b.depth;
    }
    if (all[i].depth != min_depth) continue;
    int n = 0, tagged = 0;
    for (const auto& b : all) {
      if (b.name == all[i].name && b.depth == min_depth) {
        ++n;
        tagged += b.tagged ? 1 : 0;
      }
    }
    if (n == 1 || (tagged == 1 && all[i].tagged)) out.push_back(all[i]);
  }
  return out;
}

Error Unsupported(const TypeInfo& t) { return Errorf("json: unsupported type: %s", t.Name()); }

Result<Value> ToValueImpl(ConstRef v, int depth);

// Builds the object from the field descriptions without looking for a codec of the record itself.
// Nested values go back through ToValueImpl, where codecs do apply.
Result<Value> RecordToValueImpl(ConstRef v, int depth) {
  Value obj = Value::Object();
  for (const JsonField& jf : VisibleFields(v.type->Record())) {
    ConstRef r = v;
    bool absent = false;
    for (size_t k = 0; k < jf.path.size(); ++k) {
      r = r.Field(*jf.path[k]);
      // Just the optionals on the way to a field are opened here. If one is empty, the field is
      // left out. An empty optional at the end of the path is left for ToValueImpl, which writes
      // null.
      if (k + 1 < jf.path.size() && r.kind() == Kind::kOptional) {
        if (!r.type->Has(r.ptr)) {
          absent = true;
          break;
        }
        r = ConstRef{&r.type->Elem(), r.type->Get(r.ptr)};
      }
    }
    if (absent) continue;
    if (jf.omitempty && r.type->IsEmpty(r.ptr)) continue;
    auto [fv, err] = ToValueImpl(r, depth + 1);
    if (err) return {Value(), err};
    // The value is encoded first and then wrapped: the number 5 becomes "5", and a string gets a
    // second pair of quotes with the inner ones escaped.
    if (jf.as_string) fv = Value::String(Encode(fv));
    // The visible names are unique, so the search that Set performs can be skipped.
    obj.Members().push_back(Value::Member{jf.name, std::move(fv)});
  }
  return obj;
}

Result<Value> ToValueImpl(ConstRef v, int depth) {
  // Pointers may form a loop, which would recurse without end. The limit also rejects loop-free
  // data nested more than 1000 levels deep.
  if (depth > 1000) return {Value(), Error::New("json: unsupported value: encountered a cycle")};
  const TypeInfo& t = *v.type;
  switch (t.kind()) {
    case Kind::kBool:
      return Value::Bool(t.GetBool(v.ptr));
    case Kind::kInt:
      return Value::Int(t.GetInt(v.ptr));
    case Kind::kUint:
      return Value::Uint(t.GetUint(v.ptr));
    case Kind::kFloat: {
      double f = t.GetFloat(v.ptr);
      if (!std::isfinite(f)) {
        return {Value(), Errorf("json: unsupported value: %s", FormatFloat(f, 'g', -1))};
      }
      // Passing the width lets a 32-bit float print its own shortest digits, not those of the
      // double it was widened to.
      return Value::Number(FormatNumber(f, t.bits()));
    }
    case Kind::kString:
      return Value::String(t.GetString(v.ptr));
    case Kind::kTime:
      return Value::String(t.GetTime(v.ptr).Format(kLayoutRFC3339Nano));
    case Kind::kDuration:
      return Value::Int(t.GetDuration(v.ptr).Nanoseconds());
    case Kind::kList: {
      Value arr = Value::Array();
      size_t n = t.Len(v.ptr);
      for (size_t i = 0; i < n; ++i) {
        auto [e, err] = ToValueImpl(ConstRef{&t.Elem(), t.At(v.ptr, i)}, depth + 1);
        if (err) return {Value(), err};
        arr.Append(std::move(e));
      }
      return arr;
    }
    case Kind::kMap: {
      Value obj = Value::Object();
      for (const std::string& k : t.Keys(v.ptr)) {  // byte order
        auto [e, err] = ToValueImpl(ConstRef{&t.Elem(), t.Find(v.ptr, k)}, depth + 1);
        if (err) return {Value(), err};
        obj.Members().push_back(Value::Member{k, std::move(e)});
      }
      return obj;
    }
    case Kind::kOptional:
      // An empty optional becomes null, in contrast to an empty list or map, which become [] and
      // {}.
      if (!t.Has(v.ptr)) return Value();
      return ToValueImpl(ConstRef{&t.Elem(), t.Get(v.ptr)}, depth + 1);
    case Kind::kRecord:
      // A codec that has no to_json falls through to the field descriptions.
      if (const Codec* c = FindCodec(t.cpp_type()); c && c->to_json) return c->to_json(v.ptr);
      return RecordToValueImpl(v, depth);
    case Kind::kJson:
      return *static_cast<const Value*>(v.ptr);
    case Kind::kOther: {
      if (t.cpp_type() == typeid(RawMessage)) {
        const std::string& text = static_cast<const RawMessage*>(v.ptr)->text;
        // An empty raw message stands for null, since empty text would not parse. Other text is
        // parsed here, so a malformed message turns into an error and does not reach the output.
        if (text.empty()) return Value();
        auto [j, err] = Parse(text);
        if (err) return {Value(), Errorf("json: error calling MarshalJSON for type json.RawMessage: %v", err)};
        return std::move(j);
      }
      if (const Codec* c = FindCodec(t.cpp_type()); c && c->to_json) return c->to_json(v.ptr);
      return {Value(), Unsupported(t)};
    }
  }
  return {Value(), Unsupported(t)};
}

// What a target type is, in the words of decoding errors: "an int",
// "an int32", "a uint8", "a float64", "a string", "a list", "a map", a
// record by its name ("a Rec"); an optional by what it holds.
std::string WithArticle(const std::string& word) {
  // The letter u is left out so that the text reads "a uint8". Names are judged by spelling, not
  // by sound.
  bool vowel = !word.empty() && std::string_view("aeioAEIO").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + word;
}
std::string TypePhrase(const TypeInfo& t) {
  switch (t.kind()) {
    case Kind::kBool: return "a bool";
    case Kind::kInt: return t.bits() == 64 ? "an int" : "an int" + std::to_string(t.bits());
    case Kind::kUint: return t.bits() == 64 ? "a uint" : "a uint" + std::to_string(t.bits());
    case Kind::kFloat: return "a float" + std::to_string(t.bits());
    case Kind::kString: return "a string";
    case Kind::kTime: return "a time";
    case Kind::kDuration: return "a duration";
    case Kind::kList: return "a list";
    case Kind::kMap: return "a map";
    case Kind::kOptional: return TypePhrase(t.Elem());
    case Kind::kRecord: return WithArticle(t.Record().name());
    case Kind::kJson: return "a JSON value";
    case Kind::kOther: return WithArticle(t.Name());
  }
  return WithArticle(t.Name());
}

// Decoding state: the first type error, and where we are for its text.
struct Decoder {
  DecodeOptions opts;
  // Empty as long as nothing has failed. Most mismatches do not stop the decoding, so the rest of
  // the target is still filled and the caller learns of the first problem.
  Error first;
  std::string record;             // the innermost record's name
  std::string outer;              // the outermost record's name
  std::vector<std::string> path;  // field names from the outermost record

  // Names the place by joining the path with dots, as in "cannot decode a string into field
  // inner.count of Outer (an int32)". Outside a record there is no path, and the shorter form is
  // used. List positions are not part of the path.
  void TypeError(const std::string& what, const TypeInfo& t) {
    if (first) return;
    if (record.empty() && path.empty()) {
      first = Errorf("cannot decode %s into %s", what, TypePhrase(t));
      return;
    }
    std::string field;
    for (const auto& p : path) field += (field.empty() ? "" : ".") + p;
    first = Errorf("cannot decode %s into field %s of %s (%s)", what, field, outer, TypePhrase(t));
  }
  void Fail(Error err) {
    // An empty error may be passed in, and then first stays unset. The codec path relies on this
    // to report success.
    if (!first) first = std::move(err);
  }

  void Decode(const Value& j, Ref out, bool as_string);
  void DecodeQuoted(const Value& j, Ref out);
  bool DecodeByCodec(const Value& j, Ref out);
  void DecodeNull(Ref out);
  void DecodeValue(const Value& j, Ref out);
  void DecodeNumber(const Value& j, Ref out);
  void DecodeTime(const Value& j, Ref out);
  void DecodeList(const Value& j, Ref out);
  void DecodeMap(const Value& j, Ref out);
  void DecodeRecord(const Value& j, Ref out);
};

std::string Describe(const Value& j) { return std::string(TypeWithArticle(j.type())); }
std::string DescribeNumber(const Value& j) { return "the number " + j.Text(); }

// `j` with every number read as a double and written in its shortest form;
// numbers beyond a double keep their text.
Value FloatNumbers(const Value& j) {
  switch (j.type()) {
    case Value::Type::kNumber: {
      auto [f, err] = j.AsFloat();
      // Returning j unchanged keeps the text of a number that no double can hold.
      if (err || !std::isfinite(f)) return j;
      return Value::Number(FormatNumber(f));
    }
    case Value::Type::kArray: {
      Value out = Value::Array();
      for (const auto& e : j.Items()) out.Append(FloatNumbers(e));
      return out;
    }
    case Value::Type::kObject: {
      Value out = Value::Object();
      for (const auto& m : j.Members()) out.Members().push_back(Value::Member{m.key, FloatNumbers(m.value)});
      return out;
    }
    default: return j;
  }
}

// A field whose tag has the "string" option takes its value quoted.
Error QuotedError(const Value& j, const TypeInfo& t) {
  return Errorf("cannot decode %s into %s: the field takes its value inside a JSON string", Encode(j),
                TypePhrase(t));
}

// The order matters. Quoted fields are unwrapped first, a codec then gets to see null before the
// general null rule does, and what is left goes by kind. A null in a quoted field needs no quotes.
void Decoder::Decode(const Value& j, Ref out, bool as_string) {
  if (as_string && !j.IsNull()) return DecodeQuoted(j, out);
  if (DecodeByCodec(j, out)) return;
  if (j.IsNull()) return DecodeNull(out);
  DecodeValue(j, out);
}

// The value is a JSON string holding the literal.
void Decoder::DecodeQuoted(const Value& j, Ref out) {
  const TypeInfo& t = *out.type;
  if (!j.IsString()) {
    Fail(QuotedError(j, t));
    return;
  }
  if (t.kind() == Kind::kString) {
    // A string field is quoted twice, so the text of the outer string must itself be a complete
    // string literal.
    auto [s, err] = DecodeString(j.Text());
    if (err) {
      Fail(QuotedError(j, t));
      return;
    }
    t.SetString(out.ptr, std::move(s));
    return;
  }
  auto [inner, err] = Parse(j.Text());
  // Inside the quotes just a number, a bool or null is accepted. A bare null then follows the
  // ordinary null rule.
  if (err || inner.IsArray() || inner.IsObject() || inner.IsString()) {
    Fail(QuotedError(j, t));
    return;
  }
  // The quotes are gone by now, so the flag is false; passing true would demand a second layer.
  Decode(inner, out, false);
}

// A raw message, or a type with a codec of its own; false for any other.
bool Decoder::DecodeByCodec(const Value& j, Ref out) {
  const TypeInfo& t = *out.type;
  if (t.kind() != Kind::kRecord && t.kind() != Kind::kOther) return false;
  if (t.cpp_type() == typeid(RawMessage)) {
    // Stores the value encoded afresh, so the spacing of the source text is not preserved.
    static_cast<RawMessage*>(out.ptr)->text = Encode(j);
    return true;
  }
  if (const Codec* c = FindCodec(t.cpp_type()); c && c->from_json) {
    Fail(c->from_json(j, out.ptr));
    return true;
  }
  return false;
}

// A null empties what can be empty and leaves any other value unchanged.
void Decoder::DecodeNull(Ref out) {
  const TypeInfo& t = *out.type;
  switch (t.kind()) {
    case Kind::kOptional:
    case Kind::kList:
    case Kind::kMap:
    case Kind::kJson:
      t.Reset(out.ptr);
      return;
    default:
      return;
  }
}

void Decoder::DecodeValue(const Value& j, Ref out) {
  const TypeInfo& t = *out.type;
  switch (t.kind()) {
    case Kind::kBool:
      if (!j.IsBool()) return TypeError(Describe(j), t);
      t.SetBool(out.ptr, j.AsBool());
      return;
    case Kind::kInt:
    case Kind::kDuration:
    case Kind::kUint:
    case Kind::kFloat:
      return DecodeNumber(j, out);
    case Kind::kString:
      if (!j.IsString()) return TypeError(Describe(j), t);
      t.SetString(out.ptr, j.Text());
      return;
    case Kind::kTime:
      return DecodeTime(j, out);
    case Kind::kList:
      return DecodeList(j, out);
    case Kind::kMap:
      return DecodeMap(j, out);
    case Kind::kOptional:
      // The optional is filled before its content is decoded, so it stays present even when the
      // content turns out to have the wrong type.
      Decode(j, Ref{&t.Elem(), t.Emplace(out.ptr)}, false);
      return;
    case Kind::kRecord:
      if (!j.IsObject()) return TypeError(Describe(j), t);
      DecodeRecord(j, out);
      return;
    case Kind::kJson:
      *static_cast<Value*>(out.ptr) = opts.use_number ? j : FloatNumbers(j);
      return;
    case Kind::kOther:
      return TypeError(Describe(j), t);
  }
}

// An integer, a duration (in nanoseconds), an unsigned or a float: a
// number that the type can hold.
void Decoder::DecodeNumber(const Value& j, Ref out) {
  const TypeInfo& t = *out.type;
  if (!j.IsNumber()) return TypeError(Describe(j), t);
  switch (t.kind()) {
    case Kind::kInt:
    case Kind::kDuration: {
      auto [i, err] = j.AsInt();
      // Text that is no 64-bit integer and a value too wide for the field give the same message:
      // 300 for an 8-bit field is reported as "the number 300". A duration uses the full 64 bits,
      // so it has no width check.
      if (err || (t.kind() == Kind::kInt && !t.FitsInt(i))) {
        return TypeError(DescribeNumber(j), t);
      }
      if (t.kind() == Kind::kInt) {
        t.SetInt(out.ptr, i);
      } else {
        t.SetDuration(out.ptr, Duration(i));
      }
      return;
    }
    case Kind::kUint: {
      auto [u, err] = j.AsUint();
      if (err || !t.FitsUint(u)) return TypeError(DescribeNumber(j), t);
      t.SetUint(out.ptr, u);
      return;
    }
    // Handles floats, the one kind left of the four that DecodeValue sends here.
    default: {
      auto [f, err] = j.AsFloat();
      if (err || !t.FitsFloat(f)) return TypeError(DescribeNumber(j), t);
      t.SetFloat(out.ptr, f);
      return;
    }
  }
}

void Decoder::DecodeTime(const Value& j, Ref out) {
  if (!j.IsString()) {
    // Time errors go through Fail, so their text does not name the field.
    Fail(Error::New("Time.UnmarshalJSON: input is not a JSON string"));
    return;
  }
  auto [tm, err] = base::ParseTime(kLayoutRFC3339, j.Text());
  if (err) {
    Fail(err);
    return;
  }
  out.type->SetTime(out.ptr, tm);
}

void Decoder::DecodeList(const Value& j, Ref out) {
  const TypeInfo& t = *out.type;
  if (!j.IsArray()) return TypeError(Describe(j), t);
  // The list is emptied after the type check, so a value of the wrong type leaves the old elements
  // in place.
  t.Reset(out.ptr);
  for (const Value& e : j.Items()) {
    void* p = t.Append(out.ptr);
    // Decoded right after the append, while the address is valid. An element that fails keeps its
    // slot, and the positions of later ones do not shift.
    Decode(e, Ref{&t.Elem(), p}, false);
  }
}

void Decoder::DecodeMap(const Value& j, Ref out) {
  const TypeInfo& t = *out.type;
  if (!j.IsObject()) return TypeError(Describe(j), t);
  // Unlike a list, a map is not emptied first: entries whose keys are absent from the input
  // survive.
  for (const auto& m : j.Members()) {
    void* p = t.Insert(out.ptr, m.key);
    // Clears what an earlier entry left under this key, so the new value replaces it and the two
    // are not merged.
    t.Elem().Reset(p);
    Decode(m.value, Ref{&t.Elem(), p}, false);
  }
}

void Decoder::DecodeRecord(const Value& j, Ref out) {
  std::vector<JsonField> fields = VisibleFields(out.type->Record());
  std::string saved_record = record;
  for (const auto& m : j.Members()) {
    const JsonField* jf = nullptr;
    // An exact match is sought among all the fields before case is ignored, so with fields "id"
    // and "ID" each key finds its own.
    for (const auto& f : fields) {
      if (f.name == m.key) {
        jf = &f;
        break;
      }
    }
    if (!jf) {
      for (const auto& f : fields) {
        if (EqualFold(f.name, m.key)) {
          jf = &f;
          break;
        }
      }
    }
    if (!jf) continue;  // unknown keys are ignored
    Ref r = out;
    for (size_t k = 0; k < jf->path.size(); ++k) {
      r = r.Field(*jf->path[k]);
      // An empty optional on the way to a flattened field is created here, because the field needs
      // an object to live in.
      if (k + 1 < jf->path.size() && r.kind() == Kind::kOptional) {
        r = Ref{&r.type->Elem(), r.type->Emplace(r.ptr)};
      }
    }
    // The name and path are set just around the decoding of this member and restored afterwards,
    // so that an error in a later sibling names the right place. The outer name is taken while the
    // path is empty, and nested records leave it alone.
    record = out.type->Record().name();
    if (path.empty()) outer = record;
    path.push_back(jf->name);
    Decode(m.value, r, jf->as_string);
    path.pop_back();
    record = saved_record;
  }
}

}  // namespace

void RegisterCodec(const std::type_info& type, Codec codec) {
  std::lock_guard<std::mutex> lock(CodecMu());
  // A second registration for the same type replaces the first.
  Codecs()[std::type_index(type)] = codec;
}

Result<Value> ToValue(ConstRef v) { return ToValueImpl(v, 0); }

// Leaves out the codec lookup for the record itself, so a codec can call this for its own type
// without calling itself. RecordFromValue mirrors this for decoding. A type that is no record
// counts as misuse, not as an error result.
Result<Value> RecordToValue(ConstRef record) {
  if (record.kind() != Kind::kRecord) FieldsMisuse("RecordToValue: " + record.type->Name() + " is no record");
  return RecordToValueImpl(record, 0);
}

Error RecordFromValue(const Value& j, Ref record, DecodeOptions opts) {
  if (record.kind() != Kind::kRecord) FieldsMisuse("RecordFromValue: " + record.type->Name() + " is no record");
  Decoder d;
  d.opts = opts;
  if (!j.IsObject()) {
    d.TypeError(Describe(j), *record.type);
  } else {
    d.DecodeRecord(j, record);
  }
  return d.first;
}

Result<std::string> Marshal(ConstRef v, const EncodeOptions& opts) {
  auto [j, err] = ToValue(v);
  if (err) return err;
  return Encode(j, opts);
}

// On an error the target may be partly filled, since decoding goes on past a mismatch.
Error FromValue(const Value& j, Ref out, DecodeOptions opts) {
  Decoder d;
  d.opts = opts;
  d.Decode(j, out, false);
  return d.first;
}

// The text is parsed in full before decoding starts, so a syntax error leaves the target
// unchanged.
Error Unmarshal(std::string_view data, Ref out, DecodeOptions opts) {
  auto [j, err] = Parse(data);
  if (err) return err;
  return FromValue(j, out, opts);
}

Error UnmarshalFirst(std::string_view data, Ref out, DecodeOptions opts) {
  auto [j, err] = ParseFirst(data);
  if (err) return err;
  return FromValue(j, out, opts);
}

void Encoder::SetIndent(std::string prefix, std::string indent) {
  opts_.prefix = std::move(prefix);
  opts_.indent = std::move(indent);
}

// Appends to the output string without clearing it and ends each value with a newline, so
// successive calls write one value after another.
Error Encoder::Encode(const Value& v) {
  EncodeTo(*out_, v, opts_, 0);
  *out_ += '\n';
  return {};
}

Error Encoder::Encode(ConstRef v) {
  // The conversion finishes before anything is written, so a failure adds nothing to the output.
  auto [j, err] = ToValue(v);
  if (err) return err;
  return Encode(j);
}

// ---------------------------------------------------------------------------
// Path queries

const Value* Get(const Value& root, std::string_view path) {
  const Value* cur = &root;
  // An empty path means the root itself. The returned pointer refers into the tree and is valid as
  // long as the tree is not changed.
  if (path.empty()) return cur;
  size_t i = 0;
  while (true) {
    std::string step;
    while (i < path.size() && path[i] != '.') {
      // A backslash takes the next character literally, so a\.b is one step with the key "a.b".
      if (path[i] == '\\' && i + 1 < path.size()) ++i;
      step += path[i++];
    }
    if (cur->IsObject()) {
      cur = cur->Find(step);
    } else if (cur->IsArray()) {
      size_t idx = 0;
      // An index must use up the whole step and lie within the array: "1x", "-1" and an empty step
      // give null, not an error.
      auto [p, ec] = std::from_chars(step.data(), step.data() + step.size(), idx);
      if (step.empty() || ec != std::errc() || p != step.data() + step.size() ||
          idx >= cur->size()) {
        return nullptr;
      }
      cur = &cur->Items()[idx];
    } else {
      return nullptr;
    }
    if (!cur) return nullptr;
    if (i >= path.size()) return cur;
    // A path that ends in a dot goes round once more with an empty step, which looks for an empty
    // key.
    ++i;  // the dot
  }
}

std::string GetString(const Value& root, std::string_view path) {
  const Value* v = Get(root, path);
  // A missing value, a null and an empty string all read as "". Use Get where the difference
  // matters.
  if (!v || v->IsNull()) return "";
  switch (v->type()) {
    case Value::Type::kBool: return v->AsBool() ? "true" : "false";
    case Value::Type::kNumber:
    case Value::Type::kString: return v->Text();
    default: return Encode(*v);
  }
}

std::vector<Value> GetArray(const Value& root, std::string_view path) {
  const Value* v = Get(root, path);
  // Anything but an array gives an empty list. The items are returned as copies, so changing them
  // does not affect the tree.
  if (!v || !v->IsArray()) return {};
  return v->Items();
}

}  // namespace json
}  // namespace base
