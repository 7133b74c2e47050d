/*
 * Checks how configuration bodies are decoded into C++ records whose fields are described by
 * ZN_FIELDS tags. Native and Json parse a short text into a body; DecodeBody or DecodeExpression
 * fills a target given by pointer and returns diagnostics, and the tests compare both. Several
 * targets hold values beforehand, because what decoding leaves alone matters too.
 * ImpliedBodySchema needs only the record type, so its tests and the death tests use no body.
 */
#include "libs/ozm/v2/ozmstruct/ozmstruct.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/ozm/v2/json/parser.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmstruct {
namespace {

using ::testing::ElementsAre;

// Native bodies evaluate numbers, bools, tuples and references; JSON bodies
// (with no context) also strings and objects.
ozm::BodyPtr Native(const std::string& src) {
  auto [file, diags] = ozmsyntax::ParseConfig(src, "t.ozm", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
  return file->Body;
}
ozm::BodyPtr Json(const std::string& src) {
  auto [file, diags] = ozmjson::Parse(src, "t.json");
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
  return file->Body;
}

// Keeps the order of the diagnostics, so that one ElementsAre checks their number, order and text
// together.
std::vector<std::string> Summaries(const ozm::Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags) out.push_back(d.Summary);
  return out;
}

struct Plain {
  int count = 0;
  bool enabled = false;
  ZN_FIELDS(Plain, ZN_FIELD(count, "ozm:\"count\""), ZN_FIELD(enabled, "ozm:\"enabled\""))
};

TEST(DecodeBodyTest, ExtraAttributeReportedAndKnownFieldsFilled) {
  Plain p;
  auto diags = DecodeBody(Native("count = 3\nenabled = true\nextra = 1\n"), nullptr, &p);
  EXPECT_THAT(Summaries(diags), ElementsAre("Unsupported argument"));
  EXPECT_EQ(p.count, 3);
  EXPECT_TRUE(p.enabled);
}

struct WithRemain {
  int count = 0;
  ozm::BodyPtr rest;
  ZN_FIELDS(WithRemain, ZN_FIELD(count, "ozm:\"count\""), ZN_FIELD(rest, "ozm:\",remain\""))
};

TEST(DecodeBodyTest, RemainKeepsUnclaimedItems) {
  WithRemain w;
  auto diags = DecodeBody(Native("count = 1\nother = 2\nblk {}\n"), nullptr, &w);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(w.count, 1);
  ASSERT_TRUE(w.rest);
  // The leftover body is asked for just the two items that no field claimed; the absence of
  // diagnostics shows that count, already taken, is not reported as extra.
  auto [content, rdiags] = w.rest->Content(ozm::BodySchema{{{"other", true}}, {{"blk", {}}}});
  EXPECT_TRUE(rdiags.empty()) << rdiags.Error();
  EXPECT_EQ(content.Attributes.count("other"), 1u);
  EXPECT_EQ(content.Blocks.size(), 1u);
}

struct Absent {
  ozm::ExprPtr expr;
  std::optional<int> maybe;
  std::shared_ptr<const ozm::Attribute> attr;
  int untouched = 7;
  ozm::Range untouched_range;
  ZN_FIELDS(Absent, ZN_FIELD(expr, "ozm:\"expr\""), ZN_FIELD(maybe, "ozm:\"maybe\""), ZN_FIELD(attr, "ozm:\"attr\""),
            ZN_FIELD(untouched, "ozm:\"untouched,optional\""),
            ZN_FIELD(untouched_range, "ozm:\"untouched,attr_range\""))
};

TEST(DecodeBodyTest, AbsentAttributes) {
  auto [schema, partial] = ImpliedBodySchema<Absent>();
  EXPECT_FALSE(partial);
  for (const auto& a : schema.Attributes) EXPECT_FALSE(a.Required) << a.Name;

  Absent a;
  // A nonzero mark: a range that decoding reset to zero would fail the last check.
  a.untouched_range.Start.Byte = 99;
  auto body = Native("");
  auto diags = DecodeBody(body, nullptr, &a);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  // An absent expression field is not left null: it gets an expression that evaluates to a null of
  // dynamic type. The attribute pointer, by contrast, stays null.
  ASSERT_TRUE(a.expr);
  EXPECT_EQ(a.expr->Range(), body->MissingItemRange());
  auto [v, vdiags] = a.expr->Value(nullptr);
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(v.Type().IsDynamic());
  EXPECT_FALSE(a.maybe.has_value());
  EXPECT_FALSE(a.attr);
  EXPECT_EQ(a.untouched, 7);
  EXPECT_EQ(a.untouched_range.Start.Byte, 99);
}

TEST(DecodeBodyTest, PresentAttributeKindsAndRanges) {
  struct Present {
    ozm::ExprPtr expr;
    std::shared_ptr<const ozm::Attribute> attr;
    std::optional<int> maybe;
    ozm::Range range, name_range, value_range;
    ZN_FIELDS(Present, ZN_FIELD(expr, "ozm:\"expr\""), ZN_FIELD(attr, "ozm:\"attr\""), ZN_FIELD(maybe, "ozm:\"maybe\""),
              ZN_FIELD(range, "ozm:\"maybe,attr_range\""), ZN_FIELD(name_range, "ozm:\"maybe,attr_name_range\""),
              ZN_FIELD(value_range, "ozm:\"maybe,attr_value_range\""))
  };
  Present p;
  //                  0123456789012345678901234
  auto diags = DecodeBody(Native("expr = 1\nattr = 2\nmaybe = 30\n"), nullptr, &p);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  ASSERT_TRUE(p.expr && p.attr);
  // Each of the first two lines takes 9 bytes with its newline, so maybe starts at 18, its name
  // ends at 18 + 5 = 23, and 30 lies in bytes 26 and 27. Ends are exclusive, hence 28.
  EXPECT_EQ(p.expr->Range().Start.Byte, 7);
  EXPECT_EQ(p.attr->Name, "attr");
  EXPECT_EQ(p.maybe, 30);
  EXPECT_EQ(p.range.Start.Byte, 18);
  EXPECT_EQ(p.range.End.Byte, 28);
  EXPECT_EQ(p.name_range.End.Byte, 23);
  EXPECT_EQ(p.value_range.Start.Byte, 26);
}

struct TwoTags {
  std::optional<int> first;
  std::optional<int> second;
  ZN_FIELDS(TwoTags, ZN_FIELD(first, "ozm:\"tags,optional\""), ZN_FIELD(second, "ozm:\"tags,optional\""))
};

TEST(DecodeBodyTest, SameNameTwiceFillsOnlyTheLater) {
  TwoTags t;
  auto diags = DecodeBody(Native("tags = 5\n"), nullptr, &t);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_FALSE(t.first.has_value());
  EXPECT_EQ(t.second, 5);
}

struct Inner {
  std::string name;
  int size = 0;
  // Not listed in ZN_FIELDS, so decoding cannot touch it; the list test uses it to tell a reused
  // element from a new one.
  int keep = 0;
  ozm::Range def, type, name_range;
  ZN_FIELDS(Inner, ZN_FIELD(name, "ozm:\"name,label\""), ZN_FIELD(size, "ozm:\"size,optional\""),
            ZN_FIELD(def, "ozm:\",def_range\""), ZN_FIELD(type, "ozm:\",type_range\""),
            ZN_FIELD(name_range, "ozm:\"name,label_range\""))
};

// A plain record needs exactly one block, while an optional or a vector may go without. The fields
// are declared out of name order on purpose, for the sorting test.
struct Outer {
  int z = 0;
  int a = 0;
  Inner one;
  std::optional<Inner> maybe;
  std::vector<Inner> many;
  std::vector<std::unique_ptr<Inner>> refs;
  ZN_FIELDS(Outer, ZN_FIELD(z, "ozm:\"z,optional\""), ZN_FIELD(a, "ozm:\"a,optional\""),
            ZN_FIELD(one, "ozm:\"one,block\""), ZN_FIELD(maybe, "ozm:\"maybe,block\""),
            ZN_FIELD(many, "ozm:\"many,block\""), ZN_FIELD(refs, "ozm:\"ref,block\""))
};

TEST(ImpliedBodySchemaTest, SortedByNameWithLabels) {
  auto [schema, partial] = ImpliedBodySchema<Outer>();
  EXPECT_FALSE(partial);
  ASSERT_EQ(schema.Attributes.size(), 2u);
  EXPECT_EQ(schema.Attributes[0].Name, "a");
  EXPECT_EQ(schema.Attributes[1].Name, "z");
  std::vector<std::string> types;
  for (const auto& b : schema.Blocks) {
    types.push_back(b.Type);
    EXPECT_THAT(b.LabelNames, ElementsAre("name"));
  }
  EXPECT_THAT(types, ElementsAre("many", "maybe", "one", "ref"));
}

TEST(DecodeBodyTest, BlocksLabelsAndRanges) {
  Outer o;
  //                              0123456789012345
  auto diags = DecodeBody(Native("one \"x\" { size = 2 }\nref \"r\" {}\n"), nullptr, &o);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(o.one.name, "x");
  EXPECT_EQ(o.one.size, 2);
  EXPECT_EQ(o.one.type.Start.Byte, 0);
  EXPECT_EQ(o.one.type.End.Byte, 3);
  // The label range includes the quotes, bytes 4 to 6. The definition range ends with the last
  // label, before the opening brace at byte 8.
  EXPECT_EQ(o.one.name_range.Start.Byte, 4);
  EXPECT_EQ(o.one.name_range.End.Byte, 7);
  EXPECT_EQ(o.one.def.End.Byte, 7);
  EXPECT_FALSE(o.maybe.has_value());
  EXPECT_TRUE(o.many.empty());
  ASSERT_EQ(o.refs.size(), 1u);
  EXPECT_EQ(o.refs[0]->name, "r");
}

TEST(DecodeBodyTest, BlockCountErrors) {
  Outer o;
  // Set beforehand to show that duplicates leave the field as it was: not even the first block is
  // decoded into it.
  o.one.size = 9;
  auto body = Native("one \"a\" {}\none \"b\" {}\none \"c\" {}\n");
  auto diags = DecodeBody(body, nullptr, &o);
  // Three blocks give one diagnostic, not two. It sits on the second block and points back to the
  // first, whose header fills columns 1 to 7, with 8 as the exclusive end.
  ASSERT_EQ(diags.size(), 1u) << diags.Error();
  EXPECT_EQ(diags[0].Summary, "Duplicate one block");
  EXPECT_EQ(diags[0].Detail, "Only one one block is allowed. Another was defined at t.ozm:1,1-8.");
  ASSERT_TRUE(diags[0].Subject);
  EXPECT_EQ(diags[0].Subject->Start.Line, 2);
  EXPECT_EQ(o.one.size, 9);
  EXPECT_TRUE(o.one.name.empty());

  Outer none;
  // A value from before the decoding, for a block the body does not have: it has to survive, since
  // an absent optional block writes nothing.
  none.maybe.emplace();
  none.maybe->size = 4;
  auto empty = Native("\n");
  auto mdiags = DecodeBody(empty, nullptr, &none);
  ASSERT_EQ(mdiags.size(), 1u) << mdiags.Error();
  EXPECT_EQ(mdiags[0].Summary, "Missing one block");
  EXPECT_EQ(mdiags[0].Detail, "A one block is required.");
  EXPECT_EQ(*mdiags[0].Subject, empty->MissingItemRange());
  ASSERT_TRUE(none.maybe.has_value());
  EXPECT_EQ(none.maybe->size, 4);
}

TEST(DecodeBodyTest, ListReusedInPlaceAndCut) {
  Outer o;
  // Longer than the two many blocks of the input: the list is cut to two, and the remaining
  // elements are decoded in place, which keep shows afterwards.
  o.many.resize(4);
  for (auto& e : o.many) e.keep = 1;
  // An existing but null entry has to be given a record before a block can be decoded into it.
  o.refs.push_back(nullptr);
  auto diags = DecodeBody(Native("one \"o\" {}\nmany \"a\" { size = 1 }\nmany \"b\" {}\nref \"r\" {}\n"), nullptr, &o);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  ASSERT_EQ(o.many.size(), 2u);
  EXPECT_EQ(o.many[0].name, "a");
  EXPECT_EQ(o.many[0].size, 1);
  EXPECT_EQ(o.many[1].name, "b");
  EXPECT_EQ(o.many[1].keep, 1);
  ASSERT_EQ(o.refs.size(), 1u);
  ASSERT_TRUE(o.refs[0]);
  EXPECT_EQ(o.refs[0]->name, "r");
}

TEST(DecodeBodyTest, MapTargetReplaced) {
  // The entry old must be gone afterwards: a map target is replaced as a whole, unlike a record,
  // whose unmentioned fields can stay.
  std::map<std::string, std::string> m{{"old", "x"}};
  auto diags = DecodeBody(Json(R"({"a": "1", "b": "two"})"), nullptr, &m);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}}));

  std::map<std::string, ozm::ExprPtr> exprs;
  EXPECT_TRUE(DecodeBody(Native("x = 1\n"), nullptr, &exprs).empty());
  EXPECT_EQ(exprs.count("x"), 1u);
}

TEST(DecodeBodyTest, FailedEvaluationThenUnsuitableValue) {
  Plain p;
  p.count = 5;
  // With no context the variable nope cannot be evaluated, but decoding goes on and the tuple
  // given for the bool is reported too.
  auto diags = DecodeBody(Native("count = nope\nenabled = [1]\n"), nullptr, &p);
  ASSERT_EQ(diags.size(), 3u) << diags.Error();
  EXPECT_EQ(diags[0].Summary, "Variables not allowed");
  EXPECT_EQ(diags[1].Summary, "Unsuitable value type");
  EXPECT_EQ(diags[2].Summary, "Unsuitable value type");
  EXPECT_TRUE(diags[2].Detail.starts_with("Unsuitable value: ")) << diags[2].Detail;
  ASSERT_TRUE(diags[2].Subject && diags[2].Context);
  // The first line takes 13 bytes and the text up to the bracket another 10, so [1] covers bytes
  // 23 to 25; the last diagnostic thus belongs to enabled.
  EXPECT_EQ(diags[2].Subject->Start.Byte, 23);
  EXPECT_EQ(diags[2].Context->End.Byte, 26);
  EXPECT_EQ(p.count, 5);
}

TEST(DecodeExpressionTest, IntoNativeVariables) {
  auto attrs = Json(R"({"s": "text", "l": ["a", "b"]})")->JustAttributes().first;
  std::string s;
  EXPECT_TRUE(DecodeExpression(attrs.at("s")->Expr, nullptr, &s).empty());
  EXPECT_EQ(s, "text");
  std::optional<std::vector<std::string>> l;
  EXPECT_TRUE(DecodeExpression(attrs.at("l")->Expr, nullptr, &l).empty());
  ASSERT_TRUE(l);
  EXPECT_THAT(*l, ElementsAre("a", "b"));
}

struct BadTag {
  int x = 0;
  // The space counts as part of the kind: the text after the comma is taken as it stands, so this
  // is not the optional kind.
  ZN_FIELDS(BadTag, ZN_FIELD(x, "ozm:\"x, optional\""))
};
struct TwoRemains {
  ozm::BodyPtr a, b;
  ZN_FIELDS(TwoRemains, ZN_FIELD(a, "ozm:\",remain\""), ZN_FIELD(b, "ozm:\",remain\""))
};
struct BlockOfInt {
  int x = 0;
  ZN_FIELDS(BlockOfInt, ZN_FIELD(x, "ozm:\"x,block\""))
};

// EXPECT_DEATH runs its statement in a child process, so a stop ends only that child, and matches
// the pattern against the child's standard error output.
TEST(DecodeBodyDeathTest, MisdescribedRecordsStop) {
  EXPECT_DEATH(ImpliedBodySchema<BadTag>(), "invalid ozm field tag kind \" optional\" on int32 \"x\"");
  EXPECT_DEATH(ImpliedBodySchema<TwoRemains>(), "only one 'remain' tag is permitted");
  EXPECT_DEATH(ImpliedBodySchema<BlockOfInt>(), "ozm 'block' tag kind cannot be applied to int32 field x");
  EXPECT_DEATH(ImpliedBodySchema<int>(), "given value must be struct, not int32");
}

}  // namespace
}  // namespace ozmstruct
