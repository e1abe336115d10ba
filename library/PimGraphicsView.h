#pragma once
// The content view of a graphics window: it carries the drawing layer, keeps the viewport the
// layer last drew into (pixels once drawn) and shows the window's cursor over the content.
// It also turns the window's touches, pinches and swipes into calls of the trigger functions
// that the mouse library registers.
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "library/PimGraphicsLayer.h"
#include "platform/display/PimDisplayInput.h"
#include "type/PimReal.h"
#include "type/list/PimList_PimPoint2d.h"

class PimGraphicsWindow;

class PimGraphicsView {
 public:
  explicit PimGraphicsView(PimGraphicsWindow &window) : window_(window) {}

  PimGraphicsWindow &window() const { return window_; }

  void setLayer(std::shared_ptr<PimGraphicsLayer> layer) { layer_ = std::move(layer); }
  const std::shared_ptr<PimGraphicsLayer> &layer() const { return layer_; }

  PimGraphicsViewport viewport() const;
  void setViewport(const PimGraphicsViewport &viewport);

  // Main thread: the view's frame in points, as the window last saw it; the layer follows.
  void setFrameSize(double width, double height);
  // Main thread: the view is the window's content: the viewport starts as its frame.
  void attachToWindow(double width, double height);
  void backingScaleChanged();
  // Main thread: shows the window's cursor over the view; values beyond the known shapes
  // leave the default cursor.
  void applyCursor();

  // Touches and gestures (PimGraphicsViewTouches.cpp). The triggers are kept and called on the
  // main thread, after the event that fires them has been handled; adding and removing may be
  // done from any thread and is queued there too. Each function is held at most once.
  using TouchesTrigger = void (*)(PimList_PimPoint2d);
  using ZoomedTrigger = void (*)(PimReal);
  using SwipedTrigger = void (*)(void);
  void addTouchesMovedTrigger(TouchesTrigger touches, ZoomedTrigger zoomed, SwipedTrigger swipedLeft,
                              SwipedTrigger swipedRight);
  void removeTouchesMovedTrigger(TouchesTrigger touches, ZoomedTrigger zoomed, SwipedTrigger swipedLeft,
                                 SwipedTrigger swipedRight);
  // Main thread: the window's input starts reaching the view.
  void attachInput(uint64_t xWindow, uint32_t width, uint32_t height);
  void handleGesture(const pim::display::GestureEvent &gesture);
  void fireTouches(std::vector<pim::display::Touch> touches);
  void handlePinch(double magnification);
  void handleSwipe(double deltaX);

 private:
  struct Triggers {
    std::set<TouchesTrigger> touches;
    std::set<ZoomedTrigger> zoomed;
    std::set<SwipedTrigger> swipedLeft, swipedRight;
  };
  // Main thread only; blocks queued there hold it weakly, as the view may go first.
  std::shared_ptr<Triggers> triggers_ = std::make_shared<Triggers>();

  PimGraphicsWindow &window_;
  std::shared_ptr<PimGraphicsLayer> layer_;
  mutable std::mutex mutex_;
  PimGraphicsViewport viewport_;
};
