// Time points, durations and their texts, and a clock interface so that code
// which reads the time or sleeps can be tested.
//
// Times are formatted and parsed by layout: a layout is the reference time
// "Mon Jan 2 15:04:05 MST 2006" (offset -0700) written the way the wanted
// text should look; each part of it (see Time::Format) stands for that field
// of the time, and any other text stands for itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace base {

// A signed span of time in whole nanoseconds, held in an int64 (about
// +-292 years).
class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t ns) : ns_(ns) {}
  template <class Rep, class Period>
  constexpr Duration(std::chrono::duration<Rep, Period> d)  // NOLINT: implicit on purpose
      : ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) {}

  constexpr int64_t Nanoseconds() const { return ns_; }
  constexpr int64_t Microseconds() const { return ns_ / 1000; }
  constexpr int64_t Milliseconds() const { return ns_ / 1000000; }
  double Seconds() const;
  double Minutes() const;
  double Hours() const;
  constexpr std::chrono::nanoseconds Chrono() const { return std::chrono::nanoseconds(ns_); }
  // Passes straight to the facilities that take std::chrono durations.
  constexpr operator std::chrono::nanoseconds() const { return Chrono(); }  // NOLINT

  // The shortest exact text: under a second, one unit out of "ns", "µs",
  // "ms" with the fraction's trailing zeros dropped ("400ms", "1.5µs");
  // from a second on, hours and minutes as whole numbers and seconds with
  // a trimmed fraction, leading zero parts left out ("1m30s", "2h0m0s",
  // "1.5s"); zero is "0s", negatives lead with "-" ("-2m0s").
  std::string String() const;

  // `this` rounded to a multiple of `m` (halves away from zero); m <= 0
  // gives `this` unchanged.
  Duration Round(Duration m) const;
  Duration Truncate(Duration m) const;

  friend constexpr auto operator<=>(Duration, Duration) = default;
  friend constexpr Duration operator+(Duration a, Duration b) { return Duration(a.ns_ + b.ns_); }
  friend constexpr Duration operator-(Duration a, Duration b) { return Duration(a.ns_ - b.ns_); }
  friend constexpr Duration operator-(Duration a) { return Duration(-a.ns_); }
  friend constexpr Duration operator*(Duration a, int64_t k) { return Duration(a.ns_ * k); }
  friend constexpr Duration operator*(int64_t k, Duration a) { return Duration(a.ns_ * k); }
  friend constexpr Duration operator/(Duration a, int64_t k) { return Duration(a.ns_ / k); }
  friend constexpr int64_t operator/(Duration a, Duration b) { return a.ns_ / b.ns_; }
  constexpr Duration& operator+=(Duration d) { ns_ += d.ns_; return *this; }
  constexpr Duration& operator-=(Duration d) { ns_ -= d.ns_; return *this; }

 private:
  int64_t ns_ = 0;
};

inline constexpr Duration kNanosecond{1};
inline constexpr Duration kMicrosecond{1000};
inline constexpr Duration kMillisecond{1000000};
inline constexpr Duration kSecond{1000000000};
inline constexpr Duration kMinute{60 * 1000000000LL};
inline constexpr Duration kHour{3600 * 1000000000LL};

// Reads a duration: an optional sign, then one or more decimal numbers, each
// with an optional fraction and a unit out of "ns", "us", "µs" (U+00B5 or
// U+03BC), "ms", "s", "m", "h", summed ("1h30m", "-1.5s", ".5ms"); "0" alone
// is allowed. A total beyond the int64 range is invalid. Errors read
// `time: invalid duration "x"`, `time: missing unit in duration "1"` and
// `time: unknown unit "d" in duration "1d"`.
Result<Duration> ParseDuration(std::string_view s);

enum class Weekday { kSunday, kMonday, kTuesday, kWednesday, kThursday, kFriday, kSaturday };
// "Sunday" ... "Saturday".
std::string_view WeekdayName(Weekday d);
// "January" ... "December" for 1 ... 12.
std::string_view MonthName(int month);

// Layouts (see the layout language above).
inline constexpr std::string_view kLayoutRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kLayoutRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kLayoutRFC1123 = "Mon, 02 Jan 2006 15:04:05 MST";
inline constexpr std::string_view kLayoutRFC1123Z = "Mon, 02 Jan 2006 15:04:05 -0700";
// The HTTP date form (always GMT): Date, Retry-After, Last-Modified.
inline constexpr std::string_view kLayoutHTTP = "Mon, 02 Jan 2006 15:04:05 GMT";
inline constexpr std::string_view kLayoutDateTime = "2006-01-02 15:04:05";
inline constexpr std::string_view kLayoutDateOnly = "2006-01-02";

// An instant with nanosecond precision and the fixed zone offset (seconds
// east of UTC) it is shown in. The default value is the zero time,
// 0001-01-01 00:00:00 UTC (IsZero).
class Time {
 public:
  Time() = default;

  // The instant `sec` seconds and `nsec` nanoseconds after 1970-01-01 UTC,
  // shown in UTC. `nsec` may be outside [0, 1e9).
  static Time Unix(int64_t sec, int64_t nsec = 0);
  static Time UnixMilli(int64_t msec);
  // The instant of a civil date and time at `offset` seconds east of UTC.
  // Values out of their usual ranges are normalised (month 13 is January of
  // the next year).
  static Time Date(int year, int month, int day, int hour, int min, int sec, int nsec,
                   int offset = 0);

  bool IsZero() const;
  int64_t Unix() const { return sec_; }
  int64_t UnixMilli() const;
  int64_t UnixNano() const;
  // Seconds east of UTC of the zone this time is shown in.
  int Offset() const { return offset_; }

  // The same instant shown in UTC, in the system's local zone (through
  // localtime_r, for that instant), or at a fixed offset.
  Time UTC() const;
  Time Local() const;
  Time In(int offset) const;

  // Civil fields in this time's zone.
  int Year() const;
  int Month() const;  // 1 ... 12
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Nanosecond() const { return nsec_; }
  Weekday WeekDay() const;
  int YearDay() const;  // 1 ... 366

  Time Add(Duration d) const;
  Duration Sub(Time u) const;  // saturates at the int64 limits
  bool Before(Time u) const;
  bool After(Time u) const;
  // The same instant, whatever the zones.
  bool Equal(Time u) const;
  // `this` rounded down to a multiple of `d` since the zero time.
  Time Truncate(Duration d) const;

  // The time as `layout` shows it, in this time's zone. Elements: year 2006
  // (four digits) and 06 (two); month 01 (two digits), 1, Jan, January; day
  // 02, 2, _2 (blank-padded); day of the year 002 (three digits), __2
  // (blank-padded); hour 15 (00-23), 03 and 3 (1-12); minute 04, 4; second
  // 05, 5; PM or pm (AM/PM, am/pm); weekday Mon, Monday; zone MST, offsets
  // -0700 -07:00 -07 -070000 -07:00:00, and the same with Z in place of "-"
  // (Z0700 ...), which print "Z" at offset 0; fractions of a second ".000"
  // or ",000" (exactly that many digits, truncated) and ".999" or ",999"
  // (at most that many, trailing zeros and then the separator dropped). A
  // run of 0s or 9s after the separator is a fraction only when no digit
  // follows it. "MST" prints "UTC" at offset 0 and the numeric offset
  // (-0700) elsewhere, since no zone names are kept. Other text is copied.
  std::string Format(std::string_view layout) const;
  // Format("2006-01-02 15:04:05.999999999 -0700 MST").
  std::string String() const;

  // Same instant and same offset; use Equal to compare instants only.
  friend bool operator==(const Time&, const Time&) = default;

 private:
  int64_t sec_ = -62135596800;  // since 1970-01-01 UTC
  int32_t nsec_ = 0;            // [0, 1e9)
  int32_t offset_ = 0;
};

// Reads `value` as `layout` shows a time, with the elements of Format; the
// layout's other text must match exactly and nothing may follow. Numbers
// without a leading zero take one or two digits; 06 reads 69-99 as 19xx and
// 00-68 as 20xx; a fraction after the seconds is read even when the layout
// has none; Mon/Monday are checked for spelling only. Fields the layout
// lacks are year 0, January, the 1st, midnight; a day of the year must agree with
// any month and day given. Numeric offsets need a "+" or "-" ("Z" too for
// the Z forms). A zone abbreviation ("MST" element) is three upper-case
// letters, four or five ending in "T" ("CEST"), "GMT" with an optional
// signed hour ("GMT+3") or a numeric "+03"/"-0330"; it gives offset 0, except
// "GMT+h"/"GMT-h", which give that many hours, since no zone table is kept.
// Out-of-range fields are errors ("month out of range", "day out of range",
// ...); a text that does not match reads, for example,
// `parsing time "x" as "2006-01-02": cannot parse "x" as "2006"`.
Result<Time> ParseTime(std::string_view layout, std::string_view value);
inline Result<Time> ParseRFC3339(std::string_view v) { return ParseTime(kLayoutRFC3339, v); }
inline Result<Time> ParseRFC1123(std::string_view v) { return ParseTime(kLayoutRFC1123, v); }

// The source of the current time and of sleeping. Code that must be tested
// against time takes a Clock&; SystemClock() is the real one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() = 0;
  // A reading that only moves forward, for measuring waits and intervals;
  // only differences between readings mean anything.
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;
  virtual void Sleep(Duration d) = 0;
};
Clock& SystemClock();

// The system's current time, shown in the local zone.
Time Now();
void Sleep(Duration d);
Duration Since(Time t);

}  // namespace base
