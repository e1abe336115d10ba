#pragma once
// Test double of the font value: its only heap part is the name text.

#include <json-c/json.h>

#include "type/PimColor.h"
#include "type/PimHorizontalAlignment.h"
#include "type/PimText.h"

struct PimFont {
  PimText fontName;
  double pointSize;
  bool underline;
  PimColor color;
  PimHorizontalAlignment alignment;
  double characterSpacing;
  double lineSpacing;
};

PimFont PimFont_makeFromString(const char *str);
char *PimFont_getString(const PimFont value);
char *PimFont_getSummary(const PimFont value);
void PimFont_retain(PimFont value);
void PimFont_release(PimFont value);
