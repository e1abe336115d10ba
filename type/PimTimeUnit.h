#pragma once
// The calendar and clock units that time operations work in, from the longest to the shortest.

#include <json-c/json.h>

#include <cstdint>

enum PimTimeUnit : uint32_t {
  PimTimeUnit_Millennium = 0,
  PimTimeUnit_Century = 1,
  PimTimeUnit_Decade = 2,
  PimTimeUnit_Year = 3,
  PimTimeUnit_Quarter = 4,
  PimTimeUnit_Month = 5,
  PimTimeUnit_WeekSunday = 6,
  PimTimeUnit_WeekMonday = 7,
  PimTimeUnit_Day = 8,
  PimTimeUnit_Hour = 9,
  PimTimeUnit_HalfHour = 10,
  PimTimeUnit_QuarterHour = 11,
  PimTimeUnit_Minute = 12,
  PimTimeUnit_Second = 13,
};
typedef struct PimList_PimTimeUnit_struct *PimList_PimTimeUnit;

extern const char *PimTimeUnit__moduleDetails;

PimTimeUnit PimTimeUnit_makeFromJson(json_object *js);
json_object *PimTimeUnit_getJson(const PimTimeUnit value);
char *PimTimeUnit_getSummary(const PimTimeUnit value);
PimTimeUnit PimTimeUnit_makeFromString(const char *str);
char *PimTimeUnit_getString(const PimTimeUnit value);
PimList_PimTimeUnit PimTimeUnit_getAllowedValues(void);
inline void PimTimeUnit_retain(PimTimeUnit) {}
inline void PimTimeUnit_release(PimTimeUnit) {}
bool PimTimeUnit_areEqual(const PimTimeUnit value1, const PimTimeUnit value2);

// A unit is less than another when it is shorter: sorting goes from second up to millennium.
bool PimTimeUnit_isLessThan(const PimTimeUnit a, const PimTimeUnit b);

// The unit's nominal length: 365-day years, 30-day months, a 121-day quarter; 1 for other values.
int64_t PimTimeUnit_getSeconds(const PimTimeUnit value);
