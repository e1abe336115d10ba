/*
 * Turns event positions into composition units by measuring the window or view on the main thread
 * and doing the arithmetic afterwards. Window and full-screen positions are first rounded to whole
 * points and then share the view conversion, which subtracts the viewport's origin and scales by
 * its width. Movements need only the content width. Results that aren't finite come back as no
 * value.
 */
#include "library/PimMouseCoordinates.h"

#include <cmath>
#include <cstdint>

#include "library/PimGraphicsView.h"
#include "library/PimGraphicsWindow.h"
#include "platform/app/PimApp.h"
#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayInput.h"

namespace pim::mouse {
namespace {

std::optional<PimPoint2d> finite(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return PimPoint2d{x, y};
}

// A rectangle of the root window (top-left origin, y down) in screen coordinates.
Rect rootToScreen(double x, double y, double width, double height) {
  double sx = 0, sy = 0;
  // The bottom edge, y + height in the root window, becomes the origin because screen y runs up.
  pim::display::rootToScreen(x, y + height, &sx, &sy);
  return {sx, sy, width, height};
}

}  // namespace

Rect contentInScreen(PimGraphicsWindow *window) {
  if (!window) return {};
  PimGraphicsRect content = window->contentRectCached();
  return rootToScreen(content.x, content.y, content.width, content.height);
}

Rect screenOf(PimGraphicsWindow *window) {
  if (!window) return {};
  PimGraphicsRect content = window->contentRectCached();
  // The content's centre picks the output. The bounds are half-open, so a centre on the edge
  // between two adjoining outputs belongs to one only.
  double cx = content.x + content.width * 0.5, cy = content.y + content.height * 0.5;
  for (const pim::display::Output &output : pim::display::getOutputs().outputs)
    if (cx >= output.x && cx < output.x + double(output.width) && cy >= output.y &&
        cy < output.y + double(output.height))
      return rootToScreen(output.x, output.y, output.width, output.height);
  return {};
}

std::optional<PimPoint2d> viewToPim(PimGraphicsView *view, double x, double y) {
  Rect vp;
  PimApp_executeOnMainThread([&] {
    if (!view) return;
    PimGraphicsViewport pixels = view->viewport();
    PimGraphicsWindow &window = view->window();
    double scale = window.backingScaleFactor();
    vp = {pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale};
    if (window.isFullScreen()) {
      Rect frame = contentInScreen(&window), screen = screenOf(&window);
      vp.x += frame.x - screen.x;
      vp.y += frame.y - screen.y;
    }
  });
  // Points count from 0, so width - 1 is the last column: in a view of 101 by 51, x = 100 gives 1.
  float px = float(((x - vp.x) - (vp.width - 1) * 0.5) * 2 / (vp.width - 1));
  float t = float(((y - vp.y) - (vp.height - 1) * 0.5) * 2 / (vp.width - 1));
  // The divisor turns the top row's t of 50 / 100 into the true ratio 51 / 101. A height of 1
  // makes it zero, which finite() rejects.
  float py = float(t / ((vp.width / (vp.width - 1)) * ((vp.height - 1) / vp.height)));
  // Without a view the divisions give infinities and NaN: no position at all.
  if (vp.width <= 1 || vp.height <= 0) return std::nullopt;
  return finite(px, py);
}

std::optional<PimPoint2d> windowToPim(PimGraphicsWindow *window, bool *inView, double x, double y) {
  // y = 1 is the bottom row, 0 after the shift; y = 600 gives 599.
  double rx = double(int32_t(std::lround(x))), ry = double(int32_t(std::lround(y - 1)));
  Rect frame;
  PimGraphicsView *view = nullptr;
  PimApp_executeOnMainThread([&] {
    if (!window) return;
    PimGraphicsRect content = window->contentRectCached();
    frame = {0, 0, content.width, content.height};  // the content view fills the window
    view = &window->contentView();
  });
  if (inView) *inView = frame.contains(rx, ry);
  return viewToPim(view, rx, ry);
}

std::optional<PimPoint2d> fullScreenToPim(PimGraphicsWindow *window, bool *inView, double x, double y) {
  Rect sf;
  PimGraphicsView *view = nullptr;
  PimApp_executeOnMainThread([&] {
    if (!window) return;
    sf = screenOf(window);
    view = &window->contentView();
  });
  // Pulls the far edge inside: on a screen 1920 wide, x = 1920 gives 1919.
  double cx = double(int32_t(std::lround(sf.width * x / (sf.width + 1))));
  double cy = double(int32_t(std::lround(sf.height * y / (sf.height + 1))));
  if (inView) *inView = sf.contains(cx, cy);
  return viewToPim(view, cx - sf.x, cy - sf.y);
}

std::optional<PimPoint2d> deltaToPim(PimGraphicsWindow *window, double dx, double dy) {
  double width = 0;
  PimApp_executeOnMainThread([&] {
    if (window) width = window->contentRectCached().width;
  });
  if (width <= 0) return std::nullopt;
  // Both axes divide by the width to share one unit: at 800 wide, dx = 40 gives 0.1.
  return finite(float(2 * dx / width), float(-2 * dy / width));
}

}  // namespace pim::mouse
