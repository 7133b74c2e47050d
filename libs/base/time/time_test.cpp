/*
 * Checks durations, times, layouts and clocks from time.h against fixed expected values. Most
 * tests walk a table of inputs and wanted results, and print the input when a case fails, so a new
 * case is one more row. The tests for times share one constant instant, shifted between zones with
 * In, so that expected texts differ only by the offset. Failures are reported with the non-fatal
 * EXPECT macros, so the rest of a table still runs. One test changes the process environment and
 * has to put it back before it ends.
 */
#include "libs/base/time/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "libs/base/time/testing/fake_clock.h"

namespace base {
namespace {

// Covers the switch between the two forms of text: 400ms stays in a single unit, while 90s is
// split into 1m30s. Once hours appear, zero minutes and seconds are kept, as in 2h0m0s. The
// smallest int64 has no positive counterpart, so String cannot simply negate it and print the
// rest; the last row guards that.
TEST(Duration, String) {
  struct Case {
    Duration d;
    const char* want;
  };
  const Case cases[] = {
      {Duration(), "0s"},
      {kNanosecond, "1ns"},
      {1500 * kNanosecond, "1.5\u00B5s"},
      {kMicrosecond, "1\u00B5s"},
      {400 * kMillisecond, "400ms"},
      {kSecond, "1s"},
      {1500 * kMillisecond, "1.5s"},
      {90 * kSecond, "1m30s"},
      {2 * kHour, "2h0m0s"},
      {-2 * kMinute, "-2m0s"},
      {-kMillisecond, "-1ms"},
      {2 * kHour + 45 * kMinute + 500 * kMillisecond, "2h45m0.5s"},
      {Duration(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
      {Duration(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.String(), c.want) << c.d.Nanoseconds();
  }
}

// The long fraction of an hour comes to just under 1200000000000 ns, and plain cutting would give
// 1199999999999; the row demands exactly 20 minutes. The last two rows are the ends of the int64
// range, and the negative one is a magnitude that is accepted only with the minus sign.
TEST(Duration, Parse) {
  struct Case {
    const char* in;
    Duration want;
  };
  const Case cases[] = {
      {"0", Duration()},
      {"-0", Duration()},
      {"1h30m", 90 * kMinute},
      {"400ms", 400 * kMillisecond},
      {"1.5s", 1500 * kMillisecond},
      {".5s", 500 * kMillisecond},
      {"5.s", 5 * kSecond},
      {"-2m", -2 * kMinute},
      {"+5s", 5 * kSecond},
      {"1us", kMicrosecond},
      {"1\u00B5s", kMicrosecond},
      {"1\u03BCs", kMicrosecond},
      {"1h1m1s1ms1us1ns", kHour + kMinute + kSecond + kMillisecond + kMicrosecond + kNanosecond},
      {"0.3333333333333333333h", 20 * kMinute},
      {"9223372036854775807ns", Duration(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808ns", Duration(std::numeric_limits<int64_t>::min())},
  };
  for (const auto& c : cases) {
    auto [d, err] = ParseDuration(c.in);
    EXPECT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(d, c.want) << c.in;
  }
}

// 9223372036854775808ns is one past the largest int64, and 3000000h is about 1.08e19 ns, so the
// first fails on the number itself and the second only once the unit is applied. Bytes outside
// ASCII are expected as \x escapes inside the quotes.
TEST(Duration, ParseErrors) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "time: invalid duration \"\""},
      {"x", "time: invalid duration \"x\""},
      {"-", "time: invalid duration \"-\""},
      {".s", "time: invalid duration \".s\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1.5", "time: missing unit in duration \"1.5\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"1\u00e9", "time: unknown unit \"\\xc3\\xa9\" in duration \"1\\xc3\\xa9\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const auto& c : cases) {
    auto [d, err] = ParseDuration(c.in);
    EXPECT_EQ(err.Message(), c.want) << c.in;
  }
}

TEST(Duration, Conversions) {
  EXPECT_EQ((90 * kSecond).Minutes(), 1.5);
  EXPECT_EQ((1500 * kMillisecond).Seconds(), 1.5);
  EXPECT_EQ(Duration(std::chrono::milliseconds(3)), 3 * kMillisecond);
  // Needs no cast, because Duration converts implicitly to std::chrono::nanoseconds.
  const std::chrono::nanoseconds ns = 2 * kMicrosecond;
  EXPECT_EQ(ns.count(), 2000);
  // The comparison takes two Durations, so the chrono value is converted through the implicit
  // constructor first.
  EXPECT_TRUE(kSecond == std::chrono::seconds(1));
  EXPECT_EQ((1499 * kMillisecond).Round(kSecond), kSecond);
  // Exactly half way between -1s and -2s: halves go away from zero, hence -2s. The 1499ms above is
  // short of the half and goes down to 1s.
  EXPECT_EQ((-1500 * kMillisecond).Round(kSecond), -2 * kSecond);
  EXPECT_EQ((1999 * kMillisecond).Truncate(kSecond), kSecond);
}

// 2024-03-05 07:08:09.012345678 UTC, a Tuesday.
const Time kInstant = Time::Unix(1709622489, 12345678);

// Offsets are seconds east of UTC: 19800 is 5h30m, which turns 07:08 into 12:38, and 46800 is 13h,
// which gives 20:08 or 08:08 PM. Day 065 is 31 + 29 + 5 in a leap year. With 12345678 ns, .99 cuts
// to .01 and .0 to .0, without rounding. The short offset -07 leaves out the minutes, so -34200
// (-9h30m) prints as -09.
TEST(Time, Layouts) {
  struct Case {
    const char* layout;
    int offset;
    const char* want;
  };
  const Case cases[] = {
      {"2006-01-02T15:04:05.000Z0700", 0, "2024-03-05T07:08:09.012Z"},
      {"2006-01-02T15:04:05.000Z0700", 19800, "2024-03-05T12:38:09.012+0530"},
      {"2006-01-02T15:04:05.000Z0700", -25200, "2024-03-05T00:08:09.012-0700"},
      {"01-02-2006", 0, "03-05-2024"},
      {"01-02-2006", -28800, "03-04-2024"},  // still the day before out west
      {"2006/01/02 15:04:05", 0, "2024/03/05 07:08:09"},
      {"2006/01/02 15:04:05", 3600, "2024/03/05 08:08:09"},
      {"2006-01-02T15:04:05Z07:00", 0, "2024-03-05T07:08:09Z"},
      {"2006-01-02T15:04:05Z07:00", 19800, "2024-03-05T12:38:09+05:30"},
      {"2006-01-02T15:04:05.999999999Z07:00", 0, "2024-03-05T07:08:09.012345678Z"},
      {"2006-01-02T15:04:05.999999999Z07:00", -3600, "2024-03-05T06:08:09.012345678-01:00"},
      {"Mon, 02 Jan 2006 15:04:05 MST", 0, "Tue, 05 Mar 2024 07:08:09 UTC"},
      {"Mon, 02 Jan 2006 15:04:05 MST", 7200, "Tue, 05 Mar 2024 09:08:09 +0200"},
      {"Mon, 02 Jan 2006 15:04:05 GMT", 0, "Tue, 05 Mar 2024 07:08:09 GMT"},
      {"3:04PM pm", 0, "7:08AM am"},
      {"03:04 PM", 46800, "08:08 PM"},
      {"Monday January _2 2 002 __2 06", 0, "Tuesday March  5 5 065  65 24"},
      {"05,000 .99 .0", 0, "09,012 .01 .0"},
      {"-07 -07:00:00 Z07", -34200, "-09 -09:30:00 -09"},
  };
  for (const auto& c : cases) {
    // In changes only the zone shown, so each row formats the same instant.
    EXPECT_EQ(kInstant.In(c.offset).Format(c.layout), c.want) << c.layout << " @" << c.offset;
  }
  EXPECT_EQ(kInstant.String(), "2024-03-05 07:08:09.012345678 +0000 UTC");
  // A fraction that is all zeros disappears with its point.
  EXPECT_EQ(Time::Unix(1709622489, 120000000).Format(kLayoutRFC3339Nano),
            "2024-03-05T07:08:09.12Z");
  EXPECT_EQ(Time::Unix(1709622489).Format(kLayoutRFC3339Nano), "2024-03-05T07:08:09Z");
}

// Eight hours west of UTC, 07:08:09 on Tuesday the 5th is 23:08:09 on Monday the 4th, so day, hour
// and weekday must all move while Unix() stays the same.
TEST(Time, CivilFields) {
  const Time t = kInstant.In(-28800);
  EXPECT_EQ(t.Year(), 2024);
  EXPECT_EQ(t.Month(), 3);
  EXPECT_EQ(t.Day(), 4);
  EXPECT_EQ(t.Hour(), 23);
  EXPECT_EQ(t.WeekDay(), Weekday::kMonday);
  EXPECT_EQ(t.Unix(), 1709622489);
  EXPECT_TRUE(t.Equal(kInstant));
  EXPECT_FALSE(t == kInstant);  // same instant, other zone
  // Instants before 1970 need division that rounds down: second -1 belongs to the previous day at
  // 23:59:59, not to day 0 with a negative second.
  EXPECT_EQ(Time::Unix(-1).Format(kLayoutRFC3339), "1969-12-31T23:59:59Z");
  EXPECT_EQ(Time::Unix(0).WeekDay(), Weekday::kThursday);
  EXPECT_EQ(Time::Date(2024, 13, 1, 0, 0, 0, 0).Format(kLayoutDateOnly), "2025-01-01");
  // Day 0 is the day before the 1st, here the 29th because 2024 is a leap year.
  EXPECT_EQ(Time::Date(2024, 3, 0, 0, 0, 0, 0).Format(kLayoutDateOnly), "2024-02-29");
  // The == operator compares the offset too, so the right side must be moved to 19800 as well.
  EXPECT_EQ(Time::Date(2024, 3, 5, 12, 38, 9, 12345678, 19800), kInstant.In(19800));
  EXPECT_TRUE(Time().IsZero());
  EXPECT_EQ(Time().Format(kLayoutRFC3339), "0001-01-01T00:00:00Z");
  // One millisecond before 1970 is held as second -1 plus 999000000 ns, because the nanosecond
  // part stays within [0, 1e9).
  EXPECT_EQ(Time::UnixMilli(-1).Format("2006-01-02T15:04:05.000Z07:00"),
            "1969-12-31T23:59:59.999Z");
}

TEST(Time, Arithmetic) {
  const Time later = kInstant.Add(1500 * kMillisecond);
  EXPECT_EQ(later.Sub(kInstant), 1500 * kMillisecond);
  EXPECT_EQ(kInstant.Sub(later), -1500 * kMillisecond);
  EXPECT_TRUE(kInstant.Before(later));
  EXPECT_TRUE(later.After(kInstant));
  // Borrows from the seconds: 12345678 - 13000000 is -654322 ns, which becomes 999345678 ns of
  // second 8.
  EXPECT_EQ(kInstant.Add(-13 * kMillisecond).Format("05.000"), "08.999");
  // The zero time lies 62135596800 s before 1970, far more than the roughly 9.2e9 s a Duration can
  // hold, so the difference stops at the lower limit.
  EXPECT_EQ(Time().Sub(Time::Unix(0)), Duration(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(kInstant.Truncate(kSecond), Time::Unix(1709622489));
}

// Fractions are accepted after the seconds even where the layout has none, and may be absent where
// it has 9s. Names match in either case. In the 3:04PM row 1709622480 is 07:08:00, and PM adds the
// 12 hours. GMT+2 is the abbreviation that carries an offset, so 09:08:09 there is 07:08:09 UTC.
TEST(Time, Parse) {
  struct Case {
    std::string_view layout;
    const char* value;
    Time want;
  };
  const Case cases[] = {
      {kLayoutRFC3339, "2024-03-05T12:38:09+05:30", Time::Unix(1709622489).In(19800)},
      {kLayoutRFC3339, "2024-03-05T07:08:09.5Z", Time::Unix(1709622489, 500000000)},
      {kLayoutRFC3339Nano, "2024-03-05T07:08:09.012345678Z", kInstant},
      {kLayoutRFC3339Nano, "2024-03-05T07:08:09Z", Time::Unix(1709622489)},
      {kLayoutRFC1123, "Tue, 05 Mar 2024 07:08:09 GMT", Time::Unix(1709622489)},
      {kLayoutRFC1123, "tue, 05 MAR 2024 07:08:09 UTC", Time::Unix(1709622489)},
      {kLayoutRFC1123Z, "Tue, 05 Mar 2024 09:08:09 +0200", Time::Unix(1709622489).In(7200)},
      {kLayoutHTTP, "Tue, 05 Mar 2024 07:08:09 GMT", Time::Unix(1709622489)},
      {"01-02-2006", "03-05-2024", Time::Unix(1709596800)},
      {"2006/01/02 3:04PM", "2024/03/05 7:08PM", Time::Unix(1709622480 + 12 * 3600)},
      {"Jan _2 06", "Mar  5 24", Time::Unix(1709596800)},
      {"2006-002 15:04:05", "2024-065 07:08:09", Time::Unix(1709622489)},
      {"15:04:05 2006-01-02", "07:08:09.5 2024-03-05", Time::Unix(1709622489, 500000000)},
      {"2006-01-02 15:04:05.000 MST", "2024-03-05 09:08:09.012 GMT+2", Time::Unix(1709622489, 12000000).In(7200)},
      {"2006-01-02T15:04:05-07:00:00", "2024-03-05T00:08:09-07:00:00", Time::Unix(1709622489).In(-25200)},
  };
  for (const auto& c : cases) {
    auto [t, err] = ParseTime(c.layout, c.value);
    EXPECT_FALSE(err) << c.value << ": " << err.Message();
    // Compares instant and offset together, so a value read with the right instant but the wrong
    // zone fails.
    EXPECT_EQ(t, c.want) << c.value << " gave " << t.String();
  }
}

// Two forms of message are fixed here. Text that does not match quotes the value, the layout, the
// unread rest and the layout element expected there; range errors and extra text quote only the
// value. The day-of-year rows fail because 2023 has 365 days and because 6 March 2024 is day 66,
// not 65.
TEST(Time, ParseErrors) {
  struct Case {
    std::string_view layout;
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {kLayoutRFC3339, "x",
       "parsing time \"x\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"x\" as \"2006\""},
      {kLayoutRFC3339, "2024-03-05 07:08:09Z",
       "parsing time \"2024-03-05 07:08:09Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\" 07:08:09Z\" as \"T\""},
      {kLayoutRFC3339, "2024-13-05T00:00:00Z",
       "parsing time \"2024-13-05T00:00:00Z\": month out of range"},
      {kLayoutRFC3339, "2023-02-29T00:00:00Z",
       "parsing time \"2023-02-29T00:00:00Z\": day out of range"},
      {kLayoutRFC3339, "2024-03-05T25:00:00Z",
       "parsing time \"2024-03-05T25:00:00Z\": hour out of range"},
      {kLayoutRFC3339, "2024-03-05T07:08:09Zjunk",
       "parsing time \"2024-03-05T07:08:09Zjunk\": extra text: \"junk\""},
      {kLayoutRFC1123, "Tue, 05 Mar 2024 07:08:09",
       "parsing time \"Tue, 05 Mar 2024 07:08:09\" as \"Mon, 02 Jan 2006 15:04:05 MST\": "
       "cannot parse \"\" as \"MST\""},
      {kLayoutRFC1123, "Xyz, 05 Mar 2024 07:08:09 GMT",
       "parsing time \"Xyz, 05 Mar 2024 07:08:09 GMT\" as \"Mon, 02 Jan 2006 15:04:05 MST\": "
       "cannot parse \"Xyz, 05 Mar 2024 07:08:09 GMT\" as \"Mon\""},
      {"2006-002", "2023-366", "parsing time \"2023-366\": day-of-year out of range"},
      {"2006-01-02 002", "2024-03-06 065", "parsing time \"2024-03-06 065\": day-of-year does not match month"},
      {"-0700", "+2500", "parsing time \"+2500\": time zone offset hour out of range"},
      {"-0700", "x0100", "parsing time \"x0100\" as \"-0700\": cannot parse \"x0100\" as \"-0700\""},
  };
  for (const auto& c : cases) {
    auto [t, err] = ParseTime(c.layout, c.value);
    EXPECT_EQ(err.Message(), c.want) << c.value;
  }
}

TEST(Time, LocalZoneComesFromTheSystem) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, since the pointer from getenv may no longer be valid once the
  // environment changes.
  const std::string saved = old ? old : "";
  // In a POSIX TZ string the sign counts westwards, so -3 means east.
  setenv("TZ", "XYZ-3", 1);  // three hours east of UTC, no daylight saving
  // localtime_r need not look at TZ again by itself, so the new value is loaded explicitly.
  tzset();
  const Time t = Time::Unix(0).Local();
  EXPECT_EQ(t.Offset(), 3 * 3600);
  EXPECT_EQ(t.Format("2006-01-02T15:04:05Z07:00"), "1970-01-01T03:00:00+03:00");
  // The pointer, not the copy, tells whether TZ was set at all, so a variable that was absent is
  // removed again.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Loads the restored zone, so that later tests in this process do not run in XYZ.
  tzset();
}

// Goes through Clock& as real callers do. The fake must move Now and Monotonic together by exactly
// the length slept, while the real clocks get only lower bounds: two steady readings may be equal,
// and a sleep may last longer than asked.
TEST(Time, ClockCanBeReplaced) {
  testing::FakeClock fake;
  Clock& clock = fake;
  const auto start = clock.Monotonic();
  clock.Sleep(2 * kSecond);
  EXPECT_EQ(clock.Now().Unix(), 102);
  EXPECT_EQ(clock.Monotonic() - start, std::chrono::seconds(2));
  const auto mono = SystemClock().Monotonic();
  EXPECT_GE(SystemClock().Monotonic(), mono);
  const Time before = Now();
  Sleep(kMillisecond);
  EXPECT_GE(Since(before), kMillisecond);
}

}  // namespace
}  // namespace base
