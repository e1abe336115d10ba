/*
 * Checks the time type through its public functions: conversion to and from strings, calendar
 * fields, fixed and locale-dependent formats, rounding, tolerant comparison and the current time.
 * Times are doubles counting seconds from 2001-01-01 00:00:00 UTC, with NaN standing for a time
 * that can't be read or worked out. Tables of cases pass through one function at a time, and a
 * shared comparison helper treats two NaNs as a match. Time zone and locale are process-wide
 * state, so small scope objects change them and put them back; expected times built from calendar
 * fields must be made while the zone is still UTC.
 */
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "platform/base/PimHeap.h"
#include "tests/support/PimLogCapture.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimTime.h"
#include "type/list/PimList_PimTime.h"
#include "tests/support/PimTestSupport.h"

namespace {

using pim::typetest::HeldList;
using pim::typetest::taken;
// NaN compares unequal even to itself, so expected values that may be NaN go through
// expectSameTime instead of EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Doubles, so that products such as 24 * hour have the type of a PimTime and compare exactly.
constexpr double hour = 3600, day = 86400;

// The local zone for a scope, as a TZ value such as "XST5" (five hours west of UTC).
class Zone {
 public:
  // Changes the environment of the whole process, so nothing else may depend on the zone while a
  // Zone is alive.
  explicit Zone(const char *tz) {
    const char *old = std::getenv("TZ");
    // Copied into a string before setenv, which may invalidate the pointer from getenv. An unset
    // TZ is remembered as "UTC", so the destructor then sets that value rather than unsetting the
    // variable.
    previous_ = old ? old : "UTC";
    setenv("TZ", tz, 1);
    // The C library keeps the zone it has parsed; tzset makes it read the changed TZ.
    tzset();
  }
  // Zones nest correctly because scopes end in reverse order, each putting back what it found.
  ~Zone() {
    setenv("TZ", previous_.c_str(), 1);
    tzset();
  }

 private:
  std::string previous_;
};

// The user's current locale for a scope, as the identifier the time operations read.
class CurrentLocale {
 public:
  // The member initializer copies the old identifier before the body replaces the default; a bare
  // pointer from ICU might not outlive the change.
  explicit CurrentLocale(const char *identifier) : previous_(uloc_getDefault()) { set(identifier); }
  ~CurrentLocale() { set(previous_.c_str()); }

 private:
  static void set(const char *identifier) {
    // ICU functions return at once if the status passed in already holds a failure, so every call
    // starts with a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(identifier, &status);
  }
  std::string previous_;
};

// The text of a new heap text, which it then disposes of; the missing text reads "(missing)".
std::string textOf(PimText text) {
  if (!text) return "(missing)";
  // A new text has not been retained yet. Retaining and then releasing it brings its count back
  // down and frees it, which the heap check of the fixture relies on.
  PimText_retain(text);
  // The characters must be copied before the release, after which the text may be gone.
  std::string copy = text;
  PimText_release(text);
  return copy;
}

// PimTime_make reads its fields in the local zone, so inside a Zone scope this would no longer
// give UTC. The tests that use both call utc first.
PimTime utc(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, double s = 0) {
  return PimTime_make(y, mo, d, h, mi, s);  // the tests run in UTC
}

// Passes when both times are NaN, or when they are exactly equal; no tolerance is applied. The
// context names the failing table row.
void expectSameTime(PimTime actual, PimTime expected, const std::string &context) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << context << ": " << actual;
  else
    EXPECT_EQ(actual, expected) << context << ": " << taken(PimTime_getSummary(actual));
}

// Takes over the heap balance check, so a text, list or JSON object made by a test has to be given
// back before the test ends.
class PimTimeTest : public pim::test::HeapBalancedTest {};

TEST_F(PimTimeTest, JsonStringAndSummary) {
  // The test owns the returned JSON object: it is read first and then given up with
  // json_object_put.
  json_object *zero = PimTime_getJson(0);
  EXPECT_TRUE(json_object_is_type(zero, json_type_double));
  EXPECT_EQ(json_object_get_double(zero), 0);
  json_object_put(zero);
  // The string has to carry the full value: a fraction, a large negative, a very small number, and
  // also NaN and infinity, which plain JSON numbers can't express.
  for (PimTime t : {0.0, 123456789.125, -1e9, 1e-6, nan, inf}) {
    std::string string = taken(PimTime_getString(t));
    expectSameTime(PimTime_makeFromString(string.c_str()), t, string);
  }
  // Text that holds no number gives 0 here, not NaN as the date parsers do. A number inside a JSON
  // string is still read.
  EXPECT_EQ(PimTime_makeFromString("null"), 0);
  EXPECT_EQ(PimTime_makeFromString(R"("12.5")"), 12.5);
  EXPECT_EQ(PimTime_makeFromString(R"({"t": 1})"), 0);

  // The whole second is found by rounding down, not toward zero: -0.5 is second -1 plus 0.50,
  // hence 23:59:59.50. The row at -978307200.5 tests the same just below Unix time 0, where
  // truncation would give 1970. 9.3e18 is just above the largest 64-bit integer, about 9.22e18.
  struct Case {
    PimTime time;
    const char *summary;
  } cases[] = {
      {0, "2001-01-01 00:00:00.00"},
      {59.999, "2001-01-01 00:00:60.00"},  // rounded to two decimals, not carried
      {-0.5, "2000-12-31 23:59:59.50"},
      {-978307200.5, "1969-12-31 23:59:59.50"},  // before 1970, the fraction stays in its second
      {nan, "Unknown"},
      {inf, "Unknown"},
      {-inf, "Unknown"},
      {1e300, "Unknown"},  // beyond any time_t
      {9.3e18, "Unknown"},
      {1e17, "Unknown"},  // a year beyond the calendar fields' range
  };
  for (const auto &c : cases) EXPECT_EQ(taken(PimTime_getSummary(c.time)), c.summary) << c.time;

  // The list must survive the trip through its string with every element unchanged, including the
  // negative fraction.
  auto times = HELD_LIST(PimTime, {0.0, -0.5, 1e9});
  std::string string = taken(PimList_PimTime_getString(times));
  HeldList<PimList_PimTime> back(PimList_PimTime_makeFromString(string.c_str()));
  EXPECT_TRUE(PimList_PimTime_areEqual(times, back));
  EXPECT_TRUE(PimTime_isLessThan(-0.5, 0));
  EXPECT_FALSE(PimTime_areEqual(nan, nan));
}

TEST_F(PimTimeTest, Components) {
  int64_t year = 0, yday = 0, month = 0, mday = 0, week = 0, h = 0, mi = 0;
  // Starts at a value that is no weekday, as does second below, so a result of 0 shows that the
  // output was really written.
  PimWeekday weekday = -1;
  double second = -1;
  ASSERT_TRUE(PimTime_getComponents(0, &year, &yday, &month, &mday, &week, &weekday, &h, &mi, &second));
  EXPECT_EQ(year, 2001);
  EXPECT_EQ(yday, 1);
  EXPECT_EQ(month, 1);
  EXPECT_EQ(mday, 1);
  EXPECT_EQ(week, 1);
  EXPECT_EQ(weekday, PimWeekday_Monday);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(second, 0);
  // Half a second before time 0 is the last day of leap year 2000, day 366, a Sunday. It belongs
  // to week 52, since week 1 starts on the Monday that follows. Null outputs are skipped.
  ASSERT_TRUE(PimTime_getComponents(-0.5, &year, &yday, nullptr, nullptr, &week, &weekday, &h, &mi, &second));
  EXPECT_EQ(year, 2000);
  EXPECT_EQ(yday, 366);
  EXPECT_EQ(week, 52);
  EXPECT_EQ(weekday, PimWeekday_Sunday);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_EQ(second, 59.5);
  // Nothing is written when the time can't be broken down.
  for (PimTime bad : {nan, inf, -inf, 1e300, -1e300}) {
    // Reset for every bad time, so that a write during one pass can't be hidden by the next.
    year = 77;
    second = 77;
    EXPECT_FALSE(
        PimTime_getComponents(bad, &year, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &second));
    EXPECT_EQ(year, 77);
    EXPECT_EQ(second, 77);
  }
  // With every output null the call still reports whether the time can be broken down.
  EXPECT_TRUE(
      PimTime_getComponents(5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// The Gregorian rule: 1900 is not a leap year, 2000 is.
bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

TEST_F(PimTimeTest, Make) {
  EXPECT_EQ(PimTime_make(2001, 1, 1, 0, 0, 0.25), 0.25);
  // Fields outside their usual range carry over: month 13 of 2000 is January 2001, day 0 of March
  // is the last day of February, and 25 hours less 60 minutes is 24 hours.
  EXPECT_EQ(PimTime_make(2000, 13, 1, 0, 0, 0), 0);
  EXPECT_EQ(PimTime_make(2001, 3, 0, 0, 0, 0), PimTime_make(2001, 2, 28, 0, 0, 0));
  EXPECT_EQ(PimTime_make(2001, 1, 1, 25, -60, 0), 24 * hour);
  EXPECT_EQ(PimTime_make(1970, 1, 1, 0, 0, 0), -PimUnixTimeOffset);
  EXPECT_EQ(PimTime_make(2001, 1, 1, 0, 0, 59.75) - PimTime_make(2001, 1, 1, 0, 0, 0), 59.75);

  // Years the platform's fields can't hold are counted arithmetically, continuing its calendar.
  int64_t lastYear = int64_t(INT_MAX) + 1900;
  // The C library's tm_year is an int counted from 1900, so INT_MAX + 1900 is the last year it can
  // hold and the year after needs the arithmetic path.
  PimTime last = PimTime_make(lastYear, 1, 1, 0, 0, 0);
  PimTime next = PimTime_make(lastYear + 1, 1, 1, 0, 0, 0);
  // Tests the seam between the two paths: the distance must be one ordinary year. Exact comparison
  // works at this size because 86400 is a multiple of 128, so whole days stay exact in a double
  // even beyond 2^53.
  EXPECT_EQ(next - last, (isLeapYear(lastYear) ? 366 : 365) * day);
  // January and February are 31 + 29 = 60 days in a leap year and 59 otherwise. The year here,
  // 2147485548, is a leap year.
  EXPECT_EQ(PimTime_make(lastYear + 1, 3, 1, 0, 0, 0) - next, (isLeapYear(lastYear + 1) ? 60 : 59) * day);
  int64_t farYear = int64_t(1) << 32;
  // The Gregorian calendar repeats every 400 years, which is 400 * 365 + 97 leap days = 146097
  // days.
  EXPECT_EQ(PimTime_make(farYear + 400, 1, 1, 0, 0, 0) - PimTime_make(farYear, 1, 1, 0, 0, 0), 146097 * day);
  // Below the lowest year that tm_year can hold, month 13 must still carry into the next year.
  EXPECT_EQ(PimTime_make(-int64_t(INT_MAX) - 2000, 13, 1, 0, 0, 0),
            PimTime_make(-int64_t(INT_MAX) - 1999, 1, 1, 0, 0, 0));
  // Here the year fits but the day of the month exceeds an int. Day 1 is offset 0, so day 2^40
  // lies 2^40 - 1 days after the start.
  EXPECT_EQ(PimTime_make(2001, 1, int64_t(1) << 40, 0, 0, 0), ((int64_t(1) << 40) - 1) * day);
}

TEST_F(PimTimeTest, FixedFormats) {
  // Every text goes to both parsers, and NaN marks the one that must refuse it. Offsets are
  // subtracted: 01:00 +0100 and 19:00 -0500 on the day before are both time 0. Trailing white
  // space is accepted after an ISO 8601 text, other trailing characters are not. A text without a
  // zone is refused, and so is EST, although GMT, UTC and UT are read.
  struct Case {
    const char *text;
    PimTime rfc822, iso8601;
  } cases[] = {
      {"", nan, nan},
      {"2001-01-01T00:00:00Z", nan, 0},
      {"2001-01-01T00:00:00Z   ", nan, 0},
      {"2001-01-01 00:00:00Z", nan, 0},
      {"2001-01-01T01:00:00+00:00", nan, hour},
      {"2001-01-01 00:00:00+00:00\n", nan, 0},
      {"2001-01-01T00:00:00", nan, nan},
      {"2001-01-01T00:00:00Z x", nan, nan},
      {"Mon, 01 Jan 2001 00:00:00 +0000", 0, nan},
      {"Mon, 01 Jan 2001 01:00:00 +0100", 0, nan},
      {"Sun, 31 Dec 2000 19:00:00 -0500", 0, nan},
      {"Mon, 01 Jan 2001 00:01 GMT", 60, nan},
      {"Mon, 01 Jan 2001 00:01 UTC", 60, nan},
      {"Mon, 01 Jan 2001 00:01 UT", 60, nan},
      {"Mon, 01 Jan 2001 00:01 EST", nan, nan},
      {"Mon, 01 Jan 2001 00:01", nan, nan},
  };
  for (const auto &c : cases) {
    expectSameTime(PimTime_makeFromRFC822(c.text), c.rfc822, std::string("RFC 822 ") + c.text);
    expectSameTime(PimTime_makeFromISO8601(c.text), c.iso8601, std::string("ISO 8601 ") + c.text);
  }
  EXPECT_TRUE(std::isnan(PimTime_makeFromISO8601(nullptr)));
  EXPECT_TRUE(std::isnan(PimTime_makeFromRFC822(nullptr)));

  // A zone in the text wins over the local zone; ISO 8601 texts say UTC.
  Zone west("XST5");
  // Read as local time in this zone, midnight would come out as 5 * 3600 = 18000 instead of 0.
  EXPECT_EQ(PimTime_makeFromRFC822("Mon, 01 Jan 2001 00:00 GMT"), 0);
  EXPECT_EQ(PimTime_makeFromRFC822("Mon, 01 Jan 2001 00:00:00 +0000"), 0);
  EXPECT_EQ(PimTime_makeFromISO8601("2001-01-01T00:00:00Z"), 0);
  // Shows that the changed zone is really in force, so the zeros above are not just the result of
  // running in UTC.
  EXPECT_EQ(taken(PimTime_getSummary(0)), "2000-12-31 19:00:00.00");
}

TEST_F(PimTimeTest, FormatsInTheCLocale) {
  // The half second checks that formatting drops the fraction: the texts below end in 05.
  PimTime t = utc(2003, 1, 2, 13, 4, 5.5);
  struct Case {
    // Formats run from 0 to 11; a number on either side of that range gives a null text, which
    // textOf shows as "(missing)".
    PimTimeFormat format;
    const char *text;
  } cases[] = {
      {0, "2003-01-02 13:04:05Z"},
      {1, "01/02/03 01:04:05 PM"},
      {2, "01/02/03 13:04:05"},
      {3, "Jan  2, 2003 01:04:05 PM"},
      {4, "Jan  2, 2003 13:04:05"},
      {5, "Thursday, January  2, 2003 01:04:05 PM"},
      {6, "Thursday, January  2, 2003 13:04:05"},
      {7, "01/02/03"},
      {8, "Jan  2, 2003"},
      {9, "Thursday, January  2, 2003"},
      {10, "01:04:05 PM"},
      {11, "13:04:05"},
      {12, "(missing)"},
      {-1, "(missing)"},
  };
  for (const auto &c : cases) EXPECT_EQ(textOf(PimTime_formatWithLocale(t, c.format, "C")), c.text) << c.format;
  // Unknown, empty and missing identifiers give the C locale.
  for (const char *identifier : {"xx_YY", "", "POSIX", "en_US_POSIX"})
    EXPECT_EQ(textOf(PimTime_formatWithLocale(t, 1, identifier)), "01/02/03 01:04:05 PM") << identifier;
  EXPECT_EQ(textOf(PimTime_formatWithLocale(t, 1, nullptr)), "01/02/03 01:04:05 PM");
  // A time that can't be broken down gives a null text as well, in the local formats and in the
  // UTC format 0.
  EXPECT_EQ(textOf(PimTime_formatWithLocale(nan, 1, "C")), "(missing)");
  EXPECT_EQ(textOf(PimTime_formatWithLocale(1e300, 0, "C")), "(missing)");

  // The current locale is the user's; "C" by the tests' environment.
  CurrentLocale c("en_US_POSIX");
  EXPECT_EQ(textOf(PimTime_format(t, 2)), "01/02/03 13:04:05");
}

TEST_F(PimTimeTest, FormatsInTheUsLocale) {
  PimTime t = utc(2003, 1, 2, 13, 4, 5);
  // Every spelling of the identifier reaches the same locale.
  for (const char *identifier : {"en_US", "en-US", "en_US.UTF-8", "en_US@calendar=gregorian", "en_Latn_US"}) {
    // The four-digit year tells the US locale from the C locale, which writes 01/02/03 for the
    // same date. An identifier that fell back to C would therefore fail here.
    EXPECT_EQ(textOf(PimTime_formatWithLocale(t, 7, identifier)), "01/02/2003") << identifier;
    EXPECT_EQ(textOf(PimTime_formatWithLocale(t, 5, identifier)), "Thursday, January  2, 2003 01:04:05 PM")
        << identifier;
  }
  // Format 0 has a fixed layout that the locale does not change.
  EXPECT_EQ(textOf(PimTime_formatWithLocale(0, 0, "en_US")), "2001-01-01 00:00:00Z");
  CurrentLocale us("en_US");
  EXPECT_EQ(textOf(PimTime_format(t, 1)), "01/02/2003 01:04:05 PM");

  // Format 0 is UTC; the others are local.
  Zone west("XST5");
  EXPECT_EQ(textOf(PimTime_format(0, 0)), "2001-01-01 00:00:00Z");
  EXPECT_EQ(textOf(PimTime_format(0, 11)), "07:00:00 PM");  // the locale's time format is 12-hour
}

TEST_F(PimTimeTest, ParsesTheCurrentLocalesLayouts) {
  // A time without a date is placed on 1999-12-31, and a date without a time at midnight. The
  // locale decides which layouts are read: en_US needs the AM or PM mark, so a bare 12:34:56 is
  // NaN there but valid in the C layouts. Two-digit years are read in both.
  struct Case {
    const char *locale, *text;
    PimTime time;
  } cases[] = {
      {"en_US_POSIX", "12:34:56", utc(1999, 12, 31, 12, 34, 56)},
      {"en_US_POSIX", "01/02/03", utc(2003, 1, 2)},
      {"en_US_POSIX", "01/02/03 13:04:05", utc(2003, 1, 2, 13, 4, 5)},
      {"en_US_POSIX", "01/02/03 01:04:05 PM", utc(2003, 1, 2, 13, 4, 5)},
      {"en_US_POSIX", "Jan  2, 2003", utc(2003, 1, 2)},
      {"en_US_POSIX", "Thursday, January 2, 2003 13:04:05  ", utc(2003, 1, 2, 13, 4, 5)},
      {"en_US_POSIX", "2003-01-02 13:04:05Z", utc(2003, 1, 2, 13, 4, 5)},
      {"en_US_POSIX", "yesterday", nan},
      {"en_US_POSIX", "", nan},
      {"en_US", "12:34:56 PM", utc(1999, 12, 31, 12, 34, 56)},
      {"en_US", "12:34:56", nan},
      {"en_US", "01/02/2003", utc(2003, 1, 2)},
      {"en_US", "01/02/03", utc(2003, 1, 2)},
      {"en_US", "01/02/2003 01:04:05 PM", utc(2003, 1, 2, 13, 4, 5)},
      {"en_US", "Jan 2, 2003 01:04:05 PM", utc(2003, 1, 2, 13, 4, 5)},
  };
  for (const auto &c : cases) {
    // Lives for one row, so the previous locale is back before the next row sets its own.
    CurrentLocale locale(c.locale);
    expectSameTime(PimTime_makeFromUnknownFormat(c.text), c.time, std::string(c.locale) + " " + c.text);
  }
  EXPECT_TRUE(std::isnan(PimTime_makeFromUnknownFormat(nullptr)));
}

TEST_F(PimTimeTest, FormattedTextsParseBack) {
  PimTime t = utc(2003, 1, 2, 13, 4, 5.75);
  // The formatted texts carry no fraction, so 5.75 seconds come back as 5; date-only formats lose
  // the time of day as well and come back as midnight.
  PimTime second = std::floor(t), midnight = utc(2003, 1, 2);
  for (const char *locale : {"en_US_POSIX", "en_US"}) {
    CurrentLocale current(locale);
    // Formats 10 and 11 are left out because they hold no date and so can't lead back to the
    // original day.
    struct Case {
      PimTimeFormat format;
      PimTime time;
    } cases[] = {{0, second}, {1, second}, {2, second},   {3, second},   {4, second},
                 {5, second}, {6, second}, {7, midnight}, {8, midnight}, {9, midnight}};
    for (const auto &c : cases) {
      std::string text = textOf(PimTime_format(t, c.format));
      expectSameTime(PimTime_makeFromUnknownFormat(text.c_str()), c.time, std::string(locale) + " " + text);
    }
  }
}

TEST_F(PimTimeTest, Rounding) {
  using U = PimTimeUnit;
  // Down gives the start of the unit that holds the time. Up keeps a time already on a boundary
  // and otherwise goes to the next one, however small the excess: 0.001 seconds past midnight on
  // January 31 gives February 1.
  constexpr PimRoundingMethod nearest = PimRoundingMethod_Nearest, down = PimRoundingMethod_Down,
                              up = PimRoundingMethod_Up;
  // January 1, 2001 is a Monday. Wednesday and Thursday lie on either side of the middle of a week
  // that starts on the Sunday given here.
  PimTime wednesday = utc(2001, 1, 3, 10), thursday = utc(2001, 1, 4, 10), sunday = utc(2000, 12, 31);
  // Nearest decides by the next smaller field and ignores what is below it. For a day, 12:59 still
  // has hour 12 and goes down while 13:00 goes up; for an hour, minute 30 goes down and 31 up. A
  // month turns at day 16, a year at July. For minutes the seconds count with their fraction: 30
  // goes down, 30.5 up.
  struct Case {
    PimTime time;
    // Centuries and millennia start at years such as 2000 and 2100, not 2001. With Monday weeks
    // the turning point moves a day later: Thursday goes back to January 1, Friday on to January
    // 8.
    U unit;
    // For whole seconds, nearest takes halves away from zero: 12.5 gives 13 and -12.5 gives -13.
    // Down and up follow the number line instead, so -12.5 gives -13 and -12.
    PimRoundingMethod method;
    // An unknown unit or method returns the time unchanged, but a time that can't be broken down
    // gives NaN even when the unit is unknown, as the 1e300 row shows.
    PimTime expected;
  } cases[] = {
      {utc(2001, 7, 1), PimTimeUnit_Year, down, utc(2001, 1, 1)},
      {utc(2001, 7, 1), PimTimeUnit_Year, nearest, utc(2002, 1, 1)},
      {utc(2001, 6, 30), PimTimeUnit_Year, nearest, utc(2001, 1, 1)},
      {utc(2001, 1, 1), PimTimeUnit_Year, up, utc(2001, 1, 1)},
      {utc(2001, 1, 1, 0, 0, 0.5), PimTimeUnit_Year, up, utc(2002, 1, 1)},
      {utc(2501, 1, 1), PimTimeUnit_Millennium, nearest, utc(3000, 1, 1)},
      {utc(2500, 12, 31), PimTimeUnit_Millennium, nearest, utc(2000, 1, 1)},
      {utc(2000, 1, 1), PimTimeUnit_Millennium, up, utc(2000, 1, 1)},
      {utc(2000, 1, 1, 0, 0, 1), PimTimeUnit_Millennium, up, utc(3000, 1, 1)},
      {utc(2999, 12, 31), PimTimeUnit_Millennium, down, utc(2000, 1, 1)},
      {utc(2051, 1, 1), PimTimeUnit_Century, nearest, utc(2100, 1, 1)},
      {utc(2001, 5, 1), PimTimeUnit_Century, up, utc(2100, 1, 1)},
      {utc(2006, 1, 1), PimTimeUnit_Decade, nearest, utc(2010, 1, 1)},
      {utc(2005, 12, 31), PimTimeUnit_Decade, nearest, utc(2000, 1, 1)},
      {utc(2001, 3, 15), PimTimeUnit_Quarter, nearest, utc(2001, 4, 1)},
      {utc(2001, 2, 28), PimTimeUnit_Quarter, nearest, utc(2001, 1, 1)},
      {utc(2001, 12, 1), PimTimeUnit_Quarter, nearest, utc(2002, 1, 1)},
      {utc(2001, 5, 20), PimTimeUnit_Quarter, down, utc(2001, 4, 1)},
      {utc(2001, 4, 1), PimTimeUnit_Quarter, up, utc(2001, 4, 1)},
      {utc(2001, 4, 1, 0, 0, 1), PimTimeUnit_Quarter, up, utc(2001, 7, 1)},
      {utc(2001, 1, 16), PimTimeUnit_Month, nearest, utc(2001, 2, 1)},
      {utc(2001, 1, 15, 23), PimTimeUnit_Month, nearest, utc(2001, 1, 1)},
      {utc(2001, 12, 2), PimTimeUnit_Month, up, utc(2002, 1, 1)},
      {wednesday, PimTimeUnit_WeekSunday, nearest, sunday},
      {thursday, PimTimeUnit_WeekSunday, nearest, utc(2001, 1, 7)},
      {sunday, PimTimeUnit_WeekSunday, up, sunday},
      {sunday + 1, PimTimeUnit_WeekSunday, up, utc(2001, 1, 7)},
      {thursday, PimTimeUnit_WeekSunday, down, sunday},
      {thursday, PimTimeUnit_WeekMonday, nearest, utc(2001, 1, 1)},
      {utc(2001, 1, 5), PimTimeUnit_WeekMonday, nearest, utc(2001, 1, 8)},
      {sunday, PimTimeUnit_WeekMonday, down, utc(2000, 12, 25)},
      {utc(2001, 1, 1), PimTimeUnit_WeekMonday, up, utc(2001, 1, 1)},
      {wednesday, PimTimeUnit_WeekMonday, up, utc(2001, 1, 8)},
      {utc(2001, 1, 1, 12, 59), PimTimeUnit_Day, nearest, utc(2001, 1, 1)},
      {utc(2001, 1, 1, 13), PimTimeUnit_Day, nearest, utc(2001, 1, 2)},
      {utc(2001, 1, 31, 0, 0, 0.001), PimTimeUnit_Day, up, utc(2001, 2, 1)},
      {utc(2001, 1, 1, 10, 30), PimTimeUnit_Hour, nearest, utc(2001, 1, 1, 10)},
      {utc(2001, 1, 1, 10, 31), PimTimeUnit_Hour, nearest, utc(2001, 1, 1, 11)},
      {utc(2001, 1, 1, 23, 0, 1), PimTimeUnit_Hour, up, utc(2001, 1, 2)},
      {utc(2001, 1, 1, 10, 45), PimTimeUnit_HalfHour, nearest, utc(2001, 1, 1, 10, 30)},
      {utc(2001, 1, 1, 10, 46), PimTimeUnit_HalfHour, nearest, utc(2001, 1, 1, 11)},
      {utc(2001, 1, 1, 10, 30, 0.5), PimTimeUnit_HalfHour, up, utc(2001, 1, 1, 11)},
      {utc(2001, 1, 1, 10, 59), PimTimeUnit_HalfHour, down, utc(2001, 1, 1, 10, 30)},
      {utc(2001, 1, 1, 10, 7), PimTimeUnit_QuarterHour, nearest, utc(2001, 1, 1, 10)},
      {utc(2001, 1, 1, 10, 8), PimTimeUnit_QuarterHour, nearest, utc(2001, 1, 1, 10, 15)},
      {utc(2001, 1, 1, 10, 15), PimTimeUnit_QuarterHour, up, utc(2001, 1, 1, 10, 15)},
      {utc(2001, 1, 1, 10, 0, 30), PimTimeUnit_Minute, nearest, utc(2001, 1, 1, 10)},
      {utc(2001, 1, 1, 10, 0, 30.5), PimTimeUnit_Minute, nearest, utc(2001, 1, 1, 10, 1)},
      {utc(2001, 1, 1, 10, 0, 0.25), PimTimeUnit_Minute, up, utc(2001, 1, 1, 10, 1)},
      {12.5, PimTimeUnit_Second, nearest, 13},
      {-12.5, PimTimeUnit_Second, nearest, -13},
      {-12.5, PimTimeUnit_Second, down, -13},
      {-12.5, PimTimeUnit_Second, up, -12},
      {12.25, U(99), nearest, 12.25},
      {12.25, PimTimeUnit_Day, 7, 12.25},
      {nan, PimTimeUnit_Second, nearest, nan},
      {inf, PimTimeUnit_Day, nearest, nan},
      {1e300, U(99), nearest, nan},
  };
  for (const auto &c : cases)
    expectSameTime(
        PimTime_round(c.time, c.unit, c.method), c.expected,
        taken(PimTime_getSummary(c.time)) + " unit " + std::to_string(c.unit) + " method " + std::to_string(c.method));
}

TEST_F(PimTimeTest, Tolerance) {
  auto none = HELD_LIST(PimTime, {});
  // With no times there is nothing to differ, so an empty or null list counts as equal even at
  // tolerance 0.
  EXPECT_TRUE(PimTime_areEqualWithinTolerance(none, 0, PimTimeUnit_Second));
  EXPECT_TRUE(PimTime_areEqualWithinTolerance(nullptr, 0, PimTimeUnit_Second));
  auto withNan = HELD_LIST(PimTime, {nan});
  // A single NaN makes the answer false, even when it is alone in the list and the tolerance is
  // infinite.
  EXPECT_FALSE(PimTime_areEqualWithinTolerance(withNan, inf, PimTimeUnit_Second));
  EXPECT_FALSE(PimTime_areTimesOfDayEqualWithinTolerance(withNan, inf, PimTimeUnit_Second));
  auto close = HELD_LIST(PimTime, {100.0, 40.0, 99.0});
  // What counts is the distance from the smallest to the largest time, 100 - 40 = 60 seconds,
  // wherever they stand in the list. A distance equal to the tolerance passes.
  EXPECT_TRUE(PimTime_areEqualWithinTolerance(close, 1, PimTimeUnit_Minute));
  EXPECT_FALSE(PimTime_areEqualWithinTolerance(close, 59, PimTimeUnit_Second));
  EXPECT_TRUE(PimTime_areEqualWithinTolerance(close, 60, PimTimeUnit(99)));  // unknown units are 1 s
  EXPECT_FALSE(PimTime_areEqualWithinTolerance(close, 59.5, PimTimeUnit(99)));

  // Times of day wrap past midnight, before 2001 as well as after.
  auto aroundMidnight = HELD_LIST(PimTime, {day - 1, day + 1, 5 * day - 2});
  // The times of day are 23:59:59, 00:00:01 and 23:59:58. Measured across midnight they span 3
  // seconds, though as plain numbers they are almost a day apart.
  EXPECT_TRUE(PimTime_areTimesOfDayEqualWithinTolerance(aroundMidnight, 3, PimTimeUnit_Second));
  EXPECT_FALSE(PimTime_areTimesOfDayEqualWithinTolerance(aroundMidnight, 2.5, PimTimeUnit_Second));
  // Negative times count back from midnight: -1 is 23:59:59, and -day + 1 is 00:00:01 on the day
  // before 2001.
  auto before2001 = HELD_LIST(PimTime, {-1.0, 1.0, -day + 1});
  EXPECT_TRUE(PimTime_areTimesOfDayEqualWithinTolerance(before2001, 2, PimTimeUnit_Second));
  auto acrossYears = HELD_LIST(PimTime, {day - 1, -day + 1});
  EXPECT_TRUE(PimTime_areTimesOfDayEqualWithinTolerance(acrossYears, 2, PimTimeUnit_Second));
  EXPECT_FALSE(PimTime_areTimesOfDayEqualWithinTolerance(acrossYears, 1, PimTimeUnit_Second));
}

TEST_F(PimTimeTest, TimesOfDay) {
  EXPECT_EQ(PimTime_removeDate(3 * day + 5), 5);
  // The sign is kept, so a time before 2001 gives a negative remainder here, unlike in the
  // time-of-day comparisons, where -1 stands for 23:59:59.
  EXPECT_EQ(PimTime_removeDate(-1), -1);
  PimTime six = 6 * hour, five = 5 * hour, elevenPm = 23 * hour;
  // The third argument is when the day begins. Counted from 06:00, 23:00 is 17 hours in and 05:00
  // is 23 hours in, so 23:00 comes first; 06:00 itself is offset 0.
  EXPECT_TRUE(PimTime_isTimeOfDayLessThan(elevenPm, five, six));
  EXPECT_FALSE(PimTime_isTimeOfDayLessThan(five, elevenPm, six));
  EXPECT_TRUE(PimTime_isTimeOfDayLessThan(six, five, six));
  // The same time of day on different dates is equal, so neither is less.
  EXPECT_FALSE(PimTime_isTimeOfDayLessThan(five, five + 2 * day, six));
  // A time before 2001 is placed by its time of day too: 23:00 on 2000-12-31 comes before 05:00.
  EXPECT_TRUE(PimTime_isTimeOfDayLessThan(-hour, five, six));
  EXPECT_FALSE(PimTime_isTimeOfDayLessThan(five, -hour, six));
  // The start of the day is also reduced to its time of day: 06:00 three days earlier still means
  // 06:00.
  EXPECT_TRUE(PimTime_isTimeOfDayLessThan(elevenPm, five, six - 3 * day));
}

TEST_F(PimTimeTest, CurrentTime) {
  PimTime now = PimTime_getCurrent();
  double unixNow = static_cast<double>(std::time(nullptr));
  // The two clocks are read one after the other and std::time gives whole seconds, so a small
  // difference is expected.
  EXPECT_NEAR(now + PimUnixTimeOffset, unixNow, 2);
  // From 1970 to 2001 there are 31 * 365 + 8 leap days = 11323 days, times 86400 seconds.
  EXPECT_EQ(PimUnixTimeOffset, 978307200);
}

TEST_F(PimTimeTest, ModuleDetails) {
  // Compared character by character, so spacing and key order count; the adjacent literals join
  // into one string.
  EXPECT_STREQ(PimTime__moduleDetails,
               "{ \"title\" : \"Date-Time\", \"description\" : \"A date and time.\", \"keywords\" : [ ], "
               "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimText\", \"PimTimeUnit\", \"PimList_PimTime\" ] }");
}

// Checked in a fresh process, where no formatting has logged yet.
TEST(PimTimeDeathTest, LogsTheLocaleOnceOnTheFirstFormatting) {
  // This style runs the test program again for the child, so it starts without the logging state
  // that earlier tests left in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code. Two formattings must leave exactly two records, both
  // naming the first locale, en_US; a second round of logging for "C" would raise the count and
  // give exit code 1.
  EXPECT_EXIT(
      {
        PimLogCapture log;
        for (const char *identifier : {"en_US", "C"}) textOf(PimTime_formatWithLocale(0, 8, identifier));
        auto records = log.records();
        bool ok = records.size() == 2 && records[0].message == "macOS Locale: en_US" &&
                  records[1].message == "    C Locale: en_US.UTF-8";
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
