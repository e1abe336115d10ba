#pragma once
// Text layout and drawing: fonts by PostScript name (fontconfig, with our own alias file on top of
// the machine's configuration), their metrics (FreeType), lines broken with ICU at a wrap width,
// put in reading order by ICU's bidirectional algorithm and shaped run by run with HarfBuzz,
// characters the font lacks drawn from fontconfig's fallback fonts, and lines drawn into 8-bit
// BGRA bitmaps with Cairo.
//
//   PimTextFontRef font = PimTextFont_open("Helvetica", 36);
//   PimTextLayout layout = PimTextLayout_make(font, u"Hello world", {.wrapWidth = 120});
//   PimTextBitmap bitmap(200, 100);
//   PimTextBitmap_drawLine(bitmap, layout, 0, PimTextAffine{}, 0, 40, {1, 1, 1, 1}, false);
//
// Lengths and positions count UTF-16 units. Layout space is in pixels with y down and each line's
// baseline at y 0; ink bounds are y up from the baseline, as type designers measure them.
// Every function may be called on any thread; fonts and layouts are immutable once made.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PimTextFont;
using PimTextFontRef = std::shared_ptr<const PimTextFont>;

struct PimTextFontMetrics {
  double ascent;              // above the baseline, positive
  double descent;             // below the baseline, positive
  double leading;             // extra space between lines
  double underlinePosition;   // centre of the underline below the baseline, positive
  double underlineThickness;
};

// --- fonts ---

// The face whose PostScript name is the name; else what the alias file (and then the machine's
// configuration) substitutes for it; the empty name gives the default face ("Helvetica"). Null
// (logged) only for a size that isn't finite and above 0, or when the machine has no font at all.
PimTextFontRef PimTextFont_open(std::string_view postScriptName, double pixelSize);

// Whether the font has a glyph for every code point of the character (a grapheme cluster) that
// needs one; joiners, variation selectors and controls need none.
bool PimTextFont_covers(const PimTextFont &font, std::u32string_view character);
// Null when the font covers the character; else, at the font's size, the first font of
// fontconfig's list for the font's family (nearest first) that covers it, or null when none does.
// An emoji that shows as a picture looks for a colour font first, even when the font has it.
PimTextFontRef PimTextFont_openFallback(const PimTextFont &font, std::u32string_view character);

PimTextFontMetrics PimTextFont_getMetrics(const PimTextFont &font);
double PimTextFont_getPixelSize(const PimTextFont &font);
// Of the face that was chosen.
std::string PimTextFont_getPostScriptName(const PimTextFont &font);
std::string PimTextFont_getFamilyName(const PimTextFont &font);
std::string PimTextFont_getFilePath(const PimTextFont &font);

// --- layout ---

struct PimTextLayoutOptions {
  double wrapWidth = std::numeric_limits<double>::infinity();  // lines break to fit; +inf: only at line breaks
  double characterSpacing = 0;                                 // pixels added after each character
};

struct PimTextRect {
  double x, y, width, height;
};

struct PimTextGlyph {
  uint32_t index;     // in its font
  double x, y;        // origin in layout space, from the line's origin
  uint32_t font = 0;  // which of the layout's fonts
};

struct PimTextLine {
  uint32_t start;   // first unit in the text
  uint32_t length;  // units, the trailing white space and the line break included
  // Caret x before each unit, from start to start + length (length + 1 values): the leading edge
  // of the unit's character in its reading direction (its left edge left to right, its right edge
  // right to left), so the difference to the next unit is negative inside a right-to-left run.
  // The other units of a character (a surrogate's second half, combining marks) sit at its
  // trailing edge; the last value (and the line break's) is the line's end in the paragraph's
  // direction: the width, or 0 for a right-to-left paragraph.
  std::vector<double> offsets;
  double width;                    // advance width, trailing white space included
  double trailingWhitespaceWidth;  // of the white space (and line break) that ends the line
  PimTextRect imageBounds;         // ink of the glyphs, y up; all 0 for a line without ink
  std::vector<PimTextGlyph> glyphs;
};

struct PimTextLayout {
  PimTextFontRef font;
  std::vector<PimTextFontRef> fonts;  // what the glyphs name: the font first, then its fallbacks
  uint32_t length = 0;  // units of the text
  // One per line of the text; a text that ends in a line break has no empty line after it.
  std::vector<PimTextLine> lines;
};

PimTextLayout PimTextLayout_make(const PimTextFontRef &font, std::u16string_view text,
                                 const PimTextLayoutOptions &options = {});
// Ill-formed UTF-8 becomes U+FFFD.
PimTextLayout PimTextLayout_makeFromUtf8(const PimTextFontRef &font, std::string_view text,
                                         const PimTextLayoutOptions &options = {});
std::u16string PimText_utf8ToUtf16(std::string_view text);

// Ascent + descent + leading.
double PimTextLayout_getLineHeight(const PimTextLayout &layout);
// In layout space from the line's origin: (0, -ascent, width without trailing white space, line height).
PimTextRect PimTextLine_getTypographicBounds(const PimTextLayout &layout, const PimTextLine &line);
// The lines stacked one line height apart from the first line's origin.
PimTextRect PimTextLayout_getTypographicBounds(const PimTextLayout &layout);

// --- drawing ---

// Maps layout space to bitmap pixels, as cairo_matrix_t does: (xx x + xy y + x0, yx x + yy y + y0).
struct PimTextAffine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

struct PimTextColor {
  double red, green, blue, alpha;  // not premultiplied, 0 to 1
};

// Premultiplied 8-bit BGRA pixels (byte order B, G, R, A), cleared to transparent; pixel row y is
// row y in memory. One owner of the pixels and of the Cairo surface that draws into them.
class PimTextBitmap {
 public:
  PimTextBitmap(uint32_t width, uint32_t height);  // valid() is false when the memory can't be had
  ~PimTextBitmap();
  PimTextBitmap(const PimTextBitmap &) = delete;
  PimTextBitmap &operator=(const PimTextBitmap &) = delete;

  bool valid() const { return pixels_ != nullptr; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bytesPerRow() const { return stride_; }
  const uint8_t *pixels() const { return pixels_; }
  // Hands the pixels over (free them with std::free); the bitmap draws nothing more.
  uint8_t *takePixels();

 private:
  friend bool PimTextBitmap_drawLine(PimTextBitmap &, const PimTextLayout &, std::size_t, const PimTextAffine &,
                                     double, double, const PimTextColor &, bool);
  uint32_t width_, height_, stride_ = 0;
  uint8_t *pixels_ = nullptr;
  struct _cairo_surface *surface_ = nullptr;
};

// Draws line `line` of the layout with its origin at (x, y) in layout space, mapped into the
// bitmap by toPixels, in the colour; underlined below its glyphs when asked. False (logged) for a
// line that isn't there or a bitmap that can't draw.
bool PimTextBitmap_drawLine(PimTextBitmap &bitmap, const PimTextLayout &layout, std::size_t line,
                            const PimTextAffine &toPixels, double x, double y, const PimTextColor &color,
                            bool underline);
