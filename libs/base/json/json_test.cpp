/*
 * Pins down the exact text and error messages of JSON coding: strings and numbers going out,
 * parsing coming in, path lookups, and records described by field lists. Most tests walk a table
 * of cases and stream the input into the failure message, so a broken row can be found without a
 * debugger. Record tests go from a struct through Marshal to text and back through Unmarshal,
 * comparing both fields and text. Codec tests register conversions by type in state shared beyond
 * the call, so registration comes before the first use of that type.
 */
#include "libs/base/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace base::json {
namespace {

// A parse error is recorded with EXPECT rather than ASSERT, since ASSERT cannot return from a
// function with a result. The caller therefore runs on with whatever value Parse gave.
Value MustParse(std::string_view s) {
  auto [v, err] = Parse(s);
  EXPECT_FALSE(err) << s << ": " << err.Message();
  return v;
}

// Key order is byte order, not alphabetical: "B" (0x42) comes before "a" (0x61).
TEST(JsonEncodeTest, MapKeysSortedAndHtmlEscaped) {
  std::map<std::string, std::string> m = {{"a", "<b>"}};
  auto [s, err] = Marshal(m);
  ASSERT_FALSE(err);
  EXPECT_EQ(s, R"({"a":"\u003cb\u003e"})");
  std::map<std::string, int> sorted = {{"b", 2}, {"B", 3}, {"a", 1}};
  EXPECT_EQ(Marshal(sorted).value, R"({"B":3,"a":1,"b":2})");
}

TEST(JsonEncodeTest, Strings) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain é", "\"plain é\""},
      {"a&b", R"("a\u0026b")"},
      {"q\"\\", R"("q\"\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x1f", 2), R"("\u0000\u001f")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    // AppendQuoted adds to the end of its output, so each case needs a fresh string.
    std::string out;
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
  std::string raw;
  AppendQuoted(raw, "<&>", /*escape_html=*/false);
  EXPECT_EQ(raw, "\"<&>\"");
}

TEST(JsonEncodeTest, Numbers) {
  struct Case {
    double in;
    int bits;
    const char* want;
  };
  // The exponent form starts at 1e21 and below 1e-6: 1e20 is written out in full and 0.000001
  // stays plain, but 1e-7 does not. The bits column picks the precision that the digits must
  // restore: 0.1f widened to double is 0.10000000149011612, yet with 32 bits it prints as 0.1.
  // 16777217 is 2^24 + 1, which a float cannot hold, so the literal is already 16777216 before the
  // call.
  const Case cases[] = {
      {1e21, 64, "1e+21"},
      {1e20, 64, "100000000000000000000"},
      {1e-7, 64, "1e-7"},
      {0.000001, 64, "0.000001"},
      {1.5e-10, 64, "1.5e-10"},
      {1.2345e-100, 64, "1.2345e-100"},
      {0, 64, "0"},
      {-0.0, 64, "-0"},
      {0.1, 64, "0.1"},
      {123456789, 64, "123456789"},
      {0.1f, 32, "0.1"},
      {3.4e38f, 32, "3.4e+38"},
      {1.7976931348623157e308, 64, "1.7976931348623157e+308"},
      {12345678901234567890.0, 64, "12345678901234567000"},
      {123.456, 64, "123.456"},
      {-0.00012, 64, "-0.00012"},
      {16777217.0f, 32, "16777216"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.in, c.bits), c.want) << c.in;
}

TEST(JsonEncodeTest, IndentAndStream) {
  Value v = MustParse(R"({"a":[1,2],"b":{},"c":[]})");
  EncodeOptions o;
  o.prefix = ">";
  o.indent = "  ";
  // The prefix follows each line break but does not precede the first line, so the text starts
  // with a bare brace. Empty objects and arrays stay closed on one line even when indenting.
  EXPECT_EQ(Encode(v, o), "{\n>  \"a\": [\n>    1,\n>    2\n>  ],\n>  \"b\": {},\n>  \"c\": []\n>}");
  EXPECT_EQ(Encode(v), R"({"a":[1,2],"b":{},"c":[]})");
  std::string out;
  // The encoder keeps appending to the same string and ends each value with a newline. Turning
  // escaping off affects the values encoded afterwards, hence the bare "<" in the second line.
  Encoder enc(&out);
  ASSERT_FALSE(enc.Encode(v));
  enc.SetEscapeHTML(false);
  ASSERT_FALSE(enc.Encode(Value::String("<")));
  EXPECT_EQ(out, "{\"a\":[1,2],\"b\":{},\"c\":[]}\n\"<\"\n");
}

TEST(JsonParseTest, KeepsNumberTextAndOrder) {
  // 18446744073709551616 is 2^64, one more than a uint64_t can hold. It survives because the
  // number is kept as text, as are the trailing zeros of 1.000 and the exponent of 1e2.
  Value v = MustParse(R"( {"z":1.000,"a":[1e2,-0.50,18446744073709551616],"m":null} )");
  EXPECT_EQ(Encode(v), R"({"z":1.000,"a":[1e2,-0.50,18446744073709551616],"m":null})");
  EXPECT_EQ(v.Find("z")->Text(), "1.000");
  EXPECT_EQ(v.Find("nope"), nullptr);
  EXPECT_EQ(v.Members()[1].key, "a");
  // Without the source text a number is written back from its value, so 1.000 becomes 1 and 1e2
  // becomes 100.
  auto [f, ferr] = Parse("[1.000, 1e2]", ParseOptions{.keep_number_text = false});
  ASSERT_FALSE(ferr);
  EXPECT_EQ(Encode(f), "[1,100]");
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(Encode(MustParse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  // Invalid UTF-8 is read as U+FFFD.
  EXPECT_EQ(MustParse("\"a\xff\"").Text(), "a\xef\xbf\xbd");
  // So are escaped surrogates that are not a pair.
  struct Case {
    const char* in;
    const char* want;
  };
  // A proper pair is combined: d83d gives 0x3d << 10 = 0xf400, de00 gives 0x200, and adding
  // 0x10000 yields U+1F600. A low half followed by a high half is no pair, so each becomes its own
  // U+FFFD. In the fourth row the backslash itself is escaped, so the text after it is plain
  // letters and not a surrogate.
  const Case escapes[] = {
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\ud83dx")", "\uFFFDx"},
      {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
      {R"("\\ud800")", "\\ud800"},
      {R"("\u00e9")", "\u00e9"},
  };
  for (const auto& c : escapes) EXPECT_EQ(MustParse(c.in).Text(), c.want) << c.in;
}

TEST(JsonParseTest, NumberAccessors) {
  struct Case {
    const char* text;
    bool int_ok;
    int64_t i;
    bool uint_ok;
    bool float_ok;
  };
  // Parsing accepts a number by its syntax, and range is checked when an accessor is called.
  // 9223372036854775808 is 2^63, one past the int64_t maximum but within uint64_t. 1e400 is valid
  // JSON, yet it is too large even for a double, so all three accessors fail.
  const Case cases[] = {
      {"42", true, 42, true, true},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min(), false, true},
      {"9223372036854775808", false, 0, true, true},
      {"1.5", false, 0, false, true},
      {"1e400", false, 0, false, false},
  };
  for (const auto& c : cases) {
    Value v = MustParse(c.text);
    auto [i, ierr] = v.AsInt();
    EXPECT_EQ(!ierr, c.int_ok) << c.text;
    if (c.int_ok) {
      EXPECT_EQ(i, c.i);
    }
    EXPECT_EQ(!v.AsUint().err, c.uint_ok) << c.text;
    EXPECT_EQ(!v.AsFloat().err, c.float_ok) << c.text;
  }
}

TEST(JsonParseTest, SyntaxErrors) {
  struct Case {
    const char* in;
    const char* msg;
    size_t offset;
  };
  // The offset is the zero-based byte index of the offending character, or the input length when
  // the text ends too early: {"a": is five bytes long and reports 5. In "01" the 0 is already a
  // complete number, so the 1 counts as text after the top-level value. A byte order mark is not
  // skipped; its first byte, ef, is shown as the character U+00EF, which is c3 af in UTF-8.
  const Case cases[] = {
      {"", "unexpected end of JSON input", 0},
      {"{\"a\":", "unexpected end of JSON input", 5},
      {"[1,2", "unexpected end of JSON input", 4},
      {"x", "invalid character 'x' looking for beginning of value", 0},
      {"[1,]", "invalid character ']' looking for beginning of value", 3},
      {"[1 2]", "invalid character '2' after array element", 3},
      {"{\"a\" 1}", "invalid character '1' after object key", 5},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair", 7},
      {"{,}", "invalid character ',' looking for beginning of object key string", 1},
      {"1 2", "invalid character '2' after top-level value", 2},
      {"\"a\nb\"", "invalid character '\\n' in string literal", 2},
      {"01", "invalid character '1' after top-level value", 1},
      {"trux", "invalid character 'x' in literal true (expecting 'e')", 3},
      {"tru", "unexpected end of JSON input", 3},
      {"1.", "unexpected end of JSON input", 2},
      {R"("\q")", "invalid character 'q' in string escape code", 2},
      {"[true false]", "invalid character 'f' after array element", 6},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string", 7},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value", 0},
      // After a complete value only white space may follow, whatever token
      // the rest would start.
      {R"({"a":"b"} trailing)", "invalid character 't' after top-level value", 10},
      {R"("s" t)", "invalid character 't' after top-level value", 4},
      {R"({}x)", "invalid character 'x' after top-level value", 2},
      {R"([1] "x")", "invalid character '\"' after top-level value", 4},
      {R"({} {})", "invalid character '{' after top-level value", 3},
      {"null nul", "invalid character 'n' after top-level value", 5},
      {"1 -", "invalid character '-' after top-level value", 2},
      // A literal cut short names the first wrong character and the letter
      // it should have been.
      {R"({"abc":tru})", "invalid character '}' in literal true (expecting 'e')", 10},
      {R"({"a":tx})", "invalid character 'x' in literal true (expecting 'r')", 6},
      {"[nul]", "invalid character ']' in literal null (expecting 'l')", 4},
      {"[fals,1]", "invalid character ',' in literal false (expecting 'e')", 5},
      {R"({"a":n "b"})", "invalid character ' ' in literal null (expecting 'u')", 6},
      {"fals", "unexpected end of JSON input", 4},
  };
  for (const auto& c : cases) {
    auto [v, err] = Parse(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.msg) << c.in;
    // The offset is not part of the message, so the concrete error type has to be recovered to
    // read it. A null result must stop the test here because the next line dereferences it.
    const auto* se = As<SyntaxError>(err);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->offset(), c.offset) << c.in;
  }
}

TEST(JsonParseTest, RepeatedKeys) {
  const char* text = R"({"a":1,"b":2,"a":3})";
  auto [merged, err] = Parse(text);
  ASSERT_FALSE(err);
  EXPECT_EQ(Encode(merged), R"({"a":3,"b":2})");
  // With this option both "a" members stay in place, so encoding gives back the source text byte
  // for byte.
  ParseOptions keep;
  keep.keep_repeated_keys = true;
  auto [all, kerr] = Parse(text, keep);
  ASSERT_FALSE(kerr);
  EXPECT_EQ(Encode(all), text);
}

TEST(JsonParseTest, DepthIsBounded) {
  // The closed input of 9999 levels has to parse. The second input never closes its brackets, so
  // getting the depth message instead of an unexpected end shows that the parser stops before it
  // has read all 200000 of them.
  EXPECT_FALSE(Parse(std::string(9999, '[') + std::string(9999, ']')).err);
  auto [v, err] = Parse(std::string(200000, '['));
  EXPECT_EQ(err.Message(), "exceeded max depth");
}

TEST(JsonParseTest, Literals) {
  // These helpers take the text of one whole literal, quotes included for a string. They apply
  // JSON's own grammar, so a leading zero, a bare ".5" and a number inside quotes are refused.
  EXPECT_EQ(DecodeString(R"("a\u00e9\n")").value, "a\u00e9\n");
  EXPECT_TRUE(DecodeString("12").err);
  EXPECT_TRUE(DecodeString("\"open").err);
  EXPECT_EQ(DecodeNumber("-1.5e3").value, -1500);
  EXPECT_TRUE(DecodeNumber("01").err);
  EXPECT_TRUE(DecodeNumber(".5").err);
  EXPECT_TRUE(DecodeNumber("\"1\"").err);
}

TEST(JsonPathTest, Queries) {
  Value doc = MustParse(
      R"({"type":"outputs","@level":"info","a":{"b":[{"c":1},{"c":"x"}]},"d.e":true,"n":null})");
  struct Case {
    const char* path;
    const char* want;
  };
  // Dots separate the steps, a number indexes an array, and a backslash makes a dot part of the
  // key, as in d\.e. Values other than strings come back as JSON text, such as true or {"c":1}. A
  // null, a missing key, an index past the end and a step into a scalar all give an empty string,
  // so the result cannot tell them apart.
  const Case cases[] = {
      {"type", "outputs"}, {"@level", "info"},     {"a.b.0.c", "1"},  {"a.b.1.c", "x"},
      {"a.b.2.c", ""},     {"a.b.x", ""},          {"d\\.e", "true"}, {"n", ""},
      {"missing.x", ""},   {"a.b.0", "{\"c\":1}"}, {"type.x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetString(doc, c.path), c.want) << c.path;
  EXPECT_EQ(GetArray(doc, "a.b").size(), 2u);
  EXPECT_TRUE(GetArray(doc, "type").empty());
  // The empty path yields the document itself, not a copy: the pointers are equal.
  EXPECT_EQ(Get(doc, ""), &doc);
}

struct Inner {
  std::string label;
  ZN_FIELDS(Inner, ZN_FIELD(label, "json:\"label\""))
};

// One record that brings together the field kinds and tag options used below. Adding, moving or
// retagging a field changes the exact texts expected by the encoding tests.
struct Rec {
  std::string name;
  int32_t count = 0;
  bool on = false;
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  std::map<std::string, int64_t> sizes;
  // The "-" tag keeps this field out of the output and makes decoding ignore a key of the same
  // name.
  std::string secret;
  // The string option puts the number in quotes, and decoding then insists on the quotes: 1 is
  // written as "1", and a bare 5 is an error.
  int64_t big = 0;
  double ratio = 0;
  Value extra;
  // With an empty tag the member name serves as the key, and an empty value is still written.
  std::string untagged;
  ZN_FIELDS(Rec,
            ZN_FIELD(name, "json:\"name\""),
            ZN_FIELD(count, "json:\"count,omitempty\""),
            ZN_FIELD(on, "json:\"on,omitempty\""),
            ZN_FIELD(tags, "json:\"tags,omitempty\""),
            ZN_FIELD(inner, "json:\"inner,omitempty\""),
            ZN_FIELD(sizes, "json:\"sizes\""),
            ZN_FIELD(secret, "json:\"-\""),
            ZN_FIELD(big, "json:\"big,string,omitempty\""),
            ZN_FIELD(ratio, "json:\"ratio,omitempty\""),
            ZN_FIELD(extra, "json:\"extra,omitempty\""),
            ZN_FIELD(untagged, ""))
};

TEST(JsonRecordTest, EncodeInDeclarationOrderWithOmitempty) {
  Rec r;
  r.name = "w";
  r.secret = "s";
  // The empty map appears as {} because its tag lacks omitempty. Zero numbers, false, the empty
  // list, the unset optional and the default Value carry omitempty and vanish.
  EXPECT_EQ(Marshal(r).value, R"({"name":"w","sizes":{},"untagged":""})");
  r.count = 3;
  r.on = true;
  r.tags = {"x"};
  r.inner = Inner{"<l>"};
  r.sizes = {{"b", 2}, {"a", 1}};
  r.big = 1;
  r.ratio = 1e-7;
  r.extra = Value::Array({Value::Int(1)});
  EXPECT_EQ(Marshal(r).value,
            R"({"name":"w","count":3,"on":true,"tags":["x"],"inner":{"label":"\u003cl\u003e"},)"
            R"("sizes":{"a":1,"b":2},"big":"1","ratio":1e-7,"extra":[1],"untagged":""})");
}

TEST(JsonRecordTest, RoundTrip) {
  Rec r;
  r.name = "w";
  r.count = -5;
  r.tags = {"a", "b"};
  r.inner = Inner{"l"};
  r.sizes = {{"k", 9}};
  r.big = 9007199254740993;  // not exact as a double
  r.extra = MustParse(R"({"z":1.000})");
  auto [s, err] = Marshal(r);
  ASSERT_FALSE(err);
  Rec back;
  // use_number matters for the extra field: without it 1.000 would be reduced to 1, and both the
  // check on back.extra and the final text comparison would fail.
  ASSERT_FALSE(Unmarshal(s, back, DecodeOptions{.use_number = true})) << s;
  EXPECT_EQ(back.name, "w");
  EXPECT_EQ(back.count, -5);
  EXPECT_EQ(back.tags, r.tags);
  ASSERT_TRUE(back.inner);
  EXPECT_EQ(back.inner->label, "l");
  EXPECT_EQ(back.sizes, r.sizes);
  EXPECT_EQ(back.big, r.big);
  EXPECT_EQ(Encode(back.extra), R"({"z":1.000})");
  EXPECT_EQ(Marshal(back).value, s);
}

TEST(JsonRecordTest, DecodeIntoExistingValue) {
  Rec r;
  r.name = "keep";
  r.count = 7;
  r.tags = {"old"};
  r.inner = Inner{"old"};
  r.sizes = {{"old", 1}};
  // Keys match without regard to case, so NAME reaches name, and the unknown key is skipped
  // together with its nested value. The map is merged where the list is replaced: "new" is added
  // and "old" stays.
  ASSERT_FALSE(Unmarshal(
      R"({"NAME":null,"Count":null,"unknown":{"x":[1]},"TAGS":["n"],"inner":null,"sizes":{"new":2},"secret":"x"})",
      r));
  EXPECT_EQ(r.name, "keep");  // null leaves a plain field unchanged
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(r.tags, (std::vector<std::string>{"n"}));  // case-insensitive match, list replaced
  EXPECT_FALSE(r.inner);                               // null resets an optional
  EXPECT_EQ(r.sizes, (std::map<std::string, int64_t>{{"new", 2}, {"old", 1}}));
  EXPECT_EQ(r.secret, "");
}

TEST(JsonRecordTest, TypeErrors) {
  struct Case {
    const char* in;
    const char* msg;
  };
  // 2147483648 is one past the int32_t maximum. A number that does not fit is quoted in the
  // message, while a value of the wrong kind is named only by its kind. For a nested field the
  // path is dotted, but the type named is the outermost record, as in inner.label of Rec.
  const Case cases[] = {
      {R"({"count":"x"})", "cannot decode a string into field count of Rec (an int32)"},
      {R"({"count":2147483648})",
       "cannot decode the number 2147483648 into field count of Rec (an int32)"},
      {R"({"count":1.5})", "cannot decode the number 1.5 into field count of Rec (an int32)"},
      {R"({"inner":{"label":1}})",
       "cannot decode a number into field inner.label of Rec (a string)"},
      {R"({"tags":{}})", "cannot decode an object into field tags of Rec (a list)"},
      {R"({"big":5})",
       "cannot decode 5 into an int: the field takes its value inside a JSON string"},
      {R"([])", "cannot decode an array into a Rec"},
  };
  for (const auto& c : cases) {
    Rec r;
    Error err = Unmarshal(c.in, r);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.msg);
  }
  // Decoding goes on past a type error; the first one is reported.
  Rec r;
  // The 1 given for the bool field is a second type error and must not replace the first. The name
  // lies between the two, so finding it set shows that decoding continued.
  Error err = Unmarshal(R"({"count":"x","name":"after","on":1})", r);
  EXPECT_EQ(err.Message(), "cannot decode a string into field count of Rec (an int32)");
  EXPECT_EQ(r.name, "after");
}

TEST(JsonRecordTest, ThroughRefs) {
  Inner in{"x"};
  EXPECT_EQ(Marshal(Ref::To(in)).value, R"({"label":"x"})");
  EXPECT_EQ(Marshal(ConstRef::To(in)).value, R"({"label":"x"})");
  Ref r = Ref::To(in);
  // The Ref refers to the caller's object, so decoding through it changes in itself.
  ASSERT_FALSE(Unmarshal(R"({"label":"y"})", r));
  EXPECT_EQ(in.label, "y");
}

// JSON has no form for NaN or the infinities, so encoding fails instead of writing something a
// reader would reject. The omitempty on ratio does not hide them, because they are not zero.
TEST(JsonRecordTest, UnsupportedValues) {
  Rec r;
  r.ratio = std::nan("");
  EXPECT_EQ(Marshal(r).err.Message(), "json: unsupported value: NaN");
  r.ratio = -INFINITY;
  EXPECT_EQ(Marshal(r).err.Message(), "json: unsupported value: -Inf");
}

struct Meta {
  std::string id;
  std::string kind;
  ZN_FIELDS(Meta, ZN_FIELD(id, "json:\"id\""), ZN_FIELD(kind, "json:\"kind\""))
};
// The fields of meta are written at the level of Doc itself, without a "meta" object around them.
// Both structs claim the key "kind", and only the outer one is coded.
struct Doc {
  Meta meta;
  std::string kind;  // the shallower field hides the embedded one
  Time at;
  Duration took;
  ZN_FIELDS(Doc, ZN_EMBED(meta, ""), ZN_FIELD(kind, "json:\"kind\""), ZN_FIELD(at, "json:\"at\""),
            ZN_FIELD(took, "json:\"took\""))
};

TEST(JsonRecordTest, EmbeddedTimesAndDurations) {
  Doc d;
  d.meta = {"i", "hidden"};
  d.kind = "outer";
  d.at = Time::Unix(1700000000, 5);
  d.took = Duration(1500);
  auto [s, err] = Marshal(d);
  ASSERT_FALSE(err);
  // The time is written in UTC with its 5 nanoseconds as a nine-digit fraction, and the duration
  // as its plain integer count.
  EXPECT_EQ(s, R"({"id":"i","kind":"outer","at":"2023-11-14T22:13:20.000000005Z","took":1500})");
  Doc back;
  ASSERT_FALSE(Unmarshal(s, back));
  EXPECT_EQ(back.meta.id, "i");
  // The embedded kind was never written, so the value "hidden" is lost on the way and the decoded
  // field stays empty.
  EXPECT_EQ(back.meta.kind, "");
  EXPECT_EQ(back.kind, "outer");
  EXPECT_EQ(back.at.UnixNano(), d.at.UnixNano());
  EXPECT_EQ(back.took, d.took);
}

TEST(JsonRecordTest, NumberModes) {
  struct Case {
    bool use_number;
    const char* want;
  };
  // Without use_number a number passes through a double: 12345678901234567890 keeps 17 significant
  // digits and is padded with zeros. 1e400 fits no double, so its text is kept in both modes.
  const Case cases[] = {
      {true, R"({"a":[1.000,12345678901234567890,1e400]})"},
      {false, R"({"a":[1,12345678901234567000,1e400]})"},
  };
  for (const auto& c : cases) {
    Value v;
    ASSERT_FALSE(Unmarshal(R"({"a":[1.000,12345678901234567890,1e400]})", v,
                           DecodeOptions{.use_number = c.use_number}));
    EXPECT_EQ(Encode(v), c.want);
  }
}

struct Line {
  std::string type;
  RawMessage body;
  std::optional<RawMessage> opt;
  ZN_FIELDS(Line, ZN_FIELD(type, "json:\"type\""), ZN_FIELD(body, "json:\"body\""),
            ZN_FIELD(opt, "json:\"opt,omitempty\""))
};

TEST(JsonRecordTest, RawAndFirstValue) {
  Line l;
  // UnmarshalFirst stops after one complete value, so the broken text behind it does no harm;
  // Unmarshal refuses similar trailing text further down. The raw body loses its white space but
  // keeps the spelling of its numbers, so 1.50 does not become 1.5.
  ASSERT_FALSE(UnmarshalFirst(R"({"type":"log","body":{ "x" : [1.50, null] }} trailing {)", l));
  EXPECT_EQ(l.type, "log");
  EXPECT_EQ(l.body.text, R"({"x":[1.50,null]})");
  EXPECT_FALSE(l.opt);
  EXPECT_EQ(Marshal(l).value, R"({"type":"log","body":{"x":[1.50,null]}})");
  EXPECT_TRUE(Unmarshal(R"({"type":"log"} trailing)", l));
  Line empty;
  // An empty raw message is written as null, which keeps the surrounding object valid. Text that
  // is not JSON makes Marshal fail rather than being copied out.
  EXPECT_EQ(Marshal(empty).value, R"({"type":"","body":null})");
  empty.body.text = "{bad";
  EXPECT_TRUE(Marshal(empty).err);
}

// A type with its own JSON form, registered as a codec.
struct Version {
  int major = 0, minor = 0;
};

TEST(JsonRecordTest, RegisteredCodec) {
  // Version lists no fields, so the codec must be in place before the first Marshal. The callbacks
  // receive untyped pointers, and their casts are right only because the codec is registered under
  // the type they cast to.
  RegisterCodec(typeid(Version),
                Codec{[](const void* v) -> Result<Value> {
                        auto* ver = static_cast<const Version*>(v);
                        return Value::String(std::to_string(ver->major) + "." + std::to_string(ver->minor));
                      },
                      [](const Value& j, void* v) -> Error {
                        if (!j.IsString()) return Error::New("version must be a string");
                        auto* ver = static_cast<Version*>(v);
                        if (sscanf(j.Text().c_str(), "%d.%d", &ver->major, &ver->minor) != 2) {
                          return Error::New("bad version");
                        }
                        return {};
                      }});
  std::map<std::string, Version> m = {{"tool", {1, 9}}};
  EXPECT_EQ(Marshal(m).value, R"({"tool":"1.9"})");
  std::map<std::string, Version> back;
  ASSERT_FALSE(Unmarshal(R"({"tool":"2.3"})", back));
  EXPECT_EQ(back["tool"].minor, 3);
  // The codec's own message reaches the caller unchanged, even from inside a map.
  EXPECT_EQ(Unmarshal(R"({"tool":3})", back).Message(), "version must be a string");
}

// A list type with operations of its own, and a record whose codec adjusts
// its own field coding.
struct Words : std::vector<std::string> {
  using std::vector<std::string>::vector;
  bool Single() const { return size() == 1; }
};

struct Adjusted {
  std::string name;
  Words words;
  RawMessage raw;
  ZN_FIELDS(Adjusted,
            ZN_FIELD(name, "json:\"name\""),
            ZN_FIELD(words, "json:\"words,omitempty\""),
            ZN_FIELD(raw, "json:\"raw,omitempty\""))
};

TEST(JsonRecordTest, CodecsOverOwnFieldCoding) {
  Codec c;
  c.to_json = [](const void* v) -> Result<Value> {
    // RecordToValue codes the listed fields directly. Going through the registered codec here
    // would call this same function again without end.
    auto [j, err] = RecordToValue(ConstRef::To(*static_cast<const Adjusted*>(v)));
    if (err) return {Value(), err};
    // Set appends a new key, so "adjusted" comes after the record's own fields.
    j.Set("adjusted", Value::Bool(true));
    return std::move(j);
  };
  c.from_json = [](const Value& j, void* v) -> Error {
    auto* a = static_cast<Adjusted*>(v);
    if (auto err = RecordFromValue(j, Ref::To(*a))) return err;
    // This must follow the field decoding, which would otherwise overwrite the name. It turns "x"
    // into "x!".
    a->name += "!";
    return {};
  };
  RegisterCodec(typeid(Adjusted), c);

  std::vector<Adjusted> list(1);
  // The empty list type and the empty raw message both count as empty for omitempty, so just the
  // name and the added key remain.
  EXPECT_EQ(Marshal(list).value, R"([{"name":"","adjusted":true}])");
  list[0].words = {"a"};
  list[0].raw.text = "[1]";
  EXPECT_EQ(Marshal(list).value, R"([{"name":"","words":["a"],"raw":[1],"adjusted":true}])");

  std::vector<Adjusted> back;
  ASSERT_FALSE(Unmarshal(R"([{"name":"x","words":["w"]}])", back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "x!");
  EXPECT_TRUE(back[0].words.Single());
  EXPECT_EQ(Unmarshal(R"([5])", back).Message(),
            "cannot decode a number into an Adjusted");
}

}  // namespace
}  // namespace base::json
