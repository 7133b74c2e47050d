/*
 * Cuts, maps, compares and quotes UTF-8 text held in string views. Much of it steps through the
 * text with utf8::DecodeRune, advancing by the size it reports, and asks the unicode functions
 * about white space and case; other parts work on plain bytes. Trimming and splitting return views
 * into the caller's text, which must outlive them, while the mapping and quoting functions build
 * new strings. No state is kept between calls.
 */
#include "libs/base/core/text.h"

#include <algorithm>

#include "libs/base/core/unicode.h"
#include "libs/base/core/utf8.h"

namespace base {
namespace {

// A real U+FFFD in the text takes three bytes, so the size of 1 is what marks a failed decode.
bool IsInvalid(const utf8::Decoded& d) { return d.rune == utf8::kRuneError && d.size == 1; }

// Applies `map` to every character; invalid bytes pass unchanged.
template <class Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  // This is a first estimate, as a mapping can change a character's length: KELVIN SIGN has three
  // bytes and its lower case "k" has one.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // The cast needs a map that keeps ASCII within ASCII, as unicode::ToLower and
      // unicode::ToUpper do.
      out += static_cast<char>(map(b));
      ++i;
      continue;
    }
    auto d = utf8::DecodeRune(s.substr(i));
    if (IsInvalid(d)) {
      out += s[i];
    } else {
      utf8::AppendRune(out, map(d.rune));
    }
    i += static_cast<size_t>(d.size);
  }
  return out;
}

bool IsASCIIWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = utf8::DecodeRune(s);
    // An invalid byte counts as content and ends the trimming, so " \xff " becomes "\xff".
    if (IsInvalid(d) || !unicode::IsSpace(d.rune)) break;
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  while (!s.empty()) {
    auto d = utf8::DecodeLastRune(s);
    if (IsInvalid(d) || !unicode::IsSpace(d.rune)) break;
    s.remove_suffix(static_cast<size_t>(d.size));
  }
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_field = false;
  while (i < s.size()) {
    auto d = utf8::DecodeRune(s.substr(i));
    const bool space = !IsInvalid(d) && unicode::IsSpace(d.rune);
    // A field closes at the first white space after it. In "ab c", start is 0 and i is 2 at the
    // space, which gives "ab".
    if (space && in_field) {
      out.push_back(s.substr(start, i - start));
      in_field = false;
    } else if (!space && !in_field) {
      start = i;
      in_field = true;
    }
    i += static_cast<size_t>(d.size);
  }
  if (in_field) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t at = s.find(sep);
    // Pushing before the end test keeps the last piece, even an empty one: "a," gives "a", then s
    // is empty and gives "".
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::string ToLower(std::string_view s) { return MapRunes(s, unicode::ToLower); }
std::string ToUpper(std::string_view s) { return MapRunes(s, unicode::ToUpper); }

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

std::string UpperFirst(std::string_view s) {
  if (s.empty()) return {};
  auto d = utf8::DecodeRune(s);
  if (IsInvalid(d)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  utf8::AppendRune(out, unicode::ToUpper(d.rune));
  // The skip uses the size of the original character, since its upper case may have another
  // length.
  out.append(s.substr(static_cast<size_t>(d.size)));
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (unicode::ToLower(ca) != unicode::ToLower(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    // Invalid bytes read as U+FFFD, so they equal each other.
    auto da = utf8::DecodeRune(a.substr(i));
    auto db = utf8::DecodeRune(b.substr(j));
    if (da.rune != db.rune && unicode::FoldCase(da.rune) != unicode::FoldCase(db.rune)) {
      return false;
    }
    // Each side advances by its own size: "k" is one byte and U+212A is three.
    i += static_cast<size_t>(da.size);
    j += static_cast<size_t>(db.size);
  }
  return i == a.size() && j == b.size();
}

size_t Levenshtein(std::string_view a, std::string_view b) {
  const std::u32string ra = utf8::ToRunes(a), rb = utf8::ToRunes(b);
  if (ra.empty()) return rb.size();
  if (rb.empty()) return ra.size();
  std::vector<size_t> row(rb.size() + 1);
  for (size_t j = 0; j <= rb.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= ra.size(); ++i) {
    size_t diag = row[0];  // distance of ra[:i-1] to rb[:j-1]
    row[0] = i;
    for (size_t j = 1; j <= rb.size(); ++j) {
      const size_t up = row[j];
      const size_t sub = diag + (ra[i - 1] == rb[j - 1] ? 0 : 1);
      // One row is enough, as diag keeps the value from the row above that the last step
      // overwrote. For "ab" and "b" the row goes from 0 1 to 1 1 and then 2 1, so the distance is
      // 1.
      row[j] = std::min({up + 1, row[j - 1] + 1, sub});
      diag = up;
    }
  }
  return row[rb.size()];
}

std::string SnakeCase(std::string_view s, std::string_view drop) {
  // Split camel case at each lower-to-upper step.
  std::string spaced;
  spaced.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    spaced += s[i];
    // Only a lower-to-upper pair splits, so "myHTTPServer" becomes "my HTTPServer".
    if (i + 1 < s.size() && s[i] >= 'a' && s[i] <= 'z' && s[i + 1] >= 'A' && s[i + 1] <= 'Z') {
      spaced += ' ';
    }
  }
  // Dropping and separator replacement act on the trimmed, single-spaced
  // text; the word split below makes the spacing final.
  std::string words;
  words.reserve(spaced.size());
  for (std::string_view f : Fields(spaced)) {
    if (!words.empty()) words += ' ';
    for (char c : f) {
      if (drop.find(c) != std::string_view::npos) continue;
      // A separator beside white space leaves two spaces in a row, as in "a. b", and the second
      // Fields call takes them as one gap.
      words += (c == '.' || c == '_' || c == '-') ? ' ' : c;
    }
  }
  std::string out;
  out.reserve(words.size());
  for (std::string_view f : Fields(words)) {
    if (!out.empty()) out += '_';
    out.append(f);
  }
  return out;
}

std::string TitleCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool word_start = true;
  size_t i = 0;
  while (i < s.size()) {
    auto d = utf8::DecodeRune(s.substr(i));
    if (IsInvalid(d)) {
      out += s[i];
      word_start = false;
      ++i;
      continue;
    }
    const char32_t r = d.rune;
    if (word_start) {
      utf8::AppendRune(out, unicode::ToTitle(r));
    } else {
      out.append(s.substr(i, static_cast<size_t>(d.size)));
    }
    if (r < 0x80) {
      word_start = !IsASCIIWordChar(static_cast<unsigned char>(r));
    } else {
      word_start = unicode::IsSpace(r);
    }
    i += static_cast<size_t>(d.size);
  }
  return out;
}

std::string Bounded(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  // Whole characters up to the limit; an invalid byte counts as one.
  size_t cut = 0;
  // The text is longer than limit here, so there is a byte to decode at each cut.
  while (cut < limit) {
    auto d = utf8::DecodeRune(s.substr(cut));
    if (cut + static_cast<size_t>(d.size) > limit) break;
    cut += static_cast<size_t>(d.size);
  }
  return std::string(s.substr(0, cut)) + "...[cut, " + std::to_string(s.size()) + " bytes in all]";
}

std::string ShellWord(std::string_view s) {
  // A leading ~ is a home folder to the shell; elsewhere it is itself.
  const bool plain = !s.empty() && !s.starts_with('~') && std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
           std::string_view("/._-+@%:,~").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    // Inside double quotes the shell still reads these four, so each gets a backslash: a$b becomes
    // "a\$b".
    if (std::string_view("\"\\$`").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace base
