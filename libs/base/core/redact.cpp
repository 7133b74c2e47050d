#include "libs/base/core/redact.h"

#include <cctype>

namespace base {

namespace {

bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Ends an address's authority part.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' ||
         c == '<' || c == '>';
}

}  // namespace

std::string RedactURLsInText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    // The scheme runs back from the separator over scheme characters.
    size_t start = sep;
    while (start > i && IsSchemeChar(text[start - 1], false)) --start;
    while (start < sep && !IsSchemeChar(text[start], true)) ++start;
    size_t auth = sep + 3;
    size_t end = auth;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    // The user information ends at the last "@" of the authority.
    size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    out.append(text.substr(i, auth - i));
    if (start < sep && at != std::string_view::npos && at >= auth && at < end) {
      i = at + 1;
    } else {
      i = auth;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string RedactURL(std::string_view url) { return RedactURLsInText(url); }

}  // namespace base
