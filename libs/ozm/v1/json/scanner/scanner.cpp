/*
 * Splits JSON text into tokens, one per Scan call. Scan skips whitespace, picks the token kind
 * from the first character and leaves numbers and strings to helpers that read on through next,
 * the one place where offset, line and column move forward. Errors go to the Error handler and
 * scanning continues, so a caller has to watch the handler or ErrorCount as well as the token
 * types.
 */
#include "libs/ozm/v1/json/scanner/scanner.h"

#include "libs/base/core/unicode.h"
#include "libs/base/core/utf8.h"

namespace ozm1::json::scanner {

namespace {

// Also what next returns for a real NUL, after reporting it as an error.
constexpr char32_t kEOF = 0;

bool isLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 0x80 && base::unicode::IsLetter(c));
}
// Used inside words only; numbers go through isDecimal, so a non-ASCII digit cannot start or
// extend one.
bool isDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x80 && base::unicode::IsDigit(c)); }
bool isDecimal(char32_t c) { return c >= '0' && c <= '9'; }
// 16 means "no digit". It is not below either base that scanHex is given, so a single comparison
// refuses both foreign characters and digits that are too large, such as 9 in base 8.
int digitVal(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return 16;
}
bool isWhitespace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Copies the text, so the caller's view need not outlive the scanner. The column starts at 0 and
// next raises it first, which puts the first character at 1:1.
Scanner::Scanner(std::string_view src) : src_(src) { srcPos_.Line = 1; }

char32_t Scanner::next() {
  if (off_ >= src_.size()) {
    // The column grows even at the end of input. The text {"a": 1 has seven characters, but
    // scanDigits and scanNumber each read past them before Scan does, so its EOF token stands at
    // 1:10.
    srcPos_.Column++;
    lastCharLen_ = 0;
    last_read_ = 0;
    return kEOF;
  }
  auto d = base::utf8::DecodeRune(std::string_view(src_).substr(off_));
  off_ += static_cast<size_t>(d.size);
  last_read_ = static_cast<size_t>(d.size);
  if (d.rune == base::utf8::kRuneError && d.size == 1) {
    srcPos_.Column++;
    srcPos_.Offset++;
    lastCharLen_ = 1;
    err("illegal UTF-8 encoding");
    return d.rune;
  }
  prevPos_ = srcPos_;
  srcPos_.Column++;
  srcPos_.Offset += d.size;
  lastCharLen_ = d.size;
  // After "ab" and a newline, Line is 2, Column 0 and lastLineLen_ 3, from which err can still
  // place the newline at 1:3.
  if (d.rune == '\n') {
    srcPos_.Line++;
    lastLineLen_ = srcPos_.Column;
    srcPos_.Column = 0;
  }
  if (d.rune == 0) {
    // A NUL would end the input and hide what follows it.
    err("unexpected null character (0x00)");
    return kEOF;
  }
  return d.rune;
}

char32_t Scanner::peek() const {
  if (off_ >= src_.size()) return kEOF;
  return base::utf8::DecodeRune(std::string_view(src_).substr(off_)).rune;
}

void Scanner::unread() {
  if (last_read_ == 0) return;  // nothing is put back at the end of input
  off_ -= last_read_;
  last_read_ = 0;
  srcPos_ = prevPos_;
}

token::Token Scanner::Scan() {
  char32_t ch = next();
  while (isWhitespace(ch)) ch = next();

  tokStart_ = static_cast<size_t>(srcPos_.Offset - lastCharLen_);
  tokPos_.Offset = srcPos_.Offset - lastCharLen_;
  if (srcPos_.Column > 0) {
    tokPos_.Line = srcPos_.Line;
    tokPos_.Column = srcPos_.Column;
  } else {
    tokPos_.Line = srcPos_.Line - 1;
    tokPos_.Column = lastLineLen_;
  }

  using token::Type;
  Type tok;
  if (isLetter(ch)) {
    char32_t c = next();
    while (isLetter(c) || isDigit(c) || c == '-') c = next();
    if (c != kEOF) unread();
    size_t end = static_cast<size_t>(srcPos_.Offset);
    std::string_view word;
    if (tokStart_ <= end && end <= src_.size()) word = std::string_view(src_).substr(tokStart_, end - tokStart_);
    if (word == "true" || word == "false") {
      tok = Type::kBool;
    } else if (word == "null") {
      tok = Type::kNull;
    } else {
      tok = Type::kIllegal;
      err("illegal char");
    }
  } else if (isDecimal(ch)) {
    tok = scanNumber(ch);
  } else {
    switch (ch) {
      case kEOF: tok = Type::kEOF; break;
      case '"': tok = Type::kString; scanString(); break;
      case ',': tok = Type::kComma; break;
      case ':': tok = Type::kColon; break;
      case '[': tok = Type::kLbrack; break;
      case ']': tok = Type::kRbrack; break;
      case '{': tok = Type::kLbrace; break;
      case '}': tok = Type::kRbrace; break;
      case '-':
        if (isDecimal(peek())) {
          // tokStart_ keeps the sign in the text, but scanNumber gets the digit after it, so -0
          // passes and -01 is refused for its leading zero.
          tok = scanNumber(next());
        } else {
          tok = Type::kIllegal;
          err("illegal char");
        }
        break;
      case '.':
        tok = Type::kPeriod;
        if (isDecimal(peek())) {
          tok = Type::kFloat;
          scanFraction();
        }
        break;
      default: {
        tok = Type::kIllegal;
        err("illegal char: " + base::utf8::EncodeRune(ch));
        break;
      }
    }
  }

  tokEnd_ = static_cast<size_t>(srcPos_.Offset);
  token::Token t;
  t.Type = tok;
  t.Pos = tokPos_;
  if (tokStart_ <= tokEnd_ && tokEnd_ <= src_.size()) t.Text = src_.substr(tokStart_, tokEnd_ - tokStart_);
  tokStart_ = tokEnd_;
  return t;
}

// Takes ASCII digits and puts back the character that ends them.
void Scanner::scanDigits() {
  char32_t c = next();
  while (isDecimal(c)) c = next();
  if (c != kEOF) unread();
}

// The leading-zero check runs only once a point and an exponent are ruled out: 00.5 is a float
// without an error, while 01 has two digits from start and is reported.
token::Type Scanner::scanNumber(char32_t first) {
  size_t start = static_cast<size_t>(srcPos_.Offset - lastCharLen_);
  scanDigits();
  size_t digits_end = static_cast<size_t>(srcPos_.Offset);
  char32_t c = next();
  if (c == 'e' || c == 'E') {
    scanExponent();
    return token::Type::kFloat;
  }
  if (c == '.') {
    scanFraction();
    return token::Type::kFloat;
  }
  if (c != kEOF) unread();
  if (first == '0' && digits_end > start + 1) err("numbers cannot start with 0");
  return token::Type::kNumber;
}

// After a point: the digits, then an optional exponent.
void Scanner::scanFraction() {
  scanDigits();
  char32_t c = peek();
  if (c == 'e' || c == 'E') {
    next();
    scanExponent();
  }
}

// In 1e, "b" the comma ends up in the float's text, so the parser then meets "b" with no comma
// before it and reports an error.
void Scanner::scanExponent() {
  char32_t c = next();
  if (c == '+' || c == '-') c = next();
  // The character after the marker is always taken.
  if (isDecimal(c)) scanDigits();
}

// Starts after the opening quote. Escapes are checked here but stay undecoded in the token's text.
// A raw newline ends the literal with an error, so a missing quote does not swallow the following
// lines.
void Scanner::scanString() {
  for (;;) {
    char32_t c = next();
    if (c == '\n' || c == kEOF) {
      err("literal not terminated");
      return;
    }
    if (c == '"') return;
    if (c == '\\') scanEscape();
  }
}

void Scanner::scanEscape() {
  char32_t c = next();
  switch (c) {
    case '"': case '\\': case 'a': case 'b': case 'f': case 'n': case 'r': case 't': case 'v':
      return;
    case 'x': scanHex(2, 16); return;
    case 'u': scanHex(4, 16); return;
    case 'U': scanHex(8, 16); return;
    default:
      if (c >= '0' && c <= '7') {
        // c was the first octal digit, and two more must follow, as in \101.
        scanHex(2, 8);
        return;
      }
      err("illegal char escape");
      if (c != kEOF) unread();  // read again as part of the string
  }
}

// Reads n digits of `base`; a wrong one is reported and read again as part
// of the string.
bool Scanner::scanHex(int n, int base) {
  for (int i = 0; i < n; ++i) {
    char32_t c = next();
    if (digitVal(c) >= base) {
      err("illegal char escape");
      // A closing quote that comes too early is put back, so it still ends the string.
      if (c != kEOF) unread();
      return false;
    }
  }
  return true;
}

void Scanner::err(const std::string& msg) {
  ErrorCount++;
  token::Pos p;
  p.Offset = srcPos_.Offset - lastCharLen_;
  if (srcPos_.Column > 0) {
    p.Line = srcPos_.Line;
    p.Column = srcPos_.Column;
  } else if (lastLineLen_ > 0) {
    p.Line = srcPos_.Line - 1;
    p.Column = lastLineLen_;
  } else {
    p.Line = 1;
    p.Column = 1;
  }
  if (Error) Error(p, msg);
}

}  // namespace ozm1::json::scanner
