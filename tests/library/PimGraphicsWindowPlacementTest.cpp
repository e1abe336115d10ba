// Where the graphics window goes under a decorating window manager (openbox on an Xvfb of this
// program's own), at the backing scale PIM_TEST_SCALE (1 or 2 pixels a point): positions place
// the content, centring uses the work area, kiosk mode goes without the size hints, and a window
// that isn't resizable gets its size back when full screen ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "library/PimGraphicsWindow.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/core/PimEventLoop.h"
#include "platform/display/PimDisplay.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/fixtures/PimShownWindow.h"
#include "tests/fixtures/PimSolidSurface.h"
#include "type/PimWindowDescription.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include "tests/fixtures/PimXTest.h"

namespace {

constexpr int scale = PIM_TEST_SCALE;
// The suite's name tells the two scales apart among the tests.
#if PIM_TEST_SCALE == 2
#define PLACEMENT_TEST PimGraphicsWindowPlacementAtScale2Test
#else
#define PLACEMENT_TEST PimGraphicsWindowPlacementTest
#endif

pim::test::PrivateDisplay *privateDisplay = pim::test::addPrivateDisplay(
    {.width = 1280 * scale, .height = 800 * scale, .windowManager = true,
     .resources = scale == 2 ? "Xft.dpi:\t192\n" : ""});

// Frames of one flat colour at the size the drawing layer asks for.
struct Owner {
  std::atomic<uint32_t> width{0}, height{0};
};
constexpr uint32_t frameColour = 0x2080c0;
PimIoSurface drawFrame(void *userData) {
  auto *owner = static_cast<Owner *>(userData);
  uint32_t width = owner->width, height = owner->height;
  if (!width || !height) return nullptr;
  return PimTest_makeSolidSurface(width, height, frameColour);
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Rect &r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

class PLACEMENT_TEST : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    PimApp_init(true);
    PimGraphicsLayer::Callbacks callbacks;
    callbacks.resize = [](void *userData, uint32_t width, uint32_t height) {
      static_cast<Owner *>(userData)->width = width;
      static_cast<Owner *>(userData)->height = height;
    };
    callbacks.draw = drawFrame;
    callbacks.userData = &owner;
    window = PimGraphicsWindow::make(callbacks);
    ASSERT_NE(window, nullptr);
    PimRetain(window);
    ASSERT_EQ(window->backingScaleFactor(), float(scale));
    ASSERT_TRUE(pim::test::showUntilMapped(window, user.display()));
    // Managed: the frame is on.
    ASSERT_TRUE(eventually([&] {
      extents();
      return top > 0;
    }));
  }
  void TearDown() override {
    PimGraphicsWindow::setSystemFullScreenMode(std::nullopt);
    pim::test::closeWindow(window);
    for (int i = 0; i < 20; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  }

  static bool eventually(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }
  ::Window xid() const { return ::Window(window->xWindow()); }

  void apply(const std::string &json) {
    PimWindowDescription description = PimWindowDescription_makeFromString(json.c_str());
    PimRetain(description);
    window->setProperties(description);
    PimRelease(description);
  }

  // The content in the root window, pixels, as the server has it.
  Rect content() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(user.display(), xid(), &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(user.display(), xid(), DefaultRootWindow(user.display()), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
  }

  // For a look at the screen: PIM_TEST_SCREENSHOT_DIR=/tmp/shots.
  static void screenshot(const std::string &name) {
    if (const char *dir = std::getenv("PIM_TEST_SCREENSHOT_DIR"))
      std::system(("xwd -root -silent | convert xwd:- " + std::string(dir) + "/" + name + ".png").c_str());
  }

  void extents() { window->nativeWindow()->frameExtents(&left, &right, &top, &bottom); }

  XSizeHints normalHints() {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(user.display(), xid(), &hints, &supplied);
    return hints;
  }

  Owner owner;
  PimGraphicsWindow *window = nullptr;
  pim::test::XUser user;
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

TEST_F(PLACEMENT_TEST, APositionPlacesTheContentNotTheFrame) {
  struct Case {
    const char *json;
    int x, y;  // pixels
  } cases[] = {
      {R"([{"left":100,"top":50}])", 100 * scale, 50 * scale},
      {R"([{"left":300,"top":120,"unit":"pixels"}])", 300, 120},
      {R"([{"left":40,"top":200}])", 40 * scale, 200 * scale},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    apply(c.json);
    EXPECT_TRUE(eventually([&] { return content().x == c.x && content().y == c.y; })) << content();
    screenshot("position-" + std::to_string(c.x) + "-" + std::to_string(c.y));
    // The window knows it is there, in points.
    EXPECT_TRUE(eventually([&] {
      return window->contentRectCached().x == double(c.x) / scale && window->contentRectCached().y == double(c.y) / scale;
    }));
  }
}

// A dock along the top edge takes its strip out of the work area: the frame is centred in what
// is left.
TEST_F(PLACEMENT_TEST, AScreenGivenWhileWindowedCentresTheFrameOnTheWorkArea) {
  Display *d = user.display();
  const int dockHeight = 100 * scale;
  XSetWindowAttributes attributes{};
  ::Window dock = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1280 * scale, dockHeight, 0, CopyFromParent,
                                InputOutput, CopyFromParent, 0, &attributes);
  Atom dockType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, dock, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&dockType), 1);
  long strut[12] = {0, 0, dockHeight, 0, 0, 0, 0, 0, 0, 1280L * scale - 1, 0, 0};
  XChangeProperty(d, dock, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(strut), 12);
  XMapWindow(d, dock);
  XSync(d, False);
  pim::display::Output screen = pim::display::getOutputs().outputs.at(0);
  ASSERT_TRUE(eventually([&] { return pim::display::visibleArea(screen).height == screen.height - dockHeight; }));

  apply(R"([{"width":600,"height":400}])");
  ASSERT_TRUE(eventually([&] { return content().width == 600 * scale && content().height == 400 * scale; }));
  apply(R"([{"fullScreen":false,"screen":{"type":"primary"}}])");
  extents();
  int frameWidth = 600 * scale + int(left + right), frameHeight = 400 * scale + int(top + bottom);
  int expectedX = (1280 * scale - frameWidth) / 2 + int(left);
  int expectedY = dockHeight + (800 * scale - dockHeight - frameHeight) / 2 + int(top);
  EXPECT_TRUE(eventually([&] {
    return std::abs(content().x - expectedX) <= 1 && std::abs(content().y - expectedY) <= 1;
  })) << content() << " vs +" << expectedX << "+" << expectedY;
  screenshot("centred");
  EXPECT_FALSE(window->isFullScreen());
  XDestroyWindow(d, dock);
  XSync(d, False);
}

// A window manager that honours the aspect hint would make a 4:3 window 1280 x 960 points on
// this 1280 x 800 screen; the kiosk window covers the screen exactly and letterboxes.
TEST_F(PLACEMENT_TEST, KioskModeGoesWithoutTheSizeHintsAndLeavingRestoresThem) {
  PimGraphicsWindow::setSystemFullScreenMode(false);
  window->setAspectRatio(400, 300);
  ASSERT_TRUE(eventually([&] { return normalHints().flags & PAspect; }));
  ASSERT_TRUE(eventually([&] { return content().width == 400 * scale && content().height == 300 * scale; }))
      << content();
  Rect windowed = content();

  window->setFullScreen(true, std::nullopt);
  ASSERT_TRUE(window->isFullScreen());
  EXPECT_TRUE(eventually([&] { return content() == Rect{0, 0, 1280 * scale, 800 * scale}; })) << content();
  // Letterboxed: 1067 x 800 points of picture between black bars, top and bottom rows included.
  struct Pixel {
    int x, y;
    uint32_t rgb;
  } pixels[] = {{0, 400, 0}, {100, 400, 0}, {120, 400, frameColour}, {640, 0, frameColour},
                {640, 799, frameColour}, {1160, 400, frameColour}, {1180, 400, 0}, {1279, 400, 0}};
  EXPECT_TRUE(eventually([&] {
    window->contentView().layer()->setNeedsDisplay();
    PimEventLoop_processEvent(PimEventLoop_RunOnce);
    for (const Pixel &p : pixels)
      if (user.rootPixel(p.x * scale, p.y * scale) != p.rgb) return false;
    return true;
  })) << std::hex << user.rootPixel(0, 400 * scale) << " " << user.rootPixel(640 * scale, 799 * scale);
  screenshot("kiosk");
  XSizeHints hints = normalHints();
  EXPECT_FALSE(hints.flags & (PAspect | PMinSize | PMaxSize)) << hints.flags;

  window->setFullScreen(false, std::nullopt);
  EXPECT_TRUE(eventually([&] { return content() == windowed; })) << content() << " vs " << windowed;
  hints = normalHints();
  ASSERT_TRUE(hints.flags & PAspect);
  EXPECT_EQ(hints.min_aspect.x, 400);
  EXPECT_EQ(hints.min_aspect.y, 300);
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 5 * scale);
}

// Both modes: the window manager's full screen, left by Escape, and the kiosk's.
TEST_F(PLACEMENT_TEST, ANonResizableWindowGetsItsSizeBackWhenFullScreenEnds) {
  for (bool system : {true, false}) {
    SCOPED_TRACE(system ? "the window manager's full screen" : "kiosk");
    PimGraphicsWindow::setSystemFullScreenMode(system);
    apply(R"([{"width":500,"height":300},{"resizable":false}])");
    ASSERT_TRUE(eventually([&] { return content().width == 500 * scale && content().height == 300 * scale; }))
        << content();
    apply(R"([{"left":60,"top":80}])");
    ASSERT_TRUE(eventually([&] { return content().x == 60 * scale && content().y == 80 * scale; })) << content();
    Rect windowed = content();

    window->setFullScreen(true, std::nullopt);
    ASSERT_TRUE(eventually([&] {
      return !window->isTransitioningFullScreen() && content() == Rect{0, 0, 1280 * scale, 800 * scale};
    })) << content();

    user.focus(xid());
    user.key(XK_Escape);
    ASSERT_TRUE(eventually([&] { return !window->isFullScreen(); }));
    EXPECT_TRUE(eventually([&] { return !window->isTransitioningFullScreen() && content() == windowed; }))
        << content() << " vs " << windowed;
    XSizeHints hints = normalHints();
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << hints.flags;
    EXPECT_EQ(hints.min_width, 500 * scale);
    EXPECT_EQ(hints.max_width, 500 * scale);
    EXPECT_EQ(hints.min_height, 300 * scale);
    EXPECT_EQ(hints.max_height, 300 * scale);
    apply(R"([{"resizable":true}])");
  }
}

}  // namespace
