/*
 * Runs the scanner over short sources and compares what comes out. The position tests call Scan
 * step by step, while the token and error tables go through ScanAll, which renders tokens and
 * reported errors as strings. The token table demands that no error was reported; the error table
 * checks the tokens too, since scanning continues after a fault.
 */
#include "libs/ozm/v1/scanner/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ozm1::scanner {
namespace {

using token::Type;

struct Scanned {
  std::vector<std::string> tokens;  // "TYPE text" up to and without EOF
  std::vector<std::string> errors;  // "line:column message"
};

Scanned ScanAll(const std::string& src) {
  Scanned out;
  Scanner s(src);
  s.Error = [&](const token::Pos& p, const std::string& msg) { out.errors.push_back(p.String() + " " + msg); };
  // The bound ends the test even if a scanner fault kept EOF from ever coming.
  for (int i = 0; i < 100; ++i) {
    token::Token t = s.Scan();
    if (t.Type == Type::kEOF) break;
    out.tokens.push_back(token::TypeString(t.Type) + " " + t.Text);
  }
  return out;
}

TEST(Scanner, Positions) {
  {
    Scanner s("");
    token::Token t = s.Scan();
    EXPECT_EQ(t.Type, Type::kEOF);
    // The first read at the end raises the column from 0 to 1, so even an empty source has a valid
    // position.
    EXPECT_EQ(t.Pos, (token::Pos{"", 0, 1, 1}));
    EXPECT_EQ(t.Text, "");
  }
  {
    Scanner s("a");
    token::Token a = s.Scan();
    EXPECT_EQ(a.String(), "1:1 IDENT a");
    // The identifier's scan has already read the end once, at column 2, and this Scan reads it
    // again at column 3.
    EXPECT_EQ(s.Scan().Pos.String(), "1:3");
  }
  {
    Scanner s("a\n");
    s.Scan();
    EXPECT_EQ(s.Scan().Pos.String(), "2:1");
  }
  {
    Scanner s("é = \"日本\"\n\tb");
    EXPECT_EQ(s.Scan().String(), "1:1 IDENT é");
    EXPECT_EQ(s.Scan().String(), "1:3 ASSIGN =");
    token::Token str = s.Scan();
    EXPECT_EQ(str.String(), "1:5 STRING \"日本\"");
    // Columns count characters and offsets count bytes. The quote is the fifth character, and its
    // offset is 5 instead of 4 because é takes two bytes. A tab counts as one column, which puts b
    // at 2:2.
    EXPECT_EQ(str.Pos.Offset, 5);
    EXPECT_EQ(s.Scan().String(), "2:2 IDENT b");
  }
}

// The table pins down where one token ends and the next begins. In 1.2.3 the fraction stops at the
// second period, and as a digit follows that period, it starts a new float, .3.
TEST(Scanner, Tokens) {
  struct Case {
    std::string src;
    std::vector<std::string> tokens;
  } cases[] = {
      {"foo-bar.baz_1 true false True", {"IDENT foo-bar.baz_1", "BOOL true", "BOOL false", "IDENT True"}},
      {"9a", {"NUMBER 9", "IDENT a"}},
      {"123 0 0755 08 -5 0x1F -0x10", {"NUMBER 123", "NUMBER 0", "NUMBER 0755", "NUMBER 08", "NUMBER -5", "NUMBER 0x1F", "NUMBER -0x10"}},
      {"1.5 1. 0.5e+2 1e3 1E-3 .5 .5e3 -2.5", {"FLOAT 1.5", "FLOAT 1.", "FLOAT 0.5e+2", "FLOAT 1e3", "FLOAT 1E-3", "FLOAT .5", "FLOAT .5e3", "FLOAT -2.5"}},
      {"1x 1.2.3", {"NUMBER 1", "IDENT x", "FLOAT 1.2", "FLOAT .3"}},
      {"0189.5 019.5", {"FLOAT 0189.5", "FLOAT 019.5"}},
      {"1e}", {"FLOAT 1e", "RBRACE }"}},  // a marker without digits leaves the brace alone
      {"- -a . + [ ] { } , =", {"SUB -", "SUB -", "IDENT a", "PERIOD .", "ADD +", "LBRACK [", "RBRACK ]", "LBRACE {", "RBRACE }", "COMMA ,", "ASSIGN ="}},
      {"\"a${\"b\"\n}c\" x", {"STRING \"a${\"b\"\n}c\"", "IDENT x"}},
      {"\"a\\\"b\" \"\\x41\\101\\u00e9\\U0001F600\"", {"STRING \"a\\\"b\"", "STRING \"\\x41\\101\\u00e9\\U0001F600\""}},
      {"# c\n// d\n/* e\n*/ x", {"COMMENT # c", "COMMENT // d", "COMMENT /* e\n*/", "IDENT x"}},
      {"/**/", {"COMMENT /**/"}},
      {"<<EOF\nhello\nEOF\nx", {"HEREDOC <<EOF\nhello\nEOF\n", "IDENT x"}},
      {"<<-EOT\n  a\nEOT\n", {"HEREDOC <<-EOT\n  a\nEOT\n"}},        // indented form, terminator at the line start
      {"<<EOF\n  a\n  EOF\n", {"HEREDOC <<EOF\n  a\n  EOF\n"}},        // plain form, indented terminator
      {"<<EOF\nEOFX\nEOF\n", {"HEREDOC <<EOF\nEOFX\nEOF\n"}},
      {"<<EOF\r\nx\nEOF\r\n", {"HEREDOC <<EOF\r\nx\nEOF\r\n"}},
  };
  for (const auto& c : cases) {
    Scanned got = ScanAll(c.src);
    EXPECT_EQ(got.tokens, c.tokens) << c.src;
    // The streamed message is evaluated only when the expectation fails, so front is not called on
    // an empty vector.
    EXPECT_TRUE(got.errors.empty()) << c.src << ": " << got.errors.front();
  }
}

TEST(Scanner, Errors) {
  struct Case {
    std::string src;
    std::vector<std::string> tokens;
    std::string error;  // the last one
  } cases[] = {
      {"\xef\xbb\xbf" "a", {"ILLEGAL \xef\xbb\xbf", "IDENT a"}, "1:1 illegal char"},
      {"a \xff", {"IDENT a", "ILLEGAL \xff"}, "1:3 illegal char"},
      {"\"\xff\"", {"STRING \"\xff\""}, "1:2 illegal UTF-8 encoding"},
      {std::string("a\0b", 3), {std::string("IDENT a\0", 8), "IDENT b"}, "1:2 unexpected null character (0x00)"},
      {"\"\xee\x84\xa3\"", {"STRING \"\xee\x84\xa3\""}, "1:2 unicode code point U+E123 reserved for internal use"},
      {"0x", {"NUMBER 0x"}, "1:3 illegal hexadecimal number"},
      {"0xg", {"NUMBER 0x", "IDENT g"}, "1:3 illegal hexadecimal number"},
      {"0189", {"NUMBER 0189"}, "1:5 illegal octal number"},
      {"\"abc", {"STRING \"abc"}, "1:5 literal not terminated"},
      {"\"ab\nc", {"STRING \"ab\n", "IDENT c"}, "1:4 literal not terminated"},
      {"\"a\\'b\"", {"STRING \"a\\'b\""}, "1:4 illegal char escape"},
      {"\"\\x4\"", {"STRING \"\\x4\""}, "1:5 illegal char escape"},
      {"/ a", {"COMMENT /", "IDENT a"}, "1:1 expected '/' for comment"},
      {"/*/", {"COMMENT /*/"}, "1:4 comment not terminated"},
      {"< a", {"HEREDOC < ", "IDENT a"}, "1:2 heredoc expected second '<', didn't see it"},
      {"<<EOF \nx\nEOF\n", {"HEREDOC <<EOF ", "IDENT x", "IDENT EOF"}, "1:6 invalid characters in heredoc anchor"},
      {"<<\nx\n", {"HEREDOC <<\n", "IDENT x"}, "1:3 zero-length heredoc anchor"},
      {"<<-\nx\n", {"HEREDOC <<-\n", "IDENT x"}, "1:4 zero-length heredoc anchor"},
      {"<<EOF\nx\nEOF", {"HEREDOC <<EOF\nx\nEOF"}, "3:4 heredoc not terminated"},
      {"<<EOF", {"HEREDOC <<EOF"}, "1:6 heredoc not terminated"},
  };
  for (const auto& c : cases) {
    Scanned got = ScanAll(c.src);
    // A faulty token keeps the text consumed up to the fault, and the rest is scanned afresh:
    // after the blank in "<<EOF " the heredoc is given up, and x and EOF become identifiers.
    EXPECT_EQ(got.tokens, c.tokens) << c.src;
    // ASSERT stops here because back below needs at least one error.
    ASSERT_FALSE(got.errors.empty()) << c.src;
    // One source can report several errors: a lone \xff is first refused as bad UTF-8 by next and
    // then as an illegal character by Scan.
    EXPECT_EQ(got.errors.back(), c.error) << c.src;
  }
}

}  // namespace
}  // namespace ozm1::scanner
