// JSON: a light document model, parsing, an encoder (<, > and & escaped
// unless asked otherwise, numbers in their shortest round-trip form, map keys
// sorted), record encoding and decoding through the field descriptors'
// "json" tags, and dotted path queries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"

namespace base::json {

// A JSON value. Numbers keep their text; objects keep their members in the
// order they were parsed or added.
class Value {
 public:
  enum class Type : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  struct Member;

  Value() = default;  // null
  static Value Null() { return Value(); }
  static Value Bool(bool b);
  // A number from its JSON text; the text must be a valid JSON number
  // (stops the program otherwise).
  static Value Number(std::string text);
  static Value Int(int64_t i);
  static Value Uint(uint64_t u);
  // Shortest round-trip digits; NaN and infinities stop the program.
  static Value Float(double f);
  static Value String(std::string s);
  static Value Array(std::vector<Value> items = {});
  static Value Object(std::vector<Member> members = {});

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsBool() const { return type_ == Type::kBool; }
  bool IsNumber() const { return type_ == Type::kNumber; }
  bool IsString() const { return type_ == Type::kString; }
  bool IsArray() const { return type_ == Type::kArray; }
  bool IsObject() const { return type_ == Type::kObject; }

  // The accessors below stop the program on a value of another type.
  bool AsBool() const;
  // The text of a number or a string.
  const std::string& Text() const;
  const std::string& AsString() const { return Text(); }
  // A number's value; ErrSyntax when it is not integral, ErrRange when out
  // of range (of the type, or of a double).
  Result<int64_t> AsInt() const;
  Result<uint64_t> AsUint() const;
  Result<double> AsFloat() const;

  const std::vector<Value>& Items() const;
  std::vector<Value>& Items();
  const std::vector<Member>& Members() const;
  std::vector<Member>& Members();
  // Array length or object member count; 0 for others.
  size_t size() const;

  // Object lookups: the member named `key`, or nullptr (also for values
  // that are not objects).
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Sets `key` in place when present, else appends it.
  void Set(std::string key, Value v);
  // Appends to an array.
  void Append(Value v);

  // Structural equality; numbers compare by text.
  friend bool operator==(const Value& a, const Value& b);

  // The compact encoding, for %v and tests.
  std::string String() const;

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;  // number text or string
  std::vector<Value> items_;
  std::vector<Member> members_;
};

struct Value::Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) = default;
};

// "null", "bool", "number", "string", "array", "object".
std::string_view TypeName(Value::Type t);
// The same with an article, for messages: "null", "a bool", "a number",
// "a string", "an array", "an object".
std::string_view TypeWithArticle(Value::Type t);

struct ParseOptions {
  // Keep each number's text as written ("1.000" stays "1.000"). Otherwise
  // a number with a fraction or an exponent is read as a double and keeps
  // the text FormatNumber gives it ("1.000" becomes "1", "1e2" "100");
  // integers keep their digits.
  bool keep_number_text = true;
  // Keep every member of an object, a repeated key included, for readers
  // that must refuse repeated keys. Otherwise a repeated key keeps its first
  // place and its last value.
  bool keep_repeated_keys = false;
};

// A syntax error with the byte offset at which it was found.
class SyntaxError : public ErrorNode {
 public:
  SyntaxError(std::string msg, size_t offset) : msg_(std::move(msg)), offset_(offset) {}
  std::string Message() const override { return msg_; }
  size_t offset() const { return offset_; }

 private:
  std::string msg_;
  size_t offset_;
};

// Parses one JSON text (white space around it allowed). Errors are
// SyntaxError nodes with texts such as "unexpected end of JSON input" and
// "invalid character 'x' looking for beginning of value". Invalid UTF-8 in
// strings becomes U+FFFD.
Result<Value> Parse(std::string_view text, ParseOptions opts = {});
// Parses the first JSON value of `text` and ignores whatever follows it,
// as a streaming decoder reading one value does.
Result<Value> ParseFirst(std::string_view text, ParseOptions opts = {});
// True when `text` is one well-formed JSON text.
bool Valid(std::string_view text);
// Decodes one JSON string literal (with its quotes) on its own.
Result<std::string> DecodeString(std::string_view literal);
// Checks one JSON number literal and gives its value.
Result<double> DecodeNumber(std::string_view literal);

struct EncodeOptions {
  // Escape <, > and & as \u003c, \u003e, \u0026.
  bool escape_html = true;
  // With a non-empty indent (or prefix), each element of an array or object
  // starts on a new line that begins with `prefix` and one `indent` per
  // level; empty arrays and objects stay "[]" and "{}".
  std::string prefix;
  std::string indent;
};

// The encoding of a document.
std::string Encode(const Value& v, const EncodeOptions& opts = {});
// Appends `s` as a JSON string literal: ", \ and control characters
// escaped, U+2028 and U+2029 as \u2028 and \u2029, invalid UTF-8 as U+FFFD.
void AppendQuoted(std::string& out, std::string_view s, bool escape_html = true);
// A number in the encoder's form: shortest round-trip digits, exponent form
// only below 1e-6 or from 1e21 ("1e-7", "1e+21"). `bits` is 32 for a float.
// NaN and infinities are not JSON: check before calling.
std::string FormatNumber(double f, int bits = 64);

// JSON text kept undecoded in a record field. Decoding stores the value's
// compact encoding (numbers keep their text); encoding writes the text as
// it is, and the empty text as null.
struct RawMessage {
  std::string text;
  friend bool operator==(const RawMessage&, const RawMessage&) = default;
};

}  // namespace base::json

// The empty text is an empty RawMessage, which omitempty leaves out.
template <>
struct base::EmptyTraits<base::json::RawMessage> {
  static bool IsEmpty(const base::json::RawMessage& r) { return r.text.empty(); }
};

namespace base::json {

// Values of kinds the field descriptors do not know (kind kOther), and
// records with an encoding of their own, are encoded and decoded through a
// codec registered for their C++ type.
struct Codec {
  Result<Value> (*to_json)(const void* v) = nullptr;
  Error (*from_json)(const Value& j, void* v) = nullptr;
};
void RegisterCodec(const std::type_info& type, Codec codec);

// The document that a described value encodes to: records by their "json"
// tags (name, "-", omitempty, string), in declaration order with embedded
// records' fields promoted; maps with sorted keys; times as RFC 3339 text;
// durations as nanoseconds; absent optionals as null.
Result<Value> ToValue(ConstRef v);
// A record's own field encoding, also for a record whose type has a codec:
// such a codec's to_json may start from it and adjust the result.
Result<Value> RecordToValue(ConstRef record);
// Encodes a described value; errors for NaN, infinities and unsupported
// types ("json: unsupported value: NaN", "json: unsupported type: X").
Result<std::string> Marshal(ConstRef v, const EncodeOptions& opts = {});
template <class T>
  requires(!std::is_same_v<T, Ref> && !std::is_same_v<T, ConstRef>)
Result<std::string> Marshal(const T& v, const EncodeOptions& opts = {}) {
  return Marshal(ConstRef::To(v), opts);
}

struct DecodeOptions {
  // Numbers that land in dynamic JSON values keep their text. Otherwise
  // each is read as a double and keeps the text FormatNumber gives it
  // ("1.000" becomes "1"); one beyond the double range keeps its text.
  bool use_number = false;
};

// Decodes a document into a described value by its fields' "json" tags (as
// ToValue names them): unknown keys ignored; keys matched exactly, else
// under Unicode simple case folding; null leaves a non-optional target unchanged and
// resets an optional one; lists are replaced, maps merged. A type mismatch
// does not stop decoding; the first one is returned, e.g. "cannot decode a
// string into field name of T (an int32)".
Error FromValue(const Value& j, Ref out, DecodeOptions opts = {});
// A record's own field decoding, also for a record whose type has a codec
// (for that codec's from_json); `j` must be an object.
Error RecordFromValue(const Value& j, Ref record, DecodeOptions opts = {});
// Parses and decodes the whole of `data`.
Error Unmarshal(std::string_view data, Ref out, DecodeOptions opts = {});
template <class T>
  requires(!std::is_same_v<T, Ref>)
Error Unmarshal(std::string_view data, T& out, DecodeOptions opts = {}) {
  return Unmarshal(data, Ref::To(out), opts);
}
// Decodes the first JSON value of `data`; what follows is not looked at.
Error UnmarshalFirst(std::string_view data, Ref out, DecodeOptions opts = {});
template <class T>
  requires(!std::is_same_v<T, Ref>)
Error UnmarshalFirst(std::string_view data, T& out, DecodeOptions opts = {}) {
  return UnmarshalFirst(data, Ref::To(out), opts);
}

// The stream form: each encoded value is followed by a line feed.
class Encoder {
 public:
  explicit Encoder(std::string* out) : out_(out) {}
  void SetIndent(std::string prefix, std::string indent);
  void SetEscapeHTML(bool on) { opts_.escape_html = on; }
  Error Encode(const Value& v);
  Error Encode(ConstRef v);
  template <class T>
  Error EncodeValue(const T& v) {
    return Encode(ConstRef::To(v));
  }

 private:
  std::string* out_;
  EncodeOptions opts_;
};

// Path queries: the value at a dotted path such as "a.b.0.c" (an object
// member by name, an array element by index; "\." is a literal dot in a
// name), or nullptr when any step is missing. The empty path is the value.
const Value* Get(const Value& root, std::string_view path);
// The text form of a query result: a string's text, a number's text,
// "true"/"false", "" for null or a missing path, the compact encoding of
// arrays and objects.
std::string GetString(const Value& root, std::string_view path);
// The elements at `path` when it names an array; empty otherwise.
std::vector<Value> GetArray(const Value& root, std::string_view path);

}  // namespace base::json
