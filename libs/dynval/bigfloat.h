// Binary floating-point numbers of configurable precision (512 bits for
// everything read from text or computed from such numbers), immutable and
// cheap to copy.
//
// Range: every number is finite and its magnitude is either zero or lies in
// [2^-13607, 2^13607) (about 1e-4096 to 1.2e4096). Text or arithmetic outside
// that range is an error rather than a silent infinity or zero, so that no
// number can make its plain decimal text (which never uses an exponent)
// unreasonably long. There is no negative zero: a zero result is always +0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace dynval {

// Causes of number failures; the errors returned wrap one of them.
extern const base::Error ErrNumberSyntax;      // "invalid number syntax"
extern const base::Error ErrNumberRange;       // "number out of range"
extern const base::Error ErrDivisionByZero;    // "can't divide by zero"
extern const base::Error ErrModuloByZero;      // "can't use modulo by zero"

class BigFloat {
 public:
  // Precision of numbers read from text, made from integers and computed.
  static constexpr int kPrecision = 512;
  // Precision of numbers made from a double.
  static constexpr int kDoublePrecision = 53;
  // Binary exponent bound: a nonzero magnitude lies in [2^-kMaxExp, 2^kMaxExp).
  static constexpr long kMaxExp = 13607;

  // Zero.
  BigFloat();
  static BigFloat FromInt64(int64_t v);
  static BigFloat FromUint64(uint64_t v);
  // The exact value of `v` at 53 bits; NaN and infinities stop the program.
  static BigFloat FromDouble(double v);
  // Reads decimal text: an optional sign, digits, an optional fraction ("."
  // and digits) and an optional exponent ("e" or "E", optional sign, digits).
  // Nothing else is accepted (no blanks, no "inf", no ".5"). Rounds to nearest,
  // ties to even, at 512 bits.
  static base::Result<BigFloat> Parse(std::string_view text);

  int Precision() const;
  // -1, 0 or +1.
  int Sign() const;
  bool IsZero() const { return Sign() == 0; }
  // Whether the number has no fractional part.
  bool IsInt() const;
  // The number as an int64 when it is whole and fits.
  std::optional<int64_t> ToInt64() const;
  std::optional<uint64_t> ToUint64() const;
  // The nearest double (may be infinite for magnitudes beyond the double range).
  double ToDouble() const;

  // -1, 0 or +1 as this number is less than, equal to or greater than `o`.
  int Cmp(const BigFloat& o) const;

  // Arithmetic at the larger precision of the operands, rounding to nearest
  // even. Fails only when the result leaves the range (ErrNumberRange) or on
  // a zero divisor.
  base::Result<BigFloat> Add(const BigFloat& o) const;
  base::Result<BigFloat> Sub(const BigFloat& o) const;
  base::Result<BigFloat> Mul(const BigFloat& o) const;
  base::Result<BigFloat> Quo(const BigFloat& o) const;
  // The remainder of truncated division: it has the sign of this number.
  base::Result<BigFloat> Mod(const BigFloat& o) const;
  BigFloat Neg() const;

  // The plain decimal text with the fewest digits that reads back to this
  // number at its own precision; never an exponent, "-" for negatives, no
  // point for whole numbers ("1000", "0.0000001", "-2.5").
  std::string Text() const;
  std::string String() const { return Text(); }

  friend bool operator==(const BigFloat& a, const BigFloat& b) { return a.Cmp(b) == 0; }

  struct Impl;

 private:
  explicit BigFloat(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace dynval
