#include "libs/base/core/text.h"

#include <gtest/gtest.h>

#include "libs/base/core/strconv.h"

namespace base {
namespace {

TEST(Text, TrimSpaceAndFields) {
  EXPECT_EQ(TrimSpace("\u00A0 a b \u3000\n"), "a b");
  EXPECT_EQ(TrimSpace(" \xff "), "\xff");
  EXPECT_EQ(TrimSpace("\u200B"), "\u200B");  // zero width space is not white space
  EXPECT_EQ(TrimSpace(" \t "), "");
  const std::vector<std::string_view> want = {"a", "b\u00e9", "c"};
  EXPECT_EQ(Fields("  a\u2003b\u00e9\n\nc "), want);
  EXPECT_TRUE(Fields(" \u3000 ").empty());
}

// The views point into the string given, one longer than its own small
// buffer (on the heap): a copy taken on the way would leave them dangling.
TEST(Text, ViewsPointIntoTheStringGiven) {
  const std::string words = "  " + std::string(40, 'w') + "\u3000" + std::string(30, 'x') + ",y  ";
  auto within = [&](std::string_view v) {
    return v.data() >= words.data() && v.data() + v.size() <= words.data() + words.size();
  };
  const std::string_view trimmed = TrimSpace(words);
  EXPECT_EQ(trimmed, std::string(40, 'w') + "\u3000" + std::string(30, 'x') + ",y");
  EXPECT_TRUE(within(trimmed));
  const std::vector<std::string_view> fields = Fields(words);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1], std::string(30, 'x') + ",y");
  const std::vector<std::string_view> pieces = Split(words, ',');
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1], "y  ");
  for (const auto& v : {fields[0], fields[1], pieces[0], pieces[1]}) EXPECT_TRUE(within(v)) << v;
}

TEST(Text, Split) {
  using Pieces = std::vector<std::string_view>;
  struct Case {
    std::string_view in;
    char sep;
    Pieces want;
  };
  const Case cases[] = {
      {"", ',', {""}},
      {"a", ',', {"a"}},
      {"a,b,c", ',', {"a", "b", "c"}},
      {",a,,b,", ',', {"", "a", "", "b", ""}},
      {",", ',', {"", ""}},
      {"x\ny\n", '\n', {"x", "y", ""}},
      {"1.2.3", ',', {"1.2.3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.in, c.sep), c.want) << Quote(c.in);
}

TEST(Text, CaseMapping) {
  EXPECT_EQ(ToLower("HeLLo \u00C9T\u00C9"), "hello \u00e9t\u00e9");
  EXPECT_EQ(ToUpper("stra\u00DFe"), "STRA\u00DFE");  // simple mappings only
  EXPECT_EQ(ToLower("\xff" "A"), "\xff" "a");        // invalid bytes kept
  EXPECT_EQ(ToLowerASCII("\u00C9A"), "\u00C9a");
  EXPECT_EQ(ToUpperASCII("\u00e9a"), "\u00e9A");
  EXPECT_EQ(UpperFirst("error: x"), "Error: x");
  EXPECT_EQ(UpperFirst("\u00e9t\u00e9"), "\u00C9t\u00e9");
  EXPECT_EQ(UpperFirst(""), "");
}

TEST(Text, EqualFold) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  const Case cases[] = {
      {"Zn", "ZN", true},
      {"", "", true},
      {"a", "ab", false},
      {"ab", "a", false},
      {"\u03C3", "\u03C2", true},  // sigma and final sigma
      {"\u03A3", "\u03C2", true},
      {"k", "\u212A", true},       // Kelvin sign
      {"\u00DF", "SS", false},     // only simple folding
      {"\u00DF", "\u1E9E", true},  // sharp s and capital sharp s
      {"\u017F", "S", true},       // long s
      {"\u0130", "i", false},
      {"\u00C9t\u00E9", "\u00E9T\u00C9", true},
      {"\xff", "\xfe", true},      // both read as U+FFFD
      {"\xff", "\uFFFD", true},
      {"a\xff", "A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << Quote(c.a) << " " << Quote(c.b);
  }
}

TEST(Text, Levenshtein) {
  struct Case {
    const char* a;
    const char* b;
    size_t want;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"kitten", "sitting", 3},
      {"flaw", "lawn", 2},
      {"prepare", "perpare", 2},
      {"\u00e9", "e", 1},  // counted in code points, not bytes
      {"\u65E5\u672C", "\u65E5", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Levenshtein(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(Levenshtein(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(Text, SnakeCase) {
  struct Case {
    const char* in;
    const char* drop;
    const char* want;
  };
  const Case cases[] = {
      {"MyProject", "", "My_Project"},
      {"myHTTPServer", "", "my_HTTPServer"},
      {"  a   b  ", "", "a_b"},
      {"a.b_c-d", "", "a_b_c_d"},
      {"a. b", "", "a_b"},
      {"what?", "?", "what"},
      {"wh?at", "?", "what"},
      {"wh?at", "", "wh?at"},
      {"app/dev", "", "app/dev"},
      {"---", "", ""},
      {"\u00e9t\u00e9 Caf\u00e9", "", "\u00e9t\u00e9_Caf\u00e9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SnakeCase(c.in, c.drop), c.want) << Quote(c.in);
  }
}

TEST(Text, TitleCase) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"(to be", "(To Be"},
      {"hello world", "Hello World"},
      {"snake_case x1y", "Snake_case X1y"},
      {"a-b.c:d", "A-B.C:D"},
      {"\u00e9tat\u3000civil", "\u00C9tat\u3000Civil"},
      {"caf\u00e9\u2014bar", "Caf\u00e9\u2014bar"},  // a non-ASCII dash is not a separator
      {"\u01C6emal", "\u01C5emal"},                   // title case, not upper case
      {"ALREADY Up", "ALREADY Up"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleCase(c.in), c.want) << Quote(c.in);
  }
}

TEST(Text, Bounded) {
  struct Case {
    std::string in;
    size_t limit;
    std::string want;
  };
  const std::string e = "\u00e9";  // two bytes
  const Case cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd...[cut, 5 bytes in all]"},
      {"abc" + e, 5, "abc" + e},
      {"abc" + e + "x", 4, "abc...[cut, 6 bytes in all]"},  // the character is not split
      {"ab" + e + "x", 4, "ab" + e + "...[cut, 5 bytes in all]"},
      {"a\x80\x80\x80\x80\x80", 3, "a\x80\x80...[cut, 6 bytes in all]"},  // stray bytes cut where they stand
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bounded(c.in, c.limit), c.want) << Quote(c.in);
  }
  // The default keeps a few hundred bytes of a value of any size.
  std::string big(10 << 20, 'n');
  std::string shown = Bounded(big);
  EXPECT_EQ(shown, std::string(kEchoLimit, 'n') + "...[cut, 10485760 bytes in all]");
}

TEST(Text, ShellWord) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"app/.zarnith.lock.ozm", "app/.zarnith.lock.ozm"},
      {"user@host:a,b~c%d+e", "user@host:a,b~c%d+e"},  // nothing the shell reads there
      {"", "\"\""},                                    // an empty word stays a word
      {"my dir/x", "\"my dir/x\""},
      {"a\"b\\c$d`e", "\"a\\\"b\\\\c\\$d\\`e\""},  // what double quotes still read, escaped
      {"it's", "\"it's\""},
      {"a*b", "\"a*b\""},
      {"~x/y", "\"~x/y\""},            // else the shell reads a home folder
      {"caf\u00e9", "\"caf\u00e9\""},  // bytes beyond ASCII are quoted
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellWord(c.in), c.want) << Quote(c.in);
  }
}

}  // namespace
}  // namespace base
