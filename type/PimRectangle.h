/*
 * Declares the box as a plain value, with its conversions, comparisons and set operations.
 */
#pragma once
// An axis-aligned box given by its center and its size, in the units of PimPoint2d.

#include <json-c/json.h>

#include "type/PimPoint2d.h"

// Value-initialized, it is a zero-sized box at the origin, which also stands for "empty" in
// results.
struct PimRectangle {
  PimPoint2d center;
  PimPoint2d size;
};

extern const char *PimRectangle__moduleDetails;

PimRectangle PimRectangle_makeFromJson(json_object *js);
json_object *PimRectangle_getJson(const PimRectangle value);
char *PimRectangle_getSummary(const PimRectangle value);
PimRectangle PimRectangle_makeFromString(const char *str);
char *PimRectangle_getString(const PimRectangle value);
// The box holds no references, so retaining and releasing it do nothing.
inline void PimRectangle_retain(PimRectangle) {}
inline void PimRectangle_release(PimRectangle) {}

bool PimRectangle_areEqual(const PimRectangle value1, const PimRectangle value2);
bool PimRectangle_isLessThan(const PimRectangle a, const PimRectangle b);
bool PimRectangle_isPointInside(PimRectangle rectangle, PimPoint2d point);
PimRectangle PimRectangle_intersection(PimRectangle rectangleA, PimRectangle rectangleB);
PimRectangle PimRectangle_union(PimRectangle rectangleA, PimRectangle rectangleB);

// Takes the center, not a corner: 1, 2, 4, 2 spans x from -1 to 3 and y from 1 to 3.
inline PimRectangle PimRectangle_make(float centerX, float centerY, float width, float height) {
  return PimRectangle{{centerX, centerY}, {width, height}};
}
