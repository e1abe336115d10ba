// Text scene objects: the anchored quad, the anchor read back from it, and the offset that puts
// the anchor point of the laid-out text at the object's position.

#include <gtest/gtest.h>

#include <cmath>

#include "library/PimImageText.h"
#include "library/PimSceneText.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/fixtures/PimGlTextFixture.h"

namespace {

class PimSceneTextTest : public PimGlTextTest {};

// Font names and texts are heap texts that the layout cache keeps in its keys: held for the run.
PimText heldText(const char *s) {
  // This retain is never matched by a release, so each call leaves one more live object on the
  // heap for the rest of the run.
  PimText t = PimText_make(s);
  PimText_retain(t);
  return t;
}

PimFont font() {
  // Being static, the name is made on the first call and shared by every font after it. That first
  // call adds a lasting heap object, which matters to a test that compares live counts.
  static PimText name = heldText("LiberationSans");
  return PimFont_make(name, 24, 0, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Left, 1, 1);
}

using Held = pim::Held<PimSceneObject>;

// Takes plain ints so that tables and loops can run through the alignments as 0, 1 and 2.
PimAnchor anchor(int h, int v) { return PimAnchor_make(PimHorizontalAlignment(h), PimVerticalAlignment(v)); }

TEST_F(PimSceneTextTest, TheQuadIsShiftedByTheAnchorAndTheAnchorReadsBack) {
  // The expected corner follows x0 = -h / 2 and y0 = v / 2 - 1, so the unit quad slides left as h
  // grows and up as v grows. For h = 2, v = 1 that gives (-1, -0.5), and the quad then spans -1 to
  // 0 across and -0.5 to 0.5 up.
  struct Case {
    int h, v;
    float x0, y0;  // the first vertex
  } cases[] = {{0, 0, 0, -1},    {1, 0, -0.5f, -1},    {2, 0, -1, -1}, {0, 1, 0, -0.5f}, {1, 1, -0.5f, -0.5f},
               {2, 1, -1, -0.5f}, {0, 2, 0, 0},        {1, 2, -0.5f, 0}, {2, 2, -1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "anchor " << c.h << ", " << c.v);
    Held text(PimSceneText_make(heldText("12"), font(), true, anchor(c.h, c.v), 0.5));
    EXPECT_EQ(PimSceneObject_getType(text), PimSceneObjectSubType_Text);
    EXPECT_STREQ(PimSceneObject_getText(text), "12");
    EXPECT_TRUE(PimSceneObject_shouldTextScaleWithScene(text));
    EXPECT_FLOAT_EQ(PimSceneObject_getTextWrapWidth(text), 0.5f);

    unsigned int vertexCount = 0, elementCount = 0, *elements = nullptr;
    float *positions = nullptr, *normals = nullptr, *uv = nullptr, *colors = nullptr;
    PimMesh mesh = PimSceneObject_getMesh(text);
    ASSERT_NE(mesh, nullptr);
    PimMesh_getCPUBuffers(mesh, &vertexCount, &positions, &normals, &uv, &colors, &elementCount, &elements);
    ASSERT_EQ(vertexCount, 4u);
    ASSERT_EQ(elementCount, 6u);
    // The mesh carries positions and uv only; the streams it lacks come back as null pointers.
    EXPECT_EQ(normals, nullptr);
    EXPECT_EQ(colors, nullptr);
    EXPECT_EQ(mesh->elementAssemblyMethod, PimMesh_IndividualTriangles);
    // Bit 0 of the vertex index gives x and bit 1 gives y. One table serves both checks because
    // the uv stay at 0 to 1 whatever the anchor, while the positions add the shift.
    const float quad[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};  // offsets from the first vertex, and the uv
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(positions[3 * i], c.x0 + quad[i][0]) << "vertex " << i;
      EXPECT_FLOAT_EQ(positions[3 * i + 1], c.y0 + quad[i][1]) << "vertex " << i;
      EXPECT_EQ(positions[3 * i + 2], 0) << "vertex " << i;
      EXPECT_EQ(uv[2 * i], quad[i][0]);
      EXPECT_EQ(uv[2 * i + 1], quad[i][1]);
    }
    // The two triangles share the diagonal from vertex 1 to vertex 2, and both run
    // counter-clockwise: 2, 0, 1 is (0,1), (0,0), (1,0) and 1, 3, 2 is (1,0), (1,1), (0,1).
    const unsigned int order[6] = {2, 0, 1, 1, 3, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(elements[i], order[i]);
    EXPECT_EQ(PimSceneText_getAnchor(text), anchor(c.h, c.v));
  }
}

TEST_F(PimSceneTextTest, AnObjectWithoutMeshIsCentredAndNotMoved) {
  // Made by the general scene object function instead of PimSceneText_make, so there is no quad to
  // read an anchor from.
  Held bare(PimSceneObject_makeText(heldText("12"), font(), true, INFINITY));
  EXPECT_EQ(PimSceneText_getAnchor(bare), PimAnchor_makeCentered());
  // The angle of 0.5 is not zero, so the zero offset has to come from the lack of a mesh and not
  // from the lack of a rotation.
  PimPoint2d offset = PimSceneText_getAnchorOffset(bare, 1280, 1, 1, 0.5f, INFINITY);
  EXPECT_EQ(offset.x, 0);
  EXPECT_EQ(offset.y, 0);
  EXPECT_EQ(PimSceneText_getAnchor(nullptr), PimAnchor_makeCentered());
}

TEST_F(PimSceneTextTest, AnUnrotatedTextIsNotMovedForAnyAnchorOrVerticalScale) {
  for (int h = 0; h < 3; ++h)
    for (int v = 0; v < 3; ++v)
      for (float verticalScale : {1.f, 2.5f}) {
        Held text(PimSceneText_make(heldText("Level 42"), font(), false, anchor(h, v), INFINITY));
        // The fifth argument, the angle, is 0 here. With no turn the quad's own shift already puts
        // the anchor in place, so the offset stays zero even when the vertical scale is 2.5.
        PimPoint2d offset = PimSceneText_getAnchorOffset(text, 1280, 1, verticalScale, 0, INFINITY);
        EXPECT_NEAR(offset.x, 0, 1e-6) << h << ", " << v << " at " << verticalScale;
        EXPECT_NEAR(offset.y, 0, 1e-6) << h << ", " << v << " at " << verticalScale;
      }
}

TEST_F(PimSceneTextTest, ARotatedTextMovesByItsCornersInViewportUnits) {
  PimText string = heldText("Level 42");
  // The layout is measured without wrapping or anchor, so the expected offsets follow the width of
  // the installed font instead of a fixed number.
  PimImageTextData data = PimImage_getTextImageData(string, font(), 1, 1, 0, false);
  ASSERT_NE(data, nullptr);
  // Retained before the bounds are read, with the release after them, so the test leaves the
  // reference count as it found it.
  PimRetain(data);
  const double w = data->bounds.size.x;
  PimRelease(data);
  const int viewport = 800;
  // 2 * w / viewport turns pixels into units in which the viewport is 2 wide. A text 100 pixels
  // wide would give 0.25 at a viewport of 800. The vertical offset is divided by the viewport's
  // width too. Opposite corners as anchors give opposite signs.
  struct Case {
    int h, v;
    double x, y;
  } cases[] = {
      {0, 0, 0, 2 * w / viewport},   // c0 = (0, w)
      {2, 2, 0, -2 * w / viewport},  // c2 = (h, 0), then the box's width and height
  };
  for (const Case &c : cases) {
    Held text(PimSceneText_make(string, font(), false, anchor(c.h, c.v), INFINITY));
    PimPoint2d offset = PimSceneText_getAnchorOffset(text, viewport, 1, 1, float(M_PI / 2), INFINITY);
    // The tolerance of 2e-3 equals 0.8 pixel at this viewport, since 2e-3 * 800 / 2 = 0.8, which
    // leaves room for rounding to whole pixels.
    EXPECT_NEAR(offset.x, c.x, 2e-3) << c.h << ", " << c.v;
    EXPECT_NEAR(offset.y, c.y, 2e-3) << c.h << ", " << c.v;
  }
}

TEST_F(PimSceneTextTest, AnEmptyTextOrAViewportWithoutWidthGivesNoOffset) {
  struct Case {
    const char *what, *text;
    // Each row spoils one input only: the text rows keep a good viewport, and the viewport rows
    // keep a good text.
    int viewport;
  } cases[] = {{"empty text", "", 1280}, {"no text", nullptr, 1280}, {"zero viewport", "12", 0}, {"negative viewport", "12", -4}};
  for (const Case &c : cases) {
    Held text(PimSceneText_make(c.text ? heldText(c.text) : nullptr, font(), false, anchor(0, 0), INFINITY));
    // Angle 0.3 with the corner anchor (0, 0) would normally call for a move, so a zero offset
    // shows that the early way out was taken.
    PimPoint2d offset = PimSceneText_getAnchorOffset(text, c.viewport, 1, 1, 0.3f, INFINITY);
    EXPECT_EQ(offset.x, 0) << c.what;
    EXPECT_EQ(offset.y, 0) << c.what;
  }
}

TEST_F(PimSceneTextTest, MakingAndReleasingBalancesTheHeap) {
  // Made before the count is taken, because heldText keeps its text alive. The block below also
  // brings the font name into being, along with whatever else is made only once.
  PimText string = heldText("7");
  { Held first(PimSceneText_make(string, font(), true, anchor(2, 0), INFINITY)); }  // the pools' first use
  const std::size_t before = PimHeap_getLiveCount();
  // The holder dies at the end of each pass, so every object is released before the next is made.
  // Three passes would make even a single object left behind per pass show in the count.
  for (int i = 0; i < 3; ++i) Held text(PimSceneText_make(string, font(), true, anchor(2, 0), INFINITY));
  EXPECT_EQ(PimHeap_getLiveCount(), before);
}

}  // namespace
