/*
 * Converts time units to and from JSON, strings and display text, and gives their order and their
 * length in seconds. One table pairs each unit with its serial name and its summary, and the
 * conversions look units up there. The string forms go through the JSON ones, so renaming a row
 * changes both. A new unit needs a row ahead of the last one and a case in PimTimeUnit_getSeconds,
 * or its length reads as 1.
 */
#include "type/PimTimeUnit.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimTimeUnit.h"

namespace {

using Row = pim::type::enumeration::Row<PimTimeUnit>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimTimeUnit_Millennium, "millennium", "Millennium"},
    {PimTimeUnit_Century, "century", "Century"},
    {PimTimeUnit_Decade, "decade", "Decade"},
    {PimTimeUnit_Year, "year", "Year"},
    {PimTimeUnit_Quarter, "quarter", "Quarter"},
    {PimTimeUnit_Month, "month", "Month"},
    {PimTimeUnit_WeekSunday, "week-sunday", "Week (Sunday\u2013Saturday)"},
    {PimTimeUnit_WeekMonday, "week-monday", "Week (Monday\u2013Sunday)"},
    {PimTimeUnit_Day, "day", "Day"},
    {PimTimeUnit_Hour, "hour", "Hour"},
    {PimTimeUnit_HalfHour, "half-hour", "Half Hour"},
    {PimTimeUnit_QuarterHour, "quarter-hour", "Quarter Hour"},
    {PimTimeUnit_Minute, "minute", "Minute"},
    {PimTimeUnit_Second, "second", "Second"},
    {PimTimeUnit_Millennium, "millennium", "Millennium"},
};
// Leaves out the fallback row, which repeats millennium, so that the allowed values list it once.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimTimeUnit__moduleDetails =
    "{ \"title\" : \"Time Unit\", \"description\" : \"A delineation of time.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimTimeUnit\" ] }";

// Only the names from century on are compared: "millennium", like any other text, is the default.
PimTimeUnit PimTimeUnit_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named.subspan(1), PimTimeUnit_Millennium);
}

json_object *PimTimeUnit_getJson(const PimTimeUnit value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimTimeUnit>(rows, value).name);
}

char *PimTimeUnit_getSummary(const PimTimeUnit value) {
  // The table's text is constant, so the caller gets a copy of its own to free.
  return strdup(pim::type::enumeration::rowOf<PimTimeUnit>(rows, value).summary);
}

PimTimeUnit PimTimeUnit_makeFromString(const char *str) { return pim::type::fromString(str, PimTimeUnit_makeFromJson); }

char *PimTimeUnit_getString(const PimTimeUnit value) { return pim::type::toString(PimTimeUnit_getJson(value)); }

PimList_PimTimeUnit PimTimeUnit_getAllowedValues(void) {
  PimList_PimTimeUnit values = PimListCreate_PimTimeUnit();
  // Table order makes the list run from millennium down to second.
  for (const Row &row : named) PimListAppendValue_PimTimeUnit(values, row.value);
  return values;
}

bool PimTimeUnit_areEqual(const PimTimeUnit value1, const PimTimeUnit value2) { return value1 == value2; }

// The stored numbers grow as the units shrink, hence the reversed comparison: second (13) is less
// than minute (12). The two weeks have the same length but still differ here, Monday's (7) coming
// before Sunday's (6), so the order has no ties between different units.
bool PimTimeUnit_isLessThan(const PimTimeUnit a, const PimTimeUnit b) { return a > b; }

int64_t PimTimeUnit_getSeconds(const PimTimeUnit value) {
  // The sums need 64 bits: a millennium is 1000 * 365 * 86400 = 31,536,000,000 seconds, beyond a
  // 32-bit integer.
  constexpr int64_t day = 86400, year = 365 * day;
  switch (value) {
    case PimTimeUnit_Millennium:
      return 1000 * year;
    case PimTimeUnit_Century:
      return 100 * year;
    case PimTimeUnit_Decade:
      return 10 * year;
    case PimTimeUnit_Year:
      return year;
    case PimTimeUnit_Quarter:
      return 121 * day;
    case PimTimeUnit_Month:
      return 30 * day;
    case PimTimeUnit_WeekSunday:
    case PimTimeUnit_WeekMonday:
      return 7 * day;
    case PimTimeUnit_Day:
      return day;
    case PimTimeUnit_Hour:
      return 3600;
    case PimTimeUnit_HalfHour:
      return 1800;
    case PimTimeUnit_QuarterHour:
      return 900;
    case PimTimeUnit_Minute:
      return 60;
    case PimTimeUnit_Second:
      return 1;
  }
  return 1;
}
