/*
 * Exercises schema matching, diagnostic texts, position queries, navigation and tree walking on
 * bodies built by hand, without a parser. The helpers place nodes by byte offset on a single line,
 * so expected ranges follow from simple arithmetic. Attributes and blocks are built first and then
 * passed to the enclosing block or body, from the inside out. The last test adds a very deep tree
 * to show that walking, querying and dropping it do not exhaust the stack.
 */
#include "libs/ozm/v2/ozmsyntax/structure.h"

#include <gtest/gtest.h>

namespace ozmsyntax {
namespace {

ozm::Range R(int b0, int b1) { return ozm::Range{"s.ozm", {1, b0 + 1, b0}, {1, b1 + 1, b1}}; }

// An attribute `name = true` whose name starts at byte `at`.
std::shared_ptr<Attribute> Attr(const std::string& name, int at) {
  auto a = std::make_shared<Attribute>();
  a->Name = name;
  const int n = static_cast<int>(name.size());
  a->NameRange = R(at, at + n);
  a->EqualsRange = R(at + n + 1, at + n + 2);
  // For "name" at byte 12 the name takes 12 to 16, the equals sign 17 to 18 and the value 19 to
  // 23, with one space on either side of the sign.
  a->Expr = std::make_shared<LiteralValueExpr>(dynval::True, R(at + n + 3, at + n + 7));
  a->SrcRange = R(at, at + n + 7);
  return a;
}

std::shared_ptr<Body> MakeBody(int b0, int b1, std::vector<std::shared_ptr<Attribute>> attrs = {},
                               std::vector<std::shared_ptr<Block>> blocks = {}) {
  auto b = std::make_shared<Body>();
  // Attributes are keyed by name, so a second one with the same name would replace the first, and
  // the order of the argument list is lost. Blocks keep their order.
  for (auto& a : attrs) b->Attributes[a->Name] = a;
  b->Blocks.assign(blocks.begin(), blocks.end());
  b->SrcRange = R(b0, b1);
  // Zero-width, right at the end of the body.
  b->EndRange = R(b1, b1);
  return b;
}

// A block `type "l1" "l2" { ... }` starting at byte `at`: each label takes
// 4 bytes, the opening brace follows; the body spans to `end`, whose last
// byte is the closing brace.
std::shared_ptr<Block> MakeBlock(const std::string& type, std::vector<std::string> labels, int at, int end,
                                 std::vector<std::shared_ptr<Attribute>> attrs = {},
                                 std::vector<std::shared_ptr<Block>> blocks = {}) {
  auto b = std::make_shared<Block>();
  b->Type = type;
  // Worked example: "second" with two labels from 60 to 80 puts the type at 60 to 66, the labels
  // at 67 to 70 and 71 to 74, the opening brace at 75 and the closing brace at 79.
  int pos = at;
  b->TypeRange = R(pos, pos + static_cast<int>(type.size()));
  pos += static_cast<int>(type.size()) + 1;
  for (size_t i = 0; i < labels.size(); ++i) {
    // Three bytes fit a one-letter label with its quotes; a longer label would get a range that is
    // too short.
    b->LabelRanges.push_back(R(pos, pos + 3));
    pos += 4;
  }
  // Moved only after the loop, which still needs the label count.
  b->Labels = std::move(labels);
  b->OpenBraceRange = R(pos, pos + 1);
  b->CloseBraceRange = R(end - 1, end);
  // The body starts at the opening brace, not at the type name, and ends with the block.
  b->Body = MakeBody(pos, end, std::move(attrs), std::move(blocks));
  return b;
}

// Joins each diagnostic as "summary: detail", so that a whole list can be compared at once, order
// included.
std::vector<std::string> Texts(const ozm::Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& x : d) out.push_back(x.Summary + ": " + x.Detail);
  return out;
}

TEST(BodyTest, MissingAndPartial) {
  auto body = MakeBody(10, 60, {Attr("name", 12), Attr("other", 30)});
  // The first list of a schema holds attributes, with true marking a required one; the second
  // holds block types with their label names.
  ozm::BodySchema want_region{{{"region", true}}, {}};
  auto [content, remain, diags] = body->PartialContent(want_region);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Summary, "Missing required argument");
  EXPECT_EQ(diags[0].Detail, "The argument \"region\" is required, but no definition was found.");
  // A missing argument has no place of its own, so the error points at the empty range where the
  // body starts.
  EXPECT_EQ(diags[0].Subject, R(10, 10));
  EXPECT_EQ(content.MissingItemRange, R(10, 10));

  ozm::BodySchema want_name{{{"name", true}}, {}};
  auto [c2, rest, d2] = body->PartialContent(want_name);
  EXPECT_TRUE(d2.empty());
  ASSERT_EQ(c2.Attributes.count("name"), 1u);
  // From the start of the name at 12 to the end of the value: 4 bytes of name and 7 for " = true".
  EXPECT_EQ(c2.Attributes["name"]->Range, R(12, 23));
  // The remainder still holds both attributes but hides "name", so only "other" comes out.
  auto [left, d3] = rest->JustAttributes();
  EXPECT_TRUE(d3.empty());
  EXPECT_EQ(left.size(), 1u);
  EXPECT_EQ(left.count("other"), 1u);
  auto [all, d4] = body->JustAttributes();
  EXPECT_EQ(all.size(), 2u) << "the original body keeps answering as before";

  // A name listed twice is taken once; the second entry reports it missing.
  ozm::BodySchema twice{{{"name", true}, {"name", true}}, {}};
  auto [c3, r3, d5] = body->PartialContent(twice);
  EXPECT_EQ(c3.Attributes.size(), 1u);
  ASSERT_EQ(d5.size(), 1u);
  EXPECT_EQ(d5[0].Summary, "Missing required argument");
}

// Covers the choice of suggestion: a similar name of the same kind comes first, then an exact
// match of the other kind, otherwise none. The want list is the full output in order, so an extra
// diagnostic fails the case too.
TEST(BodyTest, UnsupportedSuggestions) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Attribute>> attrs;
    std::vector<std::shared_ptr<Block>> blocks;
    ozm::BodySchema schema;
    std::vector<std::string> want;
  } cases[] = {
      {"close attribute name",
       {Attr("regoin", 0)},
       {},
       {{{"region"}}, {}},
       {"Unsupported argument: An argument named \"regoin\" is not expected here. Did you mean \"region\"?"}},
      {"suggestion already set",
       {Attr("regoin", 0), Attr("region", 20)},
       {},
       {{{"region"}}, {}},
       {"Unsupported argument: An argument named \"regoin\" is not expected here."}},
      {"attribute named like a block type",
       {Attr("count", 0)},
       {},
       {{{"name"}}, {{"count", {}}}},
       {"Unsupported argument: An argument named \"count\" is not expected here. Did you mean to define a block of "
        "type \"count\"?"}},
      {"close attribute name wins over block type",
       {Attr("count", 0)},
       {},
       {{{"counts"}}, {{"count", {}}}},
       {"Unsupported argument: An argument named \"count\" is not expected here. Did you mean \"counts\"?"}},
      {"block named like an attribute",
       {},
       {MakeBlock("tags", {}, 0, 9)},
       {{{"tags"}}, {{"resource", {"type"}}}},
       {"Unsupported block type: Blocks of type \"tags\" are not expected here. Did you mean to define argument "
        "\"tags\"? If so, use the equals sign to assign it a value."}},
      {"close block type",
       {},
       {MakeBlock("resorce", {}, 0, 12)},
       {{}, {{"resource", {}}}},
       {"Unsupported block type: Blocks of type \"resorce\" are not expected here. Did you mean \"resource\"?"}},
      {"attributes by name, then blocks in source order",
       {Attr("zz", 0), Attr("aa", 20)},
       {MakeBlock("y", {}, 40, 45), MakeBlock("x", {}, 50, 55)},
       {},
       {"Unsupported argument: An argument named \"aa\" is not expected here.",
        "Unsupported argument: An argument named \"zz\" is not expected here.",
        "Unsupported block type: Blocks of type \"y\" are not expected here.",
        "Unsupported block type: Blocks of type \"x\" are not expected here."}},
  };
  for (const auto& c : cases) {
    auto body = MakeBody(0, 100, c.attrs, c.blocks);
    auto [content, diags] = body->Content(c.schema);
    EXPECT_EQ(Texts(diags), c.want) << c.name;
  }

  auto body = MakeBody(0, 40, {Attr("regoin", 4)});
  auto [content, diags] = body->Content({{{"region"}}, {}});
  ASSERT_EQ(diags.size(), 1u);
  // The subject covers the six letters of the name, not the whole attribute.
  EXPECT_EQ(diags[0].Subject, R(4, 10)) << "the attribute's name";
}

TEST(BodyTest, Labels) {
  auto two_labels = MakeBlock("resource", {"a", "b"}, 0, 30);
  auto no_labels = MakeBlock("resource", {}, 40, 60);
  auto one_label = MakeBlock("locals", {"x"}, 70, 90);
  auto body = MakeBody(0, 100, {}, {two_labels, no_labels, one_label});

  // One schema yields all three label errors: a surplus label, a missing one, and a label where
  // none is allowed. They come in the source order of the blocks.
  auto [c1, d1] = body->Content({{}, {{"resource", {"name"}}, {"locals", {}}}});
  ASSERT_EQ(d1.size(), 3u);
  EXPECT_EQ(d1[0].Summary, "Extraneous label for resource");
  EXPECT_EQ(d1[0].Detail, "Only 1 labels (name) are expected for resource blocks.");
  // Index 1 is the first label beyond the single expected name.
  EXPECT_EQ(d1[0].Subject, two_labels->LabelRanges[1]);
  // The context spans the whole header, from the type name through the opening brace.
  EXPECT_EQ(d1[0].Context, ozm::RangeBetween(two_labels->TypeRange, two_labels->OpenBraceRange));
  EXPECT_EQ(d1[1].Summary, "Missing name for resource");
  EXPECT_EQ(d1[1].Detail, "All resource blocks must have 1 labels (name).");
  EXPECT_EQ(d1[1].Subject, no_labels->OpenBraceRange);
  EXPECT_EQ(d1[2].Summary, "Extraneous label for locals");
  EXPECT_EQ(d1[2].Detail, "No labels are expected for locals blocks.");
  EXPECT_EQ(d1[2].Subject, one_label->LabelRanges[0]);
  EXPECT_TRUE(c1.Blocks.empty()) << "mismatched blocks are left out, and not reported again as unsupported";

  // Schema label names count and describe the labels but are not compared with their values: "a"
  // and "b" satisfy (type, name). Only the unlabelled resource block now fails, and the first name
  // it lacks is reported.
  auto [c2, d2] = body->Content({{}, {{"resource", {"type", "name"}}, {"locals", {"x"}}}});
  ASSERT_EQ(d2.size(), 1u);
  EXPECT_EQ(d2[0].Summary, "Missing type for resource");
  EXPECT_EQ(d2[0].Subject, no_labels->OpenBraceRange);
  ASSERT_EQ(c2.Blocks.size(), 2u);
  EXPECT_EQ(c2.Blocks[0]->Labels, (std::vector<std::string>{"a", "b"}));
  // The header ends with the last label, short of the brace.
  EXPECT_EQ(c2.Blocks[0]->DefRange, ozm::RangeBetween(two_labels->TypeRange, two_labels->LabelRanges[1]));
  EXPECT_EQ(c2.Blocks[1]->Type, "locals");
  EXPECT_EQ(c2.Blocks.OfType("locals").size(), 1u);
  EXPECT_TRUE(c2.Blocks.OfType("nope").empty());
  EXPECT_EQ(c2.Blocks.ByType()["resource"].size(), 1u);
  EXPECT_TRUE(ozm::Blocks{}.ByType().empty());
}

TEST(BodyTest, HiddenBlockTypes) {
  auto body = MakeBody(0, 100, {}, {MakeBlock("b", {}, 0, 10), MakeBlock("c", {}, 20, 30)});
  // Naming b hides it even though the schema's call found no trouble with it.
  auto [content, remain, d1] = body->PartialContent({{}, {{"b", {}}}});
  EXPECT_TRUE(d1.empty());
  EXPECT_EQ(content.Blocks.size(), 1u);
  // The block b was taken by the first call, so it is neither returned nor reported here, although
  // this schema does not name it.
  auto [c2, d2] = remain->Content({{}, {{"c", {}}}});
  EXPECT_TRUE(d2.empty()) << d2.Error();
  EXPECT_EQ(c2.Blocks.size(), 1u);
  // The same remainder again, now with an empty schema: c becomes unsupported while b stays
  // hidden. The call before left the remainder unchanged.
  auto [c3, d3] = remain->Content({});
  EXPECT_EQ(Texts(d3), std::vector<std::string>{"Unsupported block type: Blocks of type \"c\" are not expected here."});

  // Naming a block type that does not occur is no error, since a block schema demands nothing.
  auto empty = MakeBody(0, 5);
  auto [c4, r4, d4] = empty->PartialContent({{}, {{"b", {}}}});
  auto [c5, d5] = r4->Content({});
  EXPECT_TRUE(d5.empty());
}

TEST(BodyTest, JustAttributesReportsFirstBlockOnly) {
  auto first = MakeBlock("first", {}, 50, 60);
  auto body = MakeBody(0, 100, {Attr("a", 0), Attr("b", 10), Attr("c", 20)}, {first, MakeBlock("second", {}, 70, 80)});
  auto [attrs, diags] = body->JustAttributes();
  // The error about blocks does not stop the attributes from being returned.
  EXPECT_EQ(attrs.size(), 3u);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Summary, "Unexpected \"first\" block");
  EXPECT_EQ(diags[0].Detail, "Blocks are not allowed here.");
  EXPECT_EQ(diags[0].Subject, first->TypeRange);
}

TEST(BodyTest, RangesAndPositions) {
  // Layout in bytes: outer covers 0 to 50 and holds y at 12 to 20 and inner at 20 to 40, which
  // holds x at 28 to 36. The block second covers 60 to 80 and top starts at 85, so 50 to 59 lies
  // in no block.
  auto inner = MakeBlock("inner", {}, 20, 40, {Attr("x", 28)});
  auto outer = MakeBlock("outer", {"o"}, 0, 50, {Attr("y", 12)}, {inner});
  auto second = MakeBlock("second", {"a", "b"}, 60, 80);
  auto body = MakeBody(0, 100, {Attr("top", 85)}, {outer, second});

  EXPECT_EQ(outer->Range(), R(0, 50));
  EXPECT_EQ(second->DefRange(), R(60, 74));
  EXPECT_EQ(inner->DefRange(), inner->TypeRange);
  EXPECT_EQ(body->Blocks.Range(), R(0, 50)) << "the first block only";
  EXPECT_EQ(Blocks{}.Range(), (ozm::Range{"<unknown>", {}, {}}));
  EXPECT_EQ(Attributes{}.Range(), (ozm::Range{"<unknown>", {}, {}}));

  // Uses the same line and column scheme as R, so positions and ranges agree in every coordinate.
  auto at = [](int b) { return ozm::Pos{1, b + 1, b}; };
  auto nested = body->BlocksAtPos(at(30));
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0]->Type, "outer");
  EXPECT_EQ(nested[1]->Type, "inner");
  EXPECT_EQ(body->BlocksAtPos(at(49)).size(), 1u) << "the closing brace's byte is inside";
  EXPECT_TRUE(body->BlocksAtPos(at(50)).empty()) << "the byte after it is not";
  EXPECT_EQ(body->InnermostBlockAtPos(at(30))->Type, "inner");
  EXPECT_EQ(body->OutermostBlockAtPos(at(30))->Type, "outer");
  EXPECT_EQ(body->InnermostBlockAtPos(at(55)), nullptr);
  // Byte 29 is the space after x; the whole attribute counts, not just its name and value.
  EXPECT_EQ(body->AttributeAtPos(at(29))->Name, "x");
  EXPECT_EQ(body->AttributeAtPos(at(13))->Name, "y");
  EXPECT_EQ(body->AttributeAtPos(at(86))->Name, "top");
  // No block holds byte 55, so the search stays with the root's attributes, and top does not reach
  // that far.
  EXPECT_EQ(body->AttributeAtPos(at(55)), nullptr);
  EXPECT_NE(body->OutermostExprAtPos(at(33)), nullptr) << "inside x's value";
  EXPECT_EQ(body->OutermostExprAtPos(at(28)), nullptr) << "on x's name";

  Navigation nav(body);
  EXPECT_EQ(nav.ContextString(65), "second \"a\" \"b\"");
  EXPECT_EQ(nav.ContextString(30), "outer \"o\"") << "nested blocks name the top-level block";
  EXPECT_EQ(nav.ContextString(55), "");
  EXPECT_EQ(nav.ContextDefRange(55), ozm::Range{});
  // The position lies within the block's header, yet the result is the whole header rather than
  // the part under the offset.
  EXPECT_EQ(nav.ContextDefRange(65), second->DefRange());
}

TEST(BodyTest, WalkOrderAndDeepNesting) {
  // Logs on entry only, so the log shows the order in which nodes are first reached. Expressions
  // match none of the casts and leave no trace.
  class Kinds : public Walker {
   public:
    std::vector<std::string> log;
    ozm::Diagnostics Enter(const Node& n) override {
      if (dynamic_cast<const Body*>(&n)) log.push_back("body");
      if (dynamic_cast<const Attributes*>(&n)) log.push_back("attrs");
      if (const auto* a = dynamic_cast<const Attribute*>(&n)) log.push_back("attr " + a->Name);
      if (dynamic_cast<const Blocks*>(&n)) log.push_back("blocks");
      if (const auto* b = dynamic_cast<const Block*>(&n)) log.push_back("block " + b->Type);
      return {};
    }
    ozm::Diagnostics Exit(const Node&) override { return {}; }
  };
  // Given as b, then a, but walked as a, then b, because the map orders attributes by name.
  auto body = MakeBody(0, 100, {Attr("b", 0), Attr("a", 10)}, {MakeBlock("k", {}, 20, 30)});
  Kinds k;
  Walk(*body, k);
  EXPECT_EQ(k.log, (std::vector<std::string>{"body", "attrs", "attr a", "attr b", "blocks", "block k", "body",
                                             "attrs", "blocks"}));

  // 100k nested blocks: walked, queried and dropped without deep recursion.
  constexpr int kDepth = 100000;
  auto leaf = MakeBlock("b", {}, 0, 10);
  std::shared_ptr<Block> top = leaf;
  // Each round wraps the previous block in a new one, giving kDepth + 1 blocks with the leaf. All
  // share the range 0 to 10, so a single offset lies in every one of them.
  for (int i = 0; i < kDepth; ++i) top = MakeBlock("b", {}, 0, 10, {}, {top});
  auto root = MakeBody(0, 10, {}, {top});
  // With these two handles gone, root alone keeps the tree alive, and resetting it later destroys
  // everything at once.
  top.reset();
  leaf.reset();
  Kinds deep;
  Walk(*root, deep);
  // Each block logs four entries: itself, its body and the two containers. The root body adds
  // three, which makes 400007.
  EXPECT_EQ(deep.log.size(), 4u * (kDepth + 1) + 3);
  EXPECT_EQ(root->BlocksAtPos(ozm::Pos{1, 1, 5}).size(), static_cast<size_t>(kDepth + 1));
  // Passes by returning at all: a destructor that recursed once per level could overflow the stack
  // here.
  root.reset();
}

}  // namespace
}  // namespace ozmsyntax
