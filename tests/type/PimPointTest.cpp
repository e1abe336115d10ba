/*
 * Exercises points of two, three and four float components, from parsing and writing text to
 * comparison, list functions, random draws and small vector arithmetic. The three types mostly
 * behave alike, and the tests pin down where they differ: the 3D type writes bare Infinity and NaN
 * where the others write quoted words, and the 2D type doesn't hold two equal infinities to be
 * equal. Positions in lists count from 1, with 0 for no item. Seeded draws need their state array
 * filled first, and each draw moves that state on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/type/PimValueTestSupport.h"
#include "type/PimInteger.h"
#include "type/PimPoint2d.h"
#include "type/PimPoint3d.h"
#include "type/PimPoint4d.h"
#include "type/PimRectangle.h"
#include "type/list/PimList_PimPoint2d.h"
#include "type/list/PimList_PimPoint3d.h"
#include "type/list/PimList_PimPoint4d.h"

namespace {

using pim::typetest::taken;
// NaN is unequal to everything, itself included, so results that may be NaN go through std::isnan
// or expectSame.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Components compare bit for bit where both are NaN.
void expectSame(float actual, float expected, const std::string &context) {
  // EXPECT_EQ would fail here even on a right result. Any NaN is accepted, whatever its sign or
  // payload.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << context;
  else
    EXPECT_EQ(actual, expected) << context;
}

// Reading doesn't fail: whatever can't be read leaves its component at 0. Arrays fill by position
// and ignore extra items, object keys match in either case, and a quoted string is scanned for
// numbers parted by commas.
TEST(PimPoint2d, ReadsEveryForm) {
  // With both "x" and "X" present the lower-case key wins, so the expected x is 1 and not 2. The
  // scan of "3; 4" stops at the semicolon, which keeps the 3 and leaves y at 0.
  struct Case {
    const char *text;
    float x, y;
  } cases[] = {
      {"[1]", 1, 0},
      {"[1, 2, 3]", 1, 2},
      {"[]", 0, 0},
      {R"({"X": 3, "y": 4})", 3, 4},
      {R"({"x": 1, "X": 2})", 1, 0},
      {R"({"x": "inf", "Y": "-inf"})", inf, -inf},
      {R"({"x": "nan"})", nan, 0},
      {R"("1.5, 2.5")", 1.5, 2.5},
      {R"("1.5,2.5")", 1.5, 2.5},
      {R"("1.5")", 1.5, 0},
      {R"("abc")", 0, 0},
      {R"("3; 4")", 3, 0},
      {"5", 0, 0},
      {"null", 0, 0},
      {"not json", 0, 0},
  };
  for (const auto &c : cases) {
    PimPoint2d p = PimPoint2d_makeFromString(c.text);
    expectSame(p.x, c.x, c.text);
    expectSame(p.y, c.y, c.text);
  }
  // A null JSON object takes the same way out as unreadable text and gives the zero point.
  PimPoint2d none = PimPoint2d_makeFromJson(nullptr);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);
}

// The string form is JSON meant to be read back, while the summary is for people and drops the
// ".0" of whole numbers. Infinities and NaN are quoted in the string form, since JSON has no
// number for them.
TEST(PimPoint2d, WritesRoundTripsAndSummarises) {
  struct Case {
    PimPoint2d point;
    const char *string;
    const char *summary;
  } cases[] = {
      // json-c writes whole doubles with ".0".
      {{0.5f, -1}, R"({"x":0.5,"y":-1.0})", "0.5, -1"},
      {{nan, 1}, R"({"x":"nan","y":1.0})", "nan, 1"},
      {{inf, -inf}, R"({"x":"inf","y":"-inf"})", "inf, -inf"},
      {{0, 0}, R"({"x":0.0,"y":0.0})", "0, 0"},
  };
  for (const auto &c : cases) {
    std::string string = taken(PimPoint2d_getString(c.point));
    EXPECT_EQ(string, c.string);
    EXPECT_EQ(taken(PimPoint2d_getSummary(c.point)), c.summary);
    // Parsing the text just written closes the loop, so a change to the writer that the reader
    // can't follow fails here.
    PimPoint2d back = PimPoint2d_makeFromString(string.c_str());
    expectSame(back.x, c.point.x, string);
    expectSame(back.y, c.point.y, string);
  }
  // A float that isn't a short double keeps its value through the string form.
  PimPoint2d tenth{0.1f, 1e-30f};
  PimPoint2d back = PimPoint2d_makeFromString(taken(PimPoint2d_getString(tenth)).c_str());
  // The comparison is exact on purpose. Fixed notation with a few decimals would turn 1e-30 into
  // 0, and a tolerance check would not notice.
  EXPECT_EQ(back.x, 0.1f);
  EXPECT_EQ(back.y, 1e-30f);
}

// The 3D writer leaves Infinity and NaN as bare words. That isn't standard JSON, but the reader
// used here takes them back, so the round trip still holds.
TEST(PimPoint3d, WritesPlainDoublesEvenWhenNotFinite) {
  PimPoint3d p{inf, nan, -2.5f};
  std::string string = taken(PimPoint3d_getString(p));
  EXPECT_EQ(string, R"({"x":Infinity,"y":NaN,"z":-2.5})");
  PimPoint3d back = PimPoint3d_makeFromString(string.c_str());
  EXPECT_EQ(back.x, inf);
  EXPECT_TRUE(std::isnan(back.y));
  EXPECT_EQ(back.z, -2.5f);
  EXPECT_EQ(taken(PimPoint3d_getSummary(PimPoint3d{1, 2, 3})), "1, 2, 3");

  struct Case {
    const char *text;
    float x, y, z;
  } cases[] = {
      {"[1, 2]", 1, 2, 0},       {R"("1, 2, 3")", 1, 2, 3}, {R"({"Z": 7, "x": 1})", 1, 0, 7},
      {"[1, 2, 3, 4]", 1, 2, 3}, {R"("1, x")", 1, 0, 0},    {"true", 0, 0, 0},
  };
  // No expected value in this table is NaN, so plain EXPECT_EQ is enough.
  for (const auto &c : cases) {
    PimPoint3d q = PimPoint3d_makeFromString(c.text);
    EXPECT_EQ(q.x, c.x) << c.text;
    EXPECT_EQ(q.y, c.y) << c.text;
    EXPECT_EQ(q.z, c.z) << c.text;
  }
}

// The 4D type follows the 2D one in quoting values that aren't finite, here w as "nan".
TEST(PimPoint4d, RoundTripsAndReadsEveryForm) {
  PimPoint4d p{1, -2, 0.25f, nan};
  std::string string = taken(PimPoint4d_getString(p));
  EXPECT_EQ(string, R"({"x":1.0,"y":-2.0,"z":0.25,"w":"nan"})");
  PimPoint4d back = PimPoint4d_makeFromString(string.c_str());
  EXPECT_EQ(back.z, 0.25f);
  EXPECT_TRUE(std::isnan(back.w));
  EXPECT_EQ(taken(PimPoint4d_getSummary(PimPoint4d{1, 2, 3, 4})), "1, 2, 3, 4");
  PimPoint4d scanned = PimPoint4d_makeFromString(R"("1, 2, 3, 4")");
  EXPECT_EQ(scanned.w, 4);
  // Components with no key stay at 0, and the upper-case key is accepted as in the other point
  // types.
  PimPoint4d keyed = PimPoint4d_makeFromString(R"({"W": "inf"})");
  EXPECT_EQ(keyed.w, inf);
  EXPECT_EQ(keyed.x, 0);
}

TEST(PimPoint, Equality) {
  struct Case2 {
    PimPoint2d a, b;
    bool equal;
  } cases2[] = {
      {{1, 1}, {1.000005f, 1}, true}, {{1, 1}, {1.00002f, 1}, false}, {{inf, 0}, {inf, 0}, false},
      {{nan, 0}, {nan, 0}, false},    {{0, 1}, {0, 1}, true},         {{0, 1}, {0, 1.00001f}, false},
  };
  for (const auto &c : cases2)
    EXPECT_EQ(PimPoint2d_areEqual(c.a, c.b), c.equal) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;

  // Unlike the 2D case above, the same infinity on both sides is equal in 3D and 4D. A plain
  // subtraction can't show that, as inf - inf is NaN. NaN itself stays unequal in each type.
  EXPECT_TRUE(PimPoint3d_areEqual(PimPoint3d{inf, 0, 0}, PimPoint3d{inf, 0, 0}));
  EXPECT_FALSE(PimPoint3d_areEqual(PimPoint3d{nan, 0, 0}, PimPoint3d{nan, 0, 0}));
  EXPECT_TRUE(PimPoint3d_areEqual(PimPoint3d{1, 2, 3}, PimPoint3d{1, 2, 3.000009f}));
  EXPECT_FALSE(PimPoint3d_areEqual(PimPoint3d{1, 2, 3}, PimPoint3d{1, 2, 3.00002f}));
  EXPECT_TRUE(PimPoint4d_areEqual(PimPoint4d{0, 0, 0, -inf}, PimPoint4d{0, 0, 0, -inf}));
  EXPECT_FALSE(PimPoint4d_areEqual(PimPoint4d{0, 0, 0, 1}, PimPoint4d{0, 0, 0, 1.0001f}));
}

// Order is decided by the first component that differs: {1, 5} comes before {2, 0} because of x,
// whatever y holds. NaN is neither less nor greater, so it counts as a tie: {nan, 1} against {0,
// 2} falls through to y, where 1 < 2.
TEST(PimPoint, OrderAndRange) {
  struct Case {
    PimPoint2d a, b;
    bool less;
  } cases[] = {
      {{1, 5}, {2, 0}, true},  {{1, 5}, {1, 6}, true},   {{1, 5}, {1, 5}, false},
      {{2, 0}, {1, 5}, false}, {{nan, 1}, {0, 2}, true}, {{0, nan}, {0, 1}, false},
  };
  for (const auto &c : cases) EXPECT_EQ(PimPoint2d_isLessThan(c.a, c.b), c.less) << c.a.x << "," << c.a.y;
  EXPECT_TRUE(PimPoint3d_isLessThan(PimPoint3d{1, 1, 1}, PimPoint3d{1, 1, 2}));
  EXPECT_FALSE(PimPoint3d_isLessThan(PimPoint3d{1, 2, 0}, PimPoint3d{1, 1, 9}));
  EXPECT_TRUE(PimPoint4d_isLessThan(PimPoint4d{1, 1, 1, 1}, PimPoint4d{1, 1, 1, 2}));

  // Both limits belong to the range, and each component must lie within its own pair. One
  // component outside is enough to fail, as w is in the 4D case below.
  EXPECT_TRUE(PimPoint2d_isWithinRange(PimPoint2d{0, 1}, PimPoint2d{0, 0}, PimPoint2d{1, 1}));
  EXPECT_FALSE(PimPoint2d_isWithinRange(PimPoint2d{0, 1.0001f}, PimPoint2d{0, 0}, PimPoint2d{1, 1}));
  // NaN fails both comparisons, so even limits of minus and plus infinity don't take it in.
  EXPECT_FALSE(PimPoint2d_isWithinRange(PimPoint2d{nan, 0}, PimPoint2d{-inf, -inf}, PimPoint2d{inf, inf}));
  EXPECT_TRUE(PimPoint3d_isWithinRange(PimPoint3d{1, 2, 3}, PimPoint3d{1, 2, 3}, PimPoint3d{1, 2, 3}));
  EXPECT_FALSE(PimPoint4d_isWithinRange(PimPoint4d{0, 0, 0, 2}, PimPoint4d{0, 0, 0, 0}, PimPoint4d{1, 1, 1, 1}));
}

TEST(PimPoint, ListExtremesAverageAndTolerance) {
  // 99 can't be a position in these short lists, so a function that forgot to write the index
  // would show.
  uint64_t index = 99;
  auto points = HELD_LIST(PimPoint2d, {{1, 2}, {1, 1}, {1, 1}});
  // Items 2 and 3 are both {1, 1}. The first of equal items is reported, so the index is 2.
  PimPoint2d min = PimPoint2d_minList(points, &index);
  EXPECT_EQ(min.x, 1);
  EXPECT_EQ(min.y, 1);
  EXPECT_EQ(index, 2u);
  PimPoint2d max = PimPoint2d_maxList(points, &index);
  EXPECT_EQ(max.y, 2);
  EXPECT_EQ(index, 1u);
  // A null list gives the zero point and index 0, which no real item can have.
  PimPoint2d none = PimPoint2d_minList(nullptr, &index);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(index, 0u);
  // No item passes the start point: the first is named.
  auto nans = HELD_LIST(PimPoint2d, {{nan, nan}, {nan, nan}});
  PimPoint2d_maxList(nans, &index);
  EXPECT_EQ(index, 1u);

  auto spatial = HELD_LIST(PimPoint3d, {{0, 0, 0}, {2, 4, 6}});
  // Each component is averaged by itself: (0 + 2) / 2, (0 + 4) / 2 and (0 + 6) / 2.
  PimPoint3d average = PimPoint3d_average(spatial);
  EXPECT_EQ(average.x, 1);
  EXPECT_EQ(average.y, 2);
  EXPECT_EQ(average.z, 3);
  PimPoint3d empty = PimPoint3d_average(nullptr);
  EXPECT_EQ(empty.z, 0);
  EXPECT_EQ(PimPoint3d_maxList(spatial, &index).z, 6);
  EXPECT_EQ(index, 2u);

  // The tolerance is held against the spread of each component, which is 2, 4 and 6 here. A spread
  // equal to the tolerance passes, so z fails at 5.9 but not at 6.
  EXPECT_TRUE(PimPoint3d_areEqualListWithinTolerance(spatial, PimPoint3d{2, 4, 6}));
  EXPECT_FALSE(PimPoint3d_areEqualListWithinTolerance(spatial, PimPoint3d{2, 4, 5.9f}));
  EXPECT_TRUE(PimPoint2d_areEqualListWithinTolerance(points, PimPoint2d{0, 1}));
  // The y values spread by 1, and no comparison with a NaN tolerance can succeed.
  EXPECT_FALSE(PimPoint2d_areEqualListWithinTolerance(points, PimPoint2d{0, nan}));
  // A NaN component is passed over while the running value is a number.
  auto withNan = HELD_LIST(PimPoint4d, {{0, 0, 0, 0}, {nan, 0, 0, 0}, {1, 0, 0, 0}});
  // The x values are 0, NaN and 1. With the NaN passed over the spread is 1, which is why a
  // tolerance of 1 passes and 0.5 doesn't.
  EXPECT_TRUE(PimPoint4d_areEqualListWithinTolerance(withNan, PimPoint4d{1, 0, 0, 0}));
  EXPECT_FALSE(PimPoint4d_areEqualListWithinTolerance(withNan, PimPoint4d{0.5f, 0, 0, 0}));
  auto one = HELD_LIST(PimPoint4d, {{nan, nan, nan, nan}});
  // A single item has nothing to differ from, so it passes even when it is NaN and the tolerance
  // is negative.
  EXPECT_TRUE(PimPoint4d_areEqualListWithinTolerance(one, PimPoint4d{-1, -1, -1, -1}));
}

// A list writes its items in their own string form inside a JSON array, and its summary puts each
// item's summary in an HTML list. Both therefore change whenever the point's own text does.
TEST(PimPoint, ListsRoundTripThroughTheirStringForms) {
  auto points = HELD_LIST(PimPoint2d, {{1, 2}, {-0.5f, 3}});
  std::string string = taken(PimList_PimPoint2d_getString(points));
  EXPECT_EQ(string, R"([{"x":1.0,"y":2.0},{"x":-0.5,"y":3.0}])");
  pim::typetest::HeldList<PimList_PimPoint2d> back(PimList_PimPoint2d_makeFromString(string.c_str()));
  EXPECT_TRUE(PimList_PimPoint2d_areEqual(points, back));
  EXPECT_EQ(taken(PimList_PimPoint2d_getSummary(points)),
            "List containing 2 items: <ul><li>1, 2</li><li>-0.5, 3</li></ul>");

  // Lists of 3D points keep one point per 16 bytes.
  static_assert(sizeof(PimPoint3d) == 16);
  auto spatial = HELD_LIST(PimPoint3d, {{1, 2, 3}, {4, 5, 6}});
  // Three floats need 12 bytes, but the size is 16, so the second point's x starts at byte 16 and
  // not 12. Code that walks the raw data must step by sizeof.
  const auto *bytes = reinterpret_cast<const unsigned char *>(PimListGetData_PimPoint3d(spatial));
  EXPECT_EQ(*reinterpret_cast<const float *>(bytes + 16), 4);
  pim::typetest::HeldList<PimList_PimPoint3d> spatialBack(
      PimList_PimPoint3d_makeFromString(taken(PimList_PimPoint3d_getString(spatial)).c_str()));
  EXPECT_TRUE(PimList_PimPoint3d_areEqual(spatial, spatialBack));

  auto four = HELD_LIST(PimPoint4d, {{1, 2, 3, 4}});
  pim::typetest::HeldList<PimList_PimPoint4d> fourBack(
      PimList_PimPoint4d_makeFromString(taken(PimList_PimPoint4d_getString(four)).c_str()));
  EXPECT_TRUE(PimList_PimPoint4d_areEqual(four, fourBack));
  // The first item is at position 1, in line with the indexes reported by the min and max
  // functions.
  EXPECT_EQ(PimListGetValue_PimPoint4d(fourBack, 1).w, 4);
}

// Equal limits leave one possible value, which makes the first draw exact and needs no seed.
TEST(PimPoint, RandomPoints) {
  PimPoint2d same = PimPoint2d_random(PimPoint2d{3, -2}, PimPoint2d{3, -2});
  EXPECT_EQ(same.x, 3);
  EXPECT_EQ(same.y, -2);
  for (int i = 0; i < 200; ++i) {
    // The limits are reversed for y and z, and each component sorts its own pair. The range check
    // doesn't swap, so its limits are given in rising order.
    PimPoint3d p = PimPoint3d_random(PimPoint3d{0, 1, -1}, PimPoint3d{1, 0, -2});
    ASSERT_TRUE(PimPoint3d_isWithinRange(p, PimPoint3d{0, 0, -2}, PimPoint3d{1, 1, -1}));
  }
  // The state is held by the caller as three shorts and has no content until setRandomState fills
  // it. Two arrays with the same seed must then give the same points, draw for draw.
  unsigned short a[3], b[3];
  PimInteger_setRandomState(a, 42);
  PimInteger_setRandomState(b, 42);
  for (int i = 0; i < 20; ++i) {
    PimPoint4d p = PimPoint4d_randomWithState(a, PimPoint4d{0, 0, 0, 0}, PimPoint4d{1, 2, 3, 4});
    PimPoint4d q = PimPoint4d_randomWithState(b, PimPoint4d{0, 0, 0, 0}, PimPoint4d{1, 2, 3, 4});
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.w, q.w);
    EXPECT_TRUE(PimPoint4d_isWithinRange(p, PimPoint4d{0, 0, 0, 0}, PimPoint4d{1, 2, 3, 4}));
  }
  // The draws go x first: a 2D draw from the same seed gives the first two components.
  PimInteger_setRandomState(a, 7);
  PimInteger_setRandomState(b, 7);
  PimPoint2d flat = PimPoint2d_randomWithState(a, PimPoint2d{0, 0}, PimPoint2d{1, 1});
  PimPoint4d deep = PimPoint4d_randomWithState(b, PimPoint4d{0, 0, 0, 0}, PimPoint4d{1, 1, 1, 1});
  // Exact equality works because both calls use the limits 0 to 1 for x and y, so equal draws
  // scale to equal values.
  EXPECT_EQ(flat.x, deep.x);
  EXPECT_EQ(flat.y, deep.y);
}

TEST(PimPoint, InlineArithmetic) {
  // Snapping counts whole steps from the start point and rounds the count: 0.26 / 0.25 is 1.04, so
  // one step, and 0.74 / 0.25 is 2.96, so three.
  PimPoint2d snapped = PimPoint2d_snap(PimPoint2d{0.26f, 0.74f}, PimPoint2d{0, 0}, PimPoint2d{0.25f, 0.25f});
  EXPECT_FLOAT_EQ(snapped.x, 0.25f);
  EXPECT_FLOAT_EQ(snapped.y, 0.75f);
  // A step of 0 is replaced by 0.000001, which avoids a division by zero: 0.0000026 is 2.6 such
  // steps and becomes 3.
  PimPoint2d zeroStep = PimPoint2d_snap(PimPoint2d{0.0000026f, 1}, PimPoint2d{0, 1}, PimPoint2d{0, 0});
  EXPECT_NEAR(zeroStep.x, 0.000003, 1e-9);
  EXPECT_FLOAT_EQ(zeroStep.y, 1);
  // Halves round away from zero; a NaN value counts no steps; huge counts saturate.
  EXPECT_FLOAT_EQ(PimPoint2d_snap(PimPoint2d{-0.5f, 0}, PimPoint2d{0, 0}, PimPoint2d{1, 1}).x, -1);
  // With no steps counted the result is the start point, which is 2 here and not NaN.
  EXPECT_FLOAT_EQ(PimPoint2d_snap(PimPoint2d{nan, 0}, PimPoint2d{2, 0}, PimPoint2d{1, 1}).x, 2);
  EXPECT_FLOAT_EQ(PimPoint2d_snap(PimPoint2d{1e30f, 0}, PimPoint2d{0, 0}, PimPoint2d{1, 1}).x, 2147483647.f);

  // Zero becomes a tiny value that keeps the sign of the zero, so dividing by it gives a large
  // number on the same side. Other values, NaN among them, pass through unchanged.
  PimPoint2d nonzero = PimPoint2d_makeNonzero(PimPoint2d{-0.0f, 0.5f});
  EXPECT_EQ(nonzero.x, -0.000001f);
  EXPECT_EQ(nonzero.y, 0.5f);
  EXPECT_TRUE(std::isnan(PimPoint2d_makeNonzero(PimPoint2d{nan, 0}).x));
  PimPoint2d scaled = PimPoint2d_multiply(PimPoint2d_make(1, -2), 3);
  EXPECT_EQ(scaled.x, 3);
  EXPECT_EQ(scaled.y, -6);

  // The length is the root of 9 + 0 + 16, so 5, and each component is divided by it.
  PimPoint3d unit = PimPoint3d_normalize(PimPoint3d_make(3, 0, 4));
  EXPECT_FLOAT_EQ(unit.x, 0.6f);
  EXPECT_FLOAT_EQ(unit.z, 0.8f);
  // A zero vector has length 0, and 0 / 0 gives NaN. Callers that may hold one have to expect
  // that.
  EXPECT_TRUE(std::isnan(PimPoint3d_normalize(PimPoint3d{0, 0, 0}).x));
  // The order of the arguments matters: x cross y is +z, and swapping them would turn the sign.
  PimPoint3d cross = PimPoint3d_crossProduct(PimPoint3d{1, 0, 0}, PimPoint3d{0, 1, 0});
  EXPECT_EQ(cross.x, 0);
  EXPECT_EQ(cross.y, 0);
  EXPECT_EQ(cross.z, 1);
  // The differences are 0, 3 and 4, which makes the distance 5.
  EXPECT_FLOAT_EQ(PimPoint3d_distance(PimPoint3d{1, 1, 1}, PimPoint3d{1, 4, 5}), 5);
}

// These texts are compared as raw characters, spaces and trailing commas included. Passing them
// through a JSON writer would lose exactly what is tested.
TEST(PimPoint, ModuleDetailsUseTheirOwnStyle) {
  for (const char *details : {PimPoint2d__moduleDetails, PimPoint3d__moduleDetails, PimPoint4d__moduleDetails}) {
    std::string text = details;
    EXPECT_EQ(text.substr(text.size() - 4), "], }") << text;
    EXPECT_NE(text.find("\"keywords\": [ \"coordinate\" ]"), std::string::npos) << text;
  }
  EXPECT_STREQ(PimPoint3d__moduleDetails,
               "{ \"title\": \"3D Point\", \"description\": \"A floating-point 3-dimensional Cartesian spatial "
               "location.\", \"keywords\": [ \"coordinate\" ], \"version\": \"1.0.0\", \"dependencies\": [ "
               "\"PimList_PimPoint3d\", \"PimBoolean\", \"PimReal\", \"PimText\", ], }");
}

}  // namespace
