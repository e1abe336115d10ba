/*
 * Gives the three-float point its JSON, text, comparison, list and random functions by passing its
 * components as arrays to shared templates. A point is unpacked at the call and the resulting
 * array packed again on return, so the rules for missing input, ties and empty lists come from the
 * templates. The string functions go through the JSON ones.
 */
#include "type/PimPoint3d.h"

#include "type/PimPointFamily.h"
#include "type/PimReal.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimPoint3d.h"

namespace {

namespace point = pim::type::point;
using Components = point::Components<3>;

Components components(PimPoint3d p) { return {p.x, p.y, p.z}; }
PimPoint3d point3(const Components &c) { return PimPoint3d{c[0], c[1], c[2]}; }

}  // namespace

const char *PimPoint3d__moduleDetails =
    "{ \"title\": \"3D Point\", \"description\": \"A floating-point 3-dimensional Cartesian spatial location.\", "
    "\"keywords\": [ \"coordinate\" ], \"version\": \"1.0.0\", "
    "\"dependencies\": [ \"PimList_PimPoint3d\", \"PimBoolean\", \"PimReal\", \"PimText\", ], }";

// The style must match the one in the writer below, as it decides how the values of an object are
// converted. Arrays and strings are read the same way under either style.
PimPoint3d PimPoint3d_makeFromJson(json_object *js) {
  return point3(point::read<3>(js, "%20g, %20g, %20g", point::Style::plainDouble));
}

json_object *PimPoint3d_getJson(const PimPoint3d value) {
  return point::write<3>(components(value), point::Style::plainDouble);
}

char *PimPoint3d_getSummary(const PimPoint3d value) { return point::summary<3>(components(value)); }

PimPoint3d PimPoint3d_makeFromString(const char *str) { return pim::type::fromString(str, PimPoint3d_makeFromJson); }

char *PimPoint3d_getString(const PimPoint3d value) { return pim::type::toString(PimPoint3d_getJson(value)); }

// Compares axis by axis with the real's own equality and stops at the first axis that differs.
bool PimPoint3d_areEqual(const PimPoint3d value1, const PimPoint3d value2) {
  return point::areEqualWithinTolerance<3>(components(value1), components(value2));
}

// The first axis that differs decides, so (1, 2, 9) comes before (1, 3, 0) and z counts only when
// x and y tie.
bool PimPoint3d_isLessThan(const PimPoint3d a, const PimPoint3d b) {
  return point::isLessThan<3>(components(a), components(b));
}

// Both limits are included, and a NaN component puts the point outside.
bool PimPoint3d_isWithinRange(PimPoint3d value, PimPoint3d minimum, PimPoint3d maximum) {
  return point::isWithinRange<3>(components(value), components(minimum), components(maximum));
}

bool PimPoint3d_areEqualListWithinTolerance(PimList_PimPoint3d values, PimPoint3d tolerance) {
  return point::areEqualListWithinTolerance<3>(PimListGetData_PimPoint3d(values), PimListGetCount_PimPoint3d(values),
                                               components(tolerance), components);
}

PimPoint3d PimPoint3d_minList(PimList_PimPoint3d values, uint64_t *outIndex) {
  return point3(point::extreme<3>(PimListGetData_PimPoint3d(values), PimListGetCount_PimPoint3d(values), outIndex,
                                  false, components));
}

// The search starts from the lowest finite float on each axis, so lists of wholly negative points
// work too. An empty list gives (0, 0, 0) and index 0.
PimPoint3d PimPoint3d_maxList(PimList_PimPoint3d values, uint64_t *outIndex) {
  return point3(point::extreme<3>(PimListGetData_PimPoint3d(values), PimListGetCount_PimPoint3d(values), outIndex, true,
                                  components));
}

// Sums in single precision before dividing, so very large components can overflow to infinity even
// when their mean would fit.
PimPoint3d PimPoint3d_average(PimList_PimPoint3d values) {
  return point3(point::average<3>(PimListGetCount_PimPoint3d(values),
                                  [values](uint64_t i) { return components(PimListGetValue_PimPoint3d(values, i)); }));
}

PimPoint3d PimPoint3d_random(const PimPoint3d minimum, const PimPoint3d maximum) {
  return point3(point::random<3>(components(minimum), components(maximum), PimReal_random));
}

PimPoint3d PimPoint3d_randomWithState(unsigned short state[3], const PimPoint3d minimum, const PimPoint3d maximum) {
  return point3(point::random<3>(components(minimum), components(maximum),
                                 [state](double a, double b) { return PimReal_randomWithState(state, a, b); }));
}
