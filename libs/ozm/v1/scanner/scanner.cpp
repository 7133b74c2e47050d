/*
 * Cuts source bytes into tokens, one for each Scan. Scan skips whitespace, picks a helper by the
 * first character, and afterwards slices the token's text out of src_ between its start and end
 * offsets. The helpers advance with next and hand back at most the last character with unread.
 * They share srcPos_, whose line and column describe the character just read while its offset
 * already lies behind it. Errors are counted and reported, and a token is returned all the same.
 */
#include "libs/ozm/v1/scanner/scanner.h"

#include "libs/base/core/unicode.h"
#include "libs/base/core/utf8.h"

namespace ozm1::scanner {

namespace {

// A null byte in the source comes out of next with this same value, after an error, so the helpers
// stop there as they do at the end of input.
constexpr char32_t kEOF = 0;
constexpr char32_t kReserved = 0xE123;

bool isLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 0x80 && base::unicode::IsLetter(c));
}
// Identifiers and heredoc anchors take Unicode digits through this test; numbers use isDecimal,
// which is ASCII only.
bool isDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x80 && base::unicode::IsDigit(c)); }
bool isDecimal(char32_t c) { return c >= '0' && c <= '9'; }
bool isHexadecimal(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isWhitespace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
int digitVal(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  // Not below 8 or 16, the bases in use, so a character that is no digit fails the test in
  // scanDigits.
  return 16;
}
bool isHeredocBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// A terminator line: blanks, the anchor, carriage returns, nothing else.
bool isTerminator(std::string_view line, std::string_view anchor) {
  // Everything from `tail` on is carriage returns.
  size_t tail = line.size();
  while (tail > 0 && line[tail - 1] == '\r') --tail;
  // Tries the anchor at each offset for as long as what precedes it is blank. For "  EOF\r" the
  // tail is 5, and at offset 2 the anchor ends at 5 and matches; for "EOFX" the anchor ends at 3,
  // short of the tail 4, and 'E' is not blank, so the line is refused.
  for (size_t i = 0; i + anchor.size() <= line.size(); ++i) {
    if (i + anchor.size() >= tail && line.compare(i, anchor.size(), anchor) == 0) return true;
    if (!isHeredocBlank(line[i])) return false;
  }
  return false;
}

}  // namespace

// Column starts at 0 because next raises it on reading, which puts the first character at 1:1.
Scanner::Scanner(std::string_view src) : src_(src) { srcPos_.Line = 1; }

char32_t Scanner::next() {
  if (off_ >= src_.size()) {
    // Every read at the end moves the column on, for error positions.
    srcPos_.Column++;
    // With zero lengths unread leaves the cursor alone, but it would still put srcPos_ back. That
    // is why the helpers test for kEOF before they unread.
    lastCharLen_ = 0;
    last_read_ = 0;
    return kEOF;
  }
  auto d = base::utf8::DecodeRune(std::string_view(src_).substr(off_));
  off_ += static_cast<size_t>(d.size);
  last_read_ = static_cast<size_t>(d.size);
  prevPos_ = srcPos_;
  srcPos_.Column++;
  lastCharLen_ = d.size;
  srcPos_.Offset += d.size;
  // The size tells a bad byte from a properly encoded U+FFFD, which takes three bytes.
  if (d.rune == base::utf8::kRuneError && d.size == 1) {
    err("illegal UTF-8 encoding");
    return d.rune;
  }
  if (d.rune == '\n') {
    srcPos_.Line++;
    // Must be saved before the reset below: recentPosition uses it to place an error on the
    // newline itself.
    lastLineLen_ = srcPos_.Column;
    srcPos_.Column = 0;
  }
  if (d.rune == 0) {
    err("unexpected null character (0x00)");
    return kEOF;
  }
  if (d.rune == kReserved) {
    err("unicode code point U+E123 reserved for internal use");
    return base::utf8::kRuneError;
  }
  return d.rune;
}

char32_t Scanner::peek() const {
  if (off_ >= src_.size()) return kEOF;
  return base::utf8::DecodeRune(std::string_view(src_).substr(off_)).rune;
}

void Scanner::unread() {
  off_ -= last_read_;
  // Only one step back is possible, since prevPos_ holds a single position; clearing the length
  // keeps a second call from moving the cursor.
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
    scanIdentifier();
    std::string_view word;
    size_t end = static_cast<size_t>(srcPos_.Offset);
    if (tokStart_ <= end && end <= src_.size()) word = std::string_view(src_).substr(tokStart_, end - tokStart_);
    tok = word == "true" || word == "false" ? Type::kBool : Type::kIdent;
  } else if (isDecimal(ch)) {
    tok = scanNumber(ch);
  } else {
    switch (ch) {
      case kEOF: tok = Type::kEOF; break;
      case '"': tok = Type::kString; scanString(); break;
      case '#':
      case '/': tok = Type::kComment; scanComment(ch); break;
      case '.':
        tok = Type::kPeriod;
        if (isDecimal(peek())) {
          tok = Type::kFloat;
          // The digit passed in has only been peeked at, so the first read inside scanMantissa
          // fetches it again and consumes it. For ".5e3" the call returns 'e', which has been put
          // back and is consumed by the next below.
          char32_t c = scanMantissa(peek());
          if (c == 'e' || c == 'E') {
            next();
            scanExponent();
          }
        }
        break;
      case '<': tok = Type::kHeredoc; scanHeredoc(); break;
      case '[': tok = Type::kLbrack; break;
      case ']': tok = Type::kRbrack; break;
      case '{': tok = Type::kLbrace; break;
      case '}': tok = Type::kRbrace; break;
      case ',': tok = Type::kComma; break;
      case '=': tok = Type::kAssign; break;
      case '+': tok = Type::kAdd; break;
      case '-':
        if (isDecimal(peek())) {
          tok = scanNumber(next());
        } else {
          tok = Type::kSub;
        }
        break;
      default: tok = Type::kIllegal; err("illegal char"); break;
    }
  }

  tokEnd_ = static_cast<size_t>(srcPos_.Offset);
  std::string text;
  if (tokStart_ <= tokEnd_ && tokEnd_ <= src_.size()) text = src_.substr(tokStart_, tokEnd_ - tokStart_);
  tokStart_ = tokEnd_;
  token::Token t;
  t.Type = tok;
  t.Pos = tokPos_;
  t.Text = std::move(text);
  return t;
}

void Scanner::scanIdentifier() {
  char32_t c = next();
  while (isLetter(c) || isDigit(c) || c == '-' || c == '.') c = next();
  if (c != kEOF) unread();
}

token::Type Scanner::scanNumber(char32_t c) {
  using token::Type;
  if (c == '0') {
    char32_t d = next();
    if (d == 'x' || d == 'X') {
      d = next();
      bool found = false;
      while (isHexadecimal(d)) {
        d = next();
        found = true;
      }
      if (!found) err("illegal hexadecimal number");
      if (d != kEOF) unread();
      return Type::kNumber;
    }
    bool bad_octal = false;
    while (isDecimal(d)) {
      d = next();
      if (d == '8' || d == '9') bad_octal = true;
    }
    // The float test comes before the octal error because 0189.5 is a valid float while 0189 is
    // not a valid octal number.
    if (scanFloatTail(d)) return Type::kFloat;
    if (bad_octal) err("illegal octal number");
    if (d != kEOF) unread();
    return Type::kNumber;
  }

  scanMantissa(c);
  char32_t d = next();
  if (d == kEOF) return Type::kNumber;
  if (scanFloatTail(d)) return Type::kFloat;
  unread();
  return Type::kNumber;
}

// After the digits of a decimal or octal number: `d` is the character that
// follows them. An exponent or a fraction (with its own exponent) makes the
// number a float; true when one was scanned.
bool Scanner::scanFloatTail(char32_t d) {
  if (d == 'e' || d == 'E') {
    scanExponent();
    return true;
  }
  if (d == '.') {
    d = scanFraction(d);
    if (d == 'e' || d == 'E') {
      // scanFraction has put the marker back, so it is consumed here; in the branch above, the
      // caller had already read it.
      next();
      scanExponent();
    }
    return true;
  }
  return false;
}

char32_t Scanner::scanMantissa(char32_t c) {
  bool scanned = false;
  while (isDecimal(c)) {
    c = next();
    scanned = true;
  }
  // Without a digit nothing was read, and an unread would give back a character that belongs to
  // the caller.
  if (scanned && c != kEOF) unread();
  return c;
}

char32_t Scanner::scanFraction(char32_t c) {
  if (c == '.') c = scanMantissa(peek());
  return c;
}

char32_t Scanner::scanExponent() {
  char32_t c = next();
  if (c == '-' || c == '+') c = next();
  if (!isDecimal(c)) {
    // A marker without digits: leave the character that follows to the next
    // token rather than swallowing a brace or a quote; the number's value
    // will not read.
    if (c != kEOF) unread();
    return c;
  }
  return scanMantissa(c);
}

void Scanner::scanString() {
  int braces = 0;
  for (;;) {
    char32_t c = next();
    if ((c == '\n' && braces == 0) || c == kEOF) {
      err("literal not terminated");
      return;
    }
    if (c == '"' && braces == 0) return;
    // Inside "${...}" quotes and newlines are ordinary text. In "a${"b"}c" the count goes to 1 at
    // the opening brace, the inner quotes are passed over, the closing brace brings it to 0, and
    // the last quote ends the string.
    if (braces == 0 && c == '$' && peek() == '{') {
      next();
      braces++;
    } else if (braces > 0 && c == '{') {
      braces++;
    }
    if (braces > 0 && c == '}') braces--;
    // Consuming the escaped character here keeps \" from ending the string.
    if (c == '\\') scanEscape();
  }
}

void Scanner::scanEscape() {
  char32_t c = next();
  switch (c) {
    case 'a': case 'b': case 'f': case 'n': case 'r': case 't': case 'v': case '\\': case '"':
      break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      scanDigits(c, 8, 3);
      break;
    case 'x': scanDigits(next(), 16, 2); break;
    case 'u': scanDigits(next(), 16, 4); break;
    case 'U': scanDigits(next(), 16, 8); break;
    default: err("illegal char escape"); break;
  }
}

void Scanner::scanDigits(char32_t c, int base, int n) {
  int start = n;
  // Accepts c, then reads its successor, so the loop ends one character too far and that one is
  // put back below. For \x4 before a closing quote, '4' is accepted, the quote fails with n at 1,
  // the error is placed on the quote, and the quote is put back to close the string.
  while (n > 0 && digitVal(c) < base) {
    c = next();
    if (c == kEOF) break;
    n--;
  }
  if (n > 0) err("illegal char escape");
  if (n != start && c != kEOF) unread();
}

void Scanner::scanComment(char32_t c) {
  if (c == '#' || (c == '/' && peek() != '*')) {
    if (c == '/' && peek() != '/') {
      err("expected '/' for comment");
      return;
    }
    c = next();
    while (c != '\n' && c != kEOF) c = next();
    if (c != kEOF) unread();
    return;
  }
  next();  // the '*' of the opening pair
  for (;;) {
    c = next();
    if (c == kEOF) {
      err("comment not terminated");
      return;
    }
    if (c == '*' && peek() == '/') {
      next();
      return;
    }
  }
}

void Scanner::scanHeredoc() {
  char32_t c = next();
  if (c != '<') {
    err("heredoc expected second '<', didn't see it");
    return;
  }
  size_t offs = static_cast<size_t>(srcPos_.Offset);
  c = next();
  if (c == '-') c = next();
  while (isLetter(c) || isDigit(c)) c = next();
  if (c == kEOF) {
    err("heredoc not terminated");
    return;
  }
  if (c == '\r' && peek() == '\n') c = next();
  if (c != '\n') {
    err("invalid characters in heredoc anchor");
    return;
  }
  // The slice stops before '\n', so after a CRLF line end the anchor keeps its '\r', and
  // isTerminator has to accept a match that reaches past the tail.
  size_t end = static_cast<size_t>(srcPos_.Offset) - 1;
  std::string_view anchor;
  if (offs <= end && end <= src_.size()) anchor = std::string_view(src_).substr(offs, end - offs);
  if (anchor.empty() || anchor == "-") {
    err("zero-length heredoc anchor");
    return;
  }
  // The dash makes no difference to the search: an indented terminator is accepted with or without
  // it.
  if (anchor[0] == '-') anchor.remove_prefix(1);

  size_t line_start = static_cast<size_t>(srcPos_.Offset);
  for (;;) {
    c = next();
    if (c == '\n') {
      size_t nl = static_cast<size_t>(srcPos_.Offset) - 1;
      if (line_start <= nl && nl <= src_.size()) {
        std::string_view line = std::string_view(src_).substr(line_start, nl - line_start);
        // Reached only on a newline, so an anchor that ends the input without one leaves the
        // heredoc unterminated.
        if (line.size() >= anchor.size() && isTerminator(line, anchor)) return;
      }
      line_start = static_cast<size_t>(srcPos_.Offset);
    }
    if (c == kEOF) {
      err("heredoc not terminated");
      return;
    }
  }
}

void Scanner::err(const std::string& msg) {
  ErrorCount++;
  if (Error) Error(recentPosition(), msg);
}

token::Pos Scanner::recentPosition() const {
  token::Pos p;
  p.Offset = srcPos_.Offset - lastCharLen_;
  if (srcPos_.Column > 0) {
    p.Line = srcPos_.Line;
    p.Column = srcPos_.Column;
  } else if (lastLineLen_ > 0) {
    // Column 0 means the last character read was a newline, which belongs to the line before. In
    // "ab\nc" with an opening quote and no closing one, the newline is reported at 1:4.
    p.Line = srcPos_.Line - 1;
    p.Column = lastLineLen_;
  } else {
    p.Line = 1;
    p.Column = 1;
  }
  return p;
}

}  // namespace ozm1::scanner
