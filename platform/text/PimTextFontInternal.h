#pragma once
// What the layout and drawing parts of the layer know of a font; not for callers.

#include <string>

#include "platform/text/PimTextLayout.h"

typedef struct hb_face_t hb_face_t;
typedef struct hb_font_t hb_font_t;
typedef struct _cairo_font_face cairo_font_face_t;

// One font file's face, shared by every size of it; immutable once made.
struct PimTextFace {
  std::string file, postScriptName, family;
  int index = 0;
  double unitsPerEm = 1000, ascender = 0, descender = 0, lineGap = 0, underlinePosition = 0, underlineThickness = 0;
  bool colour = false;                   // its glyphs are pictures or coloured layers
  hb_face_t *shaping = nullptr;          // HarfBuzz's own parse of the file
  cairo_font_face_t *drawing = nullptr;  // Cairo's, with its own FreeType face under its own lock
  PimTextFace() = default;
  PimTextFace(const PimTextFace &) = delete;
  ~PimTextFace();
};

struct PimTextFont {
  static constexpr double unitsPerPixel = 1024;  // HarfBuzz positions are whole numbers of these
  static constexpr double maximumPixelSize = 100000;
  std::shared_ptr<const PimTextFace> face;
  double pixelSize = 0;
  hb_font_t *shaping = nullptr;  // immutable, so shaping may run on several threads at once
  PimTextFont() = default;
  PimTextFont(const PimTextFont &) = delete;
  ~PimTextFont();
};
