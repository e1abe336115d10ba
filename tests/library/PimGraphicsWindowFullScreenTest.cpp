// Full screen of the graphics window on the private Xvfb, which runs no window manager: the
// kiosk mode covers the screen and comes back, and the system mode gives up when nobody answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "library/PimGraphicsWindow.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/display/PimDisplay.h"
#include "tests/fixtures/PimX11Fixture.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimShownWindow.h"

#include <X11/Xlib.h>

namespace {

// Drives one real graphics window per test into and out of full screen, and compares what the
// window says of itself with what the X server reports over the fixture's own connection. SetUp
// picks the kiosk mode, shows the window and notes the first output. Window state is checked right
// after a request, while geometry and the end of a system transition are awaited by serving the
// main loop.
std::atomic<int> updatedCount{0};
void onUpdated(PimRenderedLayers layers) {
  PimRenderedLayers_retain(layers);  // a new, unheld record: holding and dropping it frees it
  PimRenderedLayers_release(layers);
  ++updatedCount;
}

PimIoSurface noFrame(void *) { return nullptr; }

class PimGraphicsWindowFullScreenTest : public PimX11Test {
 protected:
  void SetUp() override {
    PimX11Test::SetUp();
    // A fatal assertion in the base class returns only from its own SetUp, so without this check
    // the code below would run on after that failure.
    if (HasFatalFailure()) return;
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    updatedCount = 0;
    PimGraphicsWindow::setSystemFullScreenMode(false);
    PimGraphicsLayer::Callbacks callbacks;
    callbacks.draw = noFrame;
    window = PimGraphicsWindow::make(callbacks);
    ASSERT_NE(window, nullptr);
    PimRetain(window);
    ASSERT_TRUE(pim::test::showUntilMapped(window, x));
    pim::display::OutputList outputs = pim::display::getOutputs();
    ASSERT_TRUE(outputs.ok && !outputs.outputs.empty());
    screen = outputs.outputs.front();
  }
  void TearDown() override {
    pim::test::closeWindow(window);
    // Both settings are static and outlast the window, so a test that changes them would otherwise
    // affect the next one.
    PimGraphicsWindow::setSystemFullScreenMode(std::nullopt);
    PimGraphicsWindow::setFullScreenTransitionTimeout(std::chrono::seconds(5));
    // GoogleTest calls TearDown after a failed SetUp too, when the connection may never have
    // opened.
    if (x) XCloseDisplay(x);
  }

  static bool eventually(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }

  // The X window's content in root coordinates.
  PimGraphicsRect geometry() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, Window(window->xWindow()), &attributes);
    int rx = 0, ry = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent window, so only the size is taken from
    // them; translating the window's own origin yields root coordinates even with a frame in
    // between.
    XTranslateCoordinates(x, Window(window->xWindow()), DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
    return {double(rx), double(ry), double(attributes.width), double(attributes.height)};
  }

  PimGraphicsRect screenRect() const {
    return {double(screen.x), double(screen.y), double(screen.width), double(screen.height)};
  }

  Display *x = nullptr;
  PimGraphicsWindow *window = nullptr;
  pim::display::Output screen;
};

TEST_F(PimGraphicsWindowFullScreenTest, KioskCoversTheScreenAndLeavingRestoresTheWindowedFrame) {
  window->setTitle("Kiosk");
  // Waits until the server and the cached rectangle agree; a frame read earlier could be a passing
  // one, and the comparison after leaving would then be against the wrong rectangle.
  ASSERT_TRUE(eventually([&] { return geometry() == window->contentRectCached(); }));
  PimGraphicsRect windowed = geometry();
  ASSERT_NE(windowed, screenRect());

  window->setFullScreen(true, screen);
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_FALSE(window->isInSystemFullScreenMode());
  EXPECT_EQ(PimGraphicsWindow::presentationOptions(), 10u);
  EXPECT_TRUE(eventually([&] { return geometry() == screenRect(); }));
  EXPECT_EQ(window->contentRectCached(), screenRect());

  window->setFullScreen(false, std::nullopt);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_EQ(PimGraphicsWindow::presentationOptions(), 0u);
  EXPECT_TRUE(eventually([&] { return geometry() == windowed; }));
  EXPECT_EQ(window->title(), "Kiosk");
}

TEST_F(PimGraphicsWindowFullScreenTest, ARequestMatchingTheStateChangesNothing) {
  window->enableUpdatedWindowTrigger(onUpdated);
  // Read after registering, so a call made by the registration itself doesn't count.
  int fired = updatedCount;
  window->setFullScreen(false, std::nullopt);
  EXPECT_EQ(updatedCount, fired);
  EXPECT_FALSE(window->userResizedWindow());

  window->setFullScreen(true, std::nullopt);
  // No loop is served in between: in the kiosk mode the callback has run by the time setFullScreen
  // returns.
  EXPECT_EQ(updatedCount, fired + 1);  // the end of the transition
  window->setFullScreen(true, std::nullopt);
  EXPECT_EQ(updatedCount, fired + 1);
  EXPECT_TRUE(eventually([&] { return geometry() == screenRect(); }));
}

TEST_F(PimGraphicsWindowFullScreenTest, SizeAndPositionGivenWhileFullScreenApplyOnLeaving) {
  window->setFullScreen(true, std::nullopt);
  ASSERT_TRUE(eventually([&] { return geometry() == screenRect(); }));
  PimGraphicsRect wanted = window->contentRectWhenWindowed();
  wanted.width = 300;
  wanted.height = 200;
  // As the size property does while full screen: only the windowed frame changes.
  PimWindowProperty size{};
  size.type = PimWindowProperty_Size;
  size.width = 300;
  size.height = 200;
  PimList_PimWindowProperty list = PimListCreate_PimWindowProperty();
  PimListAppendValue_PimWindowProperty(list, size);
  PimRetain(list);
  window->setProperties(list);
  PimRelease(list);
  EXPECT_EQ(geometry(), screenRect());
  window->setFullScreen(false, std::nullopt);
  EXPECT_TRUE(eventually([&] { return geometry() == wanted; }));
}

TEST_F(PimGraphicsWindowFullScreenTest, EscapeLeavesFullScreenAndOtherKeysDoNothing) {
  // The Escape keysym. In a windowed state it must not act as a toggle.
  window->keyDown(0xff1b);
  EXPECT_FALSE(window->isFullScreen());
  window->toggleFullScreen();
  EXPECT_TRUE(window->isFullScreen());
  window->keyDown('a');
  EXPECT_TRUE(window->isFullScreen());
  window->keyDown(0xff1b);
  EXPECT_FALSE(window->isFullScreen());
}

TEST_F(PimGraphicsWindowFullScreenTest, TogglingQuicklyInEitherModeIsSafe) {
  PimGraphicsRect windowed = geometry();
  // An even number of toggles ends where it began: on, off, on, off. The loop isn't served between
  // them, so the server's answers to the earlier ones are still unhandled.
  for (int i = 0; i < 4; ++i) window->toggleFullScreen();
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_TRUE(eventually([&] { return geometry() == windowed; }));

  // The system mode without a window manager: each request waits its turn and gives up.
  PimGraphicsWindow::setSystemFullScreenMode(true);
  // With nobody to answer, a request ends only through this timeout, so it sets how long the waits
  // below take.
  PimGraphicsWindow::setFullScreenTransitionTimeout(std::chrono::milliseconds(200));
  window->toggleFullScreen();
  EXPECT_TRUE(window->isInSystemFullScreenMode());
  window->toggleFullScreen();
  EXPECT_FALSE(window->isInSystemFullScreenMode());
  EXPECT_TRUE(eventually([&] { return !window->isTransitioningFullScreen() && !window->isFullScreen(); }));
  // The semaphore came back: a later request runs and ends again.
  window->toggleFullScreen();
  // The start has to be seen first; otherwise the next wait could be met before the request had
  // begun.
  EXPECT_TRUE(eventually([&] { return window->isTransitioningFullScreen(); }));
  EXPECT_TRUE(eventually([&] { return !window->isTransitioningFullScreen(); }));
  EXPECT_FALSE(window->isFullScreen());
}

TEST_F(PimGraphicsWindowFullScreenTest, SystemModeWithoutAWindowManagerGivesUpAndStaysWindowed) {
  EXPECT_FALSE(pim::display::Window::windowManagerSupportsFullScreen());
  PimGraphicsWindow::setSystemFullScreenMode(true);
  PimGraphicsWindow::setFullScreenTransitionTimeout(std::chrono::milliseconds(200));
  window->enableUpdatedWindowTrigger(onUpdated);
  int fired = updatedCount;
  PimGraphicsRect windowed = geometry();
  window->setFullScreen(true, screen);
  EXPECT_TRUE(window->isFullScreen());  // from the request on
  // Giving up also ends the transition: the state falls back to windowed and the update callback
  // fires.
  EXPECT_TRUE(eventually([&] { return !window->isFullScreen() && updatedCount > fired; }));
  EXPECT_FALSE(window->isTransitioningFullScreen());
  EXPECT_EQ(geometry(), windowed);
}

}  // namespace
