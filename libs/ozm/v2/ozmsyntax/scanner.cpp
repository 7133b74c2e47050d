/*
 * Cuts source text into tokens with a scanner that switches between contexts. `Step` calls the
 * function for the current context, which emits tokens and returns the offset where scanning goes
 * on; quotes, heredocs and template sequences push the context they interrupt and their ends
 * restore it. `scanTokens` collects the whole list through `Run`, while `TokenStream` draws tokens
 * singly through `Next`, both on top of `Step`. Tokens are views of the input, so the buffer must
 * outlive them. `scanStringLit` works apart from the scanner and splits the text of a literal into
 * pieces.
 */
#include "libs/ozm/v2/ozmsyntax/scanner.h"

#include <memory>

#include "libs/base/core/lifetime.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/unicode.h"
#include "libs/base/core/utf8.h"

namespace ozmsyntax {

namespace {

// Reads as 0 past the end, so lookahead needs no bounds check. A NUL byte in the input reads the
// same, so code that must tell the two apart compares sizes.
inline unsigned char at(std::string_view s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isASCIIIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// A hyphen may continue an identifier but not start one: "a-b" is one token, while "-a" is a minus
// and a name.
inline bool isASCIIIdentCont(unsigned char c) { return isASCIIIdentStart(c) || isDigit(c) || c == '-'; }

// The code point of a well-formed, shortest-form character of `len` bytes
// at the start of `s`, or -1.
long wellFormedRune(std::string_view s, size_t len) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  long r;
  switch (len) {
    case 2:
      r = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      // `charLength` checks only the pattern of the bytes, so overlong forms are refused here: C1
      // BF would decode to 0x7F, which fits in one byte.
      return r >= 0x80 ? r : -1;
    case 3:
      r = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      // Surrogates are not characters: ED A0 80 decodes to 0xD800 and is refused.
      return (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) ? r : -1;
    case 4:
      r = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      // The upper bound is needed because four bytes can carry more than Unicode has: F4 90 80 80
      // would be 0x110000.
      return (r >= 0x10000 && r <= 0x10FFFF) ? r : -1;
  }
  return -1;
}

// Length of the identifier character at the start of `s`, or 0.
size_t identChar(std::string_view s, bool first) {
  unsigned char c = at(s, 0);
  if (c < 0x80) {
    if (s.empty()) return 0;
    return (first ? isASCIIIdentStart(c) : isASCIIIdentCont(c)) ? 1 : 0;
  }
  size_t len = charLength(s);
  // The byte is not ASCII, so a well-formed character has at least two bytes; 0 means malformed.
  if (len < 2) return 0;
  long r = wellFormedRune(s, len);
  if (r < 0) return 0;
  bool ok = first ? base::unicode::IsIDStart(static_cast<char32_t>(r))
                  : base::unicode::IsIDContinue(static_cast<char32_t>(r));
  return ok ? len : 0;
}

// Length of the identifier at the start of `s`, or 0.
size_t identLength(std::string_view s) {
  size_t n = identChar(s, true);
  if (n == 0) return 0;
  for (;;) {
    // A shortcut for ASCII, which spares the decoding and the table lookup. Anything else goes
    // through `identChar`, whose 0 also covers the end of the text.
    if (n < s.size() && isASCIIIdentCont(static_cast<unsigned char>(s[n]))) {
      n++;
      continue;
    }
    size_t l = identChar(s.substr(n), false);
    if (l == 0) return n;
    n += l;
  }
}

// Length of the number literal at the start of `s` (which begins with a digit).
size_t numberLength(std::string_view s) {
  // The first digit was checked by the caller. From here on `q` is the end of what surely belongs
  // to the number.
  size_t q = 1;
  for (;;) {
    unsigned char c = at(s, q);
    if (isDigit(c)) {
      q++;
      continue;
    }
    size_t r = q;
    while (at(s, r) == '.') r++;
    // Dots count only when a digit follows, and then any number of them: "1..2" is a single token,
    // left for the parser to reject. In "1.foo" the length stays 1 and the dot becomes its own
    // token.
    if (r > q && isDigit(at(s, r))) {
      q = r + 1;
      continue;
    }
    c = at(s, r);
    // Tested behind the dots, so "1.e5" is one number of 4 bytes. Without a digit after the
    // optional sign, as in "1e+", `q` has not moved and the number is just "1".
    if (c == 'e' || c == 'E') {
      size_t t = r + 1;
      if (at(s, t) == '+' || at(s, t) == '-') t++;
      if (isDigit(at(s, t))) {
        q = t + 1;
        continue;
      }
    }
    return q;
  }
}

// `s` without leading and trailing Unicode white space.
std::string_view trimWhiteSpace(std::string_view s ZN_LIFETIMEBOUND) {
  // Decodes from both ends by whole characters, so a blank of several bytes is removed entirely. A
  // malformed byte ends the trimming.
  while (!s.empty()) {
    auto d = base::utf8::DecodeRune(s);
    if (!base::unicode::IsWhiteSpace(d.rune) || (d.rune == base::utf8::kRuneError && d.size == 1)) break;
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  while (!s.empty()) {
    auto d = base::utf8::DecodeLastRune(s);
    if (!base::unicode::IsWhiteSpace(d.rune) || (d.rune == base::utf8::kRuneError && d.size == 1)) break;
    s.remove_suffix(static_cast<size_t>(d.size));
  }
  return s;
}

// Chooses the rules for the text that comes next. Heredoc and Bare share `templateText`; only
// Heredoc looks for a closing marker.
enum class Ctx { Normal, Quoted, Heredoc, Bare, IdentOnly };

// One entry per open heredoc, innermost last. The marker is a view of the input.
struct HeredocInProgress {
  std::string_view Marker;
  // True while the next text begins a line, as only then can it be the closing marker.
  bool StartOfLine;
};

class Scanner {
 public:
  // `baseOffset` is added to offsets in `in` to get offsets in the file. It must equal
  // `start.Byte`, because `emit` works out columns from the difference of the two.
  Scanner(std::string_view in, ozm::FileName filename, ozm::Pos start, int baseOffset, bool templateMode, Ctx initial)
      : in_(in), filename_(filename), pos_(start), base_(baseOffset), templateMode_(templateMode), ctx_(initial) {}

  // All tokens at once.
  Tokens Run() {
    // Tokens average a few bytes; reserving generously avoids copying a huge
    // list while it grows (untouched reserved pages cost no memory).
    toks_.reserve(in_.size() / 2 + 2);
    while (!finished_) Step();
    // Leaves the list moved out, so a scanner serves for one run only.
    return std::move(toks_);
  }

  // The next token; TokenEOF again once the input is used up.
  Token Next() {
    // A loop, because a step over blanks emits nothing. A step may also emit several tokens, which
    // wait in the buffer for later calls.
    while (head_ == toks_.size()) {
      if (finished_) return eof_;
      // Drained: reuse the buffer instead of letting it grow with the input.
      toks_.clear();
      head_ = 0;
      Step();
    }
    return toks_[head_++];
  }

 private:
  // Scans from the current position until at least one more token has been
  // emitted (or the end token, once).
  void Step() {
    const size_t n = in_.size();
    if (p_ < n) {
      size_t next;
      switch (ctx_) {
        case Ctx::Normal:
          next = normal(p_);
          break;
        case Ctx::Quoted:
          next = quoted(p_);
          break;
        case Ctx::Heredoc:
        case Ctx::Bare:
          next = templateText(p_);
          break;
        default:
          next = identOnly(p_);
          break;
      }
      // Reached from `templateText`, for a "$" or "%" as the very last byte or for a lone carriage
      // return. In a bare template outside every sequence the rest is still text; elsewhere it is
      // invalid.
      if (next == kStop) {
        // Nothing matches here: the rest of the input is one final token.
        emit(templateMode_ && stack_.empty() ? TokenStringLit : TokenInvalid, p_, n);
        next = n;
      }
      p_ = next;
    }
    // Not an else, so the step that uses up the input also emits the end token. For empty input
    // the first step does nothing but this.
    if (p_ >= n && !finished_) {
      emit(TokenEOF, n, n);
      // Kept as a copy because `Next` clears the buffer and must still be able to repeat the end
      // token.
      eof_ = toks_.back();
      finished_ = true;
    }
  }

  // The largest value of the type, which cannot be an offset in the input.
  static constexpr size_t kStop = static_cast<size_t>(-1);

  void emit(TokenType t, size_t s, size_t e) {
    // Blanks emit no token, so the column moves on by the bytes skipped since the last token
    // ended. That works because only spaces and tabs are skipped, at one column each. In "a  b"
    // the first token ends at column 2, byte 1, so `b` at byte 3 gets column 2 + 3 - 1 = 4. Tokens
    // must therefore be emitted in input order.
    ozm::Pos st{pos_.Line, pos_.Column + static_cast<int>(static_cast<long>(s) + base_ - pos_.Byte),
                static_cast<int>(s) + base_};
    std::string_view bytes = in_.substr(s, e - s);
    ozm::Pos en = advancePos(st, bytes, false);
    // `advancePos` moves line and column but leaves the byte offset alone.
    en.Byte = static_cast<int>(e) + base_;
    toks_.push_back(Token{t, bytes, ozm::Range{filename_, st, en}});
    pos_ = en;
  }

  // Remembers the brace depth at which the sequence opened, so `closeBrace` can tell its end from
  // an ordinary brace. In "${ {} }" the sequence opens at depth 1, the inner pair goes to 2 and
  // back, and the last brace matches 1 again.
  void openSequence() {
    braces_++;
    levels_.push_back(braces_);
    // Text behind the sequence continues a line, so it must not be taken for the closing marker.
    if (!heredocs_.empty()) heredocs_.back().StartOfLine = false;
    stack_.push_back(ctx_);
    ctx_ = Ctx::Normal;
  }

  void popContext() {
    if (stack_.empty()) {
      ctx_ = Ctx::Normal;
      return;
    }
    ctx_ = stack_.back();
    stack_.pop_back();
  }

  size_t closeBrace(size_t p, size_t len, bool tilde) {
    // Compares for equality only, so a stray closing brace that drives the count below zero does
    // no harm: after one, the next sequence opens at depth 0 and closes at 0.
    if (!levels_.empty() && levels_.back() == braces_) {
      emit(TokenTemplateSeqEnd, p, p + len);
      braces_--;
      levels_.pop_back();
      popContext();
    } else {
      // A "~}" that matches no sequence at this depth keeps the type of a sequence end, and its
      // two bytes stay together.
      emit(tilde ? TokenTemplateSeqEnd : TokenCBrace, p, p + len);
      braces_--;
    }
    return p + len;
  }

  // Length of a heredoc opener at p ("<<", optional "-", identifier, line
  // end), or 0; sets the marker.
  size_t heredocOpener(size_t p, std::string_view* marker) {
    size_t q = p + 2;
    if (at(in_, q) == '-') q++;
    // The marker follows the rules for identifiers and has to touch the line end. With a blank
    // after it the result is 0, and `LessThan` emits "<" twice instead.
    size_t l = identLength(in_.substr(q));
    if (l == 0) return 0;
    *marker = in_.substr(q, l);
    q += l;
    if (at(in_, q) == '\n') return q + 1 - p;
    if (at(in_, q) == '\r' && at(in_, q + 1) == '\n') return q + 2 - p;
    return 0;
  }

  // One token (or a run of blanks) of the expression grammar at p; returns
  // where the next begins.
  size_t normal(size_t p) {
    const unsigned char c = at(in_, p);
    const unsigned char c1 = at(in_, p + 1);
    switch (c) {
      case ' ':
      case '\t':
        return Blanks(p);
      case '\n':
        return single(TokenNewline, p);
      case '\r':
        return CarriageReturn(p, c1);
      case '#':
        return lineComment(p);
      case '/':
        return Slash(p, c1);
      case '"':
        return OpenQuote(p);
      case '{':
        return OpenBrace(p);
      case '}':
        return closeBrace(p, 1, false);
      case '~':
        if (c1 == '}') return closeBrace(p, 2, true);
        return single(TokenBitwiseNot, p);
      case '<':
        return LessThan(p, c1);
      case '=':
        if (c1 == '=') return pair(TokenEqualOp, p);
        if (c1 == '>') return pair(TokenFatArrow, p);
        return single(TokenEqual, p);
      case '!':
        if (c1 == '=') return pair(TokenNotEqual, p);
        return single(TokenBang, p);
      case '>':
        if (c1 == '=') return pair(TokenGreaterThanEq, p);
        return single(TokenGreaterThan, p);
      case '&':
        if (c1 == '&') return pair(TokenAnd, p);
        return single(TokenBitwiseAnd, p);
      case '|':
        if (c1 == '|') return pair(TokenOr, p);
        return single(TokenBitwiseOr, p);
      case ':':
        if (c1 == ':') return pair(TokenDoubleColon, p);
        return single(TokenColon, p);
      case '.':
        return Dot(p, c1);
      case '%':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case '-':
      case ';':
      case '?':
      case '[':
      case ']':
      case '^':
      case '`':
        // Relies on the token types of these characters having the character code as their value.
        // A character may join this list only if that holds for it.
        return single(static_cast<TokenType>(c), p);
      default:
        return WordOrNumber(p, c);
    }
  }

  size_t Blanks(size_t p) {
    size_t q = p + 1;
    while (at(in_, q) == ' ' || at(in_, q) == '\t') q++;
    return q;
  }

  // A line end written "\r\n"; a lone carriage return is invalid.
  size_t CarriageReturn(size_t p, unsigned char c1) {
    if (c1 == '\n') return pair(TokenNewline, p);
    return single(TokenInvalid, p);
  }

  // A comment ("//" to the line end, "/* */"), or the division operator;
  // an unclosed "/*" is a slash.
  size_t Slash(size_t p, unsigned char c1) {
    if (c1 == '/') return lineComment(p);
    if (c1 == '*') {
      size_t end = in_.find("*/", p + 2);
      if (end != std::string_view::npos) {
        emit(TokenComment, p, end + 2);
        return end + 2;
      }
    }
    return single(TokenSlash, p);
  }

  size_t OpenQuote(size_t p) {
    emit(TokenOQuote, p, p + 1);
    stack_.push_back(ctx_);
    ctx_ = Ctx::Quoted;
    return p + 1;
  }

  size_t OpenBrace(size_t p) {
    emit(TokenOBrace, p, p + 1);
    braces_++;
    return p + 1;
  }

  // A heredoc opener, "<=" or "<".
  size_t LessThan(size_t p, unsigned char c1) {
    if (c1 == '<') {
      std::string_view marker;
      size_t l = heredocOpener(p, &marker);
      if (l > 0) {
        emit(TokenOHeredoc, p, p + l);
        // The opener includes its line end, so the body begins at the start of a line and an empty
        // heredoc can close at once.
        heredocs_.push_back(HeredocInProgress{marker, true});
        stack_.push_back(ctx_);
        ctx_ = Ctx::Heredoc;
        return p + l;
      }
    }
    if (c1 == '=') return pair(TokenLessThanEq, p);
    return single(TokenLessThan, p);
  }

  // An ellipsis or a dot.
  size_t Dot(size_t p, unsigned char c1) {
    if (c1 == '.' && at(in_, p + 2) == '.') {
      emit(TokenEllipsis, p, p + 3);
      return p + 3;
    }
    return single(TokenDot, p);
  }

  // A number, an identifier, or else an invalid character.
  size_t WordOrNumber(size_t p, unsigned char c) {
    if (isDigit(c)) {
      size_t l = numberLength(in_.substr(p));
      emit(TokenNumberLit, p, p + l);
      return p + l;
    }
    size_t l = identLength(in_.substr(p));
    if (l > 0) {
      emit(TokenIdent, p, p + l);
      return p + l;
    }
    return invalidChar(p);
  }

  // A byte or character that no other rule takes.
  size_t invalidChar(size_t p) {
    size_t l = charLength(in_.substr(p));
    // Malformed input is taken one byte at a time, so scanning picks up again at the next byte
    // that makes sense. A well-formed but unusable character becomes one token of its full length.
    if (l == 0) {
      emit(TokenBadUTF8, p, p + 1);
      return p + 1;
    }
    emit(TokenInvalid, p, p + l);
    return p + l;
  }

  size_t single(TokenType t, size_t p) {
    emit(t, p, p + 1);
    return p + 1;
  }
  size_t pair(TokenType t, size_t p) {
    emit(t, p, p + 2);
    return p + 2;
  }

  size_t lineComment(size_t p) {
    size_t nl = in_.find('\n', p);
    // The line end is part of the comment and no newline token follows. Whoever reads the tokens
    // has to treat such a comment as the end of the line as well.
    size_t e = nl == std::string_view::npos ? in_.size() : nl + 1;
    emit(TokenComment, p, e);
    return e;
  }

  // The length of a sequence opener ("${", "%{", optionally "~") at p, or 0.
  size_t opener(size_t p) {
    // The caller has already seen the "$" or "%" at `p`. The tilde belongs to the opener, so "${~"
    // has length 3.
    if (at(in_, p + 1) != '{') return 0;
    return at(in_, p + 2) == '~' ? 3 : 2;
  }
  // The length of an escaped opener ("$${", "%%{", optionally "~") at p, or 0.
  size_t escapedOpener(size_t p) {
    if (at(in_, p + 1) != at(in_, p) || at(in_, p + 2) != '{') return 0;
    return at(in_, p + 3) == '~' ? 4 : 3;
  }

  size_t quoted(size_t p) {
    const unsigned char c = at(in_, p);
    switch (c) {
      case '$':
      case '%': {
        if (size_t l = opener(p)) {
          emit(c == '$' ? TokenTemplateInterp : TokenTemplateControl, p, p + l);
          openSequence();
          return p + l;
        }
        if (size_t l = escapedOpener(p)) {
          emit(TokenQuotedLit, p, p + l);
          return p + l;
        }
        // A lone sign is a literal of one byte, so text such as "a$b" arrives in several tokens.
        // As the last byte of the input it is invalid, for the string can no longer be closed.
        emit(p + 1 < in_.size() ? TokenQuotedLit : TokenInvalid, p, p + 1);
        return p + 1;
      }
      case '"':
        emit(TokenCQuote, p, p + 1);
        popContext();
        return p + 1;
      case '\n':
      case '\r': {
        // A run of line ends makes one token, so several empty lines in a string count as one
        // break. The context stays quoted.
        size_t q = p + 1;
        while (at(in_, q) == '\n' || at(in_, q) == '\r') q++;
        emit(TokenQuotedNewline, p, q);
        return q;
      }
      default:
        break;
    }
    size_t q = p;
    const size_t n = in_.size();
    while (q < n) {
      const unsigned char b = static_cast<unsigned char>(in_[q]);
      if (b == '\n' || b == '\r' || b == '"' || b == '$' || b == '%') break;
      if (b == '\\') {
        unsigned char b1 = at(in_, q + 1);
        // A backslash takes the whole next character along, which is why `\"` does not end the
        // string. At the end of input, before a line end or before a malformed byte there is
        // nothing to take, and the literal stops in front of the backslash.
        size_t l = q + 1 < n ? charLength(in_.substr(q + 1)) : 0;
        if (l == 0 || b1 == '\n' || b1 == '\r') break;
        q += 1 + l;
        continue;
      }
      if (b < 0x80) {
        q++;
        continue;
      }
      size_t l = charLength(in_.substr(q));
      if (l == 0) break;
      q += l;
    }
    // What was read before the obstacle goes out first. The next call then starts on the obstacle
    // itself, finds `q` equal to `p` and falls through to the cases below.
    if (q > p) {
      emit(TokenQuotedLit, p, q);
      return q;
    }
    if (c == '\\') {
      emit(TokenInvalid, p, p + 1);
      return p + 1;
    }
    emit(TokenBadUTF8, p, p + 1);
    return p + 1;
  }

  // One literal token of heredoc or bare-template text, [s, e).
  void templateLiteral(size_t s, size_t e) {
    if (ctx_ != Ctx::Heredoc || heredocs_.empty()) {
      emit(TokenStringLit, s, e);
      return;
    }
    HeredocInProgress& h = heredocs_.back();
    std::string_view bytes = in_.substr(s, e - s);
    if (bytes.empty() || bytes.back() != '\n') {
      emit(TokenStringLit, s, e);
      // Text without a line end stops in the middle of a line, for instance before an
      // interpolation, so what comes next is no candidate for the marker.
      h.StartOfLine = false;
      return;
    }
    // The marker may be indented whether or not the opener had a "-", and it needs a line end
    // after it. The line end becomes a token of its own, so the surrounding grammar sees its
    // newline.
    if (h.StartOfLine && trimWhiteSpace(bytes) == h.Marker) {
      size_t le = (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r') ? 2 : 1;
      emit(TokenCHeredoc, s, e - le);
      emit(TokenNewline, e - le, e);
      // Ends the life of the entry that `h` refers to, so nothing below may use `h` on this path.
      heredocs_.pop_back();
      popContext();
      return;
    }
    emit(TokenStringLit, s, e);
    h.StartOfLine = true;
  }

  size_t lineEndAt(size_t q) {
    if (at(in_, q) == '\n') return 1;
    if (at(in_, q) == '\r' && at(in_, q + 1) == '\n') return 2;
    return 0;
  }

  size_t templateText(size_t p) {
    const unsigned char c = at(in_, p);
    const size_t n = in_.size();
    if (c == '$' || c == '%') {
      if (size_t l = opener(p)) {
        emit(c == '$' ? TokenTemplateInterp : TokenTemplateControl, p, p + l);
        openSequence();
        return p + l;
      }
      if (size_t l = escapedOpener(p)) {
        size_t e = p + l;
        // Takes the line end along, so that `templateLiteral` notices that a new line begins.
        e += lineEndAt(e);
        templateLiteral(p, e);
        return e;
      }
      if (p + 1 >= n) return kStop;
      unsigned char b2 = at(in_, p + 2);
      // Takes the byte after the sign as well if a line end comes right behind it: "$a" before a
      // newline gives "$a" and then the newline as a literal of its own.
      size_t e = (p + 2 < n && (b2 == '\n' || b2 == '\r')) ? p + 2 : p + 1;
      templateLiteral(p, e);
      return e;
    }
    if (c == '\r' && at(in_, p + 1) != '\n') return kStop;
    size_t q = p;
    while (q < n) {
      const unsigned char b = static_cast<unsigned char>(in_[q]);
      if (b == '$' || b == '%' || b == '\n' || b == '\r') break;
      if (b < 0x80) {
        q++;
        continue;
      }
      size_t l = charLength(in_.substr(q));
      if (l == 0) break;
      q += l;
    }
    // The scan stops at the first line end and includes it, so a literal covers at most one line.
    // The comparison with the heredoc marker depends on that.
    q += lineEndAt(q);
    // Nothing was consumed, and signs and lone carriage returns were dealt with above, so a
    // malformed byte is left.
    if (q == p) {
      emit(TokenBadUTF8, p, p + 1);
      return p + 1;
    }
    templateLiteral(p, q);
    return q;
  }

  // Has no rule for blanks: "a b" gives a name, an invalid token for the space, and another name.
  size_t identOnly(size_t p) {
    size_t l = identLength(in_.substr(p));
    if (l > 0) {
      emit(TokenIdent, p, p + l);
      return p + l;
    }
    return invalidChar(p);
  }

  std::string_view in_;
  ozm::FileName filename_;
  // Where the last token ended, which lags behind `p_` after blanks.
  ozm::Pos pos_;
  int base_;
  bool templateMode_;
  Tokens toks_;
  size_t head_ = 0;  // next token Next() hands out
  size_t p_ = 0;     // scan position in in_
  bool finished_ = false;
  Token eof_;
  Ctx ctx_ = Ctx::Normal;
  // The contexts to return to, innermost last; `ctx_` itself is not on it.
  std::vector<Ctx> stack_;
  int braces_ = 0;
  // The value `braces_` had when each open template sequence began, pushed and popped together
  // with the context.
  std::vector<int> levels_;
  std::vector<HeredocInProgress> heredocs_;
};

}  // namespace

size_t charLength(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  size_t len;
  if (c < 0x80) return 1;
  // Continuation bytes cannot begin a character.
  if (c < 0xC0) return 0;
  if (c < 0xE0) {
    len = 2;
  } else if (c < 0xF0) {
    len = 3;
  } else if (c < 0xF8) {
    len = 4;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as malformed: E2 80 has two of its three
  // bytes and gives 0.
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; i++) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

ozm::Pos advancePos(ozm::Pos p, std::string_view b, bool anyLineBreak) {
  size_t i = 0;
  const size_t n = b.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      if (c == '\n') {
        p.Line++;
        p.Column = 1;
        i++;
        continue;
      }
      if (c == '\r') {
        if (i + 1 < n && b[i + 1] == '\n') {
          i += 2;
          p.Line++;
          p.Column = 1;
        } else {
          i++;
          // A carriage return on its own takes one column unless the caller asks for it to be a
          // line break. Followed by a newline it is one line break in either case.
          if (anyLineBreak) {
            p.Line++;
            p.Column = 1;
          } else {
            p.Column++;
          }
        }
        continue;
      }
      // ASCII followed by ASCII is one column without a search for clusters. Before any other byte
      // the search is needed, since "e" and a combining accent share one column.
      if (i + 1 == n || static_cast<unsigned char>(b[i + 1]) < 0x80) {
        p.Column++;
        i++;
        continue;
      }
    }
    size_t l = base::FirstGraphemeLength(b.substr(i));
    // Makes sure the loop moves on.
    if (l == 0) l = 1;
    p.Column++;
    i += l;
  }
  return p;
}

namespace {

Scanner newScanner(std::string_view buf, ozm::FileName filename, ozm::Pos start, ScanMode mode) {
  Ctx initial;
  switch (mode) {
    case scanNormal:
      initial = Ctx::Normal;
      break;
    case scanTemplate:
      initial = Ctx::Bare;
      break;
    case scanIdentOnly:
      initial = Ctx::IdentOnly;
      break;
    default:
      // Leaves `initial` without a value, so this call must not return.
      base::Stop("invalid ScanMode");
  }
  int baseOffset = start.Byte;
  // A byte order mark gives no token and no column, but its bytes count: the first token after it
  // is at column 1, byte 3. Both offsets move together, as `emit` expects.
  if (buf.size() >= 3 && buf.substr(0, 3) == "\xEF\xBB\xBF") {
    buf.remove_prefix(3);
    baseOffset += 3;
    start.Byte += 3;
  }
  return Scanner(buf, filename, start, baseOffset, mode == scanTemplate, initial);
}

}  // namespace

Tokens scanTokens(std::string_view buf, ozm::FileName filename, ozm::Pos start, ScanMode mode) {
  return newScanner(buf, filename, start, mode).Run();
}

struct TokenStream::Impl {
  Scanner scanner;
};

TokenStream::TokenStream(std::string_view buf, ozm::FileName filename, ozm::Pos start, ScanMode mode)
    : impl_(std::make_unique<Impl>(Impl{newScanner(buf, filename, start, mode)})) {}

// Defined here because destroying the pointer needs the complete `Impl`, which the header does not
// have.
TokenStream::~TokenStream() = default;

Token TokenStream::Next() { return impl_->scanner.Next(); }

// Only cuts and decodes nothing: the pieces in order make up the whole of `buf` again. Without
// `quoted` a backslash is ordinary text.
std::vector<std::string_view> scanStringLit(std::string_view buf, bool quoted) {
  std::vector<std::string_view> pieces;
  const size_t n = buf.size();
  size_t p = 0;
  auto isHex = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  while (p < n) {
    const unsigned char c = static_cast<unsigned char>(buf[p]);
    size_t l = 0;
    if (c == '\n') {
      l = 1;
    } else if (c == '\r') {
      l = at(buf, p + 1) == '\n' ? 2 : 1;
    } else if (c == '$' || c == '%') {
      if (at(buf, p + 1) == c) {
        // An escaped opener is one piece of 3 bytes, a doubled sign one of 2 and a single sign one
        // of 1.
        l = at(buf, p + 2) == '{' ? 3 : 2;
      } else {
        l = 1;
      }
    } else if (quoted && c == '\\') {
      const unsigned char c1 = at(buf, p + 1);
      if (p + 1 >= n) {
        l = 1;
      } else if (c1 == 'u' || c1 == 'U') {
        size_t max = c1 == 'u' ? 4 : 8;
        l = 2;
        while (l - 2 < max && p + l < n && isHex(at(buf, p + l))) l++;
      } else if (size_t cl = charLength(buf.substr(p + 1))) {
        l = 1 + cl;
      } else if (c1 >= 0xC0 && c1 <= 0xF7) {
        // A lead byte without its continuation bytes: splitting stops here.
        size_t q = p + 2;
        while (q < n && at(buf, q) >= 0x80 && at(buf, q) <= 0xBF) q++;
        pieces.push_back(buf.substr(p, q - p));
        // The rest goes out uncut, and may be empty, so that the pieces still add up to the input.
        pieces.push_back(buf.substr(q));
        return pieces;
      } else {
        // The next byte can neither start nor be a character, so the backslash stands alone and
        // that byte falls to the text after it.
        l = 1;
      }
    } else {
      size_t q = p;
      while (q < n) {
        const unsigned char b = static_cast<unsigned char>(buf[q]);
        if (b == '\n' || b == '\r' || b == '$' || b == '%' || (quoted && b == '\\')) break;
        q++;
      }
      // At least one byte, since `c` is none of the characters that stop the run. That keeps the
      // outer loop moving.
      l = q - p;
    }
    pieces.push_back(buf.substr(p, l));
    p += l;
  }
  return pieces;
}

}  // namespace ozmsyntax
