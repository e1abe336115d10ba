/*
 * Declares the three-float point with its conversions, comparisons and list functions, and defines
 * small vector operations inline. These take and return points by value and compute in single
 * precision, so they keep no state.
 */
#pragma once
// A 3D point or vector of three floats, stored in a 16-byte slot whose fourth lane is unused.

#include <json-c/json.h>

#include <cmath>
#include <cstdint>

// The alignment rounds the size up from 12 to 16 bytes, so consecutive items in an array lie 16
// bytes apart.
struct alignas(16) PimPoint3d {
  float x, y, z;
};
typedef struct PimList_PimPoint3d_struct *PimList_PimPoint3d;

extern const char *PimPoint3d__moduleDetails;

PimPoint3d PimPoint3d_makeFromJson(json_object *js);
json_object *PimPoint3d_getJson(const PimPoint3d value);
char *PimPoint3d_getSummary(const PimPoint3d value);
PimPoint3d PimPoint3d_makeFromString(const char *str);
char *PimPoint3d_getString(const PimPoint3d value);
inline void PimPoint3d_retain(PimPoint3d) {}
inline void PimPoint3d_release(PimPoint3d) {}

bool PimPoint3d_areEqual(const PimPoint3d value1, const PimPoint3d value2);
bool PimPoint3d_isLessThan(const PimPoint3d a, const PimPoint3d b);
bool PimPoint3d_isWithinRange(PimPoint3d value, PimPoint3d minimum, PimPoint3d maximum);
bool PimPoint3d_areEqualListWithinTolerance(PimList_PimPoint3d values, PimPoint3d tolerance);
PimPoint3d PimPoint3d_minList(PimList_PimPoint3d values, uint64_t *outIndex);
PimPoint3d PimPoint3d_maxList(PimList_PimPoint3d values, uint64_t *outIndex);
PimPoint3d PimPoint3d_average(PimList_PimPoint3d values);
PimPoint3d PimPoint3d_random(const PimPoint3d minimum, const PimPoint3d maximum);
PimPoint3d PimPoint3d_randomWithState(unsigned short state[3], const PimPoint3d minimum, const PimPoint3d maximum);

inline PimPoint3d PimPoint3d_make(float x, float y, float z) { return PimPoint3d{x, y, z}; }

// A zero vector gives NaN components.
inline PimPoint3d PimPoint3d_normalize(PimPoint3d a) {
  // For (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8). Components around 1e20 overflow
  // when squared, which makes the length infinite and the result zero.
  float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return PimPoint3d{a.x / length, a.y / length, a.z / length};
}

// Order matters: the x axis crossed with the y axis gives (0, 0, 1), and swapping them gives (0,
// 0, -1).
inline PimPoint3d PimPoint3d_crossProduct(PimPoint3d a, PimPoint3d b) {
  return PimPoint3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// From (1, 2, 3) to (1, 5, 7) the differences are 0, 3 and 4 in size, giving 5.
inline float PimPoint3d_distance(PimPoint3d a, PimPoint3d b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
