/*
 * Runs the scanner over short sources and compares the type, bytes and position of each token.
 * Whole token lists are turned into strings, so that one comparison covers the order of tokens and
 * the closing end-of-input token as well. Column counting inside strings and a start position
 * other than the beginning have tests of their own.
 */
#include "libs/ozm/v2/json/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ozmjson {
namespace {

// Lines and columns count from 1, bytes from 0. The tokens view `src`, so their Bytes can be read
// only while the caller's string lives.
std::vector<Token> scanAll(std::string_view src) { return scan(src, ScanPos{"t.json", ozm::Pos{1, 1, 0}}); }

// "type bytes line,col-col@byte-byte" per token, for compact comparisons.
std::vector<std::string> describe(const std::vector<Token>& toks) {
  std::vector<std::string> out;
  for (const auto& t : toks) {
    // One line number is enough, as a token's range ends on the line where it starts. The
    // end-of-input token has no bytes, which leaves two spaces in a row in its text.
    out.push_back(std::string(TokenTypeName(t.Type)) + " " + std::string(t.Bytes) + " " +
                  std::to_string(t.Range.Start.Line) + "," + std::to_string(t.Range.Start.Column) + "-" +
                  std::to_string(t.Range.End.Column) + "@" + std::to_string(t.Range.Start.Byte) + "-" +
                  std::to_string(t.Range.End.Byte));
  }
  return out;
}

TEST(ScanTest, TokensAndPositions) {
  struct Case {
    std::string src;
    std::vector<std::string> want;
  };
  // In the second case the tab moves the column from 1 to 3 and the carriage return adds a byte
  // but no column, so the brace is at column 3, byte 2.
  const std::vector<Case> cases = {
      {"", {"tokenEOF  1,1-1@0-0"}},
      // A tab counts two columns, a carriage return none.
      {"\t\r{\r\n }", {"tokenBraceO { 1,3-4@2-3", "tokenBraceC } 2,2-3@6-7", "tokenEOF  2,3-3@7-7"}},
      {"[1.2.3,tru_e]",
       {"tokenBrackO [ 1,1-2@0-1", "tokenNumber 1.2.3 1,2-7@1-6", "tokenComma , 1,7-8@6-7",
        "tokenKeyword tru_e 1,8-13@7-12", "tokenBrackC ] 1,13-14@12-13", "tokenEOF  1,14-14@13-13"}},
      // Digits end a keyword; "e" does not start a number.
      {"true1 e", {"tokenKeyword true 1,1-5@0-4", "tokenNumber 1 1,5-6@4-5", "tokenKeyword e 1,7-8@6-7",
                   "tokenEOF  1,8-8@7-7"}},
      {"a=:", {"tokenKeyword a 1,1-2@0-1", "tokenEquals = 1,2-3@1-2", "tokenColon : 1,3-4@2-3",
               "tokenEOF  1,4-4@3-3"}},
      // Nothing behind an invalid byte is scanned.
      {"[1*2]", {"tokenBrackO [ 1,1-2@0-1", "tokenNumber 1 1,2-3@1-2", "tokenInvalid * 1,3-4@2-3",
                 "tokenEOF  1,4-4@3-3"}},
      {"\xEF\xBB\xBF{}", {"tokenInvalid \xEF 1,1-2@0-1", "tokenEOF  1,2-2@1-1"}},
      // A raw line feed ends a string before it; scanning goes on behind.
      {"\"ab\ncd\"", {"tokenString \"ab 1,1-4@0-3", "tokenKeyword cd 2,1-3@4-6", "tokenString \" 2,3-4@6-7",
                      "tokenEOF  2,4-4@7-7"}},
      {"\"a\\\"b\\\\\" 1", {"tokenString \"a\\\"b\\\\\" 1,1-9@0-8", "tokenNumber 1 1,10-11@9-10",
                            "tokenEOF  1,11-11@10-10"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(scanAll(c.src)), c.want) << c.src;
  }
}

TEST(ScanTest, StringColumnsCountGraphemeClusters) {
  struct Case {
    std::string name, src;
    int bytes, cols;
  };
  // Columns are the two quotes plus one per cluster in between. "e" and its combining accent are
  // one cluster, so the decomposed word takes 9 bytes but the same 7 columns as the precomposed
  // one. A backslash and the character behind it count separately.
  const std::vector<Case> cases = {
      {"precomposed", "\"h\xC3\xA9llo\"", 8, 7},
      {"decomposed", "\"he\xCC\x81llo\"", 9, 7},
      // A prepend character must not swallow the closing quote.
      {"prepend", "\"\xD8\x80\"", 4, 3},
      {"prepend before escape", "\"\xD8\x80\\n\"", 6, 5},
      {"wide", "\"\xE4\xB8\xAD\"", 5, 3},
  };
  for (const auto& c : cases) {
    // The concatenated source is gone after this statement, so only types and ranges may be read
    // from the tokens, not Bytes.
    auto toks = scanAll(c.src + "}");
    // String, brace and end of input: the string must stop at its closing quote and leave the
    // brace alone.
    ASSERT_EQ(toks.size(), 3u) << c.name;
    EXPECT_EQ(toks[0].Type, tokenString) << c.name;
    EXPECT_EQ(toks[0].Range.End.Byte, c.bytes) << c.name;
    EXPECT_EQ(toks[0].Range.End.Column - toks[0].Range.Start.Column, c.cols) << c.name;
    EXPECT_EQ(toks[1].Type, tokenBraceC) << c.name;
  }
}

TEST(ScanTest, StartPosition) {
  auto toks = scan("\n[", ScanPos{"f.json", ozm::Pos{10, 4, 100}});
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].Range.Start, (ozm::Pos{11, 1, 101}));
  EXPECT_EQ(toks[0].Range.Filename, "f.json");
}

}  // namespace
}  // namespace ozmjson
