/*
 * Checks that a cubemap holds six images in a fixed face order, keeps them alive while it exists,
 * and can be written to JSON and read back. The JSON refers to images that are live in memory
 * instead of carrying their pixels, so reading it gives the very same images, and only while
 * someone holds them. Faces that are absent or can't be read become null without spoiling the rest
 * of the cubemap.
 */
#include "type/PimCubemap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/type/PimValueTestSupport.h"

namespace {

using pim::typetest::taken;

class PimCubemapTest : public PimGlTest {};

// A held image of the size, released at the end of the scope.
pim::Held<PimImage> heldImage(uint64_t width, uint64_t height) {
  // The buffer has 4 bytes for each pixel, one for each BGRA channel at 8 bits. It comes from
  // calloc, so the callback passed along gives it back with free.
  return pim::Held<PimImage>(PimImage_makeFromBuffer(std::calloc(4 * width * height, 1), GL_BGRA, width, height,
                                                     PimImageColorDepth_8, [](void *p) { std::free(p); }));
}

// A held cubemap.
using HeldCubemap = pim::Held<PimCubemap>;

// The order matches the arguments of makeFromImages and the JSON keys, so one index means the same
// face throughout the tests.
PimImage (*const getters[6])(PimCubemap) = {PimCubemap_getFront, PimCubemap_getLeft, PimCubemap_getRight,
                                           PimCubemap_getBack,  PimCubemap_getTop,  PimCubemap_getBottom};

TEST_F(PimCubemapTest, HoldsSixFacesInOrderAndTheirJsonReadsThemBack) {
  // Every face has its own size, so two swapped faces would show up in the summary as well as in
  // the pointers.
  auto front = heldImage(1, 2), left = heldImage(3, 4), right = heldImage(5, 6), back = heldImage(7, 8),
       top = heldImage(9, 10), bottom = heldImage(11, 12);
  const PimImage images[6] = {front, left, right, back, top, bottom};
  for (PimImage image : images) ASSERT_NE(image, nullptr);
  std::string text;
  {
    HeldCubemap held(PimCubemap_makeFromImages(images[0], images[1], images[2], images[3], images[4], images[5]));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(getters[i](held), images[i]) << i;
      // One reference is the local holder's and one is the cubemap's.
      EXPECT_EQ(PimHeap_getReferenceCount(images[i]), 2) << i;
    }
    // The text is declared outside the block because it is parsed again after both cubemaps are
    // gone.
    text = taken(PimCubemap_getString(held));
    HeldCubemap read(PimCubemap_makeFromString(text.c_str()));
    // Reading makes a new cubemap, but its faces below are the same image pointers as the first
    // one's.
    ASSERT_NE(read, held);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(getters[i](read), images[i]) << i;
    EXPECT_EQ(taken(PimCubemap_getString(read)), text);
    EXPECT_EQ(taken(PimCubemap_getSummary(read)),
              "<table><tr><th>Front</th><td>1\u00d72</td></tr><tr><th>Left</th><td>3\u00d74</td></tr>"
              "<tr><th>Right</th><td>5\u00d76</td></tr><tr><th>Back</th><td>7\u00d78</td></tr>"
              "<tr><th>Top</th><td>9\u00d710</td></tr><tr><th>Bottom</th><td>11\u00d712</td></tr></table>");
  }
  // The cubemaps have let go of every face.
  for (PimImage image : images) EXPECT_EQ(PimHeap_getReferenceCount(image), 1);
  // The local holders still keep the images alive, so the references in the text can still be
  // resolved.
  json_object *js = json_tokener_parse(text.c_str());
  int i = 0;
  // json-c visits keys in the order they were added, which lets the loop check the written order
  // against the expected names.
  json_object_object_foreach(js, key, value) {
    static const char *keys[] = {"front", "left", "right", "back", "top", "bottom"};
    EXPECT_STREQ(key, keys[i]);
    EXPECT_EQ(PimImage_makeFromJson(value), images[i]) << key;
    ++i;
  }
  EXPECT_EQ(i, 6);
  json_object_put(js);
}

TEST_F(PimCubemapTest, MissingOrUnreadableFacesAreMissingButTheCubemapIsThere) {
  auto front = heldImage(4, 3);
  std::string frontJson = taken(PimImage_getString(front));
  int notAnImage = 0;
  // The address is real but belongs to an int, not to an image, so the reader has to turn it down
  // and leave the face null.
  std::string bogus = "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(&notAnImage)) + "}";
  struct Case {
    std::string text;
    bool hasFront;
  } cases[] = {
      {"{\"front\":" + frontJson + "}", true},
      {"{\"front\":" + frontJson + ",\"left\":" + bogus + ",\"top\":7,\"bottom\":null}", true},
      {"{}", false},
      {"null", false},
      {"[1, 2]", false},
      {"not json", false},
  };
  for (const Case &c : cases) {
    HeldCubemap held(PimCubemap_makeFromString(c.text.c_str()));
    ASSERT_NE(held, nullptr) << c.text;
    EXPECT_EQ(PimCubemap_getFront(held), c.hasFront ? front.get() : nullptr) << c.text;
    // The loop starts at 1 because front is the only face that any of the cases supplies; the
    // others must be null in all of them.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(getters[i](held), nullptr) << c.text << " face " << i;
    EXPECT_EQ(taken(PimCubemap_getSummary(held)),
              std::string("<table><tr><th>Front</th><td>") + (c.hasFront ? "4\u00d73" : "0\u00d70") +
                  "</td></tr><tr><th>Left</th><td>0\u00d70</td></tr><tr><th>Right</th><td>0\u00d70</td></tr>"
                  "<tr><th>Back</th><td>0\u00d70</td></tr><tr><th>Top</th><td>0\u00d70</td></tr>"
                  "<tr><th>Bottom</th><td>0\u00d70</td></tr></table>")
        << c.text;
    EXPECT_EQ(taken(PimCubemap_getString(held)),
              "{\"front\":" + (c.hasFront ? frontJson : std::string("null")) +
                  ",\"left\":null,\"right\":null,\"back\":null,\"top\":null,\"bottom\":null}")
        << c.text;
  }
  // Back to the local holder's single reference: the cubemaps of all the cases have released the
  // front image.
  EXPECT_EQ(PimHeap_getReferenceCount(front), 1);

  // No cubemap at all has no faces and no JSON value.
  EXPECT_EQ(PimCubemap_getTop(nullptr), nullptr);
  // A null json_object pointer is how json-c represents the JSON value null, which is why the text
  // below is "null".
  EXPECT_EQ(PimCubemap_getJson(nullptr), nullptr);
  EXPECT_EQ(taken(PimCubemap_getString(nullptr)), "null");
  EXPECT_EQ(taken(PimCubemap_getSummary(nullptr)), "No cubemap");
}

}  // namespace
