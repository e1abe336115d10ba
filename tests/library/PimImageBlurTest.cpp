/*
 * Checks the image blurs and the colour mapping against results worked out on the CPU. Several
 * blur tests start from one white pixel on black, so the output shows the blur's own kernel and
 * its alpha values should add up to 1. The expected kernels come from
 * PimImageBlur_calculateWeights, read back through the GL context, so those tests lean on the
 * curves that WeightCurves pins down. Results go into Held and are let go when a scope ends, which
 * the live-count tests rely on. The mapping tests compare 8-bit BGRA bytes premultiplied by alpha.
 */
#include "library/PimImageBlur.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "type/list/PimList_PimColor.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

class PimImageBlurTest : public PimGlTest {
 protected:
  // The weights image's values, read straight from its float texture.
  std::vector<float> weightsOf(PimInteger shape, PimReal radius) {
    Held<PimImage> weights(PimImageBlur_calculateWeights(shape, radius));
    if (!weights) return {};
    // The read below fills this vector with one float per texel across, so the weights image has
    // to be a single row.
    std::vector<float> values(weights->pixelsWide);
    // The lambda writes into values by reference, so perform has to have run it before the return.
    perform([&](PimGlContextRef) {
      glBindTexture(GL_TEXTURE_2D, weights->textureName);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, values.data());
      glBindTexture(GL_TEXTURE_2D, 0);
    });
    return values;
  }
};

// An odd side puts pixel 10 exactly in the centre, with 10 pixels of room on either side.
constexpr int side = 21, middle = 10;

// A float image, black but for one white pixel.
PimImage brightPixel(int x, int y, int width = side, int height = side) {
  std::vector<float> pixels(std::size_t(width * height) * 4, 0.f);
  // Colour and alpha all get 1, so the tests can follow the light through alpha alone. Pixel (15,
  // 10) of a 21-wide image starts at float (10 * 21 + 15) * 4 = 900.
  for (int c = 0; c < 4; ++c) pixels[std::size_t(y * width + x) * 4 + c] = 1;
  return pim::test::floatImageOf(pixels, width, height);
}

// The alpha channel of every pixel, rows bottom first.
std::vector<float> alphaOf(PimImage image) {
  std::vector<float> floats = pim::test::floatsOf(image), alpha;
  // Alpha is the fourth float of each RGBA pixel. An unreadable image gives an empty list, which
  // is why several tests assert the size before they index.
  for (std::size_t i = 3; i < floats.size(); i += 4) alpha.push_back(floats[i]);
  return alpha;
}

// The seed 0. makes the sum a double; with an integer 0 each partial sum would be cut to a whole
// number.
double total(const std::vector<float> &values) { return std::accumulate(values.begin(), values.end(), 0.); }

// The normalised separable kernel of the weights, per offset from the centre.
std::vector<double> kernelOf(const std::vector<float> &w) {
  // The centre counts once and each other weight twice, for its two sides, so that a full row sums
  // to 1. {1, 1, 1, .5} has the sum 1 + 2 * 2.5 = 6 and gives 1/6, 1/6, 1/6, 1/12. The list must
  // hold at least the centre weight.
  double sum = w[0];
  for (std::size_t i = 1; i < w.size(); ++i) sum += 2 * w[i];
  std::vector<double> k;
  for (float v : w) k.push_back(v / sum);
  return k;
}

// A weight list runs from the centre outwards, so its size is one more than the blur's reach in
// pixels. The Gaussian of radius 1 ends with the first weight no greater than 1/2550, at offset 3.
TEST_F(PimImageBlurTest, WeightCurves) {
  const std::vector<float> gaussian = weightsOf(PimImageBlur_Gaussian, 1);
  ASSERT_EQ(gaussian.size(), 4u);
  EXPECT_NEAR(gaussian[0], 0.5953, 1e-4);
  EXPECT_GT(gaussian[2], 1. / 2550);
  EXPECT_LE(gaussian[3], 1. / 2550);

  const std::vector<float> linear = weightsOf(PimImageBlur_Linear, 5);
  ASSERT_EQ(linear.size(), 8u);
  EXPECT_FLOAT_EQ(linear[0], 1);
  EXPECT_NEAR(linear[7], 1 - 7. / 8, 1e-6);

  // A fractional radius leaves its fraction as the last weight: 2.5 gives full weights up to
  // offset 2 and .5 at offset 3.
  EXPECT_EQ(weightsOf(PimImageBlur_Box, 2.5), (std::vector<float>{1, 1, 1, .5f}));
  EXPECT_EQ(weightsOf(PimImageBlur_Box, 3), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(weightsOf(PimImageBlur_Disc, 3), (std::vector<float>{1, 1, 1, 1}));
  // Huge radii stop at 16384 weights, which bounds the width of the weights image.
  EXPECT_EQ(weightsOf(PimImageBlur_Linear, 1e9).size(), 16384u);
  EXPECT_EQ(weightsOf(PimImageBlur_Box, 1e12).size(), 16384u);
}

TEST_F(PimImageBlurTest, RadiiThatDoNotBlurGiveTheImageItself) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  Held<PimImage> image(brightPixel(3, 3, 7, 7));
  EXPECT_EQ(PimImageBlur_blur(blur, nullptr, nullptr, PimImageBlur_Gaussian, false, 2, 1), nullptr);
  // Zero, tiny, negative, NaN and infinite radii all count as no blur. Pointers are compared, so
  // even with expanding on the caller gets the same object, not a copy or a larger image.
  for (double radius : {0., 0.00009, -4., std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Gaussian, true, radius, 1), image) << radius;
    EXPECT_EQ(PimImageBlur_blurDirectionally(blur, image, nullptr, PimImageBlur_Box, false, false, radius, 1, 0),
              image);
    EXPECT_EQ(
        PimImageBlur_blurRadially(blur, image, nullptr, PimImageBlur_Box, 0, 2, PimPoint2d{0, 0}, radius, 1, false),
        image);
  }
}

TEST_F(PimImageBlurTest, ExpandingGrowsByTheWeightCount) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  Held<PimImage> image(pim::test::solidImage(Bgra{0, 0, 255, 255}, 100, 50));
  Held<PimImage> grown(PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Gaussian, true, 1, 1));
  ASSERT_NE(grown, nullptr);
  // Radius 1 has 4 weights and reaches 3 pixels, so each side grows by 3: 100 + 6 and 50 + 6.
  EXPECT_EQ(grown->pixelsWide, 106u);
  EXPECT_EQ(grown->pixelsHigh, 56u);
  EXPECT_EQ(grown->internalFormat, uint32_t(GL_RGBA));  // the margin is transparent

  // The radius counts in points: at scale factor 2 it covers twice the pixels.
  image->scaleFactor = 2;
  Held<PimImage> retina(PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Gaussian, true, 1, 1));
  // Radius 1 in points is radius 2 in pixels here. The centre weight adds no margin, hence n - 1
  // per side.
  const uint64_t n = weightsOf(PimImageBlur_Gaussian, 2).size();
  EXPECT_EQ(retina->pixelsWide, 100 + 2 * (n - 1));
  EXPECT_EQ(retina->scaleFactor, 2.f);
}

// One white pixel spreads into the separable kernel of its weights, keeping its energy.
TEST_F(PimImageBlurTest, SeparableShapesSpreadOnePixelByTheirKernel) {
  struct Case {
    PimInteger shape;
    double radius;
  };
  Held<PimImageBlur> blur(PimImageBlur_make());
  Held<PimImage> image(brightPixel(middle, middle));
  // Expanding is off, so each reach has to stay within the 10 pixels around the centre; light past
  // the edge would be missing from the total.
  for (Case c : {Case{PimImageBlur_Gaussian, 2}, Case{PimImageBlur_Linear, 1.5}, Case{PimImageBlur_Box, 2.5}}) {
    SCOPED_TRACE(::testing::Message() << "shape " << c.shape << ", radius " << c.radius);
    Held<PimImage> out(PimImageBlur_blur(blur, image, nullptr, c.shape, false, c.radius, 1));
    ASSERT_NE(out, nullptr);
    // The input's float depth has to carry over: 8-bit steps of about 0.004 would swamp the
    // tolerance of 1e-5.
    EXPECT_EQ(PimImage_getColorDepth(out), PimImageColorDepth_32);
    const std::vector<float> alpha = alphaOf(out);
    ASSERT_EQ(alpha.size(), std::size_t(side * side));
    const std::vector<double> k = kernelOf(weightsOf(c.shape, c.radius));
    EXPECT_NEAR(total(alpha), 1, 1e-4);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const std::size_t dx = std::size_t(std::abs(x - middle)), dy = std::size_t(std::abs(y - middle));
        // A separable kernel is the product of its row and column weights: the box of 2.5 gives
        // 1/6 * 1/6, about 0.028, at the centre and 1/12 * 1/12, about 0.007, at offset (3, 3).
        // Offsets beyond the list expect 0, and the test for them keeps the indexes in range.
        const double expected = dx < k.size() && dy < k.size() ? k[dx] * k[dy] : 0;
        EXPECT_NEAR(alpha[std::size_t(y * side + x)], expected, 1e-5) << x << ", " << y;
      }
  }
}

// A disc is not a product of row and column weights, so kernelOf can't predict it. Its properties
// are checked instead.
TEST_F(PimImageBlurTest, DiscIsRoundSymmetricAndKeepsEnergy) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  Held<PimImage> image(brightPixel(middle, middle));
  Held<PimImage> out(PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Disc, false, 3, 1));
  ASSERT_NE(out, nullptr);
  const std::vector<float> alpha = alphaOf(out);
  ASSERT_EQ(alpha.size(), std::size_t(side * side));
  EXPECT_NEAR(total(alpha), 1, 1e-4);
  // Takes offsets from the bright pixel, -10 to 10 on each axis; at(0, 0) is index 10 * 21 + 10 =
  // 220.
  auto at = [&](int x, int y) { return alpha[std::size_t((middle + y) * side + middle + x)]; };
  for (int y = -5; y <= 5; ++y)
    for (int x = -5; x <= 5; ++x) {
      EXPECT_NEAR(at(x, y), at(-x, y), 1e-6);
      EXPECT_NEAR(at(x, y), at(x, -y), 1e-6);
      EXPECT_NEAR(at(x, y), at(y, x), 1e-6);
      // Radius 3 plus one pixel of edge is 4, and 16 is its square.
      if (x * x + y * y > 16) EXPECT_EQ(at(x, y), 0) << x << ", " << y;  // past the radius and its soft edge
    }
  EXPECT_NEAR(at(0, 0), at(2, 0), 1e-6);  // flat inside
  EXPECT_GT(at(0, 0), at(3, 0));          // soft at the rim
  EXPECT_GT(at(3, 0), 0);
}

TEST_F(PimImageBlurTest, DirectionalBlurFollowsItsAngleAndSymmetry) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  Held<PimImage> image(brightPixel(middle, middle));
  // At 0° sampling only towards −x, the pixel's light lands on its +x side only.
  Held<PimImage> oneSided(
      PimImageBlur_blurDirectionally(blur, image, nullptr, PimImageBlur_Box, false, false, 3, 1, 0));
  ASSERT_NE(oneSided, nullptr);
  std::vector<float> alpha = alphaOf(oneSided);
  EXPECT_NEAR(total(alpha), 1, 1e-4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float v = alpha[std::size_t(y * side + x)];
      // A box of radius 3 has four equal weights, so one side alone gives four samples of 1/4, at
      // x = 10 to 13.
      if (y == middle && x >= middle && x <= middle + 3)
        EXPECT_NEAR(v, 0.25, 1e-5) << x;
      else
        EXPECT_EQ(v, 0) << x << ", " << y;
    }
  // At 90° and symmetric, a column centred on the pixel.
  Held<PimImage> vertical(
      PimImageBlur_blurDirectionally(blur, image, nullptr, PimImageBlur_Box, true, false, 2, 1, 90));
  alpha = alphaOf(vertical);
  EXPECT_NEAR(total(alpha), 1, 1e-4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float v = alpha[std::size_t(y * side + x)];
      // The two directions share the centre sample: radius 2 gives 2 + 1 + 2 = 5 samples of 1/5,
      // in rows 8 to 12.
      EXPECT_NEAR(v, x == middle && std::abs(y - middle) <= 2 ? 0.2 : 0, 1e-5) << x << ", " << y;
    }
}

TEST_F(PimImageBlurTest, ExpandedBlurOfACornerLosesNothing) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  // From a corner, part of the kernel falls outside the image on both axes, so the total stays 1
  // only if the margin catches it.
  Held<PimImage> image(brightPixel(0, 0, 5, 5));
  Held<PimImage> out(PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Gaussian, true, 1, 1));
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->pixelsWide, 11u);
  const std::vector<float> alpha = alphaOf(out);
  EXPECT_NEAR(total(alpha), 1, 1e-4);
  const std::vector<double> k = kernelOf(weightsOf(PimImageBlur_Gaussian, 1));
  EXPECT_NEAR(alpha[3 * 11 + 3], k[0] * k[0], 1e-5);  // the pixel sits 3 in from the new corner
  // Index 0 is the far corner of the spread, 3 away from the pixel on both axes.
  EXPECT_NEAR(alpha[0], k[3] * k[3], 1e-6);
}

TEST_F(PimImageBlurTest, RadialBlurs) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  // The pixel sits 5 to the right of the centre, which gives it a ray to zoom along and a circle
  // to turn on.
  Held<PimImage> image(brightPixel(15, middle));
  // Zooming from the centre smears along the ray through it: the pixel's row and, through
  // linear sampling, the rows beside it; mirrored across the row.
  Held<PimImage> zoomed(
      PimImageBlur_blurRadially(blur, image, nullptr, PimImageBlur_Box, 0, 2, PimPoint2d{0, 0}, 4, 1, false));
  ASSERT_NE(zoomed, nullptr);
  std::vector<float> alpha = alphaOf(zoomed);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float v = alpha[std::size_t(y * side + x)];
      if (std::abs(y - middle) >= 2) EXPECT_EQ(v, 0) << x << ", " << y;
      // 2 * middle - y mirrors a row across the middle one: row 9 pairs with row 11.
      EXPECT_NEAR(v, alpha[std::size_t((2 * middle - y) * side + x)], 1e-5) << x << ", " << y;
    }
  EXPECT_GT(alpha[std::size_t(middle * side + 14)], 0);
  EXPECT_GT(alpha[std::size_t(middle * side + 16)], 0);
  // Column 5 is as far left of the centre as the pixel is to the right.
  EXPECT_EQ(alpha[std::size_t(middle * side + 5)], 0);  // nothing crosses the centre
  EXPECT_LT(alpha[std::size_t(middle * side + 15)], 1);

  // Rotating both ways around the centre mirrors across the pixel's row.
  Held<PimImage> spun(
      PimImageBlur_blurRadially(blur, image, nullptr, PimImageBlur_Box, 1, 2, PimPoint2d{0, 0}, 4, 1, false));
  ASSERT_NE(spun, nullptr);
  alpha = alphaOf(spun);
  double off = 0;
  for (int y = 1; y <= middle; ++y)
    for (int x = 0; x < side; ++x) {
      EXPECT_NEAR(alpha[std::size_t((middle + y) * side + x)], alpha[std::size_t((middle - y) * side + x)], 1e-5);
      // An image with no light off the middle row would pass the mirror check too, so this sum
      // shows that something did spread there.
      off += alpha[std::size_t((middle + y) * side + x)];
    }
  EXPECT_GT(off, 0);
}

TEST_F(PimImageBlurTest, ABlackMaskStopsTheBlurAndTheWrapModeCarriesOver) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  Held<PimImage> image(brightPixel(middle, middle));
  PimImage_setWrapMode(image, PimImageWrapMode_Repeat);
  // Opaque, so it is the black colour and not a missing alpha that stops the blur. The mask is 4
  // by 4 and the image 21 by 21: their sizes need not match.
  Held<PimImage> black(pim::test::solidImage(Bgra{0, 0, 0, 255}, 4, 4));
  Held<PimImage> masked(PimImageBlur_blur(blur, image, black, PimImageBlur_Gaussian, false, 3, 1));
  ASSERT_NE(masked, nullptr);
  const std::vector<float> alpha = alphaOf(masked);
  EXPECT_NEAR(alpha[std::size_t(middle * side + middle)], 1, 1e-5);
  // With 1 at the centre and a total of 1, no light is left for the other pixels.
  EXPECT_NEAR(total(alpha), 1, 1e-5);
  EXPECT_EQ(PimImage_getWrapMode(masked), PimImageWrapMode_Repeat);
}

TEST_F(PimImageBlurTest, NothingOutlivesACall) {
  Held<PimImage> image(brightPixel(middle, middle));
  { Held<PimImage> warm(PimImage_blur(image, 2)); }
  // Counted after a first blur, so that anything such a call sets up and keeps is already included
  // and doesn't look like a leak below.
  const std::size_t live = PimHeap_getLiveCount();
  {
    Held<PimImageBlur> blur(PimImageBlur_make());
    Held<PimImage> a(PimImageBlur_blur(blur, image, nullptr, PimImageBlur_Gaussian, true, 2, 1));
    // The image is its own mask here, so it is passed in two roles and both have to let go of it.
    Held<PimImage> b(PimImageBlur_blur(blur, image, image, PimImageBlur_Disc, true, 2, 0.5));
    Held<PimImage> c(PimImageBlur_blurDirectionally(blur, image, nullptr, PimImageBlur_Linear, true, true, 2, 0.5, 30));
    ASSERT_TRUE(a && b && c);
    // The image is the caller's alone again once the calls return: the shaders keep nothing.
    EXPECT_EQ(PimHeap_getReferenceCount(image), 1);
    for (PimShader shader : {blur->shader, blur->discShader})
      for (const char *name : {"texture", "mask", "gaussianWeights"})
        EXPECT_EQ(PimShader_getUniform_PimImage(shader, name), nullptr) << name;
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
  {
    Held<PimImage> quick(PimImage_blur(image, 2));
    ASSERT_NE(quick, nullptr);
    // The one extra value is the result itself.
    EXPECT_EQ(PimHeap_getLiveCount(), live + 1);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST_F(PimImageBlurTest, RectangleImagesBlurLikeTheirTwins) {
  Held<PimImageBlur> blur(PimImageBlur_make());
  std::vector<Bgra> pixels(81, Bgra{0, 0, 0, 255});
  // Index 40 is 4 * 9 + 4, the centre of the 9 by 9 image.
  pixels[40] = Bgra{255, 255, 255, 255};
  Held<PimImage> image(pim::test::imageOf(pixels, 9, 9));
  Held<PimImage> rect(PimImage_makeGlTextureRectangleCopy(image));
  ASSERT_NE(rect, nullptr);
  for (PimInteger shape : {PimImageBlur_Gaussian, PimImageBlur_Disc}) {
    Held<PimImage> twin(PimImageBlur_blur(blur, image, nullptr, shape, true, 2, 1));
    Held<PimImage> blurred(PimImageBlur_blur(blur, rect, nullptr, shape, true, 2, 1));
    ASSERT_TRUE(twin && blurred);
    EXPECT_TRUE(PimImage_areEqualWithinTolerance(twin, blurred, 1)) << shape;
  }
  Held<PimList_PimColor> red(PimListCreate_PimColor());
  PimListAppendValue_PimColor(red, PimColor{1, 0, 0, 1});
  Held<PimImage> mapped(PimImage_mapColors(rect, red, 1));
  // A single colour replaces every brightness, so even the black first pixel turns red. Just that
  // pixel's four bytes are compared, in BGRA order.
  const uint8_t expected[4] = {0, 0, 255, 255};
  EXPECT_TRUE(BytesNear(pim::test::bytesOf(mapped).data(), expected, 4));
}

// --- colour mapping ---

PimList_PimColor colorsOf(std::initializer_list<PimColor> colors) {
  // No colours give an empty list rather than null, so the tests can tell the two apart. The list
  // comes back unheld and each caller wraps it in a Held.
  PimList_PimColor list = PimListCreate_PimColor();
  for (PimColor c : colors) PimListAppendValue_PimColor(list, c);
  return list;
}

TEST_F(PimImageBlurTest, MappingOntoOneColourKeepsTransparency) {
  std::vector<Bgra> pixels = {Bgra{200, 10, 60, 255}, Bgra{0, 0, 0, 0}, Bgra{30, 180, 90, 255},
                              pim::test::premultipliedBytes(.2, .9, .4, .5)};
  Held<PimImage> image(pim::test::imageOf(pixels, 2, 2));
  Held<PimList_PimColor> red(colorsOf({PimColor{1, 0, 0, 1}}));
  Held<PimImage> out(PimImage_mapColors(image, red, 1));
  ASSERT_NE(out, nullptr);
  const std::vector<uint8_t> bytes = pim::test::bytesOf(out);
  // The last pixel's alpha is .5 * 255 = 127.5, rounded to 128, and premultiplied full red has the
  // same byte. The clear pixel stays zero throughout, without picking up any red.
  const uint8_t expected[4][4] = {{0, 0, 255, 255}, {0, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 128, 128}};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(BytesNear(&bytes[std::size_t(i) * 4], expected[i], 4)) << i;
}

// Black to white maps each pixel onto its own brightness; an amount of 0 maps nothing.
TEST_F(PimImageBlurTest, MappingIndexesTheGradientByBrightness) {
  std::vector<Bgra> pixels = {Bgra{200, 10, 60, 255}, Bgra{30, 180, 90, 255}, Bgra{255, 255, 255, 255},
                              pim::test::premultipliedBytes(.2, .9, .4, .5)};
  Held<PimImage> image(pim::test::imageOf(pixels, 2, 2));
  Held<PimList_PimColor> greys(colorsOf({PimColor{0, 0, 0, 1}, PimColor{1, 1, 1, 1}}));
  Held<PimImage> out(PimImage_mapColors(image, greys, 1));
  ASSERT_NE(out, nullptr);
  const std::vector<uint8_t> bytes = pim::test::bytesOf(out);
  for (int i = 0; i < 4; ++i) {
    const Bgra p = pixels[std::size_t(i)];
    const double a = p.a / 255.;
    // Dividing by alpha gives the brightness of the straight colour, and the next step
    // premultiplies it again. The first pixel gives 0.299 * 60 + 0.587 * 10 + 0.114 * 200 = 46.61,
    // so 47. A pixel with alpha 0 would divide by zero, so the list has none.
    const double lum = (0.299 * p.r + 0.587 * p.g + 0.114 * p.b) / 255. / a;
    const uint8_t v = uint8_t(std::lround(lum * a * 255));
    const uint8_t expected[4] = {v, v, v, p.a};
    EXPECT_TRUE(BytesNear(&bytes[std::size_t(i) * 4], expected, 4)) << i;
  }
  Held<PimImage> unchanged(PimImage_mapColors(image, greys, 0));
  // The 16 bytes are all four pixels; the cast relies on Bgra being four single bytes in the
  // buffer's order.
  EXPECT_TRUE(BytesNear(pim::test::bytesOf(unchanged).data(), reinterpret_cast<const uint8_t *>(pixels.data()), 16));
}

TEST_F(PimImageBlurTest, MappingWithoutColoursGivesTheImage) {
  Held<PimImage> image(pim::test::solidImage(Bgra{1, 2, 3, 255}, 2, 2));
  Held<PimList_PimColor> none(colorsOf({}));
  Held<PimList_PimColor> bright(colorsOf({PimColor{4, -2, 0.5f, 3}}));
  // Taken once the image and lists exist, so the final comparison covers the mapping calls alone.
  const std::size_t live = PimHeap_getLiveCount();
  EXPECT_EQ(PimImage_mapColors(image, nullptr, 1), image);
  EXPECT_EQ(PimImage_mapColors(image, none, 1), image);
  EXPECT_EQ(PimImage_mapColors(nullptr, none, 1), nullptr);
  // Components out of range are held to the strip's bytes.
  {
    Held<PimImage> out(PimImage_mapColors(image, bright, 1));
    // Red 4 and alpha 3 are held to 255 and green -2 to 0, while blue 0.5 becomes 128.
    const uint8_t expected[4] = {128, 0, 255, 255};
    EXPECT_TRUE(BytesNear(pim::test::bytesOf(out).data(), expected, 4));
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

}  // namespace
