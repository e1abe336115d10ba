// Layers as scene objects: what each maker builds (quad, shader, uniforms, flags), shadows,
// groups, anchoring and bounding rectangles in layer space. Nothing is rendered here.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/PimImageText.h"
#include "library/PimLayerMakers.h"
#include "library/PimSceneText.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlTextFixture.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimLayer.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

class PimLayerTest : public PimGlTextTest {};

using Held = pim::Held<PimLayer>;

// An opaque white image with a transparent border, so that its shadow has a shape.
pim::Held<PimImage> heldImage(uint64_t width, uint64_t height) {
  // The zeroed buffer supplies the transparent border, and only the inner rows and columns are
  // overwritten. For 40 by 20, rows 2 to 17 get 36 white pixels each, from column 2 to 37. The
  // width must be at least 4: width - 4 is unsigned and would wrap around to a huge length.
  auto *pixels = static_cast<uint8_t *>(std::calloc(4 * width * height, 1));
  for (uint64_t y = 2; y + 2 < height; ++y) std::memset(pixels + 4 * (y * width + 2), 255, 4 * (width - 4));
  // The pixels come from calloc, so the callback handed over with them has to use free. The cast
  // back to a plain function call keeps it free of captures.
  return pim::Held<PimImage>(
      PimImage_makeFromBuffer(pixels, GL_BGRA, width, height, PimImageColorDepth_8, [](void *p) { std::free(p); }));
}

// Takes a reference that nothing in these tests gives back, so a text can serve as an argument
// several times without running out.
PimText heldText(const char *s) {
  PimText t = PimText_make(s);
  PimText_retain(t);
  return t;
}

// Searches the layer's shader by uniform name and returns null when the layer has no shader or the
// name isn't there. The result points into the shader's own uniforms, so use it only while the
// layer is held.
const PimShaderUniform *uniform(PimLayer layer, const char *name) {
  PimShader shader = PimSceneObject_getShader(layer);
  if (!shader) return nullptr;
  for (const PimShaderUniform &u : shader->uniforms)
    if (!std::strcmp(u.name, name)) return &u;
  return nullptr;
}

// Compares centre and size, not corners. A NaN fails EXPECT_NEAR, so the rectangle of something
// without extent has to be checked with isnan instead.
void expectRectangle(PimRectangle r, float cx, float cy, float w, float h, float tolerance = 1e-5f) {
  EXPECT_NEAR(r.center.x, cx, tolerance);
  EXPECT_NEAR(r.center.y, cy, tolerance);
  EXPECT_NEAR(r.size.x, w, tolerance);
  EXPECT_NEAR(r.size.y, h, tolerance);
}

// Fixes the viewport at 1280 by 720 for the tests that don't name their own. Layers sized in
// pixels depend on it: the text test below expects 2 / 1280 units for a pixel.
PimRectangle bounds(PimLayer layer) { return PimLayer_getBoundingRectangle(layer, 1280, 720, 1); }

const PimColor red{1, 0, 0, 1};

TEST_F(PimLayerTest, ImageLayersFollowTheImageOrTheTransform) {
  auto image = heldImage(40, 20);
  // Without an image there is nothing to size a layer by, so each of these makers returns null
  // instead of an empty layer.
  EXPECT_EQ(PimLayer_make(heldText("None"), nullptr, {0, 0}, 0, 1, false, 1), nullptr);
  EXPECT_EQ(PimLayer_makeWithTransform(heldText("None"), nullptr, PimTransform2d_makeIdentity(), 1), nullptr);
  EXPECT_EQ(PimLayer_makeRealSize(heldText("None"), nullptr, {0, 0}, 1, true), nullptr);
  EXPECT_EQ(PimLayer_makeWithShadow(heldText("None"), nullptr, {0, 0}, 0, 1, 1, red, 2, 0, 0.1), nullptr);

  // The flag false makes 0.5 the width; the height follows from the image as 0.5 * 20 / 40 = 0.25.
  Held byWidth(PimLayer_make(heldText("Wide"), image, {0.1f, 0.2f}, 90, 0.5, false, 0.5));
  EXPECT_STREQ(PimSceneObject_getName(byWidth), "Wide");
  EXPECT_EQ(PimShader_getUniform_PimImage(PimSceneObject_getShader(byWidth), "texture"), image);
  PimTransform t = PimSceneObject_getTransform(byWidth);
  EXPECT_FLOAT_EQ(t.scale.x, 0.5f);
  EXPECT_FLOAT_EQ(t.scale.y, 0.25f);
  EXPECT_FLOAT_EQ(t.translation.x, 0.1f);
  // This maker takes its rotation in degrees and the scene object keeps radians, so 90 comes back
  // as pi / 2.
  EXPECT_NEAR(t.eulerRotation.z, M_PI / 2, 1e-6);
  expectRectangle(bounds(byWidth), 0.1f, 0.2f, 0.25f, 0.5f);  // turned by 90 degrees

  // With the flag true the same 0.5 is the height, and the width becomes 0.5 * 40 / 20 = 1.
  Held byHeight(PimLayer_make(nullptr, image, {0, 0}, 0, 0.5, true, 1));
  EXPECT_FLOAT_EQ(PimSceneObject_getTransform(byHeight).scale.x, 1.f);

  // The transform's scale is the quad's size: the image's aspect ratio plays no part.
  Held transformed(
      PimLayer_makeWithTransform(heldText("T"), image, PimTransform2d_make({0.3f, -0.2f}, M_PI / 2, {0.6f, 0.6f}), 1));
  t = PimSceneObject_getTransform(transformed);
  EXPECT_FLOAT_EQ(t.scale.x, 0.6f);
  EXPECT_FLOAT_EQ(t.scale.y, 0.6f);
  // Unlike the maker above, a 2D transform already holds radians, so the angle must come through
  // without conversion.
  EXPECT_NEAR(t.eulerRotation.z, M_PI / 2, 1e-6);
  expectRectangle(bounds(transformed), 0.3f, -0.2f, 0.6f, 0.6f);

  // Both values are tried so that a flag that was ignored or fixed to one value would show up.
  for (bool preserve : {false, true}) {
    Held real(PimLayer_makeRealSize(heldText("Real"), image, {0, 0}, 1, preserve));
    EXPECT_TRUE(PimSceneObject_isRealSize(real));
    EXPECT_EQ(PimSceneObject_shouldPreservePhysicalSize(real), preserve);
  }
}

TEST_F(PimLayerTest, ShapeLayersCarryTheirShaderOnAQuadSizedForIt) {
  // The list is used by both gradient makers, so the test holds its own reference until the layers
  // have been checked.
  PimList_PimColor colors = PimListCreate_PimColor();
  PimRetain(colors);
  PimListAppendValue_PimColor(colors, red);
  PimListAppendValue_PimColor(colors, PimColor{0, 0, 1, 1});
  // The layers are built while the table is initialised, so they all exist before the loop starts.
  // Each one is then held for one pass and released at its end. The quad sizes differ from the
  // requested 0.4 by 0.2 for the oval and the rounded rectangle, whose quads are twice as large,
  // 0.8 by 0.4.
  struct Case {
    const char *shader;
    PimLayer layer;
    float quadWidth, quadHeight;
  } cases[] = {
      {"Color Shader (Unlit)", PimLayer_makeColor(heldText("L"), red, {0.1f, 0.2f}, 0, 0.4, 0.2), 0.4f, 0.2f},
      {"Circle Shader", PimLayer_makeOval(heldText("L"), red, {0.1f, 0.2f}, 0, 0.4, 0.2, 0.5), 0.8f, 0.4f},
      {"Checkmark Shader", PimLayer_makeCheckmark(heldText("L"), red, red, 0.1f, {0.1f, 0.2f}, 0, 0.4, 0.2), 0.4f, 0.2f},
      {"Rounded Rectangle Shader",
       PimLayer_makeRoundedRectangle(heldText("L"), red, {0.1f, 0.2f}, 0, 0.4, 0.2, 0.9, 0.5), 0.8f, 0.4f},
      {"Linear Gradient Shader",
       PimLayer_makeLinearGradient(heldText("L"), colors, {-1, 0}, {1, 0}, {0.1f, 0.2f}, 0, 0.4, 0.2, 0), 0.4f, 0.2f},
      {"Radial Gradient Shader",
       PimLayer_makeRadialGradient(heldText("L"), colors, {0, 0}, 1, {0.1f, 0.2f}, 0, 0.4, 0.2, 0), 0.4f, 0.2f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shader);
    Held layer(c.layer);
    EXPECT_STREQ(PimSceneObject_getShader(layer)->name, c.shader);
    EXPECT_STREQ(PimSceneObject_getName(layer), "L");
    // A layer's quad is flat and carries no normals, so the normals pointer has to come back null.
    // Null is passed for the outputs that aren't wanted.
    unsigned int vertexCount = 0;
    float *normals = nullptr;
    PimMesh_getCPUBuffers(PimSceneObject_getMesh(layer), &vertexCount, nullptr, &normals, nullptr, nullptr, nullptr,
                          nullptr);
    EXPECT_EQ(vertexCount, 4u);
    EXPECT_EQ(normals, nullptr);
    const PimTransform t = PimSceneObject_getTransform(layer);
    EXPECT_FLOAT_EQ(t.scale.x, c.quadWidth);
    EXPECT_FLOAT_EQ(t.scale.y, c.quadHeight);
    // Whatever the shader keeps for its edge, the layer measures what was asked for.
    expectRectangle(bounds(layer), 0.1f, 0.2f, 0.4f, 0.2f);
  }
  PimRelease(colors);

  Held rounded(PimLayer_makeRoundedRectangle(nullptr, red, {0, 0}, 0, 0.4, 0.2, 0.9, 0.5));
  // The aspect is width over height, 0.4 / 0.2 = 2; the doubled quad, 0.8 by 0.4, has the same
  // ratio.
  EXPECT_DOUBLE_EQ(uniform(rounded, "aspect")->value.real, 2);
  // A quarter turn swaps the sides of the bounding rectangle: 0.4 by 0.2 becomes 0.2 by 0.4.
  Held turned(PimLayer_makeColor(nullptr, red, {0, 0}, 90, 0.4, 0.2));
  expectRectangle(bounds(turned), 0, 0, 0.2f, 0.4f);
}

TEST_F(PimLayerTest, GroupsHoldTheirLayersInOrderAndMeasureTheirUnion) {
  Held empty(PimLayer_makeGroup(nullptr, PimTransform2d_makeIdentity()));
  EXPECT_EQ(PimSceneObject_getType(empty), PimSceneObjectSubType_Group);
  EXPECT_EQ(PimSceneObject_getName(empty), nullptr);
  // A group without children answers null here, not an empty list, so callers must check before
  // counting.
  EXPECT_EQ(PimLayer_getChildLayers(empty), nullptr);
  // A NaN centre with zero size stands for "covers nothing". A real centre such as (0, 0) would be
  // indistinguishable from a point at the origin and would distort a union.
  const PimRectangle none = bounds(empty);
  EXPECT_TRUE(std::isnan(none.center.x));
  EXPECT_EQ(none.size.x, 0);
  EXPECT_EQ(none.size.y, 0);

  PimLayer a = PimLayer_makeColor(heldText("A"), red, {-0.5f, 0}, 0, 0.2, 0.2);
  PimLayer b = PimLayer_makeColor(heldText("B"), red, {0.5f, 0.1f}, 0, 0.2, 0.4);
  PimLayer c = PimLayer_makeEmpty();
  Held two(PimLayer_makeGroup2(a, b, PimTransform2d_make({0, 0.5f}, 0, {2, 1})));
  // The group's transform applies to the finished union. The width 1.2 is scaled by 2 to 2.4, and
  // the centre's y of 0.1 moves up by 0.5 to 0.6.
  expectRectangle(bounds(two), 0, 0.6f, 2.4f, 0.4f);  // x from -0.6 to 0.6, y from -0.1 to 0.3, then the group
  // The same two layers now go into a second group while the first is still held, in reverse order
  // and behind an empty one, so the order can't come out right by accident.
  Held three(PimLayer_makeGroup3(c, b, a, PimTransform2d_makeIdentity()));
  PimList_PimLayer children = PimLayer_getChildLayers(three);
  PimRetain(children);
  ASSERT_EQ(PimListGetCount_PimLayer(children), 3u);
  // List positions count from 1, and the children keep the order of the arguments.
  EXPECT_EQ(PimListGetValue_PimLayer(children, 1), c);
  EXPECT_EQ(PimListGetValue_PimLayer(children, 2), b);
  EXPECT_EQ(PimListGetValue_PimLayer(children, 3), a);
  PimRelease(children);
  expectRectangle(bounds(three), 0, 0.1f, 1.2f, 0.4f);  // the empty layer covers nothing
}

TEST_F(PimLayerTest, AnchoringMovesTheAnchorPointOntoThePosition) {
  PimLayer centred = PimLayer_makeColor(heldText("C"), red, {0.2f, 0.3f}, 0, 0.5, 0.25);
  Held keep(centred);
  // A centred anchor needs no offset, so the layer itself comes back and no group is wrapped
  // around it.
  EXPECT_EQ(PimLayer_setAnchor(centred, PimAnchor_makeCentered(), 1280, 720, 1), centred);

  // The numbers are cast to the alignment enums: h runs from left to right and v from top to
  // bottom. The pair (1, 1) is absent because it is the centred case above.
  struct Case {
    int h, v;
    float childX, childY;  // the child's translation
  } cases[] = {{0, 0, 0.5f, -0.5f}, {1, 0, 0, -0.5f}, {2, 0, -0.5f, -0.5f}, {0, 1, 0.5f, 0},
               {2, 1, -0.5f, 0},    {0, 2, 0.5f, 0.5f}, {1, 2, 0, 0.5f},  {2, 2, -0.5f, 0.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "anchor " << c.h << ", " << c.v);
    PimLayer layer = PimLayer_makeColor(heldText("Box"), red, {0.2f, 0.3f}, 0, 0.5, 0.25);
    Held group(PimLayer_setAnchor(layer, PimAnchor_make(PimHorizontalAlignment(c.h), PimVerticalAlignment(c.v)),
                                  1280, 720, 1));
    // Any other anchor wraps the layer in a new group, which takes over its name, position and
    // size. The layer becomes the child, with scale 1 and a marked name. If both were the same
    // object, the checks below would contradict each other.
    ASSERT_NE(group, layer);
    EXPECT_STREQ(PimSceneObject_getName(group), "Box");
    EXPECT_STREQ(PimSceneObject_getName(layer), "Box (Child)");
    const PimTransform t = PimSceneObject_getTransform(group);
    EXPECT_FLOAT_EQ(t.translation.x, 0.2f);
    EXPECT_FLOAT_EQ(t.translation.y, 0.3f);
    EXPECT_FLOAT_EQ(t.scale.x, 0.5f);
    EXPECT_FLOAT_EQ(t.scale.y, 0.25f);
    const PimPoint3d child = PimSceneObject_getTranslation(layer);
    // The child's offset is in units of the group's scale. For left-top, (0.5, -0.5) times (0.5,
    // 0.25) moves the centre from (0.2, 0.3) to (0.45, 0.175). Half the size back from there gives
    // the left edge 0.2 and the top 0.3.
    EXPECT_FLOAT_EQ(child.x, c.childX);
    EXPECT_FLOAT_EQ(child.y, c.childY);
    EXPECT_FLOAT_EQ(PimSceneObject_getTransform(layer).scale.x, 1.f);
    // The anchor point sits at (0.2, 0.3): e.g. left-top puts the left edge at 0.2 and the top at 0.3.
    const PimRectangle r = bounds(group);
    // c.h - 1 and c.v - 1 turn 0, 1, 2 into -1, 0, 1, which picks an edge or the middle. The sign
    // flips for y because y points up while v counts downwards.
    const float anchorX = r.center.x + (c.h - 1) * r.size.x / 2, anchorY = r.center.y - (c.v - 1) * r.size.y / 2;
    EXPECT_NEAR(anchorX, 0.2f, 1e-6);
    EXPECT_NEAR(anchorY, 0.3f, 1e-6);
    EXPECT_NEAR(r.size.x, 0.5f, 1e-6);
  }
}

TEST_F(PimLayerTest, AnchoringALayerWithoutNameOrExtentIsSafe) {
  PimLayer unnamed = PimLayer_makeColor(nullptr, red, {0, 0}, 0, 0.5, 0.5);
  Held group(PimLayer_setAnchor(unnamed, PimAnchor_make(PimHorizontalAlignment_Left, PimVerticalAlignment_Top), 1280,
                                720, 1));
  EXPECT_EQ(PimSceneObject_getName(group), nullptr);
  // The suffix is added to an empty string when there is no name, while the group stays unnamed.
  EXPECT_STREQ(PimSceneObject_getName(unnamed), " (Child)");

  // This layer has no extent, so its bounds have a NaN centre. The group must still take over the
  // position 0.25 and leave the child at 0, with no NaN in either translation.
  PimLayer empty = PimLayer_makeGroup(nullptr, PimTransform2d_make({0.25f, 0}, 0, {1, 1}));
  Held anchored(PimLayer_setAnchor(empty, PimAnchor_make(PimHorizontalAlignment_Right, PimVerticalAlignment_Bottom),
                                   1280, 720, 1));
  const PimPoint3d t = PimSceneObject_getTranslation(anchored);
  EXPECT_FLOAT_EQ(t.x, 0.25f);
  EXPECT_FLOAT_EQ(t.y, 0);
  EXPECT_FLOAT_EQ(PimSceneObject_getTranslation(empty).x, 0);

  // Null is passed through as null, and its rectangle is the same "covers nothing" that an empty
  // group gives.
  EXPECT_EQ(PimLayer_setAnchor(nullptr, 0, 1280, 720, 1), nullptr);
  EXPECT_TRUE(std::isnan(PimLayer_getBoundingRectangle(nullptr, 1280, 720, 1).center.x));
}

TEST_F(PimLayerTest, AShadowIsABlurredCopyOffsetBehindTheImage) {
  auto image = heldImage(32, 16);
  // The shadow's offset turns with the image and grows with its width: 0.1 of the width 2 is 0.2,
  // along x at rotation 0 and along y at rotation 90.
  struct Case {
    double rotation;
    float dx, dy;
  } cases[] = {{0, 0.2f, 0}, {90, 0, 0.2f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotation);
    Held group(PimLayer_makeWithShadow(heldText("Shadowed"), image, {0.1f, 0.1f}, c.rotation, 2, 1,
                                       PimColor{0, 0, 0, 0.5f}, 4, 0, 0.1));
    EXPECT_EQ(PimSceneObject_getName(group), nullptr);
    PimList_PimSceneObject children = PimSceneObject_getChildObjects(group);
    ASSERT_EQ(PimListGetCount_PimSceneObject(children), 2u);
    // The shadow is the first child and the picture the second. The name goes to the picture
    // alone, so that is the one to look for by name.
    PimLayer shadow = PimListGetValue_PimSceneObject(children, 1), picture = PimListGetValue_PimSceneObject(children, 2);
    EXPECT_EQ(PimSceneObject_getName(shadow), nullptr);
    EXPECT_STREQ(PimSceneObject_getName(picture), "Shadowed");
    EXPECT_EQ(PimShader_getUniform_PimImage(PimSceneObject_getShader(picture), "texture"), image);
    PimImage blurred = PimShader_getUniform_PimImage(PimSceneObject_getShader(shadow), "texture");
    ASSERT_NE(blurred, nullptr);
    EXPECT_NE(blurred, image);
    // Without this the scale comparison at the end of the loop would pass trivially for a blurred
    // image of unchanged size.
    ASSERT_GT(blurred->pixelsWide, image->pixelsWide);  // the blur's expanded border
    const PimPoint3d s = PimSceneObject_getTranslation(shadow), p = PimSceneObject_getTranslation(picture);
    EXPECT_NEAR(s.x - p.x, c.dx, 1e-6);
    EXPECT_NEAR(s.y - p.y, c.dy, 1e-6);
    // The wider shadow quad keeps the image's scale: pixels of both are the same size.
    EXPECT_NEAR(PimSceneObject_getTransform(shadow).scale.x / blurred->pixelsWide,
                PimSceneObject_getTransform(picture).scale.x / image->pixelsWide, 1e-6);
  }

  Held real(PimLayer_makeRealSizeWithShadow(heldText("Real"), image, {0, 0}, 1, true, red, 2, 90, 0.1));
  PimList_PimSceneObject children = PimSceneObject_getChildObjects(real);
  ASSERT_EQ(PimListGetCount_PimSceneObject(children), 2u);
  // Both children must follow the same size rules, or the shadow would drift away from its image
  // when the viewport changes.
  for (uint64_t i = 1; i <= 2; ++i) {
    EXPECT_TRUE(PimSceneObject_isRealSize(PimListGetValue_PimSceneObject(children, i)));
    EXPECT_TRUE(PimSceneObject_shouldPreservePhysicalSize(PimListGetValue_PimSceneObject(children, i)));
  }
  // The shadow angle of 90 points up. A real-size layer has no given width to multiply by, so the
  // offset is the plain 0.1.
  EXPECT_NEAR(PimSceneObject_getTranslation(PimListGetValue_PimSceneObject(children, 1)).y, 0.1f, 1e-6);
}

TEST_F(PimLayerTest, TextLayersMeasureTheirTextAtTheViewportWidth) {
  static PimText fontName = heldText("LiberationSans");
  const PimFont font = PimFont_make(fontName, 24, 0, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Left, 1, 1);
  PimText string = heldText("Level 42");
  const PimRectangle pixels = PimImage_getTextRectangle(string, font, 1, 1, 0, INFINITY, true);
  // A text that measures nothing would reduce the comparisons below to 0 against 0.
  ASSERT_GT(pixels.size.x, 0);
  // Both sides are divided by the viewport's width, since a unit is equally long on both axes.
  const float w = pixels.size.x * 2 / 1280, h = pixels.size.y * 2 / 1280;

  Held centred(PimSceneText_make(string, font, false, PimAnchor_makeCentered(), INFINITY));
  expectRectangle(bounds(centred), 0, 0, w, h);
  Held leftTop(PimSceneText_make(string, font, false, PimAnchor_make(PimHorizontalAlignment_Left, PimVerticalAlignment_Top), INFINITY));
  PimSceneObject_setTranslation(leftTop, PimPoint3d{0.1f, 0.2f, 0});
  // The position is the text's left-top corner, so the centre lies half a width to the right and
  // half a height below.
  expectRectangle(bounds(leftTop), 0.1f + w / 2, 0.2f - h / 2, w, h);

  // A text that scales with the scene is measured at the default window's width.
  Held scaling(PimSceneText_make(string, font, true, PimAnchor_makeCentered(), INFINITY));
  const float k = 2.f / float(PimGraphicsWindowDefaultWidth);
  // The odd viewport of 333 by 200 is there to be ignored; if it were used, the sizes would be far
  // off.
  expectRectangle(PimLayer_getBoundingRectangle(scaling, 333, 200, 1), 0, 0, pixels.size.x * k, pixels.size.y * k);
}

TEST_F(PimLayerTest, ARealSizeImageMeasuresItsPixelsInTheViewport) {
  auto image = heldImage(64, 32);
  Held real(PimLayer_makeRealSize(heldText("Real"), image, {0.5f, 0}, 1, false));
  // The viewport's width of 640 pixels spans 2 units, so 64 by 32 pixels measure 64 * 2 / 640 =
  // 0.2 by 0.1.
  expectRectangle(PimLayer_getBoundingRectangle(real, 640, 480, 1), 0.5f, 0, 0.2f, 0.1f, 1e-4f);
}

TEST_F(PimLayerTest, MakingAndReleasingLayersBalancesTheHeap) {
  auto image = heldImage(16, 16);
  PimText name = heldText("Balanced");
  // The inner layers are never held on their own, so the count balances only if releasing the
  // outer object also frees its children and the blurred image.
  auto makeAll = [&] {
    Held shadow(PimLayer_makeWithShadow(name, image, {0, 0}, 0, 1, 1, red, 2, 45, 0.1));
    Held group(PimLayer_makeGroup3(PimLayer_makeOval(name, red, {0, 0}, 0, 1, 1, 1), PimLayer_makeEmpty(),
                                   PimLayer_make(name, image, {0, 0}, 0, 1, false, 1), PimTransform2d_makeIdentity()));
    Held anchored(PimLayer_setAnchor(PimLayer_makeColor(name, red, {0, 0}, 0, 1, 1), 0, 1280, 720, 1));
  };
  makeAll();  // the pools' and shaders' first use
  // The count is taken after a first round because objects created once and kept would otherwise
  // look like leaks.
  const std::size_t before = PimHeap_getLiveCount();
  makeAll();
  EXPECT_EQ(PimHeap_getLiveCount(), before);
}

TEST_F(PimLayerTest, TheModuleDescribesItself) {
  json_object *details = json_tokener_parse(PimLayer__moduleDetails);
  ASSERT_NE(details, nullptr);
  // The getter lends its results without adding a reference. The strings stay valid until
  // json_object_put() frees the parsed tree, so that call comes last.
  json_object *title = nullptr, *version = nullptr;
  EXPECT_TRUE(json_object_object_get_ex(details, "title", &title));
  EXPECT_STREQ(json_object_get_string(title), "Layer");
  EXPECT_TRUE(json_object_object_get_ex(details, "version", &version));
  EXPECT_STREQ(json_object_get_string(version), "1.0.0");
  json_object_put(details);
}

}  // namespace
