/*
 * Checks the glob matcher and the ignore rules, first against fixed tables of expected answers and
 * then against git itself. The tables pin single behaviours: one glob against one text, one file's
 * content against one path, and two files in order of precedence. The differential part writes
 * random rule files to a temporary repository and hands the same bytes to ParseIgnoreList, so git
 * and the parser judge the same rules. It then compares the two answers path by path, walking down
 * from the top folder as a work tree walk would. Rules and trees must be complete before git is
 * asked, because its answers are read in one batch for each case setting.
 */
#include "util/git/ignore_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "util/git/testing/differential.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

// The rows come mostly in pairs, a match beside the nearest miss, so that a change which loosens
// or tightens the syntax shows. In the last of the "[[:a]" rows the set ends at its first "]" and
// takes one of "[", ":" or "a"; the text "b:]" starts with "b", so it fails at once.
TEST(WildMatchTest, GitGlobs) {
  struct Case {
    const char* pattern;
    const char* text;
    bool pathname;
    bool fold;
    bool want;
  } cases[] = {
      {"foo", "foo", true, false, true},
      {"foo", "fo", true, false, false},
      {"f?o", "foo", true, false, true},
      {"f?o", "f/o", true, false, false},
      {"f?o", "f/o", false, false, true},
      {"*.log", "debug.log", true, false, true},
      {"*", "a/b", true, false, false},
      {"*", "a/b", false, false, true},
      {"*/b", "a/b", true, false, true},
      {"*/b", "a/c/b", true, false, false},
      {"a*", "a/b", true, false, false},
      {"**", "a/b/c", true, false, true},
      {"a/**", "a/b/c", true, false, true},
      {"a/**", "a", true, false, false},
      {"**/b", "b", true, false, true},
      {"**/b", "x/y/b", true, false, true},
      {"**/b", "x/yb", true, false, false},
      {"a/**/b", "a/b", true, false, true},
      {"a/**/b", "a/x/y/b", true, false, true},
      {"a/**/b", "a/xb", true, false, false},
      {"a**b", "axyb", true, false, true},
      {"a**b", "a/b", true, false, false},  // not a whole element: one folder only
      {"a/*/c/**/e", "a/b/c/d/x/e", true, false, true},
      {"[a-c]at", "bat", true, false, true},
      {"[!a-c]at", "bat", true, false, false},
      {"[^a-c]at", "rat", true, false, true},
      {"[]]x", "]x", true, false, true},
      {"[a-]", "-", true, false, true},
      {"[[:digit:]]x", "7x", true, false, true},
      {"[[:digit:]]x", "ax", true, false, false},
      {"[[:bogus:]]", "b", true, false, false},
      {"[ab", "a", true, false, false},
      {"a[/]b", "a/b", true, false, false},
      {"\\*", "*", true, false, true},
      {"\\*", "x", true, false, false},
      {"\\", "\\", true, false, false},
      {"FOO", "foo", true, false, false},
      {"FOO", "foo", true, true, true},
      {"[A-C]x", "bx", true, true, true},
      // "[[:" with no ":]" closing its first "]" is a plain set holding "[" and ":".
      {"[[:a]x", "ax", true, false, true},
      {"[[:a]x", ":x", true, false, true},
      {"[[:]x", "[x", true, false, true},
      {"[[:a]b:]]", "b:]", true, false, false},
      {"[[::]]", ":", true, false, false},  // an empty class name
      // Folding lowers the text and the pattern's own letters; a set's
      // single letters and an escaped letter stay as written.
      {"[F]oo", "Foo", true, true, false},
      {"[F]oo", "foo", true, true, false},
      {"[f]oo", "FOO", true, true, true},
      {"\\Foo", "Foo", true, true, false},
      {"\\foo", "FOO", true, true, true},
      {"[[:upper:]]", "a", true, true, true},
      {"[[:lower:]]", "A", true, true, true},
      {"[[:lower:]]", "A", true, false, false},
      {"[a-c]", "B", true, true, true},
      {"[^F]oo", "Foo", true, true, true},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the ones after it; the message
  // carries the pattern, text and flags, since a table row has no name of its own.
  for (const auto& c : cases) {
    EXPECT_EQ(WildMatch(c.pattern, c.text, c.pathname, c.fold), c.want)
        << c.pattern << " against " << c.text << (c.pathname ? " (paths)" : "") << (c.fold ? " (any case)" : "");
  }
}

// Patterns of many stars, against texts long enough that trying every
// placement of the stars would take hours: each pair of pattern and text
// positions is matched once at most.
TEST(WildMatchTest, ManyStarsStayWithinTheirBound) {
  const std::string as(120, 'a');
  struct Case {
    std::string pattern;
    std::string text;
    bool pathname;
    bool fold;
    bool want;
  } cases[] = {
      {"a*a*a*a*a*a*a*a*a*a*a*b", as, true, false, false},
      {"a*a*a*a*a*a*a*a*a*a*a*b", as, false, false, false},
      {"a*a*a*a*a*a*a*a*a*a*a*b", as + "b", true, false, true},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*c", as, false, false, false},
      {"A*A*A*A*A*A*A*A*A*A*A*B", as + "b", false, true, true},
      {"A*A*A*A*A*A*A*A*A*A*A*B", as + "b", false, false, false},
      // No literal after the star to skip ahead to.
      {"a*?*?*?*?*?*?*?*?*?*?*?b", as, true, false, false},
      {"[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*b", as, true, false, false},
      {"\\a*\\a*\\a*\\a*\\a*\\a*\\a*\\a*\\a*b", as, true, false, false},
      // Across folders: "**" and "*" in one pattern, the last folder too short.
      {"**/a*a*a*a*a*a*a*a*a*a*b", "x/y/" + as, true, false, false},
      {"**/a*a*a*a*a*a*a*a*a*a*b/**", "x/" + as + "b/" + as, true, false, true},
      {"a**a**a**a**a**a**a**a**a**a**b", as + "/b", true, false, false},
      {"**/**/**/**/**/**/**/**/**/**/b", "x/y/z/w/v/u/t/s/r/q/p/o/n/m/" + as, true, false, false},
  };
  for (const auto& c : cases) {
    // Starts from zero for every row, so the count compared below belongs to this match alone.
    size_t steps = 0;
    EXPECT_EQ(WildMatch(c.pattern, c.text, c.pathname, c.fold, &steps), c.want)
        << c.pattern << " against " << c.text << (c.pathname ? " (paths)" : "") << (c.fold ? " (any case)" : "");
    // The ones added count the empty tails: a pattern of 23 characters has 24 tails and a text of
    // 120 has 121, so at most 24 * 121 = 2904 steps are allowed. The check is on steps rather than
    // on time, so it does not depend on the machine's speed.
    EXPECT_LE(steps, (c.pattern.size() + 1) * (c.text.size() + 1)) << c.pattern << " against " << c.text;
  }
}

TEST(IgnoreRulesTest, WhatAFileExcludes) {
  struct Case {
    // A view rather than a C string, because one row holds a zero byte: its length is given as 9,
    // while a length found by looking for the end would stop at 3 and leave the cut untested.
    std::string_view content;
    const char* path;
    bool is_dir;
    IgnoreVerdict want;
  } cases[] = {
      {"node_modules/\n", "node_modules", true, IgnoreVerdict::kExcluded},
      {"node_modules/\n", "a/b/node_modules", true, IgnoreVerdict::kExcluded},
      {"node_modules/\n", "node_modules", false, IgnoreVerdict::kNone},
      {"/build\n", "build", true, IgnoreVerdict::kExcluded},
      {"/build\n", "src/build", true, IgnoreVerdict::kNone},
      {"doc/tmp\n", "doc/tmp", true, IgnoreVerdict::kExcluded},
      {"doc/tmp\n", "x/doc/tmp", true, IgnoreVerdict::kNone},  // a "/" inside anchors it
      {"*.d\n!keep.d\n", "keep.d", true, IgnoreVerdict::kIncluded},
      {"*.d\n!keep.d\n", "x.d", true, IgnoreVerdict::kExcluded},
      {"!keep.d\n*.d\n", "keep.d", true, IgnoreVerdict::kExcluded},  // the last line decides
      {"# out\n\n   \n", "# out", true, IgnoreVerdict::kNone},
      {"\\#hash\n", "#hash", true, IgnoreVerdict::kExcluded},
      {"\\!bang\n", "!bang", true, IgnoreVerdict::kExcluded},
      {"trail   \n", "trail", true, IgnoreVerdict::kExcluded},
      {"sp\\ \n", "sp ", true, IgnoreVerdict::kExcluded},
      {"crlf\r\nnext", "crlf", true, IgnoreVerdict::kExcluded},
      {"crlf\r\nnext", "next", true, IgnoreVerdict::kExcluded},
      {"\357\273\277bom\n", "bom", true, IgnoreVerdict::kExcluded},  // a byte-order mark first
      {"a/**/z\n", "a/b/c/z", true, IgnoreVerdict::kExcluded},
      {"/\n!\n", "x", true, IgnoreVerdict::kNone},
      {"*\n!*/\n", "deep", true, IgnoreVerdict::kIncluded},
      // The last line's carriage return goes too: git ends the file with a
      // line feed first.
      {"foo\r", "foo", true, IgnoreVerdict::kExcluded},
      {"a\nfoo\r", "foo", true, IgnoreVerdict::kExcluded},
      // The literal start is compared first, so a "**" right after it
      // spans folders.
      {"a**/b\n", "ax/y/b", true, IgnoreVerdict::kExcluded},
      {"a**/b\n", "a/b", true, IgnoreVerdict::kExcluded},
      {"a**/b\n", "b/b", true, IgnoreVerdict::kNone},
      {"a/b**/c\n", "a/bx/y/c", true, IgnoreVerdict::kExcluded},
      {std::string_view("cut\0here\n", 9), "cut", true, IgnoreVerdict::kExcluded},  // a line ends at a NUL
  };
  for (const auto& c : cases) {
    // The empty base puts the list at the work tree's root, so a leading "/" in a row anchors to
    // the start of the path.
    const IgnoreList list = ParseIgnoreList(c.content, "");
    EXPECT_EQ(MatchIgnoreList(list, c.path, c.is_dir, false), c.want) << c.content << " for " << c.path;
  }
}

TEST(IgnoreRulesTest, AFolderFileSpeaksForItsFolderAndTheDeepestDecides) {
  // The leading "/" anchors to "sub/", not to the root: "sub/x" is excluded, while "sub/y/x" gets
  // no verdict.
  const IgnoreList sub = ParseIgnoreList("/x\n!keep\n", "sub/");
  const IgnoreList top = ParseIgnoreList("keep\nlater\n", "");
  EXPECT_EQ(MatchIgnoreList(sub, "sub/x", true, false), IgnoreVerdict::kExcluded);
  EXPECT_EQ(MatchIgnoreList(sub, "sub/y/x", true, false), IgnoreVerdict::kNone);
  EXPECT_EQ(MatchIgnoreList(sub, "x", true, false), IgnoreVerdict::kNone);  // not below its folder
  // The order is the precedence. With the two swapped, the top file's "keep" would decide
  // "sub/keep" before the "!keep" of the deeper file was read.
  const std::vector<const IgnoreList*> chain{&sub, &top};
  EXPECT_FALSE(IsIgnored(chain, "sub/keep", true, false));
  EXPECT_TRUE(IsIgnored(chain, "keep", true, false));
  EXPECT_TRUE(IsIgnored(chain, "sub/later", true, false));
  // Neither list has a matching line, and a path without any verdict is kept.
  EXPECT_FALSE(IsIgnored(chain, "sub/other", true, false));
}

// Random rule files and trees beside what `git check-ignore` says of each
// path, with core.ignoreCase off and on.
class IgnoreDifferential {
 public:
  // The paths and rules gathered by Run are not cleared afterwards, so one object serves one Run;
  // a second would take folders made in the first repository for existing ones.
  explicit IgnoreDifferential(unsigned seed) : rng_(seed) {}

  // The number of paths compared; the differences go to `diffs`.
  int Run(std::vector<std::string>& diffs) {
    testing::TempRepo repo;
    const std::string root = repo.work();
    // Each group has its own top folder and rule file, so its rules cannot reach another group,
    // and many independent rule sets fit into a single question to git.
    for (int g = 0; g < kGroups; ++g) MakeGroup(root, "g" + std::to_string(g) + "/");
    int compared = 0;
    // Both passes use the same tree and rules, so each path counts twice in the number returned.
    for (const bool fold : {false, true}) {
      const std::set<std::string> git_says = GitIgnored(root, fold);
      for (const auto& [path, is_dir] : paths_) {
        const bool ours = OursIgnored(path, is_dir, fold);
        // Git names only the paths it ignores; one missing from its answer is kept.
        const bool theirs = git_says.count(path) != 0;
        ++compared;
        if (ours == theirs) continue;
        // The slash stays in the group's name, so "g1/" does not also pick up the rule files of
        // "g10/".
        const std::string group = path.substr(0, path.find('/') + 1);
        std::string rules;
        for (const auto& [base, text] : rule_files_) {
          if (base.starts_with(group)) rules += " " + base + ".gitignore=\"" + testing::Visible(text) + "\"";
        }
        diffs.push_back("\"" + testing::Visible(path) + "\"" + (is_dir ? " (folder)" : "") +
                        (fold ? " ignoreCase" : "") + ": git " + (theirs ? "ignores" : "keeps") + ", ours " +
                        (ours ? "ignores" : "keeps") + ";" + rules);
      }
    }
    return compared;
  }

 private:
  static constexpr int kGroups = 100;
  // Attempts rather than paths: one attempt can add up to three paths, a folder for each step and
  // the last element, or none when it meets only paths already made.
  static constexpr int kPathsPerGroup = 12;

  template <size_t N>
  const char* Pick(const char* const (&from)[N]) {
    // Both ends of the distribution are included, hence N - 1.
    return from[std::uniform_int_distribution<size_t>(0, N - 1)(rng_)];
  }
  // The draw is one of 0 to 99, so 15 is true for the fifteen values 0 to 14, 0 is never true and
  // 100 always is.
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }

  // No name starts with ":", which git would read as a pathspec's magic.
  std::string RandomName() {
    // Names must hold no "/", since MakeGroup counts each as one path element. Upper and lower
    // case variants are separate paths here, so the tree needs a file system that tells them
    // apart.
    static constexpr const char* kNames[] = {"a",  "b",  "A",   "B",   "F",   "f",  "o",   "foo", "Foo", "FOO", "fOo",
                                             "ab", "aB", "x y", "ab ", "[F]", "*",  "a*b", "\\",  "\\f", "[",   "]",
                                             "a:", "-",  "a-b", "é",   "F.o", "ax", "b\v", "a\f", "\tb", "x",   "y",
                                             "fo", "oo", "#a",  "!a",  "a!",  "\r", "ba",  "aa",  "X"};
    return Pick(kNames);
  }

  std::string RandomRule() {
    // The pieces are joined without separators, so unfinished ones matter: "[[:" may be closed by
    // a later piece or stay open, and a final "\\" may escape whatever comes next.
    static constexpr const char* kPieces[] = {
        "a",           "b",           "A",    "B",     "F",     "f",       "o",           "oo",
        "x",           "*",           "**",   "?",     "/",     "**/",     "/**",         "/**/",
        "[a-b]",       "[A-B]",       "[F]",  "[f]",   "[!a]",  "[^F]",    "[[:upper:]]", "[[:lower:]]",
        "[[:alpha:]]", "[[:space:]]", "[[:",  "[[:a]", "[[:]",  "[[:x:]]", "[[::]]",      "\\F",
        "\\f",         "\\*",         "\\",   "[",     "]",     "-",       " ",           "\\ ",
        ":",           "[a-]",        "[]a]", "[!]a]", "[Z-a]", "[a-c-e]", "[\\]]",       "[[:digit:]-z]",
        "\\[",         "é",           "[é]",  "\v",    "\f",    "\t",      "#",           "[^a",
        "foo",         "Foo",         "a**",  "**b",   "*/",    "[:]"};
    std::string rule;
    // Of 100 rules about 9 start with "!", 3 with an escaped "!" and 3 with "#". This comes before
    // the optional "/", so that "!/a" can arise.
    if (Chance(15)) rule += Chance(60) ? "!" : (Chance(50) ? "\\!" : "#");
    if (Chance(20)) rule += "/";
    const int pieces = std::uniform_int_distribution<int>(1, 4)(rng_);
    for (int i = 0; i < pieces; ++i) rule += Pick(kPieces);
    if (Chance(20)) rule += "/";
    // Spaces go after the trailing "/", where trimming must uncover it again: "a/  " has to read
    // as the folder rule "a/".
    if (Chance(10)) rule += Chance(50) ? " " : "  ";
    return rule;
  }

  std::string RandomRuleFile() {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(1, 5)(rng_);
    for (int i = 0; i < lines; ++i) {
      text += RandomRule();
      // Lines before the last must end, or two rules would run together. The last one ends
      // properly in 70 of 100 files, in a bare carriage return in 12 and in nothing in 18.
      if (i + 1 < lines || Chance(70)) {
        text += Chance(20) ? "\r\n" : "\n";
      } else if (Chance(40)) {
        text += "\r";  // a carriage return ends the file
      }
    }
    return text;
  }

  void WriteRules(const std::string& root, const std::string& base) {
    const std::string text = RandomRuleFile();
    // The folder comes first, since opening a stream for writing does not create it.
    std::filesystem::create_directories(root + "/" + base);
    // Binary keeps the line ends as drawn, and the temporary stream closes at the end of the
    // statement, so the file is complete before git reads it.
    std::ofstream(root + "/" + base + ".gitignore", std::ios::binary) << text;
    rule_files_[base] = text;
    lists_[base] = ParseIgnoreList(text, base);
  }

  void MakeGroup(const std::string& root, const std::string& group) {
    // OursIgnored looks the group's list up with at(), which throws if it is absent, so every
    // group gets a rule file.
    WriteRules(root, group);
    for (int i = 0; i < kPathsPerGroup; ++i) {
      std::string path = group;
      const int depth = std::uniform_int_distribution<int>(1, 3)(rng_);
      bool ok = true;
      for (int d = 0; d < depth && ok; ++d) {
        const std::string name = RandomName();
        if (d > 0) path += "/";
        path += name;
        // An element with another below it has to be a folder; only the last one may be either.
        const bool dir = d + 1 < depth || Chance(50);
        auto [it, fresh] = kinds_.emplace(path, dir);
        // A path keeps the kind it got first. If "g0/a" was drawn as a file, a later "g0/a/b"
        // stops at "a"; if it was a folder and is now drawn as a last element that is a file, it
        // simply stays a folder.
        ok = it->second == dir || (d + 1 == depth && it->second);
        if (!ok) break;
        // A file is asked about without being made: to git, as to the
        // walk, what is not a folder is a file.
        if (fresh && dir) std::filesystem::create_directories(root + "/" + path);
        // Only new paths are added, so none is compared twice in one pass.
        if (fresh) paths_.emplace_back(path, dir);
        // Now and then a folder has rules of its own.
        if (fresh && dir && Chance(8)) WriteRules(root, path + "/");
      }
    }
  }

  std::set<std::string> GitIgnored(const std::string& root, bool fold) const {
    std::string input;
    // Names hold tabs and carriage returns, so a zero byte, which no path can contain, ends each
    // one; "-z" makes git read and write them that way, without quoting.
    for (const auto& p : paths_) input += p.first + '\0';
    base::Command cmd;
    cmd.path = "git";
    // "-c" sets the option for this one command and has to stand before the subcommand.
    // "--no-index" makes git judge by the rules alone, whatever its index holds.
    cmd.args = {"-c", fold ? "core.ignoreCase=true" : "core.ignoreCase=false", "check-ignore", "--no-index", "--stdin",
                "-z"};
    cmd.dir = root;
    cmd.stdin_text = input;
    cmd.stdout_to = base::Output::Capture();
    cmd.stderr_to = base::Output::Capture();
    auto r = base::RunCommand(base::Background(), cmd);
    // Exit code 1 means that no path was ignored, which is a valid answer; other nonzero codes are
    // failures.
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.stderr_text;
    std::set<std::string> out;
    std::string_view rest = r.stdout_text;
    while (!rest.empty()) {
      const size_t nul = rest.find('\0');
      out.emplace(rest.substr(0, nul));
      // Without the test for npos, nul + 1 would wrap to 0 on an unended last name and the loop
      // would never finish.
      rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    }
    return out;
  }

  // As the walk meets the path: each folder on the way with the rules read
  // so far, the deepest folder's first.
  bool OursIgnored(const std::string& path, bool is_dir, bool fold) const {
    const std::string group = path.substr(0, path.find('/') + 1);
    std::vector<const IgnoreList*> chain{&lists_.at(group)};
    // Starts after the group's name, so the group folder itself is not judged. For "g0/a/b" the
    // first round asks about the folder "g0/a", the second about the whole path with its own kind.
    for (size_t at = group.size();;) {
      const size_t slash = path.find('/', at);
      const std::string here = path.substr(0, slash);
      const bool last = slash == std::string::npos;
      // An excluded folder settles everything below it: the walk would not enter, so a deeper "!"
      // cannot bring a path back.
      if (IsIgnored(chain, here, last ? is_dir : true, fold)) return true;
      if (last) return false;
      // Read only after the folder itself was judged, since a folder's own file speaks for what is
      // below it. It goes to the front because the deepest file takes precedence.
      if (auto it = lists_.find(here + "/"); it != lists_.end()) chain.insert(chain.begin(), &it->second);
      at = slash + 1;
    }
  }

  // One generator feeds every draw in order, so adding or removing a draw anywhere changes all the
  // trees and rules that follow for the same seed.
  std::mt19937 rng_;
  std::map<std::string, bool> kinds_;                // path: whether a folder
  std::vector<std::pair<std::string, bool>> paths_;  // in the order made
  std::map<std::string, std::string> rule_files_;    // folder: content
  // Keyed by folder with its trailing "/", unlike kinds_, so a lookup must add it. The chain in
  // OursIgnored points into this map.
  std::map<std::string, IgnoreList> lists_;
};

TEST(IgnoreRulesTest, AgreesWithGitOnRandomRulesAndTrees) {
  for (const unsigned seed : testing::DiffSeeds()) {
    std::vector<std::string> diffs;
    const int compared = IgnoreDifferential(seed).Run(diffs);
    std::printf("seed %u: %d paths compared with git\n", seed, compared);
    // Guards against an empty pass: with hardly any paths made, no differences would prove
    // nothing.
    EXPECT_GT(compared, 1000);
    EXPECT_TRUE(diffs.empty()) << diffs.size() << " of " << compared << " paths differ with seed " << seed;
    // At most 30 differences are printed in full; the total is in the message above.
    for (size_t i = 0; i < diffs.size() && i < 30; ++i) ADD_FAILURE() << diffs[i];
  }
}

}  // namespace
}  // namespace git
