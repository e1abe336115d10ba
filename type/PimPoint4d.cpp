/*
 * Implements the four-float point's functions by handing its components, as an array in the order
 * x, y, z, w, to templates written for any of the point sizes. Input from JSON or text becomes an
 * array and then a point, and output takes the reverse path. The list functions pass the list's
 * storage and count along with the unpacking function, so items are converted one at a time and no
 * second list is built.
 */
#include "type/PimPoint4d.h"

#include "type/PimPointFamily.h"
#include "type/PimReal.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimPoint4d.h"

namespace {

namespace point = pim::type::point;
using Components = point::Components<4>;

Components components(PimPoint4d p) { return {p.x, p.y, p.z, p.w}; }
PimPoint4d point4(const Components &c) { return PimPoint4d{c[0], c[1], c[2], c[3]}; }

}  // namespace

const char *PimPoint4d__moduleDetails =
    "{ \"title\": \"4D Point\", \"description\": \"A floating-point 4-dimensional Cartesian spatial location.\", "
    "\"keywords\": [ \"coordinate\" ], \"version\": \"1.0.0\", "
    "\"dependencies\": [ \"PimList_PimPoint4d\", \"PimReal\", \"PimText\", ], }";

// An object is read by lower-case key, then by upper-case key, and its values go through the
// real's JSON form, as they do when written. A string that holds fewer than four numbers leaves
// the rest at 0.
PimPoint4d PimPoint4d_makeFromJson(json_object *js) {
  return point4(point::read<4>(js, "%20g, %20g, %20g, %20g", point::Style::real));
}

json_object *PimPoint4d_getJson(const PimPoint4d value) {
  return point::write<4>(components(value), point::Style::real);
}

char *PimPoint4d_getSummary(const PimPoint4d value) { return point::summary<4>(components(value)); }

PimPoint4d PimPoint4d_makeFromString(const char *str) { return pim::type::fromString(str, PimPoint4d_makeFromJson); }

// The JSON object made here is passed straight on, and no reference to it is kept.
char *PimPoint4d_getString(const PimPoint4d value) { return pim::type::toString(PimPoint4d_getJson(value)); }

bool PimPoint4d_areEqual(const PimPoint4d value1, const PimPoint4d value2) {
  return point::areEqualWithinTolerance<4>(components(value1), components(value2));
}

// w is the last tie-breaker, consulted when x, y and z each compare as neither less nor greater.
bool PimPoint4d_isLessThan(const PimPoint4d a, const PimPoint4d b) {
  return point::isLessThan<4>(components(a), components(b));
}

bool PimPoint4d_isWithinRange(PimPoint4d value, PimPoint4d minimum, PimPoint4d maximum) {
  return point::isWithinRange<4>(components(value), components(minimum), components(maximum));
}

// With fewer than two items there is nothing to differ, so the result is true whatever the
// tolerance.
bool PimPoint4d_areEqualListWithinTolerance(PimList_PimPoint4d values, PimPoint4d tolerance) {
  return point::areEqualListWithinTolerance<4>(PimListGetData_PimPoint4d(values), PimListGetCount_PimPoint4d(values),
                                               components(tolerance), components);
}

// The index is 1-based and may be left out by passing null; equal points keep the earlier one.
PimPoint4d PimPoint4d_minList(PimList_PimPoint4d values, uint64_t *outIndex) {
  return point4(point::extreme<4>(PimListGetData_PimPoint4d(values), PimListGetCount_PimPoint4d(values), outIndex,
                                  false, components));
}

PimPoint4d PimPoint4d_maxList(PimList_PimPoint4d values, uint64_t *outIndex) {
  return point4(point::extreme<4>(PimListGetData_PimPoint4d(values), PimListGetCount_PimPoint4d(values), outIndex, true,
                                  components));
}

PimPoint4d PimPoint4d_average(PimList_PimPoint4d values) {
  return point4(point::average<4>(PimListGetCount_PimPoint4d(values),
                                  [values](uint64_t i) { return components(PimListGetValue_PimPoint4d(values, i)); }));
}

// Each component is drawn between its own pair of limits, so the point falls in a box and not on
// the line between the corners.
PimPoint4d PimPoint4d_random(const PimPoint4d minimum, const PimPoint4d maximum) {
  return point4(point::random<4>(components(minimum), components(maximum), PimReal_random));
}

PimPoint4d PimPoint4d_randomWithState(unsigned short state[3], const PimPoint4d minimum, const PimPoint4d maximum) {
  return point4(point::random<4>(components(minimum), components(maximum),
                                 [state](double a, double b) { return PimReal_randomWithState(state, a, b); }));
}
