/*
 * Checks image resizing in two layers. The geometry tests feed plain numbers to the scale, offset
 * and size arithmetic and use no GL fixture, while the others resize through a PimImageResize and
 * mostly compare the pixels read back. The same fit and fill fractions that the first test expects
 * decide which rows stay clear and which columns survive in the rendered images. Sources are small
 * solid images or ramps, so the expected bytes can be worked out by hand.
 */
#include "library/PimImageResize.h"

#include <cmath>
#include <vector>

#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "tests/support/PimLogCapture.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

class PimImageResizeTest : public PimGlTest {};

TEST(PimImageResizeGeometryTest, ScaleAndOffsetPerMode) {
  struct Case {
    PimSizingMode mode;
    uint64_t w0, h0;
    int64_t w, h;
    PimPoint2d scale, offset;
  };
  // The numbers fit (p - offset) * scale as the source position for a target position p from 0 to
  // 1. Fitting 200x100 into 100x100 has scale 2 and offset .25 on y, so p = .25 gives 0 and p =
  // .75 gives 1, with margins beyond. Filling has .5 and -.5 on x and so shows the source from .25
  // to .75.
  const Case cases[] = {
      {PimSizingMode_Fit, 200, 100, 100, 100, {1, 2}, {0, .25f}},        // letterbox
      {PimSizingMode_Fit, 100, 200, 100, 100, {2, 1}, {.25f, 0}},        // pillarbox
      {PimSizingMode_Fill, 200, 100, 100, 100, {.5f, 1}, {-.5f, 0}},     // crops the sides
      {PimSizingMode_Fill, 100, 200, 100, 100, {1, .5f}, {0, -.5f}},     // crops top and bottom
      {PimSizingMode_Stretch, 200, 100, 37, 91, {1, 1}, {0, 0}},
      {PimSizingMode_Proportional, 200, 100, 37, 91, {1, 1}, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << ": " << c.w0 << "x" << c.h0 << " into " << c.w << "x" << c.h);
    PimPoint2d scale, offset;
    PimImageResize_getScaleAndOffset(c.mode, c.w0, c.h0, c.w, c.h, &scale, &offset);
    EXPECT_FLOAT_EQ(scale.x, c.scale.x);
    EXPECT_FLOAT_EQ(scale.y, c.scale.y);
    EXPECT_FLOAT_EQ(offset.x, c.offset.x);
    EXPECT_FLOAT_EQ(offset.y, c.offset.y);
  }
}

TEST(PimImageResizeGeometryTest, ProportionalNeverEnlarges) {
  struct Case {
    uint64_t w0, h0;
    int64_t w, h, expectedW, expectedH;
  };
  // The smaller ratio decides, capped at 1: 200x100 into 150x40 takes .4 rather than .75 and gives
  // 80x40. For 7x3 into 5x100 the height comes to 2.14 and ends as 2. Tiny, zero and negative
  // limits still give sides of at least 1.
  const Case cases[] = {
      {200, 100, 400, 400, 200, 100}, {200, 100, 100, 400, 100, 50}, {200, 100, 1, 1, 1, 1},
      {200, 100, 400, 50, 100, 50},   {200, 100, 150, 40, 80, 40},   {7, 3, 5, 100, 5, 2},
      {200, 100, 0, 0, 1, 1},         {200, 100, -5, 30, 1, 1},      {3, 7, INT64_MIN, INT64_MIN, 1, 1},
  };
  for (const Case &c : cases) {
    // No case expects 0, so an output that isn't written shows up as a failure.
    int64_t w = 0, h = 0;
    PimImageResize_getProportionalSize(c.w0, c.h0, c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.expectedW) << c.w0 << "x" << c.h0 << " into " << c.w << "x" << c.h;
    EXPECT_EQ(h, c.expectedH) << c.w0 << "x" << c.h0 << " into " << c.w << "x" << c.h;
  }
}

// Rows of a resized solid image: which are the picture and which the transparent margin.
TEST_F(PimImageResizeTest, FitLetterboxesAndFillCrops) {
  Held<PimImageResize> resizer(PimImageResize_make());
  const Bgra red{0, 0, 255, 255};
  Held<PimImage> wide(pim::test::solidImage(red, 4, 2));

  Held<PimImage> fitted(PimImageResize_resize(wide, resizer, PimSizingMode_Fit, 4, 4));
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->pixelsWide, 4u);
  EXPECT_EQ(fitted->pixelsHigh, 4u);
  const std::vector<uint8_t> bytes = pim::test::bytesOf(fitted);
  const uint8_t clear[4] = {0, 0, 0, 0}, picture[4] = {0, 0, 255, 255};
  // The 4x2 picture takes half of the height, rows 1 and 2, which leaves rows 0 and 3 as margin.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_TRUE(BytesNear(&bytes[std::size_t(y * 4 + x) * 4], y == 0 || y == 3 ? clear : picture, 4))
          << x << ", " << y;

  // Filling shows the centre half of a gradient's width: columns 1 and 2 of four.
  std::vector<Bgra> columns;
  for (int y = 0; y < 2; ++y)
    for (uint8_t x = 0; x < 4; ++x) columns.push_back(Bgra{uint8_t(60 * x), 0, 0, 255});
  Held<PimImage> gradient(pim::test::imageOf(columns, 4, 2));
  Held<PimImage> filled(PimImageResize_resize(gradient, resizer, PimSizingMode_Fill, 2, 2));
  ASSERT_NE(filled, nullptr);
  const std::vector<uint8_t> crop = pim::test::bytesOf(filled);
  EXPECT_EQ(filled->internalFormat, uint32_t(GL_RGBA));
  // Byte 0 of a pixel is blue, which holds the ramp. The first target centre, .25, maps to (.25 +
  // .5) * .5 = .375 of the width, or 1.5 texels: the exact centre of column 1, so 60 arrives
  // unmixed. The second lands on the centre of column 2, with 120.
  EXPECT_NEAR(crop[0], 60, 1);
  EXPECT_NEAR(crop[4], 120, 1);
}

// Stretching samples linearly between texel centres, edges clamped: computed here per pixel.
TEST_F(PimImageResizeTest, StretchOfOddSizesInterpolates) {
  const int w0 = 3, h0 = 5, w = 7, h = 3;
  std::vector<Bgra> pixels;
  for (int y = 0; y < h0; ++y)
    for (int x = 0; x < w0; ++x) pixels.push_back(Bgra{uint8_t(100 * x), uint8_t(50 * y), 128, 255});
  Held<PimImage> source(pim::test::imageOf(pixels, w0, h0));
  Held<PimImageResize> resizer(PimImageResize_make());
  Held<PimImage> out(PimImageResize_resize(source, resizer, PimSizingMode_Stretch, w, h));
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->pixelsWide, uint64_t(w));
  ASSERT_EQ(out->pixelsHigh, uint64_t(h));
  const std::vector<uint8_t> bytes = pim::test::bytesOf(out);
  auto linear = [](double position, int count, double step) {  // a texel ramp of value step × index
    // Texel i has its centre at (i + .5) / count, hence the - 0.5, and the clamp gives positions
    // outside the outer centres the edge value. From 3 columns to 7, x = 0 gives -0.29, held to 0,
    // and x = 2 gives 0.57, so 57.
    double t = std::clamp(position * count - 0.5, 0., double(count - 1));
    return t * step;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t expected[4] = {uint8_t(std::lround(linear((x + .5) / w, w0, 100))),
                                   uint8_t(std::lround(linear((y + .5) / h, h0, 50))), 128, 255};
      EXPECT_TRUE(BytesNear(&bytes[std::size_t(y * w + x) * 4], expected, 4, 2)) << x << ", " << y;
    }
}

TEST_F(PimImageResizeTest, RectangleImagesUseTheirOwnShader) {
  Held<PimImage> source(pim::test::solidImage(Bgra{10, 200, 30, 255}, 5, 3));
  Held<PimImage> rect(PimImage_makeGlTextureRectangleCopy(source));
  ASSERT_NE(rect, nullptr);
  ASSERT_EQ(rect->textureTarget, uint64_t(GL_TEXTURE_RECTANGLE));
  Held<PimImageResize> resizer(PimImageResize_make());
  Held<PimImage> out(PimImageResize_resize(rect, resizer, PimSizingMode_Stretch, 9, 4));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->textureTarget, uint64_t(GL_TEXTURE_2D));
  // Rectangle textures are addressed in texels instead of 0 to 1, so their shader needs the
  // source's size, 5x3, and not the target's 9x4. The pointer leads into the shader's own
  // uniforms, which is why the loop takes references: a copy would be gone after it.
  const PimShaderUniform *size = nullptr;
  for (const PimShaderUniform &u : resizer->shaderRect->uniforms)
    if (std::string(u.name) == "textureSize") size = &u;
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->value.floats[0], 5.f);
  EXPECT_EQ(size->value.floats[1], 3.f);
  const uint8_t expected[4] = {10, 200, 30, 255};
  const std::vector<uint8_t> bytes = pim::test::bytesOf(out);
  for (std::size_t i = 0; i < 9 * 4; ++i) EXPECT_TRUE(BytesNear(&bytes[i * 4], expected, 4)) << i;
}

TEST_F(PimImageResizeTest, SizesThatGiveNoImage) {
  Held<PimImageResize> resizer(PimImageResize_make());
  Held<PimImage> source(pim::test::solidImage(Bgra{1, 2, 3, 255}, 4, 4));
  EXPECT_EQ(PimImageResize_resize(nullptr, resizer, PimSizingMode_Stretch, 4, 4), nullptr);
  // Proportional is not in this list because it raises such sizes to 1 instead of refusing them.
  for (PimSizingMode mode : {PimSizingMode_Stretch, PimSizingMode_Fit, PimSizingMode_Fill}) {
    EXPECT_EQ(PimImageResize_resize(source, resizer, mode, 0, 4), nullptr) << mode;
    EXPECT_EQ(PimImageResize_resize(source, resizer, mode, -3, 4), nullptr) << mode;
    EXPECT_EQ(PimImageResize_resize(source, resizer, mode, 4, -1), nullptr) << mode;
  }
  // Proportional sizing keeps at least one pixel.
  Held<PimImage> tiny(PimImageResize_resize(source, resizer, PimSizingMode_Proportional, -3, 0));
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(tiny->pixelsWide, 1u);
  EXPECT_EQ(tiny->pixelsHigh, 1u);
}

TEST_F(PimImageResizeTest, AnUnknownTargetIsAnError) {
  Held<PimImageResize> resizer(PimImageResize_make());
  Held<PimImage> source(pim::test::solidImage(Bgra{1, 2, 3, 255}, 4, 4));
  const uint64_t target = source->textureTarget;
  source->textureTarget = GL_TEXTURE_CUBE_MAP;
  // Capturing has to start before the call that logs.
  PimLogCapture log;
  // EXPECT lets the test go on after a failure; ASSERT would leave before the real target is put
  // back, and the image would be released with the wrong one.
  EXPECT_EQ(PimImageResize_resize(source, resizer, PimSizingMode_Stretch, 2, 2), nullptr);
  source->textureTarget = target;
  EXPECT_TRUE(log.contains("Error: Unknown texture target GL_TEXTURE_CUBE_MAP."));
}

}  // namespace
