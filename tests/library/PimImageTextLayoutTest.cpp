// The text-layout records: lines, bounds, corners and advances, without images.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "library/PimImageText.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/platform/text/PimTextFontFixture.h"

namespace {

// Lays out short texts with PimImage_getTextImageData and compares the records with figures
// computed from the font's own metrics. Each test takes one path: a text and a font go in, the
// record that comes back is held for the scope, and its counts, bounds, corners or advances are
// read. Lengths in a record are pixels, point size times backing scale; the last test checks
// lengths in composition units instead.
class PimImageTextLayoutTest : public PimTextFontTest {};

// Liberation Sans: ascender 1854, descender 434, line gap 67 of 2048 units per em.
double lineHeightAt(double pixels) { return (1854 + 434 + 67) * pixels / 2048; }
// At 40 pixels the ascent is 1854 × 40 / 2048 = 36.2 and the line height 46.0.
double ascentAt(double pixels) { return 1854 * pixels / 2048; }

// Font names are heap texts, as the cache retains them in its keys; held for the whole run.
PimText heldText(const char *s) {
  PimText t = PimText_make(s);
  PimText_retain(t);
  return t;
}

PimText liberationSans() {
  static PimText name = heldText("LiberationSans");
  return name;
}
PimText dejaVuSans() {
  static PimText name = heldText("DejaVuSans");
  return name;
}

PimFont font(double points = 20, double lineSpacing = 1) {
  return PimFont_make(liberationSans(), points, 0, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Right, 1, lineSpacing);
}

// A record held for the scope.
using Held = pim::Held<PimImageTextData>;

double minY(const PimRectangle &r) { return r.center.y - r.size.y / 2; }
double minX(const PimRectangle &r) { return r.center.x - r.size.x / 2; }

TEST_F(PimImageTextLayoutTest, OneLineIsMeasuredInPixelsAtTheBackingScale) {
  Held d(PimImage_getTextImageData("Hello", font(20), 2, 1, 0, false));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(PimHeap_getReferenceCount(d), 1);  // new records come unheld
  EXPECT_EQ(d->lineCount, 1u);
  EXPECT_EQ(d->lineCounts[0], 5u);
  EXPECT_EQ(d->charCount, 5u);
  EXPECT_NEAR(d->lineHeight, lineHeightAt(40), 1e-3);
  // The first baseline is y = 0 and y grows downwards, so the top edge lies at minus the ascent,
  // -36.2 here.
  EXPECT_NEAR(minY(d->bounds), -ascentAt(40), 1e-3);
  EXPECT_NEAR(d->bounds.size.y, lineHeightAt(40), 1e-3);
  EXPECT_NEAR(minX(d->bounds), 0, 1e-6);  // the ink starts right of the origin; the rectangle at 0
  EXPECT_NEAR(d->bounds.size.x, d->lineXOrigins[0] + d->lineWidths[0], 1e-3);
  // The image size is rounded up to whole pixels, plus 2: a height of 45.996 gives 46 + 2 = 48.
  EXPECT_EQ(d->width, std::ceil(double(d->bounds.size.x)) + 2);
  EXPECT_EQ(d->height, std::ceil(double(d->bounds.size.y)) + 2);
  EXPECT_EQ(d->horizontalAlignment, int32_t(PimHorizontalAlignment_Right));
  EXPECT_EQ(d->anchor, 0);
  double advances = std::accumulate(d->charAdvance, d->charAdvance + 5, 0.0);
  EXPECT_GT(advances, d->lineWidths[0]);  // the ink lies within the advances
  EXPECT_LT(advances, d->lineWidths[0] + 10);
}

TEST_F(PimImageTextLayoutTest, ATextEndingInALineFeedHasAnEmptyLastLineWithinItsHeight) {
  Held d(PimImage_getTextImageData("ab\n", font(), 1, 1, 0, false));
  ASSERT_EQ(d->lineCount, 2u);
  // The line feed counts with the line it ends: a, b and the line feed make 3 units.
  EXPECT_EQ(d->lineCounts[0], 3u);
  EXPECT_EQ(d->lineCounts[1], 0u);
  EXPECT_EQ(d->lineWidths[1], 0);
  EXPECT_NEAR(d->bounds.size.y, 2 * lineHeightAt(20), 1e-3);
}

TEST_F(PimImageTextLayoutTest, LineSpacingStretchesTheHeightOfLaterLines) {
  Held d(PimImage_getTextImageData("a\nb", font(20, 2), 1, 1, 0, false));
  ASSERT_EQ(d->lineCount, 2u);
  // The first line keeps its plain height and the second takes twice that: 1 + 2 = 3 line heights,
  // 69.0 pixels.
  EXPECT_NEAR(d->bounds.size.y, 3 * lineHeightAt(20), 1e-3);
}

TEST_F(PimImageTextLayoutTest, TrailingWhiteSpaceWidensTheLineOnlyWhenAsked) {
  Held without(PimImage_getTextImageData("ab  ", font(), 1, 1, 0, false));
  Held with(PimImage_getTextImageData("ab  ", font(), 1, 1, 0, true));
  EXPECT_GT(with->lineBounds[0].size.x, without->lineBounds[0].size.x + 5);
  EXPECT_GT(with->bounds.size.x, without->bounds.size.x + 5);
  // lineWidths measures the ink, so the two spaces leave it alone while the rectangles grow.
  EXPECT_EQ(with->lineWidths[0], without->lineWidths[0]);
}

TEST_F(PimImageTextLayoutTest, AQuarterTurnPutsTheCornersOnTheBoxAsExpected) {
  Held flat(PimImage_getTextImageData("Turn", font(), 1, 1, 0, false));
  Held d(PimImage_getTextImageData("Turn", font(), 1, 1, M_PI / 2, false));
  const float w = flat->bounds.size.x, h = flat->bounds.size.y;
  // The turn takes a point (x, y) of the flat box to (y, w - x): the corner (w, 0) lands on (0, 0)
  // and (0, h) on (h, w). The corners keep their order.
  const PimPoint2d expected[4] = {{0, w}, {0, 0}, {h, 0}, {h, w}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(d->transformedCorners[k].x, expected[k].x, 1e-3) << k;
    EXPECT_NEAR(d->transformedCorners[k].y, expected[k].y, 1e-3) << k;
  }
  EXPECT_NEAR(d->transformedBounds.size.x, h, 1e-3);
  EXPECT_NEAR(d->transformedBounds.size.y, w, 1e-3);
  // The slack keeps a height that rounding left a hair above a whole number from counting as one
  // more pixel.
  EXPECT_EQ(d->width, std::ceil(double(h) - 1e-4) + 2);
  // The untransformed bounds stay as they were; an unrotated text's corners are its box's.
  EXPECT_NEAR(d->bounds.size.x, w, 1e-6);
  const PimPoint2d box[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(flat->transformedCorners[k].x, box[k].x, 1e-3) << k;
}

TEST_F(PimImageTextLayoutTest, VerticalScaleStretchesOnlyTheTransformedHeight) {
  Held d(PimImage_getTextImageData("Tall", font(), 1, 3, 0, false));
  EXPECT_NEAR(d->transformedBounds.size.y, 3 * d->bounds.size.y, 1e-3);
  EXPECT_NEAR(d->transformedBounds.size.x, d->bounds.size.x, 1e-3);
  // The line rectangles take the vertical scale, unlike the record's overall bounds.
  EXPECT_NEAR(d->lineBounds[0].size.y, 3 * lineHeightAt(20), 1e-3);
}

TEST_F(PimImageTextLayoutTest, AdvancesCountUtf16UnitsThroughAstralCharactersAndCombiningMarks) {
  PimFont dejavu = PimFont_make(dejaVuSans(), 20, 0, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Left, 1, 1);
  // a, U+1D400 (two units), e + U+0301 (two units), b
  Held d(PimImage_getTextImageData("a\xF0\x9D\x90\x80" "e\xCC\x81" "b", dejavu, 1, 1, 0, false));
  ASSERT_EQ(d->charCount, 6u);
  EXPECT_EQ(d->lineCounts[0], 6u);
  // A character's whole advance sits on its first unit, here 0, 1, 3 and 5. The second surrogate
  // at 2 and the combining mark at 4 get 0, so a sum over units counts each character once.
  for (int k : {0, 1, 3, 5}) EXPECT_GT(d->charAdvance[k], 1) << k;
  EXPECT_EQ(d->charAdvance[2], 0);
  EXPECT_EQ(d->charAdvance[4], 0);
}

TEST_F(PimImageTextLayoutTest, CharacterSpacingIsInPointsAtTheBackingScale) {
  PimFont spaced = font();
  spaced.characterSpacing = 1.5;  // half a point size, 10 points, 20 pixels at scale 2
  Held plain(PimImage_getTextImageData("xy", font(), 2, 1, 0, false));
  Held wide(PimImage_getTextImageData("xy", spaced, 2, 1, 0, false));
  EXPECT_NEAR(wide->charAdvance[0], plain->charAdvance[0] + 20, 1e-3);
}

TEST_F(PimImageTextLayoutTest, NoTextOrNoSizeGivesNoRecord) {
  // A null text is treated like an empty one. A point size or backing scale of 0 leaves 0 pixels
  // to measure with.
  EXPECT_EQ(PimImage_getTextImageData(nullptr, font(), 1, 1, 0, false), nullptr);
  EXPECT_EQ(PimImage_getTextImageData("", font(), 1, 1, 0, false), nullptr);
  EXPECT_EQ(PimImage_getTextImageData("x", font(0), 1, 1, 0, false), nullptr);
  EXPECT_EQ(PimImage_getTextImageData("x", font(), 0, 1, 0, false), nullptr);
}

TEST_F(PimImageTextLayoutTest, UnitsFollowTheDefaultWindowWidth) {
  const double D = PimGraphicsWindowDefaultWidth;
  EXPECT_DOUBLE_EQ(PimImageText_getVerticalScale(2048, 2), 2048 / 2 / D);
  // A line of 46 pixels at backing scale 2 is 2 × 46 / (2 × D) units high; the viewport width of
  // 800 has no part in the result.
  EXPECT_NEAR(PimImageText_getLineHeight(font(20), 800, 2), 2 * lineHeightAt(40) / (2 * D), 1e-9);
  EXPECT_EQ(PimImageText_getLineHeight(font(20), 0, 0), 0);
}

}  // namespace
