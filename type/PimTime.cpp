/*
 * Converts times between a double that counts seconds from the start of 2001 in UTC and calendar
 * fields, text and JSON, and also rounds and compares them. NaN stands for no time: parsing and
 * rounding return it on failure, and the calendar functions refuse it. Most calendar work passes
 * through PimTime_getComponents and PimTime_make, which use the local zone, so rounding splits a
 * time into fields, changes them and rebuilds it. Formatting and parsing share the layouts of
 * stringForFormat.
 */
#include "type/PimTime.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>
#include <unicode/locid.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/PimLog.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimTime.h"

// Added to a time to get Unix seconds and subtracted on the way back. It is 11323 days of 86400
// seconds, the span from 1970-01-01 to 2001-01-01, so time 0 is midnight UTC.
const int32_t PimUnixTimeOffset = 978307200;

const char *PimTime__moduleDetails =
    "{ \"title\" : \"Date-Time\", \"description\" : \"A date and time.\", \"keywords\" : [ ], "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimText\", \"PimTimeUnit\", \"PimList_PimTime\" ] }";

namespace {

constexpr double notATime = std::numeric_limits<double>::quiet_NaN();

// --- calendar conversion ---

// The whole Unix second that a time falls in. Times that no time_t can hold (NaN, infinities,
// beyond 64 bits) have none, rather than an undefined conversion. Rounding down keeps the
// fraction of a time before 1970 in the same second as its calendar fields.
std::optional<time_t> unixSecondOf(PimTime time) {
  if (!std::isfinite(time)) return std::nullopt;
  // With truncation, half a second before 1970 would land in second 0; floor gives -1.
  double unix = std::floor(time + PimUnixTimeOffset);
  // The upper bound is exclusive because 2^63 is itself a double but doesn't fit a signed 64-bit
  // integer. The lower bound, -2^63, does fit.
  if (!(unix >= -9223372036854775808.0 && unix < 9223372036854775808.0)) return std::nullopt;
  return static_cast<time_t>(unix);
}

// Gives nothing when the time has no Unix second, or when the C library can't represent it, as for
// a year beyond the range of an int.
std::optional<std::tm> brokenDown(PimTime time, bool utc) {
  std::optional<time_t> unix = unixSecondOf(time);
  if (!unix) return std::nullopt;
  std::tm fields{};
  if (!(utc ? gmtime_r(&*unix, &fields) : localtime_r(&*unix, &fields))) return std::nullopt;
  return fields;
}

// Seconds of the minute, from the time itself so that fractions remain: always in [0, 60).
double secondOf(PimTime time) { return time >= 0 ? std::fmod(time, 60) : std::fmod(60 + std::fmod(time, 60), 60); }

// Days from 1970-01-01 to the first day of a proleptic Gregorian month (any month number).
__int128 daysToMonth(__int128 year, __int128 month) {
  // Carries whole years out of the month number with division that rounds down, since C++ rounds
  // toward zero. Month 14 of 2000 becomes February 2001, and month 0 of 2000 becomes December
  // 1999.
  __int128 months = month - 1;
  year += months >= 0 ? months / 12 : (months - 11) / 12;
  month = months - (months >= 0 ? months / 12 : (months - 11) / 12) * 12 + 1;
  // From here the year starts in March, which puts the leap day at its end, so January and
  // February belong to the year before.
  year -= month <= 2;
  __int128 era = (year >= 0 ? year : year - 399) / 400;
  __int128 yearOfEra = year - era * 400;
  // Days before the month in a year from March: March is 0 and gives 0, April is 1 and gives 155 /
  // 5 = 31, May is 2 and gives 308 / 5 = 61.
  __int128 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  __int128 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // A 400-year era has 146097 days. The constant is the day number of 1970-01-01 in this count, so
  // that January 1970 gives 0.
  return era * 146097 + dayOfEra - 719468;
}

// The local zone's offset from UTC now, in seconds east.
long currentUtcOffset() {
  time_t now = std::time(nullptr);
  std::tm fields{};
  return localtime_r(&now, &fields) ? fields.tm_gmtoff : 0;
}

// Checks before narrowing, as struct tm holds its fields as int.
template <class Wide>
bool fitsInt(Wide value) {
  return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// mktime, or nothing when it can't convert (it leaves the fields alone then, and -1 is also a
// valid result).
std::optional<time_t> localTimeOf(std::tm fields) {
  // A successful conversion sets the weekday to 0 through 6, so a remaining -1 means failure. The
  // return value can't tell, since -1 is also the last second of 1969 in UTC. The fields are a
  // copy, so the caller's stay unchanged.
  fields.tm_wday = -1;
  time_t unix = std::mktime(&fields);
  if (fields.tm_wday == -1) return std::nullopt;
  return unix;
}

// Same check as localTimeOf, but timegm reads the fields as UTC and ignores the local zone.
std::optional<time_t> utcTimeOf(std::tm fields) {
  fields.tm_wday = -1;
  time_t unix = timegm(&fields);
  if (fields.tm_wday == -1) return std::nullopt;
  return unix;
}

// --- locales ---

struct LocaleFree {
  void operator()(locale_t locale) const {
    if (locale) freelocale(locale);
  }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// The C library names to try for a locale identifier such as "en_US", "de-DE" or
// "zh_Hans_CN@calendar=chinese": language and region with a UTF-8 codeset first.
std::vector<std::string> localeNamesFor(std::string_view identifier) {
  // Drops modifiers from the "@" on. "zh_Hans_CN@calendar=chinese" ends up as "zh_CN.UTF-8", then
  // "zh_Hans_CN"; a plain "en" gives "en.UTF-8", then "en".
  std::string name(identifier.substr(0, identifier.find('@')));
  for (char &c : name)
    if (c == '-') c = '_';
  if (name.empty() || name == "C" || name == "POSIX" || name.ends_with("_POSIX")) return {"C"};
  // A name that already has a codeset is tried as it stands.
  if (name.find('.') != std::string::npos) return {name};
  std::string language = name.substr(0, name.find('_')), region;
  for (std::size_t at = name.find('_'); at != std::string::npos;) {
    std::size_t next = name.find('_', at + 1);
    std::string part = name.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (part.size() == 2 || part.size() == 3) {  // a script has four letters
      region = part;
      break;
    }
    // Moves past a part that isn't a region; after the last part this is npos, which ends the
    // loop.
    at = next;
  }
  return {language + (region.empty() ? "" : "_" + region) + ".UTF-8", name};
}

// A C library locale for all categories; an identifier it doesn't know gives "C".
Locale makeLocale(const char *identifier) {
  // The first name that the C library accepts wins, so the order from localeNamesFor matters. A
  // null identifier counts as empty and leads to "C".
  for (const std::string &name : localeNamesFor(identifier ? identifier : ""))
    if (locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), locale_t(nullptr))) return Locale(locale);
  return Locale(newlocale(LC_ALL_MASK, "C", locale_t(nullptr)));
}

// The identifier of the user's current locale, such as "en_US".
std::string currentLocaleIdentifier() { return icu::Locale::getDefault().getName(); }

// --- layouts ---

std::optional<std::string> stringForFormat(PimTimeFormat format, locale_t locale) {
  // The strings are copies, so the layouts outlive the locale they came from.
  std::string date = nl_langinfo_l(D_FMT, locale);
  std::string time12 = nl_langinfo_l(T_FMT_AMPM, locale);
  std::string time24 = nl_langinfo_l(T_FMT, locale);
  switch (format) {
    case PimTimeFormat_DateTimeSortable:
      // The "Z" is literal text, not a conversion. It is true only because
      // PimTime_formatWithLocale breaks the time down in UTC for this one format.
      return "%Y-%m-%d %H:%M:%SZ";
    case PimTimeFormat_DateTime12Hour:
      return date + " " + time12;
    case PimTimeFormat_DateTime24Hour:
      return date + " " + time24;
    case PimTimeFormat_DateTextTime12Hour:
      return "%b %e, %Y " + time12;
    case PimTimeFormat_DateTextTime24Hour:
      return "%b %e, %Y " + time24;
    case PimTimeFormat_DateTextWithWeekdayTime12Hour:
      return "%A, %B %e, %Y " + time12;
    case PimTimeFormat_DateTextWithWeekdayTime24Hour:
      return "%A, %B %e, %Y " + time24;
    case PimTimeFormat_Date:
      return date;
    case PimTimeFormat_DateText:
      return "%b %e, %Y";
    case PimTimeFormat_DateTextWithWeekday:
      return "%A, %B %e, %Y";
    case PimTimeFormat_Time12Hour:
      return time12;
    case PimTimeFormat_Time24Hour:
      return time24;
  }
  // Reached for a format number outside the list; PimTime_formatWithLocale turns it into the
  // missing text.
  return std::nullopt;
}

// Turns "%m/%d/%Y" into "%m/%d/%y". It replaces every capital Y, including any outside a
// conversion.
std::string changeTo2DigitYear(std::string pattern) {
  for (char &c : pattern)
    if (c == 'Y') c = 'y';
  return pattern;
}

// --- parsing ---

// strptime, except that "%Z" takes the zone names GMT, UTC and UT (which glibc's strptime would
// skip whatever they say); a zone read by "%Z" or "%z" is stored in the offset.
const char *parse(const char *text, const std::string &format, std::tm *fields, std::optional<long> *offset) {
  // Without "%Z" the whole job goes to strptime. Otherwise the format is split there: the part
  // before it is parsed first, then the zone name, then the rest by recursion.
  std::size_t zone = format.find("%Z");
  if (zone == std::string::npos) {
    const char *end = strptime(text, format.c_str(), fields);
    // The offset is set only after a successful match, in seconds east: "+0200" gives 7200.
    if (end && format.find("%z") != std::string::npos) *offset = fields->tm_gmtoff;
    return end;
  }
  const char *at = strptime(text, format.substr(0, zone).c_str(), fields);
  if (!at) return nullptr;
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  bool known = false;
  // "UTC" must come before "UT", which would also match it and leave a stray "C" for the rest of
  // the format.
  for (const char *name : {"GMT", "UTC", "UT"})
    if (std::strncmp(at, name, std::strlen(name)) == 0) {
      at += std::strlen(name);
      known = true;
      break;
    }
  // Any other zone name fails this format, so the caller goes on to its next one.
  if (!known) return nullptr;
  *offset = 0;
  return parse(at, format.substr(zone + 2), fields, offset);
}

// The first format that parses the whole text (trailing white space aside) decides; text in a
// format without a zone is local time unless `utc`.
PimTime makeFromFormats(const char *text, const std::vector<std::string> &formats, bool utc = false) {
  if (!text || !*text) return notATime;
  for (const std::string &format : formats) {
    // Fresh fields for each format, since a failed attempt may have filled in some of them.
    std::tm fields{};
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    fields.tm_isdst = -1;
    std::optional<long> offset;
    const char *end = parse(text, format, &fields, &offset);
    if (!end) continue;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) continue;
    if (fields.tm_year == 0) fields.tm_year = 100;  // no year, or 1900, is 2000
    // A text with a zone is first read as if its fields were UTC, then its offset is taken off
    // below: 12:00 with "+0200" becomes 12:00 minus 7200 seconds, 10:00 UTC.
    std::optional<time_t> unix = offset || utc ? utcTimeOf(fields) : localTimeOf(fields);
    // Text that matched but can't be converted ends the search; later formats aren't tried.
    if (!unix) return notATime;
    return static_cast<double>(*unix - offset.value_or(0)) - PimUnixTimeOffset;
  }
  return notATime;
}

// --- tolerance ---

// Times of day in [0, 86400), so that times before 2001 compare like any others.
double timeOfDay(PimTime time) {
  // The remainder has the sign of the time, so one hour before 2001 gives -3600, which becomes
  // 82800, 23:00.
  double d = PimTime_removeDate(time);
  return d < 0 ? d + 86400 : d;
}

// Finds the smallest value first, then tests each value against it. An empty list passes, and one
// NaN fails the whole list. `valueOf` chooses what is compared, and `passes` decides how the
// distance is measured.
template <class Passes>
bool allWithinTolerance(PimList_PimTime times, double tolerance, PimTimeUnit unit, double (*valueOf)(PimTime),
                        Passes passes) {
  uint64_t count = PimListGetCount_PimTime(times);
  const PimTime *items = PimListGetData_PimTime(times);
  double earliest = std::numeric_limits<double>::infinity();
  for (uint64_t i = 0; i < count; ++i) {
    if (std::isnan(items[i])) return false;
    earliest = std::fmin(earliest, valueOf(items[i]));
  }
  // The tolerance counts units, so it is scaled to seconds to match the values.
  double limit = tolerance * static_cast<double>(PimTimeUnit_getSeconds(unit));
  for (uint64_t i = 0; i < count; ++i)
    if (!passes(valueOf(items[i]), earliest, limit)) return false;
  return true;
}

double itself(PimTime time) { return time; }

}  // namespace

// Null JSON gives 0, the start of 2001, and not NaN.
PimTime PimTime_makeFromJson(json_object *js) { return js ? json_object_get_double(js) : 0; }

json_object *PimTime_getJson(const PimTime value) { return json_object_new_double(value); }

// Written in local time with two decimals, so 5.25 seconds shows as "05.25". Both branches return
// a malloc buffer that the caller frees.
char *PimTime_getSummary(const PimTime value) {
  int64_t year, month, day, hour, minute;
  double second;
  if (!PimTime_getComponents(value, &year, nullptr, &month, &day, nullptr, nullptr, &hour, &minute, &second))
    return strdup("Unknown");
  return PimText_format("%04lld-%02lld-%02lld %02lld:%02lld:%05.02f", static_cast<long long>(year),
                        static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(hour),
                        static_cast<long long>(minute), second);
}

PimTime PimTime_makeFromString(const char *str) { return pim::type::fromString(str, PimTime_makeFromJson); }

char *PimTime_getString(const PimTime value) { return pim::type::toString(PimTime_getJson(value)); }

// Exact comparison, with no tolerance. NaN equals nothing, not even itself.
bool PimTime_areEqual(const PimTime value1, const PimTime value2) { return value1 == value2; }

// False both ways when either time is NaN, so such times have no place in an order.
bool PimTime_isLessThan(const PimTime a, const PimTime b) { return a < b; }

PimTime PimTime_getCurrent(void) {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec - PimUnixTimeOffset) + now.tv_usec / 1000000.0;
}

// Local calendar fields. Any output pointer may be null, and on failure nothing is written, so
// callers must check the result before they use their variables. Months, days of the month and
// days of the year count from 1.
bool PimTime_getComponents(const PimTime time, int64_t *year, int64_t *dayOfYear, int64_t *month, int64_t *dayOfMonth,
                           int64_t *week, PimWeekday *dayOfWeek, int64_t *hour, int64_t *minute, double *second) {
  std::optional<std::tm> fields = brokenDown(time, false);
  if (!fields) return false;
  if (year) *year = int64_t(fields->tm_year) + 1900;
  if (dayOfYear) *dayOfYear = fields->tm_yday + 1;
  if (month) *month = fields->tm_mon + 1;
  if (dayOfMonth) *dayOfMonth = fields->tm_mday;
  if (week) {
    // The ISO 8601 week, which can belong to the neighbouring year: 2021-01-01 is in week 53.
    char iso[8] = "";
    std::strftime(iso, sizeof iso, "%V", &*fields);
    *week = std::atoll(iso);
  }
  // Days since Sunday, 0 to 6; PimTime_round does arithmetic with this number.
  if (dayOfWeek) *dayOfWeek = fields->tm_wday;
  if (hour) *hour = fields->tm_hour;
  if (minute) *minute = fields->tm_min;
  if (second) *second = secondOf(time);
  return true;
}

// Takes local fields, which may lie outside their usual ranges: month 13 is January of the next
// year, and day 0 is the last day of the month before. PimTime_round depends on this. The seconds
// are added at the end as a double, which keeps their fraction.
PimTime PimTime_make(int64_t year, int64_t month, int64_t dayOfMonth, int64_t hour, int64_t minute, double second) {
  // Widened first so that the subtraction can't overflow for extreme input.
  __int128 tmYear = __int128(year) - 1900, tmMonth = __int128(month) - 1;
  if (fitsInt(tmYear) && fitsInt(tmMonth) && fitsInt(dayOfMonth) && fitsInt(hour) && fitsInt(minute)) {
    std::tm fields{};
    fields.tm_year = int(tmYear);
    fields.tm_mon = int(tmMonth);
    fields.tm_mday = int(dayOfMonth);
    fields.tm_hour = int(hour);
    fields.tm_min = int(minute);
    fields.tm_isdst = -1;  // the platform decides daylight saving time for that date
    if (std::optional<time_t> unix = localTimeOf(fields))
      return static_cast<double>(*unix - PimUnixTimeOffset) + second;
  }
  // Beyond what the platform converts: count the days, in the zone's current offset.
  __int128 days = daysToMonth(year, month) + dayOfMonth - 1;
  // 128 bits hold these products for any 64-bit input. The offset is subtracted because local time
  // east of UTC is ahead of it.
  __int128 unix = days * 86400 + __int128(hour) * 3600 + __int128(minute) * 60 - currentUtcOffset();
  return static_cast<double>(unix - PimUnixTimeOffset) + second;
}

PimTime PimTime_makeFromRFC822(const PimText text) {
  // Two layouts: with seconds and a numeric zone, as in "Tue, 05 Mar 2024 10:15:30 +0200", which
  // is 08:15:30 UTC, or without seconds and with a zone name, as in "Tue, 05 Mar 2024 10:15 GMT".
  static const std::vector<std::string> formats = {"%a, %d %b %Y %T %z", "%a, %d %b %Y %R %Z"};
  return makeFromFormats(text, formats);
}

// The trailing "Z" or "+00:00" says UTC, so these texts are read as UTC whatever the local zone.
PimTime PimTime_makeFromISO8601(const PimText text) {
  // The suffixes are literal, so text with another offset or with fractional seconds matches none
  // of these and gives NaN.
  static const std::vector<std::string> formats = {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%SZ",
                                                   "%Y-%m-%dT%H:%M:%S+00:00", "%Y-%m-%d %H:%M:%S+00:00"};
  return makeFromFormats(text, formats, true);
}

PimTime PimTime_makeFromUnknownFormat(const PimText text) {
  Locale locale = makeLocale(currentLocaleIdentifier().c_str());
  // An unknown format becomes an empty pattern, which leaves any visible text unread and so
  // doesn't match it.
  auto pattern = [&](PimTimeFormat format) { return stringForFormat(format, locale.get()).value_or(""); };
  // The order matters, as the first match decides. Two-digit years go before four-digit ones
  // because "%Y" would also accept "24" and make it the year 24. The reverse does no harm: in a
  // date ending in "2024", "%y" takes only "20", and the leftover "24" rejects the pattern.
  std::vector<std::string> formats = {pattern(0), changeTo2DigitYear(pattern(1)),
                                      pattern(1), changeTo2DigitYear(pattern(2)),
                                      pattern(2), pattern(3),
                                      pattern(4), pattern(5),
                                      pattern(6), changeTo2DigitYear(pattern(7)),
                                      pattern(7), pattern(8),
                                      pattern(9), pattern(10),
                                      pattern(11)};
  return makeFromFormats(text, formats);
}

PimText PimTime_format(const PimTime time, const PimTimeFormat format) {
  std::string identifier = currentLocaleIdentifier();
  return PimTime_formatWithLocale(time, format, identifier.c_str());
}

PimText PimTime_formatWithLocale(const PimTime time, const PimTimeFormat format, const PimText localeIdentifier) {
  Locale locale = makeLocale(localeIdentifier);
  static std::atomic_flag localeLogged = ATOMIC_FLAG_INIT;
  // Only the first call in the process logs the locale; the atomic flag keeps this so across
  // threads.
  if (!localeLogged.test_and_set()) {
    PIM_LOG("macOS Locale: %s", localeIdentifier ? localeIdentifier : "");
    PIM_LOG("    C Locale: %s", nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), locale.get()));
  }
  std::optional<std::string> pattern = stringForFormat(format, locale.get());
  if (!pattern) return nullptr;
  // UTC for the sortable format, whose layout ends in "Z", and local time for the others.
  std::optional<std::tm> fields = brokenDown(time, format == PimTimeFormat_DateTimeSortable);
  if (!fields) return nullptr;
  // A marker byte after the pattern tells an empty result from one that doesn't fit.
  char text[1024];
  // strftime_l returns 0 both for an empty result and for one that doesn't fit. With the marker a
  // result that fits has at least one byte, so 0 means only that it didn't fit.
  std::size_t length = strftime_l(text, sizeof text, (*pattern + "|").c_str(), &*fields, locale.get());
  if (length == 0) {
    PIM_LOG("Error: Couldn't format the time %g: the text is longer than %zu bytes.", time, sizeof text - 2);
    return nullptr;
  }
  // Overwrites the marker. PimText_make then copies the bytes, so the stack buffer may go.
  text[length - 1] = 0;
  return PimText_make(text);
}

// Rounds in local time: it splits the time, picks the start of the unit or of the next one, and
// lets PimTime_make carry any overflow. Rounding up leaves a time that is already on a boundary
// where it is.
PimTime PimTime_round(const PimTime time, const PimTimeUnit unit, const PimRoundingMethod method) {
  int64_t year, month, day, hour, minute;
  PimWeekday weekday;
  double second;
  if (!PimTime_getComponents(time, &year, nullptr, &month, &day, nullptr, &weekday, &hour, &minute, &second))
    return notATime;
  if (method != PimRoundingMethod_Nearest && method != PimRoundingMethod_Down && method != PimRoundingMethod_Up)
    return time;
  const bool nearest = method == PimRoundingMethod_Nearest, up = method == PimRoundingMethod_Up;
  const bool pastMidnight = hour || minute || second != 0;
  auto at = [](int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi) { return PimTime_make(y, mo, d, h, mi, 0); };

  auto years = [&](int64_t span) {
    // The start of the span: 2024 in decades gives 2020. To the nearest, exactly half goes down,
    // so 2025 gives 2020 and 2026 gives 2030.
    int64_t base = year / span * span;
    bool past = year != base || month != 1 || day != 1 || pastMidnight;
    bool later = nearest ? year % span > span / 2 : up && past;
    return at(base + (later ? span : 0), 1, 1, 0, 0);
  };
  // A span of minutes within the hour; `half` is the largest remainder that rounds down.
  auto minutes = [&](int64_t span, int64_t half) {
    // With quarter hours, 10:52 has a remainder of 7 and goes down to 10:45, while 10:53 has 8 and
    // goes up to minute 60, which PimTime_make turns into 11:00.
    int64_t base = minute / span * span;
    bool later = nearest ? minute % span > half : up && (minute % span || second != 0);
    return at(year, month, day, hour, base + (later ? span : 0));
  };
  switch (unit) {
    case PimTimeUnit_Millennium:
      return years(1000);
    case PimTimeUnit_Century:
      return years(100);
    case PimTimeUnit_Decade:
      return years(10);
    case PimTimeUnit_Year: {
      // To the nearest, January to June go down and July to December go up.
      bool later = nearest ? month > 6 : up && (month != 1 || day != 1 || pastMidnight);
      return at(year + later, 1, 1, 0, 0);
    }
    case PimTimeUnit_Quarter: {
      // The first month of the quarter: May gives 4 / 3 * 3 + 1 = 4, April. To the nearest, only
      // the third month goes up, so June gives July.
      int64_t first = (month - 1) / 3 * 3 + 1;
      bool later = nearest ? month - first >= 2 : up && (month != first || day != 1 || pastMidnight);
      return at(year, first + (later ? 3 : 0), 1, 0, 0);
    }
    case PimTimeUnit_Month: {
      // Day 15 goes down and day 16 goes up. In December the month becomes 13, January of the next
      // year.
      bool later = nearest ? day > 15 : up && (day != 1 || pastMidnight);
      return at(year, month + later, 1, 0, 0);
    }
    case PimTimeUnit_WeekSunday: {
      // To the nearest, Sunday to Wednesday go back and Thursday to Saturday go forward. The day
      // may fall below 1 or beyond the month's end, which PimTime_make resolves into the
      // neighbouring month.
      bool later = nearest ? weekday > 3 : up && !(weekday == PimWeekday_Sunday && !pastMidnight);
      return at(year, month, later ? day + 7 - weekday : day - weekday, 0, 0);
    }
    case PimTimeUnit_WeekMonday: {
      // Days since Monday, with Sunday as the last day, 6, and not the first.
      int64_t fromMonday = weekday == PimWeekday_Sunday ? 6 : weekday - 1;
      bool later = nearest ? fromMonday > 3 : up && !(fromMonday == 0 && !pastMidnight);
      return at(year, month, later ? day + 7 - fromMonday : day - fromMonday, 0, 0);
    }
    case PimTimeUnit_Day: {
      bool later = nearest ? hour > 12 : up && pastMidnight;
      return at(year, month, day + later, 0, 0);
    }
    case PimTimeUnit_Hour: {
      bool later = nearest ? minute > 30 : up && (minute || second != 0);
      return at(year, month, day, hour + later, 0);
    }
    case PimTimeUnit_HalfHour:
      return minutes(30, 15);
    case PimTimeUnit_QuarterHour:
      return minutes(15, 7);
    case PimTimeUnit_Minute: {
      bool later = nearest ? second > 30 : up && second > 0;
      return at(year, month, day, hour, minute + later);
    }
    case PimTimeUnit_Second:
      // Works on the time itself, with no calendar fields. std::round takes halves away from zero,
      // so 2.5 gives 3 and -2.5 gives -3.
      return nearest ? std::round(time) : up ? std::ceil(time) : std::floor(time);
  }
  // A unit not handled above leaves the time unchanged.
  return time;
}

// The limit is inclusive. As the reference is the earliest time, passing also means that no two
// times are further apart than the limit.
bool PimTime_areEqualWithinTolerance(PimList_PimTime times, const double tolerance, const PimTimeUnit unit) {
  return allWithinTolerance(times, tolerance, unit, itself,
                            [](double t, double earliest, double limit) { return std::fabs(t - earliest) <= limit; });
}

// Seconds since midnight UTC for times from 2001 on. Earlier times give zero or a negative result,
// which timeOfDay wraps into the day.
PimTime PimTime_removeDate(const PimTime time) { return std::fmod(time, 86400); }

bool PimTime_areTimesOfDayEqualWithinTolerance(PimList_PimTime times, const double tolerance, const PimTimeUnit unit) {
  return allWithinTolerance(times, tolerance, unit, timeOfDay, [](double d, double earliest, double limit) {
    // The second test measures across midnight. For 00:01 and 23:59 the values are 60 and 86340;
    // 86340 - 86400 - 60 is -120, so they are two minutes apart.
    return std::fabs(d - earliest) <= limit || std::fabs(d - 86400 - earliest) <= limit;
  });
}

bool PimTime_isTimeOfDayLessThan(const PimTime a, const PimTime b, const PimTime startOfDay) {
  double start = timeOfDay(startOfDay);
  // Compares how long after the start of the day each time falls. With a start of 04:00, 23:00 is
  // 68400 seconds in and 02:00 is 79200, so 23:00 comes first. Adding 86400 keeps the value
  // positive before the remainder is taken.
  return std::fmod(86400 + timeOfDay(a) - start, 86400) < std::fmod(86400 + timeOfDay(b) - start, 86400);
}
