// What a window rendered: dimensions and updates from a fake window, layers placed in layer
// space, hit tests, per-layer events from interactions, and the serial forms. Nothing is drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/PimImageText.h"
#include "library/PimLayerMakers.h"
#include "library/PimRenderedLayers.h"
#include "library/PimSceneText.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/platform/text/PimTextFontFixture.h"
#include "tests/support/PimTestSupport.h"
#include "type/PimMesh.h"
#include "type/list/PimList_PimInteraction.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using pim::test::taken;

// Holds any heap value for the scope.
using pim::Held;

// The graphics window's answers about one window.
struct FakeWindow {
  // The defaults are in points. At scale 2 they give 320 × 2 = 640 by 240 × 2 = 480 backing
  // pixels, the rendering size used through most of these tests. A test can change the fields
  // later, and the next size query sees the new values.
  double widthPoints = 320, heightPoints = 240;
  float scale = 2;
};

// Casts back to the real type first, because deleting through a void pointer is undefined. The
// same function is the first entry of the query table and the destructor registered for a fake
// window.
void destroyFake(void *window) { delete static_cast<FakeWindow *>(window); }

// The entries are matched by position, so a change in the order of PimWindowQueries has to be
// repeated here. The table is a global because SetUp installs its address, which has to stay valid
// until TearDown takes it out again.
const PimWindowQueries fakeQueries = {
    destroyFake,
    [](PimWindowReference) -> char * { return strdup("Main"); },
    [](PimWindowReference w, double *width, double *height, float *scale) {
      // Reads the fake afresh on each call, so a test can resize a window simply by writing to its
      // fields.
      auto *f = static_cast<FakeWindow *>(w);
      *width = f->widthPoints;
      *height = f->heightPoints;
      *scale = f->scale;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Registering the pointer with destroyFake makes the plain C++ object a heap value that a Held can
// own. The tests put the result in a Held at once, so the window lasts for the whole test body.
FakeWindow *makeFakeWindow() {
  auto *window = new FakeWindow;
  PimRegister(window, destroyFake);
  return window;
}

const PimColor red{1, 0, 0, 1};

// Center and size are in layer space and the rotation is in degrees. The box reaches half its
// width and height from the center: center 0.2 with width 0.4 covers 0 to 0.4.
PimLayer box(const char *name, PimPoint2d center, double rotation, double width, double height) {
  return PimLayer_makeColor(PimText_make(name), red, center, rotation, width, height);
}

// Appends in the order given, so the first object in the braces is the first child.
PimList_PimSceneObject listOf(std::initializer_list<PimSceneObject> objects) {
  PimList_PimSceneObject list = PimListCreate_PimSceneObject();
  for (PimSceneObject o : objects) PimListAppendValue_PimSceneObject(list, o);
  return list;
}

// Lifts the flat transform to the one scene objects take, so tests can state a group's placement
// in layer space units.
PimSceneObject group(PimList_PimSceneObject children, PimTransform2d transform) {
  return PimSceneObject_makeGroup(children, PimTransform_makeFrom2d(transform));
}

// Starts from a null JSON value so that the fields not set below have defined contents. Position,
// pressed state and type are set independently, which lets a test state a Click without playing
// the press before it.
PimInteraction interaction(PimPoint2d position, bool pressed, PimInteractionType type) {
  PimInteraction i = PimInteraction_makeFromJson(nullptr);
  i.position = position;
  i.isPressed = pressed;
  i.type = type;
  return i;
}

// Adds three things to the GL fixture: the test fonts, the fake window queries and a count of live
// heap values that must be the same before and after a test.
class PimRenderedLayersTest : public PimGlTest {
 protected:
  // A fatal assertion in the base SetUp only returns from that function, so the failure has to be
  // asked for here before going on. The live count is read last, so that what the fixtures
  // themselves allocate belongs to the baseline.
  void SetUp() override {
    PimGlTest::SetUp();
    if (HasFatalFailure()) return;
    fonts_.SetUp();
    PimWindowReference_installQueries(&fakeQueries);
    live_ = PimHeap_getLiveCount();
  }
  // Runs after the test body has returned, when its Held locals have already let go of their
  // values. A count that differs from live_ therefore points to a value the test left alive or
  // released too often.
  void TearDown() override {
    PimWindowReference_installQueries(nullptr);
    // The text cache keeps what text tests measured for a while: only the others balance here.
    if (checkLiveCount_) EXPECT_EQ(PimHeap_getLiveCount(), live_);
  }
  // Borrows the font fixture's SetUp without inheriting from a second test class. TestBody is pure
  // virtual in gtest and needs a body before the struct can be a member, and the using declaration
  // makes SetUp callable from the outer fixture.
  struct Fonts : PimTextFontTest {
    void TestBody() override {}
    using PimTextFontTest::SetUp;
  } fonts_;
  std::size_t live_ = 0;
  // A test that measures text sets this to false in its body; TearDown reads it afterwards.
  bool checkLiveCount_ = true;
};

TEST_F(PimRenderedLayersTest, DimensionsAreKnownOnlyOnceSet) {
  Held rl(PimRenderedLayers_makeEmpty());
  uint64_t w = 1, h = 1;
  float s = 0;
  EXPECT_FALSE(PimRenderedLayers_getRenderingDimensions(rl, &w, &h, &s));
  // The out pointer may be null when the caller only wants to know whether there is a window.
  EXPECT_FALSE(PimRenderedLayers_getWindow(rl, nullptr));
  PimRenderedLayers_setRenderingDimensions(rl, 640, 480, 2);
  ASSERT_TRUE(PimRenderedLayers_getRenderingDimensions(rl, &w, &h, &s));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(s, 2.f);
}

// The steps share one record, own, and each starts from what the previous update left in it, so
// they can't be reordered or run alone.
TEST_F(PimRenderedLayersTest, UpdateTakesTheNewerPartsAndReportsSizeChangesOnce) {
  FakeWindow *window = makeFakeWindow();
  Held keepWindow(window);
  Held held(PimRenderedLayers_makeEmpty());
  PimRenderedLayers own = held;
  // Starts with a real list so that the null list taken over from the windowless record shows up
  // as a change.
  PimRenderedLayers_setInteractions(own, PimListCreate_PimInteraction());

  // No window anywhere: nothing measured, but the interactions follow, even a null list.
  Held windowless(PimRenderedLayers_makeEmpty());
  // Starts as true, so the expectation below holds only if the update writes false itself.
  bool changed = true;
  PimRenderedLayers_update(own, windowless, &changed);
  EXPECT_FALSE(changed);
  EXPECT_FALSE(PimRenderedLayers_getRenderingDimensions(own, nullptr, nullptr, nullptr));
  EXPECT_EQ(PimRenderedLayers_getInteractions(own), nullptr);

  Held scene(box("A", {0, 0}, 0, 1, 1));
  // The record says 10 × 10 at scale 1 while its window answers 640 × 480 at scale 2. The two
  // disagree on purpose, to show which one the update believes.
  Held newer(PimRenderedLayers_makeWithWindow(scene, 10, 10, window, nullptr, 1));
  // Compares the two records without changing them: own has no window yet. After the update both
  // refer to the same window and the answer turns false.
  EXPECT_TRUE(PimRenderedLayers_windowChanged(own, newer));
  PimRenderedLayers_update(own, newer, &changed);
  EXPECT_TRUE(changed);
  uint64_t w = 0, h = 0;
  float s = 0;
  ASSERT_TRUE(PimRenderedLayers_getRenderingDimensions(own, &w, &h, &s));
  EXPECT_EQ(w, 640u);  // the window's backing pixels, not the newer record's own size
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(s, 2.f);
  EXPECT_EQ(PimRenderedLayers_getRootSceneObject(own), static_cast<PimSceneObject>(scene));
  EXPECT_FALSE(PimRenderedLayers_windowChanged(own, newer));

  // The same update again finds the size already stored, so the change is reported only the first
  // time.
  PimRenderedLayers_update(own, newer, &changed);
  EXPECT_FALSE(changed);

  // Another window of the same size is a new window but no new size.
  FakeWindow *other = makeFakeWindow();
  Held keepOther(other);
  // This record has no scene and no size of its own. The size comes from its window, and the
  // missing scene must not erase the one own already has.
  Held newest(PimRenderedLayers_makeWithWindow(nullptr, 0, 0, other, nullptr, 1));
  EXPECT_TRUE(PimRenderedLayers_windowChanged(own, newest));
  PimRenderedLayers_update(own, newest, &changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(PimRenderedLayers_getRootSceneObject(own), static_cast<PimSceneObject>(scene));  // kept

  // The points stay the same but the backing size drops to 320 × 240. The same newest record now
  // reports a change, because the update asks the window again and doesn't rely on an earlier
  // answer.
  other->scale = 1;
  PimRenderedLayers_update(own, newest, &changed);
  EXPECT_TRUE(changed);
  // The flag is still true from the update before, so this also shows that a null target writes
  // false.
  PimRenderedLayers_update(nullptr, newest, &changed);
  EXPECT_FALSE(changed);
  PimRenderedLayers_update(own, nullptr, &changed);
  EXPECT_FALSE(changed);
}

// A 640 × 480 rendering: layer space runs from -1 to 1 across and -0.75 to 0.75 up.
TEST_F(PimRenderedLayersTest, PointsInPlainRotatedAndShapedLayers) {
  // Covers 0 to 0.4 across and 0 to 0.2 up. The cases test points just inside and just outside
  // these edges, and points on them, which count as inside.
  PimLayer plain = box("Plain", {0.2f, 0.1f}, 0, 0.4, 0.2);
  PimLayer turned = box("Turned", {-0.5f, 0}, 45, 0.2, 0.2);
  PimLayer oval = PimLayer_makeOval(PimText_make("Oval"), red, {0.5f, -0.5f}, 0, 0.2, 0.2, 1);
  // Covers 0.7 to 0.9 up and so straddles the rendering's upper edge at 0.75: 0.74 is a hit, while
  // 0.76 is in the layer but outside the rendering.
  PimLayer high = box("High", {0, 0.8f}, 0, 2, 0.2);
  Held scene(group(listOf({plain, turned, oval, high}), PimTransform2d_makeIdentity()));
  Held rl(PimRenderedLayers_make(scene, 640, 480, nullptr, 1));

  // Turned by 45 degrees, the 0.2 square has its corners straight left, right, above and below its
  // center, about 0.141 away. The point (-0.59, 0.09) would be inside the unturned square, but its
  // offsets add up to 0.18, which is beyond the slanted edge.
  const float diagonal = 0.1f * std::sqrt(2.f);
  struct Case {
    const char *layer;
    PimPoint2d point;
    bool inside;
  } cases[] = {
      {"Plain", {0.2f, 0.1f}, true},      {"Plain", {0.39f, 0.19f}, true},  {"Plain", {0.41f, 0.1f}, false},
      {"Plain", {0.2f, 0.21f}, false},    {"Plain", {0.4f, 0.2f}, true},    {"Plain", {0.f, 0.1f}, true},
      {"Turned", {-0.5f + diagonal * 0.99f, 0}, true}, {"Turned", {-0.59f, 0.09f}, false},
      {"Oval", {0.59f, -0.5f}, true},     {"Oval", {0.61f, -0.5f}, false},
      {"High", {0, 0.76f}, false},  // above the rendering, though the layer is there
      {"High", {0, 0.74f}, true},         {"Missing", {0, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.layer << " at " << c.point.x << ", " << c.point.y);
    Held name(PimText_make(c.layer));
    EXPECT_EQ(PimRenderedLayers_isPointInLayer(rl, name, c.point), c.inside);
  }
  // A null record has no layers, so the answer is false even with a null name.
  EXPECT_FALSE(PimRenderedLayers_isPointInLayer(nullptr, nullptr, {0, 0}));

  // Without a width the rendering has no inside.
  Held unsized(PimRenderedLayers_make(scene, 0, 0, nullptr, 1));
  Held name(PimText_make("Plain"));
  EXPECT_FALSE(PimRenderedLayers_isPointInLayer(unsized, name, {0.2f, 0.1f}));
}

TEST_F(PimRenderedLayersTest, GroupsCountTheirChildrenAndSkipQuadlessLayers) {
  PimLayer child = box("Child", {0.1f, 0}, 0, 0.2, 0.2);
  // The translations add up: 0.1 for the child, 0.3 for this group and 0.1 upward for the root put
  // the child's center at (0.4, 0.1). It covers 0.3 to 0.5 across and 0 to 0.2 up.
  PimLayer inner = group(listOf({child}), PimTransform2d_make({0.3f, 0}, 0, {1, 1}));
  PimLayer_setId(inner, 42);
  PimLayer_setId(child, 43);
  // Three vertices make no quad; the triangle's own child still counts.
  float *positions = nullptr;
  PimMesh_allocateCPUBuffers(3, &positions, nullptr, nullptr, nullptr, 0, nullptr);
  // Three corners of x, y and z. The triangle encloses its own origin, so a miss at the layer's
  // center can't be blamed on the shape.
  const float triangle[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  std::copy(triangle, triangle + 9, positions);
  PimLayer triangleLayer = box("Triangle", {-0.5f, 0}, 0, 1, 1);
  PimSceneObject_setMesh(triangleLayer, PimMesh_makeFromCPUBuffers(3, positions, nullptr, nullptr, nullptr, 0,
                                                                   nullptr, PimMesh_IndividualTriangles));
  // Makes the layer a group that also has a mesh, so one id can show both rules: its own mesh is
  // passed over while its child is still tested.
  PimSceneObject_setType(triangleLayer, PimSceneObjectSubType_Group);
  PimSceneObject_setChildObjects(triangleLayer, listOf({box("Dot", {0.2f, 0}, 0, 0.1, 0.1)}));
  PimLayer_setId(triangleLayer, 44);
  Held scene(group(listOf({inner, triangleLayer}), PimTransform2d_make({0, 0.1f}, 0, {1, 1})));
  Held rl(PimRenderedLayers_make(scene, 640, 480, nullptr, 1));

  EXPECT_TRUE(PimRenderedLayers_isPointInLayerId(rl, 42, {0.4f, 0.1f}));
  EXPECT_TRUE(PimRenderedLayers_isPointInLayerId(rl, 43, {0.49f, 0.19f}));
  // This point would hit if the inner group's translation of 0.3 were left out, since the child
  // would then cover 0 to 0.2.
  EXPECT_FALSE(PimRenderedLayers_isPointInLayerId(rl, 42, {0.1f, 0.1f}));
  EXPECT_FALSE(PimRenderedLayers_isPointInLayerId(rl, 44, {-0.5f, 0.1f}));  // the triangle itself
  EXPECT_TRUE(PimRenderedLayers_isPointInLayerId(rl, 44, {-0.3f, 0.1f}));   // its child at (-0.3, 0.1)

  PimRectangle r;
  // The inner group has no mesh, so its rectangle comes from the child, given in layer space and
  // not in the group's own.
  ASSERT_TRUE(PimRenderedLayers_getRect(rl, inner, &r));
  EXPECT_NEAR(r.center.x, 0.4f, 1e-6);
  EXPECT_NEAR(r.size.x, 0.2f, 1e-6);

  // The group's quad with its children, carried through the root's translation.
  PimList_PimSceneObject ancestors = PimListCreate_PimSceneObject();
  // findLayerId fills this list with the two groups above the child, the root and the inner one.
  // The point conversions further down need the same list, so it is held to the end of the test.
  Held keepAncestors(ancestors);
  PimSceneObject found = nullptr;
  ASSERT_TRUE(PimRenderedLayers_findLayerId(rl, 43, ancestors, &found));
  EXPECT_EQ(found, child);
  EXPECT_EQ(PimListGetCount_PimSceneObject(ancestors), 2u);
  PimPoint2d center, corners[4];
  PimList_PimSceneObject rootOnly = listOf({static_cast<PimSceneObject>(scene)});
  Held keepRootOnly(rootOnly);
  // The last argument includes the children. The list names only the ancestors of the layer asked
  // about, so for the inner group it is the root alone. Corner 0 is the lower left and corner 3
  // the upper right.
  ASSERT_TRUE(PimRenderedLayers_getTransformedLayer(rl, rootOnly, inner, &center, corners, true));
  EXPECT_NEAR(center.x, 0.4f, 1e-6);
  EXPECT_NEAR(center.y, 0.1f, 1e-6);
  EXPECT_NEAR(corners[0].x, 0.3f, 1e-6);
  EXPECT_NEAR(corners[0].y, 0.0f, 1e-6);
  EXPECT_NEAR(corners[3].x, 0.5f, 1e-6);
  EXPECT_NEAR(corners[3].y, 0.2f, 1e-6);
  // A group has no mesh of its own.
  EXPECT_FALSE(PimRenderedLayers_getTransformedLayer(rl, rootOnly, inner, &center, corners, false));
  // The corners still held numbers from the call before, so NaN here means that a failed call
  // overwrites them and leaves no stale quad behind.
  EXPECT_TRUE(std::isnan(corners[0].x));

  // Layer space into the child's own quad space and back out.
  PimPoint2d local, back, placed;
  // Quad space is one unit wide around the layer's center. The point is 0.05 from the center (0.4,
  // 0.1) both ways, and 0.05 / 0.2 = 0.25.
  ASSERT_TRUE(PimRenderedLayers_getInverseTransformedPoint(rl, ancestors, child, {0.45f, 0.15f}, &local));
  EXPECT_NEAR(local.x, 0.25f, 1e-5);
  EXPECT_NEAR(local.y, 0.25f, 1e-5);
  ASSERT_TRUE(PimRenderedLayers_getTransformedPoint(rl, ancestors, child, local, &back));
  EXPECT_NEAR(back.x, 0.45f, 1e-5);
  EXPECT_NEAR(back.y, 0.15f, 1e-5);
  EXPECT_FALSE(PimRenderedLayers_getTransformedPoint(rl, ancestors, inner, local, &back));  // no shader
  // Undoes the ancestors' transforms but not the layer's own: 0.45 - 0.3 = 0.15 and 0.15 - 0.1 =
  // 0.05.
  ASSERT_TRUE(PimRenderedLayers_getInverseTransformedPointLayer(rl, 43, {0.45f, 0.15f}, &placed));
  EXPECT_NEAR(placed.x, 0.15f, 1e-5);  // in the inner group's space
  EXPECT_NEAR(placed.y, 0.05f, 1e-5);
  EXPECT_FALSE(PimRenderedLayers_getInverseTransformedPointLayer(rl, 99, {0, 0}, &placed));
}

TEST_F(PimRenderedLayersTest, EdgesAndCornersOfAQuadCountAsInside) {
  // Half of 0.5 is 0.25, which a float holds exactly, so the points on the edge test the
  // comparison and not rounding. The square is also the root itself, with no group above it.
  PimLayer square = box("Square", {0, 0}, 0, 0.5, 0.5);
  PimLayer_setId(square, 7);
  Held rl(PimRenderedLayers_make(square, 640, 480, nullptr, 1));
  const PimPoint2d onQuad[] = {{0.25f, 0.25f}, {-0.25f, -0.25f}, {0.25f, 0}, {0, -0.25f}, {-0.25f, 0.25f}};
  for (PimPoint2d p : onQuad) EXPECT_TRUE(PimRenderedLayers_isPointInLayerId(rl, 7, p)) << p.x << ", " << p.y;
  EXPECT_FALSE(PimRenderedLayers_isPointInLayerId(rl, 7, {0.2501f, 0}));
}

TEST_F(PimRenderedLayersTest, AnchoredLayersAreHitWhereTheyAreDrawn) {
  PimLayer layer = box("Box", {0.2f, 0.3f}, 0, 0.5, 0.25);
  // The anchor makes (0.2, 0.3) the box's top left corner, so it covers 0.2 to 0.7 across and 0.05
  // to 0.3 up. Both misses below would be hits if the box were still centered on that point.
  Held anchored(PimLayer_setAnchor(layer, PimAnchor_make(PimHorizontalAlignment_Left, PimVerticalAlignment_Top),
                                   640, 480, 1));
  Held rl(PimRenderedLayers_make(anchored, 640, 480, nullptr, 1));
  Held name(PimText_make("Box"));
  EXPECT_TRUE(PimRenderedLayers_isPointInLayer(rl, name, {0.21f, 0.29f}));
  EXPECT_TRUE(PimRenderedLayers_isPointInLayer(rl, name, {0.69f, 0.06f}));
  EXPECT_FALSE(PimRenderedLayers_isPointInLayer(rl, name, {0.19f, 0.29f}));
  EXPECT_FALSE(PimRenderedLayers_isPointInLayer(rl, name, {0.21f, 0.31f}));
}

TEST_F(PimRenderedLayersTest, RealSizeImagesArePlacedAtTheirPixelSize) {
  auto *pixels = static_cast<uint8_t *>(std::calloc(4 * 64 * 32, 1));
  // Four bytes for each of the 64 × 32 pixels. The buffer comes from calloc, so the release
  // function handed over with it has to use free.
  Held image(PimImage_makeFromBuffer(pixels, GL_BGRA, 64, 32, PimImageColorDepth_8, [](void *p) { std::free(p); }));
  PimLayer layer = PimLayer_makeRealSize(PimText_make("Real"), image, {0.5f, 0}, 1, false);
  PimSceneObject_setScale(layer, PimPoint3d{3, 3, 1});  // a real-size layer ignores its scale
  PimLayer_setId(layer, 5);
  // The rendering's scale of 2 doesn't enter the size, which is counted in pixels: 64 / 640 × 2 =
  // 0.2, because layer space is 2 units wide.
  Held rl(PimRenderedLayers_make(layer, 640, 480, nullptr, 2));
  // 64 pixels of 640 are 0.2 across, 32 are 0.1 up.
  EXPECT_TRUE(PimRenderedLayers_isPointInLayerId(rl, 5, {0.59f, 0.049f}));
  // With the scale of 3 applied, the image would reach 0.3 to each side and this point would be a
  // hit.
  EXPECT_FALSE(PimRenderedLayers_isPointInLayerId(rl, 5, {0.61f, 0}));
  EXPECT_FALSE(PimRenderedLayers_isPointInLayerId(rl, 5, {0.5f, 0.051f}));
  PimRectangle r;
  ASSERT_TRUE(PimRenderedLayers_getRect(rl, layer, &r));
  EXPECT_NEAR(r.size.x, 0.2f, 1e-6);
  EXPECT_NEAR(r.size.y, 0.1f, 1e-6);
  // Without a rendering width there is no pixel size to place.
  Held unsized(PimRenderedLayers_make(layer, 0, 0, nullptr, 1));
  EXPECT_FALSE(PimRenderedLayers_getRect(unsized, layer, &r));
}

TEST_F(PimRenderedLayersTest, TextLayersCoverTheirMeasuredText) {
  // Has to be set before anything is measured or can fail, because TearDown reads it however the
  // body ends.
  checkLiveCount_ = false;
  // Made once and retained, so the name outlives the scope that created it and stays valid for the
  // font below.
  static PimText fontName = [] { PimText t = PimText_make("LiberationSans"); PimText_retain(t); return t; }();
  const PimFont font = PimFont_make(fontName, 24, 0, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Center, 1, 1);
  for (bool scales : {true, false}) {
    SCOPED_TRACE(scales ? "scales with the scene" : "fixed size");
    PimText text = PimText_make("Hello");
    PimSceneObject label = PimSceneText_make(text, font, scales, PimAnchor_makeCentered(), INFINITY);
    PimSceneObject_setTranslation(label, PimPoint3d{0.2f, 0.1f, 0});
    // A scale other than 1 is needed to tell the two modes apart: only scaling text gets wider
    // from it.
    PimSceneObject_setScale(label, PimPoint3d{2, 2, 1});
    PimLayer_setId(label, 9);
    Held rl(PimRenderedLayers_make(label, 640, 480, nullptr, 1));
    const PimPoint2d size = PimRenderedLayers_getTextSize(rl, text, font, scales, 1, 0, INFINITY);
    const PimRectangle pixels = PimImage_getTextRectangle(text, font, 1, 1, 0, INFINITY, true);
    // Scaling text is measured against the default window width, whatever the rendering's size,
    // and fixed text against the 640 pixels of this rendering. The factor of 2 below is the width
    // of layer space.
    const float reference = scales ? float(PimGraphicsWindowDefaultWidth) : 640.f;
    EXPECT_NEAR(size.x, pixels.size.x / reference * 2, 1e-6);
    EXPECT_NEAR(size.y, pixels.size.y / reference * 2, 1e-6);
    ASSERT_GT(size.x, 0);
    // Scaling text widens with the world scale; fixed text keeps its pixel size.
    const float halfWidth = (scales ? 2 : 1) * size.x / 2;
    EXPECT_TRUE(PimRenderedLayers_isPointInLayerId(rl, 9, {0.2f + halfWidth * 0.95f, 0.1f}));
    EXPECT_FALSE(PimRenderedLayers_isPointInLayerId(rl, 9, {0.2f + halfWidth * 1.05f, 0.1f}));
    // The vertical checks use the measured height in both modes, without the factor applied to the
    // width.
    EXPECT_TRUE(PimRenderedLayers_isPointInLayerId(rl, 9, {0.2f, 0.1f + size.y / 2 * 0.95f}));
    EXPECT_FALSE(PimRenderedLayers_isPointInLayerId(rl, 9, {0.2f, 0.1f + size.y / 2 * 1.05f}));
  }
  Held unsized(PimRenderedLayers_make(nullptr, 0, 0, nullptr, 1));
  Held text(PimText_make("Hello"));
  // Fixed text is sized relative to the rendering's width. With a width of zero the result is a
  // zero size, not a division by zero.
  const PimPoint2d none = PimRenderedLayers_getTextSize(unsized, text, font, false, 1, 0, INFINITY);
  EXPECT_EQ(none.x, 0.f);
  EXPECT_EQ(none.y, 0.f);
  // An empty text measures no width but doesn't make its height undefined.
  Held empty(PimText_make(""));
  // Asks for scaling text, whose size doesn't depend on the rendering, so the missing width is not
  // what decides this result.
  const PimPoint2d emptySize = PimRenderedLayers_getTextSize(unsized, empty, font, true, 1, 0, INFINITY);
  EXPECT_FALSE(std::isnan(emptySize.y));
}

TEST_F(PimRenderedLayersTest, EventsFollowTheInteractionsOverTheLayer) {
  PimLayer button = box("Button", {0, 0}, 0, 0.4, 0.4);
  PimLayer_setId(button, 11);
  // The group has no quad of its own, so id 12 must report the same events as the button through
  // its child.
  Held buttons(group(listOf({button}), PimTransform2d_makeIdentity()));
  PimLayer_setId(buttons, 12);

  // The button covers -0.2 to 0.2 both ways, so the first point is on it and the second is not.
  const PimPoint2d over{0.1f, 0.1f}, away{0.5f, 0.5f};
  struct Case {
    const char *what;
    std::vector<PimInteraction> interactions;
    // Only interactions over the layer count toward the flags. In the last case the press is away
    // from the button, so pressed stays false although one pointer is down.
    bool over, pressed, released, clicked;
  } cases[] = {
      {"none", {}, false, false, false, false},
      {"moved over", {interaction(over, false, PimInteractionType_Move)}, true, false, false, false},
      {"pressed over", {interaction(over, true, PimInteractionType_Press)}, true, true, false, false},
      {"released over", {interaction(over, false, PimInteractionType_Release)}, true, false, true, false},
      {"clicked over", {interaction(over, false, PimInteractionType_Click)}, true, false, false, true},
      {"pressed away", {interaction(away, true, PimInteractionType_Press)}, false, false, false, false},
      {"one of two",
       {interaction(away, true, PimInteractionType_Press), interaction(over, false, PimInteractionType_Click)},
       true, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PimList_PimInteraction list = PimListCreate_PimInteraction();
    for (const PimInteraction &i : c.interactions) PimListAppendValue_PimInteraction(list, i);
    Held rl(PimRenderedLayers_make(buttons, 640, 480, list, 1));
    for (uint64_t id : {11u, 12u}) {
      // Each flag starts as the opposite of what is expected, so one the call doesn't write fails
      // the test.
      bool o = !c.over, p = !c.pressed, r = !c.released, k = !c.clicked;
      PimRenderedLayers_getEventsInLayer(rl, id, &o, &p, &r, &k);
      EXPECT_EQ(o, c.over) << id;
      EXPECT_EQ(p, c.pressed) << id;
      EXPECT_EQ(r, c.released) << id;
      EXPECT_EQ(k, c.clicked) << id;
    }
  }

  // A press that becomes a click through the interaction's own updates.
  PimInteraction pointer = PimInteraction_makeFromJson(nullptr);
  PimList_PimInteraction list = PimListCreate_PimInteraction();
  PimListAppendValue_PimInteraction(list, pointer);
  Held rl(PimRenderedLayers_make(buttons, 640, 480, list, 1));
  bool o, p, r, k;
  // Updates the entry inside the list and not the local pointer variable, which was only the
  // source for the append. The rendering sees the change without being made again.
  PimInteraction_updateAtTime(over, true, PimListGetData_PimInteraction(list), 10);
  PimRenderedLayers_getEventsInLayer(rl, 11, &o, &p, &r, &k);
  EXPECT_TRUE(o && p && !k);
  // Released 0.1 after the press at the same point, so the interaction becomes a click: still
  // over, no longer pressed.
  PimInteraction_updateAtTime(over, false, PimListGetData_PimInteraction(list), 10.1);
  PimRenderedLayers_getEventsInLayer(rl, 11, &o, &p, &r, &k);
  EXPECT_TRUE(o && !p && k);
}

TEST_F(PimRenderedLayersTest, JsonFormsRoundTripAndSkipUnknownParts) {
  FakeWindow *window = makeFakeWindow();
  Held keepWindow(window);
  PimLayer layer = box("A", {0.1f, 0.2f}, 0, 0.5, 0.5);
  PimList_PimInteraction list = PimListCreate_PimInteraction();
  PimListAppendValue_PimInteraction(list, interaction({0.1f, 0.2f}, true, PimInteractionType_Press));
  Held rl(PimRenderedLayers_makeWithWindow(layer, 640, 480, window, list, 2));

  const std::string text = taken(PimRenderedLayers_getString(rl));
  Held read(PimRenderedLayers_makeFromString(text.c_str()));
  // Comparing the text written before and after reading covers the serialized parts together. The
  // checks that follow make sure the parts were in the text in the first place.
  EXPECT_EQ(taken(PimRenderedLayers_getString(read)), text);
  PimWindowReference readWindow = nullptr;
  ASSERT_TRUE(PimRenderedLayers_getWindow(read, &readWindow));
  // The very same window comes back, not a copy, so it has to be alive when the text is read;
  // keepWindow sees to that.
  EXPECT_EQ(readWindow, static_cast<PimWindowReference>(window));
  EXPECT_EQ(PimListGetCount_PimInteraction(PimRenderedLayers_getInteractions(read)), 1u);
  Held name(PimText_make("A"));
  // The box covers -0.15 to 0.35 across and -0.05 to 0.45 up, so a hit here needs the layer's
  // name, place and size to have survived as well as the dimensions.
  EXPECT_TRUE(PimRenderedLayers_isPointInLayer(read, name, {0.3f, 0.4f}));

  EXPECT_EQ(taken(PimRenderedLayers_getString(nullptr)), "null");
  // Dimensions count as known only when width and height are both present and above zero. A window
  // is reported only if the pointer given leads to one, which the made-up number doesn't.
  struct Case {
    const char *json;
    bool dimensions, window;
  } cases[] = {
      {"{}", false, false},
      {"{\"pixelsWide\":640}", false, false},
      {"{\"pixelsWide\":640,\"pixelsHigh\":0}", false, false},
      {"{\"pixelsWide\":-640,\"pixelsHigh\":480}", false, false},
      {"{\"pixelsWide\":640,\"pixelsHigh\":480}", true, false},
      {"{\"window\":{\"pointer\":12345}}", false, false},
      {"{\"window\":null}", false, false},
      {"not json", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    Held r(PimRenderedLayers_makeFromString(c.json));
    EXPECT_EQ(PimRenderedLayers_getRenderingDimensions(r, nullptr, nullptr, nullptr), c.dimensions);
    EXPECT_EQ(PimRenderedLayers_getWindow(r, nullptr), c.window);
  }
  Held empty(PimRenderedLayers_makeEmpty());
  // Parts that aren't set are left out of the text and not written as null.
  EXPECT_EQ(taken(PimRenderedLayers_getString(empty)), "{}");
}

TEST_F(PimRenderedLayersTest, SummaryShowsWindowSizeAndScene) {
  FakeWindow *window = makeFakeWindow();
  Held keepWindow(window);
  Held rl(PimRenderedLayers_makeWithWindow(nullptr, 640, 480, window, nullptr, 2));
  // Takes the window's part from its own summary function, so this test fixes only the paragraphs,
  // their order and the size line. There is no scene, and so no third paragraph.
  EXPECT_EQ(taken(PimRenderedLayers_getSummary(rl)),
            "<p>" + taken(PimWindowReference_getSummary(window)) + "</p><p>Size: 640\u00d7480 @ 2x</p>");
  Held empty(PimRenderedLayers_makeEmpty());
  EXPECT_EQ(taken(PimRenderedLayers_getSummary(empty)), "");
  PimLayer layer = box("A", {0, 0}, 0, 1, 1);
  // The same record now has a scene but still no window or size, so the scene's paragraph stands
  // alone.
  PimRenderedLayers_setRootSceneObject(empty, layer);
  EXPECT_EQ(taken(PimRenderedLayers_getSummary(empty)), "<p>" + taken(PimSceneObject_getSummary(layer)) + "</p>");
}

}  // namespace
