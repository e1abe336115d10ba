// Drawing: each bitmap owns its pixels and one Cairo image surface on them; a drawing call makes
// its own cairo_t, so bitmaps on different threads never share Cairo state.

#include <cairo.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/core/PimLog.h"
#include "platform/text/PimTextFontInternal.h"

// Cairo's ARGB32 is a native-endian word: B, G, R, A in memory only on little-endian machines.
static_assert(std::endian::native == std::endian::little, "the bitmaps are promised as BGRA bytes");

PimTextBitmap::PimTextBitmap(uint32_t width, uint32_t height) : width_(width), height_(height) {
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return;  // Cairo's own limit
  stride_ = uint32_t(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, int(width)));
  pixels_ = static_cast<uint8_t *>(std::calloc(std::size_t(stride_) * height, 1));
  if (!pixels_) return;
  surface_ = cairo_image_surface_create_for_data(pixels_, CAIRO_FORMAT_ARGB32, int(width), int(height), int(stride_));
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    std::free(pixels_);
    pixels_ = nullptr;
  }
}

PimTextBitmap::~PimTextBitmap() {
  if (surface_) cairo_surface_destroy(surface_);
  std::free(pixels_);
}

uint8_t *PimTextBitmap::takePixels() {
  if (surface_) {
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  uint8_t *pixels = pixels_;
  pixels_ = nullptr;
  return pixels;
}

bool PimTextBitmap_drawLine(PimTextBitmap &bitmap, const PimTextLayout &layout, std::size_t lineIndex,
                            const PimTextAffine &toPixels, double x, double y, const PimTextColor &color,
                            bool underline) {
  if (!bitmap.surface_ || !layout.font || lineIndex >= layout.lines.size()) {
    PIM_LOG("Error: There is no line %zu to draw, or nothing to draw it into.", lineIndex);
    return false;
  }
  const PimTextLine &line = layout.lines[lineIndex];
  const PimTextFont &font = *layout.font;

  cairo_t *cr = cairo_create(bitmap.surface_);
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, toPixels.xx, toPixels.yx, toPixels.xy, toPixels.yy, toPixels.x0, toPixels.y0);
  cairo_set_matrix(cr, &matrix);
  cairo_translate(cr, x, y);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);

  // Glyphs are placed by the layout, so Cairo must neither hint outlines nor round advances.
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_font_face(cr, font.face->drawing);
  cairo_set_font_size(cr, font.pixelSize);

  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(line.glyphs.size());
  for (const PimTextGlyph &g : line.glyphs) glyphs.push_back({g.index, g.x, g.y});
  if (!glyphs.empty()) cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));

  if (underline) {
    PimTextFontMetrics m = PimTextFont_getMetrics(font);
    double width = line.width - line.trailingWhitespaceWidth;
    cairo_rectangle(cr, 0, m.underlinePosition - m.underlineThickness / 2, width, m.underlineThickness);
    cairo_fill(cr);
  }
  bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (!drawn) PIM_LOG("Error: Cairo couldn't draw the line (%s).", cairo_status_to_string(cairo_status(cr)));
  cairo_destroy(cr);
  cairo_surface_flush(bitmap.surface_);
  return drawn;
}
