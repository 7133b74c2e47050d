/*
 * Checks decoding end to end: each test parses a small native or JSON source, decodes it with a
 * hand-built specification tree, and compares the value and the diagnostics. The cases concentrate
 * on what happens at the edges, such as absent, null, unknown or unsuitable attributes, too few,
 * too many or repeated blocks, and element types that differ. Implied schemas and source ranges
 * are checked where their content is not obvious from the tree. The last test covers the table of
 * node kinds and needs no body at all.
 */
#include "libs/ozm/v2/ozmdec/ozmdec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/ozm/v2/ext/typeexpr/typeexpr.h"
#include "libs/ozm/v2/json/parser.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmdec {
namespace {

using ::testing::ElementsAre;

// Native bodies evaluate numbers, bools, tuples and references; JSON bodies
// (with no context) also texts and objects.
ozm::BodyPtr Native(const std::string& src) {
  auto [file, diags] = ozmsyntax::ParseConfig(src, "t.ozm", ozm::Pos{1, 1, 0});
  // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
  return file->Body;
}
ozm::BodyPtr Json(const std::string& src) {
  auto [file, diags] = ozmjson::Parse(src, "t.json");
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
  return file->Body;
}

std::vector<std::string> Summaries(const ozm::Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags) out.push_back(d.Summary);
  return out;
}

SpecPtr Attr(std::string name, dynval::Type t, bool required = false) {
  return std::make_shared<AttrSpec>(std::move(name), std::move(t), required);
}
std::shared_ptr<ObjectSpec> Object(std::initializer_list<std::pair<const std::string, SpecPtr>> members) {
  return std::make_shared<ObjectSpec>(members);
}

TEST(ObjectSpecTest, EmptyObjectAndStrictMatching) {
  // The empty object reads nothing, so "a" is reported as unsupported, yet the value is still the
  // complete empty object.
  auto [v, diags] = Decode(*Native("a = 1\n"), ObjectSpec{}, nullptr);
  EXPECT_TRUE(v.RawEquals(dynval::EmptyObjectVal)) << v.DebugString();
  EXPECT_THAT(Summaries(diags), ElementsAre("Unsupported argument"));

  auto [t, tdiags] = Decode(*Native(""), TupleSpec{}, nullptr);
  EXPECT_TRUE(t.RawEquals(dynval::EmptyTupleVal));
  EXPECT_TRUE(tdiags.empty());
}

TEST(AttrSpecTest, AbsentPresentAndUnsuitable) {
  // "y" is optional, so an object without it converts to this type; "bare" is the same type
  // without that marking.
  dynval::Type opt = dynval::ObjectWithOptionalAttrs({{"x", dynval::String}, {"y", dynval::Number}}, {"y"});
  dynval::Type bare = opt.WithoutOptionalAttributesDeep();
  // The key is the member's name in the result and the first argument of Attr is the attribute's
  // name in the body. They differ for "present", which reads "obj".
  auto spec = Object({{"absent", Attr("absent", opt)},
                      {"present", Attr("obj", opt)},
                      {"bad", Attr("bad", dynval::List(dynval::String))},
                      {"needed", Attr("needed", dynval::Number, true)},
                      {"n", Attr("n", dynval::Number)}});
  // The body leaves out "absent" and "needed", but only "needed" is required and gets a
  // diagnostic. The text given for "bad" cannot become a list.
  auto [v, diags] = Decode(*Json(R"({"obj": {"x": "a"}, "bad": "text", "n": 2})"), *spec, nullptr);
  EXPECT_THAT(Summaries(diags),
              ::testing::UnorderedElementsAre("Missing required argument", "Incorrect attribute value type"));
  for (const auto& d : diags) {
    // The missing-argument diagnostic is skipped, because the checks below concern the attribute
    // name and expression that only a conversion failure has.
    if (d.Summary != "Incorrect attribute value type") continue;
    EXPECT_TRUE(d.Detail.starts_with("Inappropriate value for attribute \"bad\": ")) << d.Detail;
    // Fatal, because both optionals are dereferenced below.
    ASSERT_TRUE(d.Subject && d.Context);
    // The text before it, {"obj": {"x": "a"}, followed by a space, fills bytes 0 to 19, so the
    // opening quote of "bad" is byte 20.
    EXPECT_EQ(d.Context->Start.Byte, 20);  // the attribute's name
    EXPECT_EQ(d.Context->End, d.Subject->End);
  }
  EXPECT_TRUE(v.GetAttr("absent").RawEquals(dynval::NullVal(bare))) << v.GetAttr("absent").DebugString();
  dynval::Value present = v.GetAttr("present");
  EXPECT_TRUE(present.GetAttr("x").RawEquals(dynval::StringVal("a")));
  // The source object has only "x"; conversion added "y" as null.
  EXPECT_TRUE(present.GetAttr("y").IsNull());
  // A failed conversion leaves an unknown of the wanted type, whereas the missing required
  // attribute below becomes null.
  EXPECT_FALSE(v.GetAttr("bad").IsKnown());
  EXPECT_EQ(v.GetAttr("bad").Type(), dynval::List(dynval::String));
  EXPECT_TRUE(v.GetAttr("needed").IsNull());
  EXPECT_TRUE(v.GetAttr("n").RawEquals(dynval::NumberIntVal(2)));
}

TEST(AttrSpecTest, CustomDecoderReadsTypeExpression) {
  // This type has a custom decoder, so AttrSpec passes it the expression list(string) to read as a
  // type instead of evaluating it and converting the result.
  auto spec = Object({{"t", Attr("type", typeexpr::TypeConstraintType())}});
  auto [v, diags] = Decode(*Native("type = list(string)\n"), *spec, nullptr);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(typeexpr::TypeConstraintFromVal(v.GetAttr("t")), dynval::List(dynval::String));

  // "frob" names no type. There is exactly one diagnostic, so AttrSpec adds no conversion error of
  // its own, and the member is still present as an unknown.
  auto [bad, bad_diags] = Decode(*Native("type = frob\n"), *spec, nullptr);
  EXPECT_EQ(bad_diags.size(), 1u);
  EXPECT_FALSE(bad.GetAttr("t").IsKnown());
}

TEST(DefaultSpecTest, NullTakesTheDefault) {
  auto spec =
      std::make_shared<DefaultSpec>(Attr("a", dynval::Number), std::make_shared<LiteralSpec>(dynval::NumberIntVal(9)));
  // Gives the sources below a reference, "u", whose value is unknown but not null.
  ozm::EvalContext ctx(ozm::VariableTable{{"u", dynval::UnknownVal(dynval::Number)}});
  struct Case {
    const char* src;
    dynval::Value want;
  };
  // Leaving "a" out and setting it to null both give 9. An unknown value counts as set, so the
  // last case stays unknown and does not fall back to the default.
  const Case cases[] = {
      {"", dynval::NumberIntVal(9)},
      {"a = null\n", dynval::NumberIntVal(9)},
      {"a = 3\n", dynval::NumberIntVal(3)},
      {"a = u\n", dynval::UnknownVal(dynval::Number)},
  };
  for (const auto& c : cases) {
    auto [v, diags] = Decode(*Native(c.src), *spec, &ctx);
    EXPECT_TRUE(diags.empty()) << c.src << diags.Error();
    EXPECT_TRUE(v.RawEquals(c.want)) << c.src << v.DebugString();
  }
  // One entry comes from DefaultSpec's own AttrSchemata and the other from visiting its Primary;
  // the literal default adds none.
  auto schema = ImpliedSchema(*spec);
  ASSERT_EQ(schema.Attributes.size(), 2u);
  EXPECT_EQ(schema.Attributes[0].Name, "a");
  EXPECT_EQ(schema.Attributes[1].Name, "a");
}

TEST(LiteralSpecTest, UnknownSourceRange) {
  LiteralSpec lit(dynval::True);
  ozm::Range r = SourceRange(*Native(""), {}, lit);
  EXPECT_EQ(r.Filename, "<unknown>");
  // LiteralSpec sets just the file name, so both positions keep their zero values.
  EXPECT_EQ(r.Start, (ozm::Pos{0, 0, 0}));
  EXPECT_EQ(r.End, (ozm::Pos{0, 0, 0}));
}

// The dynamic type lets "v" take whatever type each block gives it, which is how the list tests
// get elements of differing types.
auto NestedV() { return Object({{"v", Attr("v", dynval::DynamicPseudoType)}}); }

TEST(BlockSpecTest, DuplicateAndMissing) {
  BlockSpec spec("b", Object({{"v", Attr("v", dynval::Number)}}), true);
  // Three blocks where one is allowed give a single diagnostic, placed at the second block, and
  // the value comes from the first.
  auto [v, diags] = Decode(*Native("b { v = 1 }\nb { v = 2 }\nb { v = 3 }\n"), spec, nullptr);
  ASSERT_EQ(diags.size(), 1u) << diags.Error();
  EXPECT_EQ(diags[0].Summary, "Duplicate b block");
  EXPECT_EQ(diags[0].Detail, "Only one block of type \"b\" is allowed. Previous definition was at t.ozm:1,1-2.");
  EXPECT_EQ(diags[0].Subject->Start.Line, 2);
  EXPECT_TRUE(v.GetAttr("v").RawEquals(dynval::NumberIntVal(1)));

  // Kept in a variable because its missing-item range is compared with the diagnostic's subject
  // after decoding.
  auto body = Native("");
  auto [m, mdiags] = Decode(*body, spec, nullptr);
  ASSERT_EQ(mdiags.size(), 1u);
  EXPECT_EQ(mdiags[0].Summary, "Missing b block");
  EXPECT_EQ(mdiags[0].Detail, "A block of type \"b\" is required here.");
  EXPECT_EQ(*mdiags[0].Subject, body->MissingItemRange());
  // A missing block is null of the nested object type, not an object whose members are null.
  EXPECT_TRUE(m.RawEquals(dynval::NullVal(dynval::Object({{"v", dynval::Number}}))));
}

TEST(BlockListSpecTest, ItemLimits) {
  struct Case {
    int64_t min, max;
    int blocks;
    const char* summary;  // "" for none
    const char* detail;
    int subject_line;  // 0: the body's missing-item range
  };
  // Four blocks with a limit of 2 are reported at the third, the first one over the limit. The
  // last case shows that a maximum of 0 sets no limit.
  const Case cases[] = {
      {2, 0, 1, "Insufficient b blocks", "At least 2 \"b\" blocks are required.", 0},
      {0, 2, 4, "Too many b blocks", "No more than 2 \"b\" blocks are allowed", 3},
      {0, 0, 5, "", "", 0},
  };
  for (const auto& c : cases) {
    std::string src;
    // One block to a line, so the block with v = i stands on line i + 1 and the subject's line
    // tells which block was reported.
    for (int i = 0; i < c.blocks; ++i) src += "b { v = " + std::to_string(i) + " }\n";
    auto body = Native(src);
    BlockListSpec spec("b", NestedV(), c.min, c.max);
    auto [v, diags] = Decode(*body, spec, nullptr);
    ASSERT_TRUE(v.IsKnown());
    // Breaking a limit drops nothing: all 4 blocks are in the list even when 2 is the maximum.
    EXPECT_EQ(v.LengthInt(), c.blocks);
    if (std::string(c.summary).empty()) {
      EXPECT_TRUE(diags.empty()) << diags.Error();
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << diags.Error();
    EXPECT_EQ(diags[0].Summary, c.summary);
    EXPECT_EQ(diags[0].Detail, c.detail);
    if (c.subject_line == 0) {
      EXPECT_EQ(*diags[0].Subject, body->MissingItemRange());
    } else {
      EXPECT_EQ(diags[0].Subject->Start.Line, c.subject_line);
    }
  }
}

TEST(BlockListSpecTest, ElementTypes) {
  BlockListSpec spec("b", NestedV());
  // A number and a text have string as their common type, so the first element's 1 becomes "1"
  // without a diagnostic.
  auto [mixed, mdiags] = Decode(*Json(R"({"b": [{"v": 1}, {"v": "x"}]})"), spec, nullptr);
  EXPECT_TRUE(mdiags.empty()) << mdiags.Error();
  EXPECT_EQ(mixed.Type(), dynval::List(dynval::Object({{"v", dynval::String}})));
  EXPECT_TRUE(mixed.AsValueSlice()[0].GetAttr("v").RawEquals(dynval::StringVal("1")));

  // A number and an object have no common type, so the whole list is given up for a dynamic
  // unknown and one error is reported.
  auto [bad, bdiags] = Decode(*Json(R"({"b": [{"v": 1}, {"v": {"a": 1}}]})"), spec, nullptr);
  ASSERT_EQ(bdiags.size(), 1u) << bdiags.Error();
  EXPECT_EQ(bdiags[0].Summary, "Unconsistent argument types in b blocks");
  EXPECT_EQ(bdiags[0].Detail, "Corresponding attributes in all blocks of this type must be the same.");
  EXPECT_TRUE(bad.RawEquals(dynval::DynamicVal));

  dynval::Type opt = dynval::ObjectWithOptionalAttrs({{"o", dynval::String}}, {"o"});
  BlockListSpec empty_spec("b", Object({{"v", Attr("v", opt)}}));
  auto [empty, ediags] = Decode(*Native(""), empty_spec, nullptr);
  EXPECT_TRUE(ediags.empty());
  // With no blocks to take a type from, the element type comes from the nested specification, and
  // its optional marking on "o" is kept.
  EXPECT_TRUE(empty.RawEquals(dynval::ListValEmpty(dynval::Object({{"v", opt}}))));

  BlockSetSpec set_spec("b", NestedV());
  auto [set, sdiags] = Decode(*Native("b { v = 1 }\nb { v = 1 }\n"), set_spec, nullptr);
  EXPECT_TRUE(sdiags.empty());
  EXPECT_TRUE(set.Type().IsSetType());
  // Two blocks with equal bodies are one element of a set.
  EXPECT_EQ(set.LengthInt(), 1);
}

TEST(BlockMapSpecTest, TwoLabelLevels) {
  BlockMapSpec spec("b", {"outer", "inner"}, Object({{"v", Attr("v", dynval::Number)}}));
  // The third block repeats the labels "x" "y" of the first. Labels have to be unique as a whole
  // path, so "x" "z" is accepted beside it.
  auto [v, diags] =
      Decode(*Native("b \"x\" \"y\" { v = 1 }\nb \"x\" \"z\" { v = 2 }\nb \"x\" \"y\" { v = 3 }\n"), spec, nullptr);
  ASSERT_EQ(diags.size(), 1u) << diags.Error();
  EXPECT_EQ(diags[0].Summary, "Duplicate b block");
  EXPECT_EQ(diags[0].Detail, "A block for b \"x\" \"y\" was already defined. The b labels must be unique.");
  EXPECT_EQ(diags[0].Subject->Start.Line, 3);
  dynval::Value x = v.Index(dynval::StringVal("x"));
  EXPECT_EQ(x.LengthInt(), 2);
  // The earlier block wins: "y" holds 1, and the 3 of the repeated block is dropped.
  EXPECT_TRUE(x.Index(dynval::StringVal("y")).GetAttr("v").RawEquals(dynval::NumberIntVal(1)));
  EXPECT_TRUE(x.Index(dynval::StringVal("z")).GetAttr("v").RawEquals(dynval::NumberIntVal(2)));

  auto [empty, ediags] = Decode(*Native(""), spec, nullptr);
  EXPECT_TRUE(ediags.empty());
  EXPECT_TRUE(empty.RawEquals(dynval::MapValEmpty(dynval::Object({{"v", dynval::Number}}))));
}

TEST(BlockLabelSpecTest, LabelsAndHeaderNames) {
  // Reading labels 0 and 2 implies a header of three labels. Nothing names label 1, so the schema
  // fills the gap with the placeholder "missing01".
  auto nested = Object({{"first", std::make_shared<BlockLabelSpec>(0, "first")},
                        {"third", std::make_shared<BlockLabelSpec>(2, "third")}});
  BlockListSpec spec("b", nested);
  auto schema = ImpliedSchema(spec);
  ASSERT_EQ(schema.Blocks.size(), 1u);
  EXPECT_THAT(schema.Blocks[0].LabelNames, ElementsAre("first", "missing01", "third"));
  // Without a label node in the nested tree, the header asks for no labels.
  EXPECT_TRUE(ImpliedSchema(BlockSpec("c", NestedV())).Blocks[0].LabelNames.empty());

  auto [v, diags] = Decode(*Native("b \"p\" \"q\" \"r\" {}\n"), spec, nullptr);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  // Index 2 counts from zero, so it picks the third label, "r".
  EXPECT_TRUE(v.AsValueSlice()[0].GetAttr("third").RawEquals(dynval::StringVal("r")));
  EXPECT_EQ(SourceRange(*Native("b \"p\" \"q\" \"r\" {}\n"), {}, spec).Start.Byte,
            14);  // the block body's opening brace
}

TEST(BlockLabelSpecDeathTest, OutsideABlockStops) {
  BlockLabelSpec label(0, "name");
  // EXPECT_DEATH runs the statement in a child process and matches the text against its error
  // output, so the test goes on to the next check. A top-level body has no labels, so even index 0
  // is out of range.
  EXPECT_DEATH((void)Decode(*Native(""), label, nullptr), "BlockListSpec used in non-block context");
  // A null nested specification stops the process even though the body has no "b" block to decode.
  EXPECT_DEATH((void)Decode(*Native(""), BlockListSpec("b", nullptr), nullptr), "BlockListSpec with no Nested Spec");
}

// The kinds are registered once, in their fixed order, and a node is told
// apart by its own kind: a set of blocks is not taken for a list of them.
TEST(SpecKindsTest, OrderAndLookup) {
  std::vector<std::string> names;
  for (const SpecKind& k : RegisteredSpecKinds()) names.push_back(k.Name);
  EXPECT_THAT(names, ElementsAre("ObjectSpec", "TupleSpec", "AttrSpec", "LiteralSpec", "ExprSpec", "BlockSpec",
                                 "BlockListSpec", "BlockSetSpec", "BlockMapSpec", "BlockLabelSpec", "DefaultSpec"));
  // Comparing addresses shows that both calls return the same list, not an equal copy.
  EXPECT_EQ(&RegisteredSpecKinds(), &RegisteredSpecKinds());

  auto attr = std::make_shared<AttrSpec>("a", dynval::String);
  // Holds one node of each registered kind. The nodes are only asked for their type and never
  // decoded, which is why an ExprSpec with a null expression will do here.
  const std::pair<std::shared_ptr<const Spec>, const char*> cases[] = {
      {std::make_shared<ObjectSpec>(), "ObjectSpec"},
      {std::make_shared<TupleSpec>(), "TupleSpec"},
      {attr, "AttrSpec"},
      {std::make_shared<LiteralSpec>(dynval::StringVal("x")), "LiteralSpec"},
      {std::make_shared<BlockSpec>("b", attr), "BlockSpec"},
      {std::make_shared<BlockListSpec>("b", attr), "BlockListSpec"},
      {std::make_shared<BlockSetSpec>("b", attr), "BlockSetSpec"},
      {std::make_shared<BlockMapSpec>("b", std::vector<std::string>{"name"}, attr), "BlockMapSpec"},
      {std::make_shared<ExprSpec>(nullptr), "ExprSpec"},
      {std::make_shared<BlockLabelSpec>(0, "name"), "BlockLabelSpec"},
      {std::make_shared<DefaultSpec>(attr, attr), "DefaultSpec"},
  };
  for (const auto& [spec, want] : cases) {
    const SpecKind* k = RegisteredSpecKind(*spec);
    // Fatal, because k is dereferenced on the next line.
    ASSERT_NE(k, nullptr) << want;
    EXPECT_EQ(k->Name, want);
  }

  // A kind of the caller's own is not one of them.
  struct Own final : Spec {
    // These overrides exist because Spec's methods are pure virtual; the lookup reads the object's
    // type and calls none of them.
    ozm::ValueDiags Decode(const ozm::BodyContent&, const BlockLabels&, const ozm::EvalContext*) const override {
      return {};
    }
    dynval::Type ImpliedType() const override { return dynval::String; }
    ozm::Range SourceRange(const ozm::BodyContent&, const BlockLabels&) const override { return {}; }
    void VisitSameBodyChildren(const VisitFunc&) const override {}
  };
  EXPECT_EQ(RegisteredSpecKind(Own()), nullptr);
}

}  // namespace
}  // namespace ozmdec
