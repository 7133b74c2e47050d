/*
 * Checks the text helpers through tables of inputs and expected results, plus a few direct calls.
 * Each table loop prints the input on a mismatch, so a failing row can be found without a
 * debugger.
 */
#include "util/string/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stringutil {
namespace {

using List = std::vector<std::string>;

TEST(SplitCommaSeparatedStringTest, Cases) {
  struct Case {
    const char* in;
    List want;
  };
  // A backslash is held until the next character decides its fate, so one at the very end is
  // dropped: "a\" gives "a". In "a\\b" the second backslash is the held one's ordinary follower,
  // and both stay.
  const Case cases[] = {
      {"", {}},
      {"a, b,,c", {"a", "b", "c"}},
      {R"(x\,y,z)", {"x,y", "z"}},
      {R"(p\q)", {R"(p\q)"}},
      {" , ,", {}},
      {"\\", {}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\)", {"a"}},
      {"  dev ,\tprod  ", {"dev", "prod"}},
      {R"(é\,ü,ß)", {"é,ü", "ß"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommaSeparatedString(c.in), c.want) << c.in;
  }
}

TEST(RemoveSubStringTest, RemovesEveryOccurrenceThenTrims) {
  // Removal leaves "  b/c ", and only then are the ends trimmed.
  EXPECT_EQ(RemoveSubString("  a/b/a/c ", "a/"), "b/c");
  EXPECT_EQ(RemoveSubString("xx", "x"), "");
  EXPECT_EQ(RemoveSubString(" keep ", ""), "keep");
}

TEST(ValidEmailTest, Cases) {
  struct Case {
    const char* in;
    bool want;
  };
  // With two addresses the reader takes the first, finds more text, starts again as a display name
  // and stops at the "@", where it needs a "<".
  const Case cases[] = {
      {"ops@acme.test", true},
      {"Ops Team <ops@acme.test>", true},
      {"\"Ops, Team\" <ops@acme.test>", true},
      {"<ops@acme.test>", true},
      {"first.last+tag@sub.acme.test", true},
      {"ops@acme.test (comment)", true},
      {"ops@[10.0.0.1]", true},
      {"ops.acme.test", false},
      {"a@acme.test, b@acme.test", false},
      {"a@acme.test b@acme.test", false},
      {"ops@", false},
      {"@acme.test", false},
      {"ops..x@acme.test", false},
      {"Ops <ops@acme.test", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidEmail(c.in), c.want) << c.in;
  }
}

TEST(CheckIfPathSeparatorExistsInRelativePathTest, Cases) {
  struct Case {
    const char* first;
    const char* path;
    const char* second;
    bool want;
  };
  // "./env/prod/sub/main.zn" loses "./" and then "env/prod/", leaving "sub/main.zn" with a
  // separator. A prefix that does not match is skipped, so "other/main.zn" keeps its slash.
  const Case cases[] = {
      {".", "./env/prod/main.zn", "env/prod", false}, {".", "./env/prod/sub/main.zn", "env/prod", true},
      {".", "env/prod/main.zn", "env/prod", false},  // no "./": the second prefix alone
      {"base", "base/main.zn", ".", false},           {"base", "other/main.zn", "env", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckIfPathSeparatorExistsInRelativePath(c.first, c.path, c.second), c.want) << c.path;
  }
}

TEST(MatchesOrgNamePatternTest, Cases) {
  EXPECT_TRUE(MatchesOrgNamePattern("acme-Corp_1.x"));
  EXPECT_FALSE(MatchesOrgNamePattern(""));
  EXPECT_FALSE(MatchesOrgNamePattern("acme corp"));
  EXPECT_FALSE(MatchesOrgNamePattern("acme/corp"));
}

}  // namespace
}  // namespace stringutil
