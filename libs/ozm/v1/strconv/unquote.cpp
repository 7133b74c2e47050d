/*
 * Turns double-quoted literals into the strings they stand for. Unquote and UnquoteStandard both
 * check the quotes, return simple bodies by a short cut, and otherwise take one character or
 * escape at a time from UnquoteChar, going on with the tail it returns. Unquote also copies
 * "${...}" through undecoded, which UnquoteStandard does not know. Failures are reported as
 * ErrSyntax.
 */
#include "libs/ozm/v1/strconv/unquote.h"

#include "libs/base/core/utf8.h"

namespace ozm1::strconv {

const base::Error ErrSyntax = base::Error::New("invalid syntax");

namespace {

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

void Append(std::string& out, const UnquotedChar& c) {
  if (c.value < 0x80 || !c.multibyte) {
    out.push_back(static_cast<char>(c.value));
  } else {
    base::utf8::AppendRune(out, c.value);
  }
}

base::Result<UnquotedChar> Fail() { return {{}, ErrSyntax}; }

}  // namespace

// Decodes the first character or escape of s. The tail is a view into s, so it is valid only while
// the text behind s is. A bare quote of the given kind is refused, as it would have ended the
// literal.
base::Result<UnquotedChar> UnquoteChar(std::string_view s, char quote) {
  if (s.empty()) return Fail();
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return Fail();
  if (c >= 0x80) {
    auto d = base::utf8::DecodeRune(s);
    return {{d.rune, true, s.substr(static_cast<size_t>(d.size))}, {}};
  }
  if (c != '\\') return {{c, false, s.substr(1)}, {}};
  if (s.size() <= 1) return Fail();
  char e = s[1];
  std::string_view rest = s.substr(2);
  switch (e) {
    case 'a': return {{7, false, rest}, {}};
    case 'b': return {{8, false, rest}, {}};
    case 'f': return {{12, false, rest}, {}};
    case 'n': return {{10, false, rest}, {}};
    case 'r': return {{13, false, rest}, {}};
    case 't': return {{9, false, rest}, {}};
    case 'v': return {{11, false, rest}, {}};
    case '\\': return {{'\\', false, rest}, {}};
    case '\'':
    case '"':
      // Only the surrounding kind of quote may be escaped, so \' fails inside double quotes.
      if (e != quote) return Fail();
      return {{static_cast<char32_t>(e), false, rest}, {}};
    case 'x':
    case 'u':
    case 'U': {
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (rest.size() < n) return Fail();
      char32_t v = 0;
      for (size_t i = 0; i < n; ++i) {
        int d = HexVal(rest[i]);
        if (d < 0) return Fail();
        v = v * 16 + static_cast<char32_t>(d);
      }
      if (e == 'x') return {{v, false, rest.substr(n)}, {}};
      // Eight hex digits fill exactly 32 bits, so v cannot have overflowed before this check.
      if (v > base::utf8::kMaxRune) return Fail();
      return {{v, true, rest.substr(n)}, {}};
    }
    default:
      if (e >= '0' && e <= '7') {
        // Exactly three octal digits are needed, this one and two more: \101 gives 1, then 8, then
        // 65, the letter A.
        char32_t v = static_cast<char32_t>(e - '0');
        if (rest.size() < 2) return Fail();
        for (size_t i = 0; i < 2; ++i) {
          char d = rest[i];
          if (d < '0' || d > '7') return Fail();
          v = v * 8 + static_cast<char32_t>(d - '0');
        }
        if (v > 255) return Fail();
        return {{v, false, rest.substr(2)}, {}};
      }
      return Fail();
  }
}

base::Result<std::string> Unquote(std::string_view in) {
  size_t n = in.size();
  // The length test must come first: it guards the indexing, and a lone quote would otherwise
  // match itself as both ends.
  if (n < 2 || in[0] != in[n - 1] || in[0] != '"') return ErrSyntax;
  std::string_view s = in.substr(1, n - 2);
  bool has_dollar = s.find('$') != std::string_view::npos;
  bool has_brace = s.find('{') != std::string_view::npos;
  // A raw newline is refused at once unless a '$' or '{' is present. With a '$' the loop below
  // decides, and it lets newlines through only inside "${...}".
  if (!has_dollar && !has_brace && s.find('\n') != std::string_view::npos) return ErrSyntax;
  if (s.find('\\') == std::string_view::npos && s.find('"') == std::string_view::npos && !has_dollar) {
    return std::string(s);
  }
  std::string out;
  out.reserve(3 * (n - 2) / 2);
  while (!s.empty()) {
    if (s.size() >= 2 && s[0] == '$' && s[1] == '{') {
      // An interpolation is copied through undecoded up to its matching brace.
      out += "${";
      s.remove_prefix(2);
      int depth = 1;
      // Braces are counted after they are copied, so the closing one is part of the output. For
      // "${a{b}c}" the depth runs 1, 2, 1, 0.
      while (!s.empty() && depth > 0) {
        auto d = base::utf8::DecodeRune(s);
        if (d.rune == base::utf8::kRuneError) return ErrSyntax;
        out.append(s.substr(0, static_cast<size_t>(d.size)));
        s.remove_prefix(static_cast<size_t>(d.size));
        if (d.rune == '{') ++depth;
        if (d.rune == '}') --depth;
      }
      if (depth != 0) return ErrSyntax;
      continue;
    }
    if (s[0] == '\n') return ErrSyntax;
    auto [c, err] = UnquoteChar(s, '"');
    if (err) return err;
    Append(out, c);
    s = c.tail;
  }
  return out;
}

base::Result<std::string> UnquoteStandard(std::string_view in) {
  size_t n = in.size();
  if (n < 2 || in[0] != '"' || in[n - 1] != '"') return ErrSyntax;
  std::string_view s = in.substr(1, n - 2);
  if (s.find('\n') != std::string_view::npos) return ErrSyntax;
  if (s.find('\\') == std::string_view::npos && s.find('"') == std::string_view::npos) {
    return base::utf8::ToValid(s);
  }
  std::string out;
  out.reserve(3 * s.size() / 2);
  while (!s.empty()) {
    auto [c, err] = UnquoteChar(s, '"');
    if (err) return err;
    if (c.multibyte && IsSurrogate(c.value) && s[0] == '\\') return ErrSyntax;
    Append(out, c);
    s = c.tail;
  }
  return out;
}

}  // namespace ozm1::strconv
