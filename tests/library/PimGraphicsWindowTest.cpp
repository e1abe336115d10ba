// The graphics window on the private Xvfb: its X geometry and hints, its properties, triggers
// and queries, and the frames its drawing layer shows. The test's thread is the main thread
// and drives the main-thread loop itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/PimGraphicsWindow.h"
#include "platform/app/PimApp.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlContext.h"
#include "platform/gl/PimGlPool.h"
#include "tests/fixtures/PimX11Fixture.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimShownWindow.h"
#include "tests/fixtures/PimSolidSurface.h"
#include "type/PimWindowDescription.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The triggers are plain functions with no user data argument, so what they saw has to live in
// globals. SetUp resets these for each test, or counts would carry over from one test to the next.
std::atomic<int> updatedCount{0};
std::atomic<PimWindowReference> updatedWindow{nullptr};
void onUpdated(PimRenderedLayers layers) {
  PimRenderedLayers_retain(layers);  // a new, unheld record: holding and dropping it frees it
  PimWindowReference window = nullptr;
  // The window is stored before the count goes up at the end, so a test that sees the new count
  // also sees the window that came with it. If the record has no window, the previous value stays.
  if (PimRenderedLayers_getWindow(layers, &window)) updatedWindow = window;
  PimRenderedLayers_release(layers);
  ++updatedCount;
}

std::atomic<int> showedCount{0};
void onShowed(PimWindowReference) { ++showedCount; }
std::atomic<int> requestedCount{0};
void onRequestedFrame(PimReal) { ++requestedCount; }

// What the owner's callbacks saw, and the colour its frames have.
struct Owner {
  int inits = 0;
  // Each size the layer has announced, oldest first; drawFrame makes its next frame at the last
  // one.
  std::vector<std::pair<uint32_t, uint32_t>> resizes;
  uint8_t red = 0x20, green = 0x80, blue = 0xc0;
  int draws = 0;
  // Kept only to compare addresses with what the pool hands out later; no reference is taken here.
  PimIoSurface last = nullptr;
};

// Draws nothing until the first resize has given it a size, though that attempt still counts in
// draws. The three channels are packed as 0xRRGGBB, so 0x20, 0x80 and 0xc0 become 0x2080c0, the
// form in which pixel() returns what is on screen.
PimIoSurface drawFrame(void *userData) {
  auto *owner = static_cast<Owner *>(userData);
  ++owner->draws;
  if (owner->resizes.empty()) return nullptr;
  auto [width, height] = owner->resizes.back();
  uint32_t rgb = (uint32_t(owner->red) << 16) | (uint32_t(owner->green) << 8) | uint32_t(owner->blue);
  owner->last = PimTest_makeSolidSurface(width, height, rgb);
  return owner->last;
}

// The lambdas capture nothing, so that they can serve as plain function pointers. All state goes
// through userData, which is the address of the caller's owner and not a copy.
PimGraphicsLayer::Callbacks callbacksFor(Owner &owner) {
  PimGraphicsLayer::Callbacks callbacks;
  callbacks.init = [](void *userData, float) { ++static_cast<Owner *>(userData)->inits; };
  callbacks.resize = [](void *userData, uint32_t width, uint32_t height) {
    static_cast<Owner *>(userData)->resizes.emplace_back(width, height);
  };
  callbacks.draw = drawFrame;
  callbacks.userData = &owner;
  return callbacks;
}

class PimGraphicsWindowTest : public PimX11Test {
 protected:
  void SetUp() override {
    PimX11Test::SetUp();
    // A failed ASSERT in the base class returns only from the base's SetUp, so the failure has to
    // be looked for here before going on.
    if (HasFatalFailure()) return;
    // A connection of the test's own: sizes, names and pixels are read back from the server
    // through it and not from what the window believes about itself.
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    updatedCount = 0;
    showedCount = 0;
    requestedCount = 0;
    updatedWindow = nullptr;
  }
  void TearDown() override {
    pim::test::closeWindow(window);
    // SetUp may have stopped before the connection was opened, and XCloseDisplay doesn't take
    // null.
    if (x) XCloseDisplay(x);
  }

  // Waiting has to run the main loop. X events and redraws are handled on this same thread, so a
  // test that merely slept would hold up the very thing it waits for.
  static bool eventually(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }

  void open(Owner &owner) {
    window = PimGraphicsWindow::make(callbacksFor(owner));
    ASSERT_NE(window, nullptr);
    // The test's own reference. The last test drops it by hand to see the window freed.
    PimRetain(window);
    ASSERT_TRUE(pim::test::showUntilMapped(window, x));
  }

  // Takes a JSON list with one object per group of properties. The description is held just for
  // the call and released as soon as setProperties returns.
  void apply(const char *json) {
    PimWindowDescription description = PimWindowDescription_makeFromString(json);
    PimRetain(description);
    window->setProperties(description);
    PimRelease(description);
  }

  std::pair<int, int> size() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, Window(window->xWindow()), &attributes);
    return {attributes.width, attributes.height};
  }

  std::string netWmName() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // The length of 1024 is in units of 32 bits, so up to 4096 bytes of title are read, while
    // count comes back in bytes for a text property. A missing property leaves data null, which
    // reads as an empty name.
    XGetWindowProperty(x, Window(window->xWindow()), XInternAtom(x, "_NET_WM_NAME", False), 0, 1024, False,
                       XInternAtom(x, "UTF8_STRING", False), &type, &format, &count, &remaining, &data);
    std::string name = data ? std::string(reinterpret_cast<char *>(data), count) : "";
    if (data) XFree(data);
    return name;
  }

  bool isChildOfRoot(uint64_t id) {
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists direct children and doesn't descend, so a window placed inside a window
    // manager's frame wouldn't be found here.
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    bool found = false;
    for (unsigned int i = 0; i < count; ++i) found |= children[i] == id;
    if (children) XFree(children);
    return found;
  }

  // The window's pixel at (px, py) as 0xRRGGBB.
  unsigned long pixel(int px, int py) {
    XImage *image = XGetImage(x, Window(window->xWindow()), px, py, 1, 1, AllPlanes, ZPixmap);
    // The failure value can't be mistaken for a colour, since real pixels are masked to 24 bits
    // below.
    if (!image) return 0xffffffff;
    unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
  }

  Display *x = nullptr;
  PimGraphicsWindow *window = nullptr;
};

TEST_F(PimGraphicsWindowTest, OpensWithItsDefaultsAndAnswersQueries) {
  Owner owner;
  open(owner);
  EXPECT_EQ(owner.inits, 1);
  EXPECT_EQ(size(), std::make_pair(int(PimGraphicsWindowDefaultWidth), 768));
  char *name = PimApp_getName();
  EXPECT_EQ(netWmName(), name);
  std::free(name);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x, Window(window->xWindow()), &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 5);
  EXPECT_EQ(hints.min_height, 5);

  apply(R"([{"title":"Pim Test Window"},{"width":640,"height":480},{"level":2}])");
  EXPECT_EQ(netWmName(), "Pim Test Window");
  ASSERT_TRUE(eventually([&] { return size() == std::make_pair(640, 480); }));
  // The server has the new size before the window has handled the event that reports it, so the
  // window's own answer needs a wait of its own.
  ASSERT_TRUE(eventually([&] {
    PimInteger w = 0, h = 0;
    PimWindowReference_getContentSize(window, &w, &h, nullptr);
    return w == 640 && h == 480;
  }));
  PimInteger w = 0, h = 0;
  float scale = 0;
  PimWindowReference_getContentSize(window, &w, &h, &scale);
  EXPECT_EQ(scale, 1.f);
  EXPECT_DOUBLE_EQ(PimWindowReference_getAspectRatio(window), 640. / 480.);
  // Level 2 floats the window; level 7 and unknown cursors change nothing.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char *data = nullptr;
  XGetWindowProperty(x, Window(window->xWindow()), XInternAtom(x, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM,
                     &type, &format, &count, &remaining, &data);
  ASSERT_EQ(count, 1u);
  // Xlib returns format 32 properties as an array of longs, even where a long has 64 bits, so the
  // data is read as Atom and not as uint32_t.
  EXPECT_EQ(reinterpret_cast<Atom *>(data)[0], XInternAtom(x, "_NET_WM_STATE_ABOVE", False));
  XFree(data);
  // The level that isn't accepted doesn't end the list: the cursor after it still takes effect,
  // and the window state keeps its single atom.
  apply(R"([{"level":7},{"cursor":"crosshair"}])");
  EXPECT_EQ(window->cursor(), PimCursor_Crosshair);
  XGetWindowProperty(x, Window(window->xWindow()), XInternAtom(x, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM,
                     &type, &format, &count, &remaining, &data);
  EXPECT_EQ(count, 1u);
  if (data) XFree(data);

  char *summary = PimWindowReference_getSummary(window);
  EXPECT_STREQ(summary, "Title: “Pim Test Window”");
  std::free(summary);
}

TEST_F(PimGraphicsWindowTest, PositionPutsTheContentsTopLeftCorner) {
  Owner owner;
  open(owner);
  apply(R"([{"left":100,"top":50}])");
  ASSERT_TRUE(eventually([&] {
    PimPoint2d p = PimWindowReference_getPosition(window);
    return p.x == 100 && p.y == 50;
  }));
  int rx = 0, ry = 0;
  ::Window child = None;
  // Translating the content's own origin (0, 0) to root coordinates gives its place on screen
  // whatever parent the window has, so the server confirms what the window reported.
  XTranslateCoordinates(x, Window(window->xWindow()), DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
  EXPECT_EQ(rx, 100);
  EXPECT_EQ(ry, 50);
}

TEST_F(PimGraphicsWindowTest, ResizeFiresTheUpdatedWindowTrigger) {
  Owner owner;
  open(owner);
  window->enableUpdatedWindowTrigger(onUpdated);
  EXPECT_EQ(updatedCount, 1);  // at once, so the composition learns the size
  EXPECT_EQ(updatedWindow.load(), PimWindowReference(window));
  apply(R"([{"width":320,"height":200}])");
  ASSERT_TRUE(eventually([&] { return updatedCount >= 2 && size() == std::make_pair(320, 200); }));
  PimInteger w = 0, h = 0;
  PimWindowReference_getContentSize(window, &w, &h, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  // A size set through properties counts as the user's, unlike the one the aspect ratio lock makes
  // for itself.
  EXPECT_TRUE(window->userResizedWindow());
  window->disableTriggers();
  // Read after the triggers are off, so that any later rise would come from a trigger that should
  // be silent.
  int before = updatedCount;
  apply(R"([{"width":330,"height":210}])");
  ASSERT_TRUE(eventually([&] { return size() == std::make_pair(330, 210); }));
  EXPECT_EQ(updatedCount, before);
}

TEST_F(PimGraphicsWindowTest, ShowedWindowAndRequestedFrameTriggersFire) {
  Owner owner;
  open(owner);
  window->enableShowedWindowTrigger(onShowed, onRequestedFrame);
  // The window is already on screen, so enabling the trigger fires it at once, before the loop
  // runs again.
  EXPECT_EQ(showedCount, 1);
  EXPECT_TRUE(eventually([&] { return requestedCount >= 3; }));
  window->disableTriggers();
  int after = requestedCount;
  // These turns give a frame request that was still under way the chance to show itself in the
  // count.
  for (int i = 0; i < 20; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  EXPECT_EQ(requestedCount, after);
}

TEST_F(PimGraphicsWindowTest, AspectRatioLockResizesOnceAndRefusesNarrowRatios) {
  Owner owner;
  open(owner);
  window->enableUpdatedWindowTrigger(onUpdated);
  window->setAspectRatio(400, 300);
  // One call came from enabling the trigger and one from setAspectRatio itself, as the loop hasn't
  // run in between.
  EXPECT_EQ(updatedCount, 2);
  ASSERT_TRUE(eventually([&] { return size() == std::make_pair(400, 300); }));
  // Lets the events of the lock's resize arrive first, so that they can't be taken for an effect
  // of the second call.
  for (int i = 0; i < 20; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  int before = updatedCount;
  window->setAspectRatio(400, 300);  // the same ratio again: nothing
  EXPECT_EQ(updatedCount, before);
  EXPECT_FALSE(window->userResizedWindow());  // the lock's own resize isn't the user's
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(x, Window(window->xWindow()), &hints, &supplied);
  EXPECT_TRUE(hints.flags & PAspect);
  EXPECT_EQ(hints.min_aspect.x, 400);
  EXPECT_EQ(hints.min_aspect.y, 300);

  testing::internal::CaptureStderr();
  // One ratio is far too tall and the other far too wide. Both get the same message, and neither
  // fires the trigger.
  apply(R"([{"aspectRatio":0.00009},{"aspectRatio":10001}])");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Error: Couldn't change window aspect ratio to 9e-05 since it's unrealistically narrow."),
            std::string::npos);
  EXPECT_NE(log.find("Error: Couldn't change window aspect ratio to 10001 since it's unrealistically narrow."),
            std::string::npos);
  EXPECT_EQ(updatedCount, before);
}

TEST_F(PimGraphicsWindowTest, ResizeWaitsForTheLeftButton) {
  Owner owner;
  open(owner);
  // Sends a made-up button event, so no real pointer is needed. The mask has to match the type,
  // because the server delivers a sent event to the clients that selected that mask.
  auto send = [&](int type) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.window = Window(window->xWindow());
    event.xbutton.button = Button1;
    XSendEvent(x, Window(window->xWindow()), False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
               &event);
    // The wait that follows reads only the window's own state and makes no request on x, so
    // without the flush the event could stay in Xlib's buffer.
    XFlush(x);
  };
  send(ButtonPress);
  ASSERT_TRUE(eventually([&] { return window->leftMouseDown(); }));
  window->scheduleResize(300, 200);
  window->scheduleResize(310, 210);  // only the latest waits
  // Enough turns for a resize that didn't wait to come through, which the unchanged default size
  // then rules out.
  for (int i = 0; i < 50; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  XSync(x, False);
  EXPECT_EQ(size(), std::make_pair(int(PimGraphicsWindowDefaultWidth), 768));
  send(ButtonRelease);
  ASSERT_TRUE(eventually([&] { return size() == std::make_pair(310, 210); }));
  window->scheduleResize(200, 100);  // no button down: at once
  ASSERT_TRUE(eventually([&] { return size() == std::make_pair(200, 100); }));
}

// Another client makes the window far larger than its screen: frames are rendered at no more
// than the screen's size, and show where the window's top left can be seen.
TEST_F(PimGraphicsWindowTest, AWindowFarLargerThanItsScreenRendersAScreensWorth) {
  Owner owner;
  open(owner);
  const auto screenWidth = uint32_t(DisplayWidth(x, DefaultScreen(x)));
  const auto screenHeight = uint32_t(DisplayHeight(x, DefaultScreen(x)));
  XResizeWindow(x, Window(window->xWindow()), 16384, 16384);
  XSync(x, False);
  ASSERT_TRUE(eventually([&] { return size() == std::make_pair(16384, 16384); }));
  // The layer may first announce the size the window opened with, so the wait is for one that
  // reaches the screen's height. The loop below then holds every announced size to the limit, not
  // just the last.
  ASSERT_TRUE(eventually([&] { return !owner.resizes.empty() && owner.resizes.back().second >= screenHeight; }));
  for (auto [width, height] : owner.resizes) {
    EXPECT_LE(width, screenWidth);
    EXPECT_LE(height, screenHeight);
  }
  EXPECT_EQ(owner.resizes.back(), std::make_pair(screenWidth, screenHeight));
  EXPECT_TRUE(eventually([&] { return pixel(10, 10) == 0x2080c0; })) << std::hex << pixel(10, 10);

  // The size the composition renders its images at, through the window's rendered layers.
  PimRenderedLayers layers = PimRenderedLayers_makeEmpty();
  PimRenderedLayers_retain(layers);
  PimRenderedLayers_setWindow(layers, PimWindowReference_make(window));
  PimRenderedLayers update = PimRenderedLayers_makeEmpty();
  PimRenderedLayers_retain(update);
  PimRenderedLayers_setWindow(update, PimWindowReference_make(window));
  // Both records name the same window. The dimensions are asked of the updated record and must
  // show the same limit as the layer's own resizes.
  PimRenderedLayers_update(layers, update, nullptr);
  uint64_t wide = 0, high = 0;
  ASSERT_TRUE(PimRenderedLayers_getRenderingDimensions(layers, &wide, &high, nullptr));
  EXPECT_EQ(wide, screenWidth);
  EXPECT_EQ(high, screenHeight);
  PimRenderedLayers_release(update);
  PimRenderedLayers_release(layers);
}

TEST_F(PimGraphicsWindowTest, ShowsTheOwnersFrameAndGivesItBackOnClose) {
  Owner owner;
  open(owner);
  apply(R"([{"width":96,"height":64}])");
  ASSERT_TRUE(eventually([&] { return size() == std::make_pair(96, 64); }));
  ASSERT_TRUE(eventually([&] { return !owner.resizes.empty() && owner.resizes.back() == std::make_pair(96u, 64u); }));
  ASSERT_TRUE(eventually([&] { return pixel(48, 32) == 0x2080c0; })) << std::hex << pixel(48, 32);
  // Opposite corners, to show that the frame fills the window and is neither shifted nor shrunk.
  // They need no wait, since the centre already has the frame's colour.
  EXPECT_EQ(pixel(0, 0), 0x2080c0u);
  EXPECT_EQ(pixel(95, 63), 0x2080c0u);
  PimGraphicsViewport viewport = window->contentView().viewport();
  EXPECT_EQ(viewport, (PimGraphicsViewport{0, 0, 96, 64}));

  // A new colour on the next redraw.
  owner.red = 0xff;
  owner.green = 0x00;
  owner.blue = 0x40;
  // The layer can't know that the owner's colour changed, so the redraw has to be asked for.
  window->contentView().layer()->setNeedsDisplay();
  ASSERT_TRUE(eventually([&] { return pixel(48, 32) == 0xff0040; })) << std::hex << pixel(48, 32);

  // Noted while the window is open: the id to look for among the root's children afterwards, and
  // the surface that is on screen now.
  uint64_t id = window->xWindow();
  PimIoSurface shown = owner.last;
  ASSERT_NE(shown, nullptr);
  window->close();
  XSync(x, False);
  EXPECT_FALSE(isChildOfRoot(id));
  int draws = owner.draws;
  // Three ways to ask for a frame, followed by turns of the loop for one that is put off; the draw
  // count must survive them all.
  window->contentView().layer()->setNeedsDisplay();
  window->contentView().layer()->display();
  window->draw();
  for (int i = 0; i < 20; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  EXPECT_EQ(owner.draws, draws);  // a closed window draws nothing
  // The frame it held went back to the pool: the pool hands the same surface out again.
  PimGlContext_perform([&](PimGlContextRef context) {
    // The request has the size of the frame shown, since a surface of another size couldn't be the
    // same one. Had the closed window kept its hold, the pool would have had to give a different
    // surface.
    PimIoSurface again = PimIoSurfacePool_use(context, 96, 64, nullptr);
    EXPECT_EQ(again, shown);
    PimIoSurfacePool_disuse(again, false);
  });

  PimWindowReference reference = window;
  PimRelease(window);
  // Cleared so that TearDown doesn't close a window that has been freed. The copy in reference
  // serves only to ask the heap about that address.
  window = nullptr;
  EXPECT_FALSE(PimHeap_isLive(reference));
}

}  // namespace
