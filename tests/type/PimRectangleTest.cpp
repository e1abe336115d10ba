/*
 * Tests a rectangle that is kept as a center and a full size, so its edges lie half the size to
 * each side of the center. Text is read and written as an object whose two members are points. The
 * geometry tests work on those edges: they count as inside for a point, yet two rectangles that
 * merely share one have no intersection.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/type/PimValueTestSupport.h"
#include "type/PimRectangle.h"

namespace {

using pim::typetest::taken;

// EXPECT_FLOAT_EQ allows a few units in the last place, which leaves room for rounding when edges
// are turned back into center and size.
void expectRectangle(PimRectangle r, float cx, float cy, float w, float h, const std::string &context = "") {
  EXPECT_FLOAT_EQ(r.center.x, cx) << context;
  EXPECT_FLOAT_EQ(r.center.y, cy) << context;
  EXPECT_FLOAT_EQ(r.size.x, w) << context;
  EXPECT_FLOAT_EQ(r.size.y, h) << context;
}

// Each member takes any form a point does, here an array, a string or an object with mixed-case
// keys. A missing member stays zero, and a bare array or string isn't taken for a rectangle.
TEST(PimRectangle, ReadsTheObjectFormOnly) {
  struct Case {
    const char *text;
    float cx, cy, w, h;
  } cases[] = {
      {R"({"center": [1, 2], "size": "3, 4"})", 1, 2, 3, 4},
      {R"({"size": {"X": 5, "y": 6}})", 0, 0, 5, 6},
      {R"({"center": [1, 2]})", 1, 2, 0, 0},
      {"[1, 2, 3, 4]", 0, 0, 0, 0},
      {R"("1, 2")", 0, 0, 0, 0},
      {"null", 0, 0, 0, 0},
      {"{", 0, 0, 0, 0},
  };
  for (const auto &c : cases) expectRectangle(PimRectangle_makeFromString(c.text), c.cx, c.cy, c.w, c.h, c.text);
}

TEST(PimRectangle, WritesRoundTripsAndSummarises) {
  PimRectangle r = PimRectangle_make(0, 0, 2, 1);
  std::string string = taken(PimRectangle_getString(r));
  EXPECT_EQ(string, R"({"center":{"x":0.0,"y":0.0},"size":{"x":2.0,"y":1.0}})");
  EXPECT_TRUE(PimRectangle_areEqual(PimRectangle_makeFromString(string.c_str()), r));
  PimRectangle odd = PimRectangle_make(-0.1f, 1e7f, 0.3f, 123.456f);
  PimRectangle back = PimRectangle_makeFromString(taken(PimRectangle_getString(odd)).c_str());
  // The fields are compared exactly, since PimRectangle_areEqual has a tolerance that could hide
  // digits lost in the text.
  EXPECT_EQ(back.center.x, odd.center.x);
  EXPECT_EQ(back.center.y, odd.center.y);
  EXPECT_EQ(back.size.x, odd.size.x);
  EXPECT_EQ(back.size.y, odd.size.y);
  // The size comes first, joined by a multiplication sign, then the center.
  EXPECT_EQ(taken(PimRectangle_getSummary(PimRectangle_make(0, 0.5f, 2, 1))), "2\u00d71 @ 0,0.5");
}

TEST(PimRectangle, EqualityAndOrder) {
  PimRectangle a = PimRectangle_make(0, 0, 1, 1);
  EXPECT_TRUE(PimRectangle_areEqual(a, PimRectangle_make(0, 0, 1.000005f, 1)));
  EXPECT_FALSE(PimRectangle_areEqual(a, PimRectangle_make(0, 0, 1.00002f, 1)));
  EXPECT_FALSE(PimRectangle_areEqual(a, PimRectangle_make(0, 0.001f, 1, 1)));
  // The center is compared before the size: center x 0 against 1 decides the first case although
  // its size is larger. With equal centers the size decides, as heights 1 and 2 do.
  struct Case {
    PimRectangle a, b;
    bool less;
  } cases[] = {
      {PimRectangle_make(0, 0, 9, 9), PimRectangle_make(1, 0, 1, 1), true},
      {PimRectangle_make(1, 0, 1, 1), PimRectangle_make(0, 0, 9, 9), false},
      {PimRectangle_make(0, 0, 1, 1), PimRectangle_make(0, 0, 1, 2), true},
      {PimRectangle_make(0, 0, 1, 1), PimRectangle_make(0, 0, 1, 1), false},
  };
  for (const auto &c : cases) EXPECT_EQ(PimRectangle_isLessThan(c.a, c.b), c.less);
}

TEST(PimRectangle, PointInsideIncludesTheEdges) {
  // This rectangle reaches from -1 to 1 on both axes, so {1, 1} and {-1, -1} are corners.
  PimRectangle r = PimRectangle_make(0, 0, 2, 2);
  struct Case {
    PimPoint2d point;
    bool inside;
  } cases[] = {
      {{1, 1}, true},        {{-1, -1}, true},       {{0, 0}, true},
      {{1.0001f, 0}, false}, {{0, -1.0001f}, false}, {{__builtin_nanf(""), 0}, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PimRectangle_isPointInside(r, c.point), c.inside) << c.point.x << "," << c.point.y;
}

TEST(PimRectangle, IntersectionAndUnion) {
  PimRectangle square = PimRectangle_make(0, 0, 2, 2);
  // The square covers -1 to 1 and the other 0 to 2, so they share 0 to 1: center 0.5, size 1.
  expectRectangle(PimRectangle_intersection(square, PimRectangle_make(1, 1, 2, 2)), 0.5f, 0.5f, 1, 1);
  expectRectangle(PimRectangle_intersection(square, PimRectangle_make(2, 0, 2, 2)), 0, 0, 0, 0, "touching");
  // The overlap is about 0.000005 high and counts as none. As with touching or distant rectangles,
  // the result is all zero.
  expectRectangle(PimRectangle_intersection(square, PimRectangle_make(0, 1.999995f, 2, 2)), 0, 0, 0, 0, "sliver");
  expectRectangle(PimRectangle_intersection(square, PimRectangle_make(0, 0, 1, 1)), 0, 0, 1, 1, "inside");
  expectRectangle(PimRectangle_intersection(square, PimRectangle_make(5, 5, 1, 1)), 0, 0, 0, 0, "apart");

  // The x extents -1 to 1 and 2 to 4 join into -1 to 4, so the gap between them is covered too.
  expectRectangle(PimRectangle_union(square, PimRectangle_make(3, 0, 2, 2)), 1.5f, 0, 5, 2);
  // A rectangle of zero size still counts.
  expectRectangle(PimRectangle_union(PimRectangle{}, PimRectangle_make(3, 3, 2, 2)), 2, 2, 4, 4);
}

}  // namespace
