/*
 * Declares an enumeration held in 32 bits, with its conversions to and from JSON and text. Retain
 * and release do nothing, as a plain value owns no memory.
 */
#pragma once
// The mouse button that a mouse listener follows.

#include <json-c/json.h>

#include <cstdint>

// These are consecutive numbers, not bits: Any is 3, which is also Middle | Right, so compare with
// equality.
enum PimMouseButton : int32_t {
  PimMouseButton_Left = 0,
  PimMouseButton_Middle = 1,
  PimMouseButton_Right = 2,
  PimMouseButton_Any = 3,
};
typedef struct PimList_PimMouseButton_struct *PimList_PimMouseButton;

extern const char *PimMouseButton__moduleDetails;

PimMouseButton PimMouseButton_makeFromJson(json_object *js);
json_object *PimMouseButton_getJson(const PimMouseButton value);
char *PimMouseButton_getSummary(const PimMouseButton value);
PimMouseButton PimMouseButton_makeFromString(const char *str);
char *PimMouseButton_getString(const PimMouseButton value);
PimList_PimMouseButton PimMouseButton_getAllowedValues(void);
inline void PimMouseButton_retain(PimMouseButton) {}
inline void PimMouseButton_release(PimMouseButton) {}
