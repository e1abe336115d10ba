#pragma once
// A horizontal and a vertical alignment packed together: horizontal + 4 × vertical.

#include <json-c/json.h>

#include <cstdint>

#include "type/PimHorizontalAlignment.h"
#include "type/PimPoint2d.h"
#include "type/PimVerticalAlignment.h"

typedef int64_t PimAnchor;
typedef struct PimList_PimAnchor_struct *PimList_PimAnchor;

extern const char *PimAnchor__moduleDetails;

PimAnchor PimAnchor_makeFromJson(json_object *js);
json_object *PimAnchor_getJson(const PimAnchor value);
char *PimAnchor_getSummary(const PimAnchor value);
PimAnchor PimAnchor_makeFromString(const char *str);
char *PimAnchor_getString(const PimAnchor value);
PimList_PimAnchor PimAnchor_getAllowedValues(void);
inline void PimAnchor_retain(PimAnchor) {}
inline void PimAnchor_release(PimAnchor) {}

// Only the two alignments (bits 0 to 3) count.
bool PimAnchor_areEqual(const PimAnchor value1, const PimAnchor value2);
// By horizontal alignment, then by vertical alignment.
bool PimAnchor_isLessThan(const PimAnchor a, const PimAnchor b);

// The fraction of an object's width and height by which its center lies from its anchor point
// (y up).
PimPoint2d PimAnchor_getOffset(const PimAnchor anchor);

inline PimAnchor PimAnchor_make(PimHorizontalAlignment horizontal, PimVerticalAlignment vertical) {
  return PimAnchor(horizontal) + 4 * PimAnchor(vertical);
}
inline PimAnchor PimAnchor_makeCentered(void) {
  return PimAnchor_make(PimHorizontalAlignment_Center, PimVerticalAlignment_Center);
}
inline PimHorizontalAlignment PimAnchor_getHorizontal(PimAnchor anchor) { return PimHorizontalAlignment(anchor & 3); }
inline PimVerticalAlignment PimAnchor_getVertical(PimAnchor anchor) { return PimVerticalAlignment((anchor >> 2) & 3); }
