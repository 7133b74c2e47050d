/*
 * Checks decimal numbers from text to value and back, through parsing, range limits, arithmetic,
 * queries and shortest printing. Test inputs mostly enter through P, which turns text into a
 * 512-bit number, or through FromDouble, which keeps 53 bits, and the results are compared as
 * text, by Cmp or by cause of error. The precision matters because Text prints just enough digits
 * to read back at the number's own precision. The random tests use fixed seeds, so a failure
 * repeats on the next run, and SignificantDigits lets them compare plain and exponent notation.
 */
#include "libs/dynval/bigfloat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <random>
#include <cstdlib>
#include <string>

namespace dynval {
namespace {

// A failed parse is recorded but does not end the test: the caller goes on with the zero that
// Parse returns beside its error, so later mismatches may just follow from the first.
BigFloat P(std::string_view s) {
  auto [v, err] = BigFloat::Parse(s);
  EXPECT_FALSE(err) << s << ": " << err.Message();
  return v;
}

// Parse normalises before converting. For "-0.000123e2" the first nonzero digit stands at 10^-4
// and the exponent adds 2, so MPFR reads "-1.23e-2" and Text gives -0.0123. Zeros return before
// the range check, which is why "0e999999999999999999999" is accepted.
TEST(BigFloatTest, ParseAndText) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"0.000", "0"},
      {"0e999999999999999999999", "0"},
      {"5", "5"},
      {"-3", "-3"},
      {"+7", "7"},
      {"0.5", "0.5"},
      {"0.1", "0.1"},
      {"1e3", "1000"},
      {"1E3", "1000"},
      {"1e21", "1000000000000000000000"},
      {"1e-7", "0.0000001"},
      {"1.50", "1.5"},
      {"007", "7"},
      {"12345678901234567890123456789", "12345678901234567890123456789"},
      {"-0.000123e2", "-0.0123"},
      {"123.456e-1", "12.3456"},
      {"3.14159265358979323846264338327950288419716939937510582097494459230781640628620899",
       "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899"},
      {"9223372036854775807", "9223372036854775807"},
      {"0.30000000000000004", "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(P(c.in).Text(), c.want) << c.in;
  }
}

// The range cases fail at two places. "1e999999999" is refused on its decimal exponent alone,
// while "1e4097" and "1e-4097" pass that coarse test, are converted, and then fail the exact
// binary bound of 2^13607 or 2^-13607.
TEST(BigFloatTest, ParseRejects) {
  struct Case {
    const char* in;
    const base::Error* cause;
  } cases[] = {
      {"", &ErrNumberSyntax},         {" 1", &ErrNumberSyntax},     {"1 ", &ErrNumberSyntax},
      {".5", &ErrNumberSyntax},       {"5.", &ErrNumberSyntax},     {"inf", &ErrNumberSyntax},
      {"-Infinity", &ErrNumberSyntax}, {"nan", &ErrNumberSyntax},    {"0x10", &ErrNumberSyntax},
      {"1e", &ErrNumberSyntax},       {"1e+", &ErrNumberSyntax},    {"1_000", &ErrNumberSyntax},
      {"--1", &ErrNumberSyntax},      {"1.2.3", &ErrNumberSyntax},  {"١", &ErrNumberSyntax},
      {"1e999999999", &ErrNumberRange}, {"-1e999999999", &ErrNumberRange},
      {"1e-999999999", &ErrNumberRange}, {"1e99999999999999999999999999", &ErrNumberRange},
      {"1e4097", &ErrNumberRange},    {"1e-4097", &ErrNumberRange},
  };
  for (const auto& c : cases) {
    auto [v, err] = BigFloat::Parse(c.in);
    ASSERT_TRUE(err) << c.in;
    // The returned error wraps its cause in a message quoting the text, so the cause is looked for
    // with Is.
    EXPECT_TRUE(base::Is(err, *c.cause)) << c.in << ": " << err.Message();
  }
}

TEST(BigFloatTest, HugeExponentIsCheap) {
  auto start = std::chrono::steady_clock::now();
  // The first nonzero digit is at 10^-200001 and the exponent adds 200000, leaving 10^-1. The
  // range check has to use this sum, as either part alone would be far out of range.
  std::string zeros = "0." + std::string(200000, '0') + "1e200000";
  EXPECT_EQ(P(zeros).Text(), "0.1");
  // Just the time counts here, so the results are dropped. 9e4096 gets past the coarse exponent
  // check and pays for a real conversion before it is refused.
  for (const char* s : {"1e999999999", "1e-999999999", "9e4096"}) (void)BigFloat::Parse(s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(BigFloatTest, RangeEdges) {
  // The largest decimal exponents that stay inside the range print in full.
  EXPECT_EQ(P("1e4000").Text().size(), 4001u);
  EXPECT_EQ(P("1e-4000").Text(), "0." + std::string(3999, '0') + "1");
  auto [big, err] = BigFloat::Parse("1e4000");
  ASSERT_FALSE(err);
  // The exact product is 1e8000, and its square counterpart below is 1e-8000. Both must be
  // reported as errors instead of becoming an infinity or a zero.
  auto [sq, err2] = big.Mul(big);
  EXPECT_TRUE(base::Is(err2, ErrNumberRange));
  auto [tiny, err3] = BigFloat::Parse("1e-4000");
  ASSERT_FALSE(err3);
  auto [sq2, err4] = tiny.Mul(tiny);
  EXPECT_TRUE(base::Is(err4, ErrNumberRange));
}

TEST(BigFloatTest, PrecisionDecidesShortestText) {
  // 0.1 + 0.2 at 512 bits is the number nearest to 0.3; from doubles it is not.
  auto [sum, err] = P("0.1").Add(P("0.2"));
  ASSERT_FALSE(err);
  EXPECT_EQ(sum.Text(), "0.3");
  EXPECT_EQ(sum.Precision(), 512);
  auto [dsum, derr] = BigFloat::FromDouble(0.1).Add(BigFloat::FromDouble(0.2));
  ASSERT_FALSE(derr);
  EXPECT_EQ(dsum.Precision(), 53);
  EXPECT_EQ(dsum.Text(), "0.30000000000000004");

  // A null want skips the exact comparison but keeps the round trip. 1e23 lies exactly halfway
  // between two doubles and is rounded to the even mantissa, so it prints short only because
  // Shortest includes the interval ends for even mantissas. 9007199254740993.0 is 2^53 + 1, which
  // a double cannot hold, hence the 2 at the end.
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {5e-324, nullptr},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {9007199254740993.0, "9007199254740992"},
      {0x1p-1022, nullptr},
      {-0.0, "0"},
      {123456789012345680000.0, "123456789012345680000"},
  };
  for (const auto& c : cases) {
    std::string got = BigFloat::FromDouble(c.in).Text();
    if (c.want) {
      EXPECT_EQ(got, c.want) << c.in;
    }
    // Whatever the text, it reads back to the same double.
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), c.in) << got;
  }
  // A subnormal double keeps all 53 bits here, so it needs 17 digits.
  EXPECT_EQ(BigFloat::FromDouble(5e-324).Text(), "0." + std::string(323, '0') + "49406564584124654");
}

// The significant digits of a plain or exponent-form decimal text.
std::string SignificantDigits(const std::string& text) {
  // Sign, point, exponent and outer zeros are dropped, so "1.5e+20" and "150" both give "15", and
  // zero gives an empty string. The magnitude is lost, so callers need a separate read-back check.
  std::string d;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') d += c;
  }
  size_t b = d.find_first_not_of('0');
  if (b == std::string::npos) return "";
  d.erase(0, b);
  while (!d.empty() && d.back() == '0') d.pop_back();
  return d;
}

TEST(BigFloatTest, DoubleTextsAreShortest) {
  // At 53 bits the shortest text must agree with the standard library's
  // shortest round-trip form, digit for digit.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Subnormal doubles keep all 53 bits here, so they print longer.
    if (!std::isfinite(d) || (d != 0 && std::fabs(d) < 0x1p-1022)) continue;
    // Replaces the random bits with a value of at most three decimals, up to 99999.999, whose
    // short text random bits would hardly ever produce.
    if (i % 4 == 0) d = static_cast<double>(static_cast<int64_t>(bits % 100000000)) / 1000.0;
    // Powers of two have a closer neighbour below than above.
    if (i % 4 == 1) d = std::ldexp(1.0, static_cast<int>(bits % 2000) - 1000);
    // to_chars writes no terminating null, so the string is built from the returned end pointer.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string want(buf, res.ptr);
    std::string got = BigFloat::FromDouble(d).Text();
    ASSERT_EQ(SignificantDigits(got), SignificantDigits(want)) << want << " vs " << got;
    ASSERT_EQ(std::strtod(got.c_str(), nullptr), d) << got;
  }
}

TEST(BigFloatTest, TextReadsBackAtOwnPrecision) {
  // Texts of computed 512-bit numbers parse back to the same number.
  BigFloat x = P("1");
  BigFloat three = P("3");
  // x tends to 1.05, and the division by three keeps filling all 512 bits of the mantissa.
  for (int i = 0; i < 40; ++i) {
    auto [q, err] = x.Quo(three);
    ASSERT_FALSE(err);
    EXPECT_EQ(P(q.Text()).Cmp(q), 0) << q.Text();
    auto [n, err2] = q.Add(P("0.7"));
    ASSERT_FALSE(err2);
    x = n;
  }
  // Random texts: the text of the parsed number reads back to it and is never
  // longer in digits than what was read.
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    std::string digits;
    int n = 1 + static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) digits += static_cast<char>('0' + rng() % 10);
    // A single digit gets a "0" after the point because Parse rejects "5.e3". Exponents run from
    // -300 to 299.
    std::string text = digits.substr(0, 1) + "." + (n > 1 ? digits.substr(1) : "0") + "e" +
                       std::to_string(static_cast<int>(rng() % 600) - 300);
    BigFloat v = P(text);
    BigFloat back = P(v.Text());
    ASSERT_EQ(back.Cmp(v), 0) << text << " -> " << v.Text();
    // At most 60 digits were read, far fewer than 512 bits can tell apart, so the input is itself
    // a candidate for the shortest text.
    ASSERT_LE(SignificantDigits(v.Text()).size(), SignificantDigits(digits).size()) << text;
    auto [q, err] = v.Quo(P("7"));
    ASSERT_FALSE(err);
    ASSERT_EQ(P(q.Text()).Cmp(q), 0) << q.Text();
  }
  // A power of two has a closer neighbour below; its text must still read back.
  auto [p2, err] = P("2").Mul(P("1"));
  ASSERT_FALSE(err);
  EXPECT_EQ(p2.Text(), "2");
  // At 53 bits this is 2^52 * 2^-112, the smallest mantissa, so Shortest narrows the lower side of
  // its interval. The 2 above is whole and is printed by a shift, without that search.
  BigFloat half = BigFloat::FromDouble(0x1p-60);
  EXPECT_EQ(std::stod(half.Text()), 0x1p-60);
}

TEST(BigFloatTest, Arithmetic) {
  struct Case {
    char op;
    const char* a;
    const char* b;
    const char* want;  // nullptr: an error
    // Read only when want is null.
    const base::Error* cause;
  } cases[] = {
      {'+', "1", "2", "3", nullptr},
      {'-', "1", "2", "-1", nullptr},
      {'-', "2", "2", "0", nullptr},
      {'*', "-1.5", "4", "-6", nullptr},
      {'*', "-0.5", "0", "0", nullptr},
      {'/', "1", "4", "0.25", nullptr},
      {'/', "-1", "8", "-0.125", nullptr},
      {'/', "1", "0", nullptr, &ErrDivisionByZero},
      {'%', "7", "3", "1", nullptr},
      {'%', "-7", "3", "-1", nullptr},
      {'%', "7", "-3", "1", nullptr},
      {'%', "-6", "3", "0", nullptr},
      {'%', "5.5", "2", "1.5", nullptr},
      {'%', "1", "0", nullptr, &ErrModuloByZero},
  };
  for (const auto& c : cases) {
    BigFloat a = P(c.a), b = P(c.b);
    base::Result<BigFloat> r;
    switch (c.op) {
      case '+': r = a.Add(b); break;
      case '-': r = a.Sub(b); break;
      case '*': r = a.Mul(b); break;
      case '/': r = a.Quo(b); break;
      // Stands for '%'. The remainder takes the sign of the left operand: -7 % 3 is -1 and 7 % -3
      // is 1.
      default: r = a.Mod(b); break;
    }
    if (!c.want) {
      EXPECT_TRUE(base::Is(r.err, *c.cause)) << c.a << c.op << c.b;
      continue;
    }
    ASSERT_FALSE(r.err) << c.a << c.op << c.b << ": " << r.err.Message();
    EXPECT_EQ(r.value.Text(), c.want) << c.a << c.op << c.b;
  }
  EXPECT_EQ(P("0").Neg().Text(), "0");
  EXPECT_EQ(P("2.5").Neg().Text(), "-2.5");
}

TEST(BigFloatTest, Queries) {
  EXPECT_TRUE(P("3").IsInt());
  EXPECT_FALSE(P("3.5").IsInt());
  EXPECT_EQ(P("-3").ToInt64(), -3);
  EXPECT_EQ(P("-3").ToUint64(), std::nullopt);
  EXPECT_EQ(P("18446744073709551615").ToUint64(), UINT64_MAX);
  // This is 2^64, one more than the largest uint64.
  EXPECT_EQ(P("18446744073709551616").ToUint64(), std::nullopt);
  EXPECT_EQ(P("3.5").ToInt64(), std::nullopt);
  EXPECT_EQ(P("1e30").ToInt64(), std::nullopt);
  EXPECT_EQ(BigFloat::FromInt64(INT64_MIN).ToInt64(), INT64_MIN);
  EXPECT_EQ(BigFloat::FromInt64(INT64_MIN).Text(), "-9223372036854775808");
  EXPECT_EQ(BigFloat::FromUint64(UINT64_MAX).Text(), "18446744073709551615");
  EXPECT_EQ(P("0.25").ToDouble(), 0.25);
  // The difference is far below the spacing of doubles near 1, so it survives only at the higher
  // precision.
  EXPECT_LT(P("1").Cmp(P("1.0000000000000000000000000000000000001")), 0);
  // Operands of 512 and 53 bits compare by value, whatever their precision.
  EXPECT_EQ(P("1").Cmp(BigFloat::FromDouble(1.0)), 0);
  EXPECT_EQ(P("-2").Sign(), -1);
  EXPECT_EQ(BigFloat().Sign(), 0);
}

}  // namespace
}  // namespace dynval
