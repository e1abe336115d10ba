#pragma once
// How text is drawn: a font name, a size in points, underlining, colour, horizontal alignment
// and the spacing of characters and lines. The name is the only heap part.
//
//   PimFont f = PimFont_makeDefault(); f.fontName = PimText_make("Avenir-Medium");
//   PimFont_retain(f); ...; PimFont_release(f);   // whoever stores a font holds its name

#include <json-c/json.h>

#include "type/PimBoolean.h"
#include "type/PimColor.h"
#include "type/PimHorizontalAlignment.h"
#include "type/PimText.h"

struct PimFont {
  PimText fontName;  // may be missing
  double pointSize;
  PimBoolean underline;
  PimColor color;  // not premultiplied
  alignas(8) PimHorizontalAlignment alignment;
  double characterSpacing;  // 1 is the font's own spacing
  double lineSpacing;       // 1 is the font's own line height
};

extern const char *PimFont__moduleDetails;

// The name is not retained here.
PimFont PimFont_make(PimText fontName, double pointSize, PimBoolean underline, PimColor color,
                     PimHorizontalAlignment alignment, double characterSpacing, double lineSpacing);
// No name, 18 points, opaque white, centred, normal spacing.
PimFont PimFont_makeDefault(void);

// Missing keys read as no name, 0 points, no underline, white, left-aligned, spacings 1.
PimFont PimFont_makeFromJson(json_object *js);
json_object *PimFont_getJson(const PimFont value);
PimFont PimFont_makeFromString(const char *str);
char *PimFont_getString(const PimFont value);
char *PimFont_getSummary(const PimFont value);
void PimFont_retain(PimFont value);
void PimFont_release(PimFont value);

bool PimFont_areEqual(const PimFont a, const PimFont b);
bool PimFont_isLessThan(const PimFont a, const PimFont b);
