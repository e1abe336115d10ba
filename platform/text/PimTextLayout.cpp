// Layout: the text is cut into paragraphs at hard line breaks; each character (grapheme cluster)
// gets its font, the text's own or the first fallback that has it; each paragraph gets its
// bidirectional levels from ICU. A paragraph is shaped with HarfBuzz in runs of one direction and
// one font to measure it, broken greedily at ICU's line-break opportunities (at character
// boundaries where a word alone is too wide), and each line is put in visual order and shaped
// again run by run.

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "platform/base/PimLog.h"
#include "platform/text/PimTextFontInternal.h"

namespace {

struct BreakIteratorDeleter {
  void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorDeleter>;

struct BufferDeleter {
  void operator()(hb_buffer_t *buffer) const { hb_buffer_destroy(buffer); }
};

struct BidiDeleter {
  void operator()(UBiDi *bidi) const { ubidi_close(bidi); }
};
using Bidi = std::unique_ptr<UBiDi, BidiDeleter>;

BreakIterator openBreaks(UBreakIteratorType type, std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator *iterator = ubrk_open(type, "", reinterpret_cast<const UChar *>(text.data()),
                                       int32_t(text.size()), &status);
  if (U_FAILURE(status)) {
    PIM_LOG("Error: ICU couldn't make a break iterator (%s).", u_errorName(status));
    return nullptr;
  }
  return BreakIterator(iterator);
}

bool isHardBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isWhiteSpace(char16_t c) { return u_isUWhiteSpace(c); }

// A paragraph with the font of each unit (an index into the layout's fonts) and its bidirectional
// levels; without levels (ICU failed) it reads left to right.
struct Paragraph {
  std::u16string_view text;
  std::vector<uint32_t> fontOf;
  Bidi bidi;
  bool rightToLeft = false;
  bool isRightToLeft(uint32_t unit) const {
    UBiDiLevel level = bidi ? ubidi_getLevelAt(bidi.get(), int32_t(unit)) : 0;
    return level & 1;
  }
};

uint32_t fontIndex(PimTextLayout &layout, const PimTextFontRef &font) {
  for (uint32_t i = 0; i < layout.fonts.size(); ++i)
    if (layout.fonts[i]->face == font->face) return i;
  layout.fonts.push_back(font);
  return uint32_t(layout.fonts.size() - 1);
}

// Of no script of its own: spaces, punctuation, digits, emoji, combining marks.
bool isCommon(std::u32string_view character) {
  for (char32_t c : character) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(UChar32(c), &status);
    if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED) return false;
  }
  return true;
}

// Each character's font: the layout's own when it has the character; a character of no script
// stays in the fallback font of the script before it when that one has it (so a space between
// two Arabic words is the Arabic font's); else the first fallback that has it; else the layout's
// own, which draws its missing-glyph box.
void assignFonts(PimTextLayout &layout, Paragraph &p) {
  const auto n = uint32_t(p.text.size());
  p.fontOf.assign(n, 0);
  auto characters = openBreaks(UBRK_CHARACTER, p.text);
  if (!characters) return;
  uint32_t scriptFont = 0;  // the fallback of the last character that has a script
  for (int32_t b = ubrk_first(characters.get()), e = ubrk_next(characters.get()); e != UBRK_DONE;
       b = e, e = ubrk_next(characters.get())) {
    std::u32string character;
    for (int32_t i = b; i < e;) {
      UChar32 c;
      U16_NEXT(p.text.data(), i, e, c);
      character.push_back(char32_t(c));
    }
    const bool common = isCommon(character);
    uint32_t chosen = 0;
    if (common && scriptFont != 0 && PimTextFont_covers(*layout.fonts[scriptFont], character))
      chosen = scriptFont;
    else if (auto fallback = PimTextFont_openFallback(*layout.fonts[0], character))
      chosen = fontIndex(layout, fallback);
    std::fill(p.fontOf.begin() + b, p.fontOf.begin() + e, chosen);
    if (!common) scriptFont = chosen;
  }
}

void findLevels(Paragraph &p) {
  UErrorCode status = U_ZERO_ERROR;
  Bidi bidi(ubidi_openSized(int32_t(p.text.size()), 0, &status));
  if (U_SUCCESS(status))
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar *>(p.text.data()), int32_t(p.text.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
  if (U_FAILURE(status)) {
    PIM_LOG("Error: ICU couldn't find the text's reading order (%s).", u_errorName(status));
    return;
  }
  p.rightToLeft = ubidi_getParaLevel(bidi.get()) & 1;
  p.bidi = std::move(bidi);
}

// A shaped run of one font and one direction: glyphs placed from the run's origin (left to
// right, as drawn), the advance of each unit in reading order, and the run's width.
struct Shaped {
  std::vector<PimTextGlyph> glyphs;
  std::vector<double> advances;
  double width = 0;
};

Shaped shape(const PimTextFont &font, uint32_t fontIndex, std::u16string_view paragraph, uint32_t start,
             uint32_t length, bool rightToLeft, double spacing) {
  Shaped run;
  run.advances.assign(length, 0);
  if (length == 0) return run;
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const uint16_t *>(paragraph.data()), int(paragraph.size()),
                      start, int(length));
  hb_buffer_set_direction(buffer.get(), rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(font.shaping, buffer.get(), nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  const double unit = 1 / PimTextFont::unitsPerPixel;

  // Which units begin a cluster, and a cluster's width.
  std::vector<char> clusterStart(length, 0);
  std::vector<double> clusterWidth(length, 0);
  for (unsigned i = 0; i < count; ++i) {
    uint32_t c = std::min(infos[i].cluster - start, length - 1);
    clusterStart[c] = 1;
    clusterWidth[c] += positions[i].x_advance * unit;
  }
  std::vector<char> characterStart(length + 1, 0);
  if (auto characters = openBreaks(UBRK_CHARACTER, paragraph.substr(start, length)))
    for (int32_t b = ubrk_first(characters.get()); b != UBRK_DONE; b = ubrk_next(characters.get()))
      characterStart[std::size_t(b)] = 1;
  else
    std::fill(characterStart.begin(), characterStart.end(), 1);

  // A cluster's width is shared among its characters, each share on the character's first unit.
  std::vector<int> charactersInCluster(length, 0);
  for (uint32_t c = 0; c < length;) {
    uint32_t end = c + 1;
    while (end < length && !clusterStart[end]) ++end;
    int characters = 1;
    for (uint32_t k = c + 1; k < end; ++k) characters += characterStart[k];
    charactersInCluster[c] = characters;
    double share = clusterWidth[c] / characters;
    for (uint32_t k = c; k < end; ++k)
      if (k == c || characterStart[k]) run.advances[k] = share + spacing;
    c = end;
  }

  double pen = 0;
  run.glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    run.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset * unit, -positions[i].y_offset * unit, fontIndex});
    pen += positions[i].x_advance * unit;
    if (i + 1 == count || infos[i + 1].cluster != infos[i].cluster)
      pen += spacing * charactersInCluster[std::min(infos[i].cluster - start, length - 1)];
  }
  run.width = pen;
  return run;
}

// Calls piece(start, end, font) for the stretches of [from, to) in one font, in reading order.
template <class Piece>
void eachFontPiece(const Paragraph &p, uint32_t from, uint32_t to, Piece piece) {
  for (uint32_t s = from; s < to;) {
    uint32_t e = s + 1;
    while (e < to && p.fontOf[e] == p.fontOf[s]) ++e;
    piece(s, e, p.fontOf[s]);
    s = e;
  }
}

PimTextRect inkBounds(const PimTextLayout &layout, const std::vector<PimTextGlyph> &glyphs) {
  const double unit = 1 / PimTextFont::unitsPerPixel;
  double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  for (const PimTextGlyph &g : glyphs) {
    hb_glyph_extents_t e;
    if (!hb_font_get_glyph_extents(layout.fonts[g.font]->shaping, g.index, &e) || e.width == 0 || e.height == 0) continue;
    double x0 = g.x + e.x_bearing * unit, x1 = x0 + e.width * unit;
    double y1 = -g.y + e.y_bearing * unit, y0 = y1 + e.height * unit;  // y up; the height is negative
    left = std::min({left, x0, x1}), right = std::max({right, x0, x1});
    bottom = std::min({bottom, y0, y1}), top = std::max({top, y0, y1});
  }
  if (left > right) return {0, 0, 0, 0};
  return {left, bottom, right - left, top - bottom};
}

// Where the paragraph's lines end, as unit indices after each line (breaks only at width).
std::vector<uint32_t> lineEnds(const PimTextLayout &layout, const Paragraph &p, const PimTextLayoutOptions &options) {
  const std::u16string_view paragraph = p.text;
  const auto length = uint32_t(paragraph.size());
  if (length == 0 || !(options.wrapWidth < INFINITY)) return {length};
  // Measured in runs of one direction, and within them of one font.
  std::vector<double> sum(length + 1, 0);
  for (uint32_t s = 0; s < length;) {
    uint32_t e = s + 1;
    while (e < length && p.isRightToLeft(e) == p.isRightToLeft(s)) ++e;
    eachFontPiece(p, s, e, [&](uint32_t a, uint32_t b, uint32_t font) {
      Shaped run = shape(*layout.fonts[font], font, paragraph, a, b - a, p.isRightToLeft(a), options.characterSpacing);
      for (uint32_t k = a; k < b; ++k) sum[k + 1] = sum[k] + run.advances[k - a];
    });
    s = e;
  }
  auto fits = [&](uint32_t from, uint32_t to) {
    while (to > from && isWhiteSpace(paragraph[to - 1])) --to;  // trailing white space hangs
    return sum[to] - sum[from] <= options.wrapWidth + 1e-9;
  };
  auto words = openBreaks(UBRK_LINE, paragraph);
  auto characters = openBreaks(UBRK_CHARACTER, paragraph);
  if (!words || !characters) return {length};

  std::vector<uint32_t> ends;
  for (uint32_t from = 0; from < length;) {
    uint32_t to = 0;
    for (int32_t b = ubrk_following(words.get(), int32_t(from)); b != UBRK_DONE && fits(from, uint32_t(b));
         b = ubrk_following(words.get(), b))
      to = uint32_t(b);
    if (to == 0) {  // not even one word fits: as many characters as fit, at least one
      to = uint32_t(ubrk_following(characters.get(), int32_t(from)));
      for (int32_t b = ubrk_following(characters.get(), int32_t(to)); b != UBRK_DONE && fits(from, uint32_t(b));
           b = ubrk_following(characters.get(), b))
        to = uint32_t(b);
    }
    ends.push_back(to);
    from = to;
  }
  return ends;
}

// The line's runs of one direction in visual order (left to right), as logical ranges.
struct VisualRun {
  uint32_t start, length;
  bool rightToLeft;
};
std::vector<VisualRun> visualRuns(const Paragraph &p, uint32_t from, uint32_t to) {
  if (from == to) return {};
  if (p.bidi) {
    UErrorCode status = U_ZERO_ERROR;
    Bidi line(ubidi_openSized(int32_t(to - from), 0, &status));
    if (U_SUCCESS(status)) ubidi_setLine(p.bidi.get(), int32_t(from), int32_t(to), line.get(), &status);
    const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(line.get(), &status) : 0;
    if (U_SUCCESS(status)) {
      std::vector<VisualRun> runs;
      for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0, length = 0;
        UBiDiDirection direction = ubidi_getVisualRun(line.get(), i, &start, &length);
        runs.push_back({from + uint32_t(start), uint32_t(length), direction == UBIDI_RTL});
      }
      return runs;
    }
    PIM_LOG("Error: ICU couldn't put a line in reading order (%s).", u_errorName(status));
  }
  return {{from, to - from, false}};
}

PimTextLine makeLine(const PimTextLayout &layout, const Paragraph &p, uint32_t paragraphStart, uint32_t from,
                     uint32_t to, uint32_t lineBreakLength, const PimTextLayoutOptions &options) {
  const std::u16string_view paragraph = p.text;
  PimTextLine line;
  line.start = paragraphStart + from;
  line.length = to - from + lineBreakLength;
  line.offsets.assign(line.length + 1, 0);
  std::vector<double> advances(to - from, 0);
  double pen = 0;
  for (const VisualRun &run : visualRuns(p, from, to)) {
    std::vector<std::array<uint32_t, 3>> pieces;
    eachFontPiece(p, run.start, run.start + run.length,
                  [&](uint32_t a, uint32_t b, uint32_t font) { pieces.push_back({a, b, font}); });
    if (run.rightToLeft) std::reverse(pieces.begin(), pieces.end());
    for (const auto &[a, b, font] : pieces) {
      Shaped shaped = shape(*layout.fonts[font], font, paragraph, a, b - a, run.rightToLeft, options.characterSpacing);
      for (PimTextGlyph g : shaped.glyphs) {
        g.x += pen;
        line.glyphs.push_back(g);
      }
      double before = 0;
      for (uint32_t k = a; k < b; ++k) {
        advances[k - from] = shaped.advances[k - a];
        line.offsets[k - from] = run.rightToLeft ? pen + shaped.width - before : pen + before;
        before += shaped.advances[k - a];
      }
      pen += shaped.width;
    }
  }
  line.width = pen;
  for (uint32_t k = to - from; k <= line.length; ++k) line.offsets[k] = p.rightToLeft ? 0 : line.width;
  uint32_t visible = to;
  while (visible > from && isWhiteSpace(paragraph[visible - 1])) --visible;
  line.trailingWhitespaceWidth = 0;
  for (uint32_t k = visible; k < to; ++k) line.trailingWhitespaceWidth += advances[k - from];
  line.imageBounds = inkBounds(layout, line.glyphs);
  return line;
}

}  // namespace

PimTextLayout PimTextLayout_make(const PimTextFontRef &font, std::u16string_view text, const PimTextLayoutOptions &options) {
  PimTextLayout layout;
  layout.font = font;
  layout.length = uint32_t(text.size());
  if (!font) return layout;
  layout.fonts.push_back(font);
  for (uint32_t start = 0; start < text.size();) {
    uint32_t end = start;
    while (end < text.size() && !isHardBreak(text[end])) ++end;
    uint32_t lineBreak = end == text.size() ? 0 : (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
    Paragraph paragraph;
    paragraph.text = text.substr(start, end - start);
    assignFonts(layout, paragraph);
    findLevels(paragraph);
    uint32_t from = 0;
    std::vector<uint32_t> ends = lineEnds(layout, paragraph, options);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      bool last = i + 1 == ends.size();
      layout.lines.push_back(makeLine(layout, paragraph, start, from, ends[i], last ? lineBreak : 0, options));
      from = ends[i];
    }
    start = end + lineBreak;
  }
  return layout;
}

std::u16string PimText_utf8ToUtf16(std::string_view text) {
  std::u16string units(text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 has bytes
  int32_t length = 0, substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar *>(units.data()), int32_t(units.size()), &length, text.data(),
                       int32_t(text.size()), 0xFFFD, &substitutions, &status);
  units.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? std::size_t(length) : 0);
  return units;
}

PimTextLayout PimTextLayout_makeFromUtf8(const PimTextFontRef &font, std::string_view text,
                                         const PimTextLayoutOptions &options) {
  return PimTextLayout_make(font, PimText_utf8ToUtf16(text), options);
}

double PimTextLayout_getLineHeight(const PimTextLayout &layout) {
  if (!layout.font) return 0;
  PimTextFontMetrics m = PimTextFont_getMetrics(*layout.font);
  return m.ascent + m.descent + m.leading;
}

PimTextRect PimTextLine_getTypographicBounds(const PimTextLayout &layout, const PimTextLine &line) {
  double ascent = layout.font ? PimTextFont_getMetrics(*layout.font).ascent : 0;
  return {0, -ascent, line.width - line.trailingWhitespaceWidth, PimTextLayout_getLineHeight(layout)};
}

PimTextRect PimTextLayout_getTypographicBounds(const PimTextLayout &layout) {
  double width = 0;
  for (const PimTextLine &line : layout.lines) width = std::max(width, line.width - line.trailingWhitespaceWidth);
  double ascent = layout.font ? PimTextFont_getMetrics(*layout.font).ascent : 0;
  return {0, -ascent, width, PimTextLayout_getLineHeight(layout) * double(layout.lines.size())};
}
