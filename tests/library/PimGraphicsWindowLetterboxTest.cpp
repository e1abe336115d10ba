// The drawing layer's viewport: letterboxed in full screen, the windowed size when the window
// isn't resizable, and the display's scale from Xft.dpi. The screen is 2880 x 1800 pixels at
// Xft.dpi 192 (2 pixels a point), on an Xvfb of this program's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "library/PimGraphicsWindow.h"
#include "library/PimScreenCommon.h"
#include "platform/app/PimApp.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlContext.h"
#include "platform/gl/PimGlPool.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimSolidSurface.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/fixtures/PimShownWindow.h"
#include "type/PimWindowDescription.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include "tests/fixtures/PimXTest.h"

namespace {

// Checks where the drawing layer puts its frame, first as plain arithmetic on a table of cases and
// then on a real screen. In the window tests the layer's resize callback stores the wanted size in
// Owner, drawFrame returns a solid surface of that size, and drawnAs reads pixels back from the
// root window to find the edges between colour and black. The display is requested once, during
// static initialization, and shared, so a test that changes its resources has to put them back.
pim::test::PrivateDisplay *privateDisplay =
    pim::test::addPrivateDisplay({.width = 2880, .height = 1800, .resources = "Xft.dpi:\t192\n"});

TEST(PimGraphicsLayerViewport, FollowsFullScreenTheAspectRatioAndResizability) {
  struct Case {
    const char *what;
    // In order: the frame's size in pixels, full screen, the aspect's two sides (0 for no lock),
    // resizable, the windowed size, and last the screen's size, which bounds an outsized window
    // and is left out where it plays no part.
    PimGraphicsFrameGeometry geometry;
    // Here y counts from the bottom: showing the top 1800 rows of a window 16384 high gives 16384
    // - 1800 = 14584.
    PimGraphicsViewport expected;
  };
  // At 4:3 the height limits: 1800 * 4 / 3 = 2400 wide, leaving (2880 - 2400) / 2 = 240 on each
  // side. At 2:1 the width limits: 2880 / 2 = 1440 high, leaving 180 above and below. The odd size
  // 1001 x 601 would be centred at 939.5 and 599.5, and the expected 940 and 600 fix the rounding
  // as upwards.
  const Case cases[] = {
      {"windowed", {1024, 768, false, 4, 3, true, 0, 0}, {0, 0, 1024, 768}},
      {"4:3 on 2880 x 1800", {2880, 1800, true, 4, 3, true, 0, 0}, {240, 0, 2400, 1800}},
      {"2:1 on 2880 x 1800", {2880, 1800, true, 2, 1, true, 0, 0}, {0, 180, 2880, 1440}},
      {"no aspect lock", {2880, 1800, true, 0, 0, true, 0, 0}, {0, 0, 2880, 1800}},
      {"not resizable", {2880, 1800, true, 4, 3, false, 1001, 601}, {940, 600, 1001, 601}},
      // A window far larger than its screen: a screen's worth, where its top left shows.
      {"16384 x 16384 on 2880 x 1800", {16384, 16384, false, 0, 0, true, 0, 0, 2880, 1800}, {0, 14584, 2880, 1800}},
      {"wider than the screen only", {4000, 700, false, 0, 0, true, 0, 0, 2880, 1800}, {0, 0, 2880, 700}},
      {"within the bound", {1024, 768, false, 0, 0, true, 0, 0, 2880, 1800}, {0, 0, 1024, 768}},
  };
  for (const Case &c : cases) EXPECT_EQ(PimGraphicsLayer::viewportFor(c.geometry), c.expected) << c.what;
}

// Frames of one flat colour at the size the layer asks for.
struct Owner {
  // Zero until the resize callback has run; drawFrame then returns no surface.
  std::atomic<uint32_t> width{0}, height{0};
  std::atomic<int> backingUpdates{0};
  // Starts at a value that is no scale, so a wait for 1 can't be met before the callback has come.
  std::atomic<float> lastBacking{0};
};

PimIoSurface drawFrame(void *userData) {
  auto *owner = static_cast<Owner *>(userData);
  uint32_t width = owner->width, height = owner->height;
  if (!width || !height) return nullptr;
  return PimTest_makeSolidSurface(width, height, 0x2080c0);
}

// Screens are measured in points: 2880 x 1800 pixels at two pixels a point.
TEST(PimScreenAtScale2, IsMeasuredInPointsAt144Dpi) {
  ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
  PimScreen selectors[] = {PimScreen_makeFromString("{\"type\":\"primary\"}"),
                           PimScreen_makeFromString("{\"type\":\"active\"}")};
  for (PimScreen selector : selectors) {
    PimScreen_retain(selector);
    PimScreen screen{};
    ASSERT_TRUE(PimScreen_realize(selector, &screen));
    PimScreen_retain(screen);
    EXPECT_TRUE(screen.isRealized);
    EXPECT_EQ(screen.width, 1440);
    EXPECT_EQ(screen.height, 900);
    // 72 points to the inch at two pixels a point, not the 192 of Xft.dpi.
    EXPECT_EQ(screen.dpiHorizontal, 144);
    EXPECT_EQ(screen.dpiVertical, 144);
    char *summary = PimScreen_getSummary(screen);
    EXPECT_NE(std::string(summary).find("<div>1440 x 900 points</div><div>144 x 144 DPI</div>"), std::string::npos)
        << summary;
    free(summary);
    PimScreen_release(screen);
    PimScreen_release(selector);
  }
}

class PimGraphicsWindowLetterboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    PimApp_init(true);
    PimGraphicsWindow::setSystemFullScreenMode(false);
    PimGraphicsLayer::Callbacks callbacks;
    callbacks.resize = [](void *userData, uint32_t width, uint32_t height) {
      static_cast<Owner *>(userData)->width = width;
      static_cast<Owner *>(userData)->height = height;
    };
    callbacks.updateBacking = [](void *userData, float factor) {
      ++static_cast<Owner *>(userData)->backingUpdates;
      static_cast<Owner *>(userData)->lastBacking = factor;
    };
    callbacks.draw = drawFrame;
    // A plain pointer into the fixture, valid for the callbacks because TearDown closes the window
    // before the fixture's members are destroyed.
    callbacks.userData = &owner;
    window = PimGraphicsWindow::make(callbacks);
    ASSERT_NE(window, nullptr);
    PimRetain(window);
    ASSERT_TRUE(pim::test::showUntilMapped(window, user.display()));
  }
  void TearDown() override {
    pim::test::closeWindow(window);
    PimGraphicsWindow::setSystemFullScreenMode(std::nullopt);
  }

  static bool eventually(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }
  ::Window xid() const { return ::Window(window->xWindow()); }

  // Sizes in the JSON are in points unless a unit is given: 500 x 300 becomes 1000 x 600 pixels on
  // this display.
  void apply(const char *json) {
    PimWindowDescription description = PimWindowDescription_makeFromString(json);
    PimRetain(description);
    window->setProperties(description);
    PimRelease(description);
  }

  // Device pixels as the server has them, whereas contentRectCached is in points.
  std::pair<int, int> pixelSize() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(user.display(), xid(), &attributes);
    return {attributes.width, attributes.height};
  }

  struct Pixel {
    int x, y;
    unsigned long rgb;
  };
  // Draws until the viewport is the one wanted and the screen shows the pixels (the frame before
  // may share some of them, so all are waited for).
  ::testing::AssertionResult drawnAs(const PimGraphicsViewport &wanted, std::initializer_list<Pixel> pixels) {
    // Each try asks for a new draw and serves one round of events. The viewport is compared first,
    // so pixels are read only once the layout is right.
    bool shown = eventually([&] {
      window->contentView().layer()->setNeedsDisplay();
      PimEventLoop_processEvent(PimEventLoop_RunOnce);
      if (window->contentView().viewport() != wanted) return false;
      for (const Pixel &p : pixels)
        if (user.rootPixel(p.x, p.y) != p.rgb) return false;
      return true;
    });
    if (shown) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    PimGraphicsViewport v = window->contentView().viewport();
    failure << "viewport " << v.x << "," << v.y << " " << v.width << "x" << v.height << ";";
    // Read afresh after the wait, so the message can differ from what the last failed try saw.
    for (const Pixel &p : pixels) failure << " (" << p.x << "," << p.y << ") " << std::hex << user.rootPixel(p.x, p.y) << std::dec;
    return failure;
  }

  Owner owner;
  PimGraphicsWindow *window = nullptr;
  pim::test::XUser user;
};

TEST_F(PimGraphicsWindowLetterboxTest, XftDpi192GivesTwoPixelsAPoint) {
  EXPECT_EQ(window->backingScaleFactor(), 2);
  // 1024 x 768 points.
  EXPECT_TRUE(eventually([&] { return pixelSize() == std::make_pair(2048, 1536); }));
  EXPECT_EQ(window->contentRectCached().width, 1024);
  EXPECT_EQ(window->contentRectCached().height, 768);

  // A size in pixels is half as many points, and the window keeps those pixels.
  apply(R"([{"width":800,"height":600,"unit":"pixels"}])");
  EXPECT_TRUE(window->maintainsPixelSizeWhenBackingChanges());
  EXPECT_TRUE(eventually([&] { return pixelSize() == std::make_pair(800, 600); }));
  EXPECT_TRUE(eventually([&] { return window->contentRectCached().width == 400; }));
  // The window's size on the server doesn't show that the layer knows it, so this waits for the
  // resize callback to deliver the same pixels.
  EXPECT_TRUE(eventually([&] {
    window->contentView().layer()->setNeedsDisplay();
    PimEventLoop_processEvent(PimEventLoop_RunOnce);
    return owner.width == 800u && owner.height == 600u;
  }));

  // The resources change to 96 dpi: the owner hears of the new scale, the pixels stay.
  Display *d = user.display();
  const char resources[] = "Xft.dpi:\t96\n";
  // X clients find the resources in this root window property, and replacing it sends a
  // PropertyNotify to those that listen. The length leaves out the array's closing null.
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(resources), int(sizeof resources - 1));
  XSync(d, False);
  EXPECT_TRUE(eventually([&] {
    window->contentView().layer()->setNeedsDisplay();
    PimEventLoop_processEvent(PimEventLoop_RunOnce);
    return owner.lastBacking == 1.f;
  }));
  EXPECT_EQ(window->backingScaleFactorCached(), 1);
  // The scale fell from 2 to 1, so the same 800 pixels are now 800 points instead of 400.
  EXPECT_TRUE(eventually([&] { return window->contentRectCached().width == 800; }));
  EXPECT_EQ(pixelSize(), std::make_pair(800, 600));
  const char back[] = "Xft.dpi:\t192\n";
  // Later tests expect two pixels a point. The checks above are EXPECTs, which don't return on
  // failure, so this restore is still reached.
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(back), int(sizeof back - 1));
  XSync(d, False);
}

// Full screen on 2880 x 1800 pixels: bars black, the frame 1:1 between.
TEST_F(PimGraphicsWindowLetterboxTest, FullScreenLetterboxesToTheAspectRatioPixelForPixel) {
  window->setFullScreen(true, std::nullopt);
  ASSERT_TRUE(window->isFullScreen());
  EXPECT_TRUE(eventually([&] { return pixelSize() == std::make_pair(2880, 1800); }));

  window->setAspectRatio(400, 300);  // 4:3 (both sides below 5 would be raised to 5)
  // The probes sit on both sides of each vertical edge: 239 is black and 240 coloured, and as 240
  // + 2400 = 2640, column 2639 is the last coloured one.
  EXPECT_TRUE(drawnAs({240, 0, 2400, 1800}, {{0, 900, 0x000000}, {239, 900, 0x000000}, {240, 900, 0x2080c0},
                                              {240, 0, 0x2080c0}, {2639, 1799, 0x2080c0}, {2640, 900, 0x000000},
                                              {2879, 900, 0x000000}}));
  EXPECT_EQ(owner.width, 2400u);
  EXPECT_EQ(owner.height, 1800u);
  // Optional: the command's result is ignored, so a missing tool doesn't fail the test.
  if (const char *shot = std::getenv("PIM_TEST_SCREENSHOT"))
    std::system((std::string("xwd -root -silent | convert xwd:- ") + shot).c_str());

  // 2:1 is wider than the screen's 8:5, so the bars move from the sides to the top and bottom, and
  // rows 180 to 1619 are coloured.
  window->setAspectRatio(20, 10);
  EXPECT_TRUE(drawnAs({0, 180, 2880, 1440},
                      {{1440, 179, 0x000000}, {1440, 180, 0x2080c0}, {0, 1619, 0x2080c0}, {1440, 1620, 0x000000}}));

  // Not resizable when windowed: the windowed size, centred, whatever the aspect.
  window->setFullScreen(false, std::nullopt);
  apply(R"([{"width":500,"height":300},{"resizable":false}])");
  // This windowed size is what full screen centres next, so it has to settle first: (2880 - 1000)
  // / 2 = 940 and (1800 - 600) / 2 = 600. The 2:1 aspect set above is still in force and must have
  // no effect.
  ASSERT_TRUE(eventually([&] { return pixelSize() == std::make_pair(1000, 600); }));
  window->setFullScreen(true, std::nullopt);
  EXPECT_TRUE(drawnAs({940, 600, 1000, 600},
                      {{939, 900, 0x000000}, {940, 900, 0x2080c0}, {1939, 900, 0x2080c0}, {1940, 900, 0x000000},
                       {1440, 599, 0x000000}, {1440, 600, 0x2080c0}}));
}

}  // namespace
