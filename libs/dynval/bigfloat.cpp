#include "libs/dynval/bigfloat.h"

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <limits>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"

namespace dynval {

const base::Error ErrNumberSyntax = base::Error::New("invalid number syntax");
const base::Error ErrNumberRange = base::Error::New("number out of range");
const base::Error ErrDivisionByZero = base::Error::New("can't divide by zero");
const base::Error ErrModuloByZero = base::Error::New("can't use modulo by zero");

namespace {

// The number library keeps per-thread caches (a pool of integers that some
// operations, modulo among them, draw from) that live until the thread ends
// unless they are released: every thread that makes a number releases them
// when it ends.
struct ThreadCacheRelease {
  ~ThreadCacheRelease() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }
};

void releaseCachesAtThreadEnd() {
  thread_local ThreadCacheRelease release;
  (void)release;  // constructed for its destructor alone
}

}  // namespace

struct BigFloat::Impl {
  mpfr_t v;
  explicit Impl(mpfr_prec_t prec) {
    releaseCachesAtThreadEnd();
    mpfr_init2(v, prec);
  }
  ~Impl() { mpfr_clear(v); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

namespace {

using ImplPtr = std::shared_ptr<BigFloat::Impl>;

// RAII for GMP integers used in the text conversion.
struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
};

const std::shared_ptr<const BigFloat::Impl>& ZeroImpl() {
  static const std::shared_ptr<const BigFloat::Impl> zero = [] {
    auto z = std::make_shared<BigFloat::Impl>(BigFloat::kPrecision);
    mpfr_set_zero(z->v, 1);
    return std::shared_ptr<const BigFloat::Impl>(z);
  }();
  return zero;
}

// A nonzero magnitude must satisfy 2^-kMaxExp <= |x| < 2^kMaxExp; with
// x = f * 2^exp, f in [0.5, 1), that is -kMaxExp < exp <= kMaxExp.
bool InRange(const mpfr_t v) {
  if (mpfr_zero_p(v)) return true;
  if (!mpfr_number_p(v)) return false;
  mpfr_exp_t e = mpfr_get_exp(v);
  return e > -BigFloat::kMaxExp && e <= BigFloat::kMaxExp;
}

// Texts can be very long; quote only a bounded piece of them in messages.
std::string Excerpt(std::string_view text) {
  if (text.size() <= 40) return std::string(text);
  return std::string(text.substr(0, 37)) + "...";
}

}  // namespace

BigFloat::BigFloat() : impl_(ZeroImpl()) {}

BigFloat BigFloat::FromInt64(int64_t v) {
  auto p = std::make_shared<Impl>(kPrecision);
  mpfr_set_si(p->v, static_cast<long>(v), MPFR_RNDN);
  return BigFloat(std::move(p));
}

BigFloat BigFloat::FromUint64(uint64_t v) {
  auto p = std::make_shared<Impl>(kPrecision);
  mpfr_set_ui(p->v, static_cast<unsigned long>(v), MPFR_RNDN);
  return BigFloat(std::move(p));
}

BigFloat BigFloat::FromDouble(double v) {
  if (!std::isfinite(v)) base::Stop("dynval: a number cannot be made from NaN or an infinity");
  if (v == 0) return BigFloat();
  auto p = std::make_shared<Impl>(kDoublePrecision);
  mpfr_set_d(p->v, v, MPFR_RNDN);
  return BigFloat(std::move(p));
}

base::Result<BigFloat> BigFloat::Parse(std::string_view text) {
  auto syntax = [&] {
    return base::Result<BigFloat>{
        {}, base::Error::Wrap(base::Sprintf("%q is not a valid number", Excerpt(text)), ErrNumberSyntax)};
  };
  auto range = [&] {
    return base::Result<BigFloat>{
        {}, base::Error::Wrap(base::Sprintf("%q is out of the range of numbers", Excerpt(text)), ErrNumberRange)};
  };
  size_t i = 0, n = text.size();
  bool neg = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  auto digit = [&](size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  size_t int_begin = i;
  while (digit(i)) ++i;
  std::string_view int_part = text.substr(int_begin, i - int_begin);
  if (int_part.empty()) return syntax();
  std::string_view frac_part;
  if (i < n && text[i] == '.') {
    size_t b = ++i;
    while (digit(i)) ++i;
    frac_part = text.substr(b, i - b);
    if (frac_part.empty()) return syntax();
  }
  // The exponent saturates far beyond any number in range, so that a huge
  // exponent text costs nothing more than reading it.
  constexpr int64_t kSaturate = int64_t{1} << 40;
  int64_t exp = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) eneg = text[i++] == '-';
    if (!digit(i)) return syntax();
    while (digit(i)) {
      if (exp < kSaturate) exp = exp * 10 + (text[i] - '0');
      ++i;
    }
    if (eneg) exp = -exp;
  }
  if (i != n) return syntax();

  // The significant digits and the decimal exponent of the first of them.
  std::string digits;
  int64_t lead_exp = 0;
  size_t k = int_part.find_first_not_of('0');
  if (k != std::string_view::npos) {
    lead_exp = static_cast<int64_t>(int_part.size() - k) - 1;
    digits.append(int_part.substr(k));
    digits.append(frac_part);
  } else {
    size_t j = frac_part.find_first_not_of('0');
    if (j == std::string_view::npos) return BigFloat();  // zero, whatever the exponent
    lead_exp = -static_cast<int64_t>(j) - 1;
    digits.append(frac_part.substr(j));
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  int64_t e10 = lead_exp + exp;
  // 2^13607 is about 1.2e4096: anything further out cannot be in range.
  if (e10 > 4097 || e10 < -4098) return range();

  // Hand MPFR a normalised text whose exponent is small: "d.ddd" "e" e10.
  std::string norm;
  norm.reserve(digits.size() + 24);
  if (neg) norm += '-';
  norm += digits[0];
  if (digits.size() > 1) {
    norm += '.';
    norm.append(digits, 1, std::string::npos);
  }
  norm += 'e';
  norm += std::to_string(e10);
  auto p = std::make_shared<Impl>(kPrecision);
  char* end = nullptr;
  mpfr_strtofr(p->v, norm.c_str(), &end, 10, MPFR_RNDN);
  if (end != norm.c_str() + norm.size()) return syntax();
  if (!InRange(p->v)) return range();
  return BigFloat(std::move(p));
}

int BigFloat::Precision() const { return static_cast<int>(mpfr_get_prec(impl_->v)); }

int BigFloat::Sign() const { return mpfr_sgn(impl_->v); }

bool BigFloat::IsInt() const { return mpfr_integer_p(impl_->v) != 0; }

std::optional<int64_t> BigFloat::ToInt64() const {
  if (!IsInt()) return std::nullopt;
  if (!mpfr_fits_slong_p(impl_->v, MPFR_RNDN)) return std::nullopt;
  return static_cast<int64_t>(mpfr_get_si(impl_->v, MPFR_RNDN));
}

std::optional<uint64_t> BigFloat::ToUint64() const {
  if (!IsInt() || Sign() < 0) return std::nullopt;
  if (!mpfr_fits_ulong_p(impl_->v, MPFR_RNDN)) return std::nullopt;
  return static_cast<uint64_t>(mpfr_get_ui(impl_->v, MPFR_RNDN));
}

double BigFloat::ToDouble() const { return mpfr_get_d(impl_->v, MPFR_RNDN); }

int BigFloat::Cmp(const BigFloat& o) const {
  int c = mpfr_cmp(impl_->v, o.impl_->v);
  return (c > 0) - (c < 0);
}

namespace {

using BinOp = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

}  // namespace

// Runs one MPFR operation at the larger precision and checks the range.
static base::Result<BigFloat> Arith(const BigFloat::Impl& a, const BigFloat::Impl& b, BinOp op,
                                    std::shared_ptr<const BigFloat::Impl>* out) {
  mpfr_prec_t prec = std::max(mpfr_get_prec(a.v), mpfr_get_prec(b.v));
  auto p = std::make_shared<BigFloat::Impl>(prec);
  op(p->v, a.v, b.v, MPFR_RNDN);
  if (!InRange(p->v)) return base::Error::Wrap("the result is out of the range of numbers", ErrNumberRange);
  if (mpfr_zero_p(p->v)) mpfr_set_zero(p->v, 1);  // no negative zero
  *out = std::move(p);
  return {};
}

base::Result<BigFloat> BigFloat::Add(const BigFloat& o) const {
  std::shared_ptr<const Impl> r;
  if (auto res = Arith(*impl_, *o.impl_, mpfr_add, &r); res.err) return res;
  return BigFloat(std::move(r));
}

base::Result<BigFloat> BigFloat::Sub(const BigFloat& o) const {
  std::shared_ptr<const Impl> r;
  if (auto res = Arith(*impl_, *o.impl_, mpfr_sub, &r); res.err) return res;
  return BigFloat(std::move(r));
}

base::Result<BigFloat> BigFloat::Mul(const BigFloat& o) const {
  std::shared_ptr<const Impl> r;
  if (auto res = Arith(*impl_, *o.impl_, mpfr_mul, &r); res.err) return res;
  return BigFloat(std::move(r));
}

base::Result<BigFloat> BigFloat::Quo(const BigFloat& o) const {
  if (o.IsZero()) return ErrDivisionByZero;
  std::shared_ptr<const Impl> r;
  if (auto res = Arith(*impl_, *o.impl_, mpfr_div, &r); res.err) return res;
  return BigFloat(std::move(r));
}

base::Result<BigFloat> BigFloat::Mod(const BigFloat& o) const {
  if (o.IsZero()) return ErrModuloByZero;
  std::shared_ptr<const Impl> r;
  if (auto res = Arith(*impl_, *o.impl_, mpfr_fmod, &r); res.err) return res;
  return BigFloat(std::move(r));
}

BigFloat BigFloat::Neg() const {
  if (IsZero()) return *this;
  auto p = std::make_shared<Impl>(mpfr_get_prec(impl_->v));
  mpfr_neg(p->v, impl_->v, MPFR_RNDN);
  return BigFloat(std::move(p));
}

namespace {

// out = a * 2^s2 / 10^q rounded up (ceil) or down; division by a power of
// two is a shift, which keeps the common case (q <= 0) cheap.
void DivScaled(mpz_t out, const mpz_t a, long s2, long q, bool ceil) {
  mpz_set(out, a);
  Z t;
  if (q < 0) {
    mpz_ui_pow_ui(t.v, 10, static_cast<unsigned long>(-q));
    mpz_mul(out, out, t.v);
  }
  if (s2 >= 0) mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(s2));
  if (q > 0) {
    mpz_ui_pow_ui(t.v, 10, static_cast<unsigned long>(q));
    if (s2 < 0) mpz_mul_2exp(t.v, t.v, static_cast<mp_bitcnt_t>(-s2));
    if (ceil) mpz_cdiv_q(out, out, t.v);
    else mpz_fdiv_q(out, out, t.v);
  } else if (s2 < 0) {
    if (ceil) mpz_cdiv_q_2exp(out, out, static_cast<mp_bitcnt_t>(-s2));
    else mpz_fdiv_q_2exp(out, out, static_cast<mp_bitcnt_t>(-s2));
  }
}

// The decimal digits and exponent c * 10^q of the shortest decimal that reads
// back to m * 2^e at `prec` bits (m has exactly `prec` bits).
//
// Every number in the rounding interval of x reads back to x. Scaled by
// 2^(e-2) the interval is [4m-2, 4m+2], or [4m-1, 4m+2] when m is the smallest
// mantissa (the next lower number is then closer), with the ends included
// when m is even (ties go to the even mantissa). Whether some multiple of
// 10^q lies in the interval is monotone in q, so the largest such q is found
// by bisection; the multiple nearest to x then gives the digits.
void Shortest(const mpz_t m, long e, long prec, Z& c_out, long& q_out) {
  Z lo, hi, x, t;
  mpz_mul_2exp(x.v, m, 2);
  mpz_sub_ui(lo.v, x.v, 2);
  mpz_set_ui(t.v, 1);
  mpz_mul_2exp(t.v, t.v, static_cast<mp_bitcnt_t>(prec - 1));
  if (mpz_cmp(m, t.v) == 0) mpz_add_ui(lo.v, lo.v, 1);
  mpz_add_ui(hi.v, x.v, 2);
  const bool inclusive = mpz_even_p(m);
  const long s = e - 2;

  Z cmin, cmax;
  // Sets cmin and cmax to the range of c with c*10^q inside; true when not empty.
  auto fits = [&](long q) {
    if (inclusive) {
      DivScaled(cmin.v, lo.v, s, q, true);
      DivScaled(cmax.v, hi.v, s, q, false);
    } else {
      // Exclusive ends: the first multiple above lo is floor(lo)+1, the last below hi ceil(hi)-1.
      DivScaled(cmin.v, lo.v, s, q, false);
      mpz_add_ui(cmin.v, cmin.v, 1);
      DivScaled(cmax.v, hi.v, s, q, true);
      mpz_sub_ui(cmax.v, cmax.v, 1);
    }
    return mpz_cmp(cmin.v, cmax.v) <= 0;
  };
  // An interval wider than 10^q holds a multiple of it, and the interval is
  // at least 3/4 of 2^e wide; no q below min(0, e) is ever needed, as the
  // exact value m*2^e is a multiple of 10^min(0, e).
  long q_ok = static_cast<long>(std::floor(static_cast<double>(e) * 0.30102999566398120 - 0.125)) - 1;
  if (q_ok < std::min(0L, e)) q_ok = std::min(0L, e);
  // 10^q above the upper end: (bits of hi + s) * log10(2) rounded up, plus one.
  long q_bad = static_cast<long>(std::ceil(static_cast<double>(static_cast<long>(mpz_sizeinbase(hi.v, 2)) + s) *
                                           0.30102999566398120)) +
               1;
  // Short texts are the common case: gallop down from the top, then bisect.
  for (long step = 1; q_bad - q_ok > 1; step *= 2) {
    long probe = std::max(q_ok + 1, q_bad - step);
    if (fits(probe)) {
      q_ok = probe;
      break;
    }
    q_bad = probe;
  }
  while (q_bad - q_ok > 1) {
    long mid = q_ok + (q_bad - q_ok) / 2;
    if (fits(mid)) q_ok = mid;
    else q_bad = mid;
  }
  if (!fits(q_ok)) base::Stop("dynval: no decimal found for a number");
  // The multiple nearest to x, ties to even, kept inside [cmin, cmax].
  // With f = x / 10^q: floor(2f) - 2 floor(f) is 1 when the fraction of f is
  // at least one half, and it is exactly one half when 2f is whole.
  Z x2, twice_lo, twice_hi, diff;
  DivScaled(c_out.v, x.v, s, q_ok, false);
  mpz_mul_2exp(x2.v, x.v, 1);
  DivScaled(twice_lo.v, x2.v, s, q_ok, false);
  DivScaled(twice_hi.v, x2.v, s, q_ok, true);
  mpz_mul_2exp(diff.v, c_out.v, 1);
  mpz_sub(diff.v, twice_lo.v, diff.v);
  if (mpz_cmp_ui(diff.v, 0) > 0) {
    bool tie = mpz_cmp(twice_lo.v, twice_hi.v) == 0;
    if (!tie || mpz_odd_p(c_out.v)) mpz_add_ui(c_out.v, c_out.v, 1);
  }
  if (mpz_cmp(c_out.v, cmin.v) < 0) mpz_set(c_out.v, cmin.v);
  if (mpz_cmp(c_out.v, cmax.v) > 0) mpz_set(c_out.v, cmax.v);
  q_out = q_ok;
}

std::string ZText(const mpz_t z) {
  std::string s(mpz_sizeinbase(z, 10) + 2, '\0');
  mpz_get_str(s.data(), 10, z);
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}

}  // namespace

std::string BigFloat::Text() const {
  const mpfr_t& v = impl_->v;
  if (mpfr_zero_p(v)) return "0";
  Z m;
  long e = static_cast<long>(mpfr_get_z_2exp(m.v, v));
  bool neg = mpz_sgn(m.v) < 0;
  mpz_abs(m.v, m.v);
  std::string out = neg ? "-" : "";
  // A whole number whose last unit is below 1: its own digits are shortest.
  if (e < 0 && mpfr_integer_p(v)) {
    Z q;
    mpz_fdiv_q_2exp(q.v, m.v, static_cast<mp_bitcnt_t>(-e));
    return out + ZText(q.v);
  }
  Z c;
  long q = 0;
  Shortest(m.v, e, static_cast<long>(mpfr_get_prec(v)), c, q);
  std::string digits = ZText(c.v);
  if (q >= 0) {
    out += digits;
    out.append(static_cast<size_t>(q), '0');
    return out;
  }
  size_t frac = static_cast<size_t>(-q);
  if (digits.size() > frac) {
    out.append(digits, 0, digits.size() - frac);
    out += '.';
    out.append(digits, digits.size() - frac, std::string::npos);
  } else {
    out += "0.";
    out.append(frac - digits.size(), '0');
    out += digits;
  }
  return out;
}

}  // namespace dynval
