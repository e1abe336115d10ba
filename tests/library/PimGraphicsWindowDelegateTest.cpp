/*
 * Checks two pure decisions of the window delegate, without a window or display: the smallest
 * content size, and which triggers a change of frame sets off.
 */
#include <gtest/gtest.h>

#include "library/PimGraphicsWindowDelegate.h"

namespace {

using Change = PimGraphicsWindowDelegate::Change;

// Each side is limited by itself: the width of 2 is raised to 5 while the height of 400 stays.
TEST(PimGraphicsWindowDelegateTest, ContentNeverGoesBelowFivePoints) {
  double width = 2, height = 400;
  PimGraphicsWindowDelegate::limitSize(&width, &height);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 400);
}

// A change of frame always reports an update. Either flag marks it as the program's own, which
// holds back the other two outcomes; a plain move never counts as a user resize.
TEST(PimGraphicsWindowDelegateTest, ResizesAndMovesTellTheTriggersAsTheirCauseDecides) {
  PimGraphicsRect base{100, 100, 640, 480}, bigger{100, 100, 800, 600}, elsewhere{200, 150, 640, 480};
  struct Case {
    const char *what;
    Change change;
    bool user, updated, showed;
  } cases[] = {
      {"a user resize", {base, bigger, false, false}, true, true, true},
      {"the aspect lock's own resize", {base, bigger, true, false}, false, true, false},
      {"a full-screen transition's resize", {base, bigger, false, true}, false, true, false},
      {"a move", {base, elsewhere, false, false}, false, true, true},
      {"a move during a programmatic resize", {base, elsewhere, false, true}, false, true, false},
      {"nothing changed", {base, base, false, false}, false, false, false},
  };
  for (const Case &c : cases) {
    PimGraphicsWindowDelegate::Outcome o = PimGraphicsWindowDelegate::configured(c.change);
    EXPECT_EQ(o.userResizedWindow, c.user) << c.what;
    EXPECT_EQ(o.fireUpdatedWindow, c.updated) << c.what;
    EXPECT_EQ(o.fireShowedWindow, c.showed) << c.what;
  }
}

}  // namespace
