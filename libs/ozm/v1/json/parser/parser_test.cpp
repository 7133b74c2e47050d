/*
 * Gives Parse JSON texts and compares the tree or the error message it returns. Show and ShowItem
 * call each other to print a tree as one line of text, so a table row can state the whole expected
 * shape, flattened keys included. The other tests pin positions and the JSON flag, the wording and
 * place of errors, and the nesting limit.
 */
#include "libs/ozm/v1/json/parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ozm1::json::parser {
namespace {

// A compact text of a value node: literals as their text, lists in [],
// objects in {} with their items.
std::string Show(const ast::NodePtr& n);

// Keys are decoded through Token.Value(), so they print without quotes, while a literal value
// keeps its raw text; a key that fails to decode prints as "?". An item with two keys comes out as
// "[a, b] ...", which is how flattening shows in the expected texts.
std::string ShowItem(const ast::ObjectItem& item) {
  std::string keys;
  for (const auto& k : item.Keys) {
    auto [v, err] = k->Token.Value();
    keys += (keys.empty() ? "" : ", ") + (err ? "?" : std::get<std::string>(v));
  }
  return "[" + keys + "] " + Show(item.Val);
}

std::string Show(const ast::NodePtr& n) {
  if (!n) return "<nil>";
  switch (n->NodeKind()) {
    case ast::Kind::kLiteralType: {
      const auto& t = std::static_pointer_cast<ast::LiteralType>(n)->Token;
      return token::TypeString(t.Type) + "(" + t.Text + ")";
    }
    case ast::Kind::kListType: {
      std::string s;
      for (const auto& e : std::static_pointer_cast<ast::ListType>(n)->List) s += (s.empty() ? "" : ", ") + Show(e);
      return "[" + s + "]";
    }
    // Only an object type adds braces, not the item list under it. The root of a file is a bare
    // list, so {} at the top level shows as an empty text.
    case ast::Kind::kObjectType:
      return "{" + Show(std::static_pointer_cast<ast::ObjectType>(n)->List) + "}";
    case ast::Kind::kObjectList: {
      std::string s;
      for (const auto& i : std::static_pointer_cast<ast::ObjectList>(n)->Items) s += (s.empty() ? "" : "; ") + ShowItem(*i);
      return s;
    }
    default:
      return ast::KindName(n);
  }
}

// Pins when nesting is folded into keys. If a holds only the objects b and c, they become the
// items [a, b] and [a, c], in place between x and y; one plain value among them, as in "c": 1,
// keeps a as a single object.
TEST(Parse, Trees) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"{}", ""},
      {"{\"a\": 1,}", "[a] NUMBER(1)"},
      {"{\"a\" \"b\": 1}", "[a, b] NUMBER(1)"},
      {"{\"a\": [true, 1]}", "[a] [BOOL(true), NUMBER(1)]"},  // booleans in lists are kept
      {"{\"a\": [1 2,]}", "[a] [NUMBER(1), NUMBER(2)]"},
      {"{\"a\": [[1, 2], [3]]}", "[a] [[NUMBER(1), NUMBER(2)], [NUMBER(3)]]"},  // nested lists stay nested
      {"{\"a\": null}", "[a] STRING()"},
      {"{\"a\": 0, \"b\": -0, \"c\": 00.5, \"d\": .5e3}", "[a] NUMBER(0); [b] NUMBER(-0); [c] FLOAT(00.5); [d] FLOAT(.5e3)"},
      {"{\"s\": \"x\\u00e9\"}", "[s] STRING(\"x\\u00e9\")"},
      {"{\"variable\": {\"x\": {\"default\": 1}}}", "[variable, x] {[default] NUMBER(1)}"},
      {"{\"a\": {\"b\": {\"c\": {\"d\": {}}}}}", "[a, b, c, d] {}"},
      {"{\"a\": [{\"b\": 1}, {\"c\": 2}]}", "[a] {[b] NUMBER(1)}; [a] {[c] NUMBER(2)}"},
      {"{\"a\": [1, 2]}", "[a] [NUMBER(1), NUMBER(2)]"},
      {"{\"a\": []}", "[a] []"},
      {"{\"a\": {\"b\": {}, \"c\": 1}}", "[a] {[b] {}; [c] NUMBER(1)}"},
      {"{\"x\": 1, \"a\": {\"b\": {\"p\": 1}, \"c\": {\"q\": 2}}, \"y\": 2}",
       "[x] NUMBER(1); [a, b] {[p] NUMBER(1)}; [a, c] {[q] NUMBER(2)}; [y] NUMBER(2)"},
      {" \n{\"a\": 1}\n ", "[a] NUMBER(1)"},
  };
  for (const auto& c : cases) {
    auto [f, err] = Parse(c.src);
    // ASSERT leaves the test on an error, since the next line reads through the file pointer.
    ASSERT_FALSE(err) << c.src << ": " << err.Message();
    EXPECT_EQ(Show(f->Node), c.want) << c.src;
    EXPECT_TRUE(f->Comments.empty());
  }
}

// The colon after "a" stands at column 5, and Assign keeps that place, while keys and values carry
// the zero position, printed as "-". The JSON flag is set for the string but not for null, which
// turns into a string token with empty text.
TEST(Parse, PositionsAndFlags) {
  auto [f, err] = Parse("{\"a\": \"x\", \"n\": null}");
  ASSERT_FALSE(err);
  auto root = std::static_pointer_cast<ast::ObjectList>(f->Node);
  const auto& a = *root->Items[0];
  EXPECT_EQ(a.Assign.String(), "1:5");
  EXPECT_EQ(a.Keys[0]->Pos().String(), "-");
  EXPECT_EQ(a.Val->Pos().String(), "-");
  EXPECT_TRUE(std::static_pointer_cast<ast::LiteralType>(a.Val)->Token.JSON);
  EXPECT_FALSE(std::static_pointer_cast<ast::LiteralType>(root->Items[1]->Val)->Token.JSON);
}

TEST(Parse, Errors) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"", "EOF token found"},
      {"[1]", "Expected object, got unknown token: 1:1 LBRACK ["},
      {"{a: 1}", "1:2: illegal char"},
      {"{\n  \"a\": #}", "2:8: illegal char: #"},
      {"{\"a\": 01}", "1:8: numbers cannot start with 0"},
      {"{\"a\": \"x\\/\"}", "1:10: illegal char escape"},
      {"{\"a\": [true, 1, null]}", "unexpected token while parsing list: NULL"},
      {"{\"a\": \"\\u00", "1:13: literal not terminated"},
      // Broken objects are errors, not trees with data missing.
      {"{\"a\": 1, \"b\":", "Expected object value, got unknown token: 1:14 EOF "},
      {"{\"a\": }", "Expected object value, got unknown token: 1:7 RBRACE }"},
      {"{\"a\": 1 \"b\": 2}", "object expected closing RBRACE got: 1:9 STRING \"b\""},
      {"{\"a\": 1]", "object expected closing RBRACE got: 1:8 RBRACK ]"},
      {"{\"a\": 1", "object expected closing RBRACE got: 1:10 EOF "},
      {"{\"a\": 1e, \"b\": 2}", "object expected closing RBRACE got: 1:11 STRING \"b\""},
      {"{\"a\"}", "expected: STRING got: RBRACE"},
      {"{\"a\": 1, \"b\"", "expected: STRING got: EOF"},
      {"{:1}", "expected: STRING got: COLON"},
      {"{\"a\": 1} {}", "unexpected token after the top-level object: 1:10 LBRACE {"},
      {"{\"a\": 1} ###", "1:10: illegal char: #"},
      {std::string("{\"a\": 1, \0\"b\": 2}", 17), "1:10: unexpected null character (0x00)"},
      {std::string("{\"a\": 1}\0{", 10), "1:9: unexpected null character (0x00)"},
  };
  for (const auto& c : cases) {
    auto [f, err] = Parse(c.src);
    EXPECT_FALSE(f) << c.src;
    EXPECT_EQ(err.Message(), c.want) << c.src;
  }
}

TEST(Parse, DepthIsBounded) {
  for (const std::string& open : {std::string("["), std::string("{\"a\":")}) {
    std::string deep = "{\"a\":";
    for (int i = 0; i < 5000; ++i) deep += open;
    auto [f, err] = Parse(deep);
    EXPECT_FALSE(f);
    EXPECT_NE(err.Message().find("nesting deeper than 1000 levels"), std::string::npos) << err.Message();
  }
  // Nests 901 objects, the first opener plus 900 from the loop, hence 901 closing braces; this
  // stays under the limit.
  std::string ok = "{\"a\":";
  for (int i = 0; i < 900; ++i) ok += "{\"a\":";
  ok += "1";
  for (int i = 0; i < 901; ++i) ok += "}";
  EXPECT_FALSE(Parse(ok).err);
}

}  // namespace
}  // namespace ozm1::json::parser
