/*
 * Turns the display's input events into mouse callbacks, and keeps a shared mouse status for
 * callers that poll instead. Each start function installs one or two input monitors on the main
 * thread, whose handlers filter by modifier and window, convert the point or delta and call back.
 * Clicks take a further step through a serial queue, which waits to see whether more clicks
 * follow. PimMouse_stopListening undoes whatever was started. The polled status is separate:
 * PimMouseStatus_use and PimMouseStatus_disuse count its users, and PimMouse_getStatus reads it
 * between them.
 */
#include "node/pim.mouse/PimMouse.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "library/PimGraphicsWindow.h"
#include "library/PimMouseCoordinates.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayInput.h"

using pim::display::InputEvent;
using pim::display::InputEventType;
using pim::display::maskOf;

const char *PimMouse__moduleDetails = "{ \"title\" : \"PimMouse\" }";

// The state of one listener. Stop it before starting it again, because a start overwrites the
// monitor ids that stopping needs. An id of 0 means no monitor is installed.
struct PimMouse_struct {
  int monitor = 0;
  // Used only for the right button, where Control with the left button counts as well.
  int secondaryMonitor = 0;
  // The queue and group exist only from the start of click listening until it stops.
  dispatch::QueueRef clickQueue;
  std::shared_ptr<dispatch::Group> clickGroup;
  // Written by the click monitor on the main thread, read by decisions on the click queue.
  std::atomic<int32_t> pendingClickCount{0};
  // The last stage seen, kept so that a force press is reported on the change from 1 to 2 and not
  // again while it is held.
  std::atomic<int32_t> pressureStage{0};
  // The window and the four triggers are kept because removal has to pass the same values that
  // were added.
  PimWindowReference touchWindow = nullptr;
  PimGraphicsView::TouchesTrigger touchesMovedTrigger = nullptr;
  PimGraphicsView::ZoomedTrigger zoomedTrigger = nullptr;
  PimGraphicsView::SwipedTrigger swipedLeftTrigger = nullptr;
  PimGraphicsView::SwipedTrigger swipedRightTrigger = nullptr;
};

namespace {

constexpr uint64_t leftDragged = maskOf(InputEventType::LeftDragged), rightDragged = maskOf(InputEventType::RightDragged),
                   otherDragged = maskOf(InputEventType::OtherDragged);
constexpr uint64_t leftDown = maskOf(InputEventType::LeftDown), rightDown = maskOf(InputEventType::RightDown),
                   otherDown = maskOf(InputEventType::OtherDown);
constexpr uint64_t leftUp = maskOf(InputEventType::LeftUp), rightUp = maskOf(InputEventType::RightUp),
                   otherUp = maskOf(InputEventType::OtherUp);
constexpr uint64_t moved = maskOf(InputEventType::Moved), pressure = maskOf(InputEventType::Pressure),
                   scrollWheel = maskOf(InputEventType::ScrollWheel);
// Movement with a button held arrives as a drag and not as a move, so listeners for movement add
// this mask to moved.
constexpr uint64_t allDragged = leftDragged | rightDragged | otherDragged;

PimGraphicsWindow *graphicsWindow(PimWindowReference window) { return static_cast<PimGraphicsWindow *>(window); }

// Events of a button; the Control + left events of the right button are the secondary monitor's.
uint64_t dragMask(PimMouseButton b) {
  // A button outside these four gives 0, a mask without any event type.
  return b == PimMouseButton_Left ? leftDragged : b == PimMouseButton_Middle ? otherDragged
         : b == PimMouseButton_Right ? rightDragged : b == PimMouseButton_Any ? allDragged : 0;
}
uint64_t downMask(PimMouseButton b) {
  return b == PimMouseButton_Left ? leftDown : b == PimMouseButton_Middle ? otherDown
         : b == PimMouseButton_Right ? rightDown : b == PimMouseButton_Any ? leftDown | rightDown | otherDown : 0;
}
uint64_t upMask(PimMouseButton b) {
  return b == PimMouseButton_Left ? leftUp : b == PimMouseButton_Middle ? otherUp
         : b == PimMouseButton_Right ? rightUp : b == PimMouseButton_Any ? leftUp | rightUp | otherUp : 0;
}

bool isKey(PimGraphicsWindow *window) { return pim::display::isWindowFocused(window->xWindow()); }

// The first output stands for the main screen. If the outputs can't be read or there are none, the
// height is 0.
double mainScreenHeight() {
  pim::display::OutputList list = pim::display::getOutputs();
  return list.ok && !list.outputs.empty() ? double(list.outputs.front().height) : 0;
}

// The position rule: where the event is in composition units of the window's view, or in
// screen points from the main screen's top left without a window; fires the callback when the
// event is inside (or regardless of position when asked). Main thread.
void firePosition(const InputEvent &event, PimWindowReference windowReference, PimModifierKey modifierKey,
                  bool fireRegardlessOfPosition, const PimMouse_PointCallback &callback) {
  // An empty callback ends the work early, so callers can pass one for an event they don't want.
  if (!callback) return;
  if (!PimModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey)) return;
  std::optional<PimPoint2d> position;
  bool inside = false;
  if (PimGraphicsWindow *window = graphicsWindow(windowReference)) {
    bool key = isKey(window);
    bool inView = false;
    // In full screen the point comes from screen coordinates, whichever window the event names.
    if (window->isFullScreen()) {
      position = pim::mouse::fullScreenToPim(window, &inView, event.screenX, event.screenY);
    } else if (event.window == window->xWindow()) {
      // The event belongs to this window, so its window coordinates can be used directly.
      position = pim::mouse::windowToPim(window, &inView, event.windowX, event.windowY);
    } else if (event.window != 0 || !key) {
      // Events of another window are dropped, and so are events of no window while this one lacks
      // the focus.
      return;
    } else {
      // The event names no window but this one has the focus, so its place is worked out from the
      // content's corner: screen x 500 with content at x 300 gives 200.
      pim::mouse::Rect content = pim::mouse::contentInScreen(window);
      position = pim::mouse::windowToPim(window, &inView, event.screenX - content.x, event.screenY - content.y);
    }
    inside = fireRegardlessOfPosition ? inView : inView && !PimMouse_isResizing();
  } else {
    // Without a window to test against, the event counts as inside when it fell in the content of
    // some window.
    inside = event.window != 0 && event.inContent;
    // Screen y is flipped to count from the top: on a screen 1080 high, a y of 1000 becomes 80.
    position = PimPoint2d{float(event.screenX), float(mainScreenHeight() - event.screenY)};
  }
  if (!position) return;  // a view without area has no position to give
  if (inside || fireRegardlessOfPosition) callback(*position);
}

// Installs a monitor on the main thread.
int monitorOnMain(uint64_t mask, pim::display::InputMonitor monitor) {
  // The block writes id through a reference to this stack frame, so this relies on the main thread
  // call returning only after the block has run.
  int id = 0;
  PimApp_executeOnMainThread([&] { id = pim::display::addInputMonitor(mask, std::move(monitor)); });
  return id;
}

PimMouse_PointCallback wrap(void (*function)(PimPoint2d)) {
  // A null function must become an empty callback. A lambda around it would test as set and then
  // call null.
  if (!function) return {};
  return [function](PimPoint2d point) { function(point); };
}

// The shared status: written by its monitor on the main thread, read by pollers anywhere.
struct MouseStatus {
  // Guards the position and the button flags. The monitor id is touched only on the main thread
  // and needs no lock.
  std::mutex mutex;
  double x = 0, y = 0;
  bool left = false, middle = false, right = false;
  int monitor = 0;
};
MouseStatus &status() {
  static MouseStatus instance;
  return instance;
}
// The monitor is installed when this goes from 0 to 1 and removed when it goes from 1 to 0.
std::atomic<int32_t> statusUseCount{0};
std::mutex statusInstallMutex;  // a first use and a last disuse never overlap

// Frees the struct but removes no monitors. Press and click handlers hold this pointer, so
// listening has to be stopped first.
void deleteMouse(void *mouse) { delete static_cast<PimMouse_struct *>(mouse); }

}  // namespace

PimMouse PimMouse_make(void) {
  PimApp_init(true);
  auto *mouse = new PimMouse_struct;
  PimRegister(mouse, deleteMouse);
  return mouse;
}

void PimMouse_startListeningForScrollsWithCallback(PimMouse mouse, PimMouse_PointCallback scrolled,
                                                   PimWindowReference window, PimModifierKey modifierKey) {
  // Scroll deltas are passed on as they come, without conversion to composition units.
  mouse->monitor = monitorOnMain(scrollWheel, [scrolled, window, modifierKey](const InputEvent &event) {
    if (!PimModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey)) return;
    float dx = float(event.deltaX), dy = float(event.deltaY);
    // An event with next to no movement on both axes is dropped; movement on either axis is enough
    // to report.
    if (std::fabs(dx) < 0.00001f && std::fabs(dy) < 0.00001f) return;
    if (window && event.window != graphicsWindow(window)->xWindow()) return;
    if (scrolled) scrolled(PimPoint2d{dx, dy});
  });
}

void PimMouse_startListeningForScrolls(PimMouse mouse, void (*scrolled)(PimPoint2d), PimWindowReference window,
                                       PimModifierKey modifierKey) {
  PimMouse_startListeningForScrollsWithCallback(mouse, wrap(scrolled), window, modifierKey);
}

void PimMouse_startListeningForMovesWithCallback(PimMouse mouse, PimMouse_PointCallback movedTo,
                                                 PimWindowReference window, PimModifierKey modifierKey) {
  // Passing true means moves are reported outside the view too.
  mouse->monitor = monitorOnMain(moved | allDragged, [movedTo, window, modifierKey](const InputEvent &event) {
    firePosition(event, window, modifierKey, true, movedTo);
  });
  // The composition learns where the pointer is without waiting for it to move.
  if (window && (modifierKey == PimModifierKey_None || modifierKey == PimModifierKey_Any)) {
    // Use has to come before the read: for a first user it fetches the current pointer location,
    // which the status would otherwise lack.
    PimMouseStatus_use();
    PimPoint2d position{0, 0};
    bool pressed = false;
    // The read accepts any modifier, which is why this block runs only when the listener asks for
    // none or any.
    if (PimMouse_getStatus(&position, &pressed, PimMouseButton_Any, window, PimModifierKey_Any, false) && movedTo)
      movedTo(position);
    PimMouseStatus_disuse();
  }
}

void PimMouse_startListeningForMoves(PimMouse mouse, void (*movedTo)(PimPoint2d), PimWindowReference window,
                                     PimModifierKey modifierKey) {
  PimMouse_startListeningForMovesWithCallback(mouse, wrap(movedTo), window, modifierKey);
}

void PimMouse_startListeningForDeltas(PimMouse mouse, void (*movedBy)(PimPoint2d), PimWindowReference window,
                                      PimModifierKey modifierKey) {
  mouse->monitor = monitorOnMain(moved | allDragged, [movedBy, window, modifierKey](const InputEvent &event) {
    if (!movedBy || !PimModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey)) return;
    if (std::fabs(event.deltaX) < 0.0001 && std::fabs(event.deltaY) < 0.0001) return;
    PimGraphicsWindow *w = graphicsWindow(window);
    if (!w) {
      // Without a window there is no view to scale by, so the raw delta is delivered.
      movedBy(PimPoint2d{float(event.deltaX), float(event.deltaY)});
      return;
    }
    std::optional<PimPoint2d> delta = pim::mouse::deltaToPim(w, event.deltaX, event.deltaY);
    if (!delta) return;
    // In full screen the delta counts only while the pointer is in the view. In a window it is
    // enough that the event is the window's own, or no window's while this one has the focus.
    if (w->isFullScreen()) {
      bool inView = false;
      pim::mouse::fullScreenToPim(w, &inView, event.screenX, event.screenY);
      if (inView) movedBy(*delta);
    } else if (event.window == w->xWindow() || (event.window == 0 && isKey(w))) {
      movedBy(*delta);
    }
  });
}

void PimMouse_startListeningForDragsWithCallback(PimMouse mouse, PimMouse_PointCallback dragMovedTo,
                                                 PimMouseButton button, PimWindowReference window,
                                                 PimModifierKey modifierKey, bool fireRegardlessOfPosition) {
  mouse->monitor = monitorOnMain(dragMask(button), [=](const InputEvent &event) {
    firePosition(event, window, modifierKey, fireRegardlessOfPosition, dragMovedTo);
  });
  // The caller's modifier applies to the real right button only. A left drag stands in for a right
  // one when Control is held, so that monitor asks for Control instead.
  if (button == PimMouseButton_Right)
    mouse->secondaryMonitor = monitorOnMain(leftDragged, [=](const InputEvent &event) {
      firePosition(event, window, PimModifierKey_Control, fireRegardlessOfPosition, dragMovedTo);
    });
}

void PimMouse_startListeningForDrags(PimMouse mouse, void (*dragMovedTo)(PimPoint2d), PimMouseButton button,
                                     PimWindowReference window, PimModifierKey modifierKey) {
  // The plain function form passes true, so a drag goes on being reported after the pointer leaves
  // the window.
  PimMouse_startListeningForDragsWithCallback(mouse, wrap(dragMovedTo), button, window, modifierKey, true);
}

void PimMouse_startListeningForPressesWithCallback(PimMouse mouse, PimMouse_PointCallback pressed,
                                                   PimMouse_PointCallback forcePressed, PimMouseButton button,
                                                   PimWindowReference window, PimModifierKey modifierKey) {
  // Kept apart from the pressure bit, so the handler can tell button presses from pressure changes
  // that arrive through the same monitor.
  uint64_t downs = downMask(button);
  mouse->monitor = monitorOnMain(downs | pressure, [=](const InputEvent &event) {
    if (event.type != InputEventType::Pressure) {
      if (maskOf(event.type) & downs) firePosition(event, window, modifierKey, false, pressed);
      return;
    }
    // Stages 0, 1, 2, 2 fire once, at the first 2. Easing back to 1 and pressing to 2 again fires
    // once more.
    if (mouse->pressureStage == 1 && event.stage == 2 && forcePressed)
      firePosition(event, window, modifierKey, false, forcePressed);
    // Stored after the comparison, which needs the stage before this event.
    mouse->pressureStage = event.stage;
  });
  if (button == PimMouseButton_Right)
    mouse->secondaryMonitor = monitorOnMain(leftDown, [=](const InputEvent &event) {
      firePosition(event, window, PimModifierKey_Control, false, pressed);
    });
}

void PimMouse_startListeningForPresses(PimMouse mouse, void (*pressed)(PimPoint2d), void (*forcePressed)(PimPoint2d),
                                       PimMouseButton button, PimWindowReference window, PimModifierKey modifierKey) {
  PimMouse_startListeningForPressesWithCallback(mouse, wrap(pressed), wrap(forcePressed), button, window, modifierKey);
}

void PimMouse_startListeningForPressureChanges(PimMouse mouse, void (*pressureChanged)(PimReal), PimMouseButton button,
                                               PimModifierKey modifierKey) {
  mouse->monitor = monitorOnMain(pressure, [=](const InputEvent &event) {
    if (!pressureChanged || !PimModifierKey_doMacEventFlagsMatch(event.modifierFlags, modifierKey)) return;
    uint32_t buttons = event.pressedButtons;
    // Bits 1, 2 and 4 of the pressed buttons are left, right and middle. Any passes without
    // looking at the bits.
    bool counts = button == PimMouseButton_Left     ? (buttons & 1) != 0
                  : button == PimMouseButton_Right  ? (buttons & 2) != 0
                  : button == PimMouseButton_Middle ? (buttons & 4) != 0
                                                    : button == PimMouseButton_Any;
    if (!counts) return;
    // Stages above the first add whole steps, so the value keeps rising: pressure 0.5 at stage 1
    // gives 0.5, and 0.25 at stage 2 gives 1.25.
    pressureChanged(PimReal(float(event.pressure + std::max(0, event.stage - 1))));
  });
}

void PimMouse_startListeningForReleasesWithCallback(PimMouse mouse, PimMouse_PointCallback released,
                                                    PimMouseButton button, PimWindowReference window,
                                                    PimModifierKey modifierKey, bool fireRegardlessOfPosition) {
  // With fireRegardlessOfPosition, a button pressed inside and let go outside still reports its
  // release.
  mouse->monitor = monitorOnMain(upMask(button), [=](const InputEvent &event) {
    firePosition(event, window, modifierKey, fireRegardlessOfPosition, released);
  });
  if (button == PimMouseButton_Right)
    mouse->secondaryMonitor = monitorOnMain(leftUp, [=](const InputEvent &event) {
      firePosition(event, window, PimModifierKey_Control, fireRegardlessOfPosition, released);
    });
}

void PimMouse_startListeningForReleases(PimMouse mouse, void (*released)(PimPoint2d), PimMouseButton button,
                                        PimWindowReference window, PimModifierKey modifierKey,
                                        bool fireRegardlessOfPosition) {
  PimMouse_startListeningForReleasesWithCallback(mouse, wrap(released), button, window, modifierKey,
                                                 fireRegardlessOfPosition);
}

void PimMouse_startListeningForClicks(PimMouse mouse, void (*singleClicked)(PimPoint2d),
                                      void (*doubleClicked)(PimPoint2d), void (*tripleClicked)(PimPoint2d),
                                      PimMouseButton button, PimWindowReference window, PimModifierKey modifierKey) {
  // The queue, group and count are set up before the monitors, whose handlers use them from the
  // first event.
  mouse->clickQueue = dispatch::makeSerialQueue("pim.mouse.click");
  mouse->clickGroup = std::make_shared<dispatch::Group>();
  mouse->pendingClickCount = 0;
  auto onUp = [=](PimModifierKey key) {
    return [=](const InputEvent &event) {
      if (!PimModifierKey_doMacEventFlagsMatch(event.modifierFlags, key)) return;
      int32_t n = int32_t(event.clickCount);
      double interval = pim::display::doubleClickInterval();
      // Stored even when no callback takes this count, so a double click still cancels the pending
      // single click.
      mouse->pendingClickCount = n;
      // Counts beyond three are treated as triple clicks.
      void (*chosen)(PimPoint2d) = n == 1 ? singleClicked : n == 2 ? doubleClicked : n >= 3 ? tripleClicked : nullptr;
      if (!chosen) return;
      std::shared_ptr<dispatch::Group> group = mouse->clickGroup;
      // Entered before the decision is scheduled, so a stop that waits on the group can't miss it.
      group->enter();
      auto delay = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(interval));
      dispatch::asyncAfter(mouse->clickQueue, delay, [=] {
        // A later up of the same sequence raised the count: this decision fires nothing.
        if (mouse->pendingClickCount == n) {
          // firePosition needs the main thread. The event was copied at the up, so the click is
          // reported where the button was let go, not where the pointer is now.
          PimApp_executeOnMainThread([&] { firePosition(event, window, key, false, wrap(chosen)); });
          mouse->pendingClickCount = 0;
        }
        // Leaving comes last, so the wait in PimMouse_stopListening also covers the callback.
        group->leave();
      });
    };
  };
  mouse->monitor = monitorOnMain(upMask(button), onUp(modifierKey));
  if (button == PimMouseButton_Right) mouse->secondaryMonitor = monitorOnMain(leftUp, onUp(PimModifierKey_Control));
}

void PimMouse_startListeningForTouches(PimMouse mouse, void (*touchesMoved)(PimList_PimPoint2d),
                                       void (*zoomed)(PimReal), void (*swipedLeft)(void), void (*swipedRight)(void),
                                       PimWindowReference window) {
  // Remembered whether or not there is a window; without one, nothing is added to a view.
  mouse->touchWindow = window;
  mouse->touchesMovedTrigger = touchesMoved;
  mouse->zoomedTrigger = zoomed;
  mouse->swipedLeftTrigger = swipedLeft;
  mouse->swipedRightTrigger = swipedRight;
  if (PimGraphicsWindow *w = graphicsWindow(window))
    w->contentView().addTouchesMovedTrigger(touchesMoved, zoomed, swipedLeft, swipedRight);
}

void PimMouse_stopListening(PimMouse mouse) {
  // The monitors go first, so that no new click decision can start while the pending ones are
  // waited for below.
  PimApp_executeOnMainThread([&] {
    if (!mouse->monitor) return;
    pim::display::removeInputMonitor(mouse->monitor);
    if (mouse->secondaryMonitor) pim::display::removeInputMonitor(mouse->secondaryMonitor);
    mouse->monitor = mouse->secondaryMonitor = 0;
  });
  // Each pending decision waits out the double click interval, so stopping can take about that
  // long.
  if (mouse->clickGroup) {
    if (dispatch::isMainThread()) {
      // Pending decisions hop to this thread: serve them while waiting.
      while (!mouse->clickGroup->wait(std::chrono::milliseconds(1))) dispatch::drainMainQueue();
    } else {
      dispatch::ScopedBlocking blocking;
      mouse->clickGroup->wait();
    }
    // Dropped only after the wait, when no decision is left to run on the queue.
    mouse->clickQueue.reset();
    mouse->clickGroup.reset();
  }
  if (mouse->touchesMovedTrigger || mouse->zoomedTrigger || mouse->swipedLeftTrigger || mouse->swipedRightTrigger) {
    if (PimGraphicsWindow *w = graphicsWindow(mouse->touchWindow))
      w->contentView().removeTouchesMovedTrigger(mouse->touchesMovedTrigger, mouse->zoomedTrigger,
                                                 mouse->swipedLeftTrigger, mouse->swipedRightTrigger);
    mouse->touchWindow = nullptr;
    mouse->touchesMovedTrigger = nullptr;
    mouse->zoomedTrigger = nullptr;
    mouse->swipedLeftTrigger = nullptr;
    mouse->swipedRightTrigger = nullptr;
  }
}

void PimMouseStatus_use(void) {
  std::lock_guard install(statusInstallMutex);
  // fetch_add returns the count before adding, so only the first user goes on to install the
  // monitor.
  if (statusUseCount.fetch_add(1) != 0) return;
  PimApp_init(true);
  PimApp_executeOnMainThread([] {
    MouseStatus &s = status();
    double x = 0, y = 0;
    // Seeds the position, so a poll before the first event gets the real location. Buttons start
    // as up, even one already held.
    pim::display::mouseLocation(&x, &y);
    {
      std::lock_guard lock(s.mutex);
      s.x = x;
      s.y = y;
      s.left = s.middle = s.right = false;
    }
    // Moves and drags are included for their position alone; the switch below changes button flags
    // only on downs and ups.
    uint64_t mask = leftDown | leftUp | rightDown | rightUp | moved | leftDragged | rightDragged | otherDown |
                    otherUp | otherDragged;
    s.monitor = pim::display::addInputMonitor(mask, [](const InputEvent &event) {
      MouseStatus &s = status();
      bool resizing = PimMouse_isResizing();
      std::lock_guard lock(s.mutex);
      s.x = event.screenX;
      s.y = event.screenY;
      switch (event.type) {
        // A down during a resize leaves the flag as it was, while an up clears it in either case.
        case InputEventType::LeftDown: s.left = s.left || !resizing; break;
        case InputEventType::RightDown: s.right = s.right || !resizing; break;
        case InputEventType::OtherDown: s.middle = s.middle || !resizing; break;
        case InputEventType::LeftUp: s.left = false; break;
        case InputEventType::RightUp: s.right = false; break;
        case InputEventType::OtherUp: s.middle = false; break;
        default: break;
      }
    });
  });
}

void PimMouseStatus_disuse(void) {
  std::lock_guard install(statusInstallMutex);
  // fetch_sub returns the count before subtracting, so 1 marks the last user. Calls must pair with
  // PimMouseStatus_use.
  if (statusUseCount.fetch_sub(1) != 1) return;
  PimApp_executeOnMainThread([] {
    MouseStatus &s = status();
    pim::display::removeInputMonitor(s.monitor);
    s.monitor = 0;
  });
}

// isPressed is read as well as written: pass in the result of the previous poll, or false at
// first. Returning false means the application is inactive and neither output was touched.
bool PimMouse_getStatus(PimPoint2d *position, bool *isPressed, PimMouseButton button, PimWindowReference window,
                        PimModifierKey modifierKey, bool onlyUpdateWhenActive) {
  if (onlyUpdateWhenActive) {
    bool active = false;
    PimApp_executeOnMainThread([&] { active = pim::display::isApplicationActive(); });
    if (!active) return false;
  }
  MouseStatus &s = status();
  double x, y;
  bool left, middle, right;
  {
    // The values are copied out so that the lock is free before the main thread calls below. The
    // monitor takes this lock on the main thread, and holding it while waiting for that thread
    // could deadlock.
    std::lock_guard lock(s.mutex);
    x = s.x;
    y = s.y;
    left = s.left;
    middle = s.middle;
    right = s.right;
  }
  if (PimGraphicsWindow *w = graphicsWindow(window)) {
    bool inView = false;
    std::optional<PimPoint2d> converted;
    if (w->isFullScreen()) {
      converted = pim::mouse::fullScreenToPim(w, &inView, x, y);
    } else {
      bool key = false;
      pim::mouse::Rect content;
      // The content's place and the focus are read together in one trip to the main thread.
      PimApp_executeOnMainThread([&] {
        content = pim::mouse::contentInScreen(w);
        key = isKey(w);
      });
      converted = pim::mouse::windowToPim(w, &inView, x - content.x, y - content.y);
      // A window without the focus counts as outside, even with the pointer over it.
      inView = inView && key;
    }
    // If there is no position to give, the caller's old one stays.
    if (converted) *position = *converted;
    // Outside, a press that began inside keeps being reported until it ends.
    if (!inView && !*isPressed) return true;
  } else {
    *position = PimPoint2d{float(x), float(mainScreenHeight() - y)};
  }
  // These are the modifiers held at the time of the poll, not those held when the button went
  // down.
  uint64_t flags = pim::display::currentModifierFlags();
  bool pressed = false;
  switch (button) {
    case PimMouseButton_Left: pressed = left; break;
    case PimMouseButton_Middle: pressed = middle; break;
    case PimMouseButton_Right:
      // Control with the left button counts as a right press, whatever modifierKey asks for.
      if (left && (flags & pim::display::EventFlag_Control)) {
        *isPressed = true;
        return true;
      }
      pressed = right;
      break;
    case PimMouseButton_Any: pressed = left || middle || right; break;
    default: pressed = false; break;
  }
  *isPressed = pressed && PimModifierKey_doMacEventFlagsMatch(flags, modifierKey);
  return true;
}

PimPoint2d PimMouse_convertWindowToPimCoordinates(PimWindowReference window, bool *inView, double x, double y) {
  bool in = false;
  std::optional<PimPoint2d> p = pim::mouse::windowToPim(graphicsWindow(window), &in, x, y);
  // The result is {0, 0} both for that point and for a failed conversion; inView is false on
  // failure.
  if (inView) *inView = in && p;
  return p.value_or(PimPoint2d{0, 0});
}

PimPoint2d PimMouse_convertViewToPimCoordinates(PimGraphicsView *view, double x, double y) {
  // There is no inView to report failure, so a view that gives no position looks the same as the
  // point {0, 0}.
  return pim::mouse::viewToPim(view, x, y).value_or(PimPoint2d{0, 0});
}

PimPoint2d PimMouse_convertFullScreenToPimCoordinates(PimWindowReference window, bool *inView, double x, double y) {
  bool in = false;
  std::optional<PimPoint2d> p = pim::mouse::fullScreenToPim(graphicsWindow(window), &in, x, y);
  if (inView) *inView = in && p;
  return p.value_or(PimPoint2d{0, 0});
}

PimPoint2d PimMouse_convertDeltaToPimCoordinates(PimWindowReference window, double dx, double dy) {
  // A failed conversion reads as no movement.
  return pim::mouse::deltaToPim(graphicsWindow(window), dx, dy).value_or(PimPoint2d{0, 0});
}

// Resize cursors show only over the window manager's frames, outside every content area, where
// no event reaches the application.
bool PimMouse_isResizing(void) { return false; }

void PimMouse_GetScreenDimensions(PimInteger *width, PimInteger *height) {
  PimApp_executeOnMainThread([&] {
    pim::display::OutputList list = pim::display::getOutputs();
    bool any = list.ok && !list.outputs.empty();
    // Either pointer may be null to skip that value. Both sizes are 0 when no output can be read.
    if (width) *width = any ? PimInteger(list.outputs.front().width) : 0;
    if (height) *height = any ? PimInteger(list.outputs.front().height) : 0;
  });
}
