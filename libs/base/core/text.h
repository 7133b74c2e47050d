// Text operations over UTF-8 that messages, names and tables need: trimming,
// splitting, case mapping and comparison, edit distance, snake case and title case.
// Invalid bytes read as U+FFFD, one per byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/lifetime.h"

namespace base {

// `s` without leading and trailing Unicode white space (unicode::IsSpace).
std::string_view TrimSpace(std::string_view s ZN_LIFETIMEBOUND);
template <OwnedString S>
std::string_view TrimSpace(const S& s ZN_LIFETIMEBOUND) {
  return TrimSpace(std::string_view(s));
}
// `s` split around runs of Unicode white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s ZN_LIFETIMEBOUND);
template <OwnedString S>
std::vector<std::string_view> Fields(const S& s ZN_LIFETIMEBOUND) {
  return Fields(std::string_view(s));
}
// The pieces of `s` between each `sep`, in order, empty ones kept: n
// separators give n+1 pieces, so "" gives one empty piece. Callers that want
// trimmed or non-empty pieces filter the result.
std::vector<std::string_view> Split(std::string_view s ZN_LIFETIMEBOUND, char sep);
template <OwnedString S>
std::vector<std::string_view> Split(const S& s ZN_LIFETIMEBOUND, char sep) {
  return Split(std::string_view(s), sep);
}

// Simple (one-to-one) case mappings of every character; ASCII text takes a
// fast path. Invalid bytes are kept as they are.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// ASCII-only mappings: other bytes are unchanged.
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);
// `s` with its first character in upper case (the rest unchanged).
std::string UpperFirst(std::string_view s);

// Equality under Unicode simple case folding, code point by code point:
// "Été" equals "éTÉ" and "k" equals KELVIN SIGN (U+212A), but "ß" does not
// equal "SS". Invalid bytes read as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

// Levenshtein distance counted over code points, each insertion, deletion
// and substitution costing 1.
size_t Levenshtein(std::string_view a, std::string_view b);

// Snake case: a space goes between a lower-case ASCII letter and an
// upper-case ASCII letter that follows it; white space is trimmed and each run
// of it becomes one space; each character of `drop` is deleted and each ".",
// "_" and "-" becomes a space; the words are joined with "_". Case is not
// changed (lower-case the result where wanted).
std::string SnakeCase(std::string_view s, std::string_view drop = "");

// Title case: the first character of each word in upper case (title case
// mapping), everything else unchanged. A word starts at the beginning, after
// Unicode white space, and after an ASCII character other than a letter, a
// digit or "_": "(to be" becomes "(To Be".
std::string TitleCase(std::string_view s);

// The most bytes of a user's value that a message quotes.
inline constexpr size_t kEchoLimit = 256;
// A user's value as a message quotes it: `s` itself when it is at most
// `limit` bytes long, else its first bytes up to `limit` (not splitting a
// character) and a mark that it was cut, which says the whole length:
// "abc...[cut, 10485760 bytes in all]".
std::string Bounded(std::string_view s, size_t limit = kEchoLimit);

// `s` as one word of a shell command line, for a remedy to show: as it is
// when it holds only ASCII letters, digits and characters the shell leaves
// alone (/._-+@%:,~, the ~ not first), else in double quotes with ", \, $
// and ` escaped. "" is quoted, so that it stays a word.
std::string ShellWord(std::string_view s);

}  // namespace base
