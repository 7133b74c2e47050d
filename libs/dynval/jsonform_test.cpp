/*
 * Pins down how values and types are written to and read from JSON. Tables of cases go through the
 * string entry points: a value or type is written, compared with the exact text, read back and
 * compared with what went in, while bad input has to give an error, mostly with its full message.
 * Later tests cover implied types, repeated and Unicode-equivalent keys, and the nesting limit,
 * which also binds the functions that take a parsed document.
 */
#include "libs/dynval/jsonform.h"

#include <gtest/gtest.h>

namespace dynval {
namespace {

TEST(JSONFormTest, ValuesWrittenAndReadBack) {
  // Neither the attributes here nor the set elements q and p in the object row are given in sorted
  // order, so the expected text shows that the writer orders them: n, name, tags and p, q.
  Type obj = Object({{"name", String}, {"n", Number}, {"tags", Set(String)}});
  struct Case {
    Value v;
    Type t;
    const char* json;
  } cases[] = {
      {StringVal("a\"<b>\n"), String, "\"a\\\"\\u003cb\\u003e\\n\""},
      {MustParseNumberVal("1e21"), Number, "1000000000000000000000"},
      {MustParseNumberVal("0.1"), Number, "0.1"},
      {NumberIntVal(-7), Number, "-7"},
      {True, Bool, "true"},
      {NullVal(List(String)), List(String), "null"},
      {ListVal({NumberIntVal(1), NumberIntVal(2)}), List(Number), "[1,2]"},
      {ListValEmpty(String), List(String), "[]"},
      {TupleVal({True, StringVal("x")}), Tuple({Bool, String}), "[true,\"x\"]"},
      {MapVal({{"b", True}, {"a", False}}), Map(Bool), "{\"a\":false,\"b\":true}"},
      {ObjectVal({{"name", StringVal("x")}, {"n", NumberIntVal(2)}, {"tags", SetVal({StringVal("q"), StringVal("p")})}}),
       obj, "{\"n\":2,\"name\":\"x\",\"tags\":[\"p\",\"q\"]}"},
      {ListVal({StringVal("a")}), DynamicPseudoType, "{\"value\":[\"a\"],\"type\":[\"list\",\"string\"]}"},
      {NullVal(DynamicPseudoType), DynamicPseudoType, "null"},
      {TupleVal({NullVal(DynamicPseudoType), True}), Tuple({DynamicPseudoType, Bool}), "[null,true]"},
  };
  for (const auto& c : cases) {
    auto [text, err] = ValueToJSON(c.v, c.t);
    ASSERT_FALSE(err) << c.v.DebugString() << ": " << err.Message();
    EXPECT_EQ(text, c.json);
    // Reading under the same type closes the loop. In the dynamic row only the written type tells
    // that ["a"] is a list of string; by itself an array implies a tuple.
    auto [back, berr] = ValueFromJSON(text, c.t);
    ASSERT_FALSE(berr) << text << ": " << berr.Message();
    EXPECT_TRUE(back.RawEquals(c.v)) << back.DebugString() << " vs " << c.v.DebugString();
  }
  // The value is converted to the type first.
  auto [conv, err] = ValueToJSON(TupleVal({NumberIntVal(1)}), List(String));
  ASSERT_FALSE(err);
  EXPECT_EQ(conv, "[\"1\"]");
}

TEST(JSONFormTest, Refusals) {
  Type cap = Capsule("thing", typeid(int));
  struct Case {
    Value v;
    Type t;
    const char* err;
  } cases[] = {
      {UnknownVal(String), String, "value must be known"},
      {ListVal({UnknownVal(String)}), List(String), "element 0: value must be known"},
      {StringVal("s").Mark(Mark("sensitive")), String, "a marked value cannot be written as JSON"},
      {CapsuleVal(cap, std::make_shared<const int>(1)), cap, "a value of type thing cannot be written as JSON"},
      {True, List(String), "a list of string is required"},
  };
  for (const auto& c : cases) {
    auto [text, err] = ValueToJSON(c.v, c.t);
    ASSERT_TRUE(err) << c.v.DebugString() << " gave " << text;
    EXPECT_EQ(err.Message(), c.err);
  }
}

TEST(JSONFormTest, Reading) {
  // With b optional, {"a":"x"} reads b as a null number, while {"b":1} fails because a is
  // required.
  Type opt = ObjectWithOptionalAttrs({{"a", String}, {"b", Number}}, {"b"});
  struct Case {
    const char* json;
    Type t;
    const char* want;  // DebugString, or nullptr
    // Set in the rows that must fail and null in the others; each row has either this or want.
    const char* err;
  } cases[] = {
      {"5", String, "dynval.StringVal(\"5\")", nullptr},
      {"\"5\"", Number, "dynval.NumberIntVal(5)", nullptr},
      {"0.1", Number, "dynval.MustParseNumberVal(\"0.1\")", nullptr},
      {"1e999999999", Number, nullptr, "\"1e999999999\" is out of the range of numbers"},
      {"\"-1e999999999\"", Number, nullptr, "\"-1e999999999\" is out of the range of numbers"},
      {"\"x\"", Number, nullptr, "a number is required"},
      {"\"true\"", Bool, "dynval.True", nullptr},
      {"1", Bool, nullptr, "a bool is required, not number"},
      {"{\"a\":\"x\"}", opt, "dynval.ObjectVal({{\"a\", dynval.StringVal(\"x\")}, {\"b\", dynval.NullVal(dynval.Number)}})",
       nullptr},
      {"{\"b\":1}", opt, nullptr, "attribute \"a\" is required"},
      {"{\"a\":\"x\",\"c\":1}", opt, nullptr, "unsupported attribute \"c\""},
      {"{\"a\":\"x\",\"b\":[]}", opt, nullptr, "attribute \"b\": a number is required, not array"},
      {"[1,2]", Tuple({Number}), nullptr, "a tuple of 1 elements is required, not 2"},
      {"[1,\"x\"]", List(Number), nullptr, "element 1: a number is required"},
      {"null", DynamicPseudoType, "dynval.NullVal(dynval.DynamicPseudoType)", nullptr},
      {"[1]", DynamicPseudoType, nullptr,
       "a value of the dynamic type needs the object form {\"value\": ..., \"type\": ...}"},
      {"{", String, nullptr, "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    auto [v, err] = ValueFromJSON(c.json, c.t);
    if (c.err) {
      ASSERT_TRUE(err) << c.json << " gave " << v.DebugString();
      EXPECT_EQ(err.Message(), c.err) << c.json;
      // want is null in a failing row, so going on to the comparison below would use a null
      // string.
      continue;
    }
    ASSERT_FALSE(err) << c.json << ": " << err.Message();
    EXPECT_EQ(v.DebugString(), c.want);
  }
}

TEST(JSONFormTest, ImpliedTypes) {
  // b comes before a in the text but after it in the expected type, and the null inside the array
  // gives that tuple element the dynamic pseudo-type.
  auto [t, err] = ImpliedTypeFromJSON("{\"b\":[1,\"x\",null],\"a\":{\"c\":true}}");
  ASSERT_FALSE(err);
  EXPECT_EQ(t.DebugString(),
            "dynval.Object({{\"a\", dynval.Object({{\"c\", dynval.Bool}})}, {\"b\", dynval.Tuple({dynval.Number, "
            "dynval.String, dynval.DynamicPseudoType})}})");
  auto [v, verr] = ValueFromJSONImplied("[1, null, {\"k\": \"v\"}]");
  ASSERT_FALSE(verr);
  EXPECT_EQ(v.DebugString(),
            "dynval.TupleVal({dynval.NumberIntVal(1), dynval.NullVal(dynval.DynamicPseudoType), "
            "dynval.ObjectVal({{\"k\", dynval.StringVal(\"v\")}})})");
  // A repeated key stands once, as the JSON reader keeps it.
  auto [d, derr] = ValueFromJSONImplied("{\"a\":1,\"a\":\"x\"}");
  ASSERT_FALSE(derr) << derr.Message();
  EXPECT_EQ(d.LengthInt(), 1);
  // Keys that differ only in their Unicode normal form are one key, the later winning.
  auto [n, nerr] = ValueFromJSONImplied("{\"e\u0301\":1,\"\u00e9\":\"x\"}");
  ASSERT_FALSE(nerr) << nerr.Message();
  // The first key is e followed by a combining accent, the second the single composed character;
  // the attribute left carries the composed name and the later value x.
  EXPECT_EQ(n.DebugString(), "dynval.ObjectVal({{\"\u00e9\", dynval.StringVal(\"x\")}})");
  // The same normal form applies when a type is given: the decomposed key in the text has to find
  // the composed attribute name.
  auto [o, oerr] = ValueFromJSON("{\"e\u0301\":\"x\"}", Object({{"\u00e9", String}}));
  ASSERT_FALSE(oerr) << oerr.Message();
  EXPECT_TRUE(o.RawEquals(ObjectVal({{"\u00e9", StringVal("x")}})));
}

TEST(JSONFormTest, TypesRoundTrip) {
  struct Case {
    Type t;
    const char* json;
  } cases[] = {
      {String, "\"string\""},
      {DynamicPseudoType, "\"dynamic\""},
      {List(Number), "[\"list\",\"number\"]"},
      {Set(Bool), "[\"set\",\"bool\"]"},
      {Map(List(String)), "[\"map\",[\"list\",\"string\"]]"},
      {Object({{"b", Number}, {"a", String}}), "[\"object\",{\"a\":\"string\",\"b\":\"number\"}]"},
      {ObjectWithOptionalAttrs({{"a", String}, {"b", Number}}, {"b"}),
       "[\"object\",{\"a\":\"string\",\"b\":\"number\"},[\"b\"]]"},
      {EmptyObject, "[\"object\",{}]"},
      {Tuple({String, Tuple({})}), "[\"tuple\",[\"string\",[\"tuple\",[]]]]"},
  };
  for (const auto& c : cases) {
    auto [text, err] = TypeToJSON(c.t);
    ASSERT_FALSE(err) << c.t.DebugString();
    EXPECT_EQ(text, c.json);
    // The third array element, written only when a type has optional attributes, is what carries
    // the optional status of b back.
    auto [back, berr] = TypeFromJSON(text);
    ASSERT_FALSE(berr) << text << ": " << berr.Message();
    EXPECT_EQ(back, c.t) << back.DebugString();
  }
  // Each text is valid JSON but no type: an unknown name, a list with no or two element types, an
  // unknown kind, attributes given as an array, an optional name that is no attribute, a bare
  // number, two names with one normal form, and tuple elements outside an array. Only the failure
  // is checked here.
  const char* bad[] = {"\"str\"",        "[\"list\"]",        "[\"list\",\"string\",\"number\"]", "[\"vector\",\"string\"]",
                       "[\"object\",[]]", "[\"object\",{},[\"x\"]]", "3",
                       "[\"object\",{\"e\u0301\":\"string\",\"\u00e9\":\"number\"}]",                            "[\"tuple\",\"string\"]"};
  for (const char* b : bad) {
    auto [t, err] = TypeFromJSON(b);
    EXPECT_TRUE(err) << b << " gave " << t.DebugString();
  }
  // A key given twice is refused alike, whether the bytes or only the
  // normal forms are equal.
  const std::pair<const char*, const char*> dups[] = {
      {"[\"object\",{\"a\":\"string\",\"a\":\"number\"}]", "duplicate attribute \"a\""},
      {"[\"object\",{\"a\":\"string\",\"a\":\"string\"}]", "duplicate attribute \"a\""},
      {"[\"list\",[\"object\",{\"e\u0301\":\"string\",\"\u00e9\":\"number\"}]]", "duplicate attribute \"\u00e9\""},
  };
  for (const auto& [text, msg] : dups) {
    auto [t, err] = TypeFromJSON(text);
    ASSERT_TRUE(err) << text << " gave " << t.DebugString();
    // In the last row the object sits inside a list, yet the message carries no path, and it names
    // the attribute in its composed form.
    EXPECT_EQ(err.Message(), msg);
  }
  auto [ct, cerr] = TypeToJSON(Capsule("thing", typeid(int)));
  EXPECT_EQ(cerr.Message(), "the type thing has no JSON form");
}

// Nesting from outside is bounded before anything recursive reads it.
TEST(JSONFormTest, NestingIsBounded) {
  // Repeats open, then adds the leaf, then repeats close: nested(2, "[", "1", "]") gives [[1]].
  auto nested = [](int depth, const char* open, const char* leaf, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += leaf;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // Number wrapped 1000 times, so that the type matches at_limit level for level.
  Type list = Number;
  for (int i = 0; i < 1000; ++i) list = List(list);
  // The limit is inclusive: 1000 levels pass and 1001 are refused.
  const std::string at_limit = nested(1000, "[", "1", "]");
  const std::string too_deep = nested(1001, "[", "1", "]");
  const std::string far_too_deep = nested(9990, "[", "1", "]");
  EXPECT_FALSE(ValueFromJSON(at_limit, list).err);
  EXPECT_FALSE(ValueFromJSONImplied(at_limit).err);
  const char* const kTooDeep = "nesting deeper than 1000 levels";
  // One more List makes the type as deep as the text, so the two agree and depth alone is the
  // reason to refuse.
  EXPECT_EQ(ValueFromJSON(too_deep, List(list)).err.Message(), kTooDeep);
  // A bare array under the dynamic type has an error of its own, seen in the Reading test; getting
  // the depth message instead shows that depth is checked first.
  EXPECT_EQ(ValueFromJSON(far_too_deep, DynamicPseudoType).err.Message(), kTooDeep);
  EXPECT_EQ(ValueFromJSONImplied(far_too_deep).err.Message(), kTooDeep);
  EXPECT_EQ(ImpliedTypeFromJSON(nested(1001, "{\"a\":", "1", "}")).err.Message(), kTooDeep);
  EXPECT_EQ(TypeFromJSON(nested(1001, "[\"list\",", "\"number\"", "]")).err.Message(), kTooDeep);
  // The JSON parser itself accepts 9990 levels, so the bound has to be kept by the functions that
  // take a parsed document and not just by those that take text.
  auto [doc, perr] = base::json::Parse(far_too_deep);
  ASSERT_FALSE(perr);
  EXPECT_EQ(ValueFromJSONDoc(doc, DynamicPseudoType).err.Message(), kTooDeep);
  EXPECT_EQ(TypeFromJSONDoc(doc).err.Message(), kTooDeep);
}

}  // namespace
}  // namespace dynval
