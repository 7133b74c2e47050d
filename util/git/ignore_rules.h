// Git's ignore rules, read and matched the way git reads the work tree:
// the lines of an ignore file, the glob syntax git matches them with, and
// the precedence of the files (the deepest folder's file first, then the
// repository's exclusions, then the user's). Used to follow git's own walk,
// which never enters a folder its rules exclude.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace git {

// Whether `text` matches the glob `pattern`: "?" and "*" match any
// character but "/", "[...]" a set ("!" or "^" first negates it; ranges and
// "[:alpha:]"-style classes), "\" takes the next character as it is. With
// `pathname`, "**" between slashes (or at either end) matches across
// folders, "**/" also none; elsewhere "**" is "*". `fold`: the text's and
// the pattern's letters are lowered, except an escaped letter and the
// single letters of a set, which stay as written (a range takes both cases).
// The work is bounded whatever the pattern: `steps`, when given, gets the
// number of pattern tails matched against a text tail, at most one per pair
// of positions.
bool WildMatch(std::string_view pattern, std::string_view text, bool pathname, bool fold, size_t* steps = nullptr);

// One line of an ignore file.
struct IgnorePattern {
  std::string glob;       // without "!", the leading and the trailing "/"
  bool negated = false;   // "!": re-includes what an earlier line excluded
  bool dir_only = false;  // trailing "/": matches folders only
  bool basename = false;  // no "/" inside: matched against the last element only
  size_t literal = 0;     // the length of the glob's start that has no pattern character
};

// The lines of one ignore file, which apply below its folder.
struct IgnoreList {
  std::string base;  // the folder, relative to the work tree's root: "" or "a/b/"
  std::vector<IgnorePattern> patterns;
};

// The patterns of a file's content: blank lines and "#" comments left out,
// trailing spaces trimmed unless escaped, a carriage return ending a line
// (the last one too) dropped, a line cut at a NUL, a leading byte-order
// mark skipped.
IgnoreList ParseIgnoreList(std::string_view content, std::string base);

enum class IgnoreVerdict { kNone, kExcluded, kIncluded };

// The verdict of one list for `path` (relative to the work tree's root,
// below the list's folder): its last matching line decides.
IgnoreVerdict MatchIgnoreList(const IgnoreList& list, std::string_view path, bool is_dir, bool fold);

// Whether git leaves `path` out: the lists in order of precedence, the
// first one with a verdict deciding.
bool IsIgnored(const std::vector<const IgnoreList*>& by_precedence, std::string_view path, bool is_dir, bool fold);

}  // namespace git
