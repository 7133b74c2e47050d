/*
 * Tests the editable tree mainly through the text it writes. Most cases parse a short source or
 * start from an empty file, edit it through the body, block or expression calls, and compare the
 * result byte for byte, so layout and comments are pinned along with content. Some outputs are
 * also parsed again with the native parser. Refused calls are followed in several places by a
 * check that the text has not changed.
 */
#include "libs/ozm/v2/ozmwrite/ast.h"

#include <gtest/gtest.h>

#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmwrite/generate.h"
#include "libs/ozm/v2/ozmwrite/parser.h"
#include "libs/ozm/v2/ozmwrite/sink_testutil.h"

namespace ozmwrite {
namespace {

using namespace ozmsyntax;

FilePtr parse(const std::string& src) {
  auto [f, diags] = ParseConfig(src, "t.zn", ozm::Pos{1, 1, 0});
  EXPECT_TRUE(f) << diags.Error();
  return f;
}

// The written text must parse cleanly with the native parser.
void expectParses(const std::string& text) {
  // Qualified because this namespace has a ParseConfig of its own, which parse() above uses. The
  // diagnostics must be empty, so a mere warning fails the test as well.
  auto [f, diags] = ozmsyntax::ParseConfig(text, "out.zn", ozm::Pos{1, 1, 0});
  EXPECT_TRUE(diags.empty()) << diags.Error() << "\n" << text;
}

ozm::Traversal traversal(const std::string& src) {
  auto [t, diags] = ozmsyntax::ParseTraversalAbs(src, "t", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
  return t;
}

TEST(Tokens, WriteSpacesAndFailures) {
  Tokens toks{MakeToken(TokenIdent, "a"), MakeToken(TokenEqual, "="), MakeToken(TokenNumberLit, "1")};
  EXPECT_EQ(toks.Bytes(), "a=1");  // not formatted
  toks[0]->SpacesBefore = 95;
  // A negative count writes no spaces, so the total is 95 spaces plus three one-byte tokens, 98.
  toks[1]->SpacesBefore = -3;
  testing::StringSink sink;
  auto [n, err] = toks.WriteTo(sink);
  ASSERT_FALSE(err);
  EXPECT_EQ(n, 98);
  EXPECT_EQ(sink.out, std::string(95, ' ') + "a=1");
  EXPECT_EQ(sink.writes, 6);  // 40 + 40 + 15 spaces, then three tokens

  toks[0]->SpacesBefore = 0;
  // Without spaces each token is one write. The sink fails on the second, so one byte is counted
  // and `a` has arrived.
  testing::FailingSink failing(2);
  auto [m, ferr] = toks.WriteTo(failing);
  EXPECT_TRUE(ferr);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(failing.out, "a");

  // The second token is one character of three bytes. Columns count characters, not bytes: 2 + 2 +
  // 1 + 1 = 6.
  Tokens wide{MakeToken(TokenIdent, "ab"), MakeToken(TokenIdent, "\xE2\x82\xAC")};
  wide[0]->SpacesBefore = 2;
  wide[1]->SpacesBefore = 1;
  EXPECT_EQ(wide.Columns(), 6);
}

TEST(File, WriteFormatsInPlace) {
  auto f = NewEmptyFile();
  EXPECT_EQ(f->Bytes(), "");
  Tokens num{MakeToken(TokenNumberLit, "1")};
  auto [a, err] = f->Body()->SetAttributeRaw("a", num);
  ASSERT_FALSE(err);
  EXPECT_EQ(f->Bytes(), "a = 1\n");
  // The tree shares the caller's token, so the space that formatting puts before `1` is visible
  // here.
  EXPECT_EQ(num[0]->SpacesBefore, 1);

  testing::FailingSink failing(1);
  auto [n, werr] = f->WriteTo(failing);
  EXPECT_TRUE(werr);
  EXPECT_EQ(n, 0);
}

TEST(Nodes, DetachAndReplace) {
  nodes l;
  NodePtr only = l.Append(std::make_shared<Tokens>(Tokens{MakeToken(TokenIdent, "x")}));
  only->Detach();
  // Detaching a node that is already loose does nothing.
  only->Detach();
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_EQ(l.last(), nullptr);
  EXPECT_EQ(l.AppendUnstructuredTokens({}), nullptr);

  NodePtr a = l.Append(std::make_shared<Tokens>(Tokens{MakeToken(TokenIdent, "a")}));
  l.Append(std::make_shared<Tokens>(Tokens{MakeToken(TokenIdent, "b")}));
  // The replacement takes over the old node's position, so the list reads `cb` and the old node
  // belongs to no list. Replacing that loose node again must stop the process.
  NodePtr r = a->ReplaceWith(std::make_shared<Tokens>(Tokens{MakeToken(TokenIdent, "c")}));
  EXPECT_EQ(l.first(), r.get());
  EXPECT_EQ(a->list(), nullptr);
  EXPECT_EQ(l.BuildTokens({}).Bytes(), "cb");
  EXPECT_DEATH(a->ReplaceWith(nullptr), "can't replace node that is not in a list");

  nodeSet s;
  EXPECT_TRUE(s.List().empty());
  // Added in reverse on purpose: List() follows the order of the node list, not the order of
  // adding.
  s.Add(l.last());
  s.Add(l.first());
  ASSERT_EQ(s.List().size(), 2u);
  EXPECT_EQ(s.List()[0], l.first());
}

TEST(Body, SetAttributeAppendsThenReplacesInPlace) {
  auto f = parse("# lead\na = 1 # line\nb {\n}\n");
  auto body = f->Body();
  auto [c1, e1] = body->SetAttributeValue("c", dynval::NumberIntVal(3));
  ASSERT_FALSE(e1);
  auto [c2, e2] = body->SetAttributeValue("c", dynval::StringVal("x"));
  ASSERT_FALSE(e2);
  // The second call finds the attribute made by the first and changes its expression, so both
  // return the same object.
  EXPECT_EQ(c1, c2);
  auto [a, e3] = body->SetAttributeValue("a", dynval::True);
  ASSERT_FALSE(e3);
  // `a` keeps its place, lead comment and line comment; the new `c` comes after the block.
  EXPECT_EQ(f->Bytes(), "# lead\na = true # line\nb {\n}\nc = \"x\"\n");
  EXPECT_EQ(body->Attributes().size(), 2u);
}

TEST(Body, AppendAfterLastLineWithoutLineEnd) {
  struct Case {
    const char* name;
    std::string src, want;
  } cases[] = {
      {"attribute", "a = 1", "a = 1\nb = 2\nblk {\n}\n"},
      {"line comment at end", "a = 1 # c", "a = 1 # c\nb = 2\nblk {\n}\n"},
      {"block comment at end", "a = 1 /* c */", "a = 1 /* c */\nb = 2\nblk {\n}\n"},
  };
  for (const auto& c : cases) {
    auto f = parse(c.src);
    auto body = f->Body();
    ASSERT_FALSE(body->SetAttributeValue("b", dynval::NumberIntVal(2)).err);
    ASSERT_FALSE(body->AppendNewBlock("blk", {}).err);
    EXPECT_EQ(f->Bytes(), c.want) << c.name;
    expectParses(f->Bytes());
  }
  // A single-line block's body, and an empty one, get the line end too.
  for (const std::string src : {"x { a = 1 }\n", "x {}\n"}) {
    auto f = parse(src);
    auto inner = f->Body()->Blocks().at(0)->Body();
    ASSERT_FALSE(inner->SetAttributeValue("b", dynval::NumberIntVal(2)).err);
    // The exact layout is left open here: the text must parse and the new attribute must be found.
    expectParses(f->Bytes());
    EXPECT_NE(inner->GetAttribute("b"), nullptr);
  }
}

TEST(Body, NamesAreChecked) {
  auto f = NewEmptyFile();
  auto body = f->Body();
  // Includes a name that would write a second attribute, "a = 1\nb", and a dotted one, which is a
  // reference and not a single identifier.
  for (const char* bad : {"", "1a", "a b", "a = 1\nb", "x\"", "a.b"}) {
    EXPECT_TRUE(body->SetAttributeValue(bad, dynval::True).err) << bad;
    EXPECT_TRUE(body->SetAttributeRaw(bad, {}).err) << bad;
    EXPECT_TRUE(body->AppendNewBlock(bad, {}).err) << bad;
    EXPECT_TRUE(NewBlock(bad, {}).err) << bad;
  }
  // Labels take free text, unlike names, because they are written quoted and escaped.
  auto [b, err] = body->AppendNewBlock("ok", {"any \"label\"\n"});
  ASSERT_FALSE(err);
  EXPECT_TRUE(b->SetType("x y"));
  EXPECT_EQ(b->Type(), "ok");
  ASSERT_FALSE(body->SetAttributeValue("a", dynval::True).err);
  EXPECT_TRUE(body->RenameAttribute("a", "b c").err);
  // Shows that none of the refused calls above left anything in the file.
  EXPECT_EQ(f->Bytes(), "ok \"any \\\"label\\\"\\n\" {\n}\na = true\n");
  expectParses(f->Bytes());
}

TEST(Body, RemoveRenameAndFind) {
  auto f = parse("# about a\na = 1 # one\nb = 2\nblk \"x\" {\n}\nblk \"x\" \"y\" {\n}\nblk {\n}\n");
  auto body = f->Body();
  auto removed = body->RemoveAttribute("a");
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(body->RemoveAttribute("a"), nullptr);
  // Both comments of `a` go with it, the one above and the one on its line.
  EXPECT_EQ(f->Bytes(), "b = 2\nblk \"x\" {\n}\nblk \"x\" \"y\" {\n}\nblk {\n}\n");

  ASSERT_FALSE(body->SetAttributeValue("c", dynval::True).err);
  // Three ways to get false: the new name is taken, it is the attribute's own, or the old name is
  // absent.
  EXPECT_FALSE(body->RenameAttribute("b", "c").value);
  EXPECT_FALSE(body->RenameAttribute("b", "b").value);
  EXPECT_FALSE(body->RenameAttribute("zz", "y").value);
  EXPECT_TRUE(body->RenameAttribute("b", "d").value);
  EXPECT_NE(body->GetAttribute("d"), nullptr);

  EXPECT_EQ(body->FirstMatchingBlock("blk", {})->Labels(), std::vector<std::string>{});
  EXPECT_EQ(body->FirstMatchingBlock("blk", {"x"}), body->Blocks()[0]);
  EXPECT_EQ(body->FirstMatchingBlock("blk", {"x", "y"}), body->Blocks()[1]);
  EXPECT_EQ(body->FirstMatchingBlock("blk", {"y"}), nullptr);

  auto first = body->Blocks()[0];
  EXPECT_TRUE(body->RemoveBlock(first));
  EXPECT_FALSE(body->RemoveBlock(first));
  EXPECT_EQ(body->Blocks().size(), 2u);
  // `d` stands where `b` stood, and `c` comes last because it was appended while the blocks were
  // already there.
  EXPECT_EQ(f->Bytes(), "d = 2\nblk \"x\" \"y\" {\n}\nblk {\n}\nc = true\n");

  body->Clear();
  EXPECT_EQ(f->Bytes(), "");
  EXPECT_TRUE(body->Attributes().empty());
  EXPECT_TRUE(body->Blocks().empty());
}

TEST(Block, NewBlocksAndLabels) {
  auto f = NewEmptyFile();
  auto body = f->Body();
  auto [b, err] = body->AppendNewBlock("res", {"a", ""});
  ASSERT_FALSE(err);
  ASSERT_FALSE(b->Body()->SetAttributeValue("x", dynval::NumberIntVal(1)).err);
  ASSERT_FALSE(b->Body()->AppendNewBlock("inner", {}).err);
  // The block before it already ends its line, so this line end shows as a blank line.
  body->AppendNewline();
  ASSERT_FALSE(body->AppendNewBlock("empty", {}).err);
  EXPECT_EQ(f->Bytes(), "res \"a\" \"\" {\n  x = 1\n  inner {\n  }\n}\n\nempty {\n}\n");
  EXPECT_EQ(b->Labels(), (std::vector<std::string>{"a", ""}));
  ASSERT_FALSE(b->SetType("one"));
  // A second change shows that the block follows its replaced type node.
  ASSERT_FALSE(b->SetType("two"));
  EXPECT_EQ(b->Type(), "two");
  b->SetLabels({"q"});
  EXPECT_EQ(b->Labels(), std::vector<std::string>{"q"});

  auto p = parse("blk name \"a\\\"b\" \"\" {\n}\n");
  auto pb = p->Body()->Blocks()[0];
  // Bare and quoted labels are read alike, with the escaped quote decoded and the empty label
  // kept.
  EXPECT_EQ(pb->Labels(), (std::vector<std::string>{"name", "a\"b", ""}));
  // A label whose escape cannot be decoded is left out.
  auto& labels = ContentAs<blockLabels>(pb->labels.get(), "labels");
  NodePtr bad = labels.children.Append(std::make_shared<quoted>(
      Tokens{MakeToken(TokenOQuote, "\""), MakeToken(TokenQuotedLit, "\\q"), MakeToken(TokenCQuote, "\"")}));
  labels.items.Add(bad.get());
  // Four label nodes now exist, but the undecodable one is not counted.
  EXPECT_EQ(pb->Labels().size(), 3u);
}

TEST(Expression, RawAndTraversals) {
  EXPECT_EQ(NewExpressionRaw({})->BuildTokens({}).Bytes(), "");
  Tokens raw{MakeToken(TokenIdent, "x")};
  auto e = NewExpressionRaw(raw);
  // Compares pointers: a raw expression hands back the very token it was given.
  EXPECT_EQ(e->BuildTokens({})[0], raw[0]);

  auto [te, err] = NewExpressionAbsTraversal(traversal("var.foo[\"k\"][0]"));
  ASSERT_FALSE(err);
  EXPECT_EQ(te->BuildTokens({}).Bytes(), "var.foo[\"k\"][0]");
  ASSERT_EQ(te->Variables().size(), 1u);
  // Four steps: `var`, `foo`, "k" and 0; the dot and brackets are not steps of their own.
  EXPECT_EQ(te->Variables()[0]->steps.size(), 4u);

  // An empty traversal is refused just like the relative one below.
  EXPECT_TRUE(NewExpressionAbsTraversal({}).err);
  ozm::Traversal rel{std::make_shared<ozm::TraverseAttr>("a", ozm::Range{})};
  EXPECT_TRUE(NewExpressionAbsTraversal(rel).err);
  ozm::Traversal splat{std::make_shared<ozm::TraverseRoot>("a", ozm::Range{}),
                       std::make_shared<ozm::TraverseSplat>(ozm::Traversal{}, ozm::Range{}),
                       std::make_shared<ozm::TraverseAttr>("b", ozm::Range{})};
  EXPECT_TRUE(NewExpressionAbsTraversal(splat).err);
  // Written unchecked, this step name would put a second attribute on a new line.
  ozm::Traversal badName{std::make_shared<ozm::TraverseRoot>("a", ozm::Range{}),
                         std::make_shared<ozm::TraverseAttr>("b\nc = 1", ozm::Range{})};
  EXPECT_TRUE(NewExpressionAbsTraversal(badName).err);

  auto f = NewEmptyFile();
  ASSERT_FALSE(f->Body()->SetAttributeTraversal("ref", traversal("var.foo[\"k\"]")).err);
  EXPECT_EQ(f->Bytes(), "ref = var.foo[\"k\"]\n");
}

TEST(Expression, RenameVariablePrefix) {
  auto f = parse("x = [var.a.x, var.ab, var, other.a]\n");
  auto e = f->Body()->GetAttribute("x")->Expr();
  // The lone `var` counts as a reference too, which makes four.
  ASSERT_EQ(e->Variables().size(), 4u);
  ASSERT_FALSE(e->RenameVariablePrefix({"var", "a"}, {"local", "b"}));
  // Of the four, `var.a.x` alone begins with both names: `var.ab` differs in the second, `var` is
  // too short and `other.a` differs in the first.
  EXPECT_EQ(f->Bytes(), "x = [local.b.x, var.ab, var, other.a]\n");
  EXPECT_TRUE(e->RenameVariablePrefix({"var"}, {}));
  // `local` would match by now, so the unchanged text below shows that the bad replacement is
  // refused before anything is renamed.
  EXPECT_TRUE(e->RenameVariablePrefix({"local"}, {"a b"}));
  EXPECT_EQ(f->Bytes(), "x = [local.b.x, var.ab, var, other.a]\n");
}

}  // namespace
}  // namespace ozmwrite
