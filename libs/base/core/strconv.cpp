#include "libs/base/core/strconv.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "libs/base/core/utf8.h"

namespace base {

const Error ErrSyntax = Error::New("invalid syntax");
const Error ErrRange = Error::New("value out of range");

std::string NumError::Message() const {
  return func_ + ": parsing " + Quote(num_) + ": " + err_.Message();
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

namespace {

const char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

void AppendEscapedRune(std::string& out, char32_t r, const QuoteStyle& style) {
  if ((style.quote != '\0' && r == static_cast<char32_t>(style.quote)) || (r == '\\' && !style.for_display)) {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (style.ascii_only ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    utf8::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || (r == 0x7F && !style.for_display)) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

}  // namespace

void AppendQuotedBody(std::string& out, std::string_view s, const QuoteStyle& style) {
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      AppendEscapedRune(out, c, style);
      s.remove_prefix(1);
      continue;
    }
    auto d = utf8::DecodeRune(s);
    if (d.rune == utf8::kRuneError && d.size == 1 && !style.for_display) {
      out += "\\x";
      AppendHex(out, c, 2);
    } else {
      AppendEscapedRune(out, d.rune, style);
    }
    s.remove_prefix(d.size);
  }
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  AppendQuotedBody(out, s, QuoteStyle{});
  out += '"';
  return out;
}

std::string QuoteToASCII(std::string_view s) {
  std::string out = "\"";
  AppendQuotedBody(out, s, QuoteStyle{.ascii_only = true});
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  std::string out = "'";
  if (!utf8::ValidRune(r)) r = utf8::kRuneError;
  AppendEscapedRune(out, r, QuoteStyle{.quote = '\''});
  out += '\'';
  return out;
}

namespace {

// Shortest digits and decimal exponent of a finite, non-zero |v|:
// v = 0.d1d2d3... * 10^dp.
struct Digits {
  std::string d;
  int dp = 0;
};

// The text std::to_chars makes of `v`, however long: written on the stack
// when it fits there, as almost every text does, else into a buffer that
// grows until it fits (a precision of hundreds of digits). What to_chars
// writes before it reports the buffer too small is never text.
template <typename... Format>
std::string FloatChars(double v, Format... format) {
  char buf[128];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, format...);
  if (r.ec == std::errc()) return std::string(buf, r.ptr);
  std::string out(2 * sizeof buf, '\0');
  for (;;) {
    r = std::to_chars(out.data(), out.data() + out.size(), v, format...);
    if (r.ec == std::errc()) {
      out.resize(r.ptr - out.data());
      return out;
    }
    out.resize(2 * out.size());
  }
}

Digits DigitsOf(double v, int prec /* significant digits, -1 shortest */) {
  const std::string s = prec < 0 ? FloatChars(v, std::chars_format::scientific)
                                 : FloatChars(v, std::chars_format::scientific, prec > 0 ? prec - 1 : 0);
  Digits out;
  size_t e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c >= '0' && c <= '9') out.d += c;
  }
  int exp = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  out.dp = exp + 1;
  return out;
}

void AppendExp(std::string& out, char e, int exp) {
  out += e;
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

std::string FormatE(const Digits& g, int frac /* -1: as many as the digits */, char e) {
  std::string out;
  out += g.d.empty() ? '0' : g.d[0];
  std::string rest = g.d.size() > 1 ? g.d.substr(1) : "";
  if (frac >= 0) rest.resize(frac, '0');
  if (!rest.empty()) out += "." + rest;
  AppendExp(out, e, g.d == "0" ? 0 : g.dp - 1);
  return out;
}

std::string FormatF(const Digits& g, int frac /* -1: as many as needed */) {
  std::string out;
  if (g.dp > 0) {
    for (int i = 0; i < g.dp; ++i) out += i < static_cast<int>(g.d.size()) ? g.d[i] : '0';
  } else {
    out += '0';
  }
  std::string f;
  for (int i = g.dp; i < static_cast<int>(g.d.size()); ++i) {
    f += i < 0 ? '0' : g.d[i];
  }
  if (frac >= 0) f.resize(frac, '0');
  if (!f.empty()) out += "." + f;
  return out;
}

}  // namespace

std::string FormatFloat(double v, char fmt, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::string sign = std::signbit(v) ? "-" : "";
  double a = std::fabs(v);
  if (fmt == 'f' && prec >= 0) {
    return sign + FloatChars(a, std::chars_format::fixed, prec);
  }
  Digits g;
  if (a == 0) {
    g.d = "0";
    g.dp = 1;
  } else if (fmt == 'e' || fmt == 'E') {
    g = DigitsOf(a, prec < 0 ? -1 : prec + 1);
  } else {
    g = DigitsOf(a, prec < 0 ? -1 : (prec == 0 ? 1 : prec));
  }
  switch (fmt) {
    case 'e':
    case 'E':
      return sign + FormatE(g, prec, fmt);
    case 'f':
      return sign + FormatF(g, -1);
    case 'g':
    case 'G': {
      // Trailing zeros never show in the 'g' forms.
      while (g.d.size() > 1 && g.d.back() == '0') g.d.pop_back();
      const int exp = a == 0 ? 0 : g.dp - 1;
      const int eprec = prec < 0 ? 21 : (prec == 0 ? 1 : prec);
      if (exp < -4 || exp >= eprec) return sign + FormatE(g, -1, fmt == 'g' ? 'e' : 'E');
      return sign + FormatF(g, -1);
    }
    default:
      return "%" + std::string(1, fmt);
  }
}

std::string FormatUint(uint64_t v, int base) {
  if (base < 2 || base > 36) base = 10;
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, r.ptr);
}

std::string FormatInt(int64_t v, int base) {
  if (v < 0) return "-" + FormatUint(0 - static_cast<uint64_t>(v), base);
  return FormatUint(static_cast<uint64_t>(v), base);
}

namespace {

// Reads an unsigned magnitude; returns ErrSyntax/ErrRange (unwrapped).
Error ReadUnsigned(std::string_view s, int base, uint64_t max, uint64_t& out) {
  if (s.empty()) return ErrSyntax;
  bool base0 = base == 0;
  if (base0) {
    base = 10;
    if (s[0] == '0') {
      if (s.size() >= 3 && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] == 'o' || s[1] == 'O')) {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
        if (s.empty()) {
          out = 0;
          return {};
        }
      }
    }
  } else if (base < 2 || base > 36) {
    return ErrSyntax;
  }
  uint64_t n = 0;
  bool range = false, any = false;
  char prev = '_';
  bool underscores = false;
  for (char c : s) {
    if (c == '_' && base0) {
      if (prev == '_') return ErrSyntax;
      underscores = true;
      prev = c;
      continue;
    }
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return ErrSyntax;
    if (d >= base) return ErrSyntax;
    any = true;
    prev = c;
    if (range) continue;
    if (n > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      range = true;
      continue;
    }
    n = n * base + d;
  }
  if (!any || (underscores && prev == '_')) return ErrSyntax;
  if (range) {
    out = max;
    return ErrRange;
  }
  out = n;
  return {};
}

}  // namespace

Result<uint64_t> ParseUint(std::string_view s, int base, int bit_size) {
  if (bit_size <= 0 || bit_size > 64) bit_size = 64;
  const uint64_t max = bit_size == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bit_size) - 1;
  uint64_t v = 0;
  if (auto err = ReadUnsigned(s, base, max, v)) {
    return {err == ErrRange ? max : 0, Error(std::make_shared<NumError>("strconv.ParseUint", std::string(s), err))};
  }
  return v;
}

Result<int64_t> ParseInt(std::string_view s, int base, int bit_size) {
  if (bit_size <= 0 || bit_size > 64) bit_size = 64;
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  const uint64_t cutoff = uint64_t{1} << (bit_size - 1);
  uint64_t v = 0;
  Error err = ReadUnsigned(body, base, neg ? cutoff : cutoff - 1, v);
  if (err) {
    int64_t lim = 0;
    if (err == ErrRange) lim = neg ? -static_cast<int64_t>(cutoff - 1) - 1 : static_cast<int64_t>(cutoff - 1);
    return {lim, Error(std::make_shared<NumError>("strconv.ParseInt", std::string(s), err))};
  }
  if (neg) return v == cutoff ? -static_cast<int64_t>(cutoff - 1) - 1 : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

namespace {

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Optional sign, digits with at most one point (at least one digit), then an
// optional exponent with its own sign and at least one digit.
bool IsDecimalFloatSyntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') ++digits;
    else if (s[i] == '.' && !point) point = true;
    else break;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++ed;
    if (ed == 0) return false;
  }
  return i == s.size();
}

}  // namespace

Result<double> ParseFloat(std::string_view s) {
  auto fail = [&](const Error& e, double v) {
    return Result<double>{v, Error(std::make_shared<NumError>("strconv.ParseFloat", std::string(s), e))};
  };
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (EqualFoldAscii(body, "inf") || EqualFoldAscii(body, "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return neg ? -inf : inf;
  }
  if (EqualFoldAscii(body, "nan") && body.size() == s.size()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (!IsDecimalFloatSyntax(s)) return fail(ErrSyntax, 0);
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone; tell overflow from underflow by the exponent sign.
    size_t e = body.find_first_of("eE");
    bool under = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    if (under) return neg ? -0.0 : 0.0;
    double inf = std::numeric_limits<double>::infinity();
    return fail(ErrRange, neg ? -inf : inf);
  }
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return fail(ErrSyntax, 0);
  return neg ? -v : v;
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return {false, Error(std::make_shared<NumError>("strconv.ParseBool", std::string(s), ErrSyntax))};
}

}  // namespace base
