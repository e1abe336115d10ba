/*
 * Reads, writes, measures and compares colours whose components are not multiplied by alpha. JSON
 * may arrive as an array, a string or an object, and plain text reaches the same reader; what is
 * written is an object with four keys. The hex text and both HTML summaries share one 8-bit
 * conversion and so show the same numbers. Brightness and averaging multiply by alpha first, while
 * the conversions to and from hue, saturation and lightness carry alpha through unchanged.
 */
#include "type/PimColor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/PimHeld.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimColor.h"

namespace {

constexpr PimColor opaqueBlack{0, 0, 0, 1};

// 0 to 255, clamped; NaN gives 0.
int eightBit(float component) {
  if (component >= 1) return 255;
  // Negated so that NaN, which fails each comparison, is caught here with the negatives; casting
  // it to int would be undefined.
  if (!(component > 0)) return 0;
  // Truncates: 0.5 becomes 127.5 and then 127. Only a component of 1 or more reaches 255.
  return static_cast<int>(255.0 * component);
}

float hexDigit(char c) { return static_cast<float>(PimInteger_makeFromHexByte(c)); }

// "80" gives (8 * 16 + 0) / 255, about 0.502. Reads two characters, so the caller has to know that
// both exist.
float hexPair(const char *digits) { return (hexDigit(digits[0]) * 16 + hexDigit(digits[1])) / 255.f; }

// #RGB, #RGBA, #RRGGBB or #RRGGBBAA; any other length is opaque black.
PimColor fromHex(const char *text) {
  PimColor c = opaqueBlack;
  // The length counts the '#', so 4 means #RGB and 9 means #RRGGBBAA. Checking it first keeps each
  // index below within the text.
  switch (std::strlen(text)) {
    case 4:
    case 5:
      // Dividing one digit by 15 equals doubling it and dividing by 255: 8 gives 8/15, the same as
      // 88 hex, 136/255.
      c.r = hexDigit(text[1]) / 15.f;
      c.g = hexDigit(text[2]) / 15.f;
      c.b = hexDigit(text[3]) / 15.f;
      // In the shorter form this is the terminator, and alpha keeps the 1 it started with.
      if (text[4]) c.a = hexDigit(text[4]) / 15.f;
      break;
    case 7:
    case 9:
      c.r = hexPair(text + 1);
      c.g = hexPair(text + 3);
      c.b = hexPair(text + 5);
      if (text[7]) c.a = hexPair(text + 7);
      break;
  }
  return c;
}

// One component of an HSL colour, with h in turns. Over a turn it climbs from p to q in the first
// sixth, stays at q until a half, falls back to p by two thirds and rests there. The wrap adds or
// takes off a single turn, so h has to lie between -1 and 2.
float channel(float p, float q, float h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h < 1.f / 6) return p + (q - p) * 6 * h;
  if (h < 0.5f) return q;
  if (h < 2.f / 3) return p + (q - p) * (2.f / 3 - h) * 6;
  return p;
}

}  // namespace

const char *PimColor__moduleDetails =
    "{ \"title\" : \"Color\", "
    "\"description\" : \"A color, with component values specifying red, green, blue, and alpha (opacity).\", "
    "\"keywords\" : [ \"rgba\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimColor\", \"PimReal\", \"PimText\" ] }";

PimColor PimColor_makeFromJson(json_object *js) {
  PimColor c = opaqueBlack;
  // In the order of the JSON keys and array positions, so that one index serves both.
  float *components[] = {&c.r, &c.g, &c.b, &c.a};
  if (json_object_is_type(js, json_type_array)) {
    std::size_t length = json_object_array_length(js);
    // A short array leaves the remaining components at opaque black: [1, 0.5] gives 1, 0.5, 0, 1.
    // Elements past the fourth are ignored.
    for (std::size_t i = 0; i < 4 && i < length; ++i)
      *components[i] = static_cast<float>(json_object_get_double(json_object_array_get_idx(js, i)));
  } else if (json_object_is_type(js, json_type_string)) {
    const char *text = json_object_get_string(js);
    if (text[0] == '#') return fromHex(text);
    // Fills from the left and stops at the first mismatch, so "0.2, 0.4" keeps blue 0 and alpha 1.
    std::sscanf(text, "%20g, %20g, %20g, %20g", &c.r, &c.g, &c.b, &c.a);
  } else {
    static constexpr const char *keys[] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
      json_object *value = nullptr;
      // An absent key keeps its component of opaque black.
      if (json_object_object_get_ex(js, keys[i], &value))
        *components[i] = static_cast<float>(PimReal_makeFromJson(value));
    }
  }
  return c;
}

json_object *PimColor_getJson(const PimColor value) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "r", PimReal_getJson(value.r));
  json_object_object_add(js, "g", PimReal_getJson(value.g));
  json_object_object_add(js, "b", PimReal_getJson(value.b));
  json_object_object_add(js, "a", PimReal_getJson(value.a));
  return js;
}

PimColor PimColor_makeFromString(const char *str) { return pim::type::fromString(str, PimColor_makeFromJson); }

char *PimColor_getString(const PimColor value) { return pim::type::toString(PimColor_getJson(value)); }

char *PimColor_getSummary(const PimColor value) {
  // Has to live until the format call is done, which uses it twice: for the swatch and for the hex
  // row. Alpha is left out, so the swatch is drawn opaque.
  pim::Held<PimText> hex(PimColor_getHex(value, false));
  char *summary = PimText_format(
      "<style> th,td { text-align: right; } td { font-weight: normal; } .left { text-align: left; } </style>"
      " <table cellspacing=6> <tr>"
      " <td class='left'><span style='background-color:%s;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span></td>"
      " <th>Red</th> <th>Green</th> <th>Blue</th> <th>Alpha</th> </tr> <tr> <th>Normalized:</th>"
      " <td>%4.03f</td> <td>%4.03f</td> <td>%4.03f</td> <td>%4.03f</td> </tr> <tr> <th>8-bit:</th>"
      " <td>%d</td> <td>%d</td> <td>%d</td> <td>%d</td> </tr> <tr> <th>Hex:</th>"
      " <td class='left' colspan=4>&nbsp;%s</td> </tr> </table>",
      hex.get(), double(value.r), double(value.g), double(value.b), double(value.a), eightBit(value.r),
      eightBit(value.g), eightBit(value.b), eightBit(value.a), hex.get());
  return summary;
}

char *PimColor_getShortSummary(const PimColor value) {
  return PimText_format(
      "<span style='background-color:#%02x%02x%02x;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> "
      "%4.02f, %4.02f, %4.02f, %4.02f",
      eightBit(value.r), eightBit(value.g), eightBit(value.b), double(value.r), double(value.g), double(value.b),
      double(value.a));
}

PimText PimColor_getHex(const PimColor color, bool includeAlpha) {
  // Room for '#', eight digits and the terminator. eightBit never exceeds 255, so no component
  // takes more than two digits.
  char hex[10];
  if (includeAlpha)
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x%02x", eightBit(color.r), eightBit(color.g), eightBit(color.b),
                  eightBit(color.a));
  else
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", eightBit(color.r), eightBit(color.g), eightBit(color.b));
  return PimText_make(hex);
}

PimColor PimColor_makeWithHSLA(double h, double s, double l, double a) {
  // Without saturation the hue has no effect, and the result is a grey of l, taken as given
  // without the clamping below.
  if (s < 0.00001) return PimColor_makeWithRGBA(l, l, l, a);
  // Drops whole turns: 1.25 becomes 0.25.
  h = std::fmod(h, 1);
  float lightness = static_cast<float>(PimReal_clamp(l, 0, 1));
  float saturation = static_cast<float>(PimReal_clamp(s, 0, 1));
  // q is the largest component and p the smallest, and their mean is the lightness. With h 0, s 1
  // and l 0.5, q is 1 and p is 0, which gives pure red.
  float q = l < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
  float p = 2 * lightness - q;
  // Red is read a third of a turn ahead of green, and blue a third behind.
  constexpr float third = 1.f / 3;
  return PimColor{channel(p, q, static_cast<float>(h + third)), channel(p, q, static_cast<float>(h)),
                  channel(p, q, static_cast<float>(h - third)), static_cast<float>(a)};
}

void PimColor_getHSLA(PimColor color, double *h, double *s, double *l, double *a) {
  *a = color.a;
  double r = color.r, g = color.g, b = color.b;
  float max = static_cast<float>(std::fmax(r, std::fmax(g, b)));
  float min = static_cast<float>(std::fmin(r, std::fmin(g, b)));
  float lightness = 0.5f * (max + min);
  *l = lightness;
  // A grey has no hue, and going on would divide by a difference of 0.
  if (max == min) {
    *h = *s = 0;
    return;
  }
  double d = double(max) - double(min);
  *s = lightness > 0.5f ? d / (2 - double(max) - double(min)) : d / (double(max) + double(min));
  // Counted in sixths of a turn: red sits at 0, green at 2, blue at 4. The 6 added when green is
  // below blue keeps the hue from going negative: magenta (1, 0, 1) gives -1 + 6 = 5, or 0.833 of
  // a turn. The exact comparisons work because max is an unchanged copy of one component.
  double hue;
  if (max == color.r)
    hue = (g - b) / d + (g < b ? 6 : 0);
  else if (max == color.g)
    hue = (b - r) / d + 2;
  else
    hue = (r - g) / d + 4;
  *h = hue / 6;
}

// The same measure as the lightness of PimColor_getHSLA, and unlike PimColor_brightness it ignores
// alpha.
double PimColor_getLightness(PimColor color) {
  float sum = std::fmin(color.r, std::fmin(color.g, color.b)) + std::fmax(color.r, std::fmax(color.g, color.b));
  return sum * 0.5;
}

double PimColor_brightness(PimColor color, PimColorBrightnessMode mode) {
  double r = color.r * color.a, g = color.g * color.a, b = color.b * color.a;  // premultiplied in single precision
  // The weights of both weighted modes add up to 1, so white at alpha 0.5 measures 0.5 in each of
  // the modes listed.
  switch (mode) {
    case PimColorBrightness_Rec601Luma:
      return 0.299 * r + 0.587 * g + 0.114 * b;
    case PimColorBrightness_Rec709Luminance:
      return std::pow(0.2126 * std::pow(r, 2.2) + 0.7152 * std::pow(g, 2.2) + 0.0722 * std::pow(b, 2.2),
                      0.45454545454545453);
    case PimColorBrightness_Lightness:
      return (std::fmax(r, std::fmax(g, b)) + std::fmin(r, std::fmin(g, b))) * 0.5;
    case PimColorBrightness_Average:
      return (r + g + b) / 3;
    case PimColorBrightness_Maximum:
      return std::fmax(r, std::fmax(g, b));
    case PimColorBrightness_Minimum:
      return std::fmin(r, std::fmin(g, b));
    case PimColorBrightness_Red:
      return r;
    case PimColorBrightness_Green:
      return g;
    case PimColorBrightness_Blue:
      return b;
  }
  return color.a;
}

PimColor PimColor_average(PimList_PimColor colors) {
  uint64_t count = PimListGetCount_PimColor(colors);
  float red = 0, green = 0, blue = 0, alpha = 0;
  // PimListGetValue_PimColor counts from 1, unlike the data pointer used in PimColor_areAllOpaque.
  for (uint64_t i = 1; i <= count; ++i) {
    PimColor c = PimListGetValue_PimColor(colors, i);
    red += c.r * c.a;
    green += c.g * c.a;
    blue += c.b * c.a;
    alpha += c.a;
  }
  // Also catches an empty list, so neither division below meets a zero.
  if (double(alpha) < 0.00001) return PimColor{0, 0, 0, 0};
  // Colour is divided by the summed alpha, alpha by the number of colours: opaque red with fully
  // transparent blue gives pure red at alpha 0.5.
  return PimColor{red / alpha, green / alpha, blue / alpha, alpha / static_cast<float>(count)};
}

bool PimColor_areAllOpaque(PimList_PimColor colors) {
  uint64_t count = PimListGetCount_PimColor(colors);
  // An empty list counts as not opaque.
  if (count == 0) return false;
  const PimColor *items = PimListGetData_PimColor(colors);
  // The negated test makes a NaN alpha count as not opaque.
  for (uint64_t i = 0; i < count; ++i)
    if (!(items[i].a >= 1)) return false;
  return true;
}

bool PimColor_areEqual(const PimColor value1, const PimColor value2) {
  return PimReal_areEqual(value1.r, value2.r) && PimReal_areEqual(value1.g, value2.g) &&
         PimReal_areEqual(value1.b, value2.b) && PimReal_areEqual(value1.a, value2.a);
}

// Each component is tested by itself and the limit is inclusive; a NaN is never within tolerance.
bool PimColor_areEqualWithinTolerance(const PimColor a, const PimColor b, const float tolerance) {
  return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance && std::fabs(a.b - b.b) <= tolerance &&
         std::fabs(a.a - b.a) <= tolerance;
}

// A NaN component is neither less nor greater, so the next one decides.
bool PimColor_isLessThan(const PimColor a, const PimColor b) {
  // Red outranks green, then blue, then alpha: (0, 1, 1, 1) comes before (0.1, 0, 0, 0).
  if (a.r < b.r) return true;
  if (a.r > b.r) return false;
  if (a.g < b.g) return true;
  if (a.g > b.g) return false;
  if (a.b < b.b) return true;
  if (a.b > b.b) return false;
  return a.a < b.a;
}
