/*
 * Turns gestures into calls of the registered trigger functions. Registering, removing and firing
 * are all queued on the main queue, so the trigger sets need no lock, and a trigger that adds or
 * removes functions can't alter a set while it is being walked. The blocks that use the sets do
 * nothing once the view has gone.
 */
#include <algorithm>

#include "library/PimGraphicsView.h"
#include "platform/base/PimHeap.h"
#include "platform/dispatch/PimDispatch.h"

namespace {

// Queues the work for the main thread, for as long as the view's triggers exist.
template <class F>
void onMainQueue(const std::shared_ptr<void> &owner, F work) {
  // The lock is held while the work runs, so the raw pointer to the sets that the work carries
  // stays valid until it returns.
  std::weak_ptr<void> weak = owner;
  dispatch::async(dispatch::mainQueue(), [weak, work = std::move(work)] {
    if (auto held = weak.lock()) work();
  });
}

}  // namespace

void PimGraphicsView::addTouchesMovedTrigger(TouchesTrigger touches, ZoomedTrigger zoomed, SwipedTrigger swipedLeft,
                                             SwipedTrigger swipedRight) {
  std::shared_ptr<Triggers> triggers = triggers_;
  // Captures a raw pointer on purpose: a shared one would keep the sets alive and defeat the weak
  // check. Null functions are stored too and skipped when firing.
  onMainQueue(triggers, [t = triggers.get(), touches, zoomed, swipedLeft, swipedRight] {
    t->touches.insert(touches);
    t->zoomed.insert(zoomed);
    t->swipedLeft.insert(swipedLeft);
    t->swipedRight.insert(swipedRight);
  });
}

void PimGraphicsView::removeTouchesMovedTrigger(TouchesTrigger touches, ZoomedTrigger zoomed,
                                                SwipedTrigger swipedLeft, SwipedTrigger swipedRight) {
  std::shared_ptr<Triggers> triggers = triggers_;
  onMainQueue(triggers, [t = triggers.get(), touches, zoomed, swipedLeft, swipedRight] {
    t->touches.erase(touches);
    t->zoomed.erase(zoomed);
    t->swipedLeft.erase(swipedLeft);
    t->swipedRight.erase(swipedRight);
  });
}

// The handler may outlast the view. The sets live as long as the view does, so a failed lock means
// that this must not be used.
void PimGraphicsView::attachInput(uint64_t xWindow, uint32_t width, uint32_t height) {
  std::weak_ptr<Triggers> alive = triggers_;
  pim::display::enableInput(xWindow, width, height, [this, alive](const pim::display::GestureEvent &gesture) {
    if (alive.lock()) handleGesture(gesture);
  });
}

void PimGraphicsView::handleGesture(const pim::display::GestureEvent &gesture) {
  switch (gesture.kind) {
    case pim::display::GestureEvent::Touches: fireTouches(gesture.touches); break;
    case pim::display::GestureEvent::Pinch: handlePinch(gesture.magnification); break;
    case pim::display::GestureEvent::Swipe: handleSwipe(gesture.swipeDeltaX); break;
  }
}

void PimGraphicsView::fireTouches(std::vector<pim::display::Touch> touches) {
  // Points are delivered from left to right.
  std::sort(touches.begin(), touches.end(),
            [](const pim::display::Touch &a, const pim::display::Touch &b) { return a.normalizedX < b.normalizedX; });
  PimList_PimPoint2d list = PimListCreateWithCount_PimPoint2d(touches.size(), PimPoint2d{0, 0});
  PimPoint2d *points = PimListGetData_PimPoint2d(list);
  for (size_t i = 0; i < touches.size(); ++i) {
    const pim::display::Touch &t = touches[i];
    // Positions are mapped to -1 to 1 across the width, with y in the same unit: on a device 100
    // wide and 200 high, x 0.75 becomes 0.5 and y 1 becomes 2. An unknown width counts as square.
    float ratio = t.deviceWidth > 0 ? t.deviceHeight / t.deviceWidth : 1;
    points[i] = PimPoint2d{2 * t.normalizedX - 1, (2 * t.normalizedY - 1) * ratio};
  }
  // Keeps the list until the last block queued below, which doesn't depend on the view and so
  // releases it even when the triggers are gone.
  PimRetain(list);
  std::shared_ptr<Triggers> triggers = triggers_;
  onMainQueue(triggers, [t = triggers.get(), list] {
    for (TouchesTrigger trigger : t->touches)
      if (trigger) trigger(list);
  });
  // The list goes once every queued call has had it.
  dispatch::async(dispatch::mainQueue(), [list] { PimRelease(list); });
}

void PimGraphicsView::handlePinch(double magnification) {
  if (magnification == 0) return;
  std::shared_ptr<Triggers> triggers = triggers_;
  onMainQueue(triggers, [t = triggers.get(), magnification] {
    for (ZoomedTrigger trigger : t->zoomed)
      if (trigger) trigger(magnification);
  });
}

void PimGraphicsView::handleSwipe(double deltaX) {
  if (deltaX == 0) return;
  std::shared_ptr<Triggers> triggers = triggers_;
  // A positive delta counts as a swipe to the left, a negative one as a swipe to the right.
  onMainQueue(triggers, [t = triggers.get(), left = deltaX > 0] {
    for (SwipedTrigger trigger : left ? t->swipedLeft : t->swipedRight)
      if (trigger) trigger();
  });
}
