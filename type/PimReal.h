#pragma once
// A double, compared within a tolerance of 1e-5, with the numeric operations built on it.

#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <limits>

typedef double PimReal;
typedef struct PimList_PimReal_struct *PimList_PimReal;

extern const char *PimReal__moduleDetails;

PimReal PimReal_makeFromJson(json_object *js);
json_object *PimReal_getJson(const PimReal value);
char *PimReal_getSummary(const PimReal value);
PimReal PimReal_makeFromString(const char *str);
char *PimReal_getString(const PimReal value);
inline void PimReal_retain(PimReal) {}
inline void PimReal_release(PimReal) {}

bool PimReal_areEqual(const PimReal value1, const PimReal value2);
bool PimReal_isLessThan(const PimReal a, const PimReal b);
bool PimReal_isWithinRange(PimReal value, PimReal minimum, PimReal maximum);
bool PimReal_areEqualListWithinTolerance(PimList_PimReal values, PimReal tolerance);
PimReal PimReal_minList(PimList_PimReal values, uint64_t *outIndex);
PimReal PimReal_maxList(PimList_PimReal values, uint64_t *outIndex);
PimReal PimReal_average(PimList_PimReal values);
PimReal PimReal_wrap(PimReal value, PimReal minimum, PimReal maximum);
PimReal PimReal_random(const PimReal minimum, const PimReal maximum);
PimReal PimReal_randomWithState(unsigned short state[3], const PimReal minimum, const PimReal maximum);

// A NaN value gives the lower limit.
inline PimReal PimReal_clamp(PimReal value, PimReal limit1, PimReal limit2) {
  PimReal low = limit1 < limit2 ? limit1 : limit2;
  PimReal high = limit1 < limit2 ? limit2 : limit1;
  PimReal atLeastLow = value > low ? value : low;
  return atLeastLow < high ? atLeastLow : high;
}

// Values nearer zero than 1e-6 become 1e-6 with their sign, so they can divide.
inline PimReal PimReal_makeNonzero(PimReal value) {
  if (std::fabs(value) < 0.000001) return std::copysign(0.000001, value);
  return value;
}

inline PimReal PimReal_snap(PimReal value, PimReal center, PimReal snap) {
  PimReal step = PimReal_makeNonzero(snap);
  PimReal steps = std::round((value - center) / step);
  // The step count is held in 32 bits; beyond that it saturates, and NaN counts no steps.
  constexpr PimReal lowest = std::numeric_limits<int32_t>::min(), highest = std::numeric_limits<int32_t>::max();
  int32_t n = std::isnan(steps) ? 0 : static_cast<int32_t>(steps < lowest ? lowest : steps > highest ? highest : steps);
  return center + step * n;
}
