// The font maker as the compiled composition calls it: the output is written unretained.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include "node/pim.font/pim.font.h"
#include "platform/base/PimHeap.h"

namespace {

// The font borrows the name: the pointer is the same and the count stays at the test's own 1. A
// caller that keeps the font must retain it before the name is released.
TEST(PimFontNodeTest, MakesTheFontFromItsPartsWithoutHoldingTheName) {
  PimText name = PimText_make("LiberationSans");
  PimRetain(name);
  const PimColor red{1, 0, 0, 0.5f};
  PimFont font{};
  pim_font_make__nodeEvent(name, 24, true, red, PimHorizontalAlignment_Right, 1.5, 2, &font);
  EXPECT_EQ(font.fontName, name);
  EXPECT_EQ(PimHeap_getReferenceCount(name), 1);
  EXPECT_DOUBLE_EQ(font.pointSize, 24);
  EXPECT_TRUE(font.underline);
  EXPECT_TRUE(PimColor_areEqual(font.color, red));
  EXPECT_EQ(font.alignment, PimHorizontalAlignment_Right);
  EXPECT_DOUBLE_EQ(font.characterSpacing, 1.5);
  EXPECT_DOUBLE_EQ(font.lineSpacing, 2);

  // A null name, 18 points, white, centred and both spacings 1 are the default font. The call
  // reuses the struct, so it must replace the values of the first call.
  pim_font_make__nodeEvent(nullptr, 18, false, PimColor{1, 1, 1, 1}, PimHorizontalAlignment_Center, 1, 1, &font);
  EXPECT_TRUE(PimFont_areEqual(font, PimFont_makeDefault()));
  PimRelease(name);
}

TEST(PimFontNodeTest, TheClassDescribesItself) {
  json_object *details = json_tokener_parse(pim_font_make__moduleDetails);
  // Stops here on a failed parse, before the lookups use the object.
  ASSERT_NE(details, nullptr);
  json_object *title = nullptr, *version = nullptr, *keywords = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(details, "title", &title));
  EXPECT_STREQ(json_object_get_string(title), "Make Font");
  ASSERT_TRUE(json_object_object_get_ex(details, "version", &version));
  EXPECT_STREQ(json_object_get_string(version), "1.0.0");
  ASSERT_TRUE(json_object_object_get_ex(details, "keywords", &keywords));
  EXPECT_EQ(json_object_array_length(keywords), 13u);
  // The members looked up are borrowed from the root, so this one release frees them all.
  json_object_put(details);
}

}  // namespace
