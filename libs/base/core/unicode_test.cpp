#include "libs/base/core/unicode.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/base/core/strconv.h"
#include "libs/base/core/utf8.h"

namespace base {
namespace {

TEST(Grapheme, Count) {
  struct Case {
    const char* text;
    size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 1},
      {"ab", 2},
      {"e\u0301", 1},                      // combining accent joins its letter
      {"\r\n", 1},                         // CR LF is one cluster
      {"\n\r", 2},
      {"\r\r\n", 2},
      {"\t\u0301", 2},                     // nothing joins a control character
      {"\U0001F1E9\U0001F1EA", 1},         // a flag: two regional indicators
      {"\U0001F1E9\U0001F1EA\U0001F1EB", 2},  // the third indicator stands alone
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467", 1},  // ZWJ emoji sequence
      {"\U0001F44D\U0001F3FD", 1},         // emoji modifier
      {"a\u200D\U0001F469", 2},            // ZWJ after a letter does not join
      {"\u1100\u1161\u11A8", 1},           // Hangul jamo L V T
      {"\uAC00\u11A8", 1},                 // LV syllable then T
      {"\u0915\u093F", 1},                 // spacing mark
      {"\u0600" "1", 1},                   // prepended concatenation mark
      {"a\xff", 2},
      {"\xff\u0301", 2},                   // an invalid byte stands alone
      {"\xe2\x82", 2},                     // a truncated sequence: one per byte
      {"x\u0301\u0302y", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GraphemeCount(c.text), c.count) << Quote(c.text);
  }
}

TEST(Grapheme, FirstLength) {
  EXPECT_EQ(FirstGraphemeLength(""), 0u);
  EXPECT_EQ(FirstGraphemeLength("e\u0301x"), 3u);
  EXPECT_EQ(FirstGraphemeLength("\r\nx"), 2u);
  EXPECT_EQ(FirstGraphemeLength("\rx"), 1u);
  EXPECT_EQ(FirstGraphemeLength("\U0001F1E9\U0001F1EA\U0001F1EB"), 8u);
}

// ICU's own character break iterator is the reference for every pair and
// triple of characters drawn from each break class.
std::vector<size_t> IcuBreaks(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  it->setText(ut, status);
  std::vector<size_t> out;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
    out.push_back(static_cast<size_t>(p));
  }
  utext_close(ut);
  return out;
}

std::vector<size_t> OurBreaks(std::string_view s) {
  std::vector<size_t> out;
  size_t pos = 0;
  while (pos < s.size()) {
    pos += FirstGraphemeLength(s.substr(pos));
    out.push_back(pos);
  }
  return out;
}

// One character of each break class, and the emoji and ZWJ pieces.
constexpr char32_t kSamples[] = {
    'a', ' ', '\r', '\n', '\t', 0x0301, 0x200D, 0x1F1E6, 0x1F1E7, 0x0600, 0x0903, 0x1100,
    0x1161, 0x11A8, 0xAC00, 0xAC01, 0x1F600, 0x1F3FB, 0x00AD, 0x4E00, 0x2764, 0xFE0F,
};

TEST(Grapheme, AgreesWithIcuOnClassCombinations) {
  const auto& samples = kSamples;
  for (char32_t a : samples) {
    for (char32_t b : samples) {
      for (char32_t c : samples) {
        std::string s;
        utf8::AppendRune(s, a);
        utf8::AppendRune(s, b);
        utf8::AppendRune(s, c);
        ASSERT_EQ(OurBreaks(s), IcuBreaks(s)) << Quote(s);
      }
    }
  }
}

// Longer runs reach the state the rules carry: regional-indicator parity
// and emoji ZWJ sequences with extenders in between.
TEST(Grapheme, AgreesWithIcuOnLongerRuns) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  constexpr size_t kCount = sizeof(kSamples) / sizeof(kSamples[0]);
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int len = 4 + static_cast<int>(next() % 7);
    for (int j = 0; j < len; ++j) utf8::AppendRune(s, kSamples[next() % kCount]);
    ASSERT_EQ(OurBreaks(s), IcuBreaks(s)) << Quote(s);
  }
}

TEST(NFC, Normalises) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"e\u0301", "\u00e9"},
      {"\u00e9", "\u00e9"},
      {"\u212B", "\u00C5"},                // singleton decomposition
      {"\u1100\u1161", "\uAC00"},          // Hangul composition
      {"a\u0323\u0307", "\u1EA1\u0307"},   // canonical reordering then composition
      {"a\xff" "e\u0301", "a\xff\u00e9"},  // invalid bytes are kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NFC(c.in), c.want) << Quote(c.in);
  }
  EXPECT_TRUE(IsNFC("\u00e9"));
  EXPECT_FALSE(IsNFC("e\u0301"));
}

TEST(DisplayWidth, CountsColumns) {
  struct Case {
    const char* text;
    size_t width;
  };
  const Case cases[] = {
      {"", 0},          {"abc", 3},           {"\u65E5\u672C", 4},  {"e\u0301", 1},
      {"\uFF41", 2},    {"\xff", 1},          {"\u200B", 0},        {"\u00AD", 1},
      {"\u00E9t\u00E9", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << Quote(c.text);
  }
}

TEST(UnicodeProperties, Spaces) {
  struct Case {
    char32_t r;
    bool space;
  };
  const Case cases[] = {
      {' ', true},     {'\t', true},    {'\v', true},    {0x85, true},   {0xA0, true},
      {0x1680, true},  {0x2028, true},  {0x3000, true},  {0x200B, false}, {'a', false},
      {0x1C, false},   {0xFEFF, false}, {0x110000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::IsSpace(c.r), c.space) << std::hex << uint32_t(c.r);
    EXPECT_EQ(unicode::IsWhiteSpace(c.r), c.space) << std::hex << uint32_t(c.r);
  }
}

TEST(UnicodeProperties, IdentifiersAsOfUnicode9) {
  struct Case {
    char32_t r;
    bool start, cont;
  };
  const Case cases[] = {
      {'a', true, true},
      {'Z', true, true},
      {'_', false, true},
      {'1', false, true},
      {'-', false, false},
      {0x00E9, true, true},
      {0x0301, false, true},
      {0x00B7, false, true},   // Other_ID_Continue
      {0x2118, true, true},    // Other_ID_Start
      {0x1E900, true, true},   // Adlam: added in 9.0.0
      {0x08B6, true, true},    // Arabic: added in 9.0.0
      {0x0860, false, false},  // Syriac for Malayalam: added in 10.0
      {0x11D00, false, false}, // Masaram Gondi: added in 10.0
      {0x1F600, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::IsIDStart(c.r), c.start) << std::hex << uint32_t(c.r);
    EXPECT_EQ(unicode::IsIDContinue(c.r), c.cont) << std::hex << uint32_t(c.r);
  }
}

TEST(UnicodeProperties, SimpleCaseMappings) {
  EXPECT_EQ(unicode::ToLower(0x03A3), char32_t{0x03C3});
  EXPECT_EQ(unicode::ToUpper(0x00DF), char32_t{0x00DF});  // no one-to-one mapping
  EXPECT_EQ(unicode::ToUpper(0x01C6), char32_t{0x01C4});
  EXPECT_EQ(unicode::ToTitle(0x01C6), char32_t{0x01C5});
  EXPECT_EQ(unicode::FoldCase(0x212A), char32_t{'k'});
  EXPECT_EQ(unicode::FoldCase(0x03C2), char32_t{0x03C3});
  EXPECT_EQ(unicode::FoldCase(0x0130), char32_t{0x0130});  // only a full folding
  EXPECT_EQ(unicode::ToLower(0x110000), char32_t{0x110000});
}

TEST(UnicodeProperties, Categories) {
  EXPECT_TRUE(unicode::IsLetter(0x4E00));
  EXPECT_FALSE(unicode::IsLetter('1'));
  EXPECT_TRUE(unicode::IsDigit(0x0663));  // Arabic-Indic three
  EXPECT_FALSE(unicode::IsDigit(0x00B2));  // superscript two is a number, not a digit
  EXPECT_TRUE(unicode::IsNumber(0x00B2));
  EXPECT_TRUE(unicode::IsMark(0x0301));
  EXPECT_TRUE(unicode::IsPunct(0x00BF));
  EXPECT_TRUE(unicode::IsUpper(0x00C9));
  EXPECT_TRUE(unicode::IsLower(0x00E9));
}

}  // namespace
}  // namespace base
