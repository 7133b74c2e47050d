/*
 * Feeds hand-made literal tokens to the decoder and checks both the text and the diagnostics it
 * returns. No whole source is scanned first, so the token type alone decides whether backslashes
 * count as escapes.
 */
#include "libs/ozm/v2/ozmsyntax/string_lit.h"

#include <gtest/gtest.h>

namespace ozmsyntax {
namespace {

// The end of the range can equal its start because the decoder reads only the start and works out
// the rest from the bytes. `bytes` must outlive the token.
Token lit(TokenType t, std::string_view bytes) {
  Token tok;
  tok.Type = t;
  tok.Bytes = bytes;
  tok.Range = ozm::Range{"a.ozm", {1, 1, 0}, {1, 1, 0}};
  return tok;
}

// The same `a\nb` source gives a line break when quoted and stays as written when not. In `$$$${`
// only the last doubled sign, the one before the brace, is halved, giving `$$${`.
TEST(StringLitTest, Decode) {
  struct Case {
    TokenType type;
    std::string src;
    std::string want;
    std::string detail;  // of the one diagnostic, or empty for none
  };
  const Case cases[] = {
      {TokenQuotedLit, "a\\nb", "a\nb", ""},
      {TokenStringLit, "a\\nb", "a\\nb", ""},
      {TokenQuotedLit, "\\u00e9", "\xC3\xA9", ""},
      {TokenQuotedLit, "\\U0001F600", "\xF0\x9F\x98\x80", ""},
      {TokenQuotedLit, "\\u12", "\\u12", "The \\u escape sequence must be followed by four hexadecimal digits."},
      {TokenQuotedLit, "\\uxyz", "\\uxyz", "The \\u escape sequence must be followed by four hexadecimal digits."},
      {TokenQuotedLit, "\\u00e9f", "\xC3\xA9" "f", ""},
      {TokenQuotedLit, "\\U1234", "\\U1234", "The \\U escape sequence must be followed by eight hexadecimal digits."},
      {TokenQuotedLit, "\\ud800", "\\ud800", "Cannot encode character U+d800 in UTF-8."},
      {TokenQuotedLit, "\\UFFFFFFFF", "\\UFFFFFFFF", "Cannot encode character U+ffffffff in UTF-8."},
      {TokenQuotedLit, "\\q", "q", "The symbol \"q\" is not a valid escape sequence selector."},
      {TokenQuotedLit, "a\\", "a\\", "Backslash must be followed by an escape sequence selector character."},
      {TokenQuotedLit, "\\t\\r\\\"\\\\", "\t\r\"\\", ""},
      {TokenQuotedLit, "$${x}", "${x}", ""},
      {TokenStringLit, "%%{x}", "%{x}", ""},
      {TokenQuotedLit, "$$", "$$", ""},
      {TokenQuotedLit, "$$$${", "$$${", ""},
      {TokenStringLit, "a\r\nb", "a\r\nb", ""},
      {TokenQuotedLit, "", "", ""},
  };
  for (const Case& c : cases) {
    auto [text, diags] = ParseStringLiteralToken(lit(c.type, c.src));
    EXPECT_EQ(text, c.want) << c.src;
    if (c.detail.empty()) {
      EXPECT_TRUE(diags.empty()) << c.src << ": " << diags.Error();
    } else {
      // Ends the test unless there is exactly one diagnostic, as the next lines index it.
      ASSERT_EQ(diags.size(), 1u) << c.src;
      EXPECT_EQ(diags[0].Summary, "Invalid escape sequence");
      EXPECT_EQ(diags[0].Detail, c.detail);
    }
  }
}

// The subject of a faulty escape is the escape's own piece, counted from the
// token's start; a CR LF earlier in the text moves it one line down.
TEST(StringLitTest, DiagnosticRangeFollowsPieces) {
  auto [text, diags] = ParseStringLiteralToken(lit(TokenQuotedLit, "ab\r\n\xC3\xA9\\q"));
  ASSERT_EQ(diags.size(), 1u);
  ASSERT_TRUE(diags[0].Subject.has_value());
  EXPECT_EQ(diags[0].Subject->Start, (ozm::Pos{2, 2, 6}));
  EXPECT_EQ(diags[0].Subject->End, (ozm::Pos{2, 4, 8}));
}

}  // namespace
}  // namespace ozmsyntax
