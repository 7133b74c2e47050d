/*
 * Turns instants and durations into calendar fields and text, and back. A Time holds UTC seconds,
 * nanoseconds and a zone offset; the offset matters for fields and text, not for comparing or
 * subtracting. Format and ParseTime share NextChunk, which cuts a layout into literal text and
 * elements. Format writes each element from the fields Split computes, while ParseTime collects
 * what it reads in a ParsedTime, lets ResolveDate settle the date and builds the result with
 * Time::Date. The clock at the end supplies the current time.
 */
#include "libs/base/time/time.h"

#include <time.h>

#include <cmath>
#include <limits>
#include <thread>

#include "libs/base/core/lifetime.h"
#include "libs/base/core/strconv.h"

namespace base {
namespace {

constexpr int64_t kNsPerSec = 1000000000;
constexpr int64_t kSecPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so that the leap day is the last day of a year and January and
  // February belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first to round down; yoe
  // then lies in 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0. The expression with 153 yields the uneven month lengths:
  // January is month 10 there, (153 * 10 + 2) / 5 = 306, the number of days from March 1 to
  // January 1.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year cycle has 146097 days. For 1970-01-01, era is 4, yoe 369 and doy 306, so doe is
  // 135080 and 4 * 146097 + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day;
};

// The inverse of DaysFromCivil: moves day 0 back to a March 1, then peels off the 400-year cycle,
// the year and the month.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365, since a plain division would run ahead near
  // the end of a cycle. Day 135080 of a cycle gives (135080 - 92 + 3 - 0) / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Day 306 gives (5 * 306 + 2) / 153 = 10, which the lines below
  // turn into January, day 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February get back the year that the March-based count took from them.
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Division rounded down, where C++ rounds toward zero; b must not be 0. It keeps times before 1970
// in order: second -1 lies in day -1, not in day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result lies in 0 to b - 1: FloorMod(-1, 86400) is 86399, the last second of
// the day before.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

// Indexed by Weekday, with Sunday as 0. The short names are the first three bytes of these, as for
// the months below.
constexpr std::string_view kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr std::string_view kLongMonths[] = {"January", "February", "March",     "April",
                                            "May",     "June",     "July",      "August",
                                            "September", "October", "November", "December"};

// The quoting of the time package's messages: '"' and '\' escaped, every
// byte of a non-ASCII or control character as \xNN.
std::string TimeQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    // The cast to unsigned char in the loop makes bytes from 0x80 up compare as large, not
    // negative, and keeps the table index below 16.
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// The width counts digits without the sign, so -5 with width 4 becomes "-0005". A longer number is
// not cut, and width 0 means no padding.
void AppendInt(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
  out += digits;
}

// Writes the fraction of v / 10^prec without trailing zeros (nothing when
// it is zero) and returns v / 10^prec.
uint64_t AppendFracReversed(std::string& rev, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const uint64_t digit = v % 10;
    // Digits come lowest first, so zeros met before the first other digit are the trailing ones.
    // For v = 1500000 and prec = 6 this leaves "5." in rev and returns 1, which reads 1.5 once
    // reversed.
    print = print || digit != 0;
    if (print) rev += static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) rev += '.';
  return v;
}

void AppendIntReversed(std::string& rev, uint64_t v) {
  // Without this case zero would leave no digit at all, and "1h0m0s" would lose its zeros.
  if (v == 0) {
    rev += '0';
    return;
  }
  while (v > 0) {
    rev += static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

// ---- Duration ----

double Duration::Seconds() const {
  // Splitting first keeps precision: a large nanosecond count does not fit a double exactly, but
  // its whole seconds and its remainder both do.
  const int64_t sec = ns_ / kNsPerSec, nsec = ns_ % kNsPerSec;
  return static_cast<double>(sec) + static_cast<double>(nsec) / 1e9;
}

double Duration::Minutes() const {
  const int64_t min = ns_ / kMinute.Nanoseconds(), nsec = ns_ % kMinute.Nanoseconds();
  return static_cast<double>(min) + static_cast<double>(nsec) / (60 * 1e9);
}

double Duration::Hours() const {
  const int64_t hour = ns_ / kHour.Nanoseconds(), nsec = ns_ % kHour.Nanoseconds();
  return static_cast<double>(hour) + static_cast<double>(nsec) / (3600 * 1e9);
}

std::string Duration::String() const {
  // Built backwards, least significant part first, then reversed.
  std::string rev;
  uint64_t u = static_cast<uint64_t>(ns_);
  const bool neg = ns_ < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  if (neg) u = 0 - u;
  if (u < static_cast<uint64_t>(kNsPerSec)) {
    if (u == 0) return "0s";
    int prec;
    rev += 's';
    // Below one second the largest unit that leaves a whole part is used: 1500 ns is written
    // "1.5µs" and 1500000 ns "1.5ms".
    if (u < 1000) {
      prec = 0;
      rev += 'n';
    } else if (u < 1000000) {
      prec = 3;
      rev += "\xB5\xC2";  // "µ", reversed
    } else {
      prec = 6;
      rev += 'm';
    }
    u = AppendFracReversed(rev, u, prec);
    AppendIntReversed(rev, u);
  } else {
    rev += 's';
    // From here u counts whole seconds. For 5400 s the steps add 0 seconds, 30 minutes and 1 hour,
    // giving "1h30m0s"; hours are not carried into days.
    u = AppendFracReversed(rev, u, 9);
    AppendIntReversed(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev += 'm';
      AppendIntReversed(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev += 'h';
        AppendIntReversed(rev, u);
      }
    }
  }
  // The sign goes in last because the text is still backwards.
  if (neg) rev += '-';
  return std::string(rev.rbegin(), rev.rend());
}

Duration Duration::Truncate(Duration m) const {
  if (m.ns_ <= 0) return *this;
  // The remainder has the sign of ns_, so this rounds toward zero: -1.5s cut to whole seconds is
  // -1s.
  return Duration(ns_ - ns_ % m.ns_);
}

Duration Duration::Round(Duration m) const {
  if (m.ns_ <= 0) return *this;
  int64_t r = ns_ % m.ns_;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (ns_ < 0) {
    r = -r;
    // Exactly half goes away from zero. With ns_ = -1500 and a step of 1000, r is 500, the test
    // fails and d1 becomes -2000.
    if (r + r < m.ns_) return Duration(ns_ + r);
    const int64_t d1 = ns_ - m.ns_ + r;
    if (d1 < ns_) return Duration(d1);
    return Duration(kMin);
  }
  if (r + r < m.ns_) return Duration(ns_ - r);
  const int64_t d1 = ns_ + m.ns_ - r;
  if (d1 > ns_) return Duration(d1);
  return Duration(kMax);
}

Result<Duration> ParseDuration(std::string_view orig) {
  // 2^63, one more than the largest positive value, because a negative duration may reach -2^63.
  // The positive case is checked again at the end.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  auto invalid = [&] {
    return Result<Duration>{Duration(), Error::New("time: invalid duration " + TimeQuote(orig))};
  };
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return Duration();
  // Also catches a sign with nothing after it.
  if (s.empty()) return invalid();
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  uint64_t total = 0;
  // Each pass reads one number and its unit and adds them up, so "1h30m" takes two passes. The
  // units may come in any order and may repeat.
  while (!s.empty()) {
    if (!(s[0] == '.' || is_digit(s[0]))) return invalid();
    // Whole part.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      // Tested before multiplying, so that v * 10 plus a digit still fits in 64 unsigned bits.
      if (v > kLimit / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid();
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction: digits beyond what fits are ignored.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && is_digit(s[j]); ++j) {
        // Digits are still consumed after the fraction is full, so that the unit is found behind
        // them.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        // Grows with each digit taken into f, so f / scale is the fraction: ".25" gives f = 25 and
        // scale = 100.
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return invalid();
    size_t k = 0;
    while (k < s.size() && !(s[k] == '.' || is_digit(s[k]))) ++k;
    // The number ran to the end of the text or into another point, as in "5" or "1.2.3s".
    if (k == 0) {
      return {Duration(), Error::New("time: missing unit in duration " + TimeQuote(orig))};
    }
    const std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    uint64_t unit;
    if (u == "ns") {
      unit = 1;
    } else if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") {
      unit = 1000;
    } else if (u == "ms") {
      unit = 1000000;
    } else if (u == "s") {
      unit = kNsPerSec;
    } else if (u == "m") {
      unit = 60 * kNsPerSec;
    } else if (u == "h") {
      unit = 3600 * kNsPerSec;
    } else {
      return {Duration(), Error::New("time: unknown unit " + TimeQuote(u) + " in duration " +
                                     TimeQuote(orig))};
    }
    // Compares by division, so the product on the next line cannot overflow.
    if (v > kLimit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // For "1.5h" this adds 5 * (3600000000000 / 10), half an hour, to the whole hour already in
      // v. What is left below a nanosecond is cut off.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    total += v;
    if (total > kLimit) return invalid();
  }
  // Negated as unsigned, so a total of exactly 2^63 becomes the lowest int64_t; the same total
  // without the minus sign is refused below.
  if (neg) return Duration(static_cast<int64_t>(0 - total));
  if (total > kLimit - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

std::string_view WeekdayName(Weekday d) {
  const int i = static_cast<int>(d);
  // A value cast from outside the range gets a placeholder text, not a read past the table.
  if (i < 0 || i > 6) return "%!Weekday";
  return kLongDays[i];
}

std::string_view MonthName(int month) {
  if (month < 1 || month > 12) return "%!Month";
  return kLongMonths[month - 1];
}

// ---- Time ----

Time Time::Unix(int64_t sec, int64_t nsec) {
  Time t;
  // Brings nsec into 0 to 999999999 and moves the rest into the seconds: Unix(0, -1) is second -1
  // with 999999999 ns. The comparisons below rely on this range.
  t.sec_ = sec + FloorDiv(nsec, kNsPerSec);
  t.nsec_ = static_cast<int32_t>(FloorMod(nsec, kNsPerSec));
  t.offset_ = 0;
  return t;
}

Time Time::UnixMilli(int64_t msec) {
  // Rounds down for times before 1970 too: -1 ms is second -1 plus 999 ms.
  return Unix(FloorDiv(msec, 1000), FloorMod(msec, 1000) * 1000000);
}

Time Time::Date(int year, int month, int day, int hour, int min, int sec, int nsec, int offset) {
  // Carry each out-of-range field into the next larger one (month 13 is
  // January of the next year, second -1 the last second of the minute
  // before); days, hours and minutes carry through the seconds count.
  int64_t y = year, m = month - 1;
  // The year takes its carry before m is reduced; in the other order the carry would be lost.
  y += FloorDiv(m, 12);
  m = FloorMod(m, 12) + 1;
  int64_t s = sec + FloorDiv(nsec, kNsPerSec);
  const int64_t ns = FloorMod(nsec, kNsPerSec);
  // Counts from the first of the month, so the day may be any number: day 0 is the last day of the
  // month before, and February 30 runs on into March.
  const int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
  const int64_t local = days * kSecPerDay + int64_t{hour} * 3600 + int64_t{min} * 60 + s;
  Time t;
  // The fields are local, while sec_ is UTC: 12:00 at an offset of 3600 is stored as 11:00 UTC.
  t.sec_ = local - offset;
  t.nsec_ = static_cast<int32_t>(ns);
  t.offset_ = offset;
  return t;
}

// Matches a default-constructed Time whatever its offset; the start of 1970 is not meant unless
// that is the default.
bool Time::IsZero() const { return sec_ == Time().sec_ && nsec_ == 0; }

int64_t Time::UnixMilli() const { return sec_ * 1000 + nsec_ / 1000000; }
// int64_t nanoseconds reach about 292 years either side of 1970, and the time must lie within that
// span.
int64_t Time::UnixNano() const { return sec_ * kNsPerSec + nsec_; }

Time Time::UTC() const { return In(0); }

// Looks up the system's offset for this very instant, so summer time follows the date. The offset
// alone is kept, not the zone's name, and a failed lookup gives UTC.
Time Time::Local() const {
  const time_t tt = static_cast<time_t>(sec_);
  struct tm tm {};
  if (localtime_r(&tt, &tm) == nullptr) return In(0);
  return In(static_cast<int>(tm.tm_gmtoff));
}

// Same instant, shown at another offset; sec_ does not change.
Time Time::In(int offset) const {
  Time t = *this;
  t.offset_ = offset;
  return t;
}

namespace {

// The calendar view of one instant; yday counts from 1.
struct Fields {
  int64_t year;
  int month, day, hour, minute, second, yday;
  Weekday wday;
};

// Expects seconds with the zone offset already added. Rounding down keeps rem in 0 to 86399 before
// 1970 as well, so hour, minute and second are not negative.
Fields Split(int64_t local_sec) {
  const int64_t days = FloorDiv(local_sec, kSecPerDay);
  const int64_t rem = FloorMod(local_sec, kSecPerDay);
  const Civil c = CivilFromDays(days);
  Fields f;
  f.year = c.year;
  f.month = c.month;
  f.day = c.day;
  f.hour = static_cast<int>(rem / 3600);
  f.minute = static_cast<int>(rem / 60 % 60);
  f.second = static_cast<int>(rem % 60);
  f.yday = static_cast<int>(days - DaysFromCivil(c.year, 1, 1)) + 1;
  f.wday = static_cast<Weekday>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
  return f;
}

}  // namespace

// Each of these accessors adds the offset and splits the time anew, so code that needs several
// fields does better to call Split once, as Format does.
int Time::Year() const { return static_cast<int>(Split(sec_ + offset_).year); }
int Time::Month() const { return Split(sec_ + offset_).month; }
int Time::Day() const { return Split(sec_ + offset_).day; }
int Time::Hour() const { return Split(sec_ + offset_).hour; }
int Time::Minute() const { return Split(sec_ + offset_).minute; }
int Time::Second() const { return Split(sec_ + offset_).second; }
Weekday Time::WeekDay() const { return Split(sec_ + offset_).wday; }
int Time::YearDay() const { return Split(sec_ + offset_).yday; }

Time Time::Add(Duration d) const {
  Time t = *this;
  const int64_t ns = d.Nanoseconds();
  t.sec_ += ns / kNsPerSec;
  // Both parts of d carry its sign, so the sum lies within one second either side of the valid
  // range and a single carry is enough. Taking 500 ms from .2 s gives -300000000, which becomes
  // 700000000 in the second before.
  int64_t nsec = t.nsec_ + ns % kNsPerSec;
  if (nsec >= kNsPerSec) {
    ++t.sec_;
    nsec -= kNsPerSec;
  } else if (nsec < 0) {
    --t.sec_;
    nsec += kNsPerSec;
  }
  t.nsec_ = static_cast<int32_t>(nsec);
  return t;
}

Duration Time::Sub(Time u) const {
  // Computed in 128 bits because seconds times a billion can exceed 64. A difference too large for
  // a Duration is held at its highest or lowest value.
  const __int128 d = (static_cast<__int128>(sec_) - u.sec_) * kNsPerSec + (nsec_ - u.nsec_);
  if (d > std::numeric_limits<int64_t>::max()) return Duration(std::numeric_limits<int64_t>::max());
  if (d < std::numeric_limits<int64_t>::min()) return Duration(std::numeric_limits<int64_t>::min());
  return Duration(static_cast<int64_t>(d));
}

bool Time::Before(Time u) const { return sec_ < u.sec_ || (sec_ == u.sec_ && nsec_ < u.nsec_); }
bool Time::After(Time u) const { return u.Before(*this); }
// Compares the instant and not the offset, so 12:00 at +01:00 equals 11:00 UTC.
bool Time::Equal(Time u) const { return sec_ == u.sec_ && nsec_ == u.nsec_; }

Time Time::Truncate(Duration d) const {
  if (d.Nanoseconds() <= 0) return *this;
  const Time zero;
  // Steps are counted from the default Time, not from 1970, and in UTC: cutting to 24 hours does
  // not give local midnight at other offsets.
  const __int128 since = (static_cast<__int128>(sec_) - zero.sec_) * kNsPerSec + nsec_;
  const __int128 r = since % d.Nanoseconds();
  return Add(Duration(-static_cast<int64_t>(r)));
}

// ---- Layouts ----

namespace {

// The elements a layout can hold. The ISO8601 zone forms write "Z" for offset 0, the Num forms
// write digits for it too. Format and ReadElement leave the numeric zone forms to their default
// case, so a new kind of element needs a case of its own in both.
enum class Std {
  kNone, kLongMonth, kMonth, kNumMonth, kZeroMonth, kLongWeekDay, kWeekDay, kDay, kUnderDay,
  kZeroDay, kUnderYearDay, kZeroYearDay, kHour, kHour12, kZeroHour12, kMinute, kZeroMinute,
  kSecond, kZeroSecond, kLongYear, kYear, kPM, kpm, kTZ,
  kISO8601TZ, kISO8601SecondsTZ, kISO8601ShortTZ, kISO8601ColonTZ, kISO8601ColonSecondsTZ,
  kNumTZ, kNumSecondsTZ, kNumShortTZ, kNumColonTZ, kNumColonSecondsTZ,
  kFracSecond0, kFracSecond9,
};

// The views point into the layout passed to NextChunk, so that text must outlive the chunk.
struct Chunk {
  std::string_view prefix;  // literal text before the element
  Std std = Std::kNone;
  std::string_view element;  // the element's text in the layout
  int digits = 0;            // fraction digits
  char separator = '.';      // fraction separator
  std::string_view rest;
};

// i must not lie past the end of s, where substr would throw. A p longer than what is left just
// does not match.
bool StartsWith(std::string_view s, size_t i, std::string_view p) { return s.substr(i, p.size()) == p; }

// Accepts an index past the end, so scanning loops can stop on it without a bounds check.
bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Splits `layout` at its first element (see Time::Format): the literal text
// before it, the element and the rest; with no element, all is prefix.
Chunk NextChunk(std::string_view layout) {
  for (size_t i = 0; i < layout.size(); ++i) {
    auto hit = [&](Std std, size_t len) {
      Chunk c;
      c.prefix = layout.substr(0, i);
      c.std = std;
      c.element = layout.substr(i, len);
      c.rest = layout.substr(i + len);
      return c;
    };
    switch (layout[i]) {
      case 'J':
        // The longer name goes first: "Jan" would also match the start of "January" and leave
        // "uary" as literal text.
        if (StartsWith(layout, i, "January")) return hit(Std::kLongMonth, 7);
        if (StartsWith(layout, i, "Jan")) return hit(Std::kMonth, 3);
        break;
      case 'M':
        if (StartsWith(layout, i, "Monday")) return hit(Std::kLongWeekDay, 6);
        if (StartsWith(layout, i, "Mon")) return hit(Std::kWeekDay, 3);
        if (StartsWith(layout, i, "MST")) return hit(Std::kTZ, 3);
        break;
      case '0':
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          // Indexed by the second digit, "01" to "06": month, day, 12-hour clock, minute, second,
          // two-digit year.
          static constexpr Std kZero[] = {Std::kZeroMonth, Std::kZeroDay,    Std::kZeroHour12,
                                          Std::kZeroMinute, Std::kZeroSecond, Std::kYear};
          return hit(kZero[layout[i + 1] - '1'], 2);
        }
        if (StartsWith(layout, i, "002")) return hit(Std::kZeroYearDay, 3);
        break;
      case '1':
        if (StartsWith(layout, i, "15")) return hit(Std::kHour, 2);
        // A lone 1 is the month wherever it stands, and 2 to 5 behave likewise, so such digits
        // cannot be used as literal text in a layout.
        return hit(Std::kNumMonth, 1);
      case '2':
        if (StartsWith(layout, i, "2006")) return hit(Std::kLongYear, 4);
        return hit(Std::kDay, 1);
      case '_':
        if (StartsWith(layout, i, "_2")) {
          // "_2006" is a literal "_" and a year.
          if (StartsWith(layout, i + 1, "2006")) {
            Chunk c;
            c.prefix = layout.substr(0, i + 1);
            c.std = Std::kLongYear;
            c.element = layout.substr(i + 1, 4);
            c.rest = layout.substr(i + 5);
            return c;
          }
          return hit(Std::kUnderDay, 2);
        }
        // Reached because "__2" does not begin with "_2".
        if (StartsWith(layout, i, "__2")) return hit(Std::kUnderYearDay, 3);
        break;
      case '3': return hit(Std::kHour12, 1);
      case '4': return hit(Std::kMinute, 1);
      case '5': return hit(Std::kSecond, 1);
      case 'P':
        if (StartsWith(layout, i, "PM")) return hit(Std::kPM, 2);
        break;
      case 'p':
        if (StartsWith(layout, i, "pm")) return hit(Std::kpm, 2);
        break;
      case '-':
        // Longer forms come before the shorter ones they begin with; "-0700" tested first would
        // take the front of "-070000".
        if (StartsWith(layout, i, "-070000")) return hit(Std::kNumSecondsTZ, 7);
        if (StartsWith(layout, i, "-07:00:00")) return hit(Std::kNumColonSecondsTZ, 9);
        if (StartsWith(layout, i, "-0700")) return hit(Std::kNumTZ, 5);
        if (StartsWith(layout, i, "-07:00")) return hit(Std::kNumColonTZ, 6);
        if (StartsWith(layout, i, "-07")) return hit(Std::kNumShortTZ, 3);
        break;
      case 'Z':
        if (StartsWith(layout, i, "Z070000")) return hit(Std::kISO8601SecondsTZ, 7);
        if (StartsWith(layout, i, "Z07:00:00")) return hit(Std::kISO8601ColonSecondsTZ, 9);
        if (StartsWith(layout, i, "Z0700")) return hit(Std::kISO8601TZ, 5);
        if (StartsWith(layout, i, "Z07:00")) return hit(Std::kISO8601ColonTZ, 6);
        if (StartsWith(layout, i, "Z07")) return hit(Std::kISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          const char ch = layout[i + 1];
          size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch) ++j;
          // Only a run of one repeated digit that ends here is a fraction.
          if (!IsDigitAt(layout, j)) {
            Chunk c = hit(ch == '0' ? Std::kFracSecond0 : Std::kFracSecond9, j - i);
            // Leaves out the separator: ".000" has 3 digits.
            c.digits = static_cast<int>(j - i - 1);
            c.separator = layout[i];
            return c;
          }
        }
        break;
      default:
        break;
    }
  }
  // No element was found: std stays kNone, which tells Format and ParseTime that this is the last
  // chunk.
  Chunk c;
  c.prefix = layout;
  return c;
}

void AppendZone(std::string& b, Std std, int offset) {
  const bool iso = std == Std::kISO8601TZ || std == Std::kISO8601SecondsTZ ||
                   std == Std::kISO8601ShortTZ || std == Std::kISO8601ColonTZ ||
                   std == Std::kISO8601ColonSecondsTZ;
  // Just the ISO forms shorten a zero offset to "Z"; the others write "+00" with the minutes they
  // call for.
  if (iso && offset == 0) {
    b += 'Z';
    return;
  }
  // In whole minutes, made positive once the sign is written. An offset of -12600 is -210 minutes,
  // which gives "-", "03" and "30".
  int zone = offset / 60;
  int abs = offset;
  if (zone < 0) {
    b += '-';
    zone = -zone;
    abs = -abs;
  } else {
    b += '+';
  }
  AppendInt(b, zone / 60, 2);
  const bool colon = std == Std::kISO8601ColonTZ || std == Std::kNumColonTZ ||
                     std == Std::kISO8601ColonSecondsTZ || std == Std::kNumColonSecondsTZ;
  const bool seconds = std == Std::kISO8601SecondsTZ || std == Std::kNumSecondsTZ ||
                       std == Std::kISO8601ColonSecondsTZ || std == Std::kNumColonSecondsTZ;
  const bool short_form = std == Std::kISO8601ShortTZ || std == Std::kNumShortTZ;
  if (colon) b += ':';
  if (!short_form) AppendInt(b, zone % 60, 2);
  if (seconds) {
    if (colon) b += ':';
    AppendInt(b, abs % 60, 2);
  }
}

}  // namespace

std::string Time::Format(std::string_view layout) const {
  const Fields f = Split(sec_ + offset_);
  std::string b;
  b.reserve(layout.size() + 10);
  while (!layout.empty()) {
    const Chunk c = NextChunk(layout);
    // The literal text is written before the kNone test, so whatever follows the last element is
    // kept.
    b.append(c.prefix);
    if (c.std == Std::kNone) break;
    layout = c.rest;
    switch (c.std) {
      case Std::kNone: break;
      // Rounding down keeps the two digits in 00 to 99 for negative years too.
      case Std::kYear: AppendInt(b, FloorMod(f.year, 100), 2); break;
      case Std::kLongYear: AppendInt(b, f.year, 4); break;
      case Std::kMonth: b.append(kLongMonths[f.month - 1].substr(0, 3)); break;
      case Std::kLongMonth: b.append(kLongMonths[f.month - 1]); break;
      case Std::kNumMonth: AppendInt(b, f.month, 0); break;
      case Std::kZeroMonth: AppendInt(b, f.month, 2); break;
      case Std::kWeekDay: b.append(kLongDays[static_cast<int>(f.wday)].substr(0, 3)); break;
      case Std::kLongWeekDay: b.append(kLongDays[static_cast<int>(f.wday)]); break;
      case Std::kDay: AppendInt(b, f.day, 0); break;
      case Std::kUnderDay:
        if (f.day < 10) b += ' ';
        AppendInt(b, f.day, 0);
        break;
      case Std::kZeroDay: AppendInt(b, f.day, 2); break;
      case Std::kUnderYearDay:
        if (f.yday < 100) b += ' ';
        if (f.yday < 10) b += ' ';
        AppendInt(b, f.yday, 0);
        break;
      case Std::kZeroYearDay: AppendInt(b, f.yday, 3); break;
      case Std::kHour: AppendInt(b, f.hour, 2); break;
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      case Std::kHour12: AppendInt(b, f.hour % 12 == 0 ? 12 : f.hour % 12, 0); break;
      case Std::kZeroHour12: AppendInt(b, f.hour % 12 == 0 ? 12 : f.hour % 12, 2); break;
      case Std::kMinute: AppendInt(b, f.minute, 0); break;
      case Std::kZeroMinute: AppendInt(b, f.minute, 2); break;
      case Std::kSecond: AppendInt(b, f.second, 0); break;
      case Std::kZeroSecond: AppendInt(b, f.second, 2); break;
      case Std::kPM: b += f.hour >= 12 ? "PM" : "AM"; break;
      case Std::kpm: b += f.hour >= 12 ? "pm" : "am"; break;
      case Std::kTZ:
        // A Time knows no zone name, so the name's place takes "UTC" for offset 0 and the numeric
        // offset for all others.
        if (offset_ == 0) {
          b += "UTC";
        } else {
          AppendZone(b, Std::kNumTZ, offset_);
        }
        break;
      case Std::kFracSecond0:
      case Std::kFracSecond9: {
        std::string digits;
        // Nine digits with leading zeros, so that the cut below keeps the leading decimals; the
        // rest is dropped, not rounded.
        AppendInt(digits, nsec_, 9);
        digits.resize(static_cast<size_t>(c.digits));
        // The 9 form also drops trailing zeros, and the separator when nothing is left: 120 ms
        // gives ".12" with ".999" but ".120" with ".000".
        if (c.std == Std::kFracSecond9) {
          while (!digits.empty() && digits.back() == '0') digits.pop_back();
          if (digits.empty()) break;
        }
        b += c.separator;
        b += digits;
        break;
      }
      default: AppendZone(b, c.std, offset_); break;
    }
  }
  return b;
}

// The start of 1970 in UTC reads "1970-01-01 00:00:00 +0000 UTC", without a fraction because it is
// zero.
std::string Time::String() const { return Format("2006-01-02 15:04:05.999999999 -0700 MST"); }

namespace {

// Reads one or two leading digits of `s` into `out`; `fixed` wants exactly
// two. False, with `s` unchanged, when there are none.
bool GetNum(std::string_view& s, bool fixed, int& out) {
  if (!IsDigitAt(s, 0)) return false;
  if (!IsDigitAt(s, 1)) {
    if (fixed) return false;
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  // Takes two digits and leaves a third in place, so values written without separators, such as
  // "20060102", can be read.
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

// Reads one to three digits, or exactly three when fixed is set. On failure s and out keep their
// values.
bool GetNum3(std::string_view& s, bool fixed, int& out) {
  int n = 0, i = 0;
  for (; i < 3 && IsDigitAt(s, static_cast<size_t>(i)); ++i) n = n * 10 + (s[static_cast<size_t>(i)] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  out = n;
  s.remove_prefix(static_cast<size_t>(i));
  return true;
}

std::string_view CutSpace(std::string_view s ZN_LIFETIMEBOUND) {
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  return s;
}

// Matches the literal `prefix`; a blank in it matches any run of blanks.
bool Skip(std::string_view& value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      // A blank needs at least one blank in the value, unless the value has ended.
      if (!value.empty() && value[0] != ' ') return false;
      prefix = CutSpace(prefix);
      value = CutSpace(value);
      continue;
    }
    // The part that matched has already been cut from value, so the error in ParseTime quotes from
    // the mismatch on.
    if (value.empty() || value[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// Folds A to Z and leaves other bytes as they are, so the result does not depend on the locale.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Index of the name in `names` (cut to `len` bytes when len > 0) that
// starts `value`, ignoring case; -1 when none does.
int Lookup(std::string_view& value, const std::string_view* names, int n, size_t len) {
  for (int i = 0; i < n; ++i) {
    std::string_view name = len > 0 ? names[i].substr(0, len) : names[i];
    // Compares the front of value only; the text after the name stays for the next chunk.
    if (value.size() >= name.size() && EqualFoldASCII(value.substr(0, name.size()), name)) {
      value.remove_prefix(name.size());
      return i;
    }
  }
  return -1;
}

// Length of a zone abbreviation at the start of `value`, 0 when there is none.
size_t ZoneNameLength(std::string_view value) {
  if (value.size() < 3) return 0;
  // These two names contain lower-case letters, which the count of capitals further down would
  // stop at.
  if (StartsWith(value, 0, "ChST") || StartsWith(value, 0, "MeST")) return 4;
  if (StartsWith(value, 0, "GMT")) {
    // "GMT" with an optional signed hour offset.
    size_t n = 3;
    if (n < value.size() && (value[n] == '+' || value[n] == '-')) {
      size_t k = n + 1;
      while (IsDigitAt(value, k)) ++k;
      // Takes the sign only when a digit follows: "GMT+3" has length 5, "GMT+" has 3.
      if (k > n + 1) n = k;
    }
    return n;
  }
  if (value[0] == '+' || value[0] == '-') {
    // A numeric abbreviation such as "+03" or "-0330".
    size_t k = 1;
    while (IsDigitAt(value, k)) ++k;
    // A sign with two or four digits; other lengths are not taken as an abbreviation.
    return (k == 3 || k == 5) ? k : 0;
  }
  size_t upper = 0;
  while (upper < value.size() && value[upper] >= 'A' && value[upper] <= 'Z') ++upper;
  // Any three capitals pass. Four or five must end in T, as in "CEST", with "WITA" as the
  // exception.
  switch (upper) {
    case 3: return 3;
    case 4:
      if (value[3] == 'T' || StartsWith(value, 0, "WITA")) return 4;
      return 0;
    case 5:
      return value[4] == 'T' ? 5 : 0;
    default:
      return 0;
  }
}

// What the elements of a layout have read from a value so far.
struct ParsedTime {
  // Year 0 counts as a leap year in IsLeap, so February 29 passes when the layout has no year.
  int64_t year = 0;
  // -1 marks month, day and day of the year as not read; ResolveDate tells a missing field from a
  // wrong one by it.
  int month = -1, day = -1, yday = -1, hour = 0, min = 0, sec = 0, nsec = 0;
  bool pm_set = false, am_set = false;
  int zone_offset = 0;
};

// The fraction in v[0:n], whose first byte is the separator ('.' or ','),
// as nanoseconds: digits past the ninth are ignored.
bool ReadNanos(std::string_view v, size_t n, int& out) {
  if (v.empty() || (v[0] != '.' && v[0] != ',')) return false;
  // The separator and nine digits.
  if (n > 10) n = 10;
  int64_t ns = 0;
  for (size_t i = 1; i < n; ++i) {
    if (!IsDigitAt(v, i)) return false;
    ns = ns * 10 + (v[i] - '0');
  }
  // Fills up to nine digits: ".5" has n = 2, so 5 is multiplied by ten eight times and gives
  // 500000000.
  for (size_t i = n; i < 10; ++i) ns *= 10;
  out = static_cast<int>(ns);
  return true;
}

// Two digits of a year: 69..99 in the 1900s, the rest in the 2000s.
bool ReadShortYear(std::string_view& value, ParsedTime& t) {
  if (value.size() < 2 || !IsDigitAt(value, 0) || !IsDigitAt(value, 1)) return false;
  const int y = (value[0] - '0') * 10 + (value[1] - '0');
  value.remove_prefix(2);
  t.year = y >= 69 ? 1900 + y : 2000 + y;
  return true;
}

// Takes exactly four digits without a sign, so years run from 0 to 9999 and a fifth digit is left
// for the next chunk.
bool ReadLongYear(std::string_view& value, ParsedTime& t) {
  if (value.size() < 4 || !IsDigitAt(value, 0)) return false;
  int64_t y = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (!IsDigitAt(value, i)) return false;
    y = y * 10 + (value[i] - '0');
  }
  t.year = y;
  value.remove_prefix(4);
  return true;
}

// The seconds, and a fraction after them even when the layout has none,
// unless a fraction element comes next in `layout`.
bool ReadSecond(std::string_view& value, bool fixed, std::string_view layout, ParsedTime& t,
                std::string_view& range_err) {
  if (!GetNum(value, fixed, t.sec)) return false;
  // Second 60 is refused, so a leap second cannot be parsed.
  if (t.sec < 0 || t.sec >= 60) {
    range_err = "second";
    return true;
  }
  if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigitAt(value, 1)) {
    const Chunk next = NextChunk(layout);
    // That element reads the fraction itself; taking it here would leave the element nothing to
    // match.
    if (next.std == Std::kFracSecond0 || next.std == Std::kFracSecond9) return true;
    size_t n = 2;
    while (IsDigitAt(value, n)) ++n;
    const bool ok = ReadNanos(value, n, t.nsec);
    value.remove_prefix(n);
    return ok;
  }
  return true;
}

// The case has to match the layout: "PM" there does not accept "pm" in the value.
bool ReadAmPm(std::string_view& value, bool upper, ParsedTime& t) {
  if (value.size() < 2) return false;
  const std::string_view p = value.substr(0, 2);
  bool ok = true;
  if (p == (upper ? "PM" : "pm")) {
    t.pm_set = true;
  } else if (p == (upper ? "AM" : "am")) {
    t.am_set = true;
  } else {
    ok = false;
  }
  value.remove_prefix(2);
  return ok;
}

// A zone abbreviation; only "GMT" with an hour offset moves the time.
bool ReadZoneName(std::string_view& value, ParsedTime& t) {
  // Handled ahead of the general rule, so "UTC" matches even when more capitals follow it.
  if (StartsWith(value, 0, "UTC")) {
    value.remove_prefix(3);
    t.zone_offset = 0;
    return true;
  }
  const size_t n = ZoneNameLength(value);
  if (n == 0) return false;
  const std::string_view name = value.substr(0, n);
  value.remove_prefix(n);
  t.zone_offset = 0;
  if (name.size() > 3 && StartsWith(name, 0, "GMT")) {
    auto [h, err] = ParseInt(name.substr(3));
    if (!err) t.zone_offset = static_cast<int>(h) * 3600;
  }
  return true;
}

// A fraction of exactly `digits` digits.
bool ReadFixedFraction(std::string_view& value, int digits, ParsedTime& t) {
  // One more than the digits, for the separator that ReadNanos expects first.
  const size_t ndigit = 1 + static_cast<size_t>(digits);
  if (value.size() < ndigit) return false;
  const bool ok = ReadNanos(value, ndigit, t.nsec);
  value.remove_prefix(ndigit);
  return ok;
}

// An optional fraction of any number of digits.
bool ReadOptionalFraction(std::string_view& value, ParsedTime& t) {
  if (value.size() < 2 || (value[0] != '.' && value[0] != ',') || !IsDigitAt(value, 1)) {
    // Nothing to read is no failure; text that does not belong there is reported by the next
    // chunk.
    return true;
  }
  size_t i = 0;
  while (IsDigitAt(value, i + 1)) ++i;
  const bool ok = ReadNanos(value, 1 + i, t.nsec);
  value.remove_prefix(1 + i);
  return ok;
}

// The sign, hours, minutes and seconds of a numeric zone offset, cut
// from `value` in the shape the element `std` gives.
struct OffsetParts {
  // ss starts as "00", so shapes without seconds pass the same digit check as the others.
  std::string_view sign, hh, mm, ss = "00";
};

// Checks the length before it cuts, so the substr calls and the look at the colons stay inside the
// value. "+05:30" gives "+", "05" and "30". The sign and the digits are checked by ReadZoneOffset.
bool CutZoneOffset(Std std, std::string_view& value, OffsetParts& o) {
  if (std == Std::kISO8601ColonTZ || std == Std::kNumColonTZ) {
    if (value.size() < 6 || value[3] != ':') return false;
    o.sign = value.substr(0, 1), o.hh = value.substr(1, 2), o.mm = value.substr(4, 2);
    value.remove_prefix(6);
  } else if (std == Std::kISO8601ShortTZ || std == Std::kNumShortTZ) {
    if (value.size() < 3) return false;
    o.sign = value.substr(0, 1), o.hh = value.substr(1, 2), o.mm = "00";
    value.remove_prefix(3);
  } else if (std == Std::kISO8601ColonSecondsTZ || std == Std::kNumColonSecondsTZ) {
    if (value.size() < 9 || value[3] != ':' || value[6] != ':') return false;
    o.sign = value.substr(0, 1), o.hh = value.substr(1, 2), o.mm = value.substr(4, 2), o.ss = value.substr(7, 2);
    value.remove_prefix(9);
  } else if (std == Std::kISO8601SecondsTZ || std == Std::kNumSecondsTZ) {
    if (value.size() < 7) return false;
    o.sign = value.substr(0, 1), o.hh = value.substr(1, 2), o.mm = value.substr(3, 2), o.ss = value.substr(5, 2);
    value.remove_prefix(7);
  } else {
    if (value.size() < 5) return false;
    o.sign = value.substr(0, 1), o.hh = value.substr(1, 2), o.mm = value.substr(3, 2);
    value.remove_prefix(5);
  }
  return true;
}

// A numeric zone offset; the ISO forms also take "Z".
bool ReadZoneOffset(Std std, std::string_view& value, ParsedTime& t, std::string_view& range_err) {
  const bool iso = std == Std::kISO8601TZ || std == Std::kISO8601SecondsTZ || std == Std::kISO8601ShortTZ ||
                   std == Std::kISO8601ColonTZ || std == Std::kISO8601ColonSecondsTZ;
  if (iso && !value.empty() && value[0] == 'Z') {
    value.remove_prefix(1);
    t.zone_offset = 0;
    return true;
  }
  OffsetParts o;
  if (!CutZoneOffset(std, value, o)) return false;
  int h = 0, m = 0, s = 0;
  if (!(GetNum(o.hh, true, h) && GetNum(o.mm, true, m) && GetNum(o.ss, true, s))) return false;
  // The limits themselves pass, so an offset of 24 hours is accepted. When several parts are too
  // large, the last one tested is named.
  if (h > 24) range_err = "time zone offset hour";
  if (m > 60) range_err = "time zone offset minute";
  if (s > 60) range_err = "time zone offset second";
  // "-03:30" gives (3 * 60 + 30) * 60 = 12600 seconds, and the sign makes it -12600.
  t.zone_offset = (h * 60 + m) * 60 + s;
  if (o.sign[0] == '-') {
    t.zone_offset = -t.zone_offset;
  } else if (o.sign[0] != '+') {
    return false;
  }
  return true;
}

// Reads the element of chunk `c` from the front of `value`; false when the
// value does not match it. A number that matches but is out of range sets
// `range_err` to the field's name. `layout` is what follows the element.
bool ReadElement(const Chunk& c, std::string_view layout, std::string_view& value, ParsedTime& t,
                 std::string_view& range_err) {
  bool ok = true;
  switch (c.std) {
    case Std::kYear:
      return ReadShortYear(value, t);
    case Std::kLongYear:
      return ReadLongYear(value, t);
    case Std::kMonth:
    case Std::kLongMonth: {
      const int m = Lookup(value, kLongMonths, 12, c.std == Std::kMonth ? 3 : 0);
      // Without a match this sets 0, but the false result ends the parse before the month is used.
      t.month = m + 1;
      return m >= 0;
    }
    case Std::kNumMonth:
    case Std::kZeroMonth:
      ok = GetNum(value, c.std == Std::kZeroMonth, t.month);
      if (ok && (t.month <= 0 || t.month > 12)) range_err = "month";
      return ok;
    case Std::kWeekDay:
      // The weekday must be a valid name, but it is not stored or compared with the date.
      return Lookup(value, kLongDays, 7, 3) >= 0;
    case Std::kLongWeekDay:
      return Lookup(value, kLongDays, 7, 0) >= 0;
    case Std::kDay:
    case Std::kUnderDay:
    case Std::kZeroDay:
      if (c.std == Std::kUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
      // The range is not checked here, because the month and year that bound it may come later in
      // the value; ResolveDate does it.
      return GetNum(value, c.std == Std::kZeroDay, t.day);
    case Std::kUnderYearDay:
    case Std::kZeroYearDay:
      // Skips up to two blanks, the padding Format writes for days of the year below 100.
      for (int i = 0; i < 2 && c.std == Std::kUnderYearDay && !value.empty() && value[0] == ' '; ++i) {
        value.remove_prefix(1);
      }
      return GetNum3(value, c.std == Std::kZeroYearDay, t.yday);
    case Std::kHour:
      // One digit is accepted too, although Format writes this hour with two.
      ok = GetNum(value, false, t.hour);
      if (ok && (t.hour < 0 || t.hour >= 24)) range_err = "hour";
      return ok;
    case Std::kHour12:
    case Std::kZeroHour12:
      ok = GetNum(value, c.std == Std::kZeroHour12, t.hour);
      if (ok && (t.hour < 0 || t.hour > 12)) range_err = "hour";
      return ok;
    case Std::kMinute:
    case Std::kZeroMinute:
      ok = GetNum(value, c.std == Std::kZeroMinute, t.min);
      if (ok && (t.min < 0 || t.min >= 60)) range_err = "minute";
      return ok;
    case Std::kSecond:
    case Std::kZeroSecond:
      return ReadSecond(value, c.std == Std::kZeroSecond, layout, t, range_err);
    case Std::kPM:
    case Std::kpm:
      return ReadAmPm(value, c.std == Std::kPM, t);
    case Std::kTZ:
      return ReadZoneName(value, t);
    case Std::kFracSecond0:
      return ReadFixedFraction(value, c.digits, t);
    case Std::kFracSecond9:
      return ReadOptionalFraction(value, t);
    default:
      // The numeric zone forms are what is left, since ParseTime ends its loop on kNone before it
      // calls this.
      return ReadZoneOffset(c.std, value, t, range_err);
  }
}

// Applies AM/PM to the hour and settles month and day, from the day of the
// year when one was read; the text of the fault, empty when there is none.
std::string_view ResolveDate(ParsedTime& t) {
  // 12 PM stays 12 and 12 AM becomes 0, while 3 PM becomes 15.
  if (t.pm_set && t.hour < 12) {
    t.hour += 12;
  } else if (t.am_set && t.hour == 12) {
    t.hour = 0;
  }
  if (t.yday >= 0) {
    const int max = IsLeap(t.year) ? 366 : 365;
    if (t.yday < 1 || t.yday > max) return ": day-of-year out of range";
    int m = 1, d = t.yday;
    // The check against max keeps m within 12. Day 60 of 2023 leaves 29 after January and 1 after
    // February, so March 1; in 2024 it stays at February 29.
    while (d > DaysIn(m, t.year)) {
      d -= DaysIn(m, t.year);
      ++m;
    }
    // A month or day that was read as well must agree with the day of the year.
    if ((t.month >= 0 && t.month != m) || (t.day >= 0 && t.day != d)) {
      return ": day-of-year does not match month";
    }
    t.month = m;
    t.day = d;
  } else {
    if (t.month < 0) t.month = 1;
    if (t.day < 0) t.day = 1;
  }
  // Needs a month in 1 to 12, which holds by now: ReadElement refuses others and a missing one has
  // become 1.
  if (t.day < 1 || t.day > DaysIn(t.month, t.year)) return ": day out of range";
  return {};
}

}  // namespace

Result<Time> ParseTime(std::string_view layout_in, std::string_view value_in) {
  // Names the layout element and the rest of the value at the point where they parted, next to
  // both full texts.
  auto fail = [&](std::string_view elem, std::string_view val) {
    return Result<Time>{Time(), Error::New("parsing time " + TimeQuote(value_in) + " as " +
                                           TimeQuote(layout_in) + ": cannot parse " +
                                           TimeQuote(val) + " as " + TimeQuote(elem))};
  };
  auto fail_msg = [&](std::string_view msg) {
    return Result<Time>{Time(), Error::New("parsing time " + TimeQuote(value_in) + std::string(msg))};
  };
  std::string_view layout = layout_in, value = value_in;
  ParsedTime t;
  while (true) {
    const Chunk c = NextChunk(layout);
    if (!Skip(value, c.prefix)) return fail(c.prefix, value);
    if (c.std == Std::kNone) {
      // The whole value has to be used up; text after the last element is an error, not ignored.
      if (!value.empty()) return fail_msg(": extra text: " + TimeQuote(value));
      break;
    }
    layout = c.rest;
    // Kept because ReadElement may cut from value before it fails, and the message should show
    // where the element began.
    const std::string_view hold = value;
    std::string_view range_err;
    const bool ok = ReadElement(c, layout, value, t, range_err);
    // Tested before ok, because a reader may report a range fault and a mismatch together and the
    // range fault says more.
    if (!range_err.empty()) return fail_msg(": " + std::string(range_err) + " out of range");
    if (!ok) return fail(c.element, hold);
  }
  if (const std::string_view fault = ResolveDate(t); !fault.empty()) return fail_msg(fault);
  // The fields have been checked by now, so Date has nothing to carry and only the zone offset
  // shifts the time.
  return Time::Date(static_cast<int>(t.year), t.month, t.day, t.hour, t.min, t.sec, t.nsec, t.zone_offset);
}

// ---- Clocks ----

namespace {

class SystemClockImpl : public Clock {
 public:
  Time Now() override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Passing all of it as nanoseconds leaves the split into seconds to Unix.
    return Time::Unix(0, ns).Local();
  }
  // Does not follow changes to the system's date, unlike Now, so it suits measuring intervals.
  std::chrono::steady_clock::time_point Monotonic() override { return std::chrono::steady_clock::now(); }
  void Sleep(Duration d) override {
    // A zero or negative duration returns at once.
    if (d.Nanoseconds() > 0) std::this_thread::sleep_for(d.Chrono());
  }
};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: the signal watcher may read the clock while the
  // process exits.
  static auto* clock = new SystemClockImpl;
  return *clock;
}

Time Now() { return SystemClock().Now(); }
void Sleep(Duration d) { SystemClock().Sleep(d); }
// Uses the wall clock, so setting the system time shifts the result, and a t in the future gives a
// negative duration.
Duration Since(Time t) { return Now().Sub(t); }

}  // namespace base
