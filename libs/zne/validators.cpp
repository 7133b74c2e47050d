#include "libs/zne/internal.h"

namespace zne {

bool validStringID(const std::string* v) {
  if (v == nullptr || v->empty() || *v == "." || *v == "..") return false;
  for (char c : *v) {
    if (c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') return false;
  }
  return true;
}

namespace {

// A parser of one address in the mail address syntax (RFC 5322, section
// 3.4), with comments and folding white space allowed where it allows them.
class AddressParser {
 public:
  explicit AddressParser(std::string_view s) : s_(s) {}

  bool ParseSingle() {
    if (!SkipCFWS()) return false;
    size_t start = pos_;
    // A bare address first; otherwise a display name and an angle address.
    if (AddrSpec() && SkipCFWS() && pos_ == s_.size()) return true;
    pos_ = start;
    if (Peek() != '<') {
      if (!Phrase()) return false;
    }
    if (!SkipCFWS() || !Consume('<')) return false;
    if (!AddrSpec() || !Consume('>')) return false;
    return SkipCFWS() && pos_ == s_.size();
  }

 private:
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool Consume(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  static bool IsAtext(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;  // UTF-8 in names and addresses
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
  }
  static bool IsVchar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x7e) || u >= 0x80;
  }

  // Folding white space and comments; false on an unclosed comment.
  bool SkipCFWS() {
    for (;;) {
      char c = Peek();
      if (c == ' ' || c == '\t') {
        ++pos_;
      } else if (c == '\r' && pos_ + 2 < s_.size() && s_[pos_ + 1] == '\n' &&
                 (s_[pos_ + 2] == ' ' || s_[pos_ + 2] == '\t')) {
        pos_ += 3;
      } else if (c == '(') {
        if (!Comment()) return false;
      } else {
        return true;
      }
    }
  }

  bool Comment() {
    int depth = 0;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) return false;
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  bool Atom(bool dots) {
    size_t start = pos_;
    while (pos_ < s_.size() && (IsAtext(s_[pos_]) || (dots && s_[pos_] == '.'))) ++pos_;
    if (pos_ == start) return false;
    if (!dots) return true;
    std::string_view a = s_.substr(start, pos_ - start);
    return a.front() != '.' && a.back() != '.' && a.find("..") == std::string_view::npos;
  }

  bool QuotedString() {
    if (!Consume('"')) return false;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (pos_ >= s_.size() || !(IsVchar(s_[pos_]) || s_[pos_] == ' ' || s_[pos_] == '\t')) return false;
        ++pos_;
      } else if (!(IsVchar(c) || c == ' ' || c == '\t')) {
        return false;
      }
    }
    return false;
  }

  bool AddrSpec() {
    // Local part: a dot-atom or a quoted string.
    if (Peek() == '"') {
      if (!QuotedString()) return false;
    } else if (!Atom(true)) {
      return false;
    }
    if (!Consume('@')) return false;
    if (Consume('[')) {
      size_t start = pos_;
      while (pos_ < s_.size() && s_[pos_] != ']' && s_[pos_] != '[' && s_[pos_] != '\\' && IsVchar(s_[pos_])) {
        ++pos_;
      }
      return pos_ > start && Consume(']');
    }
    return Atom(true);
  }

  // A display name: one or more words (atoms, with dots as in the obsolete
  // form, or quoted strings).
  bool Phrase() {
    int words = 0;
    for (;;) {
      size_t save = pos_;
      if (!SkipCFWS()) return false;
      bool ok = Peek() == '"' ? QuotedString() : AtomWithDots();
      if (!ok) {
        pos_ = save;
        break;
      }
      ++words;
    }
    return words > 0;
  }

  bool AtomWithDots() {
    size_t start = pos_;
    while (pos_ < s_.size() && (IsAtext(s_[pos_]) || s_[pos_] == '.')) ++pos_;
    return pos_ > start;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

bool validEmail(std::string_view v) { return AddressParser(v).ParseSingle(); }

}  // namespace zne
