#pragma once
// Composition units of a graphics window's view (x from -1 at the left edge to 1 at the right,
// y up on the same scale, 0 at the centre) from the coordinates that mouse and drag events
// give. The mouse library's conversions and the window's file drags share them.
//
//   bool inView = false;
//   if (auto p = pim::mouse::windowToPim(window, &inView, event.windowX, event.windowY)) use(*p);
//
// Each reads the window on the main thread (running at once when called there). None comes
// back where the view has no area to measure in: no width, or a single column.
#include <optional>

#include "type/PimPoint2d.h"

class PimGraphicsWindow;
class PimGraphicsView;

namespace pim::mouse {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Points in the view, y up.
std::optional<PimPoint2d> viewToPim(PimGraphicsView *view, double x, double y);
// Window coordinates (from the content's bottom-left, y up), rounded first.
std::optional<PimPoint2d> windowToPim(PimGraphicsWindow *window, bool *inView, double x, double y);
// Screen coordinates (from the primary output's bottom-left, y up) for a full-screen window.
std::optional<PimPoint2d> fullScreenToPim(PimGraphicsWindow *window, bool *inView, double x, double y);
// An event's movement (y down) in composition units.
std::optional<PimPoint2d> deltaToPim(PimGraphicsWindow *window, double dx, double dy);

// Main thread: the window's content, and the frame of the screen it is on (zero when on none),
// in screen coordinates.
Rect contentInScreen(PimGraphicsWindow *window);
Rect screenOf(PimGraphicsWindow *window);

}  // namespace pim::mouse
