#pragma once
// A point in time: seconds since 2001-01-01 00:00:00 UTC, with fractions. NaN is no time.
// Calendar conversions use the process's local time zone unless stated.
//
//   int64_t year; PimTime_getComponents(PimTime_getCurrent(), &year, nullptr, ...);
//   PimText text = PimTime_format(t, PimTimeFormat_DateTextTime24Hour);  // new, unheld

#include <json-c/json.h>

#include <cstdint>

#include "type/PimText.h"
#include "type/PimTimeUnit.h"

typedef double PimTime;
typedef struct PimList_PimTime_struct *PimList_PimTime;

// Seconds from 1970-01-01 00:00:00 UTC to the start of 2001: a Unix time is a PimTime plus this.
extern const int32_t PimUnixTimeOffset;

typedef int32_t PimWeekday;
enum : int32_t {
  PimWeekday_Sunday = 0,
  PimWeekday_Monday,
  PimWeekday_Tuesday,
  PimWeekday_Wednesday,
  PimWeekday_Thursday,
  PimWeekday_Friday,
  PimWeekday_Saturday,
};

// The layouts of PimTime_format; "locale" parts come from the locale's date and time formats.
typedef int32_t PimTimeFormat;
enum : int32_t {
  PimTimeFormat_DateTimeSortable = 0,  // "%Y-%m-%d %H:%M:%SZ", in UTC
  PimTimeFormat_DateTime12Hour = 1,
  PimTimeFormat_DateTime24Hour = 2,
  PimTimeFormat_DateTextTime12Hour = 3,
  PimTimeFormat_DateTextTime24Hour = 4,
  PimTimeFormat_DateTextWithWeekdayTime12Hour = 5,
  PimTimeFormat_DateTextWithWeekdayTime24Hour = 6,
  PimTimeFormat_Date = 7,
  PimTimeFormat_DateText = 8,
  PimTimeFormat_DateTextWithWeekday = 9,
  PimTimeFormat_Time12Hour = 10,
  PimTimeFormat_Time24Hour = 11,
};

typedef int32_t PimRoundingMethod;
enum : int32_t {
  PimRoundingMethod_Nearest = 0,
  PimRoundingMethod_Down = 1,
  PimRoundingMethod_Up = 2,
};

extern const char *PimTime__moduleDetails;

PimTime PimTime_makeFromJson(json_object *js);
json_object *PimTime_getJson(const PimTime value);
// "2001-01-01 00:00:00.00" in local time, or "Unknown".
char *PimTime_getSummary(const PimTime value);
PimTime PimTime_makeFromString(const char *str);
char *PimTime_getString(const PimTime value);
inline void PimTime_retain(PimTime) {}
inline void PimTime_release(PimTime) {}
bool PimTime_areEqual(const PimTime value1, const PimTime value2);
bool PimTime_isLessThan(const PimTime a, const PimTime b);

PimTime PimTime_getCurrent(void);

// Local calendar components; every output may be null. False, writing nothing, when the time
// can't be broken down (NaN, infinite, or beyond the calendar's range).
bool PimTime_getComponents(const PimTime time, int64_t *year, int64_t *dayOfYear, int64_t *month, int64_t *dayOfMonth,
                           int64_t *week, PimWeekday *dayOfWeek, int64_t *hour, int64_t *minute, double *second);

// The time of a local date and clock time; fields out of range are normalised (month 13 is
// January of the next year, day 0 the last day of the previous month).
PimTime PimTime_make(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute, double second);

// Parsers give NaN when no format fits.
PimTime PimTime_makeFromRFC822(const PimText text);
PimTime PimTime_makeFromISO8601(const PimText text);
// Tries the layouts of the user's current locale.
PimTime PimTime_makeFromUnknownFormat(const PimText text);

// A new text, or the missing text for a format without a layout or a time that can't be broken
// down.
PimText PimTime_format(const PimTime time, const PimTimeFormat format);
PimText PimTime_formatWithLocale(const PimTime time, const PimTimeFormat format, const PimText localeIdentifier);

PimTime PimTime_round(const PimTime time, const PimTimeUnit unit, const PimRoundingMethod method);

bool PimTime_areEqualWithinTolerance(PimList_PimTime times, const double tolerance, const PimTimeUnit unit);
// Seconds since the last UTC midnight (the sign of fmod: negative before 2001).
PimTime PimTime_removeDate(const PimTime time);
bool PimTime_areTimesOfDayEqualWithinTolerance(PimList_PimTime times, const double tolerance, const PimTimeUnit unit);
// Compares the two times of day within a day that begins at the start's time of day.
bool PimTime_isTimeOfDayLessThan(const PimTime a, const PimTime b, const PimTime startOfDay);
