/*
 * Packs the separate font settings into one PimFont by handing them unchanged to PimFont_make. No
 * value is checked or defaulted here, and font must point to storage that can take the result.
 */
#include "node/pim.font/pim.font.h"

const char *pim_font_make__moduleDetails =
    R"json({"title":"Make Font","keywords":["glyph","typeface","leading","pica","boldface","italic","oblique","slanted","color","size","typographic","family","spacing"],"version":"1.0.0","node":{"exampleCompositions":[]}})json";

void pim_font_make__nodeEvent(PimText fontName, PimReal pointSize, PimBoolean underlined, PimColor color,
                              PimHorizontalAlignment horizontalAlignment, PimReal characterSpacing,
                              PimReal lineSpacing, PimFont *font) {
  *font = PimFont_make(fontName, pointSize, underlined, color, horizontalAlignment, characterSpacing, lineSpacing);
}
