#pragma once
// Test double of the colour value, until the value types bring the real one.

#include <json-c/json.h>

struct PimColor {
  float r, g, b, a;
};

PimColor PimColor_makeFromJson(json_object *js);
json_object *PimColor_getJson(const PimColor value);
char *PimColor_getSummary(const PimColor value);
PimColor PimColor_makeFromString(const char *str);
char *PimColor_getString(const PimColor value);
inline void PimColor_retain(PimColor) {}
inline void PimColor_release(PimColor) {}
