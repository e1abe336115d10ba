/*
 * Declares a vertical alignment as a plain 32-bit number, with its conversions, comparisons and
 * list of allowed values. A value owns nothing, so retain and release are empty and may be called
 * any number of times.
 */
#pragma once
// Vertical alignment of text and layers.

#include <json-c/json.h>

#include <cstdint>

// The fixed base type can hold numbers beyond these three, so a switch over a value must cope with
// others.
enum PimVerticalAlignment : uint32_t {
  PimVerticalAlignment_Top = 0,
  PimVerticalAlignment_Center = 1,
  PimVerticalAlignment_Bottom = 2,
};
typedef struct PimList_PimVerticalAlignment_struct *PimList_PimVerticalAlignment;

extern const char *PimVerticalAlignment__moduleDetails;

PimVerticalAlignment PimVerticalAlignment_makeFromJson(json_object *js);
json_object *PimVerticalAlignment_getJson(const PimVerticalAlignment value);
char *PimVerticalAlignment_getSummary(const PimVerticalAlignment value);
PimVerticalAlignment PimVerticalAlignment_makeFromString(const char *str);
char *PimVerticalAlignment_getString(const PimVerticalAlignment value);
PimList_PimVerticalAlignment PimVerticalAlignment_getAllowedValues(void);
inline void PimVerticalAlignment_retain(PimVerticalAlignment) {}
inline void PimVerticalAlignment_release(PimVerticalAlignment) {}
bool PimVerticalAlignment_areEqual(const PimVerticalAlignment value1, const PimVerticalAlignment value2);
bool PimVerticalAlignment_isLessThan(const PimVerticalAlignment a, const PimVerticalAlignment b);
