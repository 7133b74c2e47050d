/*
 * Pins down how parsed source is cut into tree items by printing each tree as one compact string
 * and comparing it with the expected text. describe() picks a form by dynamic type and recurses
 * through describeChildren() for items with child lists, while parse() reports diagnostics as test
 * failures. The strings show token boundaries but not source spacing, so spaces are checked
 * through SpacesBefore or through the written bytes. The last tests edit a tree and drop a file to
 * see what survives.
 */
#include "libs/ozm/v2/ozmwrite/parser.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "libs/ozm/v2/ozmwrite/generate.h"

namespace ozmwrite {
namespace {

using namespace ozmsyntax;

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Joins with exactly one space whatever SpacesBefore says, so `1+2` and `1 + 2` would both read "1
// + 2".
std::string toks(const Tokens& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); i++) out += (i ? " " : "") + escaped(t[i]->Bytes);
  return out;
}

// The tree in a compact form: Kind{children} for items with child lists,
// leaves with their token texts; loose runs as [texts].
std::string describe(const nodeContent& c);

// Children appear in list order. An item without children gives "", which is how a block without
// labels comes to read "Labels{}".
std::string describeChildren(const inTree& t) {
  std::string out;
  for (node* n = t.children.first(); n; n = n->after()) {
    if (n != t.children.first()) out += " ";
    out += describe(*n->content());
  }
  return out;
}

// Leaf types have to be matched before the last line, because they are printed from their tokens
// and not from a child list.
std::string describe(const nodeContent& c) {
  if (auto* t = dynamic_cast<const Tokens*>(&c)) return "[" + toks(*t) + "]";
  // Printed in the same brackets as Tokens, so expectations do not depend on which of the two
  // forms holds a loose run.
  if (auto* t = dynamic_cast<const TokenRun*>(&c)) return "[" + toks(t->BuildTokens({})) + "]";
  if (auto* t = dynamic_cast<const comments*>(&c)) return "comments(" + toks(t->tokens) + ")";
  if (auto* t = dynamic_cast<const identifier*>(&c)) return "id(" + t->token->Bytes + ")";
  if (auto* t = dynamic_cast<const number*>(&c)) return "num(" + t->token->Bytes + ")";
  if (auto* t = dynamic_cast<const quoted*>(&c)) return "quoted(" + toks(t->tokens) + ")";
  const char* kind = dynamic_cast<const File*>(&c)            ? "File"
                     : dynamic_cast<const Body*>(&c)          ? "Body"
                     : dynamic_cast<const Block*>(&c)         ? "Block"
                     : dynamic_cast<const Attribute*>(&c)     ? "Attribute"
                     : dynamic_cast<const blockLabels*>(&c)   ? "Labels"
                     : dynamic_cast<const Expression*>(&c)    ? "Expr"
                     : dynamic_cast<const Traversal*>(&c)     ? "Traversal"
                     : dynamic_cast<const TraverseName*>(&c)  ? "Name"
                     : dynamic_cast<const TraverseIndex*>(&c) ? "Index"
                                                              : "?";
  // A reference cast throws std::bad_cast for content that has no child list. A new leaf type
  // therefore needs its own case above, while a new tree type without a name prints as "?".
  return std::string(kind) + "{" + describeChildren(dynamic_cast<const inTree&>(c)) + "}";
}

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. The
// result may thus be null, and callers test it before use.
FilePtr parse(const std::string& src) {
  auto [f, diags] = ParseConfig(src, "t.zn", ozm::Pos{1, 1, 0});
  EXPECT_TRUE(f) << diags.Error();
  EXPECT_TRUE(diags.empty()) << diags.Error();
  return f;
}

// A failed parse gives "", which no real body can print since even an empty one is "Body{}". The
// comparison then fails without a null dereference, and the remaining cases still run.
std::string bodyOf(const std::string& src) {
  auto f = parse(src);
  return f ? describe(*f->Body()) : "";
}

TEST(WriterParser, WorkedExample) {
  const std::string src = "# note\ncount = var.n # items\n\nresource \"a\" b {\n}\n";
  auto f = parse(src);
  ASSERT_TRUE(f);
  // The first [] is an empty run, but the last one holds the end-of-file token, whose text is
  // empty.
  EXPECT_EQ(describe(*f),
            "File{[] "
            "Body{Attribute{comments(# note\\n) id(count) [=] "
            "Expr{Traversal{Name{id(var)} Name{[.] id(n)}}} comments(# items\\n)} "
            "[\\n] "
            "Block{comments() id(resource) Labels{quoted(\" a \") id(b)} [{] Body{[\\n]} [}] [\\n]}} "
            "[]}");
  const Tokens all = f->BuildTokens({});
  ASSERT_EQ(all.size(), 18u);
  // Spaces belong to the token after them: index 9 is the opening quote of "a" and carries the 1,
  // while the label text and closing quote at 10 and 11 carry 0.
  const int spaces[] = {0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
  for (size_t i = 0; i < all.size(); i++) EXPECT_EQ(all[i]->SpacesBefore, spaces[i]) << i;
  EXPECT_EQ(all[17]->Type, TokenEOF);

  auto body = f->Body();
  // The body has three children but two items: the loose newline between attribute and block does
  // not count.
  EXPECT_EQ(body->items.size(), 2u);
  auto attr = body->GetAttribute("count");
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr->Expr()->Variables().size(), 1u);
  EXPECT_EQ(attr->Expr()->Variables()[0]->steps.size(), 2u);
  auto blk = body->Blocks().at(0);
  EXPECT_EQ(describe(*blk->open->content()), "[{]");
  EXPECT_EQ(describe(*blk->close->content()), "[}]");
  EXPECT_EQ(blk->Labels(), (std::vector<std::string>{"a", "b"}));

  // A removed item takes its lead and line comments with it.
  body->RemoveAttribute("count");
  // The leading newline is the blank line, a loose run of the body that stays when the attribute
  // goes.
  EXPECT_EQ(f->BuildTokens({}).Bytes(), "\nresource \"a\" b {\n}\n");
}

TEST(WriterParser, Bodies) {
  struct Case {
    const char* name;
    std::string src, want;
  } cases[] = {
      {"empty", "", "Body{}"},
      {"comments only", "# a\n\n/* b */\n", "Body{[# a\\n \\n /* b */ \\n]}"},
      {"detached comment", "a = 1\n\n# x\n\nb = 2\n",
       "Body{Attribute{comments() id(a) [=] Expr{[1]} comments() [\\n]} [\\n # x\\n \\n] "
       "Attribute{comments() id(b) [=] Expr{[2]} comments() [\\n]}}"},
      {"lead comments", "# x\n// y\nb = 2\n", "Body{Attribute{comments(# x\\n // y\\n) id(b) [=] Expr{[2]} comments() [\\n]}}"},
      {"block comment above is no lead", "/* x */\nb = 2\n",
       "Body{[/* x */ \\n] Attribute{comments() id(b) [=] Expr{[2]} comments() [\\n]}}"},
      {"block comment in front is lead", "# x\n/* y */ b = 2\n",
       "Body{Attribute{comments(# x\\n /* y */) id(b) [=] Expr{[2]} comments() [\\n]}}"},
      {"line comments", "b = 2 /* y */ # z\n",
       "Body{Attribute{comments() id(b) [=] Expr{[2]} comments(/* y */ # z\\n)}}"},
      {"no final newline", "b = 2", "Body{Attribute{comments() id(b) [=] Expr{[2]} comments()}}"},
      {"comment after close brace", "x {\n} # c\n",
       "Body{Block{comments() id(x) Labels{} [{] Body{[\\n]} [}] [# c\\n]}}"},
      {"comment on open brace line", "x { # c\n  a = 1\n}\n",
       "Body{Block{comments() id(x) Labels{} [{] Body{Attribute{comments(# c\\n) id(a) [=] Expr{[1]} comments() [\\n]}} [}] [\\n]}}"},
      {"block comment on open brace line", "x { /* c */\n  a = 1\n}\n",
       "Body{Block{comments() id(x) Labels{} [{] Body{[/* c */ \\n] Attribute{comments() id(a) [=] Expr{[1]} comments() [\\n]}} [}] [\\n]}}"},
      {"comment before close brace", "x {\n  # c\n}\n",
       "Body{Block{comments() id(x) Labels{} [{] Body{[\\n # c\\n]} [}] [\\n]}}"},
      {"comments between header parts", "x /*a*/ \"l\" /*b*/ m /*c*/ {\n}\n",
       "Body{Block{comments() id(x) [/*a*/] Labels{quoted(\" l \") [/*b*/] id(m)} [/*c*/] [{] Body{[\\n]} [}] [\\n]}}"},
      {"empty quoted label", "x \"\" {\n}\n", "Body{Block{comments() id(x) Labels{quoted(\" \")} [{] Body{[\\n]} [}] [\\n]}}"},
      {"single-line block", "x { a = 1 }\n",
       "Body{Block{comments() id(x) Labels{} [{] Body{Attribute{comments() id(a) [=] Expr{[1]} comments()}} [}] [\\n]}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(bodyOf(c.src), c.want) << c.name;
}

// Only references to outside names become Traversal items, and everything else stays in loose
// runs. In the `for` case `y` is a reference, but both uses of the bound name `x` remain plain
// tokens. The key `true` is neither number nor quoted text, so it stays a loose run inside its
// Index.
TEST(WriterParser, Expressions) {
  struct Case {
    const char* name;
    std::string src, want;
  } cases[] = {
      {"no references", "a = 1 + 2\n", "Expr{[1 + 2]}"},
      {"for binds its names", "a = [for x in y : x]\n", "Expr{[[ for x in] Traversal{Name{id(y)}} [: x ]]}"},
      {"legacy index", "a = b.0\n", "Expr{Traversal{Name{id(b)} Index{[.] num(0)}}}"},
      {"bracket keys", "a = b[1][\"k\"][true]\n",
       "Expr{Traversal{Name{id(b)} Index{[[] num(1) []]} Index{[[] quoted(\" k \") []]} Index{[[] [true] []]}}}"},
      {"template", "a = \"x${b.c}\"\n", "Expr{[\" x ${] Traversal{Name{id(b)} Name{[.] id(c)}} [} \"]}"},
  };
  for (const auto& c : cases) {
    auto f = parse(c.src);
    // ASSERT ends the whole test here, since the next line dereferences the file.
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(describe(*f->Body()->GetAttribute("a")->Expr()), c.want) << c.name;
  }
}

TEST(WriterParser, SyntaxErrorGivesNativeDiagnostics) {
  // Calls ParseConfig directly because parse() would count the expected diagnostics as failures.
  auto [f, diags] = ParseConfig("a = \n}", "t.zn", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(f);
  EXPECT_TRUE(diags.HasErrors());
}

TEST(WriterParser, EditsKeepComments) {
  auto f = parse("# about a\na = 1 # one\nb = 2\n");
  ASSERT_FALSE(f->Body()->SetAttributeValue("a", dynval::StringVal("x")).err);
  // Only the expression is replaced. Both comments are siblings of it inside the attribute, so
  // they keep their places and spacing.
  EXPECT_EQ(f->Bytes(), "# about a\na = \"x\" # one\nb = 2\n");
}

// A parsed tree's loose runs view the parse's token records: what a caller
// keeps of a file must stay whole after the file itself is dropped.
TEST(WriterParser, PartsOutliveTheirFile) {
  // Declared outside the inner scope so that they outlive `f`, the file they were taken from.
  AttributePtr attr;
  Tokens toks;
  {
    auto f = parse("# about a\na = [b.c, \"long text in a token of its own\"] # one\n");
    ASSERT_TRUE(f);
    // Taken before the removal, so this list still covers the whole file, including the
    // end-of-file token that adds no text.
    toks = f->BuildTokens({});
    attr = f->Body()->RemoveAttribute("a");
    ASSERT_TRUE(attr);
  }
  EXPECT_EQ(toks.Bytes(), "# about a\na = [b.c, \"long text in a token of its own\"] # one\n");
  EXPECT_EQ(attr->BuildTokens({}).Bytes(), "# about a\na = [b.c, \"long text in a token of its own\"] # one\n");
  // The leading space is the SpacesBefore of the `[` token, so it travels with the expression.
  EXPECT_EQ(attr->Expr()->BuildTokens({}).Bytes(), " [b.c, \"long text in a token of its own\"]");
  auto g = NewEmptyFile();
  // The tokens go into a second file after the first is gone, which needs their text to be still
  // intact.
  g->Body()->AppendUnstructuredTokens(attr->BuildTokens({}));
  EXPECT_EQ(g->Bytes(), "# about a\na = [b.c, \"long text in a token of its own\"] # one\n");
}

}  // namespace
}  // namespace ozmwrite
