// The image node classes as the compiled composition calls them: the instance is retained by
// the composition after init and released after fini; outputs come back unretained, and the
// composition retains what it keeps.

#include <json-c/json.h>

#include "node/pim.image/pim.image.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/library/PimImageFilterTesting.h"

namespace {

using pim::test::Bgra;
using pim::test::Held;

// Adds nothing to the GL fixture; it only gives the blend and resize tests their own suite name.
class PimImageNodeTest : public PimGlTest {};

// An output port: takes what the class wrote, holding it as the composition would.
struct OutputPort {
  Held<PimImage> value;
  void take(PimImage written) {
    // The count may be above zero here, because a node that passes its input through writes an
    // image that is already held elsewhere. Null is accepted too, as both nodes write it when they
    // have no result.
    EXPECT_TRUE(!written || PimHeap_getReferenceCount(written) >= 0);
    value.set(written);
  }
};

// Tells whether the blender was remade by reading the instance's own record between events: the
// same shader pointer after an event in the same mode, another shader name after a change of mode.
TEST_F(PimImageNodeTest, BlendRemakesItsBlenderOnlyWhenTheModeChanges) {
  Held<PimImage> back(pim::test::solidImage(pim::test::premultipliedBytes(.2, .6, .9, 1), 3, 3));
  Held<PimImage> fore(pim::test::solidImage(pim::test::premultipliedBytes(.7, .3, .4, 1), 3, 3));
  { // warm up what the first render sets up once for the process
    void *warm = pim_image_blend__nodeInstanceInit();
    PimRetain(warm);
    PimImage out = nullptr;
    pim_image_blend__nodeInstanceEvent(&warm, back, fore, PimBlendMode_Normal, 1, false, &out);
    PimRetain(out);
    PimRelease(out);
    pim_image_blend__nodeInstanceFini(&warm);
    PimRelease(warm);
  }
  // Taken after the warm-up and with both input images alive, so whatever the block below adds
  // must be gone again by the final comparison.
  const std::size_t live = PimHeap_getLiveCount();
  {
    void *instance = pim_image_blend__nodeInstanceInit();
    PimRetain(instance);
    auto *record = static_cast<pim_image_blend_Instance *>(instance);
    EXPECT_EQ(record->blender, nullptr);
    // No blend mode equals -1, so the first event sees a change whichever mode it asks for.
    EXPECT_EQ(record->blendMode, -1);

    OutputPort blended;
    PimImage written = nullptr;
    pim_image_blend__nodeInstanceEvent(&instance, back, fore, PimBlendMode_Multiply, 1, false, &written);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(PimHeap_getReferenceCount(written), 0);  // written, not retained
    blended.take(written);
    PimShader first = record->blender;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "Multiply — b•f");
    EXPECT_EQ(record->blendMode, PimBlendMode_Multiply);
    // multiply: 0.2×0.7, 0.6×0.3, 0.9×0.4
    const uint8_t multiplied[4] = {92, 46, 36, 255};
    // The bytes run blue, green, red, alpha, so blue comes first: 0.9×0.4×255 = 91.8, giving 92.
    // Green is 45.9, giving 46, and red 35.7, giving 36. Both inputs are opaque, so alpha stays
    // 255.
    EXPECT_TRUE(BytesNear(pim::test::bytesOf(blended.value).data(), multiplied, 4));

    // The two arguments after the mode differ from the first event, yet the blender must be the
    // same object: only the mode decides whether it is remade.
    pim_image_blend__nodeInstanceEvent(&instance, back, fore, PimBlendMode_Multiply, .5, true, &written);
    blended.take(written);
    EXPECT_EQ(record->blender, first);

    // A missing foreground doesn't skip the change of mode: the Screen blender is made and
    // recorded, while the picture stays that of the background.
    pim_image_blend__nodeInstanceEvent(&instance, back, nullptr, PimBlendMode_Screen, 1, false, &written);
    blended.take(written);
    EXPECT_NE(record->blender, nullptr);
    EXPECT_STREQ(record->blender->name, "Screen — 1-(1-b)•(1-f)");
    EXPECT_EQ(record->blendMode, PimBlendMode_Screen);
    EXPECT_TRUE(PimImage_areEqualWithinTolerance(blended.value, back, 1));

    // The variable still points to the previous image, so null afterwards shows that the event
    // itself wrote it.
    pim_image_blend__nodeInstanceEvent(&instance, nullptr, nullptr, PimBlendMode_Screen, 1, false, &written);
    EXPECT_EQ(written, nullptr);
    blended.take(written);

    // Fini works on the instance's record, so it has to come before the release that drops the
    // last reference.
    pim_image_blend__nodeInstanceFini(&instance);
    PimRelease(instance);
  }
  // The port went out of scope with the block, so this counts only what the node left behind.
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST_F(PimImageNodeTest, ResizePassesImagesOfTheSizeThrough) {
  Held<PimImage> image(pim::test::solidImage(Bgra{10, 20, 30, 255}, 6, 4));
  const std::size_t live = PimHeap_getLiveCount();
  {
    void *instance = pim_image_resize__nodeInstanceInit();
    PimRetain(instance);
    OutputPort resized;
    PimImage written = nullptr;
    for (PimSizingMode mode :
         {PimSizingMode_Stretch, PimSizingMode_Fit, PimSizingMode_Fill, PimSizingMode_Proportional}) {
      pim_image_resize__nodeInstanceEvent(&instance, image, mode, 6, 4, &written);
      EXPECT_EQ(written, image) << mode;
      resized.take(written);
    }
    // Four takes of the same image leave one port reference, and the node keeps none of its own.
    EXPECT_EQ(PimHeap_getReferenceCount(image), 2);  // the test's and the port's

    // Fit gives exactly the size asked for, not the size of the scaled content: 6×4 scaled to 5
    // wide would be only about 3.3 high, yet the image is 5×9.
    pim_image_resize__nodeInstanceEvent(&instance, image, PimSizingMode_Fit, 5, 9, &written);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(PimHeap_getReferenceCount(written), 0);
    resized.take(written);
    EXPECT_EQ(resized.value->pixelsWide, 5u);
    EXPECT_EQ(resized.value->pixelsHigh, 9u);

    // Proportional shrinks the output to the image's shape: the factor is the smaller of 100/6 and
    // 2/4, so 6×4 becomes 3×2.
    pim_image_resize__nodeInstanceEvent(&instance, image, PimSizingMode_Proportional, 100, 2, &written);
    resized.take(written);
    EXPECT_EQ(resized.value->pixelsWide, 3u);
    EXPECT_EQ(resized.value->pixelsHigh, 2u);

    // A zero side yields null, as does a missing image below, and each replaces what the variable
    // held.
    pim_image_resize__nodeInstanceEvent(&instance, image, PimSizingMode_Stretch, 0, 4, &written);
    EXPECT_EQ(written, nullptr);
    resized.take(written);
    pim_image_resize__nodeInstanceEvent(&instance, nullptr, PimSizingMode_Stretch, 6, 4, &written);
    EXPECT_EQ(written, nullptr);
    resized.take(written);

    pim_image_resize__nodeInstanceFini(&instance);
    PimRelease(instance);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST(PimImageNodeMetadataTest, DetailsAreJsonWithTheirTitles) {
  struct Case {
    const char *details, *title, *version, *dependency;
    std::size_t keywords;
  };
  // The keyword counts are exact, so adding or removing a keyword in a node's details means
  // changing the number here.
  for (Case c : {Case{pim_image_blend__moduleDetails, "Blend Images", "1.2.2", "PimImageBlend", 45},
                 Case{pim_image_resize__moduleDetails, "Resize Image", "1.1.3", "PimImageResize", 9}}) {
    json_object *js = json_tokener_parse(c.details);
    ASSERT_NE(js, nullptr) << c.details;
    json_object *member = nullptr;
    // The member found is borrowed from the parsed tree, as are its strings. Only the root is
    // released, and only after the last comparison.
    ASSERT_TRUE(json_object_object_get_ex(js, "title", &member));
    EXPECT_STREQ(json_object_get_string(member), c.title);
    ASSERT_TRUE(json_object_object_get_ex(js, "version", &member));
    EXPECT_STREQ(json_object_get_string(member), c.version);
    ASSERT_TRUE(json_object_object_get_ex(js, "keywords", &member));
    EXPECT_EQ(json_object_array_length(member), c.keywords);
    ASSERT_TRUE(json_object_object_get_ex(js, "dependencies", &member));
    EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(member, 0)), c.dependency);
    ASSERT_TRUE(json_object_object_get_ex(js, "node", &member));
    json_object_put(js);
  }
}

}  // namespace
