/*
 * Checks the screen value type in its two roles: a selector parsed from JSON that says which
 * display to pick, and a realized screen carrying a display's own data. Selectors go from string
 * to value and back, which shows the keys that survive and the defaults that fill gaps. The
 * remaining tests cover summary text, comparison and list ownership. Screens hold a counted name,
 * so a test that uses one retains it first and releases it at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/PimHeap.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimScreen.h"
#include "type/list/PimList_PimScreen.h"

namespace {

using pim::typetest::taken;

// A screen as the screen library makes one for a display.
PimScreen realized(int64_t id, const char *name) {
  // The name comes back with no reference held on it, so the caller has to retain the screen, or
  // hand it to something that does, before using it.
  PimScreen s{};
  s.type = PimScreenType_MatchId;
  s.id = id;
  s.displayMask = 1;
  s.name = PimText_make(name);
  s.isRealized = true;
  s.topLeftPosition = {0, 0};
  s.width = 1440;
  s.height = 900;
  s.dpiHorizontal = s.dpiVertical = 144;
  return s;
}

TEST(PimScreen, SelectorsRoundTripTheirOwnKeys) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"{\"type\":\"match-name\",\"name\":\"DELL\"}", "{\"type\":\"match-name\",\"name\":\"DELL\"}"},
      {"{\"type\":\"match-id\",\"id\":42,\"name\":\"ignored\"}", "{\"type\":\"match-id\",\"id\":42}"},
      {"{\"type\":\"secondary\",\"id\":3}", "{\"type\":\"secondary\"}"},
      {"{\"type\":\"primary\"}", "{\"type\":\"primary\"}"},
      {"{\"type\":\"Primary\"}", "{\"type\":\"active\"}"},
      {"{\"type\":1}", "{\"type\":\"active\"}"},
      {"{}", "{\"type\":\"active\"}"},
      {"null", "{\"type\":\"active\"}"},
      {"{\"type\":\"match-id\"}", "{\"type\":\"match-id\",\"id\":-1}"},
      {"{\"type\":\"match-name\"}", "{\"type\":\"match-name\",\"name\":\"\"}"},
  };
  // Type names match exactly, case included: "Primary" falls back to active, as do a number, a
  // missing type and null. Keys belonging to another type are dropped, so the name given beside
  // match-id is gone from the output, and a missing id is written as -1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    PimScreen s = PimScreen_makeFromString(c.in);
    PimScreen_retain(s);
    EXPECT_FALSE(s.isRealized);
    EXPECT_EQ(s.displayMask, -1);
    EXPECT_EQ(taken(PimScreen_getString(s)), c.out);
    PimScreen_release(s);
  }
}

TEST(PimScreen, RealizedScreenWritesItsSelector) {
  PimScreen s = realized(7, "Built-in");
  PimScreen_retain(s);
  EXPECT_EQ(taken(PimScreen_getString(s)), "{\"type\":\"match-id\",\"id\":7}");
  PimScreen_release(s);
}

TEST(PimScreen, Summaries) {
  PimScreen s = realized(7, "Built-in");
  PimScreen_retain(s);
  EXPECT_EQ(taken(PimScreen_getSummary(s)),
            "<div>Screen \"Built-in\"</div><div>1440 x 900 points</div><div>144 x 144 DPI</div>");
  PimScreen_release(s);

  struct Case {
    const char *json, *summary;
  } cases[] = {
      {"{\"type\":\"active\"}", "The screen with the active window."},
      {"{\"type\":\"primary\"}", "The primary screen (with the menu bar)."},
      {"{\"type\":\"secondary\"}", "A secondary screen."},
      {"{\"type\":\"match-id\",\"id\":5}", "Screen #5"},
      {"{\"type\":\"match-name\",\"name\":\"LG\"}", "The first screen whose name contains \"LG\""},
      {"{\"type\":\"match-name\",\"name\":5}", "The first screen whose name contains \"\""},  // no name
  };
  for (const Case &c : cases) {
    PimScreen selector = PimScreen_makeFromString(c.json);
    PimScreen_retain(selector);
    EXPECT_EQ(taken(PimScreen_getSummary(selector)), c.summary) << c.json;
    PimScreen_release(selector);
  }
  PimScreen unknown{};
  unknown.type = PimScreenType(9);
  EXPECT_EQ(taken(PimScreen_getSummary(unknown)), "Unknown");
}

TEST(PimScreen, EqualityIgnoresTypeAndMaskOrderingIsById) {
  PimScreen a = realized(7, "Built-in"), b = realized(7, "Built-in");
  PimScreen_retain(a);
  PimScreen_retain(b);
  // Type and mask change together with a tiny shift of the origin, from 0 to 0.000001, so equality
  // must skip the first two and compare positions with a tolerance.
  b.type = PimScreenType_Primary;
  b.displayMask = 8;
  b.topLeftPosition.x += 0.000001f;
  EXPECT_TRUE(PimScreen_areEqual(a, b));
  b.dpiVertical = 72;
  EXPECT_FALSE(PimScreen_areEqual(a, b));
  // Putting the resolution back leaves the id as the only real difference for the next checks.
  b.dpiVertical = 144;
  b.id = 8;
  EXPECT_FALSE(PimScreen_areEqual(a, b));
  EXPECT_TRUE(PimScreen_isLessThan(a, b));
  EXPECT_FALSE(PimScreen_isLessThan(b, a));
  PimScreen_release(a);
  PimScreen_release(b);
}

TEST(PimScreen, ListHoldsTheNames) {
  PimScreen s = realized(1, "One");
  PimList_PimScreen list = PimListCreate_PimScreen();
  PimList_PimScreen_retain(list);
  PimListAppendValue_PimScreen(list, s);
  // The test itself has retained nothing here, so this single reference is the list's.
  EXPECT_EQ(PimHeap_getReferenceCount(s.name), 1);
  EXPECT_EQ(taken(PimList_PimScreen_getString(list)), "[{\"type\":\"match-id\",\"id\":1}]");
  // This extra reference keeps the name readable after the list goes. The count runs 1, 2, then 1
  // once the list has released its items.
  PimText_retain(s.name);
  PimList_PimScreen_release(list);
  EXPECT_EQ(PimHeap_getReferenceCount(s.name), 1);
  PimText_release(s.name);
}

}  // namespace
