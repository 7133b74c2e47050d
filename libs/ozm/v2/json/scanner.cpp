#include "libs/ozm/v2/json/scanner.h"

#include "libs/base/core/unicode.h"

namespace ozmjson {

const char* TokenTypeName(TokenType t) {
  switch (t) {
    case tokenInvalid: return "tokenInvalid";
    case tokenComma: return "tokenComma";
    case tokenColon: return "tokenColon";
    case tokenEquals: return "tokenEquals";
    case tokenKeyword: return "tokenKeyword";
    case tokenNumber: return "tokenNumber";
    case tokenString: return "tokenString";
    case tokenBrackO: return "tokenBrackO";
    case tokenBrackC: return "tokenBrackC";
    case tokenBraceO: return "tokenBraceO";
    case tokenBraceC: return "tokenBraceC";
    case tokenEOF: return "tokenEOF";
  }
  return "tokenType(?)";
}

namespace {

bool byteCanStartNumber(unsigned char b) { return b == '+' || b == '-' || b == '.' || (b >= '0' && b <= '9'); }
bool byteContinuesNumber(unsigned char b) { return byteCanStartNumber(b) || b == 'e' || b == 'E'; }
bool isAlphabetical(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool byteCanStartKeyword(unsigned char b) { return isAlphabetical(b); }

// Whitespace adds columns by its own rule: a tab two, a carriage return none.
void skipWhitespace(std::string_view buf, size_t& i, ScanPos& p) {
  for (; i < buf.size(); i++) {
    switch (buf[i]) {
      case ' ': p.Pos.Column++; break;
      case '\n':
        p.Pos.Line++;
        p.Pos.Column = 1;
        break;
      case '\r': break;
      case '\t': p.Pos.Column += 2; break;
      default: return;
    }
    p.Pos.Byte++;
  }
}

// Columns of a string token's bytes: one per quote and backslash, one per
// grapheme cluster in between. The token's end is found by bytes first, so
// a cluster can never reach over a quote or a backslash.
int stringColumns(std::string_view tok) {
  int cols = 0;
  size_t seg = 0;
  auto flush = [&](size_t end) {
    if (end > seg) cols += static_cast<int>(base::GraphemeCount(tok.substr(seg, end - seg)));
  };
  for (size_t i = 0; i < tok.size(); i++) {
    if (tok[i] == '"' || tok[i] == '\\') {
      flush(i);
      cols++;
      seg = i + 1;
    }
  }
  flush(tok.size());
  return cols;
}

// The byte length of the string token at the start of `s` (which begins
// with its opening quote), and whether it holds any non-ASCII byte.
size_t scanString(std::string_view s, bool& non_ascii) {
  bool escaping = false;
  size_t i = 1;
  for (; i < s.size(); i++) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x20) return i;  // not part of the token
    if (b >= 0x80) non_ascii = true;
    if (b == '\\') {
      escaping = !escaping;
    } else if (b == '"') {
      if (!escaping) return i + 1;
      escaping = false;
    } else {
      escaping = false;
    }
  }
  return i;
}

}  // namespace

Token Scanner::Next() {
  auto emit = [&](TokenType t, size_t n, int cols) {
    Token tok{t, buf_.substr(i_, n), p_.Range(static_cast<int>(n), cols)};
    i_ += n;
    p_.Pos.Column += cols;
    p_.Pos.Byte += static_cast<int>(n);
    return tok;
  };
  if (!stopped_) skipWhitespace(buf_, i_, p_);
  if (stopped_ || i_ >= buf_.size()) return Token{tokenEOF, {}, p_.Range(0, 0)};
  unsigned char b = static_cast<unsigned char>(buf_[i_]);
  switch (b) {
    case '{': case '}': case '[': case ']': case ',': case ':': case '=':
      return emit(static_cast<TokenType>(b), 1, 1);
    case '"': {
      bool non_ascii = false;
      size_t n = scanString(buf_.substr(i_), non_ascii);
      int cols = non_ascii ? stringColumns(buf_.substr(i_, n)) : static_cast<int>(n);
      return emit(tokenString, n, cols);
    }
    default: break;
  }
  if (byteCanStartNumber(b)) {
    size_t n = 1;
    while (i_ + n < buf_.size() && byteContinuesNumber(static_cast<unsigned char>(buf_[i_ + n]))) n++;
    return emit(tokenNumber, n, static_cast<int>(n));
  }
  if (byteCanStartKeyword(b)) {
    size_t n = 1;
    while (i_ + n < buf_.size() && (isAlphabetical(static_cast<unsigned char>(buf_[i_ + n])) || buf_[i_ + n] == '_')) {
      n++;
    }
    return emit(tokenKeyword, n, static_cast<int>(n));
  }
  // Nothing behind a byte that starts no token is scanned.
  stopped_ = true;
  return emit(tokenInvalid, 1, 1);
}

std::vector<Token> scan(std::string_view buf, ScanPos start) {
  Scanner s(buf, std::move(start));
  std::vector<Token> toks;
  for (;;) {
    toks.push_back(s.Next());
    if (toks.back().Type == tokenEOF) return toks;
  }
}

}  // namespace ozmjson
