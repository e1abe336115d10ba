// Drawing: each bitmap owns its pixels and one Cairo image surface on them; a drawing call makes
// its own cairo_t, so bitmaps on different threads never share Cairo state.

#include <cairo.h>
#include <hb-ot.h>
#include <hb.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/base/PimLog.h"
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

namespace {

struct PngReader {
  const char *data;
  unsigned length, read = 0;
};

cairo_status_t readPng(void *closure, unsigned char *out, unsigned int length) {
  auto *r = static_cast<PngReader *>(closure);
  if (r->length - r->read < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->read, length);
  r->read += length;
  return CAIRO_STATUS_SUCCESS;
}

// A glyph that is a picture (colour emoji fonts hold them as PNG at a few sizes): the picture
// scaled onto the glyph's box, faded by the text colour's alpha. Cairo itself draws such glyphs
// only at the sizes the font holds.
void drawPicture(cairo_t *cr, const PimTextFont &font, const PimTextGlyph &glyph, double alpha) {
  hb_glyph_extents_t e;
  if (!hb_font_get_glyph_extents(font.shaping, glyph.index, &e) || e.width == 0 || e.height == 0) return;
  hb_blob_t *blob = hb_ot_color_glyph_reference_png(font.shaping, glyph.index);
  unsigned length = 0;
  const char *data = hb_blob_get_data(blob, &length);
  if (data && length) {
    PngReader reader{data, length};
    cairo_surface_t *picture = cairo_image_surface_create_from_png_stream(readPng, &reader);
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS && w > 0 && h > 0) {
      const double unit = 1 / PimTextFont::unitsPerPixel;
      cairo_save(cr);
      // Layout space is y down; the extents are y up from the baseline.
      cairo_translate(cr, glyph.x + e.x_bearing * unit, glyph.y - e.y_bearing * unit);
      cairo_scale(cr, e.width * unit / w, -e.height * unit / h);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint_with_alpha(cr, alpha);
      cairo_restore(cr);
    }
    cairo_surface_destroy(picture);
  }
  hb_blob_destroy(blob);
}

}  // namespace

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
  // The glyphs in runs of one font: the text's own or a fallback.
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(line.glyphs.size());
  for (std::size_t i = 0; i < line.glyphs.size();) {
    const uint32_t f = line.glyphs[i].font;
    const PimTextFont &runFont = f < layout.fonts.size() ? *layout.fonts[f] : font;
    const std::size_t first = i;
    while (i < line.glyphs.size() && line.glyphs[i].font == f) ++i;
    if (hb_ot_color_has_png(runFont.face->shaping)) {
      for (std::size_t k = first; k < i; ++k) drawPicture(cr, runFont, line.glyphs[k], color.alpha);
      continue;
    }
    glyphs.clear();
    for (std::size_t k = first; k < i; ++k) glyphs.push_back({line.glyphs[k].index, line.glyphs[k].x, line.glyphs[k].y});
    cairo_set_font_face(cr, runFont.face->drawing);
    cairo_set_font_size(cr, runFont.pixelSize);
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  }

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
