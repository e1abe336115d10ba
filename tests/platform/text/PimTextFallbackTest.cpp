// Mixed-direction text and characters the font lacks: reading order, the fonts that draw each
// character, caret offsets, and the pixels drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/PimTextLayout.h"
#include "tests/platform/text/PimTextFontFixture.h"

namespace {

class PimTextFallbackTest : public PimTextFontTest {
 protected:
  void SetUp() override {
    PimTextFontTest::SetUp();
    if (HasFatalFailure()) return;
    PimTextFontFixture_checkFallbacks();
  }
};

// The PostScript names of the fonts that draw the glyphs of line 0, in drawing order.
std::vector<std::string> glyphFonts(const PimTextLayout &layout) {
  std::vector<std::string> names;
  for (const PimTextGlyph &g : layout.lines.at(0).glyphs) {
    std::string name = PimTextFont_getPostScriptName(*layout.fonts.at(g.font));
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

TEST_F(PimTextFallbackTest, EachCharacterIsDrawnByAFontThatHasIt) {
  struct Case {
    const char *name;
    std::u16string text;
    std::vector<std::string> fonts;  // in drawing order, runs of one font
  } cases[] = {
      {"latin", u"Hello", {"LiberationSans"}},
      {"hebrew, which the font has", u"\u05e9\u05dc\u05d5\u05dd", {"LiberationSans"}},
      {"arabic words keep their font across the space", u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0643", {"DejaVuSans"}},
      {"an arabic letter only one font has", u"\u0750", {"NotoSansArabic-Regular"}},
      {"cjk", u"\u6f22\u5b57\u304b\u306a", {"NotoSansCJK"}},
      {"an emoji comes in colour", u"a\U0001F600b", {"LiberationSans", "NotoColorEmoji", "LiberationSans"}},
      {"an emoji with a skin tone is one character", u"\U0001F44D\U0001F3FD", {"NotoColorEmoji"}},
      {"an emoji asked for as text", u"\u2764\uFE0E", {"DejaVuSans"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PimTextLayout layout = PimTextLayout_make(PimTextFont_open("Helvetica", 30), c.text);
    ASSERT_EQ(layout.lines.size(), 1u);
    std::vector<std::string> fonts = glyphFonts(layout);
    for (std::string &f : fonts)
      if (f.rfind("NotoSansCJK", 0) == 0) f = "NotoSansCJK";  // whichever of its languages comes first
    EXPECT_EQ(fonts, c.fonts);
    for (const PimTextGlyph &g : layout.lines[0].glyphs) EXPECT_NE(g.index, 0u) << "a missing-glyph box";
    EXPECT_GT(layout.lines[0].imageBounds.width, 0);
  }
  // A font that has an emoji as text still gives it up to a colour font, unless asked for text.
  PimTextLayout emoji = PimTextLayout_make(PimTextFont_open("DejaVuSans", 30), u"\U0001F600 \U0001F600\uFE0E");
  EXPECT_EQ(glyphFonts(emoji), (std::vector<std::string>{"NotoColorEmoji", "DejaVuSans"}));
  // No font has a private-use character: the text's own font draws its box.
  PimTextLayout none = PimTextLayout_make(PimTextFont_open("Helvetica", 30), u"\U0010FFFD");
  EXPECT_EQ(glyphFonts(none), std::vector<std::string>{"LiberationSans"});
}

TEST_F(PimTextFallbackTest, ARightToLeftRunReadsRightToLeftInsideLeftToRightText) {
  // "abc " then four Hebrew letters, then " def": the Hebrew letters are drawn right to left, so
  // their carets fall from the run's right end; the text around them reads left to right.
  PimTextLayout layout = PimTextLayout_make(PimTextFont_open("Helvetica", 30), u"abc \u05e9\u05dc\u05d5\u05dd def");
  ASSERT_EQ(layout.lines.size(), 1u);
  const std::vector<double> &caret = layout.lines[0].offsets;
  ASSERT_EQ(caret.size(), 13u);
  EXPECT_EQ(glyphFonts(layout), std::vector<std::string>{"LiberationSans"});
  for (int k = 0; k < 3; ++k) EXPECT_LT(caret[k], caret[k + 1]) << k;
  // The first Hebrew letter's caret is the run's right end: where the space after it begins.
  EXPECT_NEAR(caret[4], caret[8], 1e-9);
  for (int k = 4; k < 7; ++k) EXPECT_GT(caret[k], caret[k + 1]) << k;
  // The last letter's caret is its right edge, the run's left end past the first space.
  EXPECT_GT(caret[7], caret[3]);
  for (int k = 8; k < 12; ++k) EXPECT_LT(caret[k], caret[k + 1]) << k;
  EXPECT_NEAR(caret[12], layout.lines[0].width, 1e-9);
}

TEST_F(PimTextFallbackTest, ARightToLeftParagraphStartsAtItsRightEnd) {
  PimTextLayout layout = PimTextLayout_make(PimTextFont_open("Helvetica", 30), u"\u0645\u0631\u062d\u0628\u0627");
  ASSERT_EQ(layout.lines.size(), 1u);
  const PimTextLine &line = layout.lines[0];
  EXPECT_NEAR(line.offsets[0], line.width, 1e-9);
  EXPECT_EQ(line.offsets[5], 0);
  for (int k = 0; k < 5; ++k) EXPECT_GT(line.offsets[k], line.offsets[k + 1]) << k;
}

// The bitmap a layout draws with its line's origin at x, baseline 40.
std::vector<uint8_t> draw(const PimTextLayout &layout, double x) {
  PimTextBitmap bitmap(300, 60);
  EXPECT_TRUE(PimTextBitmap_drawLine(bitmap, layout, 0, PimTextAffine{}, x, 40, {1, 1, 1, 1}, false));
  return std::vector<uint8_t>(bitmap.pixels(), bitmap.pixels() + bitmap.bytesPerRow() * bitmap.height());
}

TEST_F(PimTextFallbackTest, FallbackRunsDrawAsTheirOwnFontDrawsThem) {
  // A run in mixed text is drawn pixel for pixel as its font draws it alone, at the run's place:
  // shaped in its own direction, and not as missing-glyph boxes.
  struct Case {
    const char *name;
    std::u16string before, run;
  } cases[] = {
      {"hebrew", u"ab ", u"\u05e9\u05dc\u05d5\u05dd"},
      {"arabic", u"ab ", u"\u0645\u0631\u062d\u0628\u0627"},
      {"cjk", u"ab ", u"\u6f22\u5b57\u304b\u306a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PimTextLayout mixed = PimTextLayout_make(PimTextFont_open("Helvetica", 30), c.before + c.run);
    const PimTextFontRef runFont = mixed.fonts.at(mixed.lines.at(0).glyphs.back().font);
    PimTextLayout alone = PimTextLayout_make(runFont, c.run);
    PimTextLayout lead = PimTextLayout_make(PimTextFont_open("Helvetica", 30), c.before);
    const double runStart = lead.lines[0].width;
    const std::vector<uint8_t> got = draw(mixed, 10), expected = draw(alone, 10 + runStart);
    // Compare right of the lead, where only the run has ink.
    const int from = int(std::ceil(10 + runStart)) + 1, stride = 300 * 4;  // ARGB32 rows need no padding at this width
    int compared = 0, inked = 0, differing = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = from; x < 300; ++x) {
        const std::size_t i = std::size_t(y) * stride + std::size_t(x) * 4 + 3;
        ++compared;
        inked += expected[i] > 0;
        differing += std::abs(int(got[i]) - int(expected[i])) > 8;
      }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(differing, 0) << "of " << compared;
  }
}

TEST_F(PimTextFallbackTest, EmojiAreDrawnInColour) {
  PimTextLayout layout = PimTextLayout_make(PimTextFont_open("Helvetica", 40), u"\U0001F600");
  PimTextBitmap bitmap(80, 60);
  ASSERT_TRUE(PimTextBitmap_drawLine(bitmap, layout, 0, PimTextAffine{}, 5, 45, {1, 1, 1, 1}, false));
  // White text would be grey wherever it is drawn; the face is yellow.
  int coloured = 0;
  for (uint32_t y = 0; y < bitmap.height(); ++y)
    for (uint32_t x = 0; x < bitmap.width(); ++x) {
      const uint8_t *p = bitmap.pixels() + y * bitmap.bytesPerRow() + x * 4;
      coloured += p[3] > 200 && p[2] > 200 && p[1] > 120 && p[0] < 80;
    }
  EXPECT_GT(coloured, 200);
}

}  // namespace
