/*
 * Exercises colours from reading to writing: JSON in several shapes, hex text, HTML summaries, hue
 * conversion, brightness, averaging and comparison. Components are floats that are not limited to
 * 0 to 1, so many cases use negative, oversized, infinite or NaN values to pin down where clamping
 * happens and where it doesn't. Helpers compare components and dispose of the heap text that hex
 * conversion returns. Lists are built as held values, which lets each test use them without
 * releasing them itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/base/PimHeap.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimColor.h"
#include "type/list/PimList_PimColor.h"

namespace {

using pim::typetest::HeldList;
using pim::typetest::taken;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The comparison allows for float rounding but never matches NaN, so NaN components are checked
// separately with isnan. The context names the table row that failed.
void expectColor(PimColor c, float r, float g, float b, float a, const std::string &context = "") {
  EXPECT_FLOAT_EQ(c.r, r) << context;
  EXPECT_FLOAT_EQ(c.g, g) << context;
  EXPECT_FLOAT_EQ(c.b, b) << context;
  EXPECT_FLOAT_EQ(c.a, a) << context;
}

// The text of a heap text, which it then disposes of.
std::string hexOf(PimColor c, bool alpha) {
  PimText hex = PimColor_getHex(c, alpha);
  // The hex text has no holder when it arrives. It is retained first and copied into the string
  // before the release, which may free it.
  PimText_retain(hex);
  std::string text = hex;
  PimText_release(hex);
  return text;
}

TEST(PimColor, ReadsEveryForm) {
  // A short hex digit is scaled by 15 and a pair by 255, and both give the same value: 8 / 15 =
  // 136 / 255, about 0.533.
  constexpr float f8 = 8.f / 15, f88 = 0x88 / 255.f;
  // Missing red, green or blue reads as 0 and missing alpha as 1, so unusable input becomes opaque
  // black. Hex with a wrong number of digits is rejected as a whole, while a list with more than
  // four numbers just loses the rest. Object keys are case-sensitive, so "R" is ignored, but a
  // number written as a string is accepted.
  struct Case {
    const char *text;
    float r, g, b, a;
  } cases[] = {
      {R"("#f80")", 1, f8, 0, 1},
      {R"("#ff8800")", 1, f88, 0, 1},
      {R"("#FF8800")", 1, f88, 0, 1},
      {R"("#f808")", 1, f8, 0, f8},
      {R"("#ff880080")", 1, f88, 0, 0x80 / 255.f},
      {R"("#12345")", 0, 0, 0, 1},
      {R"("#")", 0, 0, 0, 1},
      {R"("#zzz")", 0, 0, 0, 1},
      {R"("0.5, 0.25, 1")", 0.5, 0.25, 1, 1},
      {R"("0.5")", 0.5, 0, 0, 1},
      {R"("1,2,3,4,5")", 1, 2, 3, 4},
      {"[1, 0, 0]", 1, 0, 0, 1},
      {"[1, 0, 0, 0.5]", 1, 0, 0, 0.5},
      {"[0.1, 0.2, 0.3, 0.4, 0.5]", 0.1f, 0.2f, 0.3f, 0.4f},
      {"[]", 0, 0, 0, 1},
      {R"({"g": 1})", 0, 1, 0, 1},
      {R"({"R": 1, "a": "0.5"})", 0, 0, 0, 0.5},
      {"3", 0, 0, 0, 1},
      {"null", 0, 0, 0, 1},
      {"not json", 0, 0, 0, 1},
  };
  for (const auto &c : cases) expectColor(PimColor_makeFromString(c.text), c.r, c.g, c.b, c.a, c.text);
  expectColor(PimColor_makeFromJson(nullptr), 0, 0, 0, 1);
  // JSON has no numbers for infinity or NaN, so they travel as strings, which the reader has to
  // understand.
  PimColor infinite = PimColor_makeFromString(R"({"r": "inf", "b": "nan"})");
  EXPECT_EQ(infinite.r, inf);
  EXPECT_TRUE(std::isnan(infinite.b));
}

TEST(PimColor, WritesAndRoundTrips) {
  EXPECT_EQ(taken(PimColor_getString(PimColor{1, 0.5f, 0, 1})), R"({"r":1.0,"g":0.5,"b":0.0,"a":1.0})");
  EXPECT_EQ(taken(PimColor_getString(PimColor{nan, -inf, 2, 0})), R"({"r":"nan","g":"-inf","b":2.0,"a":0.0})");
  for (PimColor c : {PimColor{0.1f, 0.2f, 0.3f, 0.4f}, PimColor{-1, 7, 1e-20f, 1}, PimColor{nan, inf, -inf, 0.5f}}) {
    std::string string = taken(PimColor_getString(c));
    PimColor back = PimColor_makeFromString(string.c_str());
    // The texts are compared, not the colours, because a colour with a NaN component is not equal
    // even to itself.
    EXPECT_EQ(taken(PimColor_getString(back)), string);
  }
  auto colors = HELD_LIST(PimColor, {{1, 0, 0, 1}, {0, 0, 1, 0.5f}});
  std::string string = taken(PimList_PimColor_getString(colors));
  HeldList<PimList_PimColor> back(PimList_PimColor_makeFromString(string.c_str()));
  EXPECT_TRUE(PimList_PimColor_areEqual(colors, back));
}

TEST(PimColor, HexAndSummaries) {
  std::size_t live = PimHeap_getLiveCount();
  // Components are clamped to 0 to 1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5,
  // then 127, which is 7f, and 1.5 gives ff.
  EXPECT_EQ(hexOf(PimColor{0.5f, 1, 1.5f, 1}, false), "#7fffff");
  EXPECT_EQ(hexOf(PimColor{-1, 0, 0, 1}, false), "#000000");
  EXPECT_EQ(hexOf(PimColor{1, 0, 0, 1}, false), "#ff0000");
  EXPECT_EQ(hexOf(PimColor{1, 0, 0, 1}, true), "#ff0000ff");
  // 0.999 * 255 = 254.7 is cut to 254, or fe, and NaN becomes 00.
  EXPECT_EQ(hexOf(PimColor{0.999f, nan, 0.5f, 0}, true), "#fe007f00");

  EXPECT_EQ(taken(PimColor_getShortSummary(PimColor{1, 0.5f, 0, 1})),
            "<span style='background-color:#ff7f00;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> 1.00, 0.50, 0.00, 1.00");
  // The 8-bit row cuts in the same way: alpha 0.25 * 255 = 63.75 shows as 63. The hex row and the
  // swatch leave alpha out.
  EXPECT_EQ(taken(PimColor_getSummary(PimColor{1, 0.5f, 0, 0.25f})),
            "<style> th,td { text-align: right; } td { font-weight: normal; } .left { text-align: left; } </style> "
            "<table cellspacing=6> <tr> <td class='left'><span "
            "style='background-color:#ff7f00;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span></td> <th>Red</th> "
            "<th>Green</th> <th>Blue</th> <th>Alpha</th> </tr> <tr> <th>Normalized:</th> <td>1.000</td> "
            "<td>0.500</td> <td>0.000</td> <td>0.250</td> </tr> <tr> <th>8-bit:</th> <td>255</td> <td>127</td> "
            "<td>0</td> <td>63</td> </tr> <tr> <th>Hex:</th> <td class='left' colspan=4>&nbsp;#ff7f00</td> </tr> "
            "</table>");
  // The summary's hex text is disposed of.
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST(PimColor, HueSaturationLightness) {
  // Hue is a fraction of a full turn, not degrees: 0 is red, 1/3 green and 2/3 blue.
  PimColor red = PimColor_makeWithHSLA(0, 1, 0.5, 1);
  EXPECT_EQ(red.r, 1);
  EXPECT_EQ(red.g, 0);
  // Blue may keep a tiny rounding remainder here, so it gets a bound instead of an exact
  // comparison.
  EXPECT_LT(red.b, 0.000001f);
  EXPECT_EQ(red.a, 1);
  PimColor green = PimColor_makeWithHSLA(1.0 / 3, 1, 0.5, 1);
  EXPECT_EQ(green.r, 0);
  EXPECT_EQ(green.g, 1);
  EXPECT_EQ(green.b, 0);
  EXPECT_EQ(green.a, 1);
  // Without saturation the hue has no effect and all three components equal the lightness, even
  // one above 1.
  expectColor(PimColor_makeWithHSLA(0.7, 0, 1.2, 0.3), 1.2f, 1.2f, 1.2f, 0.3f);
  // The hue wraps; alpha is not clamped.
  EXPECT_TRUE(
      PimColor_areEqualWithinTolerance(PimColor_makeWithHSLA(-1.0 / 3, 1, 0.5, 2), PimColor{0, 0, 1, 2}, 1e-6f));
  // At full saturation, lightness 0.25 spreads the components between 0 and 0.5, whose midpoint is
  // 0.25.
  EXPECT_TRUE(PimColor_areEqualWithinTolerance(PimColor_makeWithHSLA(0, 1, 0.25, 1), PimColor{0.5f, 0, 0, 1}, 1e-6f));

  double h, s, l, a;
  PimColor_getHSLA(PimColor{1, 0, 0, 1}, &h, &s, &l, &a);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 0.5);
  EXPECT_EQ(a, 1);
  // Grey has no hue of its own, so both hue and saturation come back as 0.
  PimColor_getHSLA(PimColor{0.5f, 0.5f, 0.5f, 0.25f}, &h, &s, &l, &a);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 0.5);
  EXPECT_EQ(a, 0.25);
  // Round trips through the two conversions.
  for (PimColor c : {PimColor{0.2f, 0.4f, 0.8f, 1}, PimColor{0.9f, 0.7f, 0.1f, 1}, PimColor{0.3f, 0.9f, 0.6f, 1},
                     PimColor{1, 0.2f, 0.9f, 1}}) {
    PimColor_getHSLA(c, &h, &s, &l, &a);
    PimColor back = PimColor_makeWithHSLA(h, s, l, a);
    EXPECT_TRUE(PimColor_areEqualWithinTolerance(c, back, 0.00001f)) << c.r << "," << c.g << "," << c.b;
  }
  // Lightness is the midpoint of the largest and smallest components, (0.8 + 0.2) / 2 = 0.5, and
  // an alpha of 0 doesn't change it.
  EXPECT_DOUBLE_EQ(PimColor_getLightness(PimColor{0.2f, 0.8f, 0.4f, 0}), 0.5);
}

TEST(PimColor, Brightness) {
  // White has full brightness in whichever mode is used, so what remains is the alpha of 0.5 that
  // scales the result. The row with -1 shows that an unknown mode is scaled too.
  PimColor halfWhite{1, 1, 1, 0.5f};
  struct Case {
    PimColorBrightnessMode mode;
    double expected;
  } cases[] = {{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}, {4, 0.5}, {5, 0.5},
               {6, 0.5}, {7, 0.5}, {8, 0.5}, {9, 0.5}, {-1, 0.5}};
  for (const auto &c : cases) EXPECT_NEAR(PimColor_brightness(halfWhite, c.mode), c.expected, 1e-6) << c.mode;
  PimColor orange{1, 0.5f, 0, 1};
  EXPECT_NEAR(PimColor_brightness(orange, PimColorBrightness_Rec601Luma), 0.299 + 0.587 * 0.5, 1e-9);
  // The components are raised to 2.2 before weighting and the sum is brought back with the inverse
  // power. For green, 0.5 becomes about 0.218, the weighted sum about 0.368 and the result about
  // 0.635.
  EXPECT_NEAR(PimColor_brightness(orange, PimColorBrightness_Rec709Luminance),
              std::pow(0.2126 + 0.7152 * std::pow(0.5, 2.2), 1 / 2.2), 1e-9);
  // The midpoint of orange is (1 + 0) / 2 and its mean is (1 + 0.5 + 0) / 3, so 0.5 is expected
  // both here and for the average.
  EXPECT_NEAR(PimColor_brightness(orange, PimColorBrightness_Lightness), 0.5, 1e-9);
  EXPECT_NEAR(PimColor_brightness(orange, PimColorBrightness_Average), 0.5, 1e-9);
  EXPECT_EQ(PimColor_brightness(orange, PimColorBrightness_Maximum), 1);
  EXPECT_EQ(PimColor_brightness(orange, PimColorBrightness_Minimum), 0);
  EXPECT_EQ(PimColor_brightness(orange, PimColorBrightness_Green), 0.5);
  EXPECT_EQ(PimColor_brightness(PimColor{1, 1, 1, 0.25f}, 42), 0.25);
}

TEST(PimColor, AverageAndOpacity) {
  // Each colour counts in proportion to its alpha, so the transparent blue adds nothing to the
  // red. The alpha itself is a plain mean, (1 + 0) / 2 = 0.5.
  auto mixed = HELD_LIST(PimColor, {{1, 0, 0, 1}, {0, 0, 1, 0}});
  expectColor(PimColor_average(mixed), 1, 0, 0, 0.5f);
  // When every alpha is 0 there are no weights to divide by, and the result is transparent black
  // instead of NaN. A null list gives the same.
  auto clear = HELD_LIST(PimColor, {{1, 1, 1, 0}, {0, 1, 0, 0}});
  expectColor(PimColor_average(clear), 0, 0, 0, 0);
  expectColor(PimColor_average(nullptr), 0, 0, 0, 0);
  auto weighted = HELD_LIST(PimColor, {{1, 0, 0, 0.75f}, {0, 1, 0, 0.25f}});
  expectColor(PimColor_average(weighted), 0.75f, 0.25f, 0, 0.5f);

  // A missing list is not opaque, although it contains no transparent colour.
  EXPECT_FALSE(PimColor_areAllOpaque(nullptr));
  EXPECT_FALSE(PimColor_areAllOpaque(mixed));
  // An alpha above 1 counts as opaque, while NaN, below, does not.
  auto opaque = HELD_LIST(PimColor, {{1, 0, 0, 1}, {0, 0, 0, 2}});
  EXPECT_TRUE(PimColor_areAllOpaque(opaque));
  auto withNan = HELD_LIST(PimColor, {{1, 0, 0, 1}, {0, 0, 0, nan}});
  EXPECT_FALSE(PimColor_areAllOpaque(withNan));
}

TEST(PimColor, EqualityAndOrder) {
  // Plain equality has a small built-in tolerance: a difference of 0.00001 passes and one of
  // 0.0001 doesn't. Equal infinities match even though their difference is NaN.
  EXPECT_TRUE(PimColor_areEqual(PimColor{0, 0, 0, 1}, PimColor{0.00001f, 0, 0, 1}));
  EXPECT_FALSE(PimColor_areEqual(PimColor{0, 0, 0, 1}, PimColor{0, 0, 0.0001f, 1}));
  EXPECT_FALSE(PimColor_areEqual(PimColor{nan, 0, 0, 1}, PimColor{nan, 0, 0, 1}));
  EXPECT_TRUE(PimColor_areEqual(PimColor{inf, 0, 0, 1}, PimColor{inf, 0, 0, 1}));
  EXPECT_TRUE(PimColor_areEqualWithinTolerance(PimColor{0.3f, 0.2f, 0.1f, 1}, PimColor{0.3f, 0.2f, 0.1f, 1}, 0));
  EXPECT_FALSE(
      PimColor_areEqualWithinTolerance(PimColor{0.3f, 0.2f, 0.1f, 1}, PimColor{0.3f, 0.2f, 0.1f, 0.9f}, 0.05f));
  EXPECT_TRUE(PimColor_areEqualWithinTolerance(PimColor{0.3f, 0.2f, 0.1f, 1}, PimColor{0.3f, 0.2f, 0.1f, 0.9f}, 0.2f));
  // Even an infinite tolerance doesn't make NaN match NaN.
  EXPECT_FALSE(PimColor_areEqualWithinTolerance(PimColor{nan, 0, 0, 1}, PimColor{nan, 0, 0, 1}, inf));

  // Red decides first, whatever the other components are, as the rows with 9 show. Alpha settles a
  // tie of the other three, and equal colours are not less than each other.
  struct Case {
    PimColor a, b;
    bool less;
  } cases[] = {
      {{0, 9, 9, 9}, {1, 0, 0, 0}, true},  {{1, 0, 0, 0}, {0, 9, 9, 9}, false},  {{0, 0, 0, 0.5f}, {0, 0, 0, 1}, true},
      {{0, 0, 0, 1}, {0, 0, 0, 1}, false}, {{nan, 0, 0, 0}, {1, 1, 0, 0}, true},
  };
  for (const auto &c : cases) EXPECT_EQ(PimColor_isLessThan(c.a, c.b), c.less);
  auto colors = HELD_LIST(PimColor, {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  // Blue and green both have red 0, so green decides between them, and red sorts last. Positions
  // count from 1.
  PimListSort_PimColor(colors);
  EXPECT_EQ(hexOf(PimListGetValue_PimColor(colors, 1), false), "#0000ff");
  EXPECT_EQ(hexOf(PimListGetValue_PimColor(colors, 3), false), "#ff0000");
}

TEST(PimColor, ModuleDetails) {
  // The whole text is compared, so any change to the title, version, keywords or dependencies has
  // to be repeated here.
  EXPECT_STREQ(PimColor__moduleDetails,
               "{ \"title\" : \"Color\", \"description\" : \"A color, with component values specifying red, green, "
               "blue, and alpha (opacity).\", \"keywords\" : [ \"rgba\" ], \"version\" : \"1.0.0\", \"dependencies\" : "
               "[ \"PimList_PimColor\", \"PimReal\", \"PimText\" ] }");
}

}  // namespace
