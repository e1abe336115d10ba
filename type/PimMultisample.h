/*
 * Defines a multisample setting as a count stored directly in a 32-bit value, so code can hand the
 * number on without a lookup, and declares its conversions to and from JSON and text along with
 * its comparisons.
 */
#pragma once
// Samples per pixel of a renderer; the stored value is the count itself, 0 for off.

#include <json-c/json.h>

#include <cstdint>

enum PimMultisample : uint32_t {
  PimMultisample_Off = 0,
  PimMultisample_2 = 2,
  PimMultisample_4 = 4,
  PimMultisample_8 = 8,
};
typedef struct PimList_PimMultisample_struct *PimList_PimMultisample;

extern const char *PimMultisample__moduleDetails;

PimMultisample PimMultisample_makeFromJson(json_object *js);
json_object *PimMultisample_getJson(const PimMultisample value);
char *PimMultisample_getSummary(const PimMultisample value);
PimMultisample PimMultisample_makeFromString(const char *str);
char *PimMultisample_getString(const PimMultisample value);
PimList_PimMultisample PimMultisample_getAllowedValues(void);
// A plain value owns nothing, so retaining and releasing it do nothing.
inline void PimMultisample_retain(PimMultisample) {}
inline void PimMultisample_release(PimMultisample) {}
bool PimMultisample_areEqual(const PimMultisample value1, const PimMultisample value2);
bool PimMultisample_isLessThan(const PimMultisample a, const PimMultisample b);
