/*
 * Defines the four sizing modes as a 32-bit enum, with their conversions to JSON, text and
 * summaries and a list of them all.
 */
#pragma once
// How an image is resized when its dimensions don't scale evenly.

#include <json-c/json.h>

#include <cstdint>

enum PimSizingMode : uint32_t {
  PimSizingMode_Stretch = 0,
  PimSizingMode_Fit = 1,
  PimSizingMode_Fill = 2,
  PimSizingMode_Proportional = 3,
};
typedef struct PimList_PimSizingMode_struct *PimList_PimSizingMode;

extern const char *PimSizingMode__moduleDetails;

PimSizingMode PimSizingMode_makeFromJson(json_object *js);
json_object *PimSizingMode_getJson(const PimSizingMode value);
char *PimSizingMode_getSummary(const PimSizingMode value);
PimSizingMode PimSizingMode_makeFromString(const char *str);
char *PimSizingMode_getString(const PimSizingMode value);
PimList_PimSizingMode PimSizingMode_getAllowedValues(void);
// A mode is a plain number that owns no memory, so retaining and releasing it do nothing.
inline void PimSizingMode_retain(PimSizingMode) {}
inline void PimSizingMode_release(PimSizingMode) {}
