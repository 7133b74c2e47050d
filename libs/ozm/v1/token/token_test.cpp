/*
 * Checks how tokens and positions print and how each kind of literal text becomes a value. Most
 * tests run tables of source text against the expected value or an expected error. The last one
 * checks that asking a brace for its value ends the process.
 */
#include "libs/ozm/v1/token/token.h"

#include <gtest/gtest.h>

namespace ozm1::token {
namespace {

TEST(Pos, String) {
  EXPECT_EQ(Pos{}.String(), "-");
  // Without a line number the position counts as invalid, so only the file name is printed.
  EXPECT_EQ((Pos{"a.zn", 0, 0, 0}).String(), "a.zn");
  EXPECT_EQ((Pos{"a.zn", 9, 2, 5}).String(), "a.zn:2:5");
  EXPECT_EQ((Pos{"", 9, 3, 7}).String(), "3:7");
}

TEST(Type, String) {
  EXPECT_EQ(TypeString(Type::kIdent), "IDENT");
  EXPECT_EQ(TypeString(Type::kEOF), "EOF");
  // A gap in the table, the code after the last one and a negative code all take the numeric
  // fallback.
  EXPECT_EQ(TypeString(static_cast<Type>(3)), "token(3)");
  EXPECT_EQ(TypeString(static_cast<Type>(23)), "token(23)");
  EXPECT_EQ(TypeString(static_cast<Type>(-1)), "token(-1)");
  // Code 11 has no name but still falls inside the identifier range.
  EXPECT_TRUE(IsIdentifier(static_cast<Type>(11)));
  EXPECT_FALSE(IsLiteral(Type::kIdent));
  EXPECT_TRUE(IsLiteral(Type::kHeredoc));
  EXPECT_TRUE(IsOperator(Type::kSub));
  EXPECT_FALSE(IsOperator(Type::kHeredoc));
  Token t{Type::kIdent, Pos{"", 0, 3, 7}, "foo", false};
  EXPECT_EQ(t.String(), "3:7 IDENT foo");
}

TEST(Token, NumberAndFloatValues) {
  struct Case {
    Type type;
    std::string text;
    Value want;
    // When bad is set only the presence of an error is checked, and want is ignored.
    bool bad = false;
  } cases[] = {
      {Type::kNumber, "0x1F", int64_t{31}},
      {Type::kNumber, "-0x10", int64_t{-16}},
      {Type::kNumber, "-017", int64_t{-15}},
      {Type::kNumber, "10", int64_t{10}},
      {Type::kNumber, "08", {}, true},
      {Type::kNumber, "9223372036854775808", {}, true},
      {Type::kFloat, "1.5", 1.5},
      {Type::kFloat, "1.", 1.0},
      {Type::kFloat, ".5e3", 500.0},
      {Type::kFloat, "1E-3", 0.001},
      {Type::kFloat, "1e", {}, true},
      {Type::kBool, "true", true},
      {Type::kBool, "false", false},
      {Type::kIdent, "aws_instance.web-1", std::string("aws_instance.web-1")},
  };
  for (const auto& c : cases) {
    Token t{c.type, {}, c.text, false};
    auto [v, err] = t.Value();
    if (c.bad) {
      EXPECT_TRUE(err) << c.text;
    } else {
      EXPECT_FALSE(err) << c.text << ": " << err.Message();
      // Variant equality also compares which type is held, so "1." must come back as a double and
      // not as an integer.
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
}

TEST(Token, StringValues) {
  // Empty text lacks even the quotes, so either unquoting rule would reject it; the value method
  // must return before calling them.
  EXPECT_EQ(std::get<std::string>((Token{Type::kString, {}, "", false}).Value().value), "");
  EXPECT_EQ(std::get<std::string>((Token{Type::kString, {}, "", true}).Value().value), "");
  EXPECT_EQ(std::get<std::string>((Token{Type::kString, {}, R"("${a}\n")", false}).Value().value), "${a}\n");
  EXPECT_EQ(std::get<std::string>((Token{Type::kString, {}, R"("\u00e9")", true}).Value().value), "é");
  auto [v, err] = (Token{Type::kString, {}, R"("\400")", false}).Value();
  EXPECT_EQ(err.Message(), R"(unquote "\400" err: invalid syntax)");
  // This fails only because the JSON flag selects the standard rules; the legacy rules turn a
  // surrogate half into U+FFFD.
  auto [v2, err2] = (Token{Type::kString, {}, R"("\ud800")", true}).Value();
  EXPECT_EQ(err2.Message(), R"(unquote "\ud800" err: invalid syntax)");
}

TEST(Token, HeredocValues) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"<<EOF\nhello\nEOF\n", "hello\n"},
      {"<<EOF\nEOF\n", ""},
      {"<<EOF\nhi\n  EOF\n", "hi\n  "},
      {"<<-EOT\n    a\n      b\n    EOT\n", "a\n  b\n"},
      {"<<-EOT\nEOT\n", ""},
      {"<<-EOT\n  a\n b\n  EOT\n", "  a\n b\n"},  // a less-indented line: all keep their indentation
      {"<<-EOT\n  a\n\n  b\n  EOT\n", "  a\n\n  b\n"},  // so does an empty one
      {"<<-EOT\na\nEOT\n", "a\n"},
      {"<<EOF\nhi\nEOF\r\r\n", "hi\n"},  // carriage returns after the terminator are not kept
      // Hand-made texts shorter than their anchor claims: no negative cuts.
      {"<<LONGANCHOR\nx\n", ""},
      {"<<-LONGANCHOR\nx\n", ""},
  };
  // In the "<<LONGANCHOR" case the cut would drop 11 characters from the end, but only 2 follow
  // the first line, so the value is empty.
  for (const auto& c : cases) {
    Token t{Type::kHeredoc, {}, c.text, false};
    auto [v, err] = t.Value();
    EXPECT_FALSE(err);
    EXPECT_EQ(std::get<std::string>(v), c.want) << c.text;
  }
}

TEST(TokenDeathTest, ValueOfTokenWithoutOne) {
  // The statement runs in a child process, which must exit with code 2 and print the message to
  // standard error.
  EXPECT_EXIT((void)(Token{Type::kLbrace, {}, "{", false}).Value(), testing::ExitedWithCode(2),
              "unimplemented Value for type: LBRACE");
}

}  // namespace
}  // namespace ozm1::token
