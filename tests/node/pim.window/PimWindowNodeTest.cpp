// The window wrappers and window node classes on the private Xvfb. The test's thread is the
// main thread: it drives the main-thread loop while a worker plays the node's part.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "library/PimWindow.h"
#include "node/pim.window/pim.window.h"
#include "platform/app/PimApp.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "tests/fixtures/PimX11Fixture.h"
#include "tests/fixtures/PimMainLoop.h"
#include "type/PimWindowDescription.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Guards fired, which onUpdated appends to, the worker reads through latestFired and the main
// thread empties at the end of a test.
std::mutex firedMutex;
std::vector<PimRenderedLayers> fired;  // retained
// The retain lets the layers outlive this call. Whoever empties fired has to release each entry
// once: the end of MakeDescribeMeasureClose, or TearDown if a test stops early.
void onUpdated(PimRenderedLayers layers) {
  PimRenderedLayers_retain(layers);
  std::lock_guard lock(firedMutex);
  fired.push_back(layers);
}
// Hands out the pointer without a retain of its own, so it holds only until fired is emptied. Null
// means no update has arrived yet.
PimRenderedLayers latestFired() {
  std::lock_guard lock(firedMutex);
  return fired.empty() ? nullptr : fired.back();
}

// Counts for the whole process: SetUp doesn't reset it, so the test's expectation of exactly 1
// relies on no earlier window having been made with onInit.
std::atomic<int> inits{0};
void onInit(void *, float) { ++inits; }

using pim::test::serveMainLoopUntil;

using pim::test::offMainThread;

// Opens an X connection of its own, so that a test can read the window's properties as another
// client would see them.
class PimWindowNodeTest : public PimX11Test {
 protected:
  void SetUp() override {
    PimX11Test::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // display would be opened all the same.
    if (HasFatalFailure()) return;
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    {
      // Finds entries only when a test returned early through an ASSERT; a test that ran to its
      // end has already emptied the list.
      std::lock_guard lock(firedMutex);
      for (auto layers : fired) PimRenderedLayers_release(layers);
      fired.clear();
    }
    if (x) XCloseDisplay(x);
  }

  // -1 while the window has no opacity property.
  double opacityOf(PimWindowOpenGl window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    double opacity = -1;
    // A missing property still gives Success, but with a count of 0, so the count decides. Xlib
    // hands out format 32 items as unsigned long, whatever its size, hence the cast; 0xffffffff
    // becomes 1.0.
    if (XGetWindowProperty(x, Window(window->xWindow()), XInternAtom(x, "_NET_WM_WINDOW_OPACITY", False), 0, 1,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      opacity = double(*reinterpret_cast<unsigned long *>(data)) / 0xffffffffu;
    if (data) XFree(data);
    return opacity;
  }

  Display *x = nullptr;
};

// Covers a null description, which gives a list of one, and an existing one, whose two entries
// stay in front of the new size.
TEST(PimWindowSize2Test, AppendsOneSizePropertyToACopy) {
  PimWindowDescription none = nullptr;
  pim_window_size2__nodeEvent(nullptr, 640, 480, PimCoordinateUnit_Pixels, &none);
  ASSERT_NE(none, nullptr);
  char *text = PimWindowDescription_getString(none);
  PimWindowDescription parsed = PimWindowDescription_makeFromString(text);
  std::free(text);
  PimRetain(none);
  PimRetain(parsed);
  // List positions start at 1: with a count of 1, the only entry is at 1.
  ASSERT_EQ(PimListGetCount_PimWindowProperty(none), 1u);
  PimWindowProperty size = PimListGetValue_PimWindowProperty(none, 1);
  EXPECT_EQ(size.type, PimWindowProperty_Size);
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 480);
  EXPECT_EQ(size.unit, PimCoordinateUnit_Pixels);

  PimWindowDescription two = PimWindowDescription_makeFromString(R"([{"title":"A"},{"resizable":false}])");
  PimRetain(two);
  PimWindowDescription three = nullptr;
  pim_window_size2__nodeEvent(two, 300, 200, PimCoordinateUnit_Points, &three);
  PimRetain(three);
  // The input still has two entries after the call, which shows that the size went into a copy.
  EXPECT_EQ(PimListGetCount_PimWindowProperty(two), 2u);
  ASSERT_EQ(PimListGetCount_PimWindowProperty(three), 3u);
  EXPECT_EQ(PimListGetValue_PimWindowProperty(three, 1).type, PimWindowProperty_Title);
  EXPECT_EQ(PimListGetValue_PimWindowProperty(three, 2).type, PimWindowProperty_Resizable);
  EXPECT_EQ(PimListGetValue_PimWindowProperty(three, 3).type, PimWindowProperty_Size);
  EXPECT_EQ(PimListGetValue_PimWindowProperty(three, 3).width, 300);
  for (auto d : {none, parsed, two, three}) PimRelease(d);
}

TEST(PimWindowDetailsTest, ModuleDetailsParse) {
  for (const char *details : {pim_window_size2__moduleDetails, pim_window_get_dimensions3__moduleDetails}) {
    json_object *js = json_tokener_parse(details);
    EXPECT_NE(js, nullptr) << details;
    json_object_put(js);
  }
}

TEST(PimWindowDimensionsTest, NothingBeforeTheWindowReportsASize) {
  void *instance = pim_window_get_dimensions3__nodeInstanceInit();
  PimRetain(instance);  // as the composition does
  PimRenderedLayers empty = PimRenderedLayers_makeEmpty();
  PimRenderedLayers_retain(empty);
  // The sevens are markers: a node that wrote a zero size without firing its event would fail the
  // width check.
  PimPoint2d topLeft{7, 7}, bottomRight{7, 7};
  PimReal width = 7, height = 7, ratio = 7;
  bool e1 = false, e2 = false, e3 = false, e4 = false, e5 = false;
  pim_window_get_dimensions3__nodeInstanceEvent(&instance, empty, true, PimCoordinateUnit_Pixels, true, &topLeft, &e1,
                                                &bottomRight, &e2, &width, &e3, &height, &e4, &ratio, &e5);
  EXPECT_FALSE(e1 || e2 || e3 || e4 || e5);
  EXPECT_EQ(width, 7);
  pim_window_get_dimensions3__nodeInstanceFini(&instance);
  PimRelease(instance);
  PimRenderedLayers_release(empty);
}

// Made, sized and titled from a worker; the dimensions node reads the size in pixels; the close
// fades out and only then calls done; every heap value is let go.
TEST_F(PimWindowNodeTest, MakeDescribeMeasureClose) {
  // Taken before the test makes its first heap value, as the last check waits for the count to
  // come back to exactly this number.
  std::size_t liveBefore = PimHeap_getLiveCount();
  PimWindowOpenGl window = nullptr;
  offMainThread([&] {
    window = PimWindowOpenGl_make(onInit, nullptr, nullptr, nullptr, nullptr);
    if (window) PimRetain(window);
  });
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(inits.load(), 1);
  // Waits for the window to become opaque; until the property exists, opacityOf gives -1 and the
  // wait goes on.
  EXPECT_TRUE(serveMainLoopUntil([&] { return opacityOf(window) > 0.999; }));

  PimWindowDescription description = nullptr;
  PimWindowDescription titled = PimWindowDescription_makeFromString(R"([{"title":"Sized"}])");
  PimRetain(titled);
  pim_window_size2__nodeEvent(titled, 320, 200, PimCoordinateUnit_Pixels, &description);
  PimRetain(description);
  offMainThread([&] {
    PimWindowOpenGl_setProperties(window, description);
    PimWindowOpenGl_enableTriggers(window, onUpdated);
  });
  // The cached rectangle is polled while the loop is served, because the new size needn't be there
  // as soon as the worker's calls return.
  EXPECT_TRUE(serveMainLoopUntil([&] {
    PimGraphicsRect rect = window->contentRectCached();
    return rect.width == 320 && rect.height == 200;
  }));
  EXPECT_EQ(window->title(), "Sized");  // this is the main thread

  void *instance = pim_window_get_dimensions3__nodeInstanceInit();
  PimRetain(instance);  // as the composition does
  PimPoint2d topLeft{}, bottomRight{};
  PimReal width = 0, height = 0, ratio = 0;
  bool e1 = false, e2 = false, e3 = false, e4 = false, e5 = false;
  auto run = [&](PimCoordinateUnit unit) {
    // Cleared on each run, so that the flags tell only what this run fired.
    e1 = e2 = e3 = e4 = e5 = false;
    offMainThread([&] {
      pim_window_get_dimensions3__nodeInstanceEvent(&instance, latestFired(), true, unit, true, &topLeft, &e1,
                                                    &bottomRight, &e2, &width, &e3, &height, &e4, &ratio, &e5);
    });
  };
  // Ends the test here if no update has come, rather than measuring null layers.
  ASSERT_NE(latestFired(), nullptr);
  run(PimCoordinateUnit_Pixels);
  EXPECT_TRUE(e1 && e2 && e3 && e4 && e5);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_DOUBLE_EQ(ratio, 1.6);
  EXPECT_FLOAT_EQ(bottomRight.x - topLeft.x, 320);
  EXPECT_FLOAT_EQ(bottomRight.y - topLeft.y, 200);

  // Same size and unit as the run before: the instance remembers what it reported and fires
  // nothing.
  run(PimCoordinateUnit_Pixels);
  EXPECT_FALSE(e1 || e2 || e3 || e4 || e5);

  // The width spans 2 units, so the height is 2 * 200 / 320 = 1.25, with y from 0.625 at the top
  // to -0.625. The ratio fires again although it is still 1.6: a new unit counts as a change for
  // all five outputs.
  run(PimCoordinateUnit_Pim);
  EXPECT_TRUE(e1 && e2 && e3 && e4 && e5);
  EXPECT_EQ(width, 2);
  EXPECT_DOUBLE_EQ(height, 1.25);
  EXPECT_FLOAT_EQ(topLeft.x, -1);
  EXPECT_FLOAT_EQ(topLeft.y, 0.625f);
  EXPECT_FLOAT_EQ(bottomRight.y, -0.625f);
  pim_window_get_dimensions3__nodeInstanceFini(&instance);
  PimRelease(instance);

  std::atomic<bool> done{false};
  std::atomic<bool> doneBeforeReturn{false};
  offMainThread([&] {
    // Comes before the close; the emptying of fired further down counts on no more layers being
    // added.
    PimWindowOpenGl_disableTriggers(window);
    PimWindowOpenGl_close(window, [&] { done = true; });
    doneBeforeReturn = done.load();
  });
  EXPECT_FALSE(doneBeforeReturn.load());
  EXPECT_TRUE(serveMainLoopUntil([&] { return done.load(); }));
  EXPECT_TRUE(window->isClosed());
  EXPECT_TRUE(PimHeap_isLive(window));  // ours still holds it
  // Gives up the test's own reference, but the window lives on through the retained layers until
  // they are released below.
  PimRelease(window);
  {
    std::lock_guard lock(firedMutex);
    for (auto layers : fired) PimRenderedLayers_release(layers);
    fired.clear();
  }
  EXPECT_FALSE(PimHeap_isLive(window));  // the fired layers held it too
  PimRelease(description);
  PimRelease(titled);
  // Polled rather than compared once, so that values let go by work still waiting on the main loop
  // are counted too.
  EXPECT_TRUE(serveMainLoopUntil([&] { return PimHeap_getLiveCount() == liveBefore; }))
      << PimHeap_getLiveCount() << " live, " << liveBefore << " before";
}

// The blocking calls would wait for themselves on the main thread: refused, not hung.
TEST_F(PimWindowNodeTest, MainThreadCallsAreRefused) {
  EXPECT_EQ(PimWindowOpenGl_make(onInit, nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
