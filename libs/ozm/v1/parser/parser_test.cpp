/*
 * Checks the parser on small inline sources. Those that must parse go through MustParse, and the
 * tests then read the tree with Root, Keys and CommentText; those that must fail call Parse
 * directly and compare the rendered message, position included. The last tests feed parsed trees
 * to Filter, Children, Elem and Walk, so a parser failure shows up there as well.
 */
#include "libs/ozm/v1/parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ozm1::parser {
namespace {

using ast::Kind;

std::shared_ptr<ast::ObjectList> Root(const ast::FilePtr& f) {
  return std::static_pointer_cast<ast::ObjectList>(f->Node);
}

// "a b" for an item's keys as written.
std::string Keys(const ast::ObjectItem& item) {
  std::string s;
  // Token text is the source spelling, so a quoted key keeps its quotes.
  for (const auto& k : item.Keys) s += (s.empty() ? "" : " ") + k->Token.Text;
  return s;
}

std::string CommentText(const ast::CommentGroupPtr& g) {
  if (!g) return "<none>";
  std::string s;
  for (const auto& c : g->List) s += c->Text;
  return s;
}

ast::FilePtr MustParse(const std::string& src) {
  auto [f, err] = Parse(src);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. The test therefore goes on after a failure, and the fallback file spares it
  // a null pointer.
  EXPECT_FALSE(err) << src << ": " << err.Message();
  return f ? f : std::make_shared<ast::File>();
}

TEST(Parse, Items) {
  auto f = MustParse("a = 1");
  auto root = Root(f);
  ASSERT_EQ(root->Items.size(), 1u);
  auto item = root->Items[0];
  EXPECT_EQ(Keys(*item), "a");
  EXPECT_EQ(item->Assign.String(), "1:3");
  ASSERT_EQ(item->Val->NodeKind(), Kind::kLiteralType);
  EXPECT_EQ(std::static_pointer_cast<ast::LiteralType>(item->Val)->Token.Type, token::Type::kNumber);

  f = MustParse("a b \"c\" {}");
  item = Root(f)->Items.at(0);
  EXPECT_EQ(Keys(*item), "a b \"c\"");
  EXPECT_EQ(item->Val->NodeKind(), Kind::kObjectType);
  EXPECT_EQ(item->Assign, token::Pos{});

  // A comma, a plain space or a CRLF line end may stand between items. The nested c belongs to b's
  // object, so the root count stays 2.
  for (const char* src : {"a = 1, b = 2", "a = 1 b = 2", "a = 1\r\nb = {\r\n c = 2\r\n}\r\n"}) {
    EXPECT_EQ(Root(MustParse(src))->Items.size(), 2u) << src;
  }
  // An "=" at the very end of the input yields no item and no error.
  EXPECT_EQ(Root(MustParse("a = 1\nb =\n"))->Items.size(), 1u);
  for (const char* src : {"", "# only\n/* comments */"}) {
    f = MustParse(src);
    EXPECT_TRUE(Root(f)->Items.empty());
    EXPECT_EQ(Root(f)->Pos().String(), "-");
  }
  EXPECT_EQ(MustParse("# only\n/* comments */")->Comments.size(), 1u);
}

// Commas may lead, repeat or trail without adding elements, and a list may follow a list with no
// comma. Literals and objects do need one, as the "[1 2]" and "[{} {}]" cases among the errors
// show.
TEST(Parse, Lists) {
  struct Case {
    std::string src;
    std::vector<Kind> elems;
  } cases[] = {
      {"a = [,1,,2,]", {Kind::kLiteralType, Kind::kLiteralType}},
      {"a = [[1] [2]]", {Kind::kListType, Kind::kListType}},
      {"a = [{b = 1}, \"x\", <<EOF\nh\nEOF\n]", {Kind::kObjectType, Kind::kLiteralType, Kind::kLiteralType}},
      {"a = []", {}},
  };
  for (const auto& c : cases) {
    auto f = MustParse(c.src);
    auto l = std::static_pointer_cast<ast::ListType>(Root(f)->Items.at(0)->Val);
    std::vector<Kind> got;
    for (const auto& e : l->List) got.push_back(e->NodeKind());
    EXPECT_EQ(got, c.elems) << c.src;
  }
}

// Positions at the end of input depend on how often the scanner has read there, as each such read
// moves the column on. In "a = [1" the digit is at column 6, scanning the number reads the end
// twice (7 and 8), and the next token is reported at 1:9.
TEST(Parse, Errors) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"a", "At 1:3: key 'a' expected start of object ('{') or assignment ('=')"},
      {"x { a }", "At 1:7: key 'a' expected start of object ('{') or assignment ('=')"},
      {"a \"b\" c", "At 1:9: key 'a \"b\" c' expected start of object ('{') or assignment ('=')"},
      {"a b = 1", "At 1:5: nested object expected: LBRACE got: ASSIGN"},
      {"= 1", "At 1:1: no object keys found!"},
      {"{}", "At 1:1: expected: IDENT | STRING got: LBRACE"},
      {"a = 1 }", "At 1:7: expected: IDENT | STRING | ASSIGN | LBRACE got: RBRACE"},
      {"a = b", "At 1:5: Unknown token: 1:5 IDENT b"},
      {"a = [1 2]", "At 1:8: error parsing list, expected comma or list end, got: NUMBER"},
      {"a = [{} {}]", "At 1:9: error parsing list, expected comma or list end, got: LBRACE"},
      {"a = [1", "At 1:9: error parsing list, expected comma or list end, got: EOF"},
      {"a = [", "At 1:6: unexpected token while parsing list: EOF"},
      {"a = [{b}]", "At 1:6: error while trying to parse object within list: At 1:8: key 'b' expected start of object ('{') or assignment ('=')"},
      {"a = [[x]]", "At 1:6: error while trying to parse list within list: At 1:7: unexpected token while parsing list: IDENT"},
      {"a {\n b = 1\n", "At 3:2: object expected closing RBRACE got: EOF"},
      {"a = {} }", "At 1:8: expected: IDENT | STRING | ASSIGN | LBRACE got: RBRACE"},
      // Scanner errors win, also over a parse error that follows.
      {"a = \"abc", "At 1:9: literal not terminated"},
      {"a = 1\nb = ?", "At 2:5: illegal char"},
      {"a = \"\\q\" b", "At 1:7: illegal char escape"},
  };
  for (const auto& c : cases) {
    auto [f, err] = Parse(c.src);
    EXPECT_FALSE(f) << c.src;
    EXPECT_EQ(err.Message(), c.want) << c.src;
    EXPECT_TRUE(base::As<ast::PosError>(err)) << c.src;
  }
}

TEST(Parse, DepthIsBounded) {
  for (const std::string& open : {std::string("a = "), std::string("a ")}) {
    std::string deep = open;
    // Builds "a = [[[" for lists and "a { a { a " for objects, where a key has to come before the
    // next brace can open.
    for (int i = 0; i < 5000; ++i) deep += open == "a = " ? "[" : "{ a ";
    auto [f, err] = Parse(deep);
    EXPECT_FALSE(f);
    // The sources are never closed, so this message also shows that the limit is hit before the
    // end of input.
    EXPECT_NE(err.Message().find("nesting deeper than 1000 levels"), std::string::npos);
  }
  std::string ok = "a = ";
  for (int i = 0; i < 900; ++i) ok += "[";
  for (int i = 0; i < 900; ++i) ok += "]";
  EXPECT_FALSE(Parse(ok).err);
}

TEST(Parse, Comments) {
  auto f = MustParse(
      "# lead a\n"
      "a = 1 # line a\n"
      "# not lead\n"
      "\n"
      "b = 2\n"
      "c {\n"
      "  d = 1\n"
      "  # before brace\n"
      "}\n"
      "e = [1, # line 1\n"
      "  2]\n"
      "f = 3 # at end");
  auto items = Root(f)->Items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(CommentText(items[0]->LeadComment), "# lead a");
  EXPECT_EQ(CommentText(items[0]->LineComment), "# line a");
  // A blank line separates the comment from b, so it does not become b's lead comment.
  EXPECT_EQ(CommentText(items[1]->LeadComment), "<none>");
  auto c_items = std::static_pointer_cast<ast::ObjectType>(items[2]->Val)->List->Items;
  EXPECT_EQ(CommentText(c_items.at(0)->LineComment), "<none>");
  auto e_list = std::static_pointer_cast<ast::ListType>(items[3]->Val);
  EXPECT_EQ(CommentText(std::static_pointer_cast<ast::LiteralType>(e_list->List.at(0))->LineComment), "# line 1");
  // A comment that runs up to the end of input is not attached to f, but the file's own list below
  // still holds it.
  EXPECT_EQ(CommentText(items[4]->LineComment), "<none>");
  std::vector<std::string> all;
  for (const auto& g : f->Comments) all.push_back(CommentText(g));
  EXPECT_EQ(all, (std::vector<std::string>{"# lead a", "# line a", "# not lead", "# before brace", "# line 1",
                                           "# at end"}));
}

TEST(ObjectList, FilterChildrenElem) {
  auto f = MustParse("variable \"x\" {}\nVariable \"y\" {}\nvariable {}\noutput \"o\" {}\n\"vari\\x41ble\" {}");
  auto filtered = Root(f)->Filter({"variable"});
  // Keys match without regard to case, and the matched key is dropped from the results. \x41 is a
  // capital A, so the last item needs both decoding and case folding to match.
  ASSERT_EQ(filtered->Items.size(), 4u);
  EXPECT_EQ(Keys(*filtered->Items[0]), "\"x\"");
  EXPECT_EQ(Keys(*filtered->Items[1]), "\"y\"");
  EXPECT_EQ(Keys(*filtered->Items[2]), "");
  EXPECT_EQ(Keys(*filtered->Items[3]), "");  // a quoted key matches by its value
  // Children are the items that still have keys after filtering, here "x" and "y"; Elem gives
  // those with none left.
  EXPECT_EQ(filtered->Children()->Items.size(), 2u);
  EXPECT_EQ(filtered->Elem()->Items.size(), 2u);
  // The source tree keeps its keys.
  EXPECT_EQ(Keys(*Root(f)->Items[0]), "variable \"x\"");
  EXPECT_EQ(Root(f)->Filter({"variable", "y"})->Items.size(), 1u);
  EXPECT_TRUE(Root(f)->Filter({"variable", "x", "z"})->Items.empty());

  // A key whose escapes do not decode matches nothing and stops nothing.
  auto bad = MustParse("\"\\400\" {}");
  // Octal 400 is 4 * 64 = 256, more than the byte an octal escape can hold. The scanner accepts it
  // as three octal digits; it is the decoding that fails.
  EXPECT_TRUE(Root(bad)->Filter({"x"})->Items.empty());
}

TEST(Walk, ReplacesAndVisitsInOrder) {
  auto f = MustParse("a = [1, 2]\nb { c = \"x\" }");
  std::vector<std::string> seen;
  ast::Walk(f, [&](const ast::NodePtr& n) -> std::pair<ast::NodePtr, bool> {
    if (!n) return {n, true};
    seen.push_back(ast::KindName(n));
    if (n->NodeKind() == Kind::kLiteralType) {
      // A new literal is built so that the change reaches the tree through the returned node, not
      // by editing the visited one.
      auto lit = std::make_shared<ast::LiteralType>(std::static_pointer_cast<ast::LiteralType>(n)->Token);
      lit->Token.Text = "9";
      return {lit, false};
    }
    // False keeps Walk out of b's object, so c and its value are missing from the order checked
    // below.
    return {n, n->NodeKind() != Kind::kObjectType};
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"File", "ObjectList", "ObjectItem", "ObjectKey", "ListType", "LiteralType",
                                            "LiteralType", "ObjectItem", "ObjectKey", "ObjectType"}));
  auto l = std::static_pointer_cast<ast::ListType>(Root(f)->Items[0]->Val);
  EXPECT_EQ(std::static_pointer_cast<ast::LiteralType>(l->List[1])->Token.Text, "9");
}

}  // namespace
}  // namespace ozm1::parser
