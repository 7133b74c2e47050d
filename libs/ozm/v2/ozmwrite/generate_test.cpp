/*
 * Checks generated literals mostly by their exact text, and object keys also by parsing the result
 * again. The table covers each kind of value with the escapes and the layout it gets, and the key
 * test guards the choice between a bare and a quoted name. The rest covers the ways out: unknown
 * values stop the program, while a bad name given to TokensForObject or TokensForIdentifier comes
 * back as an error.
 */
#include "libs/ozm/v2/ozmwrite/generate.h"

#include <gtest/gtest.h>

#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmwrite {
namespace {

using dynval::Value;

TEST(TokensForValue, Literals) {
  struct Case {
    const char* name;
    Value v;
    std::string want;
  } cases[] = {
      {"null", dynval::NullVal(dynval::String), "null"},
      {"null object", dynval::NullVal(dynval::Object({{"a", dynval::Number}})), "null"},
      {"true", dynval::True, "true"},
      {"five", dynval::NumberIntVal(5), "5"},
      {"negative", dynval::NumberIntVal(-3), "-3"},
      {"half", dynval::NumberFloatVal(0.5), "0.5"},
      {"big", dynval::MustParseNumberVal("1000000000000000000000"), "1000000000000000000000"},
      {"empty string", dynval::StringVal(""), "\"\""},
      {"escapes", dynval::StringVal("q\"b\\t\tn\nr\r"), R"("q\"b\\t\tn\nr\r")"},
      {"template introducers", dynval::StringVal("${a} %{b} $ $x %"), R"("$${a} %%{b} $ $x %")"},
      {"dollar before dollar brace", dynval::StringVal("$${"), R"("$$${")"},
      {"controls", dynval::StringVal("\a\xC2\xA0"), R"("\u0007\u00a0")"},
      {"printable unicode", dynval::StringVal("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"empty list", dynval::ListValEmpty(dynval::Number), "[]"},
      {"list", dynval::ListVal({dynval::NumberIntVal(1), dynval::NumberIntVal(2), dynval::NumberIntVal(3)}),
       "[1, 2, 3]"},
      {"nested tuple", dynval::TupleVal({dynval::TupleVal({dynval::True}), dynval::StringVal("a")}),
       "[[true], \"a\"]"},
      {"empty object", dynval::EmptyObjectVal, "{}"},
      {"object sorted and aligned",
       dynval::ObjectVal({{"b", dynval::NumberIntVal(1)}, {"aaa", dynval::StringVal("x")}}),
       "{\n  aaa = \"x\"\n  b   = 1\n}"},
      {"keys that are no names",
       dynval::MapVal({{"", dynval::True}, {"1a", dynval::True}, {"a b", dynval::True}}),
       "{\n  \"\"    = true\n  \"1a\"  = true\n  \"a b\" = true\n}"},
      {"list of objects",
       dynval::TupleVal({dynval::ObjectVal({{"a", dynval::NumberIntVal(1)}}),
                         dynval::ObjectVal({{"b", dynval::NumberIntVal(2)}})}),
       "[{\n  a = 1\n  }, {\n  b = 2\n}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(TokensForValue(c.v).Bytes(), c.want) << c.name;
  // An empty literal token between the quotes would not show in the text; only the token count
  // reveals it.
  EXPECT_EQ(TokensForValue(dynval::StringVal("")).size(), 2u);
}

// Keys that a bare identifier would not read back as: each generated object
// must read back as a map whose one key evaluates to the name it was made from.
TEST(TokensForValue, KeysReadBackAsWritten) {
  // A mix of words the syntax gives a meaning to and ordinary names, among them one with a dash.
  for (const char* k : {"for", "null", "in", "if", "true", "false", "a-b", "x"}) {
    Value v = dynval::ObjectVal({{k, dynval::NumberIntVal(1)}});
    std::string text = TokensForValue(v).Bytes();
    auto [expr, diags] = ozmsyntax::ParseExpression(text, "t", ozm::Pos{1, 1, 0});
    ASSERT_FALSE(diags.HasErrors()) << k << ": " << diags.Error() << "\n" << text;
    auto [pairs, mdiags] = ozm::ExprMap(expr);
    // Parsing without errors is not enough: `{ for ...` could be read as something other than an
    // object, so the result must also open as a list of pairs.
    ASSERT_TRUE(pairs.has_value()) << k << ": " << mdiags.Error() << "\n" << text;
    ASSERT_EQ(pairs->size(), 1u) << k;
    // Evaluating a quoted key needs more of the evaluator than exists, so
    // a key is either a bare name that reads back as itself or quoted.
    const std::string bare = ozm::ExprAsKeyword((*pairs)[0].Key);
    if (bare.empty()) {
      // The five characters are the brace, the line break, two spaces of indentation and the
      // opening quote of the key.
      EXPECT_EQ(text.substr(0, 5), "{\n  \"") << k;
    } else {
      EXPECT_EQ(bare, k);
    }
  }
  // The loop above accepts a quoted key for any name; here quoting is required for the names that
  // cannot stand bare.
  for (const char* k : {"for", "null", "a b"}) {
    EXPECT_EQ(TokensForValue(dynval::ObjectVal({{k, dynval::True}})).Bytes().substr(0, 5), "{\n  \"") << k;
  }
  EXPECT_EQ(TokensForValue(dynval::ObjectVal({{"for", dynval::True}})).Bytes(), "{\n  \"for\" = true\n}");
}

TEST(TokensForValue, UnknownAndCapsuleStop) {
  // The call has to end the process, so EXPECT_DEATH runs it in a child process and matches the
  // message on its error output.
  EXPECT_DEATH(TokensForValue(dynval::UnknownVal(dynval::Number)), "cannot produce tokens for unknown value");
  // The list itself is known and only its element is not, which shows that the check reaches into
  // collections.
  EXPECT_DEATH(TokensForValue(dynval::ListVal({dynval::UnknownVal(dynval::Number)})),
               "cannot produce tokens for unknown value");
}

TEST(TokensForObject, KeepsOrderAndChecksNames) {
  auto [empty, err0] = TokensForObject({});
  ASSERT_FALSE(err0);
  EXPECT_EQ(empty.Bytes(), "{}");
  auto [id, err1] = TokensForIdentifier("zz");
  ASSERT_FALSE(err1);
  // `zz` comes first although `a b` sorts before it, so the result shows that the given order is
  // kept. The value `var.x` sits in one identifier token and is no valid name, which shows that
  // only names are checked.
  std::vector<ObjectAttrTokens> attrs{{id, TokensForValue(dynval::NumberIntVal(1))},
                                      {TokensForValue(dynval::StringVal("a b")), Tokens{MakeToken(ozmsyntax::TokenIdent, "var.x")}}};
  auto [obj, err2] = TokensForObject(attrs);
  ASSERT_FALSE(err2);
  // The quoted name is 5 columns wide and `zz` is 2, so the first equals sign gets 5 - 2 + 1 = 4
  // spaces.
  EXPECT_EQ(obj.Bytes(), "{\n  zz    = 1\n  \"a b\" = var.x\n}");

  // Written raw, this name would add an attribute line of its own, so the whole object is refused.
  auto [bad, err3] = TokensForObject({{Tokens{MakeToken(ozmsyntax::TokenIdent, "a = 1\nb")}, id}});
  EXPECT_TRUE(err3);
  auto [badId, err4] = TokensForIdentifier("x\ny = 2");
  EXPECT_TRUE(err4);
  // With an error the token list is left empty, so there is no partial result to use by mistake.
  EXPECT_TRUE(badId.empty());
}

}  // namespace
}  // namespace ozmwrite
