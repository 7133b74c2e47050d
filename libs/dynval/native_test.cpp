/*
 * Checks the mapping between C++ records and dynval values from three sides: the type a record
 * implies, a trip through Store and FromNativeValue and back, and the conversions that Store
 * refuses. Config mixes a text, lists, a map, nested Rule records, two kinds of optional field and
 * a raw Value, so one record exercises most target kinds. The refusal cases compare exact message
 * texts and, for text, list and record targets, also check that the old contents survive a failed
 * Store.
 */
#include "libs/dynval/native.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace dynval {
namespace {

// The 32-bit port gives the tests a nested number that can be converted from a text and can also
// overflow.
struct Rule {
  std::string name;
  int32_t port = 0;
  ZN_FIELDS(Rule, ZN_FIELD(name, "dynval:\"name\""), ZN_FIELD(port, "dynval:\"port\""))
};

// Here extra and note are optional in two ways, through std::optional and through a shared
// pointer. The empty tag on untagged keeps that field out of the mapping.
struct Config {
  std::string name;
  std::vector<std::string> tags;
  std::optional<std::vector<std::string>> extra;
  std::map<std::string, bool> flags;
  std::vector<Rule> rules;
  std::shared_ptr<std::string> note;
  Value raw;
  int untagged = 0;
  ZN_FIELDS(Config, ZN_FIELD(name, "dynval:\"name\""), ZN_FIELD(tags, "dynval:\"tags\""),
            ZN_FIELD(extra, "dynval:\"extra\""), ZN_FIELD(flags, "dynval:\"flags\""),
            ZN_FIELD(rules, "dynval:\"rules\""), ZN_FIELD(note, "dynval:\"note\""), ZN_FIELD(raw, "dynval:\"raw\""),
            ZN_FIELD(untagged, ""))
};

TEST(NativeTest, RecordImpliedType) {
  auto [t, err] = ImpliedTypeOf<Config>();
  ASSERT_FALSE(err) << err.Message();
  // Attributes appear in name order, not in field order. The trailing set holds the optional ones,
  // extra and note, and untagged does not appear.
  EXPECT_EQ(t.DebugString(),
            "dynval.ObjectWithOptionalAttrs({{\"extra\", dynval.List(dynval.String)}, {\"flags\", "
            "dynval.Map(dynval.Bool)}, {\"name\", dynval.String}, {\"note\", dynval.String}, {\"raw\", "
            "dynval.DynamicPseudoType}, {\"rules\", dynval.List(dynval.Object({{\"name\", dynval.String}, {\"port\", "
            "dynval.Number}}))}, {\"tags\", dynval.List(dynval.String)}}, {\"extra\", \"note\"})");
}

TEST(NativeTest, RecordBothWays) {
  // The input differs from the implied type on purpose: tuples stand for lists, an object for the
  // map and the text "80" for a number. Leaving out extra and note is allowed because both are
  // optional.
  Value in = ObjectVal({
      {"name", StringVal("web")},
      {"tags", TupleVal({StringVal("a"), StringVal("b")})},
      {"flags", ObjectVal({{"on", True}})},
      {"rules", TupleVal({ObjectVal({{"name", StringVal("http")}, {"port", StringVal("80")}})})},
      {"raw", ListVal({NumberIntVal(1)})},
  });
  Config c;
  // A nonzero value would reveal a Store that resets fields outside the mapping.
  c.untagged = 7;
  ASSERT_FALSE(Store(in, c));
  EXPECT_EQ(c.name, "web");
  EXPECT_EQ(c.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(c.extra.has_value());
  EXPECT_EQ(c.flags, (std::map<std::string, bool>{{"on", true}}));
  ASSERT_EQ(c.rules.size(), 1u);
  EXPECT_EQ(c.rules[0].port, 80);
  EXPECT_EQ(c.note, nullptr);
  EXPECT_TRUE(c.raw.RawEquals(ListVal({NumberIntVal(1)})));
  EXPECT_EQ(c.untagged, 7);

  // With extra set and note left null, the way back covers both optional states: a filled one
  // gives its plain value, an empty one gives a typed null instead of a missing attribute.
  c.extra = std::vector<std::string>{"x"};
  auto [out, err] = FromNativeValue(c);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(out.GetAttr("extra").DebugString(), "dynval.ListVal({dynval.StringVal(\"x\")})");
  EXPECT_EQ(out.GetAttr("note").DebugString(), "dynval.NullVal(dynval.String)");
  EXPECT_EQ(out.GetAttr("tags").DebugString(), "dynval.ListVal({dynval.StringVal(\"a\"), dynval.StringVal(\"b\")})");
  Config back;
  ASSERT_FALSE(Store(out, back));
  EXPECT_EQ(back.extra, c.extra);
  EXPECT_EQ(back.tags, c.tags);
  EXPECT_EQ(back.rules[0].name, "http");
}

TEST(NativeTest, StoreRefusals) {
  struct Case {
    Value v;
    const char* err;
  } cases[] = {
      {NullVal(String), "null value is not allowed"},
      {UnknownVal(String), "value must be known"},
      {StringVal("x").Mark(Mark("sensitive")), "a marked value cannot be stored"},
      {ListVal({True}), "a string is required"},
  };
  for (const auto& c : cases) {
    // The nonempty start value shows whether a refused Store wrote anything.
    std::string s = "keep";
    base::Error err = Store(c.v, s);
    ASSERT_TRUE(err) << c.v.DebugString();
    EXPECT_EQ(err.Message(), c.err);
    EXPECT_EQ(s, "keep");
  }
  bool b = false;
  EXPECT_EQ(Store(NullVal(Bool), b).Message(), "null value is not allowed");
  int8_t small = 0;
  // An 8-bit signed target ends at 127, so 300 is out of range, while 1.5 fails for its fraction.
  EXPECT_EQ(Store(NumberIntVal(300), small).Message(), "value must fit in a 8-bit integer");
  EXPECT_EQ(Store(MustParseNumberVal("1.5"), small).Message(), "a whole number is required");
  uint16_t u = 0;
  EXPECT_EQ(Store(NumberIntVal(-1), u).Message(), "value must not be negative");
  std::vector<std::string> list = {"old"};
  // Element 0 converts and element 1 fails, yet the list keeps "old", so a partly converted list
  // must not reach the target.
  EXPECT_EQ(Store(ListVal({StringVal("a"), UnknownVal(String)}), list).Message(), "element 1: value must be known");
  EXPECT_EQ(list, std::vector<std::string>{"old"});
  Config c;
  c.name = "keep";
  c.tags = {"t"};
  // Here name and tags are valid and only the nested port fails, as 1e10 exceeds 2147483647. The
  // message gives the path from the outside in, and the valid fields must stay unwritten too.
  Value bad = ObjectVal({{"name", StringVal("new")}, {"tags", ListValEmpty(String)}, {"flags", MapValEmpty(Bool)},
                         {"rules", TupleVal({ObjectVal({{"name", StringVal("r")},
                                                         {"port", MustParseNumberVal("1e10")}})})},
                         {"raw", True}});
  EXPECT_EQ(Store(bad, c).Message(),
            "attribute \"rules\": element 0: attribute \"port\": value must fit in a 32-bit integer");
  EXPECT_EQ(c.name, "keep");
  EXPECT_EQ(c.tags, std::vector<std::string>{"t"});
  ASSERT_FALSE(Store(NullVal(List(String)), list));
  EXPECT_TRUE(list.empty());
  double d = 0;
  ASSERT_FALSE(Store(MustParseNumberVal("0.1"), d));
  EXPECT_EQ(d, 0.1);
  // The largest finite double is about 1.8e308, so 1e400 is refused instead of becoming infinity.
  EXPECT_EQ(Store(MustParseNumberVal("1e400"), d).Message(), "value must fit in a 64-bit float");
  uint64_t big = 0;
  // This is the largest 64-bit unsigned value and lies beyond the signed range, so a detour
  // through int64_t would fail here.
  ASSERT_FALSE(Store(MustParseNumberVal("18446744073709551615"), big));
  EXPECT_EQ(big, UINT64_MAX);
}

}  // namespace
}  // namespace dynval
