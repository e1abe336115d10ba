/*
 * Declares a stateless function that gathers a font name, size, colour, alignment and spacing into
 * one PimFont, written through the last pointer; no instance carries over between calls.
 */
#pragma once
// Test double of the font maker.

#include "tests/composition/doubles/type/PimFont.h"
#include "type/PimBoolean.h"
#include "type/PimColor.h"
#include "type/PimHorizontalAlignment.h"
#include "type/PimReal.h"
#include "type/PimText.h"

void pim_font_make__nodeEvent(PimText fontName, PimReal pointSize, PimBoolean underlined, PimColor color,
                              PimHorizontalAlignment horizontalAlignment, PimReal characterSpacing,
                              PimReal lineSpacing, PimFont *font);
