// Text images and their cache, on the GL context.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "library/PimImageText.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlTextFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

// Makes text images on the GL context and checks three things about them: which requests share an
// image, what the pixels show, and who holds a reference. PimImage_makeText returns an image that
// the cache keeps, so equal pointers mean a shared cache entry, and a test that needs an image for
// longer puts it in a Held. The cache is shared by the whole program, and a sweep drops images
// while a test waits. Tests that count references therefore use texts of their own.
class PimImageTextTest : public PimGlTextTest {};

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

PimFont font(double points = 20, PimColor color = {1, 1, 1, 1}) {
  return PimFont_make(liberationSans(), points, 0, color, PimHorizontalAlignment_Left, 1, 1);
}

using Held = pim::Held<PimImage>;

TEST_F(PimImageTextTest, TheSameRequestGivesTheSameImageAndAnyChangedParameterANewOne) {
  PimImage first = PimImage_makeText("Same", font(), 1, 1, 0, INFINITY, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PimImage_makeText("Same", font(), 1, 1, 0, INFINITY, nullptr), first);
  // The requests above ran while only the cache held the image.
  Held keep(first);  // so that a new image can't reuse its address
  struct Change {
    const char *what, *text;
    // The cache compares the parameters, not the pictures: a rotation of 1e-7 or a wrap width that
    // the text fits into still makes a new image.
    PimFont font;
    float scale, verticalScale, rotation, wrapWidth;
  } changes[] = {
      {"text", "Same ", font(), 1, 1, 0, INFINITY},
      {"point size", "Same", font(21), 1, 1, 0, INFINITY},
      {"colour", "Same", font(20, {1, 0, 0, 1}), 1, 1, 0, INFINITY},
      {"backing scale", "Same", font(), 2, 1, 0, INFINITY},
      {"vertical scale", "Same", font(), 1, 1.5, 0, INFINITY},
      {"rotation by a hair", "Same", font(), 1, 1, 1e-7f, INFINITY},
      {"wrap width", "Same", font(), 1, 1, 0, 1},
  };
  std::vector<std::unique_ptr<Held>> made;
  for (const Change &c : changes) {
    PimImage other = PimImage_makeText(c.text, c.font, c.scale, c.verticalScale, c.rotation, c.wrapWidth, nullptr);
    EXPECT_NE(other, nullptr) << c.what;
    EXPECT_NE(other, first) << c.what;
    // Each new image stays held to the end of the test, whatever the cache does with it.
    made.push_back(std::make_unique<Held>(other));
  }
}

TEST_F(PimImageTextTest, TheImageIsTheRecordsSizeAndShowsTheTextUprightInItsColour) {
  PimFont red = font(40, {1, 0, 0, 1});
  PimPoint2d corners[4];
  Held image(PimImage_makeText("T", red, 1, 1, 0, INFINITY, corners));
  ASSERT_NE(image, nullptr);
  // The record is made from the same arguments as the image, so its sizes and corners are the ones
  // the image must have. It is retained and released by hand here.
  PimImageTextData data = PimImage_getTextImageData("T", red, 1, 1, 0, false);
  PimRetain(data);
  EXPECT_EQ(double(image->pixelsWide), data->width);
  EXPECT_EQ(double(image->pixelsHigh), data->height);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(corners[k].x, data->transformedCorners[k].x);
  PimRelease(data);

  const int w = int(image->pixelsWide), h = int(image->pixelsHigh);
  const unsigned char *bgra = PimImage_getBuffer(image, GL_BGRA);  // rows bottom first
  ASSERT_NE(bgra, nullptr);
  int widestRow = -1, widest = 0, opaque = 0;
  for (int y = 0; y < h; ++y) {
    int ink = 0;
    for (int x = 0; x < w; ++x) {
      // Rows follow each other without gaps, 4 bytes to a pixel: blue, green, red, alpha.
      const unsigned char *p = bgra + 4 * (y * w + x);
      // Only nearly opaque pixels are counted; the partly covered ones along the letter's edges
      // are passed over.
      if (p[3] > 200) {
        ++ink, ++opaque;
        EXPECT_GT(p[2], 200);  // red
        EXPECT_LT(p[1], 30);
        EXPECT_LT(p[0], 30);
      }
    }
    // Of rows equally wide the first is kept, which in a bottom-first image is the bar's lowest.
    if (ink > widest) widest = ink, widestRow = y;
  }
  EXPECT_GT(opaque, 50);
  // The T's bar, its widest part, is at the top: the upper part of a bottom-first image. The
  // bar's top lies one cap height below the ascent from the top edge.
  EXPECT_GT(widestRow, h / 2);
  EXPECT_GT(widest, 15);
}

TEST_F(PimImageTextTest, ShortLinesSitLeftCentredOrRightByTheFontsAlignment) {
  // The short second line's ink, as a share of the image width, for each alignment.
  auto shortLineCentre = [](PimHorizontalAlignment alignment) {
    PimFont f = PimFont_make(liberationSans(), 30, 0, PimColor{1, 1, 1, 1}, alignment, 1, 1);
    Held image(PimImage_makeText("WWWWWW\nI", f, 1, 1, 0, INFINITY, nullptr));
    const int w = int(image->pixelsWide), h = int(image->pixelsHigh);
    const unsigned char *bgra = PimImage_getBuffer(image, GL_BGRA);
    double sum = 0, count = 0;
    for (int y = 0; y < h / 2; ++y)  // the lower half of a bottom-first image: the second line
      for (int x = 0; x < w; ++x)
        if (bgra[4 * (y * w + x) + 3] > 128) sum += x, ++count;
    // The mean column of the ink is divided by the width. Without any ink the result is -1, which
    // fails all three comparisons below.
    return count > 0 ? sum / count / w : -1;
  };
  EXPECT_NEAR(shortLineCentre(PimHorizontalAlignment_Left), 0.02, 0.03);
  EXPECT_NEAR(shortLineCentre(PimHorizontalAlignment_Center), 0.5, 0.03);
  EXPECT_NEAR(shortLineCentre(PimHorizontalAlignment_Right), 0.98, 0.03);
}

TEST_F(PimImageTextTest, RectanglesAndSizesComeFromTheCorners) {
  PimRectangle r = PimImage_getTextRectangle("Measure", font(), 2, 1, M_PI / 2, INFINITY, true);
  // This record is laid out without the turn, so its height must appear as the rectangle's width
  // and its width as the height.
  PimImageTextData data = PimImage_getTextImageData("Measure", font(), 2, 1, 0, false);
  PimRetain(data);
  EXPECT_EQ(r.center.x, 0);
  EXPECT_NEAR(r.size.x, data->bounds.size.y, 1e-3);  // turned a quarter
  EXPECT_NEAR(r.size.y, data->bounds.size.x, 1e-3);

  PimPoint2d size = PimImageText_getTextSize("Measure", font(), 1600, 2);
  const double D = PimGraphicsWindowDefaultWidth;
  // The record is in pixels at scale 2 and the size in composition units, hence the factor 2 / (2
  // × D). The viewport width of 1600 doesn't enter into it.
  EXPECT_NEAR(size.x, 2 * data->bounds.size.x / (2 * D), 1e-5);
  EXPECT_NEAR(size.y, 2 * data->bounds.size.y / (2 * D), 1e-5);
  PimRelease(data);

  PimRectangle none = PimImage_getTextRectangle("", font(), 1, 1, 0, INFINITY, false);
  EXPECT_EQ(none.size.x, 0);
  EXPECT_EQ(none.size.y, 0);
  PimPoint2d noSize = PimImageText_getTextSize("", font(), 1024, 1);
  EXPECT_EQ(noSize.x, 0);
  EXPECT_EQ(noSize.y, 0);  // not 0 ÷ 0
}

TEST_F(PimImageTextTest, AWrapWidthInCompositionUnitsBreaksTheText) {
  // 0.25 units at scale 1 are 128 pixels: "wrap me" fits, "wrap me here and there" doesn't.
  PimRectangle one = PimImage_getTextRectangle("wrap me here and there", font(), 1, 1, 0, INFINITY, false);
  PimRectangle wrapped = PimImage_getTextRectangle("wrap me here and there", font(), 1, 1, 0, 0.25f, false);
  EXPECT_GT(one.size.x, 128);
  EXPECT_LE(wrapped.size.x, 128);
  // Twice the height of a single line means that the text was broken exactly once.
  EXPECT_NEAR(wrapped.size.y, 2 * one.size.y, 1);
}

TEST_F(PimImageTextTest, NothingIsMadeForEmptyTextsTinySizesOrUnusableNumbers) {
  // The tiny sizes are above zero, so a check for zero alone would let them through. NaN compares
  // false with everything and also passes a plain check for values that are too small.
  struct Case {
    const char *what, *text;
    double points;
    float scale, verticalScale, rotation;
  } cases[] = {
      {"no text", nullptr, 20, 1, 1, 0},
      {"empty text", "", 20, 1, 1, 0},
      {"point size", "x", 0.000001, 1, 1, 0},
      {"vertical scale", "x", 20, 1, 0.000001f, 0},
      {"negative vertical scale", "x", 20, 1, -1, 0},
      {"NaN point size", "x", NAN, 1, 1, 0},
      {"NaN rotation", "x", 20, 1, 1, NAN},
      {"zero backing scale", "x", 20, 0, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PimImage_makeText(c.text, font(c.points), c.scale, c.verticalScale, c.rotation, INFINITY, nullptr), nullptr)
        << c.what;
}

TEST_F(PimImageTextTest, ATextTooLargeForAnImageIsRefusedWithAMessage) {
  // The capture has to exist before the request, or the message would be missed.
  PimLogCapture log;
  // At this size the line height alone is 2355 × 5000 / 2048, about 5750 pixels, and four wide
  // letters make the image far wider than that.
  EXPECT_EQ(PimImage_makeText("WWWW", font(5000), 1, 1, 0, INFINITY, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Error: The text image would be"));
}

TEST_F(PimImageTextTest, AnImageNotAskedForIsReleasedByASweepAndAHolderKeepsIt) {
  Held image(PimImage_makeText("Sweep me", font(), 1, 1, 0, INFINITY, nullptr));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(PimHeap_getReferenceCount(image), 2);  // the cache's and ours
  // Waits for the outcome, whatever the machine's speed; the sweep comes within about 3 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop only reads the count. Requesting the text again would count as a use and could keep
  // the image in the cache.
  while (PimHeap_getReferenceCount(image) != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(PimHeap_getReferenceCount(image), 1);
  EXPECT_NE(PimImage_getBuffer(image, GL_BGRA), nullptr);
  PimImage again = PimImage_makeText("Sweep me", font(), 1, 1, 0, INFINITY, nullptr);
  // The old image is still held, so its address can't be taken by the new one and the comparison
  // means something. The pixels must be equal all the same.
  EXPECT_NE(again, image);
  EXPECT_TRUE(PimImage_areEqual(again, image));
}

TEST_F(PimImageTextTest, ThreadsAskingForTheSameMissingTextAllGetTheOneCachedImage) {
  // The list has its full size before any thread starts, and each thread writes only its own
  // element, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  std::vector<PimImage> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] { got[t] = PimImage_makeText("Race", font(33), 1, 1, 0, INFINITY, nullptr); });
  // All threads must have ended before their results are read.
  for (std::thread &thread : threads) thread.join();
  PimImage cached = PimImage_makeText("Race", font(33), 1, 1, 0, INFINITY, nullptr);
  ASSERT_NE(cached, nullptr);
  for (PimImage image : got) EXPECT_EQ(image, cached);
  // Eight threads and one more request leave a single reference, so none of the requests added one
  // of its own.
  EXPECT_EQ(PimHeap_getReferenceCount(cached), 1);  // the cache's only
}

TEST_F(PimImageTextTest, FiniReleasesTheCachedImagesAndTheCacheStartsAgainAfterwards) {
  Held image(PimImage_makeText("Finish", font(), 1, 1, 0, INFINITY, nullptr));
  ASSERT_EQ(PimHeap_getReferenceCount(image), 2);
  PimImageTextCache_fini();
  // Only the cache's reference is given up; the image lives on for its holder.
  EXPECT_EQ(PimHeap_getReferenceCount(image), 1);
  PimImageTextCache_fini();  // twice is harmless
  PimImage again = PimImage_makeText("Finish", font(), 1, 1, 0, INFINITY, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, image);
  // A second request finds the new image, so the cache is storing again and not just making
  // images.
  EXPECT_EQ(PimImage_makeText("Finish", font(), 1, 1, 0, INFINITY, nullptr), again);
}

}  // namespace
