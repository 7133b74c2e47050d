/*
 * Checks how JSON source is read as arguments, blocks and expressions, mostly through byte offsets
 * and exact message texts. A test parses a short literal with bodyOf, asks the body for its
 * content, then inspects the diagnostics or evaluates the expressions it got back. Byte offsets
 * count from zero at the start of the literal, while columns in messages count from one, so adding
 * a single character to a literal moves the expected numbers behind it.
 */
#include "libs/ozm/v2/json/structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/ozm/v2/json/parser.h"

namespace ozmjson {
namespace {

// The source must be valid JSON, though a broken template inside a string still passes, as parsing
// does not report it. EXPECT_ is used because the ASSERT_ macros do not compile in a function that
// returns a value.
ozm::BodyPtr bodyOf(const std::string& src) {
  auto [file, diags] = Parse(src, "t.json");
  EXPECT_TRUE(diags.empty()) << src << ": " << diags.Error();
  return file->Body;
}

std::vector<std::string> summaries(const ozm::Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags) out.push_back(d.Summary + ": " + d.Detail);
  return out;
}

const ozm::BodySchema kSchemaXYZ{{{"x", false}, {"y", false}, {"z", false}}, {}};

TEST(JustAttributesTest, ObjectsOnlyAndCommentsSkipped) {
  auto [attrs, diags] = bodyOf(R"({"a": 1, "//": "note"})")->JustAttributes();
  EXPECT_TRUE(diags.empty());
  ASSERT_EQ(attrs.size(), 1u);
  EXPECT_EQ(attrs.begin()->first, "a");
  // The range runs from the name's opening quote to just behind the value: the quote is byte 1 and
  // the digit byte 6, so the end is 7.
  EXPECT_EQ(attrs.begin()->second->Range.Start.Byte, 1);
  EXPECT_EQ(attrs.begin()->second->Range.End.Byte, 7);

  // An array root is refused here even though its element is an object, whereas PartialContent
  // merges such arrays.
  auto [arr_attrs, arr_diags] = bodyOf(R"([{"a": 1}])")->JustAttributes();
  EXPECT_TRUE(arr_attrs.empty());
  EXPECT_EQ(summaries(arr_diags), std::vector<std::string>{"Incorrect JSON value type: A JSON object is required "
                                                           "here, setting the arguments for this block."});

  // Columns count from one, so bytes 1 to 7 of the first setting read as 2-8 in the message. The
  // diagnostic itself points at the second setting, at byte 9.
  auto [dup_attrs, dup_diags] = bodyOf(R"({"a": 1, "a": 2})")->JustAttributes();
  ASSERT_EQ(dup_diags.size(), 1u);
  EXPECT_EQ(dup_diags[0].Detail, "The argument \"a\" was already set at t.json:1,2-8.");
  EXPECT_EQ(dup_diags[0].Subject->Start.Byte, 9);
  EXPECT_FALSE(dup_diags[0].Context.has_value());
  EXPECT_EQ(dup_attrs.at("a")->Range.End.Byte, 7);  // the first kept
}

TEST(PartialContentTest, ArrayRootMergesObjectsAndNamesTheFirstDuplicate) {
  // The array is merged in order, so x keeps the value 1 from the first object, and the 3 from the
  // second yields only the diagnostic at byte 20.
  auto b = bodyOf(R"([{"x": 1, "y": 2}, {"x": 3, "z": 4}])");
  auto [content, rest, diags] = b->PartialContent(kSchemaXYZ);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Summary, "Duplicate argument");
  EXPECT_EQ(diags[0].Detail, "The argument \"x\" was already set at t.json:1,3-9.");
  EXPECT_EQ(diags[0].Subject->Start.Byte, 20);
  EXPECT_EQ(diags[0].Context, diags[0].Subject);
  EXPECT_EQ(content.Attributes.size(), 3u);
  auto [v, vd] = content.Attributes.at("x")->Expr->Value(nullptr);
  EXPECT_EQ(v.AsBigFloat().Text(), "1");
}

TEST(ContentTest, ExtraneousPropertiesAndSuggestions) {
  auto b = bodyOf(R"({"x": 1, "yy": 2, "//": "c", "far_away": 3})");
  auto [pc, rest, pdiags] = b->PartialContent(kSchemaXYZ);
  EXPECT_TRUE(pdiags.empty());
  // PartialContent accepted the same leftovers silently because it hands them on in the remaining
  // body; Content has nobody to pass them to and reports them. The suggestion appears for yy, one
  // letter away from y, but not for far_away, which resembles no name in the schema.
  auto [content, diags] = b->Content(kSchemaXYZ);
  EXPECT_EQ(summaries(diags),
            (std::vector<std::string>{
                "Extraneous JSON object property: No argument or block type is named \"yy\". Did you mean \"y\"?",
                "Extraneous JSON object property: No argument or block type is named \"far_away\"."}));
  EXPECT_EQ(diags[0].Context, diags[0].Subject);

  // A name used by an earlier stage is neither reported nor suggested.
  auto [first, remain, d1] = bodyOf(R"({"x": 1, "xx": 2})")->PartialContent({{{"x", false}}, {}});
  // The remaining body hides x, which is optional in this schema, so its absence raises no error
  // and only xx is left to be matched.
  auto [c2, d2] = remain->Content({{{"xx", false}, {"x", false}}, {}});
  EXPECT_TRUE(d2.empty()) << d2.Error();
  auto [c3, d3] = remain->Content({{}, {}});
  EXPECT_EQ(summaries(d3), std::vector<std::string>{
                               "Extraneous JSON object property: No argument or block type is named \"xx\"."});
}

TEST(ContentTest, MistypedArrayElementReportedPerCollection) {
  auto b = bodyOf(R"([{"x": 1}, 5])");
  auto [pc, rest, pdiags] = b->PartialContent(kSchemaXYZ);
  EXPECT_EQ(pdiags.size(), 1u);
  // Content reports the stray 5 twice where PartialContent reports it once, hence two equal
  // entries. Collecting the properties a different number of times would change this count.
  auto [content, diags] = b->Content(kSchemaXYZ);
  EXPECT_EQ(summaries(diags), std::vector<std::string>(2, "Incorrect JSON value type: A JSON object is required "
                                                          "here, to define arguments and child blocks."));
  EXPECT_EQ(diags[0].Subject->Start.Byte, 11);
}

TEST(PartialContentTest, MissingRequiredArgumentPlace) {
  ozm::BodySchema schema{{{"req", true}}, {}};
  // With no property to point at, the diagnostic uses the body's own place for missing items. The
  // leading space in the second source moves the bracket to byte 1, so a default offset of 0
  // cannot pass by accident.
  auto [c1, r1, d1] = bodyOf(R"({"a": 1})")->PartialContent(schema);
  ASSERT_EQ(d1.size(), 1u);
  EXPECT_EQ(d1[0].Detail, "The argument \"req\" is required, but no definition was found.");
  EXPECT_EQ(d1[0].Subject->Start.Byte, 7);  // the closing brace
  auto [c2, r2, d2] = bodyOf(R"( [{"a": 1}])")->PartialContent(schema);
  ASSERT_EQ(d2.size(), 1u);
  EXPECT_EQ(d2[0].Subject->Start.Byte, 1);  // the opening bracket
}

TEST(BlocksTest, LabelsUnpackedOneObjectPerLevel) {
  ozm::BodySchema schema{{}, {{"b", {"first", "second"}}}};
  // With two label names, two object levels give the labels and the next value holds the body. The
  // path l1, l2 gives one block, and l1, l3 gives two with equal labels, because an array at body
  // level stands for one block per element.
  auto [content, rest, diags] =
      bodyOf(R"({"b": {"l1": {"l2": {"x": 1}, "l3": [{"y": 2}, {"z": 3}]}}})")->PartialContent(schema);
  ASSERT_TRUE(diags.empty()) << diags.Error();
  ASSERT_EQ(content.Blocks.size(), 3u);
  const auto& b0 = *content.Blocks[0];
  EXPECT_EQ(b0.Type, "b");
  EXPECT_EQ(b0.Labels, (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ(b0.TypeRange.Start.Byte, 1);
  ASSERT_EQ(b0.LabelRanges.size(), 2u);
  EXPECT_EQ(b0.LabelRanges[0].Start.Byte, 7);
  EXPECT_EQ(b0.LabelRanges[1].Start.Byte, 14);
  EXPECT_EQ(b0.DefRange.Start.Byte, 20);  // the innermost "{"
  EXPECT_EQ(b0.DefRange.End.Byte, 21);
  for (size_t i = 1; i < 3; i++) {
    EXPECT_EQ(content.Blocks[i]->Labels, (std::vector<std::string>{"l1", "l3"}));
    EXPECT_EQ(content.Blocks[i]->DefRange.Start.Byte, 36);  // the array's "["
  }
  auto [attrs, adiags] = content.Blocks[2]->Body->JustAttributes();
  EXPECT_EQ(attrs.count("z"), 1u);
}

// Null means no blocks when no label is wanted, but a missing label when one is. A string where a
// label is needed gives two messages, one for its type and one for the label. A bad array element
// does not stop the good ones, so the array with 1 and an object gives one message and one block.
TEST(BlocksTest, DegenerateValues) {
  struct Case {
    std::string src;
    std::vector<std::string> labels;
    size_t blocks;
    std::vector<std::string> diags;
  };
  const std::vector<Case> cases = {
      // No properties to take the label from.
      {R"({"b": null})", {"name"}, 0,
       {"Missing block label: At least one object property is required, whose name represents the b block's name."}},
      {R"({"b": null})", {}, 0, {}},
      {R"({"b": {}})", {"name"}, 0,
       {"Missing block label: At least one object property is required, whose name represents the b block's name."}},
      {R"({"b": "s"})", {"name"}, 0,
       {"Incorrect JSON value type: Either a JSON object or JSON array of objects is required here, to specify "
        "name labels for this block.",
        "Missing block label: At least one object property is required, whose name represents the b block's name."}},
      {R"({"b": [1, {"n": {}}]})", {"name"}, 1,
       {"Incorrect JSON value type: A JSON object is required here, to specify name labels for this block."}},
      {R"({"b": "s"})", {}, 0,
       {"Incorrect JSON value type: Either a JSON object or a JSON array is required, representing the contents of "
        "one or more \"b\" blocks."}},
      // An attribute name wins over a block type of the same name.
      {R"({"b": {}})", {}, 1, {}},
  };
  for (const auto& c : cases) {
    auto [content, rest, diags] = bodyOf(c.src)->PartialContent({{}, {{"b", c.labels}}});
    EXPECT_EQ(content.Blocks.size(), c.blocks) << c.src;
    EXPECT_EQ(summaries(diags), c.diags) << c.src;
  }
  // Here b is listed as an argument as well, so the source that gave one block in the table's last
  // row gives none and lands among the attributes.
  auto [content, rest, diags] = bodyOf(R"({"b": {}})")->PartialContent({{{"b", false}}, {{"b", {}}}});
  EXPECT_TRUE(content.Blocks.empty());
  EXPECT_EQ(content.Attributes.count("b"), 1u);
}

TEST(ExpressionTest, ValuesWithoutContext) {
  auto [attrs, diags] =
      bodyOf(R"({"s": "${a} \u00e9", "n": 1.5, "t": true, "z": null, "l": [1, "x"], "e": [], "o": {"k": "v"}})")
          ->JustAttributes();
  ASSERT_TRUE(diags.empty());
  auto value = [&](const char* name) {
    auto [v, d] = attrs.at(name)->Expr->Value(nullptr);
    EXPECT_TRUE(d.empty()) << name;
    return v;
  };
  // The escape is resolved as JSON string syntax, giving the two UTF-8 bytes C3 A9, while the
  // template marker stays untouched.
  EXPECT_EQ(value("s").AsString(), "${a} \xC3\xA9");  // literal text without a context
  EXPECT_EQ(value("n").AsBigFloat().Text(), "1.5");
  EXPECT_TRUE(value("t").True());
  EXPECT_TRUE(value("z").IsNull());
  // An array becomes a tuple and not a list, so the number and the string keep their own types.
  EXPECT_TRUE(value("l").RawEquals(dynval::TupleVal({dynval::NumberIntVal(1), dynval::StringVal("x")})));
  EXPECT_TRUE(value("e").RawEquals(dynval::EmptyTupleVal));
  EXPECT_TRUE(value("o").RawEquals(dynval::ObjectVal({{"k", dynval::StringVal("v")}})));
}

TEST(ExpressionTest, DuplicateObjectAttributeKeepsTheFirst) {
  auto [attrs, diags] = bodyOf(R"({"o": {"k": 1, "k": 2}})")->JustAttributes();
  auto [v, d] = attrs.at("o")->Expr->Value(nullptr);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Summary, "Duplicate object attribute");
  // Columns 8-11 cover only the quoted name, bytes 7 to 10, whereas the duplicate argument message
  // covers name and value together.
  EXPECT_EQ(d[0].Detail, "An attribute named \"k\" was already defined at t.json:1,8-11.");
  EXPECT_EQ(d[0].Subject->Start.Byte, 15);
  ASSERT_NE(d[0].Expression, nullptr);
  EXPECT_EQ(d[0].Expression->Range().Start.Byte, 6);  // the whole object
  EXPECT_TRUE(v.RawEquals(dynval::ObjectVal({{"k", dynval::NumberIntVal(1)}})));
}

TEST(ExpressionTest, VariablesOfTemplatesStartBehindTheQuote) {
  // Property names are read as templates too, which is where d comes from.
  auto [attrs, diags] = bodyOf(R"({"a": ["${b.c}", {"${d}": 1}], "n": 1, "bad": "${"})")->JustAttributes();
  auto vars = attrs.at("a")->Expr->Variables();
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].RootName(), "b");
  EXPECT_EQ(vars[0].SourceRange().Start.Byte, 10);
  EXPECT_EQ(vars[0].SourceRange().Start.Column, 11);
  EXPECT_EQ(vars[1].RootName(), "d");
  EXPECT_TRUE(attrs.at("n")->Expr->Variables().empty());
  EXPECT_TRUE(attrs.at("bad")->Expr->Variables().empty());  // a broken template refers to nothing
}

TEST(ExpressionTest, StaticViews) {
  // The js delimiter is needed because the call's text ends in a parenthesis followed by a quote,
  // which would close a plain raw string.
  auto [attrs, diags] =
      bodyOf(R"js({"t": "a.b[0]", "x": "a +", "c": "f(1, 2)", "e": [], "l": [1, 2], "m": {"k": 1, "j": "v"}})js")
          ->JustAttributes();
  auto view = [&](const char* name) { return attrs.at(name)->Expr; };

  auto [trav, td] = ozm::AbsTraversalForExpr(view("t"));
  ASSERT_TRUE(trav.has_value());
  EXPECT_EQ(trav->RootName(), "a");
  EXPECT_EQ(trav->size(), 3u);
  EXPECT_EQ((*trav)[0]->SourceRange().Start.Column, 7);  // the opening quote itself
  auto [bad, bd] = ozm::AbsTraversalForExpr(view("x"));
  EXPECT_FALSE(bad.has_value());
  EXPECT_TRUE(bd.HasErrors());
  auto [none, nd] = ozm::AbsTraversalForExpr(view("l"));
  EXPECT_FALSE(none.has_value());

  auto [call, cd] = ozm::ExprCall(view("c"));
  ASSERT_TRUE(call.has_value()) << cd.Error();
  EXPECT_EQ(call->Name, "f");
  EXPECT_EQ(call->Arguments.size(), 2u);
  auto [nocall, ncd] = ozm::ExprCall(view("t"));
  EXPECT_FALSE(nocall.has_value());

  // An empty array is still a list: the optional has a value and the vector in it is empty, unlike
  // the result for an object.
  auto [empty, ed] = ozm::ExprList(view("e"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  auto [list, ld] = ozm::ExprList(view("l"));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ((*list)[1]->Range().Start.Byte, 62);
  auto [nolist, nld] = ozm::ExprList(view("m"));
  EXPECT_FALSE(nolist.has_value());

  auto [pairs, pd] = ozm::ExprMap(view("m"));
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 2u);
  auto [k, kd] = (*pairs)[1].Key->Value(nullptr);
  EXPECT_EQ(k.AsString(), "j");
  EXPECT_EQ((*pairs)[1].Key->Range().Start.Byte, 80);
  auto [nomap, nmd] = ozm::ExprMap(view("l"));
  EXPECT_FALSE(nomap.has_value());
}

}  // namespace
}  // namespace ozmjson

namespace ozmjson {
namespace {

// Only what does not depend on evaluating a template: with a context a
// broken template gives its parse errors, placed behind the opening quote,
// and an unknown value.
TEST(ExpressionTest, BrokenTemplateWithContext) {
  auto [attrs, diags] = bodyOf(R"({"a": "x ${"})")->JustAttributes();
  // An empty context is enough, since a non-null pointer is what makes the string a template; the
  // null call below returns the same text literally.
  ozm::EvalContext ctx;
  auto [v, d] = attrs.at("a")->Expr->Value(&ctx);
  EXPECT_FALSE(v.IsKnown());
  ASSERT_TRUE(d.HasErrors());
  ASSERT_TRUE(d[0].Subject.has_value());
  EXPECT_GE(d[0].Subject->Start.Byte, 7);
  auto [plain, pd] = attrs.at("a")->Expr->Value(nullptr);
  EXPECT_TRUE(pd.empty());
  EXPECT_EQ(plain.AsString(), "x ${");
}

}  // namespace
}  // namespace ozmjson
