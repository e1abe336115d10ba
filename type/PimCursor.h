/*
 * Declares the cursor values and their conversions to and from JSON, text and summaries.
 */
#pragma once
// A mouse cursor, as the graphics view draws it over its content.

#include <json-c/json.h>

#include <cstdint>

// The 32-bit underlying type lets a variable hold numbers outside this list, which the writers
// must cope with.
enum PimCursor : int32_t {
  PimCursor_None = 0,
  PimCursor_Pointer = 1,
  PimCursor_Crosshair = 2,
  PimCursor_HandOpen = 3,
  PimCursor_HandClosed = 4,
  PimCursor_IBeam = 5,
  PimCursor_Circle = 6,
};
typedef struct PimList_PimCursor_struct *PimList_PimCursor;

extern const char *PimCursor__moduleDetails;

PimCursor PimCursor_makeFromJson(json_object *js);
json_object *PimCursor_getJson(const PimCursor value);
char *PimCursor_getSummary(const PimCursor value);
PimCursor PimCursor_makeFromString(const char *str);
char *PimCursor_getString(const PimCursor value);
PimList_PimCursor PimCursor_getAllowedValues(void);
bool PimCursor_isPopulated(const PimCursor value);
// A cursor owns no heap memory, so there is nothing to count.
inline void PimCursor_retain(PimCursor) {}
inline void PimCursor_release(PimCursor) {}
