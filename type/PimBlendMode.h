/*
 * Declares the blend mode as a plain 32-bit number, with its conversions to and from JSON and text
 * and with retain and release calls that do nothing, as the value owns no memory.
 */
#pragma once
// How a foreground is combined with the background beneath it: 27 modes, each with a JSON name
// and a display title.

#include <json-c/json.h>

#include <cstdint>

// The fixed underlying type lets a variable hold numbers above 26, which is why the lookups need a
// fallback. All bits set must stay unused as a mode: the JSON reader takes it to mean that no
// older name was found.
enum PimBlendMode : uint32_t {
  PimBlendMode_Normal = 0,
  PimBlendMode_Multiply = 1,
  PimBlendMode_DarkerComponents = 2,
  PimBlendMode_DarkerColor = 3,
  PimBlendMode_LinearBurn = 4,
  PimBlendMode_ColorBurn = 5,
  PimBlendMode_Screen = 6,
  PimBlendMode_LighterComponents = 7,
  PimBlendMode_LighterColor = 8,
  PimBlendMode_LinearDodge = 9,
  PimBlendMode_ColorDodge = 10,
  PimBlendMode_Overlay = 11,
  PimBlendMode_SoftLight = 12,
  PimBlendMode_HardLight = 13,
  PimBlendMode_VividLight = 14,
  PimBlendMode_LinearLight = 15,
  PimBlendMode_PinLight = 16,
  PimBlendMode_HardMix = 17,
  PimBlendMode_Difference = 18,
  PimBlendMode_Exclusion = 19,
  PimBlendMode_Subtract = 20,
  PimBlendMode_Divide = 21,
  PimBlendMode_Hue = 22,
  PimBlendMode_Saturation = 23,
  PimBlendMode_Color = 24,
  PimBlendMode_Luminosity = 25,
  PimBlendMode_Power = 26,
};
typedef struct PimList_PimBlendMode_struct *PimList_PimBlendMode;

extern const char *PimBlendMode__moduleDetails;

PimBlendMode PimBlendMode_makeFromJson(json_object *js);
json_object *PimBlendMode_getJson(const PimBlendMode value);    // "" above the last mode
char *PimBlendMode_getSummary(const PimBlendMode value);        // "" above the last mode
// Accepts the older names too, since it goes through PimBlendMode_makeFromJson.
PimBlendMode PimBlendMode_makeFromString(const char *str);
char *PimBlendMode_getString(const PimBlendMode value);
PimList_PimBlendMode PimBlendMode_getAllowedValues(void);
inline void PimBlendMode_retain(PimBlendMode) {}
inline void PimBlendMode_release(PimBlendMode) {}
