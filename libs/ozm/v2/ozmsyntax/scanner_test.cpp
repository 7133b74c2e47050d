/*
 * Runs the scanner over short sources and compares the outcome with tables. One helper scans a
 * source from the first position, and another flattens the tokens into a string of type names, so
 * that a row states a whole scan in one line. Further tests look at positions, at the exact bytes
 * of tokens, at the pieces cut for the escape decoder and at identifier checks.
 */
#include "libs/ozm/v2/ozmsyntax/scanner.h"

#include <gtest/gtest.h>

#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmsyntax {
namespace {

// "Type" per token, EOF left out, joined by blanks.
std::string types(const Tokens& toks) {
  std::string out;
  for (const Token& t : toks) {
    if (t.Type == TokenEOF) break;
    if (!out.empty()) out += ' ';
    out += String(t.Type).substr(5);  // drop "Token"
  }
  return out;
}

Tokens scan(std::string_view src, ScanMode mode = scanNormal) {
  static const std::string kFile = "a.ozm";
  return scanTokens(src, kFile, ozm::Pos{1, 1, 0}, mode);
}

// The rows fix where one token stops and the next begins. A dash inside an identifier belongs to
// it, so `a-b` is one Ident while `a - b` is three tokens; `1.e5` is one NumberLit, but `1.` gives
// NumberLit Dot.
TEST(ScannerTest, TokenKinds) {
  struct Case {
    std::string src;
    ScanMode mode;
    std::string want;
  };
  // A blank after `<<EOT` keeps the heredoc from opening and leaves two LessThan tokens. A closing
  // marker needs its line break too: without one, the last `EOT` is scanned as StringLit. Literals
  // such as "\xC3" "a" are split because a C++ hex escape would otherwise take the `a` as another
  // digit.
  const Case cases[] = {
      {"a-b", scanNormal, "Ident"},
      {"a - b", scanNormal, "Ident Minus Ident"},
      {"a- ", scanNormal, "Ident"},
      {"1..2", scanNormal, "NumberLit"},
      {"1.e5", scanNormal, "NumberLit"},
      {"1e+", scanNormal, "NumberLit Ident Plus"},
      {"1.", scanNormal, "NumberLit Dot"},
      {".5", scanNormal, "Dot NumberLit"},
      {"a == b != c >= d <= e && f || g :: h ... => i", scanNormal,
       "Ident EqualOp Ident NotEqual Ident GreaterThanEq Ident LessThanEq Ident And Ident Or Ident DoubleColon Ident "
       "Ellipsis FatArrow Ident"},
      {"**", scanNormal, "Star Star"},
      {"# c", scanNormal, "Comment"},
      {"// c\r\nx", scanNormal, "Comment Ident"},
      {"/* a\nb */x", scanNormal, "Comment Ident"},
      {"/* open", scanNormal, "Slash Star Ident"},
      {"a\rb", scanNormal, "Ident Invalid Ident"},
      {"a\r\nb", scanNormal, "Ident Newline Ident"},
      {"$ @ \\", scanNormal, "Invalid Invalid Invalid"},
      {"\xF0\x9F\x98\x80", scanNormal, "Invalid"},
      {"\xE0\xA1\xA0", scanNormal, "Invalid"},         // U+0860, assigned after Unicode 9
      {"a\xEF\xBB\xBF", scanNormal, "Ident Invalid"},  // a mark inside the text
      {"\xC3" "a", scanNormal, "BadUTF8 Ident"},
      {"~ ~}", scanNormal, "BitwiseNot TemplateSeqEnd"},
      {"} \"${a}\"", scanNormal, "CBrace OQuote TemplateInterp Ident TemplateSeqEnd CQuote"},
      {"\"a\nb\"", scanNormal, "OQuote QuotedLit QuotedNewline QuotedLit CQuote"},
      {"\"$x\"", scanNormal, "OQuote QuotedLit QuotedLit CQuote"},
      {"\"$${x}\"", scanNormal, "OQuote QuotedLit QuotedLit CQuote"},
      {"\"a\\\"b\"", scanNormal, "OQuote QuotedLit CQuote"},
      {"\"a\\\nb\"", scanNormal, "OQuote QuotedLit Invalid QuotedNewline QuotedLit CQuote"},
      {"\"$", scanNormal, "OQuote Invalid"},
      {"\"%{if a}b%{endif}\"", scanNormal,
       "OQuote TemplateControl Ident Ident TemplateSeqEnd QuotedLit TemplateControl Ident TemplateSeqEnd CQuote"},
      {"<< EOT\n", scanNormal, "LessThan LessThan Ident Newline"},
      {"<<EOT \n", scanNormal, "LessThan LessThan Ident Newline"},
      {"<<EOT\nhello\nEOT\n", scanNormal, "OHeredoc StringLit CHeredoc Newline"},
      {"<<-EOT\n  a\n  EOT  \n", scanNormal, "OHeredoc StringLit CHeredoc Newline"},
      {"<<EOT\na\nEOT", scanNormal, "OHeredoc StringLit StringLit"},
      {"<<EOT\n${x}EOT\nEOT\n", scanNormal,
       "OHeredoc TemplateInterp Ident TemplateSeqEnd StringLit CHeredoc Newline"},
      {"<<A\n${<<B\nb\nB\n}\nA\n", scanNormal,
       "OHeredoc TemplateInterp OHeredoc StringLit CHeredoc Newline TemplateSeqEnd StringLit CHeredoc Newline"},
      {"<<EOT\na$", scanNormal, "OHeredoc StringLit Invalid"},
      {"<<EOT\na\rb", scanNormal, "OHeredoc StringLit Invalid"},
      {"a$", scanTemplate, "StringLit StringLit"},
      {"a\rb", scanTemplate, "StringLit StringLit"},
      {"a $${b} %%{c}\n", scanTemplate, "StringLit StringLit StringLit StringLit StringLit"},
      {"x ${a} y", scanTemplate, "StringLit TemplateInterp Ident TemplateSeqEnd StringLit"},
      {"a b", scanIdentOnly, "Ident Invalid Ident"},
      {"1a", scanIdentOnly, "Invalid Ident"},
      {"a\n", scanIdentOnly, "Ident Invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(types(scan(c.src, c.mode)), c.want) << c.src;
  }
}

// Positions read line, column, byte. Columns count grapheme clusters: `e` with a combining accent
// fills 3 bytes but one column, so it ends at {1, 2, 3}. A lone CR takes a column without starting
// a line, and a leading byte-order mark moves the byte to 3 while the column stays 1.
TEST(ScannerTest, Ranges) {
  struct Case {
    std::string src;
    size_t index;  // which token
    ozm::Pos start, end;
  };
  const Case cases[] = {
      {"a\tb", 1, {1, 3, 2}, {1, 4, 3}},
      {"e\xCC\x81", 0, {1, 1, 0}, {1, 2, 3}},
      {"/* a\nb */ x", 0, {1, 1, 0}, {2, 5, 9}},
      {"/* a\nb */ x", 1, {2, 6, 10}, {2, 7, 11}},
      {"#ab\n  x", 0, {1, 1, 0}, {2, 1, 4}},
      {"#ab\n  x", 1, {2, 3, 6}, {2, 4, 7}},
      {"\xEF\xBB\xBFx", 0, {1, 1, 3}, {1, 2, 4}},
      {"\xEF\xBB\xBF", 0, {1, 1, 3}, {1, 1, 3}},
      {"", 0, {1, 1, 0}, {1, 1, 0}},
      {"a  ", 1, {1, 4, 3}, {1, 4, 3}},
      {"a\rb", 2, {1, 3, 2}, {1, 4, 3}},
      {"<<-EOT\n  a\n  EOT \n", 2, {3, 1, 11}, {3, 7, 17}},
  };
  for (const Case& c : cases) {
    Tokens toks = scan(c.src);
    // Must end the test on failure, since the index is used unchecked below.
    ASSERT_LT(c.index, toks.size()) << c.src;
    EXPECT_EQ(toks[c.index].Range.Start, c.start) << c.src;
    EXPECT_EQ(toks[c.index].Range.End, c.end) << c.src;
    EXPECT_EQ(toks[c.index].Range.Filename, "a.ozm");
  }
}

TEST(ScannerTest, HeredocClosingMarkerKeepsBlanks) {
  Tokens toks = scan("<<-EOT\n  a\n  EOT  \n");
  ASSERT_EQ(toks[2].Type, TokenCHeredoc);
  EXPECT_EQ(toks[2].Bytes, "  EOT  ");
  EXPECT_EQ(toks[3].Bytes, "\n");
}

// Where the scanner stops inside template text, the remainder becomes one token: in `a\rb c`
// everything from the CR on, so the list is StringLit, StringLit, TokenEOF. Inside a heredoc that
// token is TokenInvalid instead.
TEST(ScannerTest, StopTurnsRestIntoOneToken) {
  Tokens bare = scan("a\rb c", scanTemplate);
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(bare[1].Bytes, "\rb c");
  Tokens here = scan("<<EOT\nab$", scanNormal);
  // TokenEOF is last, so size() - 2 is the token just before it.
  EXPECT_EQ(here[here.size() - 2].Type, TokenInvalid);
  EXPECT_EQ(here[here.size() - 2].Bytes, "$");
}

TEST(ScannerTest, StringLitPieces) {
  struct Case {
    std::string src;
    bool quoted;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"\\u12", true, {"\\u12"}},
      {"\\U0001F600ab", true, {"\\U0001F600", "ab"}},
      {"\\U0001F6001f", true, {"\\U0001F600", "1f"}},
      {"\\ux", true, {"\\u", "x"}},
      {"${a", true, {"$", "{a"}},
      {"$$$", true, {"$$", "$"}},
      {"$${x", false, {"$${", "x"}},
      {"a\r\nb\rc", false, {"a", "\r\n", "b", "\r", "c"}},
      {"a\\nb", false, {"a\\nb"}},
      {"a\\", true, {"a", "\\"}},
      {"\\\xC3z", true, {"\\\xC3", "z"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (auto p : scanStringLit(c.src, c.quoted)) got.emplace_back(p);
    EXPECT_EQ(got, c.want) << c.src;
  }
}

// Blanks, line breaks and a leading digit fail here just as they give Invalid tokens in the
// scanIdentOnly rows above. A leading byte-order mark is accepted.
TEST(ScannerTest, ValidIdentifier) {
  struct Case {
    std::string s;
    bool want;
  };
  const Case cases[] = {
      {"", false},   {"a b", false}, {"a\n", false}, {"1a", false}, {"-a", false},
      {"a-b_c1", true}, {"\xEF\xBB\xBF" "abc", true}, {"\xC3\xA9t\xC3\xA9", true}, {"\xE0\xA1\xA0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidIdentifier(c.s), c.want) << c.s;
}

}  // namespace
}  // namespace ozmsyntax
