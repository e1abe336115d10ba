// The effect node classes as the compiled composition calls them: the instance is retained by
// the composition after init and released after fini (analog distortion has no fini: its
// instance is its shader); outputs come back unretained.

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <map>

#include "node/pim.image/pim.image.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "type/PimImageRenderer.h"
#include "type/PimShader.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

class PimImageEffectNodeTest : public PimGlTest {};

// An output port: takes what the class wrote, holding it as the composition would.
struct OutputPort {
  Held<PimImage> value;
  // Adds the port's reference to an unretained output. Feedback's instance holds its output only
  // until its next event, so an output needed beyond that must be taken first.
  void take(PimImage written) { value.set(written); }
};

// A node instance as the composition holds it.
struct Node {
  void *instance;
  void (*fini)(void **);
  // Init returns the instance unretained; this is the reference that the destructor gives back.
  // Nodes are passed by reference, since a copy would run fini and release again without a retain
  // of its own.
  Node(void *made, void (*f)(void **)) : instance(made), fini(f) { PimRetain(instance); }
  ~Node() {
    // Fini runs while the reference is still held, as it needs the instance alive to let go of
    // what that holds.
    if (fini) fini(&instance);
    PimRelease(instance);
  }
};

const PimTransform2d identity = PimTransform2d_makeIdentity();

// One feedback event with identity transforms and the normal blend mode.
PimImage feedback(Node &node, PimImage image, PimReal opacity, PimInteger width = 0, PimInteger height = 0,
                  PimTransform2d feedbackTransform = identity, bool pixelAligned = false,
                  bool imageInForeground = false) {
  // An invalid pointer that is neither null nor an image: an event that left the output unwritten
  // can't pass for one that wrote null.
  PimImage written = reinterpret_cast<PimImage>(1);
  pim_image_feedback__nodeInstanceEvent(&node.instance, image, identity, feedbackTransform, opacity,
                                        PimBlendMode_Normal, pixelAligned, imageInForeground, width, height,
                                        PimImageColorDepth_8, &written);
  return written;
}

const PimShaderUniform *uniformNamed(PimShader shader, const char *name) {
  // By reference, because the address returned must be that of the shader's own element and not of
  // a loop copy.
  for (const PimShaderUniform &u : shader->uniforms)
    if (!std::strcmp(u.name, name)) return &u;
  return nullptr;
}
// Points into the shader's own storage, so it shows the values of the latest event. Null if there
// is no such uniform: check before indexing.
const float *uniformFloats(PimShader shader, const char *name) {
  const PimShaderUniform *u = uniformNamed(shader, name);
  return u ? u->value.floats : nullptr;
}
PimReal uniformReal(PimShader shader, const char *name) {
  const PimShaderUniform *u = uniformNamed(shader, name);
  // NaN equals nothing, so a missing uniform fails a comparison where 0 might match by chance.
  return u ? u->value.real : NAN;
}

// Two events, because only the second has a previous output to draw. Everything made here is
// released on return, so what stays alive is the process-wide set-up.
void warmUp() {  // what the first renders set up once for the process
  Held<PimImage> image(pim::test::solidImage(Bgra{1, 2, 3, 255}, 2, 2));
  Node node(pim_image_feedback__nodeInstanceInit(), pim_image_feedback__nodeInstanceFini);
  OutputPort out;
  out.take(feedback(node, image, .5));
  out.take(feedback(node, image, .5));
}

// Premultiplied opaque colours: each event draws the previous output over the new image with
// opacity 1 − (1 − o)³, so the trail converges on the new image geometrically.
TEST_F(PimImageEffectNodeTest, FeedbackFadesThePreviousOutputOverTheNewImage) {
  const Bgra a{200, 40, 10, 255}, b{20, 100, 240, 255};
  Held<PimImage> first(pim::test::solidImage(a, 8, 6));
  Held<PimImage> second(pim::test::solidImage(b, 8, 6));
  for (double opacity : {0., .3, .5, 1.}) {
    // Opacity 0.5 gives 0.875. At 0 the new image replaces the old at once; at 1 the first image
    // stays for good.
    const double alpha = 1 - std::pow(1 - opacity, 3);
    Node node(pim_image_feedback__nodeInstanceInit(), pim_image_feedback__nodeInstanceFini);
    OutputPort out;
    out.take(feedback(node, first, opacity));
    ASSERT_NE(out.value, nullptr);
    // The first event has no previous output to blend, so it gives the input whatever the opacity.
    EXPECT_TRUE(BytesNear(pim::test::bytesOf(out.value).data(), pim::test::bytesOf(first).data(), 8 * 6 * 4));
    // In the order of the bytes read back: blue, green, red.
    double expected[3] = {double(a.b), double(a.g), double(a.r)};
    for (int event = 0; event < 3; ++event) {
      out.take(feedback(node, second, opacity));
      ASSERT_NE(out.value, nullptr);
      ASSERT_EQ(out.value->pixelsWide, 8u);
      ASSERT_EQ(out.value->pixelsHigh, 6u);
      const double fresh[3] = {double(b.b), double(b.g), double(b.r)};
      // Rounded at each event, as the 8-bit output is what the next event starts from. Blue at
      // opacity 0.5 goes from 200 to 200 × 0.875 + 20 × 0.125 = 177.5, so 178. The tolerance of 2
      // takes up differences in the renderer's rounding.
      for (int c = 0; c < 3; ++c) expected[c] = std::round(expected[c] * alpha + fresh[c] * (1 - alpha));
      const std::vector<uint8_t> bytes = pim::test::bytesOf(out.value);
      for (std::size_t p = 0; p < bytes.size(); p += 4) {
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(bytes[p + c], expected[c], 2) << "opacity " << opacity << " event " << event << " pixel " << p / 4;
        ASSERT_EQ(bytes[p + 3], 255);
      }
    }
  }
}

TEST_F(PimImageEffectNodeTest, FeedbackWithoutAnInputKeepsRenderingThePreviousOutput) {
  // Must come before the count: objects made once and kept for the process would otherwise look
  // like leaks.
  warmUp();
  const std::size_t live = PimHeap_getLiveCount();
  {
    Held<PimImage> image(pim::test::solidImage(Bgra{0, 0, 255, 255}, 4, 3));
    Node node(pim_image_feedback__nodeInstanceInit(), pim_image_feedback__nodeInstanceFini);
    auto *record = static_cast<pim_image_feedback_Instance *>(node.instance);
    ASSERT_NE(record->sceneRenderer, nullptr);
    OutputPort out;
    // With neither an input nor a previous output there is nothing to draw, even though a size is
    // given.
    out.take(feedback(node, nullptr, .5, 16, 16));
    EXPECT_EQ(out.value, nullptr);
    EXPECT_EQ(record->previousImage, nullptr);

    // Kept as a bare pointer at first, so that the count is read before the port adds its own
    // reference.
    PimImage written = feedback(node, image, .5, 0, 0);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(PimHeap_getReferenceCount(written), 1);  // held only as the next event's previous output
    EXPECT_EQ(record->previousImage, written);
    out.take(written);

    // No input and no size: the previous output's size, faded by 0.875 each time over nothing.
    double alpha = 255;
    for (int event = 0; event < 2; ++event) {
      out.take(feedback(node, nullptr, .5, 0, 0));
      ASSERT_NE(out.value, nullptr);
      EXPECT_EQ(out.value->pixelsWide, 4u);
      EXPECT_EQ(out.value->pixelsHigh, 3u);
      // 255 becomes 223 and then 195.
      alpha = std::round(alpha * .875);
      const std::vector<uint8_t> bytes = pim::test::bytesOf(out.value);
      // Red fades in step with alpha because the colour is premultiplied.
      EXPECT_NEAR(bytes[2], alpha, 2);
      EXPECT_NEAR(bytes[3], alpha, 2);
    }

    // A negative size falls back to the input's, as 0 does.
    out.take(feedback(node, image, .5, -5, -1));
    ASSERT_NE(out.value, nullptr);
    EXPECT_EQ(out.value->pixelsWide, 4u);
    EXPECT_EQ(out.value->pixelsHigh, 3u);
    // A positive size wins over the input's 4 by 3.
    out.take(feedback(node, image, .5, 10, 7));
    ASSERT_NE(out.value, nullptr);
    EXPECT_EQ(out.value->pixelsWide, 10u);
    EXPECT_EQ(out.value->pixelsHigh, 7u);
  }
  // The node, the port and the image are gone by now, so the count must be back where it was.
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

// A stripe moved by 0.3 of a composition unit at 8 pixels wide (0.25 a pixel): aligned, it
// moves exactly one pixel; a rotation of 1 radian is a quarter turn.
TEST_F(PimImageEffectNodeTest, FeedbackAlignsItsTransformToWholePixelsAndQuarterTurns) {
  std::vector<Bgra> pixels(8 * 8, Bgra{0, 0, 0, 255});
  // A white column at x = 3 on opaque black.
  for (int y = 0; y < 8; ++y) pixels[y * 8 + 3] = Bgra{255, 255, 255, 255};
  Held<PimImage> stripe(pim::test::imageOf(pixels, 8, 8));
  Held<PimImage> clear(pim::test::solidImage(Bgra{0, 0, 0, 0}, 8, 8));
  struct Case {
    PimTransform2d transform;
    int whiteColumn, whiteRow;  // -1: the stripe is a column, else a row
  };
  // 0.3 / 0.25 is 1.2 pixels, which rounds to 1: column 3 goes to 4, or to 2 for the opposite
  // move. The 0.2 radians of the second case are nearer to no turn than to a quarter and vanish. 1
  // radian is about 0.64 of a quarter turn, so it rounds up to one, and column 3 becomes row 3.
  for (Case c : {Case{PimTransform2d_make(PimPoint2d{.3f, 0}, 0, PimPoint2d{1, 1}), 4, -1},
                 Case{PimTransform2d_make(PimPoint2d{-.3f, 0}, .2, PimPoint2d{1, 1}), 2, -1},
                 Case{PimTransform2d_make(PimPoint2d{0, 0}, 1., PimPoint2d{1, 1}), -1, 3}}) {
    Node node(pim_image_feedback__nodeInstanceInit(), pim_image_feedback__nodeInstanceFini);
    OutputPort out;
    // This event only stores the stripe as the previous output; the transform has its effect in
    // the next one.
    out.take(feedback(node, stripe, 1));
    // The transparent input over the previous output: only the moved feedback shows.
    out.take(feedback(node, clear, 1, 0, 0, c.transform, true, true));
    ASSERT_NE(out.value, nullptr);
    const std::vector<uint8_t> bytes = pim::test::bytesOf(out.value);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool white = c.whiteColumn >= 0 ? x == c.whiteColumn : y == c.whiteRow;
        // Blue alone is enough: the picture is grey, and a pixel that the moved image no longer
        // covers reads 0 just like the black.
        ASSERT_NEAR(bytes[(y * 8 + x) * 4], white ? 255 : 0, 1) << x << ", " << y << " column " << c.whiteColumn;
      }
  }
  // Unaligned, the same move falls between pixels.
  Node node(pim_image_feedback__nodeInstanceInit(), pim_image_feedback__nodeInstanceFini);
  OutputPort out;
  out.take(feedback(node, stripe, 1));
  out.take(feedback(node, clear, 1, 0, 0, PimTransform2d_make(PimPoint2d{.3f, 0}, 0, PimPoint2d{1, 1}), false, true));
  ASSERT_NE(out.value, nullptr);
  const std::vector<uint8_t> bytes = pim::test::bytesOf(out.value);
  // Column 4 of the top row. A move of 1.2 pixels leaves it only partly covered by the stripe, so
  // it must be neither black nor white.
  EXPECT_GT(bytes[4 * 4], 5);
  EXPECT_LT(bytes[4 * 4], 250);
}

// --- analog distortion

struct Distortion {
  // The defaults switch every effect off, so a test sets just those it wants.
  PimReal flagging = 0, tearing = 0, edgeBlanking = 0, bearding = 0, beardingDistance = 0, ghosting = 0,
          ghostingDistance = 0, ringing = 0, noiseAmount = 0, noiseScale = 1, verticalOffset = 0;
};
// Filled by position: reordering the fields of Distortion would change which effect gets which
// value.
const Distortion everything{.2, .3, .1, .6, .01, .4, .02, .1, .3, .5, .05};

PimImage distort(void *&instance, PimImage image, const Distortion &d) {
  PimImage written = reinterpret_cast<PimImage>(1);
  // Starts false, so the check after the call proves that the event fired. That holds for a null
  // image too.
  bool event = false;
  pim_image_analogDistortion__nodeInstanceEvent(
      &instance, image, true, d.flagging, true, d.tearing, false, d.edgeBlanking, false, d.bearding, false,
      d.beardingDistance, false, d.ghosting, false, d.ghostingDistance, false, d.ringing, false, d.noiseAmount,
      false, d.noiseScale, false, d.verticalOffset, false, &written, &event);
  EXPECT_TRUE(event);
  return written;
}

// Green and red change along x and blue along y, so a shift in either direction alters the bytes.
PimImage gradient(uint64_t w, uint64_t h) {
  std::vector<Bgra> pixels;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      pixels.push_back(Bgra{uint8_t(40 + y * 150 / h), uint8_t(x * 255 / w), uint8_t(255 - x * 200 / w), 255});
  return pim::test::imageOf(pixels, w, h);
}

// The first picture must not be empty, and the second must be at least as long.
double meanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

TEST_F(PimImageEffectNodeTest, AnalogDistortionWithoutEffectsPassesTheImage) {
  Held<PimImage> image(gradient(32, 24));
  // A noise scale of 0 must do no harm while the noise amount is 0.
  for (PimReal noiseScale : {1., 0.}) {
    Node node(pim_image_analogDistortion__nodeInstanceInit(), nullptr);
    // The instance is the shader itself, so there is no record to go through.
    auto shader = static_cast<PimShader>(node.instance);
    EXPECT_STREQ(shader->name, "Add Analog Image Distortion");
    EXPECT_TRUE(shader->isTransparent);
    Distortion none;
    none.noiseScale = noiseScale;
    OutputPort out;
    PimImage written = distort(node.instance, image, none);
    ASSERT_NE(written, nullptr) << noiseScale;
    // Unlike feedback, this node keeps no reference to its output, so the port's is the only one.
    EXPECT_EQ(PimHeap_getReferenceCount(written), 0);
    out.take(written);
    EXPECT_TRUE(PimImage_areEqualWithinTolerance(out.value, image, 1)) << noiseScale;
    out.take(distort(node.instance, nullptr, none));
    EXPECT_EQ(out.value, nullptr);
  }
}

TEST_F(PimImageEffectNodeTest, AnalogDistortionIsRepeatableAndVariesByFrame) {
  Held<PimImage> image(gradient(64, 48));
  // Separate instances, each at its own first frame when it is compared.
  Node one(pim_image_analogDistortion__nodeInstanceInit(), nullptr);
  Node two(pim_image_analogDistortion__nodeInstanceInit(), nullptr);
  OutputPort a, b, a2;
  a.take(distort(one.instance, image, everything));
  b.take(distort(two.instance, image, everything));
  ASSERT_NE(a.value, nullptr);
  ASSERT_NE(b.value, nullptr);
  EXPECT_EQ(a.value->pixelsWide, 64u);
  EXPECT_EQ(a.value->pixelsHigh, 48u);
  EXPECT_EQ(PimImage_getColorDepth(a.value), PimImageColorDepth_8);
  EXPECT_EQ(pim::test::bytesOf(a.value), pim::test::bytesOf(b.value));  // same inputs, same frame
  const std::vector<uint8_t> in = pim::test::bytesOf(image), out = pim::test::bytesOf(a.value);
  EXPECT_GT(meanDifference(in, out), 2.);
  // The second event of the same instance: only its frame has moved on, as the image and the
  // parameters are unchanged.
  a2.take(distort(one.instance, image, everything));
  EXPECT_GT(meanDifference(out, pim::test::bytesOf(a2.value)), .1);  // the next frame's variance
}

// Blanked edges are dark grey; the rest of a row is the image's.
TEST_F(PimImageEffectNodeTest, AnalogDistortionBlanksTheEdges) {
  Held<PimImage> image(pim::test::solidImage(Bgra{255, 255, 255, 128}, 40, 10));
  Node node(pim_image_analogDistortion__nodeInstanceInit(), nullptr);
  Distortion d;
  // About 10 of the 40 columns on each side. The test reads columns 0, 7, 32 and 39 and the middle
  // one, well away from the borders near 10 and 30.
  d.edgeBlanking = .5;  // about a quarter of the width each side
  OutputPort out;
  out.take(distort(node.instance, image, d));
  ASSERT_NE(out.value, nullptr);
  const std::vector<uint8_t> bytes = pim::test::bytesOf(out.value);
  for (int y = 0; y < 10; ++y)
    for (int x : {0, 7, 32, 39}) {
      // Opaque, although the image is half transparent: blanking replaces the alpha as well.
      const uint8_t grey[4] = {18, 18, 18, 255};
      EXPECT_TRUE(BytesNear(&bytes[(y * 40 + x) * 4], grey, 4)) << x << ", " << y;
    }
  const uint8_t white[4] = {255, 255, 255, 128};
  for (int y = 0; y < 10; ++y) EXPECT_TRUE(BytesNear(&bytes[(y * 40 + 20) * 4], white, 4)) << y;
}

// A zero noise scale must not turn the picture non-finite.
TEST_F(PimImageEffectNodeTest, AnalogDistortionNoiseStaysFinite) {
  // Float pixels, because a NaN or an infinity would be lost in 8-bit bytes.
  std::vector<float> pixels;
  for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {.2f, .1f, float(i % 16) / 16.f, 1});
  Held<PimImage> image(pim::test::floatImageOf(pixels, 16, 16));
  // Zero, a negative scale and an ordinary one.
  for (PimReal noiseScale : {0., -.3, .5}) {
    Node node(pim_image_analogDistortion__nodeInstanceInit(), nullptr);
    Distortion d;
    d.noiseAmount = .5;
    d.noiseScale = noiseScale;
    OutputPort out;
    out.take(distort(node.instance, image, d));
    ASSERT_NE(out.value, nullptr);
    EXPECT_EQ(PimImage_getColorDepth(out.value), PimImageColorDepth_32);
    for (float f : pim::test::floatsOf(out.value)) ASSERT_TRUE(std::isfinite(f)) << noiseScale;
  }
}

// An effect that its parameter turns off is left out of the program. The frames are those of the
// whole program, which a NaN keeps (the shader's own test skips the effect), also as one node
// goes back and forth between programs.
TEST_F(PimImageEffectNodeTest, AnalogDistortionDrawsTheSameWithAnEffectLeftOut) {
  Held<PimImage> image(gradient(64, 48));
  // Pointers to members let one loop turn off each effect in turn in both sets of parameters.
  for (PimReal Distortion::*effect :
       {&Distortion::bearding, &Distortion::ghosting, &Distortion::ringing, &Distortion::noiseAmount}) {
    Distortion off = everything, kept = everything;
    off.*effect = 0;
    // NaN differs from 0, so the effect stays in the program, while comparisons with it are false
    // in the shader.
    kept.*effect = std::nan("");
    Node leftOut(pim_image_analogDistortion__nodeInstanceInit(), nullptr);
    Node whole(pim_image_analogDistortion__nodeInstanceInit(), nullptr);
    for (int frame = 0; frame < 3; ++frame) {
      // Frame 1 turns everything on for both nodes, so the first one changes its program before
      // frame 1 and back before frame 2. Both have had equally many events at each comparison.
      const bool on = frame == 1;
      OutputPort a, b;
      a.take(distort(leftOut.instance, image, on ? everything : off));
      b.take(distort(whole.instance, image, on ? everything : kept));
      ASSERT_NE(a.value, nullptr);
      ASSERT_NE(b.value, nullptr);
      EXPECT_EQ(pim::test::bytesOf(a.value), pim::test::bytesOf(b.value)) << frame;
    }
  }
}

// --- scramble

PimImage scramble(Node &node, PimImage image, PimReal squareSize, PimReal chaos, PimReal time = 0,
                  PimPoint2d center = PimPoint2d{0, 0}) {
  PimImage written = reinterpret_cast<PimImage>(1);
  pim_image_scramble__nodeInstanceEvent(&node.instance, image, squareSize, center, chaos, time, &written);
  return written;
}

// The uniforms in texture coordinates: a square clamped to one pixel and the image's height.
TEST_F(PimImageEffectNodeTest, ScrambleClampsItsSquareAndChaos) {
  Held<PimImage> image(pim::test::solidImage(Bgra{1, 2, 3, 255}, 16, 8));
  Node node(pim_image_scramble__nodeInstanceInit(), pim_image_scramble__nodeInstanceFini);
  // Read from the instance because the uniforms stay set after an event, where the test can look
  // at them.
  PimShader shader = static_cast<pim_image_scramble_Instance *>(node.instance)->shader;
  EXPECT_STREQ(shader->name, "Scramble Shader");
  struct Case {
    PimReal squareSize, chaos;
    float sx, sy, chaosUniform;
  };
  // The image is 16 by 8 and 2 units wide, so a unit is 8 pixels. A square of 0.5 is 4 pixels:
  // 0.25 of the width and 0.5 of the height. A square of 5 is cut to the full height of 8 pixels,
  // half the width. 0 and NaN both give one pixel, and a NaN chaos counts as 0.
  for (Case c : {Case{0, 5, 1 / 16.f, 1 / 8.f, 1}, Case{5, -1, .5f, 1, 0}, Case{.5, .25, .25f, .5f, .25f},
                 Case{NAN, NAN, 1 / 16.f, 1 / 8.f, 0}}) {
    OutputPort out;
    out.take(scramble(node, image, c.squareSize, c.chaos, 2, PimPoint2d{.5f, -.25f}));
    ASSERT_NE(out.value, nullptr);
    const float *s = uniformFloats(shader, "squareSize");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s[0], c.sx) << c.squareSize;
    EXPECT_FLOAT_EQ(s[1], c.sy) << c.squareSize;
    EXPECT_DOUBLE_EQ(uniformReal(shader, "chaos"), c.chaosUniform);
    const float *center = uniformFloats(shader, "center");
    // 0.5 units right of the middle is 4 of 16 pixels, so 0.5 + 0.25. The y value, -0.25 units, is
    // 2 of 8 pixels, so 0.5 - 0.25.
    EXPECT_FLOAT_EQ(center[0], .75f);
    EXPECT_FLOAT_EQ(center[1], .25f);
    EXPECT_DOUBLE_EQ(uniformReal(shader, "time"), 2.5);
  }
}

// The scramble as one pass computes it: the node's two passes must give this picture, byte for byte.
const char *const onePassScramble = R"(#version 120
#include "PimGlslAlpha.glsl"
#include "noise3D.glsl"
uniform sampler2D texture;
uniform vec2 viewportSize;
uniform vec2 squareSize;
uniform vec2 center;
uniform float chaos;
uniform float time;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec2 uv = fragmentTextureCoordinate;
	vec2 S = squareSize;
	vec2 q = vec2(ivec2(uv * viewportSize)) / viewportSize;
	vec2 cornerOffset = mod(center - S / 2., S);
	vec2 d = mod(q - cornerOffset, S);
	q = q - d + S / 2.;
	q = (q - center) / (1.5 * S);
	vec3 n = .5 + snoise3D3D(vec3(q.x, q.y, time)) / 2.;
	vec2 at = n.z <= chaos ? clamp(n.xy, vec2(0.), vec2(1.) - S) + d : uv;
	gl_FragColor = PimGlsl_sample(texture, at);
}
)";

TEST_F(PimImageEffectNodeTest, ScrambleInTwoPassesGivesTheOnePassPicture) {
  const int w = 96, h = 64;
  std::vector<Bgra> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels.push_back(Bgra{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x * 7 + y * 13) % 256), 255});
  Held<PimImage> image(pim::test::imageOf(pixels, w, h));
  Node node(pim_image_scramble__nodeInstanceInit(), pim_image_scramble__nodeInstanceFini);
  PimShader first = static_cast<pim_image_scramble_Instance *>(node.instance)->shader;
  // One reference shader serves all the cases; only its uniforms change.
  Held<PimShader> reference(PimShader_make("One-Pass Scramble"));
  PimShader_addSource(reference, PimMesh_IndividualTriangles, nullptr, nullptr, onePassScramble);
  int cases = 0, moving = 0;
  // At 96 pixels wide a unit is 48 pixels. NaN and 2 / w give one pixel, 6 / w gives three, 0.1
  // and 0.37 give fractions (4.8 and 17.76), and 1.5 would be 72, more than the height of 64, so
  // it is clamped.
  for (PimReal squareSize : {PimReal(NAN), 2. / w, 6. / w, .1, .37, 1.5})
    for (PimReal chaos : {0., .35, .8, 1.})
      for (PimReal time : {0., 1.7, 123.4})
        for (PimPoint2d center : {PimPoint2d{0, 0}, PimPoint2d{.3f, -.2f}}) {
          SCOPED_TRACE(::testing::Message() << "square " << squareSize << " chaos " << chaos << " time " << time
                                            << " center " << center.x);
          OutputPort out;
          out.take(scramble(node, image, squareSize, chaos, time, center));
          ASSERT_NE(out.value, nullptr);
          PimShader_setUniform_PimImage(reference, "texture", image);
          // Copied from the node's shader after its event has set them, so both pictures start
          // from the same clamped values and only the drawing is compared.
          for (const char *name : {"squareSize", "center"}) {
            const float *v = uniformFloats(first, name);
            ASSERT_NE(v, nullptr);
            PimShader_setUniform_PimPoint2d(reference, name, PimPoint2d{v[0], v[1]});
          }
          for (const char *name : {"chaos", "time"}) PimShader_setUniform_PimReal(reference, name, uniformReal(first, name));
          // The same size and colour depth as the image, since the bytes must match exactly.
          Held<PimImage> expected(PimImageRenderer_render(reference, w, h, PimImage_getColorDepth(image)));
          ASSERT_NE(expected.get(), nullptr);
          const std::vector<uint8_t> got = pim::test::bytesOf(out.value), want = pim::test::bytesOf(expected);
          ASSERT_EQ(got.size(), want.size());
          EXPECT_TRUE(got == want);
          // Adds 1 for each case whose output differs from the input.
          moving += got != pim::test::bytesOf(image);
          ++cases;
        }
  // Six sizes, four chaos values, three times and two centres.
  EXPECT_EQ(cases, 144);
  EXPECT_GT(moving, cases / 3);  // the cases scramble something
}

// On an image whose blue and green are its texture coordinates, every tile shows a rigid copy of
// some square of the image: blue minus the position inside the tile is constant across the tile.
TEST_F(PimImageEffectNodeTest, ScrambleMovesWholeTiles) {
  const int n = 16;
  std::vector<float> pixels;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) pixels.insert(pixels.end(), {0, (y + .5f) / n, (x + .5f) / n, 1});
  Held<PimImage> image(pim::test::floatImageOf(pixels, n, n));
  const std::size_t live = PimHeap_getLiveCount();
  {
    Node node(pim_image_scramble__nodeInstanceInit(), pim_image_scramble__nodeInstanceFini);
    OutputPort out;
    // Chaos -1 is clamped to 0, so the picture must come through unchanged.
    out.take(scramble(node, image, .5, -1));  // 4-pixel tiles, none moves
    ASSERT_NE(out.value, nullptr);
    // The port's reference alone; the node keeps none.
    EXPECT_EQ(PimHeap_getReferenceCount(out.value), 1);
    const std::vector<float> unmoved = pim::test::floatsOf(out.value), source = pim::test::floatsOf(image);
    ASSERT_EQ(unmoved.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) ASSERT_NEAR(unmoved[i], source[i], 1e-4) << i;

    for (PimReal time : {0., 1.7}) {
      // Chaos 1.5 is clamped to 1, at which every tile may move.
      out.take(scramble(node, image, .5, 1.5, time));
      ASSERT_NE(out.value, nullptr);
      EXPECT_EQ(PimImage_getColorDepth(out.value), PimImageColorDepth_32);
      const std::vector<float> rgba = pim::test::floatsOf(out.value);
      // Tiles start at 0.125 (centre 0.5 less half a 0.25 square), two pixels in.
      std::map<std::pair<int, int>, std::pair<float, float>> origins;
      int moved = 0, checked = 0;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          // x comes back in the third channel, y in the second
          const float r = rgba[(y * n + x) * 4 + 2], g = rgba[(y * n + x) * 4 + 1];
          // At or below the first pixel's centre the sampler holds the edge value, so the colour
          // no longer follows the position.
          if (r < .5f / n + .002f || g < .5f / n + .002f) continue;  // clamped at the image's edge
          // Floor instead of integer division: x = 0 gives -0.5 and so tile -1. Truncation would
          // give 0 and join the cut-off edge tile to its neighbour.
          const int tx = int(std::floor((x - 2) / 4.)), ty = int(std::floor((y - 2) / 4.));
          // The remainder of a negative number is negative in C++, so 4 is added before the second
          // one: x = 0 gives -2, then 2, the third column of its tile.
          const float ox = r - float(((x - 2) % 4 + 4) % 4) / n, oy = g - float(((y - 2) % 4 + 4) % 4) / n;
          auto [at, fresh] = origins.emplace(std::make_pair(tx, ty), std::make_pair(ox, oy));
          // Emplace leaves an existing entry alone, so `at` is then the first pixel's origin.
          if (!fresh) {
            ASSERT_NEAR(at->second.first, ox, .003) << x << ", " << y << " time " << time;
            ASSERT_NEAR(at->second.second, oy, .003) << x << ", " << y << " time " << time;
          }
          ++checked;
          // Pixels are 0.0625 apart, so 0.01 separates a real move from rounding.
          if (std::fabs(r - (x + .5f) / n) > .01f || std::fabs(g - (y + .5f) / n) > .01f) ++moved;
        }
      // Keeps the edge rule above from skipping so much that the comparison proves nothing: more
      // than 128 of the 256 pixels must count.
      EXPECT_GT(checked, n * n / 2);
      EXPECT_GT(moved, n * n / 2) << time;
    }
    // A rectangle texture scrambles as its 2D form does.
    Held<PimImage> rectangle(PimImage_makeGlTextureRectangleCopy(image));
    ASSERT_NE(rectangle, nullptr);
    // Such textures are addressed in pixels instead of from 0 to 1, so the node can't sample them
    // like the 2D form.
    ASSERT_EQ(rectangle->textureTarget, GL_TEXTURE_RECTANGLE);
    out.take(scramble(node, image, .5, 1.5, .4));
    // Read back before the port takes the next output, which replaces this one.
    const std::vector<float> flat = pim::test::floatsOf(out.value);
    out.take(scramble(node, rectangle, .5, 1.5, .4));
    ASSERT_NE(out.value, nullptr);
    const std::vector<float> fromRectangle = pim::test::floatsOf(out.value);
    ASSERT_EQ(fromRectangle.size(), flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) ASSERT_NEAR(fromRectangle[i], flat[i], 1e-3) << i;

    out.take(scramble(node, nullptr, .5, 1));
    EXPECT_EQ(out.value, nullptr);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

// Needs no GL fixture, as it only reads the description strings.
TEST(PimImageEffectNodeMetadataTest, DetailsAreJsonWithTheirTitles) {
  struct Case {
    const char *details, *title, *version, *dependency;
    std::size_t keywords;
  };
  for (Case c : {Case{pim_image_feedback__moduleDetails, "Blend Image with Feedback", "1.1.0", "PimLayer", 7},
                 Case{pim_image_analogDistortion__moduleDetails, "Add Analog Image Distortion", "1.0.0",
                      "PimImageRenderer", 38},
                 Case{pim_image_scramble__moduleDetails, "Scramble Image", "1.0.0", "PimImageRenderer", 6}}) {
    json_object *js = json_tokener_parse(c.details);
    ASSERT_NE(js, nullptr) << c.details;
    json_object *member = nullptr;
    // `member` is borrowed from the root and reused for each lookup; only the root is released at
    // the end.
    ASSERT_TRUE(json_object_object_get_ex(js, "title", &member));
    EXPECT_STREQ(json_object_get_string(member), c.title);
    ASSERT_TRUE(json_object_object_get_ex(js, "version", &member));
    EXPECT_STREQ(json_object_get_string(member), c.version);
    ASSERT_TRUE(json_object_object_get_ex(js, "keywords", &member));
    EXPECT_EQ(json_object_array_length(member), c.keywords);
    ASSERT_TRUE(json_object_object_get_ex(js, "dependencies", &member));
    // Just the first dependency is compared, so its place in the list matters.
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(member, 0)), c.dependency);
    json_object_put(js);
  }
}

}  // namespace
