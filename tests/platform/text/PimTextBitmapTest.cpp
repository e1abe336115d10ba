/*
 * Draws single lines of text into a PimTextBitmap and judges the result by its pixels. Each test
 * opens a font, makes a layout, draws one of its lines with a mapping, a position and a colour,
 * and then reads the memory back through at and inkExtent. Where the ink should be comes from the
 * layout's own bounds and the font's metrics, with a tolerance of a pixel or so for soft edges.
 * The last test covers drawing that is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/text/PimTextLayout.h"
#include "tests/platform/text/PimTextFontFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

class PimTextBitmapTest : public PimTextFontTest {};

struct Bgra {
  int b, g, r, a;
};
// The bytes lie in the order B, G, R, A, with row 0 first in memory. Nothing checks x and y, so
// callers must stay inside the bitmap.
Bgra at(const PimTextBitmap &bitmap, int x, int y) {
  const uint8_t *p = bitmap.pixels() + std::size_t(y) * bitmap.bytesPerRow() + std::size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The rows and columns that hold any ink.
struct Extent {
  // Start values that the first inked pixel replaces on all four sides. Without ink, right and
  // bottom stay at -1.
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
// Alpha of 64 or less doesn't count as ink, which leaves out the faint fringe of smoothed edges.
Extent inkExtent(const PimTextBitmap &bitmap) {
  Extent e;
  for (int y = 0; y < int(bitmap.height()); ++y)
    for (int x = 0; x < int(bitmap.width()); ++x)
      if (at(bitmap, x, y).a > 64) {
        e.left = std::min(e.left, x), e.right = std::max(e.right, x);
        e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
      }
  return e;
}

TEST_F(PimTextBitmapTest, ALineIsDrawnAtItsBaselineInTheColourPremultiplied) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 40);
  PimTextLayout layout = PimTextLayout_make(font, u"H");
  PimTextBitmap bitmap(60, 50);
  ASSERT_TRUE(bitmap.valid());
  ASSERT_TRUE(PimTextBitmap_drawLine(bitmap, layout, 0, PimTextAffine{}, 10, 40, {1, 0.5, 0, 1}, false));

  // The H stands on the baseline (row 40) and is cap height (27.5 pixels) tall, its ink where
  // the layout says.
  Extent e = inkExtent(bitmap);
  const PimTextRect &ink = layout.lines[0].imageBounds;
  EXPECT_NEAR(e.bottom, 39, 1);
  EXPECT_NEAR(e.top, 40 - ink.height, 1.5);
  EXPECT_NEAR(e.left, 10 + ink.x, 1.5);
  EXPECT_NEAR(e.right, 10 + ink.x + ink.width, 1.5);

  // Inside the left stem: opaque orange as B, G, R, A.
  Bgra stem = at(bitmap, int(10 + ink.x + 1.5), 30);
  EXPECT_EQ(stem.a, 255);
  EXPECT_EQ(stem.r, 255);
  EXPECT_NEAR(stem.g, 128, 1);
  EXPECT_EQ(stem.b, 0);
  Bgra outside = at(bitmap, 5, 5);
  EXPECT_EQ(outside.a, 0);
  EXPECT_EQ(outside.r, 0);
}

TEST_F(PimTextBitmapTest, TranslucentColoursArePremultiplied) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 40);
  PimTextLayout layout = PimTextLayout_make(font, u"H");
  PimTextBitmap bitmap(60, 50);
  ASSERT_TRUE(PimTextBitmap_drawLine(bitmap, layout, 0, PimTextAffine{}, 10, 40, {1, 1, 1, 0.5}, false));
  Bgra stem = at(bitmap, int(10 + layout.lines[0].imageBounds.x + 1.5), 30);
  // White at half alpha gives 0.5 x 255, about 128, in the colours as well. Colours that weren't
  // multiplied would still read 255.
  EXPECT_NEAR(stem.a, 128, 1);
  EXPECT_NEAR(stem.r, 128, 1);
  EXPECT_NEAR(stem.b, 128, 1);
}

TEST_F(PimTextBitmapTest, TheMappingIsAppliedAndAFlipPutsTheGlyphUpsideDownInMemory) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 40);
  // "L": its foot is the only wide part, so up and down can be told apart.
  PimTextLayout layout = PimTextLayout_make(font, u"L");
  PimTextBitmap upright(60, 60), flipped(60, 60);
  PimTextBitmap_drawLine(upright, layout, 0, PimTextAffine{}, 10, 45, {1, 1, 1, 1}, false);
  // Maps y to 60 - y, so the baseline at 45 lands at 15. A pixel row y covers y to y + 1 and
  // becomes row 59 - y, hence the 60 - 1 below.
  PimTextAffine flip{1, 0, 0, -1, 0, 60};
  PimTextBitmap_drawLine(flipped, layout, 0, flip, 10, 45, {1, 1, 1, 1}, false);
  Extent u = inkExtent(upright), f = inkExtent(flipped);
  EXPECT_NEAR(f.top, 60 - 1 - u.bottom, 1);
  EXPECT_NEAR(f.bottom, 60 - 1 - u.top, 1);
  auto rowInk = [](const PimTextBitmap &b, int y) {
    int n = 0;
    for (int x = 0; x < int(b.width()); ++x) n += at(b, x, y).a > 128;
    return n;
  };
  // Both rows lie one in from the edge of the ink, so that a half covered edge row doesn't spoil
  // the count.
  EXPECT_GT(rowInk(upright, u.bottom - 1), 3 * rowInk(upright, u.top + 1));  // the foot is at the bottom
  EXPECT_GT(rowInk(flipped, f.top + 1), 3 * rowInk(flipped, f.bottom - 1));  // and at the top when flipped
}

TEST_F(PimTextBitmapTest, UnderlineRunsBelowTheBaselineAcrossTheVisibleWidth) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 40);
  PimTextLayout layout = PimTextLayout_make(font, u"o o  ");
  PimTextBitmap plain(100, 60), underlined(100, 60);
  PimTextBitmap_drawLine(plain, layout, 0, PimTextAffine{}, 10, 40, {1, 1, 1, 1}, false);
  PimTextBitmap_drawLine(underlined, layout, 0, PimTextAffine{}, 10, 40, {1, 1, 1, 1}, true);
  PimTextFontMetrics m = PimTextFont_getMetrics(*font);
  // The position counts downwards from the baseline, so adding it gives a row below the letters,
  // where the plain line has no ink.
  int row = int(40 + m.underlinePosition);
  const PimTextLine &line = layout.lines[0];
  // The line's width includes the two blanks at its end, so they are taken off to find where the
  // underline must stop.
  int visibleEnd = int(10 + line.width - line.trailingWhitespaceWidth);
  EXPECT_EQ(at(plain, 12, row).a, 0);
  EXPECT_GT(at(underlined, 12, row).a, 100);
  EXPECT_GT(at(underlined, visibleEnd - 2, row).a, 100);
  EXPECT_EQ(at(underlined, visibleEnd + 3, row).a, 0);  // trailing blanks aren't underlined
}

TEST_F(PimTextBitmapTest, MissingLinesAndUnusableBitmapsAreRefused) {
  PimTextFontRef font = PimTextFont_open("LiberationSans", 20);
  PimTextLayout layout = PimTextLayout_make(font, u"x");
  PimTextBitmap bitmap(10, 10);
  PimLogCapture log;
  // The layout has one line, so index 1 is just past the end.
  EXPECT_FALSE(PimTextBitmap_drawLine(bitmap, layout, 1, PimTextAffine{}, 0, 0, {1, 1, 1, 1}, false));
  EXPECT_TRUE(log.contains("Error:"));
  PimTextBitmap none(0, 10), huge(100000, 10);
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(huge.valid());
  EXPECT_FALSE(PimTextBitmap_drawLine(none, layout, 0, PimTextAffine{}, 0, 0, {1, 1, 1, 1}, false));

  // Taken pixels are the caller's, and the bitmap draws no more.
  uint8_t *pixels = bitmap.takePixels();
  ASSERT_NE(pixels, nullptr);
  std::free(pixels);
  EXPECT_FALSE(PimTextBitmap_drawLine(bitmap, layout, 0, PimTextAffine{}, 0, 0, {1, 1, 1, 1}, false));
}

}  // namespace
