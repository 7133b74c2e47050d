#include "util/git/ignore_rules.h"

#include <gtest/gtest.h>

namespace git {
namespace {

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildMatch(c.pattern, c.text, c.pathname, c.fold), c.want)
        << c.pattern << " against " << c.text << (c.pathname ? " (paths)" : "") << (c.fold ? " (any case)" : "");
  }
}

TEST(IgnoreRulesTest, WhatAFileExcludes) {
  struct Case {
    const char* content;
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
  };
  for (const auto& c : cases) {
    const IgnoreList list = ParseIgnoreList(c.content, "");
    EXPECT_EQ(MatchIgnoreList(list, c.path, c.is_dir, false), c.want) << c.content << " for " << c.path;
  }
}

TEST(IgnoreRulesTest, AFolderFileSpeaksForItsFolderAndTheDeepestDecides) {
  const IgnoreList sub = ParseIgnoreList("/x\n!keep\n", "sub/");
  const IgnoreList top = ParseIgnoreList("keep\nlater\n", "");
  EXPECT_EQ(MatchIgnoreList(sub, "sub/x", true, false), IgnoreVerdict::kExcluded);
  EXPECT_EQ(MatchIgnoreList(sub, "sub/y/x", true, false), IgnoreVerdict::kNone);
  EXPECT_EQ(MatchIgnoreList(sub, "x", true, false), IgnoreVerdict::kNone);  // not below its folder
  const std::vector<const IgnoreList*> chain{&sub, &top};
  EXPECT_FALSE(IsIgnored(chain, "sub/keep", true, false));
  EXPECT_TRUE(IsIgnored(chain, "keep", true, false));
  EXPECT_TRUE(IsIgnored(chain, "sub/later", true, false));
  EXPECT_FALSE(IsIgnored(chain, "sub/other", true, false));
}

}  // namespace
}  // namespace git
