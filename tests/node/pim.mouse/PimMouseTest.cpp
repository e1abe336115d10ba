// Mouse input on a graphics window of a private Xvfb, driven through XTest with xdotool: moves,
// clicks decided after the double-click interval, drags, scrolls and deltas in composition
// units; the shared status; the window's focus and screen queries, its circle cursor and its
// touches. The test's thread is the main thread and serves the main-thread loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/PimGraphicsWindow.h"
#include "library/PimMouseCoordinates.h"
#include "node/pim.mouse/PimMouse.h"
#include "platform/base/PimHeap.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/fixtures/PimShownWindow.h"
#include "type/PimWindowDescription.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

// Moves the pointer and the focus: a display of this program's own.
pim::test::PrivateDisplay *privateDisplay = pim::test::addPrivateDisplay({});

std::mutex seenMutex;
std::vector<PimPoint2d> seen;
void record(PimPoint2d p) {
  std::lock_guard lock(seenMutex);
  seen.push_back(p);
}
std::vector<PimPoint2d> seenNow() {
  std::lock_guard lock(seenMutex);
  return seen;
}

std::atomic<int> singles{0}, doubles{0}, triples{0};
void onSingle(PimPoint2d) { ++singles; }
void onDouble(PimPoint2d) { ++doubles; }
void onTriple(PimPoint2d) { ++triples; }

void xdotool(const std::string &arguments) {
  std::string command = "xdotool " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " failed: is xdotool installed (tools/deps)?";
}

bool near(PimPoint2d a, PimPoint2d b) { return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f; }

class PimMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    {
      std::lock_guard lock(seenMutex);
      seen.clear();
    }
    singles = doubles = triples = 0;
    PimGraphicsLayer::Callbacks callbacks;
    callbacks.draw = [](void *) -> PimIoSurface { return nullptr; };
    window = PimGraphicsWindow::make(callbacks);
    ASSERT_NE(window, nullptr);
    PimRetain(window);
    ASSERT_TRUE(pim::test::showUntilMapped(window, x));
    mouse = PimMouse_make();
    PimRetain(mouse);
  }
  void TearDown() override {
    if (mouse) {
      pim::test::offMainThread([&] { PimMouse_stopListening(mouse); });
      PimRelease(mouse);
    }
    if (window) {
      window->close();
      PimRelease(window);
    }
    if (x) XCloseDisplay(x);
  }

  static bool serveUntil(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }
  // Serves the loop for a while, for what must not happen.
  static void serveFor(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    serveUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  // Lets the window see every event xdotool has sent so far.
  void settle() {
    XSync(x, False);
    serveFor(std::chrono::milliseconds(100));
  }
  void focus() {
    XSetInputFocus(x, Window(window->xWindow()), RevertToParent, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(serveUntil([&] { return PimWindowReference_isFocused(window); }));
  }
  PimPoint2d at(double windowX, double windowY) {
    return PimMouse_convertWindowToPimCoordinates(window, nullptr, windowX, windowY);
  }

  Display *x = nullptr;
  PimGraphicsWindow *window = nullptr;
  PimMouse mouse = nullptr;
};

TEST_F(PimMouseTest, ViewConversionFollowsTheWorkedExample) {
  // The new window's view is 1024 × 768 points, the viewport the whole of it.
  PimGraphicsView *view = &window->contentView();
  EXPECT_FLOAT_EQ(PimMouse_convertViewToPimCoordinates(view, 0, 100).x, -1);
  EXPECT_FLOAT_EQ(PimMouse_convertViewToPimCoordinates(view, 1023, 100).x, 1);
  EXPECT_NEAR(PimMouse_convertViewToPimCoordinates(view, 10, 383.5).y, 0, 1e-6);
  EXPECT_FLOAT_EQ(PimMouse_convertViewToPimCoordinates(view, 10, 767).y, 0.75f);
  // Window points are rounded first: (10.4, 20.6) is (10, 20) once y is taken down by one.
  bool inView = false;
  PimPoint2d rounded = PimMouse_convertWindowToPimCoordinates(window, &inView, 10.4, 20.6);
  EXPECT_TRUE(inView);
  EXPECT_TRUE(near(rounded, PimMouse_convertViewToPimCoordinates(view, 10, 20)));
  PimMouse_convertWindowToPimCoordinates(window, &inView, 1024.4, 20);
  EXPECT_FALSE(inView);
  // Deltas: two units across the view's width, y up.
  PimPoint2d delta = PimMouse_convertDeltaToPimCoordinates(window, 512, 256);
  EXPECT_FLOAT_EQ(delta.x, 1);
  EXPECT_FLOAT_EQ(delta.y, -0.5f);
}

TEST_F(PimMouseTest, NoViewGivesNoPositionRatherThanNaN) {
  EXPECT_FALSE(pim::mouse::viewToPim(nullptr, 5, 5));
  PimPoint2d p = PimMouse_convertViewToPimCoordinates(nullptr, 5, 5);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  bool inView = true;
  p = PimMouse_convertWindowToPimCoordinates(nullptr, &inView, 5, 5);
  EXPECT_FALSE(inView);
  EXPECT_FALSE(std::isnan(p.y));
  // A view with a single column of pixels has no width to measure in either.
  window->contentView().setViewport({0, 0, 1, 768});
  EXPECT_FALSE(pim::mouse::viewToPim(&window->contentView(), 0, 5));
}

TEST_F(PimMouseTest, MovesReportCompositionUnitsAlsoOutsideTheView) {
  PimMouse_startListeningForMoves(mouse, record, window, PimModifierKey_Shift);
  struct Case {
    int rootX, rootY;
    PimPoint2d expected;
  } cases[] = {
      {0, 0, {-1, 0.75f}},      // the top-left pixel
      {1023, 767, {1, -0.75f}}, // the bottom-right pixel
  };
  for (const Case &c : cases) {
    xdotool("keydown shift mousemove " + std::to_string(c.rootX) + " " + std::to_string(c.rootY) + " keyup shift");
    ASSERT_TRUE(serveUntil([&] { return !seenNow().empty() && near(seenNow().back(), c.expected); }))
        << c.rootX << "," << c.rootY << " gave " << (seenNow().empty() ? NAN : seenNow().back().x);
  }
  // Without Shift the listener's modifier doesn't match: nothing.
  size_t before = seenNow().size();
  xdotool("mousemove 10 10");
  settle();
  EXPECT_EQ(seenNow().size(), before);
}

TEST_F(PimMouseTest, MovesBeyondTheContentStillFire) {
  PimMouse_startListeningForDragsWithCallback(mouse, record, PimMouseButton_Left, window, PimModifierKey_Any, true);
  // While the button is held the window keeps getting the pointer beyond its content.
  xdotool("mousemove 100 100 mousedown 1 mousemove 1100 100 mouseup 1");
  ASSERT_TRUE(serveUntil([&] { return !seenNow().empty(); }));
  EXPECT_GT(seenNow().back().x, 1);
}

// With no button held the window gets no motion once the pointer has left it; the listener
// hears of it all the same, for its window (while key) and for none.
TEST_F(PimMouseTest, MovesOutsideTheWindowFireWithNoButtonHeld) {
  focus();
  PimMouse_startListeningForMoves(mouse, record, window, PimModifierKey_Any);
  xdotool("mousemove 500 300");
  ASSERT_TRUE(serveUntil([&] { return !seenNow().empty() && near(seenNow().back(), at(500, 767 - 300 + 1)); }));
  xdotool("mousemove 1200 100");
  EXPECT_TRUE(serveUntil([&] { return !seenNow().empty() && near(seenNow().back(), at(1200, 767 - 100 + 1)); }))
      << (seenNow().empty() ? NAN : seenNow().back().x);
  EXPECT_GT(seenNow().back().x, 1);
  pim::test::offMainThread([&] { PimMouse_stopListening(mouse); });

  // Without a window: screen points from the main screen's top left.
  PimMouse_startListeningForMoves(mouse, record, nullptr, PimModifierKey_Any);
  xdotool("mousemove 1250 790");
  EXPECT_TRUE(serveUntil([&] { return !seenNow().empty() && near(seenNow().back(), PimPoint2d{1250, 790}); }))
      << (seenNow().empty() ? NAN : seenNow().back().x) << "," << (seenNow().empty() ? NAN : seenNow().back().y);
}

TEST_F(PimMouseTest, ClicksAreDecidedAfterTheDoubleClickInterval) {
  PimMouse_startListeningForClicks(mouse, onSingle, onDouble, onTriple, PimMouseButton_Left, window,
                                   PimModifierKey_Any);
  focus();
  xdotool("mousemove 200 200 click 1");
  serveFor(std::chrono::milliseconds(150));
  EXPECT_EQ(singles, 0) << "a single click fires only once the interval has passed";
  ASSERT_TRUE(serveUntil([] { return singles == 1; }));

  xdotool("click --repeat 2 --delay 60 1");
  ASSERT_TRUE(serveUntil([] { return doubles == 1; }));
  serveFor(std::chrono::milliseconds(600));
  EXPECT_EQ(singles, 1) << "the double click's first press fires no single click";
  EXPECT_EQ(doubles, 1);

  // Presses further apart than the interval are two single clicks.
  xdotool("click 1");
  ASSERT_TRUE(serveUntil([] { return singles == 2; }));
  serveFor(std::chrono::milliseconds(100));
  xdotool("click 1");
  ASSERT_TRUE(serveUntil([] { return singles == 3; }));
  EXPECT_EQ(doubles, 1);
}

TEST_F(PimMouseTest, StoppingWaitsForThePendingClickEvenOnTheMainThread) {
  PimMouse_startListeningForClicks(mouse, onSingle, onDouble, onTriple, PimMouseButton_Left, window,
                                   PimModifierKey_Any);
  focus();
  xdotool("mousemove 200 200 click 1");
  settle();
  EXPECT_EQ(singles, 0);
  PimMouse_stopListening(mouse);  // the decision still comes, then no more
  EXPECT_EQ(singles, 1);
  xdotool("click 1");
  serveFor(std::chrono::milliseconds(600));
  EXPECT_EQ(singles, 1);
}

TEST_F(PimMouseTest, ControlAndLeftButtonCountAsTheRightButton) {
  PimMouse_startListeningForReleasesWithCallback(mouse, record, PimMouseButton_Right, window, PimModifierKey_Shift,
                                                 false);
  focus();
  xdotool("mousemove 300 300 keydown ctrl click 1 keyup ctrl");
  ASSERT_TRUE(serveUntil([] { return !seenNow().empty(); }));
  EXPECT_TRUE(near(seenNow().back(), at(300, 768 - 300)));
  // A plain left click is not a right click.
  xdotool("click 1");
  settle();
  EXPECT_EQ(seenNow().size(), 1u);
}

TEST_F(PimMouseTest, ScrollsReportWheelLines) {
  PimMouse_startListeningForScrolls(mouse, record, window, PimModifierKey_Any);
  xdotool("mousemove 400 400 click 4 click 5 click 6 click 7");
  ASSERT_TRUE(serveUntil([] { return seenNow().size() == 4; }));
  std::vector<PimPoint2d> got = seenNow();
  EXPECT_TRUE(near(got[0], {0, 1}));
  EXPECT_TRUE(near(got[1], {0, -1}));
  EXPECT_TRUE(near(got[2], {1, 0}));
  EXPECT_TRUE(near(got[3], {-1, 0}));
}

TEST_F(PimMouseTest, DragsReportWhereTheyHappen) {
  PimMouse_startListeningForDrags(mouse, record, PimMouseButton_Left, window, PimModifierKey_Any);
  focus();
  xdotool("mousemove 100 100 mousedown 1 mousemove 200 150 mouseup 1");
  ASSERT_TRUE(serveUntil([&] { return !seenNow().empty() && near(seenNow().back(), at(200, 768 - 150)); }));
}

TEST_F(PimMouseTest, PressesFireOnlyInsideTheView) {
  PimMouse_startListeningForPresses(mouse, record, nullptr, PimMouseButton_Any, window, PimModifierKey_Any);
  focus();
  xdotool("mousemove 1200 700 click 1");  // beside the window: another window's press
  settle();
  EXPECT_TRUE(seenNow().empty());
  xdotool("mousemove 512 384 click 3");
  ASSERT_TRUE(serveUntil([] { return !seenNow().empty(); }));
  EXPECT_TRUE(near(seenNow().back(), at(512, 768 - 384)));
}

TEST_F(PimMouseTest, DeltasAreInCompositionUnits) {
  focus();
  xdotool("mousemove 100 100");
  settle();
  PimMouse_startListeningForDeltas(mouse, record, window, PimModifierKey_Any);
  xdotool("mousemove 164 100");
  ASSERT_TRUE(serveUntil([] { return !seenNow().empty(); }));
  EXPECT_TRUE(near(seenNow().back(), {2 * 64 / 1024.f, 0}));
}

TEST_F(PimMouseTest, StatusFollowsThePointerAndTheButtons) {
  PimMouseStatus_use();
  xdotool("mousemove 512 384");
  settle();
  // Not key: the position is updated, the press is not reported.
  XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(serveUntil([&] { return !PimWindowReference_isFocused(window); }));
  PimPoint2d position{9, 9};
  bool pressed = false;
  EXPECT_TRUE(PimMouse_getStatus(&position, &pressed, PimMouseButton_Left, window, PimModifierKey_Any, false));
  EXPECT_TRUE(near(position, at(512, 768 - 384)));
  EXPECT_FALSE(pressed);
  EXPECT_FALSE(PimMouse_getStatus(&position, &pressed, PimMouseButton_Left, window, PimModifierKey_Any, true))
      << "the application is not active";

  focus();
  xdotool("mousedown 1");
  settle();
  EXPECT_TRUE(PimMouse_getStatus(&position, &pressed, PimMouseButton_Left, window, PimModifierKey_Any, true));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(PimMouse_getStatus(&position, &pressed, PimMouseButton_Left, window, PimModifierKey_Shift, true));
  EXPECT_FALSE(pressed) << "Shift isn't held";
  xdotool("mouseup 1");
  settle();
  EXPECT_TRUE(PimMouse_getStatus(&position, &pressed, PimMouseButton_Any, window, PimModifierKey_Any, true));
  EXPECT_FALSE(pressed);
  // Without a window: screen points from the main screen's top left.
  EXPECT_TRUE(PimMouse_getStatus(&position, &pressed, PimMouseButton_Any, nullptr, PimModifierKey_Any, false));
  EXPECT_TRUE(near(position, {512, 384}));
  PimMouseStatus_disuse();

  PimInteger width = 0, height = 0;
  PimMouse_GetScreenDimensions(&width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
}

TEST_F(PimMouseTest, FocusAndScreenQueriesReadTheRealWindow) {
  focus();
  EXPECT_TRUE(PimWindowReference_isFocused(window));
  XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(x, False);
  EXPECT_TRUE(serveUntil([&] { return !PimWindowReference_isFocused(window); }));
  // A window manager's active window decides where it announces one.
  Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  unsigned long id = window->xWindow();
  XChangeProperty(x, DefaultRootWindow(x), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&id), 1);
  XSync(x, False);
  EXPECT_TRUE(PimWindowReference_isFocused(window));
  id = DefaultRootWindow(x);
  XChangeProperty(x, DefaultRootWindow(x), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&id), 1);
  XSync(x, False);
  EXPECT_FALSE(PimWindowReference_isFocused(window));
  XDeleteProperty(x, DefaultRootWindow(x), active);
  XSync(x, False);

  PimScreen screen = PimWindowReference_getScreen(window);
  EXPECT_TRUE(screen.isRealized);
  EXPECT_EQ(screen.width, 1280);
  EXPECT_EQ(screen.height, 800);
}

TEST_F(PimMouseTest, CircleCursorIsTheTranslucentDisc) {
  PimWindowDescription description = PimWindowDescription_makeFromString("[{\"cursor\":\"circle\"}]");
  PimRetain(description);
  window->setProperties(description);
  PimRelease(description);
  xdotool("mousemove 300 300");
  XSync(x, False);
  XFixesCursorImage *image = nullptr;
  ASSERT_TRUE(serveUntil([&] {
    if (image) XFree(image);
    image = XFixesGetCursorImage(x);
    return image && image->width == 48;
  }));
  EXPECT_EQ(image->height, 48);
  EXPECT_EQ(image->xhot, 24);
  EXPECT_EQ(image->yhot, 24);
  auto pixel = [&](int px, int py) { return uint32_t(image->pixels[py * 48 + px]); };
  EXPECT_EQ(pixel(24, 24) >> 24, 191u) << "white at 75 %";
  EXPECT_EQ(pixel(24, 24) & 0xff, 191u) << "premultiplied white";
  EXPECT_EQ(pixel(0, 0) >> 24, 0u) << "outside the disc";
  // On the outline: the black stroke darkens the edge.
  uint32_t edge = pixel(24, 1);
  EXPECT_GT(edge >> 24, 0u);
  EXPECT_LT(edge & 0xff, edge >> 24);
  XFree(image);
}

std::mutex touchMutex;
std::vector<std::vector<PimPoint2d>> touchLists;
std::vector<double> zooms;
std::atomic<int> lefts{0}, rights{0};
void onTouches(PimList_PimPoint2d list) {
  std::lock_guard lock(touchMutex);
  PimPoint2d *points = PimListGetData_PimPoint2d(list);
  touchLists.emplace_back(points, points + PimListGetCount_PimPoint2d(list));
}
void onZoom(PimReal m) {
  std::lock_guard lock(touchMutex);
  zooms.push_back(m);
}
void onLeft() { ++lefts; }
void onRight() { ++rights; }

TEST_F(PimMouseTest, TouchesAndGesturesReachTheListeners) {
  PimMouse_startListeningForTouches(mouse, onTouches, onZoom, onLeft, onRight, window);
  serveFor(std::chrono::milliseconds(20));  // the triggers are added on the main queue
  using pim::display::GestureEvent;
  GestureEvent touches;
  touches.kind = GestureEvent::Touches;
  // Out of order by x; a device twice as wide as high.
  touches.touches = {{1, 0.75f, 1.0f, 100, 50, false}, {2, 0.25f, 0.5f, 100, 50, true}};
  window->contentView().handleGesture(touches);
  GestureEvent pinch;
  pinch.kind = GestureEvent::Pinch;
  pinch.magnification = 0.25;
  window->contentView().handleGesture(pinch);
  pinch.magnification = 0;  // no change: nothing
  window->contentView().handleGesture(pinch);
  GestureEvent swipe;
  swipe.kind = GestureEvent::Swipe;
  swipe.swipeDeltaX = 1;
  window->contentView().handleGesture(swipe);
  swipe.swipeDeltaX = -1;
  window->contentView().handleGesture(swipe);
  ASSERT_TRUE(serveUntil([] { return rights == 1; }));
  std::lock_guard lock(touchMutex);
  ASSERT_EQ(touchLists.size(), 1u);
  ASSERT_EQ(touchLists[0].size(), 2u);
  EXPECT_TRUE(near(touchLists[0][0], {-0.5f, 0}));     // sorted by x; the ended touch is still there
  EXPECT_TRUE(near(touchLists[0][1], {0.5f, 0.5f}));   // y in units of x
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(zooms[0], 0.25);
  EXPECT_EQ(lefts, 1);
}

}  // namespace
