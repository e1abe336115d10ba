/*
 * Declares the coordinate unit as a plain number, with its JSON and text conversions, its
 * comparisons and retain and release calls that have nothing to count.
 */
#pragma once
// The unit a coordinate uses: points, backing pixels, or composition units (2 across a view's
// width, y up).

#include <json-c/json.h>

#include <cstdint>

// A zeroed variable means points. The fixed underlying type can also hold numbers outside 0 to 2,
// which the conversions to JSON and to a summary treat as points.
enum PimCoordinateUnit : int32_t {
  PimCoordinateUnit_Points = 0,
  PimCoordinateUnit_Pixels = 1,
  PimCoordinateUnit_Pim = 2,
};
typedef struct PimList_PimCoordinateUnit_struct *PimList_PimCoordinateUnit;

extern const char *PimCoordinateUnit__moduleDetails;

PimCoordinateUnit PimCoordinateUnit_makeFromJson(json_object *js);
json_object *PimCoordinateUnit_getJson(const PimCoordinateUnit value);
char *PimCoordinateUnit_getSummary(const PimCoordinateUnit value);
PimCoordinateUnit PimCoordinateUnit_makeFromString(const char *str);
char *PimCoordinateUnit_getString(const PimCoordinateUnit value);
PimList_PimCoordinateUnit PimCoordinateUnit_getAllowedValues(void);
inline void PimCoordinateUnit_retain(PimCoordinateUnit) {}
inline void PimCoordinateUnit_release(PimCoordinateUnit) {}
bool PimCoordinateUnit_areEqual(const PimCoordinateUnit value1, const PimCoordinateUnit value2);
// As unsigned numbers.
bool PimCoordinateUnit_isLessThan(const PimCoordinateUnit a, const PimCoordinateUnit b);
