/*
 * Makes, compares, serialises and describes fonts, which are plain values whose name is the only
 * counted part. The makers and the JSON reader don't retain the name, so a font that is kept needs
 * PimFont_retain and later PimFont_release. Equality and order go through the same per-field
 * tests, and underlining counts only as on or off in both.
 */
#include "type/PimFont.h"

#include <cstdlib>

#include "type/PimReal.h"
#include "type/PimTypeFamily.h"

const char *PimFont__moduleDetails =
    "{ \"title\" : \"Font\", "
    "\"description\" : \"A font description: family, style, point size, underline.\", "
    "\"keywords\" : [ \"text\", \"style\", \"bold\", \"italic\", \"sans\", \"serif\", \"monospace\", \"kerning\", "
    "\"spacing\", \"double-space\", \"alignment\", \"left\", \"center\", \"right\" ], "
    "\"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimBoolean\", \"PimColor\", \"PimHorizontalAlignment\", \"PimInteger\", \"PimReal\", "
    "\"PimText\" ] }";

PimFont PimFont_make(PimText fontName, double pointSize, PimBoolean underline, PimColor color,
                     PimHorizontalAlignment alignment, double characterSpacing, double lineSpacing) {
  // Any nonzero underline is stored as 1, so a 5 passed in comes out as 1.
  return PimFont{fontName, pointSize, PimBoolean(underline ? 1 : 0), color, alignment, characterSpacing, lineSpacing};
}

PimFont PimFont_makeDefault(void) {
  return PimFont_make(nullptr, 18, false, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Center, 1, 1);
}

PimFont PimFont_makeFromJson(json_object *js) {
  // These fallbacks differ from PimFont_makeDefault: a font read from an empty object has 0 points
  // and is left-aligned, not 18 points and centred.
  PimFont font = PimFont_make(nullptr, 0, false, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Left, 1, 1);
  json_object *value = nullptr;
  // Each key is independent, so a partial object overrides only what it names. The name read here
  // isn't retained; the caller has to hold it.
  if (json_object_object_get_ex(js, "fontName", &value)) font.fontName = PimText_makeFromJson(value);
  if (json_object_object_get_ex(js, "pointSize", &value)) font.pointSize = PimReal_makeFromJson(value);
  if (json_object_object_get_ex(js, "underline", &value)) font.underline = PimBoolean_makeFromJson(value);
  if (json_object_object_get_ex(js, "color", &value)) font.color = PimColor_makeFromJson(value);
  if (json_object_object_get_ex(js, "alignment", &value)) font.alignment = PimHorizontalAlignment_makeFromJson(value);
  if (json_object_object_get_ex(js, "characterSpacing", &value)) font.characterSpacing = PimReal_makeFromJson(value);
  if (json_object_object_get_ex(js, "lineSpacing", &value)) font.lineSpacing = PimReal_makeFromJson(value);
  return font;
}

json_object *PimFont_getJson(const PimFont value) {
  json_object *js = json_object_new_object();
  // The object takes over each value added to it, so releasing the object releases them all.
  json_object_object_add(js, "fontName", PimText_getJson(value.fontName));  // no name: null
  json_object_object_add(js, "pointSize", PimReal_getJson(value.pointSize));
  json_object_object_add(js, "underline", PimBoolean_getJson(value.underline));
  json_object_object_add(js, "color", PimColor_getJson(value.color));
  json_object_object_add(js, "alignment", PimHorizontalAlignment_getJson(value.alignment));
  json_object_object_add(js, "characterSpacing", PimReal_getJson(value.characterSpacing));
  json_object_object_add(js, "lineSpacing", PimReal_getJson(value.lineSpacing));
  return js;
}

PimFont PimFont_makeFromString(const char *str) { return pim::type::fromString(str, PimFont_makeFromJson); }

char *PimFont_getString(const PimFont value) { return pim::type::toString(PimFont_getJson(value)); }

// Builds an HTML fragment in which the underline item appears only when it is on. The default font
// starts with "No font 18pt". The result is heap text for the caller to free.
char *PimFont_getSummary(const PimFont value) {
  char *color = PimColor_getShortSummary(value.color);
  char *alignment = PimHorizontalAlignment_getSummary(value.alignment);
  char *summary = PimText_format(
      "%s %gpt<ul><li>color %s</li>%s<li>%s-aligned</li><li>character spacing: %g</li><li>line spacing: %g</li></ul>",
      value.fontName ? value.fontName : "No font", value.pointSize, color, value.underline ? "<li>underlined</li>" : "",
      alignment, value.characterSpacing, value.lineSpacing);
  // Both part summaries are heap texts of this call; the formatted summary has its own copy of
  // them.
  free(color);
  free(alignment);
  return summary;
}

// A font without a name passes null here.
void PimFont_retain(PimFont value) { PimText_retain(value.fontName); }

void PimFont_release(PimFont value) { PimText_release(value.fontName); }

bool PimFont_areEqual(const PimFont a, const PimFont b) {
  // The negations reduce underline to true or false first, so a stored 1 and a stored 2 count as
  // equal.
  return PimText_areEqual(a.fontName, b.fontName) && PimReal_areEqual(a.pointSize, b.pointSize) &&
         !a.underline == !b.underline && PimColor_areEqual(a.color, b.color) && a.alignment == b.alignment &&
         PimReal_areEqual(a.characterSpacing, b.characterSpacing) && PimReal_areEqual(a.lineSpacing, b.lineSpacing);
}

// A field decides only where the two differ by that field's equality, so that equal fonts are
// never ordered and the order agrees with PimFont_areEqual.
bool PimFont_isLessThan(const PimFont a, const PimFont b) {
  // The name has the highest rank and line spacing the lowest. With equal names, 12 points sorts
  // before 18 whatever the later fields hold.
  if (!PimText_areEqual(a.fontName, b.fontName)) return PimText_isLessThan(a.fontName, b.fontName);
  if (!PimReal_areEqual(a.pointSize, b.pointSize)) return PimReal_isLessThan(a.pointSize, b.pointSize);
  // Uses the same on-or-off test as PimFont_areEqual; comparing the raw numbers would order two
  // fonts that count as equal.
  if (!a.underline != !b.underline) return PimBoolean_isLessThan(a.underline, b.underline);
  if (!PimColor_areEqual(a.color, b.color)) return PimColor_isLessThan(a.color, b.color);
  if (a.alignment != b.alignment) return PimHorizontalAlignment_isLessThan(a.alignment, b.alignment);
  if (!PimReal_areEqual(a.characterSpacing, b.characterSpacing))
    return PimReal_isLessThan(a.characterSpacing, b.characterSpacing);
  if (!PimReal_areEqual(a.lineSpacing, b.lineSpacing)) return PimReal_isLessThan(a.lineSpacing, b.lineSpacing);
  // No field differs, so neither font comes before the other.
  return false;
}
