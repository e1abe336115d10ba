#pragma once
// A colour: red, green, blue and alpha as floats, not premultiplied, nominally 0 to 1 (values
// outside stay as they are). The default is opaque black.

#include <json-c/json.h>

#include <cstdint>

#include "type/PimText.h"

struct PimColor {
  float r, g, b, a;
};
typedef struct PimList_PimColor_struct *PimList_PimColor;

// The measures of PimColor_brightness; any other value gives the alpha.
typedef int32_t PimColorBrightnessMode;
enum : int32_t {
  PimColorBrightness_Rec601Luma = 0,
  PimColorBrightness_Rec709Luminance = 1,  // weighted after a 2.2 power, then the 1/2.2 power
  PimColorBrightness_Lightness = 2,        // (max + min) / 2
  PimColorBrightness_Average = 3,
  PimColorBrightness_Maximum = 4,
  PimColorBrightness_Minimum = 5,
  PimColorBrightness_Red = 6,
  PimColorBrightness_Green = 7,
  PimColorBrightness_Blue = 8,
};

extern const char *PimColor__moduleDetails;

PimColor PimColor_makeFromJson(json_object *js);
json_object *PimColor_getJson(const PimColor value);
PimColor PimColor_makeFromString(const char *str);
char *PimColor_getString(const PimColor value);
inline void PimColor_retain(PimColor) {}
inline void PimColor_release(PimColor) {}

// An HTML table with a swatch, the normalized, 8-bit and hex forms.
char *PimColor_getSummary(const PimColor value);
// One HTML line: a swatch and the four components.
char *PimColor_getShortSummary(const PimColor value);
// "#rrggbb" or "#rrggbbaa" of the 8-bit components, as a new heap text.
PimText PimColor_getHex(const PimColor color, bool includeAlpha);

inline PimColor PimColor_makeWithRGBA(double r, double g, double b, double a) {
  return PimColor{float(r), float(g), float(b), float(a)};
}
// Hue in turns (1 is a full circle).
PimColor PimColor_makeWithHSLA(double h, double s, double l, double a);
void PimColor_getHSLA(PimColor color, double *h, double *s, double *l, double *a);
double PimColor_getLightness(PimColor color);
double PimColor_brightness(PimColor color, PimColorBrightnessMode mode);

// Weighted by alpha; nearly transparent lists give transparent black.
PimColor PimColor_average(PimList_PimColor colors);
bool PimColor_areAllOpaque(PimList_PimColor colors);

bool PimColor_areEqual(const PimColor value1, const PimColor value2);
bool PimColor_areEqualWithinTolerance(const PimColor a, const PimColor b, const float tolerance);
bool PimColor_isLessThan(const PimColor a, const PimColor b);
