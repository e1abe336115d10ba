/*
 * Blends small images on the GPU and compares the result with the same formulas worked out here in
 * double precision. expectedBytes turns premultiplied bytes into straight colours, has blendColors
 * mix them either channel by channel or through hue, saturation and lightness, and composites the
 * outcome back into premultiplied bytes. The tests run every mode over opaque and translucent
 * pairs, then turn to what a formula alone doesn't settle: absent images, differing sizes and
 * colour depths, divisions by zero, rectangle textures and the blenders' names.
 */
#include "library/PimImageBlend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

class PimImageBlendTest : public PimGlTest {};

// Also carries hue, saturation and lightness, in r, g and b in that order, each from 0 to 1. So
// hb.b in blendColors is a lightness and not a blue.
struct Rgb {
  double r, g, b;
};

// --- the blend formulas, in double precision ---

Rgb hslOf(Rgb c) {
  const double high = std::max({c.r, c.g, c.b}), low = std::min({c.r, c.g, c.b});
  const double l = (high + low) / 2;
  // A grey has no hue, and returning here also keeps the divisions by d, and by a zero sum for
  // black, from happening.
  if (high == low) return {0, 0, l};
  const double d = high - low;
  // The divisor changes at half lightness so that saturation stays within 1. For (.2, .6, .9) the
  // lightness is .55 and d is .7, which gives .7 / .9 = .78.
  const double s = l > .5 ? d / (2 - high - low) : d / (high + low);
  double h;
  // The largest channel picks a third of the colour circle, counted in sixths, and the other two
  // place the hue within it. Reds that lean to blue would come out negative, hence the 6. For (.2,
  // .6, .9) this is (.2 - .6) / .7 + 4 = 3.43, and a hue of .571.
  if (high == c.r)
    h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
  else if (high == c.g)
    h = (c.b - c.r) / d + 2;
  else
    h = (c.r - c.g) / d + 4;
  return {h / 6, s, l};
}

// One channel's value at place t on the colour circle: it rises from p to q over a sixth, stays at
// q up to a half, falls back by two thirds and rests at p. One wrap is enough, because t is a hue
// in 0 to 1 moved by at most a third.
double hueToRgb(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1. / 6) return p + (q - p) * 6 * t;
  if (t < 1. / 2) return q;
  if (t < 2. / 3) return p + (q - p) * (2. / 3 - t) * 6;
  return p;
}

Rgb rgbOf(Rgb hsl) {
  if (hsl.g == 0) return {hsl.b, hsl.b, hsl.b};
  // p and q are the lowest and highest channel of the result. Undoing the example from hslOf, a
  // hue of .571, saturation .78 and lightness .55 give q = .9 and p = .2, and hueToRgb then
  // returns .2, .6 and .9.
  const double q = hsl.b < .5 ? hsl.b * (1 + hsl.g) : hsl.b + hsl.g - hsl.b * hsl.g, p = 2 * hsl.b - q;
  return {hueToRgb(p, q, hsl.r + 1. / 3), hueToRgb(p, q, hsl.r), hueToRgb(p, q, hsl.r - 1. / 3)};
}

// The plain form, clamped and with f = 1 set apart to avoid dividing by zero. Only vividLight uses
// it; the colour dodge mode itself has a formula in channel that takes in the opacity.
double colorDodge(double b, double f) { return f == 1 ? f : std::min(b / (1 - f), 1.); }
double colorBurn(double b, double f) { return f == 0 ? f : std::max(1 - (1 - b) / f, 0.); }
double overlay(double b, double f) { return b < .5 ? 2 * b * f : 1 - 2 * (1 - b) * (1 - f); }
// Each half of the foreground's range is stretched to 0 to 1 first. With b = .2 and f = .7 it is a
// dodge by .4, so .2 / .6 = .33.
double vividLight(double b, double f) { return f < .5 ? colorBurn(b, 2 * f) : colorDodge(b, 2 * (f - .5)); }

// Works on straight, not premultiplied, values. Some modes leave 0 to 1, such as subtract below it
// and linear dodge above it, and expectedBytes clamps them. A mode with no case here yields the
// plain foreground.
double channel(PimBlendMode mode, double b, double f, double fa) {
  switch (mode) {
    case PimBlendMode_Multiply: return b * f;
    case PimBlendMode_DarkerComponents: return std::min(b, f);
    case PimBlendMode_LinearBurn: return b + f - 1;
    case PimBlendMode_ColorBurn: return colorBurn(b, f);
    case PimBlendMode_Screen: return 1 - (1 - b) * (1 - f);
    case PimBlendMode_LighterComponents: return std::max(b, f);
    case PimBlendMode_LinearDodge: return b + f;
    // The opacity belongs inside the divisor here, so a faded foreground dodges less. With b = .1,
    // f = .85 and fa = .6 the result is .1 / .49 = .2. A divisor of zero gives 1, or 0 over black.
    case PimBlendMode_ColorDodge: return 1 - f * fa > 0 ? b / (1 - f * fa) : (b > 0 ? 1 : 0);
    case PimBlendMode_Overlay: return overlay(b, f);
    case PimBlendMode_SoftLight:
      // The two halves meet at f = .5, where both give b.
      return f < .5 ? 2 * b * f + b * b * (1 - 2 * f) : std::sqrt(b) * (2 * f - 1) + 2 * b * (1 - f);
    case PimBlendMode_HardLight: return overlay(f, b);
    case PimBlendMode_VividLight: return vividLight(b, f);
    case PimBlendMode_LinearLight: return f < .5 ? std::max(b + 2 * f - 1, 0.) : std::min(b + 2 * (f - .5), 1.);
    case PimBlendMode_PinLight: return f < .5 ? std::min(2 * f, b) : std::max(2 * (f - .5), b);
    // The result jumps from 0 to 1 at the threshold, so a tiny rounding difference near it would
    // flip a whole channel. This is why the test colours keep clear of it.
    case PimBlendMode_HardMix: return vividLight(b, f) < .5 ? 0 : 1;
    case PimBlendMode_Difference: return std::fabs(b - f);
    case PimBlendMode_Exclusion: return b + f - 2 * b * f;
    case PimBlendMode_Subtract: return b - f;
    case PimBlendMode_Divide: return f == 0 ? 0 : b / f;
    case PimBlendMode_Power: return b <= 0 ? (f <= 0 ? 1 : 0) : std::pow(b, f);
    default: return f;
  }
}

Rgb blendColors(PimBlendMode mode, Rgb b, Rgb f, double fa) {
  const Rgb hb = hslOf(b), hf = hslOf(f);
  switch (mode) {
    // Chooses one whole colour by lightness and never mixes channels from both; at equal lightness
    // the foreground wins. In the opaque pair the lightnesses are .55 and .5, so the foreground is
    // the darker colour.
    case PimBlendMode_DarkerColor: return hb.b < hf.b ? b : f;
    case PimBlendMode_LighterColor: return hb.b > hf.b ? b : f;
    case PimBlendMode_Hue: return rgbOf({hf.r, hb.g, hb.b});
    case PimBlendMode_Saturation: return rgbOf({hb.r, hf.g, hb.b});
    case PimBlendMode_Color: return rgbOf({hf.r, hf.g, hb.b});
    case PimBlendMode_Luminosity: return rgbOf({hb.r, hb.g, hf.b});
    default: return {channel(mode, b.r, f.r, fa), channel(mode, b.g, f.g, fa), channel(mode, b.b, f.b, fa)};
  }
}

// The blended pixel's bytes for premultiplied input bytes.
std::array<int, 4> expectedBytes(PimBlendMode mode, Bgra back, Bgra fore, double opacity, bool replace) {
  auto straight = [](Bgra p) {
    const double a = p.a / 255.;
    Rgb c{p.r / 255., p.g / 255., p.b / 255.};
    // A fully transparent pixel has no colour to recover, so it is left as it is and the division
    // by zero avoided.
    if (a > 0) c = {c.r / a, c.g / a, c.b / a};
    return c;
  };
  const Rgb b = straight(back), f = straight(fore);
  // The opacity fades the foreground alone. In the translucent pairs this makes fa = .8 * .75 =
  // .6.
  const double fa = fore.a / 255. * opacity, ba = back.a / 255.;
  Rgb blended = blendColors(mode, b, f, fa);
  auto clamp01 = [](double v) { return std::clamp(v, 0., 1.); };
  // Clamped before compositing, since a negative or too large colour would otherwise be offset by
  // the background's share and give a different sum.
  blended = {clamp01(blended.r), clamp01(blended.g), clamp01(blended.b)};
  double out[4];
  if (replace) {
    // The less background there is, the more the blend gives way to the plain foreground, which is
    // all that remains at ba = 0. The alpha then covers both layers: with fa and ba at .6 it is .6
    // + .6 * .4 = .84, or 214 as a byte.
    blended = {f.r + (blended.r - f.r) * ba, f.g + (blended.g - f.g) * ba, f.b + (blended.b - f.b) * ba};
    out[0] = blended.b * fa + b.b * ba * (1 - fa), out[1] = blended.g * fa + b.g * ba * (1 - fa);
    out[2] = blended.r * fa + b.r * ba * (1 - fa), out[3] = fa + ba * (1 - fa);
  } else {
    // Everything is scaled by the background's alpha, which is also the result's, so the
    // foreground can't show where the background is absent.
    out[0] = blended.b * fa * ba + b.b * ba * (1 - fa), out[1] = blended.g * fa * ba + b.g * ba * (1 - fa);
    out[2] = blended.r * fa * ba + b.r * ba * (1 - fa), out[3] = ba;
  }
  std::array<int, 4> bytes;
  for (int i = 0; i < 4; ++i) bytes[i] = int(std::lround(clamp01(out[i]) * 255));
  return bytes;
}

struct Pair {
  const char *name;
  Bgra background, foreground;
  double opacity;
  bool replace;
};

// Channels kept away from every mode's thresholds (0.5 and equal lightness).
const Pair pairs[] = {
    {"opaque", pim::test::premultipliedBytes(.2, .6, .9, 1), pim::test::premultipliedBytes(.7, .3, .4, 1), 1, false},
    {"faded, replacing", pim::test::premultipliedBytes(.8, .1, .35, 1), pim::test::premultipliedBytes(.15, .85, .6, 1),
     .6, true},
    {"translucent", pim::test::premultipliedBytes(.3, .7, .45, .6), pim::test::premultipliedBytes(.9, .2, .65, .8), .75,
     false},
    {"translucent, replacing", pim::test::premultipliedBytes(.3, .7, .45, .6),
     pim::test::premultipliedBytes(.9, .2, .65, .8), .75, true},
};

TEST_F(PimImageBlendTest, EveryModeFollowsItsFormula) {
  for (const Pair &pair : pairs) {
    Held<PimImage> back(pim::test::solidImage(pair.background, 3, 2));
    Held<PimImage> fore(pim::test::solidImage(pair.foreground, 3, 2));
    for (uint32_t m = 0; m <= PimBlendMode_Power; ++m) {
      const auto mode = PimBlendMode(m);
      char *name = PimBlendMode_getSummary(mode);
      // The name is copied into the trace's text, so it can be freed before the checks run.
      SCOPED_TRACE(std::string(pair.name) + ", " + name);
      std::free(name);
      Held<PimShader> blender(PimImageBlend_make(mode));
      Held<PimImage> out(PimImageBlend_blend(blender, back, fore, pair.replace, pair.opacity));
      ASSERT_NE(out, nullptr);
      const std::vector<uint8_t> bytes = pim::test::bytesOf(out);
      ASSERT_EQ(bytes.size(), 3u * 2 * 4);
      const std::array<int, 4> expected = expectedBytes(mode, pair.background, pair.foreground, pair.opacity,
                                                        pair.replace);
      const uint8_t want[4] = {uint8_t(expected[0]), uint8_t(expected[1]), uint8_t(expected[2]), uint8_t(expected[3])};
      // Both images are flat, so the first pixel speaks for all six.
      EXPECT_TRUE(BytesNear(bytes.data(), want, 4));
    }
  }
}

TEST_F(PimImageBlendTest, TransparentBackgrounds) {
  Held<PimImage> clear(pim::test::solidImage(Bgra{0, 0, 0, 0}, 2, 2));
  const Bgra foreground = pim::test::premultipliedBytes(.9, .2, .65, .8);
  Held<PimImage> fore(pim::test::solidImage(foreground, 2, 2));
  // In memory order, blue first. At opacity 1 the foreground's own premultiplied bytes are what
  // the replacing blend has to return.
  const uint8_t nothing[4] = {0, 0, 0, 0}, itself[4] = {foreground.b, foreground.g, foreground.r, foreground.a};
  for (uint32_t m = 0; m <= PimBlendMode_Power; ++m) {
    SCOPED_TRACE(m);
    Held<PimShader> blender(PimImageBlend_make(PimBlendMode(m)));
    // Keeping the background's opacity, the foreground only tints what is there.
    Held<PimImage> kept(PimImageBlend_blend(blender, clear, fore, false, 1));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(BytesNear(pim::test::bytesOf(kept).data(), nothing, 4));
    // Replacing it, the foreground itself shows, in every mode.
    Held<PimImage> replaced(PimImageBlend_blend(blender, clear, fore, true, 1));
    ASSERT_NE(replaced, nullptr);
    EXPECT_TRUE(BytesNear(pim::test::bytesOf(replaced).data(), itself, 4));
  }
}

TEST_F(PimImageBlendTest, MissingImagesAndSizes) {
  Held<PimShader> blender(PimImageBlend_make(PimBlendMode_Normal));
  EXPECT_EQ(PimImageBlend_blend(blender, nullptr, nullptr, false, 1), nullptr);

  // A background alone comes back as itself, at its size.
  std::vector<Bgra> pixels(640 * 480);
  // The values change along rows and columns, so a flipped, shifted or resampled copy wouldn't
  // match. They wrap at 256, which does no harm to a pattern.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = Bgra{uint8_t(i * 7), uint8_t(i / 640), uint8_t(i % 640), 255};
  Held<PimImage> back(pim::test::imageOf(pixels, 640, 480));
  for (bool replace : {false, true}) {
    Held<PimImage> out(PimImageBlend_blend(blender, back, nullptr, replace, 1));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pixelsWide, 640u);
    EXPECT_EQ(out->pixelsHigh, 480u);
    EXPECT_TRUE(PimImage_areEqualWithinTolerance(out, back, 1));
  }

  // A foreground alone sets the size and passes its scale factor on through the stand-in.
  Held<PimImage> fore(pim::test::solidImage(pim::test::premultipliedBytes(1, 0, 0, 1), 5, 3));
  fore->scaleFactor = 2;
  Held<PimImage> out(PimImageBlend_blend(blender, nullptr, fore, true, 1));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->pixelsWide, 5u);
  EXPECT_EQ(out->pixelsHigh, 3u);
  EXPECT_EQ(out->scaleFactor, 2.f);
  const uint8_t red[4] = {0, 0, 255, 255};
  EXPECT_TRUE(BytesNear(pim::test::bytesOf(out).data(), red, 4));

  // Images of other sizes are stretched over the background's.
  Held<PimImage> small(pim::test::solidImage(pim::test::premultipliedBytes(0, 1, 0, 1), 1, 1));
  Held<PimImage> stretched(PimImageBlend_blend(blender, back, small, false, 1));
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(stretched->pixelsWide, 640u);
}

TEST_F(PimImageBlendTest, MultiplyByWhiteLeavesTheBackground) {
  std::vector<Bgra> pixels;
  // With i up to 14 no channel leaves the range of a byte: they end at 238, 101 and 166.
  for (int i = 0; i < 15; ++i) pixels.push_back(Bgra{uint8_t(17 * i), uint8_t(255 - 11 * i), uint8_t(40 + 9 * i), 255});
  Held<PimImage> back(pim::test::imageOf(pixels, 5, 3));
  Held<PimImage> white(pim::test::solidImage(Bgra{255, 255, 255, 255}, 5, 3));
  Held<PimShader> blender(PimImageBlend_make(PimBlendMode_Multiply));
  Held<PimImage> out(PimImageBlend_blend(blender, back, white, false, 1));
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(out, back, 1));
}

TEST_F(PimImageBlendTest, TheDeeperColourDepthWins) {
  Held<PimImage> back(pim::test::solidImage(Bgra{0, 0, 0, 255}, 2, 2));
  // Four pixels of four floats each, against a background of 8 bits a channel.
  Held<PimImage> fore(pim::test::floatImageOf(std::vector<float>(16, 0.5f), 2, 2));
  ASSERT_EQ(PimImage_getColorDepth(fore), PimImageColorDepth_32);
  Held<PimShader> blender(PimImageBlend_make(PimBlendMode_Screen));
  Held<PimImage> out(PimImageBlend_blend(blender, back, fore, false, 1));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(PimImage_getColorDepth(out), PimImageColorDepth_32);
  Held<PimImage> eight(PimImageBlend_blend(blender, back, nullptr, false, 1));
  EXPECT_EQ(PimImage_getColorDepth(eight), PimImageColorDepth_8);
}

// A white foreground at full opacity divides by zero in colour dodge and raises 0 to the power
// 0: neither may leave NaN in a float image.
TEST_F(PimImageBlendTest, EdgeValuesStayNumbersInFloatImages) {
  // Two opaque black pixels. The foreground below is white over the first and black over the
  // second, so each mode meets both 1 and 0 as the foreground value.
  Held<PimImage> black(pim::test::floatImageOf({0, 0, 0, 1, 0, 0, 0, 1}, 2, 1));
  Held<PimImage> white(pim::test::floatImageOf({1, 1, 1, 1, 0, 0, 0, 1}, 2, 1));
  for (PimBlendMode mode : {PimBlendMode_ColorDodge, PimBlendMode_Power, PimBlendMode_Divide, PimBlendMode_Hue,
                            PimBlendMode_Saturation, PimBlendMode_ColorBurn}) {
    SCOPED_TRACE(int(mode));
    Held<PimShader> blender(PimImageBlend_make(mode));
    Held<PimImage> out(PimImageBlend_blend(blender, black, white, true, 1));
    const std::vector<float> floats = pim::test::floatsOf(out);
    ASSERT_EQ(floats.size(), 8u);
    for (float f : floats) EXPECT_TRUE(std::isfinite(f));
  }
  // Colour dodge of black under white stays black; power gives 0^1 = 0 and 0^0 = 1.
  Held<PimShader> dodge(PimImageBlend_make(PimBlendMode_ColorDodge));
  Held<PimImage> dodged(PimImageBlend_blend(dodge, black, white, false, 1));
  EXPECT_NEAR(pim::test::floatsOf(dodged)[0], 0, 1e-6);
  Held<PimShader> power(PimImageBlend_make(PimBlendMode_Power));
  Held<PimImage> raised(PimImageBlend_blend(power, black, white, false, 1));
  const std::vector<float> p = pim::test::floatsOf(raised);
  EXPECT_NEAR(p[0], 0, 1e-6);
  // Index 4 is the first channel of the second pixel, where black meets black.
  EXPECT_NEAR(p[4], 1, 1e-6);
}

// Rectangle images (such as those received from other processes) blend as their 2D twins do.
TEST_F(PimImageBlendTest, RectangleImagesBlendLikeTheirTwins) {
  std::vector<Bgra> pixels;
  for (int i = 0; i < 12; ++i) pixels.push_back(Bgra{uint8_t(20 * i), uint8_t(200 - 9 * i), 90, 255});
  Held<PimImage> back(pim::test::imageOf(pixels, 4, 3));
  Held<PimImage> fore(pim::test::solidImage(pim::test::premultipliedBytes(.7, .3, .4, .8), 4, 3));
  Held<PimImage> rectBack(PimImage_makeGlTextureRectangleCopy(back));
  Held<PimImage> rectFore(PimImage_makeGlTextureRectangleCopy(fore));
  ASSERT_TRUE(rectBack && rectFore);
  Held<PimShader> blender(PimImageBlend_make(PimBlendMode_Overlay));
  // A translucent foreground, an opacity below 1 and replacement together bring both images'
  // colours and alphas into the result.
  Held<PimImage> twins(PimImageBlend_blend(blender, back, fore, true, .9));
  Held<PimImage> rects(PimImageBlend_blend(blender, rectBack, rectFore, true, .9));
  ASSERT_TRUE(twins && rects);
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(twins, rects, 1));
  // Two blank results would also equal each other, so this makes sure that something was drawn.
  EXPECT_FALSE(PimImage_isBlackOrTransparent(rects, 1));
}

TEST_F(PimImageBlendTest, BlendersAreNamedAfterTheirMode) {
  Held<PimShader> multiply(PimImageBlend_make(PimBlendMode_Multiply));
  EXPECT_STREQ(multiply->name, "Multiply — b•f");
  // 27 isn't a known mode: the blender is still made, with an empty name and the source of the
  // normal mode.
  Held<PimShader> unknown(PimImageBlend_make(PimBlendMode(27)));
  EXPECT_STREQ(unknown->name, "");
  EXPECT_STREQ(PimImageBlend_getFragmentSource(PimBlendMode(27)), PimImageBlend_getFragmentSource(PimBlendMode_Normal));
}

}  // namespace
