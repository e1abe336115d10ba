// The render-image-to-window node on the private Xvfb. The test's thread is the main thread: it
// drives the main-thread loop while a worker plays the composition's part.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "node/pim.image/pim.image.render.window2.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimX11Fixture.h"
#include "tests/fixtures/PimMainLoop.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::mutex firedMutex;
std::vector<PimRenderedLayers> fired;  // retained
void onUpdated(PimRenderedLayers layers) {
  PimRenderedLayers_retain(layers);
  std::lock_guard lock(firedMutex);
  fired.push_back(layers);
}
std::size_t firedCount() {
  std::lock_guard lock(firedMutex);
  return fired.size();
}
void releaseFired() {
  std::lock_guard lock(firedMutex);
  for (auto layers : fired) PimRenderedLayers_release(layers);
  fired.clear();
}

using pim::test::serveMainLoopUntil;

using pim::test::offMainThread;

class PimImageRenderWindowNodeTest : public PimX11Test {
 protected:
  void SetUp() override {
    PimX11Test::SetUp();
    if (HasFatalFailure()) return;
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    releaseFired();
    if (x) XCloseDisplay(x);
  }

  // The pixel at the centre of the window's content as 0xRRGGBB; 0xffffffff when unreadable.
  unsigned long centrePixel(PimWindowOpenGl window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, Window(window->xWindow()), &attributes) || attributes.map_state != IsViewable)
      return 0xffffffff;
    XImage *image =
        XGetImage(x, Window(window->xWindow()), attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xffffffff;
    unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
  }

  // A node as the composition starts one, off the main thread (where its window can be made).
  static void *startedNode() {
    void *node = nullptr;
    offMainThread([&] {
      node = pim_image_render_window2__nodeInstanceInit();
      PimRetain(node);  // as the composition does
      pim_image_render_window2__nodeInstanceTriggerStart(&node, onUpdated);
    });
    return node;
  }

  // Stops the node and lets it and the image go, as the composition does.
  static void stopAndRelease(void *&node, PimImage image) {
    offMainThread([&] {
      pim_image_render_window2__nodeInstanceTriggerStop(&node);
      pim_image_render_window2__nodeInstanceFini(&node);
      PimRelease(node);
      PimImage_release(image);
    });
  }

  static bool near(unsigned long pixel, unsigned long expected) {
    for (int shift : {0, 8, 16}) {
      const int a = int((pixel >> shift) & 0xff), b = int((expected >> shift) & 0xff);
      if (a - b > 1 || b - a > 1) return false;
    }
    return true;
  }

  Display *x = nullptr;
};

TEST(PimImageRenderWindowDetailsTest, ModuleDetailsParse) {
  json_object *js = json_tokener_parse(pim_image_render_window2__moduleDetails);
  ASSERT_NE(js, nullptr);
  json_object *title = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(js, "title", &title));
  EXPECT_STREQ(json_object_get_string(title), "Render Image to Window");
  json_object_put(js);
}

// The image reaches the window through the layer; the window's size comes back through the trigger.
TEST_F(PimImageRenderWindowNodeTest, ShowsTheImageAndReportsTheWindow) {
  const std::size_t liveBefore = PimHeap_getLiveCount();
  void *node = startedNode();
  PimImage image = nullptr;
  offMainThread([&] {
    image = PimImage_makeColorImage(PimColor{1, 0, 0, 1}, 64, 48);
    PimImage_retain(image);
  });
  ASSERT_NE(node, nullptr);
  ASSERT_NE(image, nullptr);
  auto *context = static_cast<pim_image_render_window2_Instance *>(node);
  ASSERT_NE(context->window, nullptr);
  EXPECT_NE(context->sceneRenderer, nullptr);  // the window's init ran before init returned
  EXPECT_NE(context->quad, nullptr);
  EXPECT_TRUE(serveMainLoopUntil([] { return firedCount() >= 1; }));

  // Redraws are throttled, so keep sending the image as the display refresh would.
  EXPECT_TRUE(serveMainLoopUntil([&] {
    offMainThread([&] { pim_image_render_window2__nodeInstanceEvent(&node, image, nullptr, false, onUpdated); });
    return near(centrePixel(context->window), 0xff0000);
  })) << std::hex << centrePixel(context->window);

  stopAndRelease(node, image);
  releaseFired();
  EXPECT_TRUE(serveMainLoopUntil([&] { return PimHeap_getLiveCount() == liveBefore; }))
      << PimHeap_getLiveCount() << " live, " << liveBefore << " before";
}

// An 8-bit image of the window's own size reaches the window unchanged, byte for byte.
TEST_F(PimImageRenderWindowNodeTest, AnImageOfTheWindowsSizeIsShownExactly) {
  void *node = startedNode();
  ASSERT_NE(node, nullptr);
  auto *context = static_cast<pim_image_render_window2_Instance *>(node);
  ASSERT_NE(context->window, nullptr);
  XWindowAttributes attributes{};
  ASSERT_TRUE(serveMainLoopUntil([&] {
    return XGetWindowAttributes(x, Window(context->window->xWindow()), &attributes) &&
           attributes.map_state == IsViewable;
  }));
  const int w = attributes.width, h = attributes.height;
  // Rows bottom first, as GL has them; every pixel distinct in its row and column.
  std::vector<uint8_t> bgra;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bgra.insert(bgra.end(), {uint8_t(x * 3), uint8_t(y * 5), uint8_t((x ^ y) & 0xff), 255});
  auto *pixels = static_cast<uint8_t *>(std::malloc(bgra.size()));
  std::memcpy(pixels, bgra.data(), bgra.size());
  PimImage image = nullptr;
  offMainThread([&] {
    image = PimImage_makeFromBuffer(pixels, GL_BGRA, uint64_t(w), uint64_t(h), PimImageColorDepth_8,
                                    [](void *p) { std::free(p); });
    PimImage_retain(image);
  });
  ASSERT_NE(image, nullptr);
  auto shown = [&] {
    XImage *got = XGetImage(x, Window(context->window->xWindow()), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!got) return false;
    bool same = true;
    for (int row = 0; row < h && same; ++row)
      for (int column = 0; column < w && same; ++column) {
        const uint8_t *p = &bgra[(std::size_t(h - 1 - row) * std::size_t(w) + std::size_t(column)) * 4];
        same = (XGetPixel(got, column, row) & 0xffffff) == ((unsigned long)p[2] << 16 | (unsigned long)p[1] << 8 | p[0]);
      }
    XDestroyImage(got);
    return same;
  };
  EXPECT_TRUE(serveMainLoopUntil([&] {
    offMainThread([&] { pim_image_render_window2__nodeInstanceEvent(&node, image, nullptr, false, onUpdated); });
    return shown();
  }));

  stopAndRelease(node, image);
  releaseFired();
}

// Without a window (made on the main thread, where windows can't be made) every entry is safe.
TEST_F(PimImageRenderWindowNodeTest, WithoutAWindowEveryEntryDoesNothing) {
  const std::size_t liveBefore = PimHeap_getLiveCount();
  void *node = pim_image_render_window2__nodeInstanceInit();
  ASSERT_NE(node, nullptr);
  PimRetain(node);
  EXPECT_EQ(static_cast<pim_image_render_window2_Instance *>(node)->window, nullptr);
  pim_image_render_window2__nodeInstanceTriggerStart(&node, onUpdated);
  pim_image_render_window2__nodeInstanceEvent(&node, nullptr, nullptr, true, onUpdated);
  pim_image_render_window2__nodeInstanceTriggerStop(&node);
  pim_image_render_window2__nodeInstanceFini(&node);
  PimRelease(node);
  EXPECT_EQ(firedCount(), 0u);
  EXPECT_TRUE(serveMainLoopUntil([&] { return PimHeap_getLiveCount() == liveBefore; }));
}

}  // namespace
