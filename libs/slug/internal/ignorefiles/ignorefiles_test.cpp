/*
 * Pins down the parser, the matcher and the file loader of the ignore rules. The text-only tests
 * parse content in memory and compare stored patterns, expressions or verdicts; the fixture tests
 * put real files and symbolic links in a scratch directory and count the rules that come back.
 * Counts are to be read against the three defaults: three means that the file added nothing or was
 * refused, and each further rule comes from one accepted line. The default set is shared by the
 * whole process, so one test also checks that parsing leaves it unchanged.
 */
#include "libs/slug/internal/ignorefiles/ignorefiles.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/base/core/warnings.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace slug::ignorefiles {
namespace {

// A parse error is recorded as a failure but does not end the calling test. A rule that does not
// compile passes here, since it is no parse error.
Ruleset mustParse(std::string_view content) {
  auto [set, err] = ParseIgnoreFileContent(content);
  EXPECT_FALSE(err) << err.Message();
  return set;
}

TEST(IgnoreRules, NormalisedPatternAndExpression) {
  // Each row gives a raw line, the normalised glob, the negation flag and the exact expression, so
  // a change in either translation step shows where it happened.
  struct Case {
    const char* line;
    const char* stored;
    bool negated;
    const char* regex;
  } cases[] = {
      {"*.log", "**/*.log", false, R"(^(.*/)?[^/]*\.log$)"},
      {"/build/", "build/**", false, R"(^build/.*$)"},
      {"node_modules", "**/node_modules", false, R"(^(.*/)?node_modules$)"},
      {"node_modules/", "**/node_modules/**", false, R"(^(.*/)?node_modules/.*$)"},
      {"!keep.log", "**/keep.log", true, R"(^(.*/)?keep\.log$)"},
      {"a?c", "**/a?c", false, R"(^(.*/)?a[^/]c$)"},
      {"/", "**", false, R"(^.*$)"},
      {"  !#x \r", "**/#x", true, R"(^(.*/)?#x$)"},
      {"a\\*b", "**/a\\*b", false, R"(^(.*/)?a\*b$)"},
      // An escaped backslash at the end is a literal one, not a dangling escape.
      {"x\\\\", "**/x\\\\", false, R"(^(.*/)?x\\$)"},
  };
  for (const auto& c : cases) {
    auto set = mustParse(c.line);
    // Three defaults and the row's own rule. With fewer, back() would return a default and the
    // checks below would compare the wrong rule.
    ASSERT_EQ(set.rules().size(), 4u) << c.line;
    const rule& r = set.rules().back();
    EXPECT_EQ(r.val, c.stored) << c.line;
    EXPECT_EQ(r.negated, c.negated) << c.line;
    // Must stop the test when it fails, because the next check dereferences the expression.
    ASSERT_TRUE(r.regex) << c.line;
    EXPECT_EQ(r.regex->pattern(), c.regex) << c.line;
  }
}

TEST(IgnoreRules, LinesThatAddNoRule) {
  // Covers a blank line, spaces only, a bare "!", a "!" left bare by trimming, an indented comment
  // and a comment with a carriage return.
  auto set = mustParse("\n   \n!\n!   \n  # note\n#x\r\n");
  EXPECT_EQ(set.rules().size(), 3u);
}

TEST(IgnoreRules, NegationMarksEarlierRulesAndNeverTheDefaults) {
  auto set = mustParse("!first\nsecond\n");
  ASSERT_EQ(set.rules().size(), 5u);
  // Entries 0 to 2 are the copied defaults, 3 is "first" and 4 is "second". The negation marks
  // what stands before it, neither itself nor the later rule.
  const bool want[] = {true, true, true, false, false};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(set.rules()[i].negationsAfter, want[i]) << i;
  // The shared defaults are as they were.
  const auto& d = DefaultRuleset().rules();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_TRUE(d[0].negationsAfter);
  EXPECT_FALSE(d[1].negationsAfter);
  EXPECT_FALSE(d[2].negationsAfter);
  // A new parse starts from unmarked defaults, even after the negation above.
  EXPECT_EQ(mustParse("").rules()[2].negationsAfter, false);
}

TEST(IgnoreRules, Verdicts) {
  // A path ending in a slash is a directory. The default `.git` rule needs that slash, so ".git"
  // alone is not excluded while ".git/" is. An excluded path is not final where a negated rule
  // follows, as for "a/x.log" with "!keep.log".
  struct Case {
    const char* file;
    const char* path;
    bool excluded;
    bool final;
  } cases[] = {
      {"", ".git", false, false},
      {"", ".git/", true, true},
      {"", ".git/config", true, true},
      {"", "sub/.git/x", true, true},
      {"", ".zarnith/", true, false},
      {"", ".zarnith/modules/", false, false},
      {"", ".zarnith/modules/m/main.zn", false, false},
      {"", ".zarnith/providers/p", true, false},
      {"", ".zarnithignore", false, false},
      {"*.log\n!keep.log\n", "a/x.log", true, false},
      {"*.log\n!keep.log\n", "a/keep.log", false, false},
      {"*.log\n", "a/x.log", true, true},
      {"node_modules\n", "node_modules", true, true},
      {"node_modules\n", "node_modules/x.js", false, false},
      {"node_modules/\n", "node_modules/", true, true},
      {"/build/\n", "build/x", true, true},
      {"/build/\n", "src/build/x", false, false},
  };
  for (const auto& c : cases) {
    auto set = mustParse(c.file);
    auto [v, err] = set.Excludes(c.path);
    EXPECT_FALSE(err) << c.path;
    EXPECT_EQ(v.Excluded, c.excluded) << c.file << " | " << c.path;
    EXPECT_EQ(v.Final, c.final) << c.file << " | " << c.path;
  }
}

TEST(IgnoreRules, InvalidRulesReportAndOthersStillApply) {
  // Each file has a broken rule followed by a good one, so the same rule set has to report the
  // first and still apply the second.
  struct Case {
    const char* file;
    const char* invalid;
    const char* path;  // a path the invalid rule must not exclude
  } cases[] = {
      {"(\n*.tmp\n", "**/(", "("},
      // A final backslash must not escape the end anchor and turn "x\" into
      // a rule for every path with a component starting "x$".
      {"x\\\n*.tmp\n", "**/x\\", "a/x$y"},
  };
  for (const auto& c : cases) {
    auto set = mustParse(c.file);
    auto [v, err] = set.Excludes(c.path);
    EXPECT_FALSE(v.Excluded) << c.file;
    ASSERT_TRUE(err) << c.file;
    EXPECT_EQ(err.Message().rfind("invalid ignore rule ", 0), 0u) << err.Message();
    auto [t, terr] = set.Excludes("a/b.tmp");
    EXPECT_TRUE(t.Excluded) << c.file;
    // The error comes along with a usable verdict, even when the path matched a good rule.
    // matchIgnoreRules below gives the same verdicts without it.
    EXPECT_TRUE(terr) << c.file;
    EXPECT_FALSE(matchIgnoreRules("a/b.zn", &set).Excluded);
    EXPECT_TRUE(matchIgnoreRules("a/b.tmp", &set).Excluded);
  }
  EXPECT_EQ(mustParse("(\n").Excludes("x").err.Message(), "invalid ignore rule \"**/(\"");
  // The stored pattern ends in one backslash, and %q writes it as two inside the quotes.
  EXPECT_EQ(mustParse("x\\\n").Excludes("x").err.Message(), "invalid ignore rule \"**/x\\\\\"");
}

TEST(IgnoreRules, OverlongLineMakesTheFileUnreadable) {
  // One byte over the limit of 65535; the last check of this test shows that exactly 65535 is
  // still accepted.
  auto [set, err] = ParseIgnoreFileContent(std::string(65536, 'a'));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("syntax error in .zarnithignore: ", 0), 0u);
  EXPECT_FALSE(ParseIgnoreFileContent(std::string(65535, 'a')).err);
}

class IgnoreFileDir : public ::testing::Test {
 protected:
  // The tests parse "root", one level below the scratch directory, so that a file can be placed
  // beside it as a link target outside.
  void SetUp() override { std::filesystem::create_directory(dir_ / "root"); }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next call reads it.
  void write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p) << s; }
  // Has to be declared before `dir_`, which is initialised from it; members are built in
  // declaration order.
  base::ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_.path();
};

TEST_F(IgnoreFileDir, ReadsTheTopFileAndRefusesLinksOut) {
  auto root = (dir_ / "root").string();
  EXPECT_EQ(parseIgnoreFile(root).rules().size(), 3u);  // no file
  write(dir_ / "root" / ".zarnithignore", "*.log\n");
  EXPECT_EQ(parseIgnoreFile(root).rules().size(), 4u);

  std::filesystem::remove(dir_ / "root" / ".zarnithignore");
  // Two rules this time, so the count of five can only come from the link's target and not from
  // the earlier one-line file.
  write(dir_ / "root" / "rules", "*.log\n*.tmp\n");
  std::filesystem::create_symlink("rules", dir_ / "root" / ".zarnithignore");
  EXPECT_EQ(parseIgnoreFile(root).rules().size(), 5u);  // a link inside is fine

  std::filesystem::remove(dir_ / "root" / ".zarnithignore");
  // If the link were followed, the count would be four.
  write(dir_ / "outside", "*.log\n");
  std::filesystem::create_symlink("../outside", dir_ / "root" / ".zarnithignore");
  EXPECT_EQ(parseIgnoreFile(root).rules().size(), 3u);  // refused: defaults
  EXPECT_EQ(parseIgnoreFile((dir_ / "missing").string()).rules().size(), 3u);
}

// Why the defaults apply goes to the one warning sink (the command's
// reporter), not to standard error behind the command's back.
TEST_F(IgnoreFileDir, AFileThatCannotBeReadIsWarnedOfThroughTheSink) {
  std::vector<std::string> warned;
  // The sink holds a reference to `warned`, so it must be replaced before that vector goes out of
  // scope.
  base::WarningSink was = base::SetWarningSink([&](const std::string& text) { warned.push_back(text); });
  warned.clear();  // what earlier tests raised while no sink was set
  write(dir_ / "outside", "*.log\n");
  std::filesystem::create_symlink("../outside", dir_ / "root" / ".zarnithignore");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(parseIgnoreFile((dir_ / "root").string()).rules().size(), 3u);
  EXPECT_EQ(parseIgnoreFile((dir_ / "missing").string()).rules().size(), 3u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Restored before the ASSERT below, which leaves the test at once when it fails and would
  // otherwise keep the local sink installed.
  base::SetWarningSink(was);
  // One warning for each of the two calls, in call order; the size is checked first because the
  // next lines index into the vector.
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_TRUE(warned[0].starts_with("Error reading .zarnithignore, default exclusions will apply: ")) << warned[0];
  EXPECT_TRUE(warned[1].starts_with("Error opening root directory ")) << warned[1];
}

}  // namespace
}  // namespace slug::ignorefiles
