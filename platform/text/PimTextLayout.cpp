// Layout: the text is cut into paragraphs at hard line breaks, each paragraph is shaped with
// HarfBuzz to measure it, broken greedily at ICU's line-break opportunities (at character
// boundaries where a word alone is too wide), and each line is shaped again on its own.

#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/core/PimLog.h"
#include "platform/text/PimTextFontInternal.h"

namespace {

struct BreakIteratorDeleter {
  void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorDeleter>;

struct BufferDeleter {
  void operator()(hb_buffer_t *buffer) const { hb_buffer_destroy(buffer); }
};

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

// A shaped run of a paragraph: glyphs placed from the run's origin, and the advance of each unit.
struct Shaped {
  std::vector<PimTextGlyph> glyphs;
  std::vector<double> advances;
};

Shaped shape(const PimTextFont &font, std::u16string_view paragraph, uint32_t start, uint32_t length, double spacing) {
  Shaped run;
  run.advances.assign(length, 0);
  if (length == 0) return run;
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const uint16_t *>(paragraph.data()), int(paragraph.size()),
                      start, int(length));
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
    run.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset * unit, -positions[i].y_offset * unit});
    pen += positions[i].x_advance * unit;
    if (i + 1 == count || infos[i + 1].cluster != infos[i].cluster)
      pen += spacing * charactersInCluster[std::min(infos[i].cluster - start, length - 1)];
  }
  return run;
}

PimTextRect inkBounds(const PimTextFont &font, const std::vector<PimTextGlyph> &glyphs) {
  const double unit = 1 / PimTextFont::unitsPerPixel;
  double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  for (const PimTextGlyph &g : glyphs) {
    hb_glyph_extents_t e;
    if (!hb_font_get_glyph_extents(font.shaping, g.index, &e) || e.width == 0 || e.height == 0) continue;
    double x0 = g.x + e.x_bearing * unit, x1 = x0 + e.width * unit;
    double y1 = -g.y + e.y_bearing * unit, y0 = y1 + e.height * unit;  // y up; the height is negative
    left = std::min({left, x0, x1}), right = std::max({right, x0, x1});
    bottom = std::min({bottom, y0, y1}), top = std::max({top, y0, y1});
  }
  if (left > right) return {0, 0, 0, 0};
  return {left, bottom, right - left, top - bottom};
}

// Where the paragraph's lines end, as unit indices after each line (breaks only at width).
std::vector<uint32_t> lineEnds(const PimTextFont &font, std::u16string_view paragraph, const PimTextLayoutOptions &options) {
  const auto length = uint32_t(paragraph.size());
  if (length == 0 || !(options.wrapWidth < INFINITY)) return {length};
  Shaped whole = shape(font, paragraph, 0, length, options.characterSpacing);
  std::vector<double> sum(length + 1, 0);
  for (uint32_t k = 0; k < length; ++k) sum[k + 1] = sum[k] + whole.advances[k];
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

PimTextLine makeLine(const PimTextFont &font, std::u16string_view paragraph, uint32_t paragraphStart, uint32_t from,
                     uint32_t to, uint32_t lineBreakLength, const PimTextLayoutOptions &options) {
  Shaped run = shape(font, paragraph, from, to - from, options.characterSpacing);
  PimTextLine line;
  line.start = paragraphStart + from;
  line.length = to - from + lineBreakLength;
  line.offsets.assign(line.length + 1, 0);
  for (uint32_t k = 0; k < to - from; ++k) line.offsets[k + 1] = line.offsets[k] + run.advances[k];
  for (uint32_t k = to - from; k < line.length; ++k) line.offsets[k + 1] = line.offsets[k];
  line.width = line.offsets[line.length];
  uint32_t visible = to;
  while (visible > from && isWhiteSpace(paragraph[visible - 1])) --visible;
  line.trailingWhitespaceWidth = line.width - line.offsets[visible - from];
  line.imageBounds = inkBounds(font, run.glyphs);
  line.glyphs = std::move(run.glyphs);
  return line;
}

}  // namespace

PimTextLayout PimTextLayout_make(const PimTextFontRef &font, std::u16string_view text, const PimTextLayoutOptions &options) {
  PimTextLayout layout;
  layout.font = font;
  layout.length = uint32_t(text.size());
  if (!font) return layout;
  for (uint32_t start = 0; start < text.size();) {
    uint32_t end = start;
    while (end < text.size() && !isHardBreak(text[end])) ++end;
    uint32_t lineBreak = end == text.size() ? 0 : (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
    std::u16string_view paragraph = text.substr(start, end - start);
    uint32_t from = 0;
    std::vector<uint32_t> ends = lineEnds(*font, paragraph, options);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      bool last = i + 1 == ends.size();
      layout.lines.push_back(makeLine(*font, paragraph, start, from, ends[i], last ? lineBreak : 0, options));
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
