/*
 * Renders small scenes off screen and compares single pixels, depth values and camera matrices
 * with numbers worked out by hand. Most tests build a scene from quads and a camera, hand it to a
 * renderer together with a size, and read the resulting image back as bytes. A renderer needs a
 * size before it yields an image, and without a camera in the scene it falls back to a default
 * perspective one. Several tests also compare the heap's live count at their end, after the
 * holders have gone out of scope. The last tests cover the names and differences of pixel formats.
 */
#include "library/PimSceneRenderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library/PimCglPixelFormat.h"
#include "library/PimSceneRendererInternal.h"
#include "library/ext/PimSceneRendererExt.h"
#include "platform/base/PimHeap.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "tests/support/PimLogCapture.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

// Records the live count once the graphics context is up. The comparison is left to the tests:
// those that make it keep their holders in an inner block or loop body, so that everything is
// released before the count is read.
class PimSceneRendererTest : public PimGlTest {
 protected:
  void SetUp() override {
    PimGlTest::SetUp();
    liveAtStart = PimHeap_getLiveCount();
  }
  size_t liveAtStart = 0;
};

// The shader is unlit, so the bytes read back follow from the colour and the blend mode alone,
// without any lights.
PimSceneObject quad(PimColor color, PimPoint3d center, float size, PimBlendMode blend = PimBlendMode_Normal) {
  PimSceneObject q = PimSceneObject_makeQuad(PimShader_makeUnlitColorShader(color), center, {0, 0, 0}, size, size);
  PimSceneObject_setBlendMode(q, blend);
  return q;
}

PimSceneObject group(std::vector<PimSceneObject> children) {
  PimList_PimSceneObject list = PimListCreate_PimSceneObject();
  for (PimSceneObject c : children) PimListAppendValue_PimSceneObject(list, c);
  return PimSceneObject_makeGroup(list, PimTransform_makeIdentity());
}

// The camera stands at z = 1 looking towards -z with its planes at 0.1 and 10, so it sees z from
// 0.9 down to -9. An object's depth does not alter its size.
PimSceneObject orthographic(float width = 2) {
  return PimSceneObject_makeOrthographicCamera(nullptr, PimTransform_makeEuler({0, 0, 1}, {0, 0, 0}, {1, 1, 1}),
                                               width, 0.1f, 10);
}

// Renders the scene at the size and reads the BGRA bytes (rows bottom first).
std::vector<uint8_t> render(PimSceneObject scene, uint32_t w, uint32_t h, PimMultisample ms = PimMultisample_Off) {
  // The order matters: the image takes its size from regenerateProjectionMatrix, so rendering
  // before that call would give no image.
  PimSceneRenderer r = PimSceneRenderer_make(1);
  Held<PimSceneRenderer> held(r);
  PimSceneRenderer_setRootSceneObject(r, scene);
  PimSceneRenderer_regenerateProjectionMatrix(r, w, h);
  PimImage image = nullptr;
  PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, ms, nullptr, false);
  Held<PimImage> heldImage(image);
  // Failure is reported as an empty vector. Callers have to check for that before they use at(),
  // which indexes without a bounds check.
  if (!image) return {};
  return pim::test::bytesOf(image);
}

Bgra at(const std::vector<uint8_t> &bytes, uint32_t w, uint32_t x, uint32_t y) {
  const uint8_t *p = &bytes[(y * w + x) * 4];
  return Bgra{p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult PixelNear(Bgra actual, Bgra expected) {
  // Compares four bytes starting at b, which relies on Bgra holding its channels contiguously in
  // the order b, g, r, a.
  return BytesNear(&actual.b, &expected.b, 4);
}

TEST_F(PimSceneRendererTest, ColouredQuadCoversItsPartOfTheView) {
  {
    // An orthographic view 2 units wide: a quad 1 unit wide covers the middle half.
    Held<PimSceneObject> scene(group({orthographic(), quad({1, 0, 0, 1}, {0, 0, 0}, 1)}));
    const auto bytes = render(scene, 16, 16);
    // 16 pixels for 2 units make the quad 8 pixels wide, covering 4 to 11 both ways. Pixel (4, 4)
    // is its bottom left corner; (2, 8) lies to the left of it and (8, 13) above it.
    ASSERT_EQ(bytes.size(), 16u * 16 * 4);
    EXPECT_TRUE(PixelNear(at(bytes, 16, 8, 8), {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(at(bytes, 16, 4, 4), {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(at(bytes, 16, 2, 8), {0, 0, 0, 0}));
    EXPECT_TRUE(PixelNear(at(bytes, 16, 8, 13), {0, 0, 0, 0}));
  }
  EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart);
}

TEST_F(PimSceneRendererTest, BlendModesOfOverlappingQuads) {
  struct Case {
    PimBlendMode mode;
    Bgra expected;  // a half-grey quad over an opaque (0.2, 0.6, 1) one
  };
  // Worked per channel in the order blue, green, red, over a backdrop of 255, 153, 51. Multiply
  // halves it to 128, 77, 26. Linear dodge adds 0.5 and clips at 1, so just red, 0.2 + 0.5 = 0.7,
  // stays below 255. Subtract takes 0.5 off and clips red at 0.
  const Case cases[] = {
      {PimBlendMode_Normal, {128, 128, 128, 255}},
      {PimBlendMode_Multiply, {128, 77, 26, 255}},
      {PimBlendMode_DarkerComponents, {128, 128, 51, 255}},
      {PimBlendMode_LighterComponents, {255, 153, 128, 255}},
      {PimBlendMode_LinearDodge, {255, 255, 179, 255}},
      {PimBlendMode_Subtract, {127, 25, 0, 255}},
  };
  for (const Case &c : cases) {
    // The blended quad is at z = 0.1, nearer to the camera than the backdrop, so it is the one on
    // top. Both fill the whole view.
    Held<PimSceneObject> scene(group({orthographic(), quad({0.2f, 0.6f, 1, 1}, {0, 0, 0}, 2),
                                      quad({0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.1f}, 2, c.mode)}));
    const auto bytes = render(scene, 8, 8);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(PixelNear(at(bytes, 8, 4, 4), c.expected)) << "mode " << c.mode;
  }
  EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart);
}

TEST_F(PimSceneRendererTest, RenderBeforeAnyRootOrSizeGivesNothingToSee) {
  PimSceneRenderer r = PimSceneRenderer_make(1);
  {
    Held<PimSceneRenderer> held(r);
    PimImage image = nullptr;
    PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, PimMultisample_Off, nullptr, false);
    EXPECT_EQ(image, nullptr);  // size 0 x 0
    // A size alone is enough for an image: with no root object set, the renderer returns an empty
    // picture rather than null.
    PimSceneRenderer_regenerateProjectionMatrix(r, 4, 4);
    PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, PimMultisample_Off, nullptr, false);
    Held<PimImage> heldImage(image);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(PimImage_isBlackOrTransparent(image, 0));
    // Starts as true so that the check below shows that the call itself wrote false.
    bool valid = true;
    EXPECT_EQ(PimSceneRenderer_getRootSceneObject(r, &valid), nullptr);
    EXPECT_FALSE(valid);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart);
}

TEST_F(PimSceneRendererTest, TexturedQuadShowsTheImage) {
  {
    // Four different colours, so that a mirrored, flipped or channel-swapped image would fail at
    // one of the samples. The first pixel belongs at the bottom left.
    const std::vector<Bgra> pixels = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    Held<PimImage> image(pim::test::imageOf(pixels, 2, 2));
    Held<PimSceneObject> scene(
        group({orthographic(), PimSceneObject_makeImage(image, {0, 0, 0}, {0, 0, 0}, 2, false, 1)}));
    const auto bytes = render(scene, 8, 8);
    ASSERT_FALSE(bytes.empty());
    // Each image pixel fills a quarter; sample the middles of the quarters (rows bottom first).
    EXPECT_TRUE(PixelNear(at(bytes, 8, 1, 1), pixels[0]));
    EXPECT_TRUE(PixelNear(at(bytes, 8, 6, 1), pixels[1]));
    EXPECT_TRUE(PixelNear(at(bytes, 8, 1, 6), pixels[2]));
    EXPECT_TRUE(PixelNear(at(bytes, 8, 6, 6), pixels[3]));
  }
  EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart);
}

TEST_F(PimSceneRendererTest, OrthographicKeepsSizeWherePerspectiveShrinksWithDistance) {
  // A unit quad two units in front of the camera: a 2-wide orthographic view shows it half as
  // wide as the view; the default 90-degree perspective camera a quarter.
  for (bool perspective : {false, true}) {
    // At distance 2 the 90-degree camera sees 4 units across 16 pixels, so the quad covers pixels
    // 6 to 9; the orthographic view has it at 4 to 11. Pixel 5 tells the two apart, and pixel 3 is
    // outside both.
    std::vector<PimSceneObject> objects = {quad({1, 1, 1, 1}, {0, 0, -1}, 1)};
    if (!perspective) objects.push_back(orthographic());
    Held<PimSceneObject> scene(group(objects));
    const auto bytes = render(scene, 16, 16);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(PixelNear(at(bytes, 16, 8, 8), {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(at(bytes, 16, 6, 8), {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(at(bytes, 16, 5, 8), perspective ? Bgra{0, 0, 0, 0} : Bgra{255, 255, 255, 255}))
        << perspective;
    EXPECT_TRUE(PixelNear(at(bytes, 16, 3, 8), {0, 0, 0, 0}));
  }
}

TEST_F(PimSceneRendererTest, FisheyeBendsTheSceneAndTheVignetteDarkensTheRim) {
  {
    // Field of view 180: the quad's edge, 0.5 off axis at distance 1, is atan(0.5) / (pi / 2)
    // of the way to the view's edge (0.295) instead of 0.5.
    PimSceneObject camera = PimSceneObject_makeFisheyeCamera(
        nullptr, PimTransform_makeEuler({0, 0, 1}, {0, 0, 0}, {1, 1, 1}), 180, 1, 0.5);
    Held<PimSceneObject> scene(group({camera, quad({1, 1, 1, 1}, {0, 0, 0}, 1)}));
    const auto bytes = render(scene, 32, 32);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(PixelNear(at(bytes, 32, 16, 16), {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(at(bytes, 32, 19, 16), {255, 255, 255, 255}));  // clip x 0.22
    EXPECT_TRUE(PixelNear(at(bytes, 32, 22, 16), {0, 0, 0, 0}));          // clip x 0.41
    // Radii 0.25 and 0.75 of the width: the corner's alpha is the smooth step at its distance.
    const double d = std::hypot(0.5 - 0.5 / 32, 0.5 - 0.5 / 32), x = (d - 0.25) / 0.5;
    const uint8_t alpha = uint8_t(std::lround(x * x * (3 - 2 * x) * 255));
    const Bgra corner = at(bytes, 32, 0, 0);
    // The quad does not reach the corner, so what is seen there is the vignette's own black over a
    // transparent background.
    EXPECT_EQ(corner.r, 0);
    EXPECT_NEAR(corner.a, alpha, 2);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart);
}

TEST_F(PimSceneRendererTest, VignetteRadiiFromWidthAndSharpness) {
  struct Case {
    float width, sharpness, inner, outer;
  };
  // The rows fit inner = width * sharpness / 2 and outer = width - inner: 1 and 0.5 give 0.25 and
  // 0.75. Out-of-range input is clamped: width 10 gives the same as 4, a negative width gives 0,
  // sharpness 3 counts as 1 and NaN as 0.
  const Case cases[] = {{1, 0.5f, 0.25f, 0.75f}, {1, 0, 0, 1}, {10, 1, 2, 2}, {4, 1, 2, 2},
                        {-1, 0.5f, 0, 0},        {1, NAN, 0, 1}, {1, 3, 0.5f, 0.5f}};
  for (const Case &c : cases) {
    Held<PimSceneObject> camera(PimSceneObject_makeFisheyeCamera(nullptr, PimTransform_makeIdentity(), 90, c.width,
                                                                 c.sharpness));
    // Neither radius can be -1, so an output that was left unwritten shows up.
    float inner = -1, outer = -1;
    PimSceneRendererExt_getVignetteRadii(camera, &inner, &outer);
    EXPECT_FLOAT_EQ(inner, c.inner) << c.width << " " << c.sharpness;
    EXPECT_FLOAT_EQ(outer, c.outer) << c.width << " " << c.sharpness;
  }
}

TEST_F(PimSceneRendererTest, ProjectionOfTheDefaultAndStereoCameras) {
  Held<PimSceneRenderer> r(PimSceneRenderer_make(1));
  PimSceneRenderer_regenerateProjectionMatrix(r, 200, 100);
  const float *m = r->projectionMatrix();
  // Matrices are column-major. The 90-degree field of view is horizontal, so m[0] is 1 / tan(45°)
  // = 1, and m[5] is that times the aspect ratio 200 / 100. With planes at 0.1 and 10, m[10] is
  // -(10 + 0.1) / (10 - 0.1) and m[14] is -2 * 10 * 0.1 / 9.9.
  EXPECT_NEAR(m[0], 1, 1e-6);
  EXPECT_NEAR(m[5], 2, 1e-6);
  EXPECT_NEAR(m[10], -10.1 / 9.9, 1e-5);
  EXPECT_NEAR(m[14], -2 / 9.9, 1e-5);
  EXPECT_EQ(m[11], -1);
  EXPECT_EQ(r->cameraMatrixInverse()[14], -1);  // the camera at (0, 0, 1)

  Held<PimSceneObject> scene(group({PimSceneObject_makeStereoCamera(PimText_make("eyes"), PimTransform_makeIdentity(),
                                                                    90, 0.1, 10, 1, 0.2)}));
  PimSceneRenderer_setRootSceneObject(r, scene);
  float m8[2], m12[2];
  for (int left = 0; left < 2; ++left) {
    // No camera has this name, yet the scene's stereo camera must be picked rather than the
    // default one, as the type check after the loop confirms.
    PimSceneRenderer_setCameraName(r, PimText_make("no such camera"), left);
    perform([&](PimGlContextRef context) {
      // Drawing directly, the test takes the renderer's semaphore itself. Every wait needs its
      // signal, or the next round could block here.
      r->semaphore().wait();
      PimSceneRenderer_draw(r, context);  // uploads, so the scene's camera is found
      r->semaphore().signal();
    });
    m8[left] = r->projectionMatrix()[8];
    m12[left] = r->projectionMatrix()[12];
  }
  EXPECT_EQ(PimSceneObject_getType(r->camera()), PimSceneObjectSubType_StereoCamera);
  // Each eye is shifted by half of the camera's last argument, 0.2. The left eye sits to the left,
  // which moves the scene to the right, hence the positive sign at index 1. The shears in m[8]
  // must be equal and opposite so that the two views converge symmetrically.
  EXPECT_FLOAT_EQ(m12[1], 0.1f);
  EXPECT_FLOAT_EQ(m12[0], -0.1f);
  EXPECT_FLOAT_EQ(m8[0], -m8[1]);
  EXPECT_NE(m8[0], 0);
}

TEST_F(PimSceneRendererTest, DepthImageNearAndFar) {
  for (bool invert : {false, true}) {
    Held<PimSceneObject> scene(group({quad({1, 1, 1, 1}, {0, 0, 0}, 1)}));
    Held<PimSceneRenderer> r(PimSceneRenderer_make(1));
    PimSceneRenderer_setRootSceneObject(r, scene);
    PimSceneRenderer_regenerateProjectionMatrix(r, 8, 8);
    PimImage image = nullptr, depth = nullptr;
    PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, PimMultisample_Off, &depth, invert);
    Held<PimImage> heldImage(image), heldDepth(depth);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->internalFormat, uint32_t(GL_DEPTH_COMPONENT));
    // One float for each of the 8 x 8 pixels.
    std::vector<float> values(64);
    perform([&](PimGlContextRef) {
      glBindTexture(GL_TEXTURE_2D, depth->textureName);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
      glBindTexture(GL_TEXTURE_2D, 0);
    });
    // The quad at distance 1 between planes at 0.1 and 10: NDC z (10.1 - 2) / 9.9.
    const float quadDepth = float((1 + 8.1 / 9.9) / 2);
    // NDC z is 0.818, which maps from the range -1 to 1 to a depth of 0.909, or 0.091 when
    // inverted. The corner pixel misses the quad and keeps the far value: 1, or 0 when inverted.
    EXPECT_NEAR(values[4 * 8 + 4], invert ? 1 - quadDepth : quadDepth, 1e-3) << invert;
    EXPECT_NEAR(values[0], invert ? 0 : 1, 1e-6) << invert;
  }
}

TEST_F(PimSceneRendererTest, MultisamplingSmoothsEdges) {
  for (PimMultisample ms : {PimMultisample_Off, PimMultisample_4, PimMultisample_8}) {
    // Turned by 30 so that no edge runs along the pixel grid. Edges aligned with it could cover
    // whole pixels and leave nothing to smooth even with multisampling.
    PimSceneObject q = PimSceneObject_makeQuad(PimShader_makeUnlitColorShader({1, 1, 1, 1}), {0, 0, 0}, {0, 0, 30},
                                               1.2f, 1.2f);
    Held<PimSceneObject> scene(group({orthographic(), q}));
    const auto bytes = render(scene, 32, 32, ms);
    ASSERT_FALSE(bytes.empty());
    int partial = 0;
    // Starts at 3 to step through the alpha bytes. Without multisampling a pixel is either covered
    // or not, so values in between come from averaged samples.
    for (size_t i = 3; i < bytes.size(); i += 4) partial += bytes[i] != 0 && bytes[i] != 255;
    if (ms == PimMultisample_Off)
      EXPECT_EQ(partial, 0);
    else
      EXPECT_GT(partial, 10) << ms;  // 8 is above llvmpipe's maximum and lowered to it
  }
}

TEST_F(PimSceneRendererTest, OneRendererFromSeveralThreads) {
  {
    Held<PimSceneObject> scene(group({orthographic(), quad({0, 1, 0, 1}, {0, 0, 0}, 1)}));
    Held<PimSceneRenderer> r(PimSceneRenderer_make(1));
    PimSceneRenderer_setRootSceneObject(r, scene);
    PimSceneRenderer_regenerateProjectionMatrix(r, 16, 16);
    std::vector<std::thread> threads;
    // Each thread writes to its own element, so the counters need no lock; they are read after all
    // threads have been joined.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        // Odd rounds render with four samples and even ones with none, so the threads keep asking
        // the shared renderer for different kinds of target while the scene is replaced in round
        // 2.
        for (int i = 0; i < 5; ++i) {
          if (i == 2) PimSceneRenderer_setRootSceneObject(r, scene);  // re-upload meanwhile
          PimImage image = nullptr;
          PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, i % 2 ? PimMultisample_4 : PimMultisample_Off,
                                         nullptr, false);
          Held<PimImage> held(image);
          // A failed render is not counted, so it shows up as a total below 5 once the threads are
          // done.
          if (!image) continue;
          const auto bytes = pim::test::bytesOf(image);
          good[t] += PixelNear(at(bytes, 16, 8, 8), {0, 255, 0, 255}) && PixelNear(at(bytes, 16, 1, 1), {0, 0, 0, 0});
        }
      });
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(good[t], 5) << t;
  }
  EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart);
}

TEST_F(PimSceneRendererTest, RenderToSurface) {
  Held<PimSceneObject> scene(group({orthographic(), quad({1, 0, 0, 1}, {0, 0, 0}, 1)}));
  Held<PimSceneRenderer> r(PimSceneRenderer_make(1));
  PimSceneRenderer_setRootSceneObject(r, scene);
  PimSceneRenderer_regenerateProjectionMatrix(r, 16, 8);
  // Asking for a depth buffer must not change the colours, so the same pixels are expected in both
  // rounds. The view is 2 units across 16 pixels, which puts the quad at x 4 to 11.
  for (bool depth : {false, true}) {
    PimIoSurface surface = PimSceneRenderer_renderToIOSurface(r, PimImageColorDepth_8, PimMultisample_4, depth);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(PimIoSurfacePool_getWidth(surface), 16u);
    const auto bytes = readBGRA(GL_TEXTURE_RECTANGLE, PimIoSurfacePool_getTexture(surface), 16, 8);
    EXPECT_TRUE(PixelNear(at(bytes, 16, 8, 4), {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(at(bytes, 16, 1, 4), {0, 0, 0, 0}));
    // Hands the surface back to the pool; it must not be read after this.
    PimIoSurfacePool_disuse(surface, false);
  }
}

TEST_F(PimSceneRendererTest, RefusesARenderBeyondTheGraphicsMemory) {
  uint64_t budget = 0;
  perform([&](PimGlContextRef context) { budget = PimGlTexture_getMaximumTextureBytes(context); });
  // The render needs 1920 * 1080 pixels * 4 bytes * 5 = 41,472,000 bytes, and the limit is 39 *
  // 1048576 = 40,894,464. In whole megabytes both come to 39, which is why the expected message
  // names the same figure twice.
  PimGlTexture_setMaximumTextureBytes(39u << 20);  // below the 41,472,000 bytes it needs
  Held<PimSceneRenderer> r(PimSceneRenderer_make(1));
  PimSceneRenderer_regenerateProjectionMatrix(r, 1920, 1080);
  PimLogCapture log;
  PimImage image = nullptr;
  PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, PimMultisample_4, nullptr, false);
  // Restored before the checks, so that the low limit does not carry over to other tests whatever
  // their outcome.
  PimGlTexture_setMaximumTextureBytes(budget);
  EXPECT_EQ(image, nullptr);
  EXPECT_TRUE(log.contains("Not enough graphics memory for a 1920x1080 (4 bytes/pixel * 4 sample) render.  Requires "
                           "39 MB, have 39 MB."));
}

TEST(PimCglPixelFormatTest, Names) {
  struct Case {
    unsigned value;
    const char *attribute;
  };
  for (const Case &c : {Case{2, "unknown (2)"}, Case{5, "kCGLPFADoubleBuffer"}, Case{128, "kCGLPFAVirtualScreenCount"}}) {
    // The text is allocated for the caller, who has to release it with free.
    char *text = PimCglPixelFormat_getAttributeText(c.value);
    EXPECT_STREQ(text, c.attribute);
    std::free(text);
  }
  // The three values that share 0x43 in their second-lowest byte get the same name, and 0x12345 is
  // reported as 0x2300: the lowest byte and the bits from 16 up do not take part in the lookup.
  for (const Case &c : {Case{0x243AB, "Intel HD 3000"}, Case{0x1024300, "Intel HD 3000"}, Case{0x34300, "Intel HD 3000"},
                        Case{0x20401, "Apple Software Renderer (GenericFloat)"}, Case{0x12345, "unknown (0x2300)"}}) {
    char *text = PimCglRenderer_getText(c.value);
    EXPECT_STREQ(text, c.attribute) << std::hex << c.value;
    std::free(text);
  }
}

TEST_F(PimSceneRendererTest, IdenticalPixelFormatsDifferInNothing) {
  PimGlPixelFormat format = PimGlContext_makePlatformPixelFormat(true, false, 0);
  ASSERT_NE(format, nullptr);
  PimLogCapture log;
  PimCglPixelFormat_logDiff(format, format);
  // Even when nothing differs, two entries are logged, one of them with the placeholder for an
  // empty list.
  ASSERT_EQ(log.count(), 2u);
  EXPECT_TRUE(log.contains("(none)"));
  // Emptied so that the next check sees nothing but the second comparison, between a format with a
  // depth buffer and one without.
  log.clear();
  PimCglPixelFormat_logDiff(format, PimGlContext_makePlatformPixelFormat(false, false, 0));
  EXPECT_TRUE(log.contains("kCGLPFADepthSize: 24 vs 0"));
}

}  // namespace
