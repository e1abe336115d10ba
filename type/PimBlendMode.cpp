/*
 * Converts blend modes to and from JSON names and display titles by way of one table. Reading
 * tries the older names first and then the current ones, while writing knows only the current
 * ones, so a mode read under an old name is saved under its new one. Strings take the same route
 * through JSON. The table's closing row serves the lookups by value and is kept out of reading and
 * of the allowed values.
 */
#include "type/PimBlendMode.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimBlendMode.h"

namespace {

using Row = pim::type::enumeration::Row<PimBlendMode>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimBlendMode_Normal, "normal", "Normal — Alpha"},
    {PimBlendMode_Multiply, "multiply", "Multiply — b•f"},
    {PimBlendMode_DarkerComponents, "darker-components", "Darker Components — min(b,f)"},
    {PimBlendMode_DarkerColor, "darker-color", "Darker Color — min(b,f)"},
    {PimBlendMode_LinearBurn, "linear-burn", "Linear Burn — b+f-1"},
    {PimBlendMode_ColorBurn, "color-burn", "Color Burn — 1-(1-b)/f"},
    {PimBlendMode_Screen, "screen", "Screen — 1-(1-b)•(1-f)"},
    {PimBlendMode_LighterComponents, "lighter-components", "Lighter Components — max(b,f)"},
    {PimBlendMode_LighterColor, "lighter-color", "Lighter Color — max(b,f)"},
    {PimBlendMode_LinearDodge, "linear-dodge", "Linear Dodge (Add) — b+f"},
    {PimBlendMode_ColorDodge, "color-dodge", "Color Dodge — b/(1-f)"},
    {PimBlendMode_Overlay, "overlay", "Overlay"},
    {PimBlendMode_SoftLight, "soft-light", "Soft Light"},
    {PimBlendMode_HardLight, "hard-light", "Hard Light"},
    {PimBlendMode_VividLight, "vivid-light", "Vivid Light"},
    {PimBlendMode_LinearLight, "linear-light", "Linear Light"},
    {PimBlendMode_PinLight, "pin-light", "Pin Light"},
    {PimBlendMode_HardMix, "hard-mix", "Hard Mix"},
    {PimBlendMode_Difference, "difference", "Difference — abs(b-f)"},
    {PimBlendMode_Exclusion, "exclusion", "Exclusion — b+f-2•b•f"},
    {PimBlendMode_Subtract, "subtract", "Subtract — b-f"},
    {PimBlendMode_Divide, "divide", "Divide — b/f"},
    {PimBlendMode_Hue, "hue", "Hue"},
    {PimBlendMode_Saturation, "saturation", "Saturation"},
    {PimBlendMode_Color, "color", "Color"},
    {PimBlendMode_Luminosity, "luminosity", "Luminosity"},
    {PimBlendMode_Power, "power", "Power — b^f"},
    {PimBlendMode_Normal, "", ""},
};
// 28 rows less the closing one leave 27. That row repeats Normal, which would otherwise appear
// twice among the allowed values. A new mode therefore has to go above it.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

// Names that older compositions stored; read only, never written.
constexpr Row readable[] = {
    {PimBlendMode_DarkerComponents, "darker-component", ""},
    {PimBlendMode_LighterComponents, "lighter-component", ""},
};

}  // namespace

const char *PimBlendMode__moduleDetails =
    "{ \"title\" : \"Blend Mode\", \"description\" : \"Blend Mode Enum.\", \"keywords\" : [ \"blend\", \"mix\" ], "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimBlendMode\" ] }";

PimBlendMode PimBlendMode_makeFromJson(json_object *js) {
  // The all-ones value lies far above the last mode, 26, so as a fallback it can only mean that no
  // older name matched. "darker-component" is settled here as mode 2; "darker-components" goes on
  // to the second read.
  PimBlendMode alias = pim::type::enumeration::read(js, std::span<const Row>(readable), PimBlendMode(~0u));
  if (alias != PimBlendMode(~0u)) return alias;
  // A name in neither table ends as Normal.
  return pim::type::enumeration::read(js, named, PimBlendMode_Normal);
}

json_object *PimBlendMode_getJson(const PimBlendMode value) {
  // Searches the whole table, closing row included, so that a stored number such as 40 still finds
  // a row.
  return json_object_new_string(pim::type::enumeration::rowOf<PimBlendMode>(rows, value).name);
}

char *PimBlendMode_getSummary(const PimBlendMode value) {
  // The table's text is static; strdup gives the caller a heap copy of its own.
  return strdup(pim::type::enumeration::rowOf<PimBlendMode>(rows, value).summary);
}

PimBlendMode PimBlendMode_makeFromString(const char *str) {
  return pim::type::fromString(str, PimBlendMode_makeFromJson);
}

char *PimBlendMode_getString(const PimBlendMode value) { return pim::type::toString(PimBlendMode_getJson(value)); }

PimList_PimBlendMode PimBlendMode_getAllowedValues(void) {
  PimList_PimBlendMode values = PimListCreate_PimBlendMode();
  // The rows stand in ascending order of value, so the list runs from 0 to 26.
  for (const Row &row : named) PimListAppendValue_PimBlendMode(values, row.value);
  return values;
}
