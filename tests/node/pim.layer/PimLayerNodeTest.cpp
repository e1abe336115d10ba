// The layer node classes as the compiled composition calls them: the makers' instance is a plain
// identifier, the render node's a heap block that the composition retains after init and
// releases after fini; outputs come back unretained, and the composition retains what it keeps.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/PimLayerMakers.h"
#include "library/PimSceneText.h"
#include "node/pim.layer/pim.layer.h"
#include "platform/base/PimHeap.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"
#include "tests/platform/text/PimTextFontFixture.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using pim::test::Held;

// Joins two fixtures, since the render node needs GL and the text layers need the test fonts.
// GoogleTest allows one base fixture here, so the font one is carried as a member and set up by
// hand.
class PimLayerNodeTest : public PimGlTest {
 protected:
  void SetUp() override {
    PimGlTest::SetUp();
    // A fatal assertion in the base only returns from the base's own SetUp, so it has to be asked
    // about here before going on.
    if (HasFatalFailure()) return;
    fonts_.SetUp();
  }
  // A fixture is abstract until TestBody is defined, so the empty body is what lets it be a plain
  // member. The using declaration makes SetUp callable from the class around it.
  struct Fonts : PimTextFontTest {
    void TestBody() override {}
    using PimTextFontTest::SetUp;
  } fonts_;
};

// An output port: takes what the class wrote, holding it as the composition would.
template <class T>
struct OutputPort {
  Held<T> value;
  void take(T written) {
    if (written) {
      // Stricter than a port that accepts passed-through values: each output must be new and held
      // by nobody, so the same object can't be taken twice.
      EXPECT_EQ(PimHeap_getReferenceCount(written), 0);  // written, not retained
    }
    value.set(written);
  }
};

// Alpha is 1, so the alpha a test reads back is the opacity alone.
const PimColor straight{0.2f, 0.4f, 0.6f, 1};

// Makes a rectangle centred on (0.1, 0.2), unturned, 0.4 wide and 0.2 high; the tests' expected
// numbers follow from these. The layer comes back unretained, so the caller hands it to a port.
// The instance is passed by copy, which is enough because it is just a number.
PimLayer makeRect(uint64_t instance, PimAnchor anchor, PimReal sharpness, PimReal roundness, PimReal opacity) {
  PimLayer layer = nullptr;
  pim_layer_make_rect__nodeInstanceEvent(&instance, straight, anchor, PimPoint2d{0.1f, 0.2f}, 0, 0.4, 0.2, sharpness,
                                         roundness, opacity, &layer);
  return layer;
}

// Reads the colour from the layer's shader by uniform name, which works for the plain and the
// rounded shader alike. If there is none the test fails, but goes on with a default colour.
PimColor uniformColor(PimLayer layer) {
  for (const PimShaderUniform &u : PimSceneObject_getShader(layer)->uniforms)
    if (!std::strcmp(u.name, "color")) return PimColor{u.value.floats[0], u.value.floats[1], u.value.floats[2], u.value.floats[3]};
  ADD_FAILURE() << "no colour uniform";
  return PimColor{};
}

// Sharpness 1 with roundness 0 selects the plain colour shader; a change in either one selects the
// rounded rectangle shader.
TEST_F(PimLayerNodeTest, RectangleIsPlainOnlyWhenSharpAndSquare) {
  const uint64_t instance = pim_layer_make_rect__nodeInstanceInit();
  struct Case {
    PimReal sharpness, roundness;
    const char *shader;
    float quadWidth, quadHeight;
  } cases[] = {
      {1, 0, "Color Shader (Unlit)", 0.4f, 0.2f},
      {1, 0.000001, "Color Shader (Unlit)", 0.4f, 0.2f},  // equal within the reals' tolerance
      {1, 0.1, "Rounded Rectangle Shader", 0.8f, 0.4f},
      {0.5, 0, "Rounded Rectangle Shader", 0.8f, 0.4f},
  };
  for (const Case &c : cases) {
    // The std::string in the middle is needed: two C strings can't be joined with +.
    SCOPED_TRACE(c.shader + std::string(" ") + std::to_string(c.sharpness) + " " + std::to_string(c.roundness));
    OutputPort<PimLayer> port;
    port.take(makeRect(instance, PimAnchor_makeCentered(), c.sharpness, c.roundness, 1));
    ASSERT_NE(port.value, nullptr);
    EXPECT_EQ(PimSceneObject_getType(port.value), PimSceneObjectSubType_Mesh);
    EXPECT_EQ(PimSceneObject_getName(port.value), nullptr);
    EXPECT_STREQ(PimSceneObject_getShader(port.value)->name, c.shader);
    EXPECT_EQ(PimLayer_getId(port.value), instance);
    const PimTransform t = PimSceneObject_getTransform(port.value);
    // The rounded shader is drawn on a quad twice the rectangle's size each way, 0.8×0.4 for
    // 0.4×0.2. The bounding rectangle below must still report the size asked for, whichever shader
    // is used.
    EXPECT_FLOAT_EQ(t.scale.x, c.quadWidth);
    EXPECT_FLOAT_EQ(t.scale.y, c.quadHeight);
    const PimRectangle r = PimLayer_getBoundingRectangle(port.value, 1280, 720, 1);
    EXPECT_NEAR(r.center.x, 0.1f, 1e-5);
    EXPECT_NEAR(r.center.y, 0.2f, 1e-5);
    EXPECT_NEAR(r.size.x, 0.4f, 1e-5);
    EXPECT_NEAR(r.size.y, 0.2f, 1e-5);
  }
}

TEST_F(PimLayerNodeTest, OpacityScalesOnlyTheAlpha) {
  const uint64_t instance = pim_layer_make_rect__nodeInstanceInit();
  // Roundness 0 takes the plain shader and 0.3 the rounded one, so both ways of making the layer
  // are covered.
  for (PimReal roundness : {0., 0.3}) {
    OutputPort<PimLayer> port;
    port.take(makeRect(instance, PimAnchor_makeCentered(), 1, roundness, 0.5));
    const PimColor c = uniformColor(port.value);  // the shader keeps it premultiplied
    EXPECT_FLOAT_EQ(c.a, 0.5f);
    // Premultiplied red is 0.2×0.5 = 0.1. Divided by the alpha of 0.5 it is 0.2 again, so the
    // straight colour hasn't changed.
    EXPECT_FLOAT_EQ(c.r, straight.r * 0.5f);
    EXPECT_FLOAT_EQ(c.g, straight.g * 0.5f);
    EXPECT_FLOAT_EQ(c.b, straight.b * 0.5f);
  }
}

TEST_F(PimLayerNodeTest, AnOffCentreAnchorOutputsAGroupAroundTheShape) {
  const uint64_t instance = pim_layer_make_rect__nodeInstanceInit();
  OutputPort<PimLayer> port;
  // Sharp and square, so the child is the plain shape; only the anchor calls for the group. The
  // identifier is expected on the group, which is the layer the node outputs.
  port.take(makeRect(instance, PimAnchor_make(PimHorizontalAlignment_Left, PimVerticalAlignment_Top), 1, 0, 1));
  ASSERT_EQ(PimSceneObject_getType(port.value), PimSceneObjectSubType_Group);
  EXPECT_EQ(PimLayer_getId(port.value), instance);
  PimList_PimLayer children = PimLayer_getChildLayers(port.value);
  // The list of children comes back unretained; holding it and letting it go frees it after use.
  PimRetain(children);
  ASSERT_EQ(PimListGetCount_PimLayer(children), 1u);
  // List indices start at 1, so this is the first and only child.
  EXPECT_STREQ(PimSceneObject_getShader(PimListGetValue_PimLayer(children, 1))->name, "Color Shader (Unlit)");
  PimRelease(children);
  // The left-top corner now lies on the centre given.
  const PimRectangle r = PimLayer_getBoundingRectangle(port.value, 1280, 720, 1);
  // The centre moves right by half the width, 0.1 + 0.2 = 0.3, and down by half the height, 0.2 -
  // 0.1 = 0.1, as y points up.
  EXPECT_NEAR(r.center.x, 0.1f + 0.2f, 1e-5);
  EXPECT_NEAR(r.center.y, 0.2f - 0.1f, 1e-5);
}

TEST_F(PimLayerNodeTest, EachInstanceTagsItsLayersWithItsOwnIdentifier) {
  uint64_t rect = pim_layer_make_rect__nodeInstanceInit();
  uint64_t text = pim_layer_make_text2__nodeInstanceInit();
  uint64_t other = pim_layer_make_rect__nodeInstanceInit();
  EXPECT_GT(rect, 0u);
  // Identifiers must differ across node classes too, not just among the instances of one class.
  EXPECT_NE(rect, text);
  EXPECT_NE(rect, other);
  EXPECT_NE(text, other);
  // All three ports hold their layers to the end, so the second layer can't be given the first
  // one's address and the comparison of pointers means something.
  OutputPort<PimLayer> first, second, third;
  first.take(makeRect(rect, PimAnchor_makeCentered(), 1, 0, 1));
  // Other sharpness and roundness give another kind of shape, but the identifier follows the
  // instance and not the settings.
  second.take(makeRect(rect, PimAnchor_makeCentered(), 0.5, 0.5, 1));
  third.take(makeRect(other, PimAnchor_makeCentered(), 1, 0, 1));
  EXPECT_NE(first.value, second.value);
  EXPECT_EQ(PimLayer_getId(first.value), rect);
  EXPECT_EQ(PimLayer_getId(second.value), rect);
  EXPECT_EQ(PimLayer_getId(third.value), other);
}

TEST_F(PimLayerNodeTest, TextLayerIsPlacedTurnedAnchoredAndFaded) {
  Held<PimText> fontName(PimText_make("LiberationSans"));
  Held<PimText> string(PimText_make("Level 42"));
  const PimFont font = PimFont_make(fontName, 24, false, PimColor{1, 0.5f, 0, 0.8f}, PimHorizontalAlignment_Left, 1, 1);
  uint64_t instance = pim_layer_make_text2__nodeInstanceInit();
  const PimAnchor anchor = PimAnchor_make(PimHorizontalAlignment_Right, PimVerticalAlignment_Bottom);
  PimLayer written = nullptr;
  // The arguments after the position are the rotation in degrees, the wrap width and the opacity;
  // the last two are both 0.5 here.
  pim_layer_make_text2__nodeInstanceEvent(&instance, string, font, anchor, PimPoint2d{0.3f, -0.4f}, 90, 0.5, 0.5,
                                          &written);
  OutputPort<PimLayer> port;
  port.take(written);
  ASSERT_NE(port.value, nullptr);
  // Unlike the rectangle, off-centre anchored text isn't wrapped in a group: the text object
  // carries the anchor itself.
  EXPECT_EQ(PimSceneObject_getType(port.value), PimSceneObjectSubType_Text);
  EXPECT_STREQ(PimSceneObject_getText(port.value), "Level 42");
  EXPECT_EQ(PimLayer_getId(port.value), instance);
  EXPECT_EQ(PimSceneText_getAnchor(port.value), anchor);
  EXPECT_FLOAT_EQ(PimSceneObject_getTextWrapWidth(port.value), 0.5f);
  const PimFont used = PimSceneObject_getTextFont(port.value);
  EXPECT_STREQ(used.fontName, "LiberationSans");
  // The font's alpha times the opacity: 0.8×0.5 = 0.4. Green stays 0.5, since the font's colour is
  // kept straight and not premultiplied as in the rectangle's shader.
  EXPECT_FLOAT_EQ(used.color.a, 0.4f);
  EXPECT_FLOAT_EQ(used.color.g, 0.5f);
  EXPECT_FLOAT_EQ(font.color.a, 0.8f);  // the input stays as it was
  const PimTransform t = PimSceneObject_getTransform(port.value);
  EXPECT_FLOAT_EQ(t.translation.x, 0.3f);
  EXPECT_FLOAT_EQ(t.translation.y, -0.4f);
  EXPECT_FLOAT_EQ(t.translation.z, 0);
  // The node takes degrees and the transform holds radians, so 90 becomes π/2.
  EXPECT_NEAR(t.eulerRotation.z, M_PI / 2, 1e-6);
  EXPECT_FLOAT_EQ(t.scale.x, 1);
  EXPECT_FLOAT_EQ(t.scale.y, 1);
}

// The render node's lifecycle as the composition runs it.
struct RenderNode {
  // The member initialiser runs before the constructor's body, so the instance exists by the time
  // it is retained.
  void *instance = pim_layer_render_image2__nodeInstanceInit();
  RenderNode() { PimRetain(instance); }
  // Fini needs the record alive, so the reference is dropped only afterwards.
  ~RenderNode() {
    pim_layer_render_image2__nodeInstanceFini(&instance);
    PimRelease(instance);
  }
  // Borrowed from the instance's record, so it is to be used only while this node lives.
  PimSceneRenderer renderer() const { return static_cast<pim_layer_render_image2_Instance *>(instance)->renderer; }
  // Returns the image unretained. The caller puts it into a port, unless it expects null.
  PimImage render(PimList_PimLayer layers, PimInteger width, PimInteger height) {
    PimImage image = reinterpret_cast<PimImage>(uintptr_t(1));  // overwritten whatever happens
    pim_layer_render_image2__nodeInstanceEvent(&instance, layers, width, height, PimImageColorDepth_8,
                                               PimMultisample_Off, &image);
    return image;
  }
};

struct Rgba {
  uint8_t r, g, b, a;
};
// Image bytes are stored blue, green, red, alpha, and are put in RGBA order here. For a
// 64-pixel-wide image, (32, 16) starts at byte 4×(16×64+32) = 4224. Every call reads the whole
// image back, so it suits a few pixels and not a scan.
Rgba pixelAt(PimImage image, uint64_t x, uint64_t y) {
  const std::vector<uint8_t> bytes = pim::test::bytesOf(image);
  const uint8_t *p = &bytes.at(4 * (y * image->pixelsWide + x));
  return Rgba{p[2], p[1], p[0], p[3]};
}

TEST_F(PimLayerNodeTest, RendersTheLayersIntoAnImageOfTheSizeAsked) {
  RenderNode node;
  ASSERT_NE(node.renderer(), nullptr);
  // One reference: the instance's own.
  EXPECT_EQ(PimHeap_getReferenceCount(node.renderer()), 1);
  PimList_PimLayer layers = PimListCreate_PimLayer();
  PimRetain(layers);
  // A white square in the middle, half the width across.
  PimListAppendValue_PimLayer(layers, PimLayer_makeColor(nullptr, PimColor{1, 1, 1, 1}, {0, 0}, 0, 1, 1));
  OutputPort<PimImage> port;
  port.take(node.render(layers, 64, 32));
  PimRelease(layers);
  ASSERT_NE(port.value, nullptr);
  EXPECT_EQ(port.value->pixelsWide, 64u);
  EXPECT_EQ(port.value->pixelsHigh, 32u);
  // The image is 2 units wide, so a side of 1 covers 32 pixels: columns 16 to 47 and the full
  // height. The centre is inside the square, and (2, 2) lies on the clear background.
  const Rgba centre = pixelAt(port.value, 32, 16), corner = pixelAt(port.value, 2, 2);
  EXPECT_GE(centre.r, 254);
  EXPECT_GE(centre.g, 254);
  EXPECT_GE(centre.b, 254);
  EXPECT_GE(centre.a, 254);
  EXPECT_LE(corner.r, 1);
  EXPECT_LE(corner.a, 1);

  bool valid = false;
  PimSceneObject root = PimSceneRenderer_getRootSceneObject(node.renderer(), &valid);
  ASSERT_TRUE(valid);
  EXPECT_EQ(PimSceneObject_getType(root), PimSceneObjectSubType_Group);
  // The test released its list before this, yet the layer is still under the root: the renderer's
  // scene keeps it after the event.
  EXPECT_EQ(PimListGetCount_PimSceneObject(PimSceneObject_getChildObjects(root)), 1u);
}

TEST_F(PimLayerNodeTest, NoLayersStillRenderAroundAnEmptyGroup) {
  RenderNode node;
  PimList_PimLayer empty = PimListCreate_PimLayer();
  PimRetain(empty);
  // Null and an empty list must behave alike. The cast gives both entries one type, which the
  // braced list needs. One node serves both rounds, so an event without layers also works after an
  // earlier one.
  for (PimList_PimLayer layers : {PimList_PimLayer(nullptr), empty}) {
    OutputPort<PimImage> port;
    port.take(node.render(layers, 16, 8));
    ASSERT_NE(port.value, nullptr);
    EXPECT_EQ(port.value->pixelsWide, 16u);
    EXPECT_EQ(port.value->pixelsHigh, 8u);
    bool valid = false;
    PimSceneObject root = PimSceneRenderer_getRootSceneObject(node.renderer(), &valid);
    ASSERT_TRUE(valid);
    EXPECT_EQ(PimSceneObject_getType(root), PimSceneObjectSubType_Group);
    EXPECT_EQ(PimListGetCount_PimSceneObject(PimSceneObject_getChildObjects(root)), 0u);
  }
  PimRelease(empty);
}

TEST_F(PimLayerNodeTest, ASizeTheRendererCannotTakeMakesNoImage) {
  RenderNode node;
  struct Case {
    PimInteger width, height;
  } cases[] = {{0, 8}, {8, 0}, {-1, 8}, {8, -16}, {(PimInteger(1) << 32) + 8, 8}, {8, (PimInteger(1) << 32) + 8}};
  // Each case spoils one side and keeps the other at 8. The large sides are 2^32 + 8, which would
  // turn into a valid 8 if cut to 32 bits, so the range has to be checked on the full value.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // A null list is fine by itself, so the missing image is due to the size alone.
    EXPECT_EQ(node.render(nullptr, c.width, c.height), nullptr);
  }
  OutputPort<PimImage> port;  // and the node still renders afterwards
  port.take(node.render(nullptr, 4, 4));
  EXPECT_NE(port.value, nullptr);
}

TEST_F(PimLayerNodeTest, ALifecycleLeavesNothingBehind) {
  Held<PimText> string(PimText_make("Gone"));
  // One complete life of three nodes and their outputs. Locals are destroyed in reverse order, so
  // the render node ends first and the ports let go of the image, the list and the layers after
  // it: outputs have to outlive their node.
  auto run = [&] {
    uint64_t rect = pim_layer_make_rect__nodeInstanceInit(), text = pim_layer_make_text2__nodeInstanceInit();
    OutputPort<PimLayer> shape, words;
    OutputPort<PimList_PimLayer> list;
    OutputPort<PimImage> image;
    RenderNode node;
    EXPECT_EQ(PimHeap_getReferenceCount(node.instance), 1);  // the composition's reference only
    // The second event makes every port replace a value it holds, so outputs dropped midway are
    // counted as well as the final ones.
    for (int event = 0; event < 2; ++event) {
      PimLayer written = nullptr;
      // Off-centre, soft and rounded, so this makes both the group and the rounded shader's shape.
      pim_layer_make_rect__nodeInstanceEvent(&rect, PimColor{1, 1, 1, 1}, PimAnchor_make(PimHorizontalAlignment_Left, PimVerticalAlignment_Top),
                                             {0, 0}, 10, 0.5, 0.5, 0.8, 0.2, 1, &written);
      shape.take(written);
      // An infinite wrap width sets no limit on the length of a line.
      pim_layer_make_text2__nodeInstanceEvent(&text, string, PimFont_makeDefault(), PimAnchor_makeCentered(), {0, 0}, 0,
                                              INFINITY, 1, &written);
      words.take(written);
      PimList_PimLayer layers = PimListCreate_PimLayer();
      PimListAppendValue_PimLayer(layers, shape.value);
      PimListAppendValue_PimLayer(layers, words.value);
      // The new list has no references yet, so the port takes it before the render node uses it.
      list.take(layers);
      image.take(node.render(list.value, 32, 32));
      EXPECT_NE(image.value, nullptr);
    }
  };
  run();  // the pools', shaders' and text cache's first use
  // The text made at the top is part of this baseline, as it lives until the test ends.
  const std::size_t live = PimHeap_getLiveCount();
  run();
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST_F(PimLayerNodeTest, TheClassesDescribeThemselves) {
  struct Case {
    const char *details, *title, *version, *dependency;
  } cases[] = {
      {pim_layer_make_rect__moduleDetails, "Make Rectangle Layer", "1.0.0", nullptr},
      {pim_layer_make_text2__moduleDetails, "Make Text Layer", "2.0.0", "PimSceneText"},
      {pim_layer_render_image2__moduleDetails, "Render Layers to Image", "2.0.0", "PimSceneRenderer"},
  };
  // A null dependency in a case means that the details must have no dependencies member at all,
  // not an empty one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    json_object *details = json_tokener_parse(c.details);
    ASSERT_NE(details, nullptr);
    json_object *title = nullptr, *version = nullptr, *dependencies = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(details, "title", &title));
    EXPECT_STREQ(json_object_get_string(title), c.title);
    ASSERT_TRUE(json_object_object_get_ex(details, "version", &version));
    EXPECT_STREQ(json_object_get_string(version), c.version);
    const bool hasDependencies = json_object_object_get_ex(details, "dependencies", &dependencies);
    EXPECT_EQ(hasDependencies, c.dependency != nullptr);
    // Both are checked so that a mismatch, already reported above, doesn't go on to read a missing
    // list or compare with a null name.
    if (hasDependencies && c.dependency) {
      ASSERT_EQ(json_object_array_length(dependencies), 1u);
      EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(dependencies, 0)), c.dependency);
    }
    // Title, version and dependencies are borrowed from this tree, so it is released after the
    // last use of them.
    json_object_put(details);
  }
}

}  // namespace
