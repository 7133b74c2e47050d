// Conversions between texts and numbers with the exact forms the program's
// messages and documents use: quoting with escapes, shortest round-trip float
// texts and strict integer and float readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace base {

// Fixed causes of number reading failures.
extern const Error ErrSyntax;  // "invalid syntax"
extern const Error ErrRange;   // "value out of range"

// A failed number reading: "strconv.ParseInt: parsing \"x\": invalid syntax".
// Wraps ErrSyntax or ErrRange.
class NumError : public ErrorNode {
 public:
  NumError(std::string func, std::string num, Error err)
      : func_(std::move(func)), num_(std::move(num)), err_(std::move(err)) {}
  std::string Message() const override;
  Error Cause() const override { return err_; }
  const std::string& Func() const { return func_; }
  const std::string& Num() const { return num_; }

 private:
  std::string func_, num_;
  Error err_;
};

// Double-quoted with backslash escapes for the quote, the backslash, \a \b \f
// \n \r \t \v, other control characters and invalid bytes as \xNN and
// characters that cannot be printed as \uXXXX or \UXXXXXXXX.
std::string Quote(std::string_view s);
// As Quote, but every character outside printable ASCII is escaped.
std::string QuoteToASCII(std::string_view s);
// A single-quoted character literal.
std::string QuoteRune(char32_t r);
// What AppendQuotedBody escapes; the defaults are Quote's.
struct QuoteStyle {
  // Escaped with a backslash; '\0' for none.
  char quote = '"';
  // Every character outside printable ASCII is escaped.
  bool ascii_only = false;
  // Text for people rather than for reading back: backslashes stay as they
  // are, an invalid byte shows as U+FFFD, and DEL takes the \u form.
  bool for_display = false;
};
// Appends the escaped form of `s` without surrounding quotes.
void AppendQuotedBody(std::string& out, std::string_view s, const QuoteStyle& style);

// Printable as the quoting rules see it: letters, marks, numbers, punctuation,
// symbols and the ASCII space.
bool IsPrint(char32_t r);

// Float texts. `fmt` is 'e', 'E', 'f', 'g' or 'G'; `prec` -1 gives the fewest
// digits that read back to the same value. 'g' with prec -1 uses the exponent
// form when the exponent is below -4 or at least 21.
std::string FormatFloat(double v, char fmt, int prec);
// Shortest round-trip digits, exponent form below 1e-4 or from 1e21.
inline std::string FormatFloat(double v) { return FormatFloat(v, 'g', -1); }

std::string FormatInt(int64_t v, int base = 10);
std::string FormatUint(uint64_t v, int base = 10);

// Strict integer readers: optional sign (signed only), digits only, no blanks;
// leading zeros allowed. Base 0 reads 0x, 0o, 0b prefixes and a leading 0 as
// octal, and allows "_" between digits. bit_size bounds the range.
Result<int64_t> ParseInt(std::string_view s, int base = 10, int bit_size = 64);
Result<uint64_t> ParseUint(std::string_view s, int base = 10, int bit_size = 64);
// Convenience: base 10, 64 bits.
inline Result<int64_t> Atoi(std::string_view s) { return ParseInt(s, 10, 64); }

// A float reader that must consume the whole text: optional sign, decimal
// digits with an optional point and exponent, or "inf"/"infinity"/"nan" in any
// case. Overflow gives ±infinity with ErrRange; underflow gives 0.
Result<double> ParseFloat(std::string_view s);

// "true"/"false" and the other spellings of a boolean flag: 1, t, T, TRUE,
// True, 0, f, F, FALSE, False.
Result<bool> ParseBool(std::string_view s);

}  // namespace base
