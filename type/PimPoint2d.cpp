/*
 * Connects the C-style functions of the two-float point to templates that work on arrays of
 * components. A call unpacks its points into arrays, lets the template work on them, and packs an
 * array result back into a point. Text conversion is built on the JSON pair, so a change to the
 * JSON form also changes the string form. Equality is worked out here directly, with its own
 * tolerance.
 */
#include "type/PimPoint2d.h"

#include <cmath>

#include "type/PimPointFamily.h"
#include "type/PimReal.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimPoint2d.h"

namespace {

namespace point = pim::type::point;
using Components = point::Components<2>;

// Together with the function below this fixes the order x, y, which decides the JSON keys, the
// comparison order and the order of random draws.
Components components(PimPoint2d p) { return {p.x, p.y}; }
PimPoint2d point2(const Components &c) { return PimPoint2d{c[0], c[1]}; }

}  // namespace

const char *PimPoint2d__moduleDetails =
    "{ \"title\": \"2D Point\", \"description\": \"A floating-point 2-dimensional Cartesian spatial location.\", "
    "\"keywords\": [ \"coordinate\" ], \"version\": \"1.0.0\", "
    "\"dependencies\": [ \"PimList_PimPoint2d\", \"PimReal\", \"PimText\", ], }";

// Components that the input lacks stay 0, so the array [3] gives (3, 0).
PimPoint2d PimPoint2d_makeFromJson(json_object *js) {
  return point2(point::read<2>(js, "%20g, %20g", point::Style::real));
}

json_object *PimPoint2d_getJson(const PimPoint2d value) {
  return point::write<2>(components(value), point::Style::real);
}

char *PimPoint2d_getSummary(const PimPoint2d value) { return point::summary<2>(components(value)); }

PimPoint2d PimPoint2d_makeFromString(const char *str) { return pim::type::fromString(str, PimPoint2d_makeFromJson); }

char *PimPoint2d_getString(const PimPoint2d value) { return pim::type::toString(PimPoint2d_getJson(value)); }

// Each difference is taken in single precision and must stay strictly below 1e-5; so a NaN or
// an infinite component makes the points unequal, even to themselves.
bool PimPoint2d_areEqual(const PimPoint2d value1, const PimPoint2d value2) {
  return double(std::fabs(value1.x - value2.x)) < 0.00001 && double(std::fabs(value1.y - value2.y)) < 0.00001;
}

bool PimPoint2d_isLessThan(const PimPoint2d a, const PimPoint2d b) {
  return point::isLessThan<2>(components(a), components(b));
}

bool PimPoint2d_isWithinRange(PimPoint2d value, PimPoint2d minimum, PimPoint2d maximum) {
  return point::isWithinRange<2>(components(value), components(minimum), components(maximum));
}

// Compares the spread on each axis with the tolerance: x values 1, 3 and 2 spread over 2, which
// passes at 2 and fails at 1.5.
bool PimPoint2d_areEqualListWithinTolerance(PimList_PimPoint2d values, PimPoint2d tolerance) {
  return point::areEqualListWithinTolerance<2>(PimListGetData_PimPoint2d(values), PimListGetCount_PimPoint2d(values),
                                               components(tolerance), components);
}

// Of (2, 5), (1, 9) and (1, 3) the last wins with index 3, because y decides where x is equal.
PimPoint2d PimPoint2d_minList(PimList_PimPoint2d values, uint64_t *outIndex) {
  return point2(point::extreme<2>(PimListGetData_PimPoint2d(values), PimListGetCount_PimPoint2d(values), outIndex,
                                  false, components));
}

PimPoint2d PimPoint2d_maxList(PimList_PimPoint2d values, uint64_t *outIndex) {
  return point2(point::extreme<2>(PimListGetData_PimPoint2d(values), PimListGetCount_PimPoint2d(values), outIndex, true,
                                  components));
}

// The callback receives indices from 1 to the count, as the list getter expects; an empty list
// gives (0, 0).
PimPoint2d PimPoint2d_average(PimList_PimPoint2d values) {
  return point2(point::average<2>(PimListGetCount_PimPoint2d(values),
                                  [values](uint64_t i) { return components(PimListGetValue_PimPoint2d(values, i)); }));
}

PimPoint2d PimPoint2d_random(const PimPoint2d minimum, const PimPoint2d maximum) {
  return point2(point::random<2>(components(minimum), components(maximum), PimReal_random));
}

// The lambda captures the pointer, so both draws work on the caller's own state array, x before y.
PimPoint2d PimPoint2d_randomWithState(unsigned short state[3], const PimPoint2d minimum, const PimPoint2d maximum) {
  return point2(point::random<2>(components(minimum), components(maximum),
                                 [state](double a, double b) { return PimReal_randomWithState(state, a, b); }));
}
