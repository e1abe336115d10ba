// Window surfaces on a private Xvfb: what a frame puts on the window, presented through shared
// memory and by swapping buffers. Built twice: PIM_TEST_NO_SHARED_MEMORY runs it on a server
// without MIT-SHM, where surfaces must fall back to the swap.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlContext.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/support/PimLogCapture.h"

namespace {

#ifdef PIM_TEST_NO_SHARED_MEMORY
// The flag does two jobs: it tells the private server below whether to offer MIT-SHM, and it is
// the answer the tests expect when they ask whether shared memory was used.
constexpr bool serverSharesMemory = false;
#else
constexpr bool serverSharesMemory = true;
#endif

// Initialised before main, so the display is requested before a test runs. The tests that open a
// window check first that it came up, with display->ok().
auto *display = pim::test::addPrivateDisplay({.width = 1024, .height = 768, .sharedMemory = serverSharesMemory});

// A window of our own connection, mapped, and what it shows.
class TestWindow {
 public:
  // Returns once the window is viewable or waitFor gives up. If the display can't be opened, x_
  // stays null and the destructor has nothing to undo. Placed at 0,0, the test sizes fit the
  // 1024x768 screen, which XGetImage needs: it fails for an area that lies outside.
  TestWindow(int width, int height) : x_(XOpenDisplay(nullptr)) {
    if (!x_) return;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x808080;  // a frame that isn't put shows grey, not black
    window_ = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(x_, window_);
    // Xlib queues requests. XSync makes the server handle the create and map before the window's
    // id is handed to a surface.
    XSync(x_, False);
    waitFor([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(x_, window_, &a) && a.map_state == IsViewable;
    });
  }
  ~TestWindow() {
    if (!x_) return;
    XDestroyWindow(x_, window_);
    XCloseDisplay(x_);
  }
  TestWindow(const TestWindow &) = delete;
  TestWindow &operator=(const TestWindow &) = delete;

  unsigned long id() const { return window_; }
  void resize(int width, int height) {
    XResizeWindow(x_, window_, unsigned(width), unsigned(height));
    XSync(x_, False);
  }
  // BGRX rows, top first.
  std::vector<uint32_t> pixels(int width, int height) {
    std::vector<uint32_t> result;
    // XGetImage returns null on failure. The empty result then differs from the expected picture,
    // so a caller that polls simply tries again.
    XImage *image = XGetImage(x_, window_, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return result;
    // XGetPixel deals with the image's row padding and byte order. The mask drops the unused top
    // byte, leaving red << 16 | green << 8 | blue, the form the expected pictures use.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) result.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffff);
    XDestroyImage(image);
    return result;
  }

  // Tests the condition at once, then about every 10 ms for up to 20 seconds. Conditions may do
  // work, such as presenting a frame again. Callers that ignore the result compare the last state
  // themselves, so a timeout shows up as a wrong picture.
  template <typename F>
  static bool waitFor(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  Display *x_ = nullptr;
  Window window_ = 0;
};

// Four quadrants of distinct colours with a one-pixel white column and row at the lower left:
// a flip, a channel swap or an offset shows.
void drawPattern(int width, int height) {
  glViewport(0, 0, width, height);
  // glClear obeys the scissor box but not the viewport. A scissor left enabled would keep this
  // first clear from covering the whole frame.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  struct Box {
    int x, y, w, h;
    float r, g, b;
  };
  const int hw = width / 2, hh = height / 2;
  // GL counts y from the bottom, so red is the lower left quadrant. The white lines come last
  // because they overwrite the quadrants. For odd sizes the right and upper boxes take the extra
  // pixel: 401x157 gives hw 200 and hh 78, leaving 201 and 79.
  const Box boxes[] = {{0, 0, hw, hh, 1, 0, 0},       {hw, 0, width - hw, hh, 0, 1, 0},
                       {0, hh, hw, height - hh, 0, 0, 1}, {hw, hh, width - hw, height - hh, 1, 1, 0},
                       {3, 0, 1, height, 1, 1, 1},    {0, 2, width, 1, 1, 1, 1}};
  for (const Box &b : boxes) {
    glScissor(b.x, b.y, b.w, b.h);
    glClearColor(b.r, b.g, b.b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

// The pattern as the window shows it, top row first.
std::vector<uint32_t> expectedPattern(int width, int height) {
  std::vector<uint32_t> result;
  for (int row = 0; row < height; ++row) {
    // Turns a window row into GL's y. At height 200 the white line at y 2 is row 197, the third
    // from the bottom.
    const int y = height - 1 - row;
    for (int x = 0; x < width; ++x) {
      uint32_t colour;
      // White is tested first, as it is drawn last in drawPattern.
      if (x == 3 || y == 2)
        colour = 0xffffff;
      else if (y < height / 2)
        colour = x < width / 2 ? 0xff0000 : 0x00ff00;
      else
        colour = x < width / 2 ? 0x0000ff : 0xffff00;
      result.push_back(colour);
    }
  }
  return result;
}

// Presents the pattern at each size in turn (resizing the window between) and returns what
// the window showed at each.
std::vector<std::vector<uint32_t>> presentAtSizes(bool sharedMemory, const std::vector<std::pair<int, int>> &sizes,
                                                  bool *presentedThroughSharedMemory) {
  std::vector<std::vector<uint32_t>> shown;
  TestWindow window(sizes.front().first, sizes.front().second);
  // Set before the surface is made; the surface is then asked which way it really presents, since
  // the server may not allow the one requested.
  PimGlContext_setWindowsPresentThroughSharedMemory(sharedMemory);
  PimGlWindowSurfaceRef surface = PimGlWindowSurface_create(window.id());
  EXPECT_NE(surface, nullptr);
  // The result is empty here, so callers must check its size before indexing it. An ASSERT can't
  // be used in a function that returns a value.
  if (!surface) return shown;
  *presentedThroughSharedMemory = PimGlWindowSurface_presentsThroughSharedMemory(surface);
  for (auto [width, height] : sizes) {
    window.resize(width, height);
    const std::vector<uint32_t> expected = expectedPattern(width, height);
    std::vector<uint32_t> pixels;
    // The server copies the frame after the call returns, and a resize reaches the driver late.
    TestWindow::waitFor([&] {
      PimGlWindowSurface_perform(surface, [&] { drawPattern(width, height); });
      pixels = window.pixels(width, height);
      return pixels == expected;
    });
    // Stored even when the wait ran out, so that the caller's comparison fails on what the window
    // really showed.
    shown.push_back(pixels);
  }
  // The surface goes before the window it draws on, which is destroyed when this function returns.
  PimGlWindowSurface_destroy(surface);
  return shown;
}

// From each size to the next one side grows while the other shrinks, so buffers kept from the
// previous size would have the wrong shape. 401x157 is odd both ways.
const std::vector<std::pair<int, int>> sizes{{320, 200}, {401, 157}, {64, 300}};

// First: the fallback is logged once per process.
#ifdef PIM_TEST_NO_SHARED_MEMORY
TEST(PimGlWindowSurface, FallsBackToTheSwapWithoutMitShmAndSaysSoOnce) {
  ASSERT_TRUE(display->ok()) << display->error();
  ASSERT_TRUE(PimGlContext_isAvailable());
  // Must be read before presentAtSizes, which overwrites the setting.
  ASSERT_TRUE(PimGlContext_windowsPresentThroughSharedMemory()) << "llvmpipe would present through shared memory";
  PimLogCapture log;
  for (int i = 0; i < 2; ++i) {
    bool usedSharedMemory = true;
    // usedSharedMemory starts true, so a surface that was never created can't pass the check
    // below.
    const auto shown = presentAtSizes(true, {{200, 120}}, &usedSharedMemory);
    EXPECT_FALSE(usedSharedMemory);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0] == expectedPattern(200, 120));
  }
  std::size_t fallbacks = 0;
  for (const PimLogRecord &record : log.records())
    fallbacks += std::strstr(record.message.c_str(), "Windows are presented by swapping buffers: the X display has "
                                                     "no MIT-SHM.") != nullptr;
  EXPECT_EQ(fallbacks, 1u);
}
#endif

TEST(PimGlWindowSurface, PresentsTheSamePixelsThroughSharedMemoryAsBySwapping) {
  ASSERT_TRUE(display->ok()) << display->error();
  ASSERT_TRUE(PimGlContext_isAvailable());
  // The setting outlives this test, so the value found here is kept and put back.
  const bool chosen = PimGlContext_windowsPresentThroughSharedMemory();
  bool swapUsedSharedMemory = true, sharedUsedSharedMemory = false;
  const auto swapped = presentAtSizes(false, sizes, &swapUsedSharedMemory);
  const auto shared = presentAtSizes(true, sizes, &sharedUsedSharedMemory);
  // Restored before the ASSERTs, which may leave the test early.
  PimGlContext_setWindowsPresentThroughSharedMemory(chosen);
  EXPECT_FALSE(swapUsedSharedMemory);
  EXPECT_EQ(sharedUsedSharedMemory, serverSharesMemory);
  ASSERT_EQ(swapped.size(), sizes.size());
  ASSERT_EQ(shared.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second));
    EXPECT_TRUE(swapped[i] == expectedPattern(sizes[i].first, sizes[i].second));
    EXPECT_TRUE(shared[i] == swapped[i]);
  }
}

// A texture put on the window as a 1:1 draw in a viewport would show it, the rest black.
TEST(PimGlWindowSurface, PresentsATextureAsItsOneToOneDrawShowsIt) {
  ASSERT_TRUE(display->ok()) << display->error();
  ASSERT_TRUE(PimGlContext_isAvailable());
  const int tw = 120, th = 90;
  std::vector<uint8_t> bgra;  // rows bottom first
  // Blue is 2x, at most 238, and green is 2y + 1, at most 179, so neither wraps in a byte. Green
  // is odd and therefore not zero: a texel of the texture can't be mistaken for the black around
  // it.
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) bgra.insert(bgra.end(), {uint8_t(x * 2), uint8_t(y * 2 + 1), uint8_t(x ^ y), 7});
  GLuint texture = 0;
  PimGlContext_perform([&](PimGlContextRef context) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // A row is 120 * 4 = 480 bytes, a multiple of four, so it suits GL's default unpack alignment.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    PimGlContext_flush(context);
  });
  const int ww = 160, wh = 100;
  TestWindow window(ww, wh);
  PimGlWindowSurfaceRef surface = PimGlWindowSurface_create(window.id());
  ASSERT_NE(surface, nullptr);
  struct Case {
    int x, y, w, h;
  };
  // Whole texture; letterboxed; cut by a smaller viewport; a viewport past the window's edges.
  for (Case c : {Case{0, 0, ww, wh}, Case{20, 5, 120, 90}, Case{10, 30, 50, 40}, Case{100, -10, 100, 200}}) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    std::vector<uint32_t> expected;
    for (int row = 0; row < wh; ++row)
      for (int column = 0; column < ww; ++column) {
        // Finds the texel behind a window pixel. With the viewport at 100,-10, column 100 of the
        // bottom row has y 0, so tx is 0 and ty is 10: the ten lowest texture rows are cut off.
        // Rows above y 79 would need ty 90 or more and stay black.
        const int y = wh - 1 - row, tx = column - c.x, ty = y - c.y;
        // The smaller of texture and viewport bounds the picture, because a 1:1 draw is cut and
        // not scaled: a 50x40 viewport shows 50x40 texels.
        const bool shown = tx >= 0 && ty >= 0 && tx < std::min(tw, c.w) && ty < std::min(th, c.h);
        const uint8_t *p = shown ? &bgra[(std::size_t(ty) * tw + std::size_t(tx)) * 4] : nullptr;
        expected.push_back(p ? uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0] : 0);
      }
    std::vector<uint32_t> pixels;
    bool presented = false;
    TestWindow::waitFor([&] {
      presented = PimGlWindowSurface_presentTexture(surface, texture, tw, th, c.x, c.y, c.w, c.h);
      pixels = window.pixels(ww, wh);
      // A refusal ends the wait at once. Without MIT-SHM it is the expected answer, and polling on
      // would cost 20 seconds for each case.
      return !presented || pixels == expected;
    });
    EXPECT_EQ(presented, serverSharesMemory);
    if (presented) EXPECT_TRUE(pixels == expected);
  }
  PimGlWindowSurface_destroy(surface);
  // Deleting a texture needs a current GL context, hence the perform. The surface that presented
  // it is already gone.
  PimGlContext_perform([&](PimGlContextRef) { glDeleteTextures(1, &texture); });
}

TEST(PimGlWindowSurface, SoftwareRasterisersPresentThroughSharedMemory) {
  struct Case {
    const char *renderer;
    bool shared;
  };
  // The AMD string mentions LLVM, the compiler its driver uses, yet is a hardware renderer:
  // finding "LLVM" in the name isn't enough to choose shared memory. A null name must be accepted
  // and give false.
  const Case cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                        {"softpipe", true},
                        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
                        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                        {"", false},
                        {nullptr, false}};
  for (const Case &c : cases)
    EXPECT_EQ(PimGlContext_presentsThroughSharedMemory(c.renderer), c.shared) << (c.renderer ? c.renderer : "null");
}


}  // namespace
