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
#include "platform/core/PimHeap.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

class PimSceneRendererTest : public PimGlTest {
 protected:
  void SetUp() override {
    PimGlTest::SetUp();
    liveAtStart = PimHeap_getLiveCount();
  }
  size_t liveAtStart = 0;
};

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

PimSceneObject orthographic(float width = 2) {
  return PimSceneObject_makeOrthographicCamera(nullptr, PimTransform_makeEuler({0, 0, 1}, {0, 0, 0}, {1, 1, 1}),
                                               width, 0.1f, 10);
}

// Renders the scene at the size and reads the BGRA bytes (rows bottom first).
std::vector<uint8_t> render(PimSceneObject scene, uint32_t w, uint32_t h, PimMultisample ms = PimMultisample_Off) {
  PimSceneRenderer r = PimSceneRenderer_make(1);
  Held<PimSceneRenderer> held(r);
  PimSceneRenderer_setRootSceneObject(r, scene);
  PimSceneRenderer_regenerateProjectionMatrix(r, w, h);
  PimImage image = nullptr;
  PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, ms, nullptr, false);
  Held<PimImage> heldImage(image);
  if (!image) return {};
  return pim::test::bytesOf(image);
}

Bgra at(const std::vector<uint8_t> &bytes, uint32_t w, uint32_t x, uint32_t y) {
  const uint8_t *p = &bytes[(y * w + x) * 4];
  return Bgra{p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult PixelNear(Bgra actual, Bgra expected) {
  return BytesNear(&actual.b, &expected.b, 4);
}

TEST_F(PimSceneRendererTest, ColouredQuadCoversItsPartOfTheView) {
  {
    // An orthographic view 2 units wide: a quad 1 unit wide covers the middle half.
    Held<PimSceneObject> scene(group({orthographic(), quad({1, 0, 0, 1}, {0, 0, 0}, 1)}));
    const auto bytes = render(scene.value, 16, 16);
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
  const Case cases[] = {
      {PimBlendMode_Normal, {128, 128, 128, 255}},
      {PimBlendMode_Multiply, {128, 77, 26, 255}},
      {PimBlendMode_DarkerComponents, {128, 128, 51, 255}},
      {PimBlendMode_LighterComponents, {255, 153, 128, 255}},
      {PimBlendMode_LinearDodge, {255, 255, 179, 255}},
      {PimBlendMode_Subtract, {127, 25, 0, 255}},
  };
  for (const Case &c : cases) {
    Held<PimSceneObject> scene(group({orthographic(), quad({0.2f, 0.6f, 1, 1}, {0, 0, 0}, 2),
                                      quad({0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.1f}, 2, c.mode)}));
    const auto bytes = render(scene.value, 8, 8);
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
    PimSceneRenderer_regenerateProjectionMatrix(r, 4, 4);
    PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, PimMultisample_Off, nullptr, false);
    Held<PimImage> heldImage(image);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(PimImage_isBlackOrTransparent(image, 0));
    bool valid = true;
    EXPECT_EQ(PimSceneRenderer_getRootSceneObject(r, &valid), nullptr);
    EXPECT_FALSE(valid);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart);
}

}  // namespace
