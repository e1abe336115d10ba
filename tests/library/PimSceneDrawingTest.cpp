// What the scene renderer draws, read back by pixel: points and lines through the built-in
// geometry stages, lit shading of a known scene, and anchored text where the hit tests put it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "library/PimLayerMakers.h"
#include "library/PimRenderedLayers.h"
#include "library/PimSceneRenderer.h"
#include "library/PimSceneText.h"
#include "platform/base/PimHeap.h"
#include "tests/fixtures/PimGlTextFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "type/PimMesh.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimLayer.h"
#include "type/list/PimList_PimPoint3d.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

class PimSceneDrawingTest : public PimGlTextTest {};

PimSceneObject group(std::vector<PimSceneObject> children) {
  PimList_PimSceneObject list = PimListCreate_PimSceneObject();
  for (PimSceneObject c : children) PimListAppendValue_PimSceneObject(list, c);
  return PimSceneObject_makeGroup(list, PimTransform_makeIdentity());
}

PimSceneObject orthographic() {
  return PimSceneObject_makeOrthographicCamera(nullptr, PimTransform_makeEuler({0, 0, 1}, {0, 0, 0}, {1, 1, 1}), 2,
                                               0.1f, 10);
}

// The rendered picture: BGRA bytes, rows bottom first.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  Bgra at(uint32_t x, uint32_t y) const {
    const uint8_t *p = &bytes[(size_t(y) * width + x) * 4];
    return Bgra{p[0], p[1], p[2], p[3]};
  }
  bool inked(uint32_t x, uint32_t y) const { return at(x, y).a > 0; }
};

Picture render(PimSceneObject scene, uint32_t w, uint32_t h) {
  Held<PimSceneRenderer> r(PimSceneRenderer_make(1));
  PimSceneRenderer_setRootSceneObject(r, scene);
  PimSceneRenderer_regenerateProjectionMatrix(r, w, h);
  PimImage image = nullptr;
  PimSceneRenderer_renderToImage(r, &image, PimImageColorDepth_8, PimMultisample_Off, nullptr, false);
  Held<PimImage> held(image);
  Picture p;
  if (!image) return p;
  p.width = w, p.height = h;
  p.bytes = pim::test::bytesOf(image);
  return p;
}

PimMesh meshOf(std::vector<PimPoint3d> points, PimMesh_ElementAssemblyMethod method, double size) {
  PimList_PimPoint3d list = PimListCreate_PimPoint3d();
  for (PimPoint3d p : points) PimListAppendValue_PimPoint3d(list, p);
  PimList_PimPoint3d_retain(list);
  PimMesh mesh = PimMesh_make_PimPoint3d(list, nullptr, method, size);
  PimList_PimPoint3d_release(list);
  return mesh;
}

// Inked pixels along a row or a column of the picture.
int inkedInRow(const Picture &p, uint32_t y) {
  int n = 0;
  for (uint32_t x = 0; x < p.width; ++x) n += p.inked(x, y);
  return n;
}
int inkedInColumn(const Picture &p, uint32_t x) {
  int n = 0;
  for (uint32_t y = 0; y < p.height; ++y) n += p.inked(x, y);
  return n;
}

TEST_F(PimSceneDrawingTest, PointsLinesAndLineStripsAreDrawnWithEveryKindOfBuiltInShader) {
  // A view 2 units across 32 pixels: 0.25 units are 4 pixels.
  struct Shape {
    const char *name;
    PimMesh_ElementAssemblyMethod method;
    std::vector<PimPoint3d> points;
    std::vector<std::pair<uint32_t, uint32_t>> inked, clear;
  };
  const std::vector<Shape> shapes = {
      {"points", PimMesh_Points, {{-0.5f, 0, 0}, {0.5f, 0, 0}}, {{8, 16}, {24, 16}}, {{16, 16}, {8, 24}}},
      {"lines", PimMesh_IndividualLines, {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0, -0.75f, 0}, {0, -0.5f, 0}},
       {{10, 16}, {16, 16}, {22, 16}, {16, 5}}, {{4, 16}, {16, 22}, {16, 10}}},
      {"line strip", PimMesh_LineStrip, {{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}},
       {{12, 16}, {20, 16}, {16, 23}}, {{16, 10}, {4, 28}}},
  };
  const std::vector<std::pair<const char *, PimShader (*)()>> shaders = {
      {"unlit colour", [] { return PimShader_makeUnlitColorShader({1, 0, 0, 1}); }},
      {"circle", [] { return PimShader_makeUnlitCircleShader({1, 0, 0, 1}, 1); }},
      {"checkerboard", [] { return PimShader_makeDefaultShader(); }},
      {"unlit image", [] { return PimShader_makeUnlitImageShader(pim::test::solidImage({0, 0, 255, 255}, 2, 2), 1); }},
  };
  for (const Shape &s : shapes)
    for (const auto &[shaderName, makeShader] : shaders) {
      // The circle shader draws its disc across the primitive's texture coordinates, which only
      // a point spans; the bands of lines hold the lines' own (here none) along their length.
      if (std::string(shaderName) == "circle" && s.method != PimMesh_Points) continue;
      PimSceneObject object = PimSceneObject_makeMesh(meshOf(s.points, s.method, 0.25), makeShader(),
                                                      PimTransform_makeIdentity());
      Held<PimSceneObject> scene(group({orthographic(), object}));
      const Picture p = render(scene, 32, 32);
      ASSERT_FALSE(p.bytes.empty());
      for (auto [x, y] : s.inked) EXPECT_TRUE(p.inked(x, y)) << s.name << " with " << shaderName << " at " << x << ", " << y;
      for (auto [x, y] : s.clear) EXPECT_FALSE(p.inked(x, y)) << s.name << " with " << shaderName << " at " << x << ", " << y;
    }
}

TEST_F(PimSceneDrawingTest, PointsAndLinesShrinkAlikeWithDistance) {
  // The default camera sees 2 units across at distance 1 (64 pixels): 0.25 units are 8 pixels
  // there and 4 pixels at distance 2.
  for (float z : {0.f, -1.f}) {
    const int expected = z == 0 ? 8 : 4;
    PimSceneObject line = PimSceneObject_makeMesh(meshOf({{-0.5f, 0, z}, {0.5f, 0, z}}, PimMesh_IndividualLines, 0.25),
                                                  PimShader_makeUnlitColorShader({1, 1, 1, 1}), PimTransform_makeIdentity());
    Held<PimSceneObject> lines(group({line}));
    const Picture l = render(lines, 64, 64);
    ASSERT_FALSE(l.bytes.empty());
    EXPECT_NEAR(inkedInColumn(l, 32), expected, 1) << "line at z " << z;

    PimSceneObject point = PimSceneObject_makeMesh(meshOf({{0, 0, z}}, PimMesh_Points, 0.25),
                                                   PimShader_makeUnlitColorShader({1, 1, 1, 1}), PimTransform_makeIdentity());
    Held<PimSceneObject> points(group({point}));
    const Picture p = render(points, 64, 64);
    ASSERT_FALSE(p.bytes.empty());
    EXPECT_NEAR(inkedInRow(p, 32), expected, 1) << "point at z " << z;
    EXPECT_NEAR(inkedInColumn(p, 32), expected, 1) << "point at z " << z;
  }
}

TEST_F(PimSceneDrawingTest, LitColourOfAKnownScene) {
  // A quad facing the camera, lit head-on: brightness b of light gives b of the material's colour,
  // and two lights add as light does (linearly), not as their brightnesses do.
  const PimColor white{1, 1, 1, 1}, black{0, 0, 0, 1};
  struct Case {
    const char *name;
    float ambient, point;
    PimColor diffuse, highlight;
    Bgra expected;
  };
  const double both = std::pow(2 * std::pow(0.5, 2.2), 1 / 2.2);  // 0.685
  const auto byte = [](double v) { return uint8_t(std::lround(std::min(v, 1.) * 255)); };
  const Case cases[] = {
      {"ambient only", 0.5f, 0, white, black, {128, 128, 128, 255}},
      {"ambient of a colour", 0.5f, 0, {0.8f, 0.4f, 0.2f, 1}, black, {26, 51, 102, 255}},
      {"point light only", 0, 0.5f, white, black, {127, 127, 127, 255}},
      {"both", 0.5f, 0.5f, {0.8f, 0.4f, 0.2f, 1}, black, {byte(0.2 * both), byte(0.4 * both), byte(0.8 * both), 255}},
      {"highlight", 0, 0.5f, black, white, {127, 127, 127, 255}},
  };
  for (const Case &c : cases) {
    std::vector<PimSceneObject> objects = {orthographic(),
                                           PimSceneObject_makeQuadWithNormals(PimShader_makeLitColorShader(c.diffuse, c.highlight, 0.5),
                                                                              {0, 0, 0}, {0, 0, 0}, 2, 2)};
    // An ambient light of brightness 0 keeps the default light rig away.
    objects.push_back(PimSceneObject_makeAmbientLight(white, c.ambient));
    if (c.point > 0) objects.push_back(PimSceneObject_makePointLight(white, c.point, {0, 0, 2}, 100, 0));
    Held<PimSceneObject> scene(group(objects));
    const Picture p = render(scene, 8, 8);
    ASSERT_FALSE(p.bytes.empty());
    const Bgra got = p.at(4, 4);
    EXPECT_TRUE(BytesNear(&got.b, &c.expected.b, 4)) << c.name;
  }
}

// The ink of a picture and a rectangle, both in pixels (rows bottom first).
struct Box {
  double left = INFINITY, bottom = INFINITY, right = -INFINITY, top = -INFINITY;
  bool empty() const { return left > right; }
};

Box inkOf(const Picture &p) {
  Box b;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      if (p.at(x, y).a > 64) {
        b.left = std::min(b.left, double(x)), b.right = std::max(b.right, double(x + 1));
        b.bottom = std::min(b.bottom, double(y)), b.top = std::max(b.top, double(y + 1));
      }
  return b;
}

TEST_F(PimSceneDrawingTest, AnchoredTextIsDrawnWhereTheHitTestsPutIt) {
  // At the reference width and at another one, unturned and turned a quarter, on one line and
  // wrapped: the text's ink lies in the quad that the rendered layers report for it, and fills
  // most of its long side.
  for (uint32_t width : {1024u, 800u})
    for (float degrees : {0.f, 90.f})
      for (float wrap : {INFINITY, 0.2f})  // 0.2: two lines
      for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 3; ++v) {
          const uint32_t height = width * 3 / 4;
          const PimAnchor anchor = PimAnchor_make(PimHorizontalAlignment(h), PimVerticalAlignment(v));
          PimFont font = PimFont_make(PimText_make("Helvetica"), 30, false, {1, 1, 1, 1}, PimHorizontalAlignment_Left, 1, 1);
          PimSceneObject text = PimSceneText_make(PimText_make("Hello World!"), font, true, anchor, wrap);
          PimSceneObject_setTransform(text, PimTransform_makeEuler({0.1f, -0.05f, 0}, {0, 0, degrees * float(M_PI) / 180}, {1, 1, 1}));
          PimList_PimLayer layers = PimListCreate_PimLayer();
          PimListAppendValue_PimLayer(layers, text);
          Held<PimSceneObject> root(PimLayer_makeGroup(layers, PimTransform2d_makeIdentity()));

          const Picture p = render(root, width, height);
          ASSERT_FALSE(p.bytes.empty());
          const Box ink = inkOf(p);
          Held<PimRenderedLayers> rendered(PimRenderedLayers_make(root, width, height, nullptr, 1));
          PimRectangle r;
          ASSERT_TRUE(PimRenderedLayers_getRect(rendered, text, &r));
          // Layer space to pixels: x from -1 to 1 across, y in the same unit from the middle.
          const double k = width / 2.;
          const Box quad{(r.center.x - r.size.x / 2 + 1) * k, (r.center.y - r.size.y / 2) * k + height / 2.,
                         (r.center.x + r.size.x / 2 + 1) * k, (r.center.y + r.size.y / 2) * k + height / 2.};
          const std::string where = "width " + std::to_string(width) + ", " + std::to_string(int(degrees)) +
                                    " degrees, wrap " + std::to_string(wrap) + ", anchor " + std::to_string(h) + " " +
                                    std::to_string(v);
          ASSERT_FALSE(ink.empty()) << where;
          const double slack = 3;
          EXPECT_GE(ink.left, quad.left - slack) << where;
          EXPECT_LE(ink.right, quad.right + slack) << where;
          EXPECT_GE(ink.bottom, quad.bottom - slack) << where;
          EXPECT_LE(ink.top, quad.top + slack) << where;
          const bool across = degrees == 0;
          const double inkLength = across ? ink.right - ink.left : ink.top - ink.bottom;
          const double quadLength = across ? quad.right - quad.left : quad.top - quad.bottom;
          EXPECT_GT(inkLength, 0.8 * quadLength) << where;
        }
}

}  // namespace
