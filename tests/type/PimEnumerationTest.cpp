/*
 * Checks seven small enumeration types through their C functions: writing and reading the JSON
 * text, the summary, lists of values, order and equality. FAMILY gathers one type's functions into
 * a Family record, and checkTable drives that record over rows of expected strings, so the round
 * trip is written once. The remaining tests call the functions directly for what a table can't
 * show: fallbacks for unknown text or numbers, the length of time units, and how an anchor packs
 * two alignments into one number. Returned C strings go through taken before they are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/type/PimValueTestSupport.h"
#include "type/PimAnchor.h"
#include "type/PimHorizontalAlignment.h"
#include "type/PimMultisample.h"
#include "type/PimSizingMode.h"
#include "type/PimTextCase.h"
#include "type/PimTimeUnit.h"
#include "type/PimVerticalAlignment.h"
#include "type/list/PimList_PimAnchor.h"
#include "type/list/PimList_PimHorizontalAlignment.h"
#include "type/list/PimList_PimMultisample.h"
#include "type/list/PimList_PimSizingMode.h"
#include "type/list/PimList_PimTextCase.h"
#include "type/list/PimList_PimTimeUnit.h"
#include "type/list/PimList_PimVerticalAlignment.h"

namespace {

using pim::typetest::HeldList;
using pim::typetest::taken;

// One enumeration's family, so that the tables below can drive every type alike.
template <class T, class List>
struct Family {
  T (*makeFromString)(const char *);
  char *(*getString)(T);
  char *(*getSummary)(T);
  List (*getAllowedValues)();
  char *(*listString)(List);
  List (*listFromString)(const char *);
  uint64_t (*count)(List);
  // Positions count from 1, so row i of a table is at position i + 1.
  T (*at)(List, uint64_t);
};

// Pastes the type's name into eight function names, so a type needs them all under this naming
// scheme. The order must follow the fields of Family: getString and getSummary have the same
// signature, so swapping them would still compile and only show as wrong text.
#define FAMILY(T)                                                                                     \
  Family<T, PimList_##T> {                                                                            \
    T##_makeFromString, T##_getString, T##_getSummary, T##_getAllowedValues, PimList_##T##_getString, \
        PimList_##T##_makeFromString, PimListGetCount_##T, PimListGetValue_##T                        \
  }

// The string is the JSON text including its quotes, hence the raw literals; the summary is plain
// text without quotes.
struct Expected {
  const char *string;
  const char *summary;
};

// Every allowed value writes the expected string and summary and reads back as itself; the
// allowed values come in table order; a list of them round-trips through its string form.
template <class T, class List>
void checkTable(const Family<T, List> &f, const std::vector<std::pair<T, Expected>> &rows) {
  HeldList<List> allowed(f.getAllowedValues());
  // A wrong count has to stop here, before the loop asks for positions the list may not have.
  // ASSERT returns from checkTable only, so the tables after it in the calling test still run.
  ASSERT_EQ(f.count(allowed), rows.size());
  for (uint64_t i = 0; i < rows.size(); ++i) {
    const auto &[value, expected] = rows[i];
    EXPECT_EQ(f.at(allowed, i + 1), value);
    // Kept in a variable because the same text is fed back to the reader below.
    std::string string = taken(f.getString(value));
    EXPECT_EQ(string, expected.string);
    EXPECT_EQ(taken(f.getSummary(value)), expected.summary);
    EXPECT_EQ(f.makeFromString(string.c_str()), value) << string;
  }
  // The list's text comes from the allowed values themselves, so this half checks that writer and
  // reader agree with each other, not the exact text.
  std::string listString = taken(f.listString(allowed));
  HeldList<List> back(f.listFromString(listString.c_str()));
  ASSERT_EQ(f.count(back), rows.size()) << listString;
  for (uint64_t i = 1; i <= rows.size(); ++i) EXPECT_EQ(f.at(back, i), f.at(allowed, i));
}

// A value added to one of these types makes the count check fail until its row is added here, at
// the place where the allowed values have it.
TEST(PimEnumeration, TablesRoundTrip) {
  // The braced rows take no part in template deduction: T and List come from the FAMILY argument
  // alone. That is why rows can be written as bare braces, and why the anchor table can use plain
  // integers.
  checkTable(FAMILY(PimSizingMode), {{PimSizingMode_Stretch, {R"("stretch")", "Stretch"}},
                                     {PimSizingMode_Fit, {R"("fit")", "Fit"}},
                                     {PimSizingMode_Fill, {R"("fill")", "Fill"}},
                                     {PimSizingMode_Proportional, {R"("proportional")", "Proportional"}}});
  // Text and summary differ in more than case here: the value that is written as "2" is summarized
  // as 2x.
  checkTable(FAMILY(PimMultisample), {{PimMultisample_Off, {R"("off")", "Off"}},
                                      {PimMultisample_2, {R"("2")", "2x"}},
                                      {PimMultisample_4, {R"("4")", "4x"}},
                                      {PimMultisample_8, {R"("8")", "8x"}}});
  checkTable(FAMILY(PimHorizontalAlignment), {{PimHorizontalAlignment_Left, {R"("left")", "Left"}},
                                              {PimHorizontalAlignment_Center, {R"("center")", "Center"}},
                                              {PimHorizontalAlignment_Right, {R"("right")", "Right"}}});
  checkTable(FAMILY(PimVerticalAlignment), {{PimVerticalAlignment_Top, {R"("top")", "Top"}},
                                            {PimVerticalAlignment_Center, {R"("center")", "Center"}},
                                            {PimVerticalAlignment_Bottom, {R"("bottom")", "Bottom"}}});
  checkTable(
      FAMILY(PimTextCase),
      {{PimTextCase_LowercaseAll, {R"("lower")", "Lowercase all"}},
       {PimTextCase_UppercaseAll, {R"("upper")", "Uppercase all"}},
       {PimTextCase_UppercaseFirstLetterWord, {R"("word")", "Uppercase first letter of each word"}},
       {PimTextCase_UppercaseFirstLetterSentence, {R"("sentence")", "Uppercase first letter of each sentence"}}});
  checkTable(FAMILY(PimTimeUnit), {{PimTimeUnit_Millennium, {R"("millennium")", "Millennium"}},
                                   {PimTimeUnit_Century, {R"("century")", "Century"}},
                                   {PimTimeUnit_Decade, {R"("decade")", "Decade"}},
                                   {PimTimeUnit_Year, {R"("year")", "Year"}},
                                   {PimTimeUnit_Quarter, {R"("quarter")", "Quarter"}},
                                   {PimTimeUnit_Month, {R"("month")", "Month"}},
                                   {PimTimeUnit_WeekSunday, {R"("week-sunday")", "Week (Sunday\u2013Saturday)"}},
                                   {PimTimeUnit_WeekMonday, {R"("week-monday")", "Week (Monday\u2013Sunday)"}},
                                   {PimTimeUnit_Day, {R"("day")", "Day"}},
                                   {PimTimeUnit_Hour, {R"("hour")", "Hour"}},
                                   {PimTimeUnit_HalfHour, {R"("half-hour")", "Half Hour"}},
                                   {PimTimeUnit_QuarterHour, {R"("quarter-hour")", "Quarter Hour"}},
                                   {PimTimeUnit_Minute, {R"("minute")", "Minute"}},
                                   {PimTimeUnit_Second, {R"("second")", "Second"}}});
  // An anchor is horizontal + 4 * vertical, with 0 to 2 for each part. So 6 is 2 + 4 * 1, right
  // and center. 3 and 7 are skipped because their horizontal part would be 3. The text puts the
  // horizontal word first, the summary the vertical one, and the middle is just "Center".
  checkTable(FAMILY(PimAnchor), {{0, {R"("left-top")", "Top Left"}},
                                 {1, {R"("center-top")", "Top Center"}},
                                 {2, {R"("right-top")", "Top Right"}},
                                 {4, {R"("left-center")", "Center Left"}},
                                 {5, {R"("center-center")", "Center"}},
                                 {6, {R"("right-center")", "Center Right"}},
                                 {8, {R"("left-bottom")", "Bottom Left"}},
                                 {9, {R"("center-bottom")", "Bottom Center"}},
                                 {10, {R"("right-bottom")", "Bottom Right"}}});
}

// Runs the same text through five readers. A type that doesn't know the text gives 0, its default,
// so "center" sets only the two alignment columns. Matching respects case ("Fit" gives 0) and
// needs a JSON string: the bare number 4 gives 0, while the quoted one gives 4. The "millennium"
// row gives 0 as well, since that is the unit's own value.
TEST(PimEnumeration, ReadersFallBackToTheirDefaults) {
  struct Case {
    const char *text;
    uint32_t sizing, multisample, horizontal, vertical, unit;
  } cases[] = {
      {R"("Fit")", 0, 0, 0, 0, 0},        {R"("fit")", 1, 0, 0, 0, 0},
      {R"("4")", 0, 4, 0, 0, 0},          {"4", 0, 0, 0, 0, 0},
      {R"("center")", 0, 0, 1, 1, 0},     {R"("bottom")", 0, 0, 0, 2, 0},
      {R"("millennium")", 0, 0, 0, 0, 0}, {R"("quarter-hour")", 0, 0, 0, 0, 11},
      {R"("Second")", 0, 0, 0, 0, 0},     {"null", 0, 0, 0, 0, 0},
      {"not json", 0, 0, 0, 0, 0},        {R"(["fit"])", 0, 0, 0, 0, 0},
      {R"("")", 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PimSizingMode_makeFromString(c.text), c.sizing) << c.text;
    EXPECT_EQ(PimMultisample_makeFromString(c.text), c.multisample) << c.text;
    EXPECT_EQ(PimHorizontalAlignment_makeFromString(c.text), c.horizontal) << c.text;
    EXPECT_EQ(PimVerticalAlignment_makeFromString(c.text), c.vertical) << c.text;
    EXPECT_EQ(PimTimeUnit_makeFromString(c.text), c.unit) << c.text;
  }
  // A null JSON object gives the same defaults as unknown text.
  EXPECT_EQ(PimSizingMode_makeFromJson(nullptr), PimSizingMode_Stretch);
  EXPECT_EQ(PimTimeUnit_makeFromJson(nullptr), PimTimeUnit_Millennium);
  // Text case defaults to its last value.
  EXPECT_EQ(PimTextCase_makeFromJson(nullptr), PimTextCase_UppercaseFirstLetterSentence);
  EXPECT_EQ(PimTextCase_makeFromString(R"("upper")"), PimTextCase_UppercaseAll);
  // A capital letter makes this unknown text, so the result is the default and not UppercaseAll.
  // Text case stands apart from the table above because its default isn't 0.
  EXPECT_EQ(PimTextCase_makeFromString(R"("Upper")"), PimTextCase_UppercaseFirstLetterSentence);
  EXPECT_EQ(taken(PimTextCase_getString(PimTextCase(9))), R"("sentence")");
}

// For a number outside the table the writers give the row that the readers fall back to, such as
// "off" for 3 and "top" for 99, so writing such a value and reading it back gives the default.
TEST(PimEnumeration, ValuesOutsideTheTableTakeTheLastRow) {
  EXPECT_EQ(taken(PimMultisample_getString(PimMultisample(3))), R"("off")");
  EXPECT_EQ(taken(PimMultisample_getSummary(PimMultisample(16))), "Off");
  EXPECT_EQ(taken(PimSizingMode_getString(PimSizingMode(7))), R"("stretch")");
  EXPECT_EQ(taken(PimHorizontalAlignment_getSummary(PimHorizontalAlignment(3))), "Left");
  EXPECT_EQ(taken(PimVerticalAlignment_getString(PimVerticalAlignment(99))), R"("top")");
  EXPECT_EQ(taken(PimTimeUnit_getSummary(PimTimeUnit(14))), "Millennium");
  EXPECT_EQ(taken(PimAnchor_getString(7)), R"("left-center")");  // horizontal 3 is not in the table
  // 15 is 3 + 4 * 3, so both parts are outside their tables and fall back to left and top.
  EXPECT_EQ(taken(PimAnchor_getSummary(15)), "Top Left");
}

TEST(PimEnumeration, OrdersAndEqualities) {
  EXPECT_TRUE(PimMultisample_isLessThan(PimMultisample_2, PimMultisample_8));
  EXPECT_FALSE(PimMultisample_areEqual(PimMultisample_2, PimMultisample_4));
  EXPECT_TRUE(PimHorizontalAlignment_isLessThan(PimHorizontalAlignment_Left, PimHorizontalAlignment_Right));
  EXPECT_TRUE(PimVerticalAlignment_areEqual(PimVerticalAlignment_Bottom, PimVerticalAlignment_Bottom));
  // Values compare as unsigned.
  EXPECT_TRUE(PimVerticalAlignment_isLessThan(PimVerticalAlignment_Bottom, PimVerticalAlignment(0xffffffff)));

  // Time units sort by length, shortest first, which is the reverse of their numbers: Second is
  // 13, Minute 12 and Year 3. Sorting by number would put the year first.
  auto units = HELD_LIST(PimTimeUnit, {PimTimeUnit_Minute, PimTimeUnit_Year, PimTimeUnit_Second});
  PimListSort_PimTimeUnit(units);
  EXPECT_EQ(taken(PimList_PimTimeUnit_getString(units)), R"(["second","minute","year"])");
  EXPECT_TRUE(PimTimeUnit_areEqual(PimTimeUnit_Day, PimTimeUnit_Day));
}

// Calendar units have fixed lengths: a year is 365 days (365 * 86400 = 31536000) and a month 30
// days. The results need 64 bits, as a millennium is 31536000000. A number outside the table
// counts as one second, although its summary falls back to Millennium.
TEST(PimTimeUnit, Seconds) {
  struct Case {
    uint32_t unit;
    int64_t seconds;
  } cases[] = {{0, 31536000000}, {1, 3153600000}, {2, 315360000}, {3, 31536000}, {4, 10454400},
               {5, 2592000},     {6, 604800},     {7, 604800},    {8, 86400},    {9, 3600},
               {10, 1800},       {11, 900},       {12, 60},       {13, 1},       {99, 1}};
  for (const auto &c : cases) EXPECT_EQ(PimTimeUnit_getSeconds(PimTimeUnit(c.unit)), c.seconds) << c.unit;
}

// A missing part and an unknown part differ: a missing one becomes center, an unknown word takes
// its alignment's default, left or top. So "left" gives 0 + 4 * 1 = 4, and "foo-bar" gives 0. In
// an object, a lone bottom gives 1 + 4 * 2 = 9, and a horizontal alignment that is a number
// instead of text counts as left, giving 4. Input that is neither text nor an object gives 5, the
// middle.
TEST(PimAnchor, Reads) {
  struct Case {
    const char *text;
    PimAnchor anchor;
  } cases[] = {
      {R"("right-bottom")", 10},
      {R"("center-center")", 5},
      {R"("left")", 4},
      {R"("Left-Top")", 5},
      {R"("foo-bar")", 0},
      {R"("right-")", 6},
      {R"("centered-top")", 5},  // the scan stops after six letters, before the hyphen
      {R"({"verticalAlignment": "bottom"})", 9},
      {R"({"horizontalAlignment": "right", "verticalAlignment": "top"})", 2},
      {R"({"horizontalAlignment": 2})", 4},
      {"null", 5},
      {"7", 5},
  };
  for (const auto &c : cases) EXPECT_EQ(PimAnchor_makeFromString(c.text), c.anchor) << c.text;
  EXPECT_EQ(PimAnchor_makeFromJson(nullptr), 5);
}

TEST(PimAnchor, ComparesOffsetsAndPacks) {
  // The horizontal part decides first: 8 is left-bottom and 1 is center-top, so 8 sorts before 1
  // although its number is larger. The vertical part decides only between equal horizontals, as
  // with 0 and 8.
  EXPECT_TRUE(PimAnchor_isLessThan(8, 1));
  EXPECT_TRUE(PimAnchor_isLessThan(0, 8));
  EXPECT_FALSE(PimAnchor_isLessThan(6, 6));
  EXPECT_FALSE(PimAnchor_isLessThan(2, 1));
  // Only the low four bits count: 21 is 16 + 5, so it equals 5 and is summarized the same way.
  EXPECT_TRUE(PimAnchor_areEqual(5, 21));
  EXPECT_FALSE(PimAnchor_areEqual(5, 6));
  EXPECT_EQ(taken(PimAnchor_getSummary(21)), "Center");

  // Left gives +0.5 and right -0.5 in x; top gives -0.5 and bottom +0.5 in y. In 15 both parts are
  // 3, which count as right and bottom here, unlike in the summary, where they become left and
  // top. Halves are exact in a float, so plain equality is enough.
  struct Case {
    PimAnchor anchor;
    float x, y;
  } cases[] = {{2, -0.5f, -0.5f}, {0, 0.5f, -0.5f}, {5, 0, 0}, {9, 0, 0.5f}, {15, -0.5f, 0.5f}};
  for (const auto &c : cases) {
    PimPoint2d offset = PimAnchor_getOffset(c.anchor);
    EXPECT_EQ(offset.x, c.x) << c.anchor;
    EXPECT_EQ(offset.y, c.y) << c.anchor;
  }
  EXPECT_EQ(PimAnchor_makeCentered(), 5);
  EXPECT_EQ(PimAnchor_make(PimHorizontalAlignment_Right, PimVerticalAlignment_Bottom), 10);
  EXPECT_EQ(PimAnchor_getHorizontal(6), PimHorizontalAlignment_Right);
  EXPECT_EQ(PimAnchor_getVertical(6), PimVerticalAlignment_Center);
}

TEST(PimEnumeration, ModuleDetails) {
  EXPECT_STREQ(PimSizingMode__moduleDetails,
               "{ \"title\" : \"Sizing Mode\", \"description\" : \"Controls how an image is resized in the event that "
               "the dimensions are not evenly scaled.\", \"keywords\" : [ \"resize\", \"scale\", \"fit\", \"fill\", "
               "\"stretch\" ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimSizingMode\" ] }");
  EXPECT_STREQ(PimAnchor__moduleDetails,
               "{ \"title\" : \"Anchor\", \"description\" : \"Horizontal + Vertical alignment.\", \"keywords\" : [ ], "
               "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimAnchor\", \"PimHorizontalAlignment\", "
               "\"PimText\", \"PimVerticalAlignment\" ] }");
  // These five are checked more loosely than the two above: the text must parse as JSON and
  // contain an empty keyword list in exactly this spacing.
  for (const char *details :
       {PimMultisample__moduleDetails, PimTextCase__moduleDetails, PimHorizontalAlignment__moduleDetails,
        PimVerticalAlignment__moduleDetails, PimTimeUnit__moduleDetails}) {
    json_object *json = json_tokener_parse(details);
    EXPECT_NE(json, nullptr) << details;
    // Gives back the reference from the parser. json-c accepts null here, so a failed parse above
    // needs no early exit.
    json_object_put(json);
    EXPECT_NE(std::string(details).find("\"keywords\" : [ ]"), std::string::npos) << details;
  }
}

}  // namespace
