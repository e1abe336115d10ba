#pragma once
// The translation of XInput 2 events into the input layer's values, kept apart from the
// connection so that it can be fed events the server can't make (touches, gestures, tablets).
// Xlib's headers come with it: include it only where X is spoken.
//
//   InputTranslator t; t.setWindow(id, width, height);
//   InputTranslator::Output out; t.translate(XI_Motion, &deviceEvent, out);   // out.events
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <map>
#include <optional>
#include <vector>

#include "platform/display/PimDisplayInput.h"

namespace pim::display {

class InputTranslator {
 public:
  struct Device {
    std::optional<int> pressureAxis;
    double pressureMin = 0, pressureMax = 1;
    struct Scroll {
      int axis = 0;
      bool vertical = true;
      double increment = 1;
      std::optional<double> last;  // the axis's value when last seen
    };
    std::vector<Scroll> scrolls;
    struct Axis {
      double min = 0, max = 0, resolution = 0;
    };
    Axis touchX, touchY;  // the touch axes (valuators 0 and 1)
  };
  struct Window {
    uint32_t width = 0, height = 0;
  };
  struct Output {
    std::vector<InputEvent> events;
    // Core-shaped button events for the window's own handler.
    std::vector<XEvent> coreButtons;
    std::vector<std::pair<uint64_t, GestureEvent>> gestures;
  };

  void setDevice(int sourceId, Device device) { devices_[sourceId] = std::move(device); }
  void setWindow(uint64_t window, uint32_t width, uint32_t height) { windows_[window] = {width, height}; }
  void removeWindow(uint64_t window) {
    windows_.erase(window);
    if (pointerIn_ == window) pointerIn_ = 0;
  }
  bool hasWindow(uint64_t window) const { return windows_.count(window) != 0; }
  bool hasDevice(int sourceId) const { return devices_.count(sourceId) != 0; }
  void setDoubleClickInterval(double seconds) { doubleClickInterval_ = seconds; }
  // Where the primary output's bottom-left corner is in the root window (x, and y of its bottom edge).
  void setScreenOrigin(int32_t x, int32_t bottom) {
    originX_ = x;
    originBottom_ = bottom;
  }

  // One XInput 2 event of the kinds enableInput selects, as XGetEventData gives it.
  void translate(int evtype, const void *data, Output &out);

  // Moves outside our windows, which their own events don't report. Whether the pointer is
  // where none of our windows gets its motion: over none of them, and no button held on one.
  bool isPointerElsewhere() const;
  // The pointer at a root position while elsewhere: a move of no window, when it has moved.
  void pointerElsewhere(double rootX, double rootY, unsigned int modifierState, Output &out);

  uint32_t pressedButtons() const { return pressedButtons_; }
  uint64_t modifierFlags() const { return modifierFlags_; }
  void lastScreenLocation(double *x, double *y) const {
    *x = lastScreenX_;
    *y = lastScreenY_;
  }

 private:
  void pointer(int evtype, const XIDeviceEvent &event, Output &out);
  void touch(int evtype, const XIDeviceEvent &event, Output &out);
  void pinch(int evtype, const XIGesturePinchEvent &event, Output &out);
  void swipe(int evtype, const XIGestureSwipeEvent &event, Output &out);
  void crossing(int evtype, const XIEnterEvent &event, Output &out);
  InputEvent base(uint64_t window, double x, double y, double rootX, double rootY, const XIModifierState &mods);

  std::map<int, Device> devices_;
  std::map<uint64_t, Window> windows_;
  double doubleClickInterval_ = 0.4;
  int32_t originX_ = 0, originBottom_ = 0;
  uint32_t pressedButtons_ = 0;
  uint64_t modifierFlags_ = 0;
  double lastRootX_ = 0, lastRootY_ = 0;
  bool haveLast_ = false;
  uint64_t pointerIn_ = 0;  // the window of ours the pointer entered last and hasn't left; 0 for none
  double lastScreenX_ = 0, lastScreenY_ = 0;
  // Multi-clicks: the last press's button, time (ms), place (root) and count.
  uint32_t clickButton_ = 0;
  uint64_t clickTime_ = 0;
  double clickX_ = 0, clickY_ = 0;
  int64_t clickCount_ = 0;
  // Touches per source device: id → touch.
  std::map<int, std::map<uint32_t, Touch>> touches_;
  std::map<uint64_t, double> pinchScale_;  // window → scale at the last pinch event
  std::map<uint64_t, std::pair<double, double>> swipeSum_;  // window → summed deltas
};

}  // namespace pim::display
