// Small text helpers the migration services share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stringutil {

// Removes every occurrence of `part`, then trims white space at both ends.
std::string RemoveSubString(std::string_view text, std::string_view part);
// Whether the whole text is exactly one mail address ("Name <a@b.c>" counts;
// a list of two does not).
bool ValidEmail(std::string_view text);
// Splits at commas; a backslash keeps the comma after it ("x\,y" is one
// item "x,y") and stays in front of any other character. Items are trimmed
// and empty ones dropped.
std::vector<std::string> SplitCommaSeparatedString(std::string_view text);
// Whether `path` still holds a "/" once the leading folders `first` and
// then `second` are taken off: whether a file lies deeper than directly
// inside the folder `second` below `first`.
bool CheckIfPathSeparatorExistsInRelativePath(std::string_view first, std::string_view path, std::string_view second);

// The letters, digits, hyphens, full stops and underscores an organization
// name may hold, as a pattern.
inline constexpr std::string_view kOrgNamePattern = R"(^[a-zA-Z0-9\-._]+$)";
// Whether `name` matches kOrgNamePattern (one character at least).
bool MatchesOrgNamePattern(std::string_view name);

}  // namespace stringutil
