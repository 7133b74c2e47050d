#include "util/string/string.h"

#include <re2/re2.h>

#include "libs/base/core/text.h"

namespace stringutil {

namespace {

// Compiled once, when the program starts.
const RE2 kOrgNameRe{std::string(kOrgNamePattern)};

// A reader of one mail address in the standard message syntax: an address
// alone ("a@b.c") or a display name with the address in angle brackets
// ("A. Name <a@b.c>"), with comments and folding white space allowed
// between the parts. Non-ASCII text counts as atom text, as mail clients
// send it.
class AddressReader {
 public:
  explicit AddressReader(std::string_view s) : s_(s) {}

  bool ReadSingleAddress() {
    SkipCFWS();
    if (!ReadAddress()) return false;
    SkipCFWS();
    return pos_ == s_.size();
  }

 private:
  static bool IsAtext(unsigned char c) {
    if (c >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return s_[pos_]; }

  bool ReadAddress() {
    // The plain form first; on failure start again with a display name.
    size_t start = pos_;
    if (ReadAddrSpec()) {
      size_t after = pos_;
      SkipCFWS();
      if (AtEnd()) {
        pos_ = after;
        return true;
      }
    }
    pos_ = start;
    if (!AtEnd() && Peek() != '<') {
      if (!ReadPhrase()) return false;
    }
    SkipCFWS();
    if (AtEnd() || Peek() != '<') return false;
    ++pos_;
    SkipCFWS();
    if (!ReadAddrSpec()) return false;
    SkipCFWS();
    if (AtEnd() || Peek() != '>') return false;
    ++pos_;
    return true;
  }

  // local-part "@" domain
  bool ReadAddrSpec() {
    SkipCFWS();
    if (AtEnd()) return false;
    if (Peek() == '"') {
      if (!ReadQuotedString()) return false;
    } else if (!ReadDotAtom()) {
      return false;
    }
    SkipCFWS();
    if (AtEnd() || Peek() != '@') return false;
    ++pos_;
    SkipCFWS();
    if (AtEnd()) return false;
    if (Peek() == '[') return ReadDomainLiteral();
    return ReadDotAtom();
  }

  // Atoms joined by single dots, none empty.
  bool ReadDotAtom() {
    if (!ReadAtom()) return false;
    while (!AtEnd() && Peek() == '.') {
      ++pos_;
      if (!ReadAtom()) return false;
    }
    return true;
  }

  bool ReadAtom() {
    size_t start = pos_;
    while (!AtEnd() && IsAtext(static_cast<unsigned char>(Peek()))) ++pos_;
    return pos_ > start;
  }

  bool ReadQuotedString() {
    ++pos_;  // the opening quote
    while (!AtEnd()) {
      char c = Peek();
      ++pos_;
      if (c == '"') return true;
      if (c == '\\') {
        if (AtEnd()) return false;
        ++pos_;
      } else if (c == '\r' || c == '\n') {
        return false;
      }
    }
    return false;
  }

  bool ReadDomainLiteral() {
    ++pos_;  // "["
    while (!AtEnd()) {
      char c = Peek();
      ++pos_;
      if (c == ']') return true;
      if (c == '[' || c == '\\') return false;
    }
    return false;
  }

  // One or more words (atoms, dotted atoms or quoted strings).
  bool ReadPhrase() {
    int words = 0;
    for (;;) {
      SkipCFWS();
      if (AtEnd()) break;
      char c = Peek();
      if (c == '"') {
        if (!ReadQuotedString()) return false;
      } else if (IsAtext(static_cast<unsigned char>(c)) || c == '.') {
        while (!AtEnd() && (IsAtext(static_cast<unsigned char>(Peek())) || Peek() == '.')) ++pos_;
      } else {
        break;
      }
      ++words;
    }
    return words > 0;
  }

  // Folding white space and (nested) comments.
  void SkipCFWS() {
    for (;;) {
      while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) ++pos_;
      if (AtEnd() || Peek() != '(') return;
      int depth = 0;
      while (!AtEnd()) {
        char c = Peek();
        ++pos_;
        if (c == '\\' && !AtEnd()) {
          ++pos_;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          if (--depth == 0) break;
        }
      }
      if (depth != 0) {
        // An unclosed comment: leave the reader where nothing can match.
        pos_ = s_.size() + 1;
        return;
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

void EndItem(std::string& cur, std::vector<std::string>& out) {
  std::string_view t = base::TrimSpace(cur);
  if (!t.empty()) out.emplace_back(t);
  cur.clear();
}

}  // namespace

std::string RemoveSubString(std::string_view text, std::string_view part) {
  std::string out;
  if (part.empty()) {
    out = text;
  } else {
    size_t i = 0;
    for (;;) {
      size_t j = text.find(part, i);
      if (j == std::string_view::npos) break;
      out.append(text.substr(i, j - i));
      i = j + part.size();
    }
    out.append(text.substr(i));
  }
  return std::string(base::TrimSpace(out));
}

bool ValidEmail(std::string_view text) {
  AddressReader r(text);
  return r.ReadSingleAddress();
}

std::vector<std::string> SplitCommaSeparatedString(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::string cur;
  bool escaped = false;
  // Only the ASCII backslash and comma are special, and neither byte occurs
  // inside a multi-byte UTF-8 character, so a byte walk reads characters.
  for (char c : text) {
    if (escaped) {
      if (c != ',') cur.push_back('\\');
      cur.push_back(c);
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == ',') {
      EndItem(cur, out);
    } else {
      cur.push_back(c);
    }
  }
  EndItem(cur, out);
  return out;
}

bool CheckIfPathSeparatorExistsInRelativePath(std::string_view first, std::string_view path, std::string_view second) {
  std::string p1 = std::string(first) + "/";
  if (path.substr(0, p1.size()) == p1) path.remove_prefix(p1.size());
  std::string p2 = std::string(second) + "/";
  if (path.substr(0, p2.size()) == p2) path.remove_prefix(p2.size());
  return path.find('/') != std::string_view::npos;
}

bool MatchesOrgNamePattern(std::string_view name) {
  return RE2::FullMatch(re2::StringPiece(name.data(), name.size()), kOrgNameRe);
}

}  // namespace stringutil
