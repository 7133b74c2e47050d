/*
 * Turns a printf-style format and type-erased arguments into text, or into an error that keeps its
 * causes. VSprintf and VErrorf both run Format, which copies the literal text, has ParseSpec read
 * what follows each '%', and lets the argument append itself through the Fmt functions. Format and
 * ParseSpec advance the same text position and argument index, because a '*' uses up an argument
 * before the verb takes its own. A mismatch between verbs and arguments does not fail: it leaves a
 * "%!" mark in the output.
 */
#include "libs/base/core/format.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "libs/base/core/strconv.h"
#include "libs/base/core/utf8.h"

namespace base {

std::string fmt_detail::Demangle(const char* name) {
  int status = 0;
  // With no buffer passed in, the result is allocated with malloc, so it is copied into `out`
  // before the free below. On failure the raw name is returned, and freeing a null pointer does
  // nothing.
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : name;
  std::free(d);
  return out;
}

void FmtPad(std::string& out, std::string_view text, const FmtSpec& spec, bool numeric) {
  // Width counts characters, not bytes: "é" takes two bytes, yet at width 3 it gets two blanks. An
  // absent width is -1 and so adds no padding, and text longer than the width is not cut.
  const int len = static_cast<int>(utf8::RuneCount(text));
  if (spec.width <= len) {
    out += text;
    return;
  }
  const size_t pad = static_cast<size_t>(spec.width - len);
  if (spec.minus) {
    out += text;
    out.append(pad, ' ');
  } else if (spec.zero && numeric) {
    // Zeros go after the sign.
    size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    // "-42" at width 6 has a pad of 3: the sign, three zeros, then the digits give "-00042".
    out += text.substr(0, sign);
    out.append(pad, '0');
    out += text.substr(sign);
  } else {
    out.append(pad, spec.zero ? '0' : ' ');
    out += text;
  }
}

void FmtBadVerb(std::string& out, const FmtSpec& spec, std::string_view type, std::string_view value) {
  out += "%!";
  out += spec.verb;
  out += '(';
  out += type;
  out += '=';
  out += value;
  out += ')';
}

namespace {

void HexBytes(std::string& out, std::string_view s, bool upper, bool spaced) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < s.size(); ++i) {
    if (spaced && i) out += ' ';
    // Where char is signed, a byte from 0x80 up would be negative and the shift below would index
    // before the table.
    auto c = static_cast<unsigned char>(s[i]);
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
}

}  // namespace

void FmtString(std::string& out, std::string_view s, const FmtSpec& spec) {
  std::string_view text = s;
  std::string tmp;
  if (spec.prec >= 0 && (spec.verb == 's' || spec.verb == 'v' || spec.verb == 'q')) {
    // Precision counts characters.
    size_t i = 0;
    // Advancing by whole decoded characters keeps the cut from splitting one: "%.2s" of "héllo"
    // keeps "hé", three bytes. The cut comes before any quoting, so quote marks are not counted in
    // the precision.
    for (int n = 0; n < spec.prec && i < s.size(); ++n) i += utf8::DecodeRune(s.substr(i)).size;
    text = s.substr(0, i);
  }
  switch (spec.verb) {
    case 's':
    case 'v':
      if (spec.sharp && spec.verb == 'v') {
        FmtPad(out, Quote(text), spec);
        return;
      }
      FmtPad(out, text, spec);
      return;
    case 'q':
      // Backquoted text has no escapes, so this form is used only when the text holds no
      // backquote, is valid UTF-8 and has nothing unprintable but tabs. Otherwise control falls
      // through to the escaped form below.
      if (spec.sharp && text.find('`') == std::string_view::npos && utf8::Valid(text)) {
        bool printable = true;
        for (char32_t r : utf8::ToRunes(text)) {
          if (r != '\t' && !IsPrint(r)) printable = false;
        }
        if (printable) {
          FmtPad(out, "`" + std::string(text) + "`", spec);
          return;
        }
      }
      FmtPad(out, spec.plus ? QuoteToASCII(text) : Quote(text), spec);
      return;
    case 'x':
    case 'X':
      HexBytes(tmp, text, spec.verb == 'X', spec.space);
      FmtPad(out, tmp, spec);
      return;
    default:
      FmtBadVerb(out, spec, "string", text);
  }
}

namespace {

// Builds sign, prefix and digits without padding; the width is left to FmtPad. Precision is the
// least number of digits, so 5 with precision 3 becomes "005".
std::string IntBody(uint64_t mag, bool neg, const FmtSpec& spec, int base, bool upper) {
  std::string digits = FormatUint(mag, base);
  if (upper) {
    for (auto& c : digits) {
      if (c >= 'a' && c <= 'f') c -= 32;
    }
  }
  if (spec.prec >= 0 && static_cast<int>(digits.size()) < spec.prec) {
    digits.insert(0, static_cast<size_t>(spec.prec) - digits.size(), '0');
  }
  // Zero with an explicit precision of 0 prints no digits at all.
  if (spec.prec == 0 && mag == 0) digits.clear();
  std::string prefix;
  // An octal number that already starts with a zero gets no second one. `digits` may be empty
  // here; index 0 of an empty std::string is defined to be the null character, so the octal prefix
  // is still added.
  if (spec.sharp) {
    if (base == 16) prefix = upper ? "0X" : "0x";
    else if (base == 8 && digits[0] != '0') prefix = "0";
    else if (base == 2) prefix = "0b";
  }
  std::string sign = neg ? "-" : (spec.plus ? "+" : (spec.space ? " " : ""));
  return sign + prefix + digits;
}

// Signed and unsigned values meet here as a magnitude and a sign; `is_signed` matters only for the
// type name shown with a bad verb.
void FmtInteger(std::string& out, uint64_t mag, bool neg, const FmtSpec& spec, bool is_signed) {
  switch (spec.verb) {
    case 'd':
    case 'v':
      FmtPad(out, IntBody(mag, neg, spec, 10, false), spec, spec.prec < 0);
      return;
    case 'x':
    case 'X':
      FmtPad(out, IntBody(mag, neg, spec, 16, spec.verb == 'X'), spec, spec.prec < 0);
      return;
    case 'o':
      FmtPad(out, IntBody(mag, neg, spec, 8, false), spec, spec.prec < 0);
      return;
    case 'b':
      FmtPad(out, IntBody(mag, neg, spec, 2, false), spec, spec.prec < 0);
      return;
    case 'c':
      FmtPad(out, neg ? utf8::EncodeRune(utf8::kRuneError) : utf8::EncodeRune(static_cast<char32_t>(mag)), spec);
      return;
    case 'q':
      // The range is tested on the full 64 bits before the cast, which would drop the upper half:
      // 0x100000041 would otherwise print as 'A'.
      FmtPad(out, QuoteRune(neg || mag > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(mag)), spec);
      return;
    case 'U': {
      std::string hex = FormatUint(mag, 16);
      for (auto& c : hex) {
        if (c >= 'a' && c <= 'f') c -= 32;
      }
      // At least four digits are shown, so 0x41 prints as "U+0041".
      if (hex.size() < 4) hex.insert(0, 4 - hex.size(), '0');
      FmtPad(out, "U+" + hex, spec);
      return;
    }
    default:
      FmtBadVerb(out, spec, is_signed ? "int" : "uint", (neg ? "-" : "") + FormatUint(mag));
  }
}

}  // namespace

void FmtInt(std::string& out, int64_t v, const FmtSpec& spec) {
  const bool neg = v < 0;
  // The negation is done unsigned because the smallest int64_t has no positive counterpart: 0 -
  // 2^63 wraps to 2^63, the right magnitude, where -v would overflow.
  const uint64_t mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  FmtInteger(out, mag, neg, spec, true);
}

void FmtUint(std::string& out, uint64_t v, const FmtSpec& spec) { FmtInteger(out, v, false, spec, false); }

void FmtFloat(std::string& out, double v, const FmtSpec& spec) {
  std::string text;
  switch (spec.verb) {
    case 'v':
    case 'g':
    case 'G':
      text = FormatFloat(v, spec.verb == 'G' ? 'G' : 'g', spec.prec);
      break;
    case 'e':
    case 'E':
      // %e and %f fall back to six decimals when no precision is given, while %g hands the -1 on
      // to FormatFloat.
      text = FormatFloat(v, spec.verb, spec.prec < 0 ? 6 : spec.prec);
      break;
    case 'f':
    case 'F':
      text = FormatFloat(v, 'f', spec.prec < 0 ? 6 : spec.prec);
      break;
    default:
      FmtBadVerb(out, spec, "float64", FormatFloat(v));
      return;
  }
  // The sign must be in place before padding so that FmtPad can put zeros after it: 1.5 under
  // "%+08.2f" becomes "+1.50", then "+0001.50".
  if (spec.plus && text[0] != '-' && text[0] != '+') text.insert(0, "+");
  else if (spec.space && text[0] != '-' && text[0] != '+') text.insert(0, " ");
  FmtPad(out, text, spec, true);
}

void FmtBool(std::string& out, bool v, const FmtSpec& spec) {
  if (spec.verb == 't' || spec.verb == 'v') {
    FmtPad(out, v ? "true" : "false", spec);
  } else {
    FmtBadVerb(out, spec, "bool", v ? "true" : "false");
  }
}

void FmtError(std::string& out, const Error& e, const FmtSpec& spec) {
  if (!e) {
    // An empty Error pads only under %v. Other verbs show it as a mismatch, so %w in VErrorf
    // leaves "%!w(<nil>)" in the message.
    if (spec.verb == 'v') FmtPad(out, "<nil>", spec);
    else out += std::string("%!") + spec.verb + "(<nil>)";
    return;
  }
  FmtSpec s = spec;
  if (s.verb == 'w' || s.verb == 'v') s.verb = 's';
  // As %v has already become %s, this affects only %q, which then uses Quote rather than
  // backquotes.
  s.sharp = false;
  FmtString(out, e.Message(), s);
}

namespace fmt_detail {
// Never called at run time: reaching one while a constant format is checked
// is what makes the compiler report the mismatch.
void FormatHasMoreVerbsThanArguments() {}
// These must stay non-constexpr: it is the call to such a function during constant evaluation that
// stops the build.
void FormatHasMoreArgumentsThanVerbs() {}
void FormatEndsInALonePercent() {}
void FormatHasAnUnknownVerb() {}
void FormatPercentSTakesTextAnErrorOrAValueWithString() {}
void FormatPercentQTakesTextAnErrorAValueWithStringOrACharacter() {}
void FormatPercentDTakesAnInteger() {}
void FormatPercentXTakesAnIntegerOrText() {}
void FormatPercentCTakesACharacterOrAnInteger() {}
void FormatPercentFTakesAFloatingPointNumber() {}
void FormatPercentTTakesABool() {}
void FormatPercentWTakesAnError() {}
void FormatPercentPTakesAPointer() {}
void FormatStarWidthTakesAnInteger() {}
}  // namespace fmt_detail

void FmtPointer(std::string& out, const void* p, const FmtSpec& spec) {
  if (!p) {
    FmtPad(out, "<nil>", spec);
    return;
  }
  // Large enough for "0x", the sixteen digits of a 64-bit address and the terminator, nineteen
  // bytes in all.
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  FmtPad(out, buf, spec);
}

namespace {

// What a width or precision is held to, so that a stray number cannot
// build a text of gigabytes.
constexpr int kMaxWidth = 1000000;

// Parses the verb at format[i] (just after '%'); advances i past it.
FmtSpec ParseSpec(std::string_view f, size_t& i, const FmtArg* args, size_t n, size_t& argi) {
  FmtSpec spec;
  // Flags may come in any order and repeat. A '0' is a flag only here: in "%05d" the loop takes
  // the 0 and leaves 5 as the width.
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (c == '-') spec.minus = true;
    else if (c == '+') spec.plus = true;
    else if (c == '#') spec.sharp = true;
    else if (c == '0') spec.zero = !spec.minus;
    else if (c == ' ') spec.space = true;
    else break;
  }
  // A width or precision, written or taken from the next argument ('*'),
  // held to kMaxWidth either way; -1 when there is none. Says whether it
  // came from an argument.
  auto read_num = [&](int& dst) {
    if (i < f.size() && f[i] == '*') {
      ++i;
      // With no argument left for the '*', `dst` stays as it was, and Format then reports the verb
      // itself as missing.
      if (argi >= n) return false;
      dst = static_cast<int>(std::clamp<int64_t>(args[argi++].Star(), -kMaxWidth, kMaxWidth));
      return true;
    }
    int v = -1;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      // The first digit replaces the -1: "25" goes from -1 to 2 to 25. Capping after each digit
      // keeps the product within int however many digits follow.
      v = (v < 0 ? 0 : v * 10) + (f[i] - '0');
      if (v > kMaxWidth) v = kMaxWidth;
      ++i;
    }
    dst = v;
    return false;
  };
  // A negative width from an argument pads on the right.
  if (read_num(spec.width) && spec.width < 0) {
    spec.minus = true;
    spec.width = -spec.width;
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    read_num(spec.prec);
    // A dot without digits means precision 0, not an absent one.
    if (spec.prec < 0) spec.prec = 0;
  }
  // Needed although the flag loop already looks at `minus`: in "%0-5d" the zero comes first, and a
  // negative '*' width sets `minus` only after the loop.
  if (spec.minus) spec.zero = false;
  if (i < f.size()) {
    auto d = utf8::DecodeRune(f.substr(i));
    // The verb field holds a single char, so a non-ASCII verb is recorded as '?'. The position
    // still moves past the whole character, keeping its remaining bytes out of the literal text.
    spec.verb = d.rune < 0x80 ? static_cast<char>(d.rune) : '?';
    i += d.size;
  } else {
    spec.verb = 0;
  }
  return spec;
}

// Whether the text `arg`, just formatted at the end of `out`, ends its last
// sentence with a full stop: one dot after something else. Two or more
// dots are a path's own ("../c..") or an ellipsis, and stay as they are.
bool EndsInFullStop(const std::string& out, size_t arg) {
  // The length test makes sure both characters looked at belong to the argument, so a text of just
  // "." does not count.
  return out.size() >= arg + 2 && out.back() == '.' && out[out.size() - 2] != '.';
}

// Whether the format's character at `i` is a full stop that ends a
// sentence: a dot at the end or before a blank, not one inside a name
// ("%s.bak", "%s.%s").
bool SentenceEndAt(std::string_view f, size_t i) {
  return i < f.size() && f[i] == '.' && (i + 1 == f.size() || f[i + 1] == ' ' || f[i + 1] == '\n' || f[i + 1] == '\t');
}

// `wrapped` is null for plain messages. Otherwise it collects a pointer to each Error printed by
// %w, in order, and these point at the caller's arguments, so they must be used while those live.
std::string Format(std::string_view f, const FmtArg* args, size_t n, std::vector<const Error*>* wrapped) {
  std::string out;
  out.reserve(f.size() + 16 * n);
  size_t argi = 0;
  for (size_t i = 0; i < f.size();) {
    size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out += f.substr(i);
      break;
    }
    out += f.substr(i, pct - i);
    i = pct + 1;
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    if (f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    FmtSpec spec = ParseSpec(f, i, args, n, argi);
    if (spec.verb == 0) {
      out += "%!(NOVERB)";
      break;
    }
    // Checked only after ParseSpec, which may have used up arguments: "%*d" given just 5 takes it
    // as the width and prints "%!d(MISSING)".
    if (argi >= n) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    const FmtArg& a = args[argi++];
    const size_t start = out.size();
    // An error whose text ends its sentence, put where the format ends the
    // sentence again, shows one full stop: the format's goes.
    const auto oneFullStop = [&] {
      // `i` is already past the verb, so moving it on drops the format's dot: "err: %v. Next" with
      // "disk full." gives "err: disk full. Next".
      if (a.AsError() && SentenceEndAt(f, i) && EndsInFullStop(out, start)) ++i;
    };
    if (spec.verb == 'w') {
      if (a.AsError() && wrapped) {
        wrapped->push_back(a.AsError());
        a.Format(out, spec);
      } else if (a.AsError()) {
        // %w outside Errorf reads as %v, as a plain message.
        FmtSpec s = spec;
        s.verb = 'v';
        a.Format(out, s);
      } else {
        // The value is printed with %v inside the mark, since its own formatter would not know 'w'
        // and would nest a second mark. An int 5 gives "%!w(int=5)".
        out += "%!w(";
        out += a.Type();
        out += '=';
        FmtSpec s = spec;
        s.verb = 'v';
        a.Format(out, s);
        out += ')';
      }
      oneFullStop();
      continue;
    }
    a.Format(out, spec);
    oneFullStop();
  }
  // Also reached after a format that breaks off in a lone '%', so "a%" with 5 gives
  // "a%!(NOVERB)%!(EXTRA int=5)".
  if (argi < n) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < n; ++k) {
      if (k > argi) out += ", ";
      out += args[k].Type();
      out += '=';
      args[k].Format(out, FmtSpec{});
    }
    out += ')';
  }
  return out;
}

// Keeps the formatted text apart from the causes, so the message reads as the format had it, "a
// and b", instead of being put together from the list.
class WrapListError : public ErrorNode {
 public:
  WrapListError(std::string message, std::vector<Error> errs) : message_(std::move(message)), errs_(std::move(errs)) {}
  std::string Message() const override { return message_; }
  std::vector<Error> Joined() const override { return errs_; }

 private:
  std::string message_;
  std::vector<Error> errs_;
};

}  // namespace

std::string VSprintf(std::string_view format, const FmtArg* args, size_t n) {
  return Format(format, args, n, nullptr);
}

Error VErrorf(std::string_view format, const FmtArg* args, size_t n) {
  std::vector<const Error*> wrapped;
  std::string msg = Format(format, args, n, &wrapped);
  std::vector<Error> causes;
  for (const Error* e : wrapped) {
    // The Error is copied here because the pointers lead into the caller's arguments. Empty ones
    // are dropped as causes, though their text is already in the message.
    if (*e) causes.push_back(*e);
  }
  // The choice goes by the number of %w verbs, not of the causes left: one %w with an empty Error
  // still goes through Wrap, and two with one empty make a list of one.
  if (wrapped.size() == 1) return Error::Wrap(std::move(msg), causes.empty() ? Error() : causes[0]);
  if (wrapped.empty()) return Error::New(std::move(msg));
  return Error(std::make_shared<WrapListError>(std::move(msg), std::move(causes)));
}

}  // namespace base
