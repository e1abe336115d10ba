#pragma once
// The font node class: a font made from its parts.
//
//   PimFont font;
//   pim_font_make__nodeEvent(name, 24, false, white, PimHorizontalAlignment_Center, 1, 1, &font);

#include "type/PimBoolean.h"
#include "type/PimColor.h"
#include "type/PimFont.h"
#include "type/PimHorizontalAlignment.h"
#include "type/PimReal.h"
#include "type/PimText.h"

extern const char *pim_font_make__moduleDetails;

// The font's name is written unretained, as every output.
void pim_font_make__nodeEvent(PimText fontName, PimReal pointSize, PimBoolean underlined, PimColor color,
                              PimHorizontalAlignment horizontalAlignment, PimReal characterSpacing,
                              PimReal lineSpacing, PimFont *font);
