#pragma once
// A 2D point or vector of two floats: positions and sizes in composition space or in pixels.

#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <limits>

struct alignas(8) PimPoint2d {
  float x, y;
};
typedef struct PimList_PimPoint2d_struct *PimList_PimPoint2d;

extern const char *PimPoint2d__moduleDetails;

PimPoint2d PimPoint2d_makeFromJson(json_object *js);
json_object *PimPoint2d_getJson(const PimPoint2d value);
char *PimPoint2d_getSummary(const PimPoint2d value);
PimPoint2d PimPoint2d_makeFromString(const char *str);
char *PimPoint2d_getString(const PimPoint2d value);
inline void PimPoint2d_retain(PimPoint2d) {}
inline void PimPoint2d_release(PimPoint2d) {}

bool PimPoint2d_areEqual(const PimPoint2d value1, const PimPoint2d value2);
bool PimPoint2d_isLessThan(const PimPoint2d a, const PimPoint2d b);
bool PimPoint2d_isWithinRange(PimPoint2d value, PimPoint2d minimum, PimPoint2d maximum);
bool PimPoint2d_areEqualListWithinTolerance(PimList_PimPoint2d values, PimPoint2d tolerance);
PimPoint2d PimPoint2d_minList(PimList_PimPoint2d values, uint64_t *outIndex);
PimPoint2d PimPoint2d_maxList(PimList_PimPoint2d values, uint64_t *outIndex);
PimPoint2d PimPoint2d_average(PimList_PimPoint2d values);
PimPoint2d PimPoint2d_random(const PimPoint2d minimum, const PimPoint2d maximum);
PimPoint2d PimPoint2d_randomWithState(unsigned short state[3], const PimPoint2d minimum, const PimPoint2d maximum);

inline PimPoint2d PimPoint2d_make(float x, float y) { return PimPoint2d{x, y}; }

inline PimPoint2d PimPoint2d_multiply(PimPoint2d a, float scale) { return PimPoint2d{a.x * scale, a.y * scale}; }

// Components nearer zero than 1e-6 become 1e-6 with their sign, so they can divide.
inline PimPoint2d PimPoint2d_makeNonzero(PimPoint2d a) {
  auto nonzero = [](float c) { return std::fabs(double(c)) < 0.000001 ? std::copysign(0.000001f, c) : c; };
  return PimPoint2d{nonzero(a.x), nonzero(a.y)};
}

inline PimPoint2d PimPoint2d_snap(PimPoint2d value, PimPoint2d center, PimPoint2d snap) {
  PimPoint2d step = PimPoint2d_makeNonzero(snap);
  auto snapped = [](float v, float c, float s) {
    double steps = std::round((v - c) / s);  // the quotient and its rounding in single precision
    // The step count is held in 32 bits; beyond that it saturates, and NaN counts no steps.
    constexpr double lowest = std::numeric_limits<int32_t>::min(), highest = std::numeric_limits<int32_t>::max();
    int32_t n = std::isnan(steps) ? 0
                                  : static_cast<int32_t>(steps < lowest    ? lowest
                                                         : steps > highest ? highest
                                                                           : steps);
    return c + s * float(n);
  };
  return PimPoint2d{snapped(value.x, center.x, step.x), snapped(value.y, center.y, step.y)};
}
