// The graphics window under a window manager (openbox on an Xvfb of this program's own): full
// screen through EWMH and Escape out of it, the Window menu's minimize, and the aspect fit into
// the work area that the window manager gives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "library/PimGraphicsWindow.h"
#include "platform/app/PimApp.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/display/PimDisplay.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/fixtures/PimShownWindow.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include "tests/fixtures/PimXTest.h"

namespace {

pim::test::PrivateDisplay *privateDisplay = pim::test::addPrivateDisplay({.windowManager = true, .resources = ""});

PimIoSurface noFrame(void *) { return nullptr; }

class PimGraphicsWindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    PimApp_init(true);
    PimGraphicsLayer::Callbacks callbacks;
    callbacks.draw = noFrame;
    window = PimGraphicsWindow::make(callbacks);
    ASSERT_NE(window, nullptr);
    PimRetain(window);
    ASSERT_TRUE(pim::test::showUntilMapped(window, user.display()));
    pim::display::OutputList outputs = pim::display::getOutputs();
    ASSERT_TRUE(outputs.ok && !outputs.outputs.empty());
    screen = outputs.outputs.front();
  }
  void TearDown() override {
    pim::test::closeWindow(window);
    for (int i = 0; i < 20; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  }

  static bool eventually(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }

  ::Window xid() const { return ::Window(window->xWindow()); }

  int mapState() {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(user.display(), xid(), &attributes)) return -1;
    return attributes.map_state;
  }

  PimGraphicsRect geometry() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(user.display(), xid(), &attributes);
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(user.display(), xid(), DefaultRootWindow(user.display()), 0, 0, &rx, &ry, &child);
    return {double(rx), double(ry), double(attributes.width), double(attributes.height)};
  }

  PimGraphicsRect screenRect() const {
    return {double(screen.x), double(screen.y), double(screen.width), double(screen.height)};
  }

  const std::string &fullScreenItemTitle() {
    for (const PimMenuItem &top : PimApp_getMenu()->items)
      if (top.tag == 1000) return top.submenu->items.at(0).title;
    static const std::string none = "(no View menu)";
    return none;
  }

  PimGraphicsWindow *window = nullptr;
  pim::test::XUser user;
  pim::display::Output screen;
};

TEST_F(PimGraphicsWindowManagerTest, CtrlFAsksTheWindowManagerForFullScreenAndEscapeLeavesIt) {
  ASSERT_TRUE(pim::display::Window::windowManagerSupportsFullScreen());
  // Once managed: the frame is on and the window knows where it is.
  ASSERT_TRUE(eventually([&] {
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    window->nativeWindow()->frameExtents(&left, &right, &top, &bottom);
    return top > 0 && geometry() == window->contentRectCached();
  }));
  PimGraphicsRect windowed = geometry();
  user.focus(xid());
  user.key(XK_f, {XK_Control_L});
  ASSERT_TRUE(eventually([&] { return window->isInSystemFullScreenMode(); }));
  EXPECT_EQ(fullScreenItemTitle(), "Exit Full Screen");
  EXPECT_TRUE(eventually([&] {
    return !window->isTransitioningFullScreen() && geometry() == screenRect() &&
           window->contentRectCached() == screenRect();
  }));

  user.focus(xid());
  user.key(XK_Escape);
  // Windowed as soon as the key is handled; the window manager follows.
  ASSERT_TRUE(eventually([&] { return !window->isFullScreen(); }));
  EXPECT_EQ(fullScreenItemTitle(), "Enter Full Screen");
  EXPECT_TRUE(eventually([&] {
    return !window->isTransitioningFullScreen() && geometry().width == windowed.width &&
           geometry().height == windowed.height;
  })) << geometry().width << "x" << geometry().height << " vs " << windowed.width << "x" << windowed.height
      << "; full screen " << window->isFullScreen() << ", transitioning " << window->isTransitioningFullScreen();
  EXPECT_FALSE(window->isFullScreen());
}

TEST_F(PimGraphicsWindowManagerTest, CtrlMMinimizesTheWindow) {
  user.focus(xid());
  user.key(XK_m, {XK_Control_L});
  EXPECT_TRUE(eventually([&] { return mapState() == IsUnmapped; }));
}

TEST_F(PimGraphicsWindowManagerTest, ZoomMaximizesAndZoomingAgainRestores) {
  auto maximized = [&] {
    Display *d = user.display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    int found = 0;
    if (XGetWindowProperty(d, xid(), XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &remaining, &data) == Success &&
        data)
      for (unsigned long i = 0; i < count; ++i) {
        Atom state = reinterpret_cast<Atom *>(data)[i];
        found += state == XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False) ||
                 state == XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
      }
    if (data) XFree(data);
    return found == 2;
  };
  // The Window menu's item, as a choice from the menu runs it.
  auto zoom = [&] {
    for (const PimMenuItem &top : PimApp_getMenu()->items)
      if (top.submenu && top.submenu->title == "Window")
        for (const PimMenuItem &item : top.submenu->items)
          if (item.title == "Zoom") item.action();
  };
  zoom();
  EXPECT_TRUE(eventually(maximized));
  zoom();
  EXPECT_TRUE(eventually([&] { return !maximized(); }));
}

// A dock along the top edge takes its strip out of the work area; an aspect ratio that doesn't
// fit shrinks the window into what is left, frame included.
TEST_F(PimGraphicsWindowManagerTest, AnAspectRatioFitsTheWorkAreaOfTheWindowsScreen) {
  Display *d = user.display();
  XSetWindowAttributes attributes{};
  ::Window dock = XCreateWindow(d, DefaultRootWindow(d), 0, 0, screen.width, 100, 0, CopyFromParent, InputOutput,
                                CopyFromParent, 0, &attributes);
  Atom dockType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, dock, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&dockType), 1);
  long strut[12] = {0, 0, 100, 0, 0, 0, 0, 0, 0, long(screen.width) - 1, 0, 0};
  XChangeProperty(d, dock, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(strut), 12);
  XMapWindow(d, dock);
  XSync(d, False);
  ASSERT_TRUE(eventually([&] { return pim::display::visibleArea(screen).height == screen.height - 100; }));
  pim::display::Area visible = pim::display::visibleArea(screen);
  EXPECT_EQ(visible.y, screen.y + 100);

  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  ASSERT_TRUE(eventually([&] {
    window->nativeWindow()->frameExtents(&left, &right, &top, &bottom);
    return top > 0;
  }));
  window->setAspectRatio(400, 1600);  // far taller than the screen
  double expectedHeight = double(visible.height) - top - bottom;
  // The window manager holds the size to the aspect hint, to a pixel.
  EXPECT_TRUE(eventually([&] { return std::abs(geometry().height - expectedHeight) <= 1; }))
      << geometry().height << " vs " << expectedHeight;
  EXPECT_NEAR(geometry().width, expectedHeight / 4, 1);
  XDestroyWindow(d, dock);
  XSync(d, False);
}

}  // namespace
