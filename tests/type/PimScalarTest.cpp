/*
 * Tests the boolean, integer and real value types, the JSON text that describes them, and the text
 * formatter. The numeric tests dwell on limits given in either order, on values near the ends of
 * 64 bits, and on NaN and infinity. List functions report positions from 1, and 0 when there is no
 * item. Returned texts are owned by the caller and go through a helper that frees them, while
 * lists kept in variables are retained and released after their last use.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "type/PimBoolean.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/PimText.h"
#include "type/list/PimList_PimBoolean.h"
#include "type/list/PimList_PimInteger.h"
#include "type/list/PimList_PimReal.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr PimInteger int64Min = std::numeric_limits<PimInteger>::min();
constexpr PimInteger int64Max = std::numeric_limits<PimInteger>::max();

// Takes over a malloc'd text.
std::string taken(char *text) {
  // The returned string is built before owner goes out of scope, so the text is copied and then
  // freed. A null pointer is allowed: unique_ptr skips its deleter, and the result is "(null)".
  std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
  return text ? text : "(null)";
}

// Takes the create and append functions as pointers so that one helper serves each list type. T is
// deduced from both append and values, so the two must agree exactly.
template <class List, class T>
List listOf(List (*create)(), void (*append)(List, T), std::initializer_list<T> values) {
  List list = create();
  for (T v : values) append(list, v);
  return list;
}
PimList_PimInteger integers(std::initializer_list<PimInteger> v) {
  return listOf(PimListCreate_PimInteger, PimListAppendValue_PimInteger, v);
}
PimList_PimReal reals(std::initializer_list<PimReal> v) { return listOf(PimListCreate_PimReal, PimListAppendValue_PimReal, v); }

// A string is true unless it is empty or one of the words for no, in any of the cases tried. That
// makes the string "0" true while the number 0 is false. Empty containers and unreadable text are
// false.
TEST(PimBoolean, ReadsFromStrings) {
  struct Case {
    const char *text;
    PimBoolean expected;
  } cases[] = {
      {R"("no")", 0},  {R"("False")", 0}, {R"("")", 0},   {R"("nil")", 0}, {"garbage", 0}, {"null", 0},
      {"{}", 0},       {"[]", 0},         {R"("yes")", 1}, {R"("0")", 1},  {"7", 1},       {"0.5", 1},
      {"0", 0},        {"true", 1},       {"false", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(PimBoolean_makeFromString(c.text), c.expected) << c.text;
  EXPECT_EQ(PimBoolean_makeFromString(nullptr), 0u);
}

TEST(PimBoolean, WritesSummarisesAndOrders) {
  EXPECT_EQ(taken(PimBoolean_getString(1)), "true");
  EXPECT_EQ(taken(PimBoolean_getString(0)), "false");
  EXPECT_EQ(taken(PimBoolean_getSummary(5)), "True");
  EXPECT_EQ(taken(PimBoolean_getSummary(0)), "False");
  // Equality compares the raw values, but order compares truth. So 1 and 5 are not equal, yet
  // neither is less than the other, although 5 is summarised as "True".
  EXPECT_FALSE(PimBoolean_areEqual(1, 5));
  EXPECT_TRUE(PimBoolean_isLessThan(0, 5));
  EXPECT_FALSE(PimBoolean_isLessThan(1, 5));
  EXPECT_FALSE(PimBoolean_isLessThan(0, 0));

  PimList_PimBoolean allowed = PimBoolean_getAllowedValues();
  // The list is retained before it is used and released after its text has been checked.
  PimList_PimBoolean_retain(allowed);
  EXPECT_EQ(taken(PimList_PimBoolean_getString(allowed)), "[false,true]");
  PimList_PimBoolean_release(allowed);
}

// Fractions are cut toward zero, so -3.9 gives -3. A string is read as far as it makes a number,
// with leading spaces and hex allowed. Values beyond 64 bits stop at the nearest limit, and NaN
// gives 0.
TEST(PimInteger, ReadsFromStrings) {
  struct Case {
    const char *text;
    PimInteger expected;
  } cases[] = {
      {"3.9", 3},           {"-3.9", -3}, {R"("12abc")", 12},    {R"("0x10")", 16}, {"true", 0},
      {"null", 0},          {"abc", 0},   {"-42", -42},          {R"("  7")", 7},   {"9223372036854775807", int64Max},
      {"1e30", int64Max},   {"-1e30", int64Min},  {R"("nan")", 0}, {R"("-inf")", int64Min},
  };
  for (const auto &c : cases) EXPECT_EQ(PimInteger_makeFromString(c.text), c.expected) << c.text;
  EXPECT_EQ(taken(PimInteger_getString(-42)), "-42");
  EXPECT_EQ(taken(PimInteger_getSummary(int64Min)), "-9223372036854775808");
}

// Both limits are part of the cycle, so 0..9 has ten values: 10 becomes 0, 25 becomes 25 - 20 = 5,
// and -11 becomes -11 + 20 = 9. Equal limits leave a single value. In the wide case from int64Min
// to 0 the cycle is 2^63 + 1 long, which takes int64Max to -2.
TEST(PimInteger, WrapsWithinEitherOrderOfLimits) {
  struct Case {
    PimInteger value, a, b, expected;
  } cases[] = {
      {10, 0, 9, 0},  {-1, 0, 9, 9},  {25, 0, 9, 5},  {-11, 0, 9, 9}, {5, 0, 9, 5},  {9, 0, 9, 9},
      {10, 9, 0, 0},  {-1, 9, 0, 9},  {25, 9, 0, 5},  {3, 3, 3, 3},   {7, 3, 3, 3},
      // Near the limits, where high - low + 1 and value - high - 1 leave 64 bits.
      {int64Max, int64Min, int64Max, int64Max},
      {int64Min, int64Min, int64Max, int64Min},
      {int64Max, int64Min, 0, -2},
      {int64Min, 0, int64Max, 0},
      {int64Max, -1, 1, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PimInteger_wrap(c.value, c.a, c.b), c.expected) << c.value << " in " << c.a << ".." << c.b;
}

TEST(PimInteger, ClampsAndReadsHexBytes) {
  // Clamping sorts its limits first, so 10 and 0 work as 0 and 10.
  EXPECT_EQ(PimInteger_clamp(12, 10, 0), 10);
  EXPECT_EQ(PimInteger_clamp(-3, 0, 10), 0);
  EXPECT_TRUE(PimInteger_isWithinRange(5, 5, 5));
  EXPECT_FALSE(PimInteger_isWithinRange(6, 5, 5));
  // Runs through each possible byte. Where char is signed, 128 to 255 arrive as negative numbers,
  // so a lookup must not use them directly as an index. Bytes that aren't hex digits give 0, the
  // same as '0', so callers can't tell the two apart.
  for (int byte = 0; byte < 256; ++byte) {
    int expected = byte >= '0' && byte <= '9'   ? byte - '0'
                   : byte >= 'a' && byte <= 'f' ? byte - 'a' + 10
                   : byte >= 'A' && byte <= 'F' ? byte - 'A' + 10
                                                : 0;
    EXPECT_EQ(PimInteger_makeFromHexByte(static_cast<char>(byte)), expected) << byte;
  }
}

// Averages are cut toward zero: 5 / 3 gives 1 and -3 / 2 gives -1. The sum of two int64Max values
// doesn't fit in 64 bits, yet the average must come out exact. For int64Max and int64Min the sum
// is -1, and half of that is cut to 0.
TEST(PimInteger, ListExtremesAveragesAndTolerance) {
  struct Case {
    PimList_PimInteger list;
    PimInteger min, max, average;
    uint64_t minIndex, maxIndex;
  } cases[] = {
      {integers({3, 1, 1}), 1, 3, 1, 2, 1},
      {integers({}), 0, 0, 0, 0, 0},
      {integers({1, 2}), 1, 2, 1, 1, 2},
      {integers({-1, -2}), -2, -1, -1, 2, 1},
      {integers({int64Max, int64Max}), int64Max, int64Max, int64Max, 1, 1},
      {integers({int64Min, int64Min, int64Min}), int64Min, int64Min, int64Min, 1, 1},
      {integers({int64Max, int64Min}), int64Min, int64Max, 0, 2, 1},
  };
  for (const auto &c : cases) {
    // Starts at a value no case expects, which proves that the index is written even for the empty
    // list.
    uint64_t index = 99;
    EXPECT_EQ(PimInteger_minList(c.list, &index), c.min);
    EXPECT_EQ(index, c.minIndex);
    EXPECT_EQ(PimInteger_maxList(c.list, &index), c.max);
    EXPECT_EQ(index, c.maxIndex);
    EXPECT_EQ(PimInteger_average(c.list), c.average);
    // This comes after the last read of the list, since the release may free it.
    PimList_PimInteger_retain(c.list);
    PimList_PimInteger_release(c.list);
  }
  EXPECT_EQ(PimInteger_average(nullptr), 0);

  PimList_PimInteger spread = integers({4, 9, 6});
  PimList_PimInteger extremes = integers({int64Min, int64Max});
  // The spread is 9 - 4 = 5, and a spread equal to the tolerance passes.
  EXPECT_TRUE(PimInteger_areEqualListWithinTolerance(spread, 5));
  EXPECT_FALSE(PimInteger_areEqualListWithinTolerance(spread, 4));
  // The spread is 2^64 - 1. In signed 64-bit arithmetic it would wrap to -1 and wrongly pass, so
  // the difference needs unsigned or wider handling.
  EXPECT_FALSE(PimInteger_areEqualListWithinTolerance(extremes, int64Max));
  // One item passes even with a negative tolerance, as there is no second item to compare it with.
  EXPECT_TRUE(PimInteger_areEqualListWithinTolerance(integers({7}), -1));
  PimList_PimInteger_retain(spread);
  PimList_PimInteger_release(spread);
  PimList_PimInteger_retain(extremes);
  PimList_PimInteger_release(extremes);
}

TEST(PimInteger, RandomStaysWithinLimits) {
  EXPECT_EQ(PimInteger_random(4, 4), 4);
  std::set<PimInteger> seen;
  for (int i = 0; i < 2000; ++i) {
    PimInteger v = PimInteger_random(7, 3);
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 7);
    seen.insert(v);
  }
  // The limits 7 and 3 allow five values. In 2000 draws the chance of missing one is negligible,
  // so a smaller count means an end is never drawn.
  EXPECT_EQ(seen.size(), 5u);

  // Spans wider than 32 bits reach values beyond the low 32 bits.
  bool wide = false;
  // A single draw falls at or below 2^40 about once in eight million times, so 64 tries make a
  // false failure practically impossible.
  for (int i = 0; i < 64 && !wide; ++i) wide = PimInteger_random(0, int64Max) > (PimInteger(1) << 40);
  EXPECT_TRUE(wide);
  // A span of 2^32 + 1 truncated to 32 bits would be 1, always giving the low limit.
  std::set<PimInteger> values;
  for (int i = 0; i < 16; ++i) values.insert(PimInteger_random(0, PimInteger(1) << 32));
  EXPECT_GT(values.size(), 1u);
  // The full span holds 2^64 values, a count that wraps to 0 in 64 bits. Any result is valid, so
  // the test is that the call returns.
  PimInteger full = PimInteger_random(int64Min, int64Max);
  (void)full;
}

TEST(PimInteger, SeededRandomRepeats) {
  unsigned short a[3], b[3];
  // The low 48 bits of the seed fill the state with the lowest 16 bits first.
  PimInteger_setRandomState(a, 0x123456789abcull);
  EXPECT_EQ(a[0], 0x9abc);
  EXPECT_EQ(a[1], 0x5678);
  EXPECT_EQ(a[2], 0x1234);
  PimInteger_setRandomState(b, 0x123456789abcull);
  for (int i = 0; i < 100; ++i) {
    PimInteger x = PimInteger_randomWithState(a, -5, 5);
    // The limits are swapped for the second state. Equal results show that they are sorted before
    // the draw is scaled.
    EXPECT_EQ(x, PimInteger_randomWithState(b, 5, -5));
    EXPECT_TRUE(PimInteger_isWithinRange(x, -5, 5));
    // Integer and real draws share one state, so the two sequences stay in step as long as both
    // make the same calls in the same order.
    PimReal r = PimReal_randomWithState(a, 2, 1);
    EXPECT_EQ(r, PimReal_randomWithState(b, 2, 1));
    EXPECT_TRUE(PimReal_isWithinRange(r, 1, 2));
  }
  // Spans beyond 2^31 and the full 64-bit span still give values, not an endless loop.
  for (int i = 0; i < 10; ++i) {
    PimInteger x = PimInteger_randomWithState(a, 0, PimInteger(1) << 40);
    EXPECT_TRUE(PimInteger_isWithinRange(x, 0, PimInteger(1) << 40));
    // The result isn't checked, because any integer lies within these limits.
    PimInteger_randomWithState(a, int64Min, int64Max);
  }
}

// NaN and infinities are written as JSON strings, and the reader turns those words back into the
// values. Other strings are read as numbers, exponent included, and what can't be read gives 0.
TEST(PimReal, ReadsAndWritesStrings) {
  EXPECT_EQ(taken(PimReal_getString(nan)), R"("nan")");
  EXPECT_EQ(taken(PimReal_getString(-inf)), R"("-inf")");
  EXPECT_EQ(taken(PimReal_getString(inf)), R"("inf")");
  EXPECT_EQ(PimReal_makeFromString(taken(PimReal_getString(0.46)).c_str()), 0.46);
  EXPECT_EQ(taken(PimReal_getString(-2.5)), "-2.5");
  EXPECT_TRUE(std::isnan(PimReal_makeFromString(R"("nan")")));
  EXPECT_EQ(PimReal_makeFromString(R"("-inf")"), -inf);
  struct Case {
    const char *text;
    PimReal expected;
  } cases[] = {{R"("abc")", 0}, {"garbage", 0}, {"null", 0}, {"7", 7}, {"-2.5", -2.5}, {R"("1.5e3")", 1500},
               {"true", 0}};
  for (const auto &c : cases) EXPECT_EQ(PimReal_makeFromString(c.text), c.expected) << c.text;
}

// Summaries keep eleven significant digits, which hides binary rounding: 0.1 + 0.2 is shown as
// 0.3. The string form has to keep more, as 0.46 must come back exactly.
TEST(PimReal, Summaries) {
  struct Case {
    PimReal value;
    const char *expected;
  } cases[] = {{0.1 + 0.2, "0.3"}, {1.234567890123e12, "1.2345678901e+12"}, {0.46, "0.46"},
               {1e20, "1e+20"},    {nan, "nan"},                              {inf, "inf"}};
  for (const auto &c : cases) EXPECT_EQ(taken(PimReal_getSummary(c.value)), c.expected);
}

// The difference must stay below 0.00001. 1.00001 - 1 comes out slightly above that in binary, so
// it isn't equal. Infinities are equal when their signs match, which a subtraction alone would
// miss.
TEST(PimReal, ToleranceEquality) {
  struct Case {
    PimReal a, b;
    bool equal;
  } cases[] = {{1, 1.000009, true}, {1, 1.00002, false}, {1, 1.00001, false}, {inf, inf, true},
               {inf, -inf, false},  {inf, 1e308, false}, {nan, nan, false},   {nan, 1, false}};
  for (const auto &c : cases) EXPECT_EQ(PimReal_areEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_FALSE(PimReal_isLessThan(nan, 1));
  EXPECT_FALSE(PimReal_isWithinRange(nan, -inf, inf));
}

TEST(PimReal, WrapClampSnapNonzero) {
  // The high limit is not part of a real range, so 1 wraps to 0. The integer version keeps its
  // high limit.
  EXPECT_EQ(PimReal_wrap(1, 0, 1), 0);
  EXPECT_EQ(PimReal_wrap(-0.25, 0, 1), 0.75);
  PimReal wrapped = PimReal_wrap(-1, 0, 1);
  EXPECT_EQ(wrapped, 0);
  // 0 and -0 compare equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(wrapped));
  // Equal limits leave a range of length 0 to divide by, and the result is NaN rather than the
  // limit.
  EXPECT_TRUE(std::isnan(PimReal_wrap(0.5, 2, 2)));
  // NaN ends up at the low limit, which is -5 once the limits are sorted.
  EXPECT_EQ(PimReal_clamp(nan, 5, -5), -5);
  EXPECT_EQ(PimReal_clamp(9, 5, -5), 5);
  // 0.26 is 2.6 steps of 0.1 and rounds to 3. A step of 0 acts as 0.000001, and -2.5 steps round
  // away from zero to -3.
  EXPECT_NEAR(PimReal_snap(0.26, 0, 0.1), 0.3, 1e-12);
  EXPECT_NEAR(PimReal_snap(0.0000026, 0, 0), 0.000003, 1e-12);
  EXPECT_NEAR(PimReal_snap(-0.25, 0, 0.1), -0.3, 1e-12);
  EXPECT_EQ(PimReal_makeNonzero(-0.0), -0.000001);
  EXPECT_EQ(PimReal_makeNonzero(0.0), 0.000001);
  EXPECT_EQ(PimReal_makeNonzero(2.0), 2.0);
  EXPECT_TRUE(std::isnan(PimReal_makeNonzero(nan)));
}

TEST(PimReal, ListExtremesAveragesAndTolerance) {
  uint64_t index = 99;
  PimList_PimReal withNan = reals({nan, 2});
  // NaN never beats the running value, so the 2 at position 2 is found.
  EXPECT_EQ(PimReal_maxList(withNan, &index), 2);
  EXPECT_EQ(index, 2u);
  PimList_PimReal allNan = reals({nan, nan});
  // With no number in the list the result stays at its starting value, DBL_MAX, and the index
  // names the first item. An empty answer is told apart by index 0.
  EXPECT_EQ(PimReal_minList(allNan, &index), DBL_MAX);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(PimReal_minList(nullptr, &index), 0);
  EXPECT_EQ(index, 0u);
  PimList_PimReal values = reals({1.5, -2, 4});
  EXPECT_EQ(PimReal_minList(values, &index), -2);
  EXPECT_EQ(index, 2u);
  EXPECT_DOUBLE_EQ(PimReal_average(values), 3.5 / 3);
  // The spread is 4 - (-2) = 6, so 6 passes and 5.9 fails. A NaN tolerance can't be met.
  EXPECT_TRUE(PimReal_areEqualListWithinTolerance(values, 6));
  EXPECT_FALSE(PimReal_areEqualListWithinTolerance(values, 5.9));
  EXPECT_FALSE(PimReal_areEqualListWithinTolerance(values, nan));
  // A NaN item is replaced again by the next number.
  PimList_PimReal nanThenClose = reals({1, nan, 1.5, 1.2});
  EXPECT_TRUE(PimReal_areEqualListWithinTolerance(nanThenClose, 1));
  for (PimList_PimReal l : {withNan, allNan, values, nanThenClose}) {
    PimList_PimReal_retain(l);
    PimList_PimReal_release(l);
  }
}

TEST(PimReal, RandomStaysWithinLimits) {
  // The limits are given high first, while the range check below needs them low first.
  for (int i = 0; i < 1000; ++i) {
    PimReal r = PimReal_random(3, -1);
    ASSERT_TRUE(PimReal_isWithinRange(r, -1, 3)) << r;
  }
}

// Parses each description and joins its keys in the order json-c walks them, which is the order
// they were added. Reordered, missing or extra keys therefore all fail.
TEST(ModuleDetails, ParseAsJsonWithTheFamilysKeysInOrder) {
  struct Case {
    const char *details;
    const char *title;
  } cases[] = {{PimBoolean__moduleDetails, "Boolean"},
               {PimInteger__moduleDetails, "Integer"},
               {PimReal__moduleDetails, "Real"},
               {PimList_PimReal__moduleDetails, "List of PimReal elements"}};
  for (const auto &c : cases) {
    json_object *json = json_tokener_parse(c.details);
    ASSERT_TRUE(json) << c.details;
    json_object *title = nullptr;
    // The title is borrowed from json and is not released by itself; it must not be used after
    // json_object_put.
    ASSERT_TRUE(json_object_object_get_ex(json, "title", &title));
    EXPECT_STREQ(json_object_get_string(title), c.title);
    std::string keys;
    json_object_object_foreach(json, key, value) {
      (void)value;
      keys += std::string(key) + ",";
    }
    // The list description is the one without a "description" key.
    std::string expected = std::string(c.details) == PimList_PimReal__moduleDetails
                               ? "title,keywords,version,dependencies,"
                               : "title,description,keywords,version,dependencies,";
    EXPECT_EQ(keys, expected);
    json_object_put(json);
  }
  // The integer's text is written in its own style: ": " and trailing commas.
  EXPECT_NE(std::string(PimInteger__moduleDetails).find("\"title\": \"Integer\""), std::string::npos);
  // The text ends in a trailing comma and bracket that strict JSON forbids. The parser above
  // accepts it, so the style has to be checked on the raw text.
  EXPECT_EQ(std::string(PimInteger__moduleDetails).substr(std::string(PimInteger__moduleDetails).size() - 4), "], }");
  EXPECT_NE(std::string(PimReal__moduleDetails).find("\"title\" : \"Real\""), std::string::npos);
}

}  // namespace

namespace {

// The result is allocated for the caller, who releases it with free. The long case needs 5002
// bytes with its terminator, so a fixed small buffer would cut it short.
TEST(PimText, FormatAllocatesExactly) {
  char *text = PimText_format("%s-%d-%.2f", "a", 7, 0.5);
  EXPECT_STREQ(text, "a-7-0.50");
  std::free(text);
  std::string longer(5000, 'y');
  EXPECT_EQ(taken(PimText_format("%s!", longer.c_str())), longer + "!");
}

}  // namespace
