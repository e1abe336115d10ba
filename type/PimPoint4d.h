/*
 * Declares the four-float point and its functions for JSON, text, comparison, lists and random
 * values; points are passed by value throughout.
 */
#pragma once
// A 4D point of four floats.

#include <json-c/json.h>

#include <cstdint>

// Four floats fill the 16 aligned bytes exactly, so there is no padding.
struct alignas(16) PimPoint4d {
  float x, y, z, w;
};
// A pointer to a structure left incomplete here, so users of this header can pass lists around but
// not look inside them.
typedef struct PimList_PimPoint4d_struct *PimList_PimPoint4d;

extern const char *PimPoint4d__moduleDetails;

PimPoint4d PimPoint4d_makeFromJson(json_object *js);
json_object *PimPoint4d_getJson(const PimPoint4d value);
char *PimPoint4d_getSummary(const PimPoint4d value);
PimPoint4d PimPoint4d_makeFromString(const char *str);
char *PimPoint4d_getString(const PimPoint4d value);
// The point holds no references, so there is nothing to count.
inline void PimPoint4d_retain(PimPoint4d) {}
inline void PimPoint4d_release(PimPoint4d) {}

bool PimPoint4d_areEqual(const PimPoint4d value1, const PimPoint4d value2);
bool PimPoint4d_isLessThan(const PimPoint4d a, const PimPoint4d b);
bool PimPoint4d_isWithinRange(PimPoint4d value, PimPoint4d minimum, PimPoint4d maximum);
bool PimPoint4d_areEqualListWithinTolerance(PimList_PimPoint4d values, PimPoint4d tolerance);
PimPoint4d PimPoint4d_minList(PimList_PimPoint4d values, uint64_t *outIndex);
PimPoint4d PimPoint4d_maxList(PimList_PimPoint4d values, uint64_t *outIndex);
PimPoint4d PimPoint4d_average(PimList_PimPoint4d values);
PimPoint4d PimPoint4d_random(const PimPoint4d minimum, const PimPoint4d maximum);
PimPoint4d PimPoint4d_randomWithState(unsigned short state[3], const PimPoint4d minimum, const PimPoint4d maximum);
