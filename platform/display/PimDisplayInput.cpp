/*
 * Turns XInput 2 events of the display layer's connection into input and gesture events for
 * monitors and per-window handlers. enableInput selects the events on a window and describes the
 * devices; readInputEvent then passes what arrives through InputTranslator and collects the
 * results in the pending output. dispatchInputEvents empties that output and calls the callbacks
 * with no lock held, so they may call back into these functions. One InputState holds everything,
 * the button and modifier state that the query functions answer from included. Coordinates change
 * on the way from X's y down to y up, measured from the first listed output's bottom-left corner.
 */
#include "platform/display/PimDisplayInputTranslator.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tuple>

#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayInternal.h"

namespace pim::display {
namespace {

// All of the input state. Taken after the display lock where both are held, never before it.
struct InputState {
  std::mutex mutex;
  bool queried = false;  // XInput 2 was asked for
  int opcode = 0;        // XInput's major opcode; 0 without XInput 2
  // Set by queryInput and read in enableInput, which asks for touchpad gestures only from 4 on.
  int minor = 0;         // the XInput 2 minor version the server agreed to
  InputTranslator translator;
  std::map<int, std::pair<uint64_t, InputMonitor>> monitors;  // id → mask, monitor
  int nextMonitor = 1;
  std::map<uint64_t, GestureHandler> gestureHandlers;
  // The keys double as the list of windows with input enabled, which isApplicationActive walks. An
  // entry starts as false and follows the window's focus events.
  std::map<uint64_t, bool> focused;  // window → has the focus by its focus events
  // In seconds. Stays at this value unless the desktop's settings give a positive one.
  double doubleClickInterval = 0.4;
  // Only events and gestures wait here. readInputEvent hands the core-shaped buttons to its caller
  // at once and cuts them off again.
  InputTranslator::Output pending;   // translated, waiting for dispatch outside the locks
  // Monitors of moves; while there are any, motion on the root window tells of the pointer
  // outside our windows.
  int moveMonitors = 0;
  // What the server was last asked for, so that selectRootMotion sends a request only when the
  // answer changes.
  bool rootMotionSelected = false;
};

InputState &input() {
  static InputState state;
  return state;
}

// Keeps four of the X modifier bits and drops the rest, Caps Lock among them. An effective state
// of 5 is ShiftMask (1) with ControlMask (4) and gives Shift and Control.
uint64_t modifiersOf(int effective) {
  uint64_t flags = 0;
  if (effective & ShiftMask) flags |= EventFlag_Shift;
  if (effective & ControlMask) flags |= EventFlag_Control;
  if (effective & Mod1Mask) flags |= EventFlag_Option;
  if (effective & Mod4Mask) flags |= EventFlag_Command;
  return flags;
}

// The value of one axis in an event's valuators (stored packed, in mask order).
std::optional<double> valuator(const XIValuatorState &state, int axis) {
  // mask_len counts bytes, hence the 8. The range is checked before the bit is read, as the mask
  // may be shorter than the axis number needs. An axis that the event doesn't carry gives no
  // value, which is different from 0.
  if (axis < 0 || axis >= state.mask_len * 8 || !XIMaskIsSet(state.mask, axis)) return std::nullopt;
  // The values have no gaps for missing axes, so the index is the number of set bits below the
  // axis. With axes 0, 1 and 3 present, axis 3 is at index 2.
  int index = 0;
  for (int i = 0; i < axis; ++i)
    if (XIMaskIsSet(state.mask, i)) ++index;
  return state.values[index];
}

// X numbers the middle button 2 and the right one 3, while the mask has right before middle.
// Further buttons have no bit, so holding one leaves pressedButtons_ as it was.
uint32_t buttonBit(int detail) {
  switch (detail) {
    case 1: return 1;  // left
    case 3: return 2;  // right
    case 2: return 4;  // middle
    default: return 0;
  }
}

// Under the display lock: the device's axes as the translator wants them.
InputTranslator::Device describeDevice(Display *display, int deviceId) {
  InputTranslator::Device device;
  int count = 0;
  XIDeviceInfo *info = XIQueryDevice(display, deviceId, &count);
  if (!info) return device;
  // Looked up without creating it: None means that no client or driver has named such an axis, and
  // the label comparison below is skipped.
  Atom pressure = XInternAtom(display, "Abs Pressure", True);
  for (int c = 0; c < info->num_classes; ++c) {
    XIAnyClassInfo *any = info->classes[c];
    if (any->type == XIValuatorClass) {
      auto *axis = reinterpret_cast<XIValuatorClassInfo *>(any);
      if (pressure != None && axis->label == pressure) {
        device.pressureAxis = axis->number;
        device.pressureMin = axis->min;
        device.pressureMax = axis->max;
      }
      // The touch axes are taken by number, 0 for x and 1 for y, matching the valuators that
      // touch() reads.
      InputTranslator::Device::Axis a{axis->min, axis->max, double(axis->resolution)};
      if (axis->number == 0) device.touchX = a;
      if (axis->number == 1) device.touchY = a;
    } else if (any->type == XIScrollClass) {
      auto *scroll = reinterpret_cast<XIScrollClassInfo *>(any);
      InputTranslator::Device::Scroll s;
      s.axis = scroll->number;
      s.vertical = scroll->scroll_type == XIScrollTypeVertical;
      // pointer() divides by the increment, so 0 becomes 1. The sign is kept, as it tells the
      // direction. No last value is set here: the first motion after a description only gives the
      // starting point.
      s.increment = scroll->increment != 0 ? scroll->increment : 1;
      device.scrolls.push_back(s);
    }
  }
  XIFreeDeviceInfo(info);
  return device;
}

// Under the display lock.
void readDoubleClickInterval(Display *display, InputState &s) {
  // The settings manager owns a selection named after the screen, "_XSETTINGS_S0" for screen 0,
  // and keeps the settings as a property on the owning window.
  std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
  ::Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
  if (owner == None) return;
  Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char *data = nullptr;
  // The length is in 32-bit units, so at most 256 KiB are read. If a longer block is cut off,
  // xsettingsInteger stops where the bytes end.
  if (XGetWindowProperty(display, owner, settings, 0, 1 << 16, False, settings, &type, &format, &count, &remaining,
                         &data) == Success &&
      data && format == 8) {
    std::optional<int32_t> ms = xsettingsInteger(std::vector<uint8_t>(data, data + count), "Net/DoubleClickTime");
    // The setting is in milliseconds: 250 becomes 0.25. Zero and negative values leave the default
    // in place.
    if (ms && *ms > 0) s.doubleClickInterval = *ms / 1000.0;
  }
  if (data) XFree(data);
}

// Under both locks: asks for XInput 2 once.
void queryInput(Display *display, InputState &s) {
  if (s.queried) return;
  // Set before asking, so a server without XInput 2 is asked once too; opcode then stays 0, which
  // the other functions take as "no input".
  s.queried = true;
  int event = 0, error = 0, opcode = 0;
  // The version we offer; XIQueryVersion overwrites both with what the server agrees to.
  int major = 2, minor = 4;
  if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
      XIQueryVersion(display, &major, &minor) == Success && major >= 2) {
    s.opcode = opcode;
    s.minor = minor;
  }
  readDoubleClickInterval(display, s);
  s.translator.setDoubleClickInterval(s.doubleClickInterval);
}

// Under both locks: the master pointers' motion on the root window, wanted or not. Motion
// events stop at the first window that takes them, another client's as well; raw events reach
// the root window wherever the pointer is, but only from real devices, not from XTest.
void selectRootMotion(Display *display, InputState &s, bool wanted) {
  queryInput(display, s);
  if (!s.opcode || wanted == s.rootMotionSelected) return;
  // Left all zero when motion isn't wanted: selecting an empty mask is how XInput 2 ends a
  // selection.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
  if (wanted) {
    XISetMask(bits, XI_Motion);
    XISetMask(bits, XI_RawMotion);
  }
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  s.rootMotionSelected = wanted;
}

// Gives the translator the left and bottom edges of the first listed output, or 0 and 0 without
// one. Call it without s.mutex: it locks that itself, and only after getOutputs, which needs the
// display, to keep the lock order.
void setScreenOrigin(InputState &s) {
  int32_t x = 0, bottom = 0;
  OutputList list = getOutputs();
  if (list.ok && !list.outputs.empty()) {
    x = list.outputs.front().x;
    bottom = list.outputs.front().y + int32_t(list.outputs.front().height);
  }
  std::lock_guard lock(s.mutex);
  s.translator.setScreenOrigin(x, bottom);
}

}  // namespace

// Walks the settings one after the other, since where one starts depends on the type and lengths
// of those before it. Any length that would pass the end of the block ends the search with no
// value, as does a setting that has the name but isn't an integer, once nothing else matches.
std::optional<int32_t> xsettingsInteger(const std::vector<uint8_t> &p, const std::string &name) {
  if (p.size() < 12) return std::nullopt;
  bool big = p[0] == 1;
  auto card16 = [&](size_t at) -> uint32_t {
    return big ? (uint32_t(p[at]) << 8 | p[at + 1]) : (uint32_t(p[at + 1]) << 8 | p[at]);
  };
  auto card32 = [&](size_t at) -> uint32_t {
    return big ? (uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3])
               : (uint32_t(p[at + 3]) << 24 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 1]) << 8 | p[at]);
  };
  // Rounds up to a multiple of four, the block's alignment: 19 gives 20, and 20 stays 20.
  auto padded = [](size_t n) { return (n + 3) & ~size_t(3); };
  uint32_t settings = card32(8);
  size_t at = 12;
  // The count comes from the block itself, so each pass first checks that the bytes for another
  // setting are there.
  for (uint32_t i = 0; i < settings; ++i) {
    if (at + 4 > p.size()) return std::nullopt;
    uint8_t type = p[at];
    size_t nameLength = card16(at + 2);
    size_t nameAt = at + 4;
    if (nameAt + padded(nameLength) + 4 > p.size()) return std::nullopt;
    std::string settingName(reinterpret_cast<const char *>(&p[nameAt]), nameLength);
    // For "Net/DoubleClickTime" as the first setting, at is 12 and the name's 19 bytes take 20, so
    // the value is at 12 + 4 + 20 + 4 = 40 and the next setting at 44.
    size_t value = nameAt + padded(nameLength) + 4;  // after the last-change serial
    size_t next = 0;
    switch (type) {
      case 0: next = value + 4; break;  // integer
      case 1:                            // string
        if (value + 4 > p.size()) return std::nullopt;
        next = value + 4 + padded(card32(value));
        break;
      case 2: next = value + 8; break;  // colour
      // The length of an unknown type is unknown too, so the following settings can't be found.
      default: return std::nullopt;
    }
    // Checked before the value is read: for an integer, next is the end of its four bytes.
    if (next > p.size()) return std::nullopt;
    if (type == 0 && settingName == name) return int32_t(card32(value));
    at = next;
  }
  return std::nullopt;
}

// Fills in what all pointer events share. It also stores the modifiers and the screen position in
// the translator, so calling it has an effect even when the event is dropped afterwards.
InputEvent InputTranslator::base(uint64_t window, double x, double y, double rootX, double rootY,
                                 const XIModifierState &mods) {
  InputEvent event;
  event.window = window;
  auto found = windows_.find(window);
  event.windowX = x;
  Window size = found != windows_.end() ? found->second : Window{};
  // Turns y over within the window: in one 600 pixels high, y = 10 from the top becomes 590 from
  // the bottom. This is why the window's size must follow its ConfigureNotify events.
  event.windowY = double(size.height) - y;
  // The right and bottom edges are outside. During a drag the window keeps getting events from
  // beyond its edges, so the test is needed.
  event.inContent = x >= 0 && y >= 0 && x < size.width && y < size.height;
  event.screenX = rootX - originX_;
  event.screenY = originBottom_ - rootY;
  modifierFlags_ = modifiersOf(mods.effective);
  event.modifierFlags = modifierFlags_;
  lastScreenX_ = event.screenX;
  lastScreenY_ = event.screenY;
  return event;
}

// The event type alone decides which struct data points to, so a type added here must go with the
// struct that XInput 2 sends for it. Other types are ignored.
void InputTranslator::translate(int evtype, const void *data, Output &out) {
  switch (evtype) {
    case XI_Motion:
    case XI_ButtonPress:
    case XI_ButtonRelease:
      pointer(evtype, *static_cast<const XIDeviceEvent *>(data), out);
      break;
    case XI_TouchBegin:
    case XI_TouchUpdate:
    case XI_TouchEnd:
      touch(evtype, *static_cast<const XIDeviceEvent *>(data), out);
      break;
    case XI_GesturePinchBegin:
    case XI_GesturePinchUpdate:
    case XI_GesturePinchEnd:
      pinch(evtype, *static_cast<const XIGesturePinchEvent *>(data), out);
      break;
    case XI_GestureSwipeBegin:
    case XI_GestureSwipeUpdate:
    case XI_GestureSwipeEnd:
      swipe(evtype, *static_cast<const XIGestureSwipeEvent *>(data), out);
      break;
    case XI_Enter:
    case XI_Leave:
      crossing(evtype, *static_cast<const XIEnterEvent *>(data), out);
      break;
    default:
      break;
  }
}

void InputTranslator::pointer(int evtype, const XIDeviceEvent &e, Output &out) {
  if (!hasWindow(e.event)) return;
  // Buttons the server made up from smooth scrolling: the scroll axes report the same.
  if (e.flags & XIPointerEmulated) return;
  // A pointer into the map, not a copy: the scroll axes' last values, updated below, must still be
  // there at the next event.
  Device *device = nullptr;
  if (auto found = devices_.find(e.sourceid); found != devices_.end()) device = &found->second;
  InputEvent event = base(e.event, e.event_x, e.event_y, e.root_x, e.root_y, e.mods);
  auto pressureEvent = [&](float pressure, int32_t stage) {
    InputEvent p = event;
    p.type = InputEventType::Pressure;
    p.pressure = pressure;
    p.stage = stage;
    p.pressedButtons = pressedButtons_;
    out.events.push_back(p);
  };
  // The pressure scaled to 0 to 1, or none when the device has no such axis or the event doesn't
  // carry it. With a range of 0 to 1000, a value of 250 gives 0.25; an empty range gives 0 instead
  // of a division by zero.
  auto devicePressure = [&]() -> std::optional<float> {
    if (!device || !device->pressureAxis) return std::nullopt;
    std::optional<double> value = valuator(e.valuators, *device->pressureAxis);
    if (!value) return std::nullopt;
    double range = device->pressureMax - device->pressureMin;
    return float(range > 0 ? std::clamp((*value - device->pressureMin) / range, 0.0, 1.0) : 0.0);
  };
  // Rebuilds the press or release as a core button event, for code that takes only that form.
  // Positions lose their fractions here.
  auto coreShaped = [&](int type) {
    XEvent core{};
    core.xbutton.type = type;
    core.xbutton.window = e.event;
    core.xbutton.root = e.root;
    core.xbutton.time = e.time;
    core.xbutton.x = int(e.event_x);
    core.xbutton.y = int(e.event_y);
    core.xbutton.x_root = int(e.root_x);
    core.xbutton.y_root = int(e.root_y);
    core.xbutton.state = unsigned(e.mods.effective);
    core.xbutton.button = unsigned(e.detail);
    core.xbutton.same_screen = True;
    out.coreButtons.push_back(core);
  };

  if (evtype == XI_ButtonPress || evtype == XI_ButtonRelease) {
    bool press = evtype == XI_ButtonPress;
    // A wheel step arrives as a press and a release, and only the press counts. Returning here
    // keeps wheel steps out of the pressed buttons, the core-shaped events and the click count, so
    // scrolling between two clicks doesn't part them.
    if (e.detail >= 4 && e.detail <= 7) {  // wheel clicks
      if (!press) return;
      event.type = InputEventType::ScrollWheel;
      event.deltaY = e.detail == 4 ? 1 : e.detail == 5 ? -1 : 0;
      event.deltaX = e.detail == 6 ? 1 : e.detail == 7 ? -1 : 0;
      event.pressedButtons = pressedButtons_;
      out.events.push_back(event);
      return;
    }
    coreShaped(press ? ButtonPress : ButtonRelease);
    uint32_t bit = buttonBit(e.detail);
    if (press) {
      pressedButtons_ |= bit;
      // A click continues the series when it has the same button, comes in time and lies within 4
      // pixels of the previous press: 3 across and 2 down give 13 <= 16, while 3 and 3 give 18 and
      // start again at 1. Place and time move on with each press, so a series may drift.
      double dx = e.root_x - clickX_, dy = e.root_y - clickY_;
      bool again = uint32_t(e.detail) == clickButton_ && clickCount_ > 0 &&
                   double(e.time - clickTime_) <= doubleClickInterval_ * 1000 && dx * dx + dy * dy <= 16;
      clickCount_ = again ? clickCount_ + 1 : 1;
      clickButton_ = uint32_t(e.detail);
      clickTime_ = e.time;
      clickX_ = e.root_x;
      clickY_ = e.root_y;
    } else {
      pressedButtons_ &= ~bit;
    }
    event.type = e.detail == 1   ? (press ? InputEventType::LeftDown : InputEventType::LeftUp)
                 : e.detail == 3 ? (press ? InputEventType::RightDown : InputEventType::RightUp)
                                 : (press ? InputEventType::OtherDown : InputEventType::OtherUp);
    // A release carries the count of its own press. If another button was pressed in between, the
    // count belongs to that one and the release gets 1.
    event.clickCount = uint32_t(e.detail) == clickButton_ ? clickCount_ : 1;
    event.pressedButtons = pressedButtons_;
    out.events.push_back(event);
    if (std::optional<float> pressure = devicePressure()) pressureEvent(press ? *pressure : 0, press ? 1 : 0);
    // The next motion's delta is measured from here, and a motion event at this same place isn't
    // taken for a move.
    lastRootX_ = e.root_x;
    lastRootY_ = e.root_y;
    haveLast_ = true;
    return;
  }

  // Motion: smooth scrolling, pressure and movement. Motion with no button held is over the
  // window, also when the pointer was there before its crossings were asked for.
  if (!pressedButtons_) pointerIn_ = e.event;
  bool scrolled = false;
  double scrollX = 0, scrollY = 0;
  // One motion event can carry scrolling, pressure and movement together, so up to three events
  // come out of it, in that order.
  if (device)
    for (Device::Scroll &scroll : device->scrolls) {
      std::optional<double> value = valuator(e.valuators, scroll.axis);
      if (!value) continue;
      // Scroll axes report a running total, so only the difference between two values means
      // anything. With an increment of 15, going from 120 to 135 on the vertical axis is one line
      // and gives a deltaY of -1. Without a last value there is nothing to compare, and this one
      // only becomes the start.
      if (scroll.last) {
        double lines = (*value - *scroll.last) / scroll.increment;
        // Axes grow downwards and to the right; scroll deltas are up and left positive.
        (scroll.vertical ? scrollY : scrollX) -= lines;
        scrolled = true;
      }
      scroll.last = value;
    }
  if (scrolled) {
    InputEvent s = event;
    s.type = InputEventType::ScrollWheel;
    s.deltaX = scrollX;
    s.deltaY = scrollY;
    s.pressedButtons = pressedButtons_;
    out.events.push_back(s);
  }
  if (std::optional<float> pressure = devicePressure(); pressure && pressedButtons_)
    pressureEvent(*pressure, *pressure > 0 ? 1 : 0);
  bool moved = !haveLast_ || e.root_x != lastRootX_ || e.root_y != lastRootY_;
  // An event that only brought scrolling or pressure ends here, so that it doesn't also show up as
  // a move of length zero.
  if (!moved && (scrolled || devicePressure())) return;
  // These deltas keep X's direction, y growing downwards, unlike windowY and screenY. The first
  // event of all has nothing to compare with and gives 0.
  event.deltaX = haveLast_ ? e.root_x - lastRootX_ : 0;
  event.deltaY = haveLast_ ? e.root_y - lastRootY_ : 0;
  lastRootX_ = e.root_x;
  lastRootY_ = e.root_y;
  haveLast_ = true;
  // With several buttons held the left one decides, then the right one. A button without a bit in
  // the mask leaves this a plain move.
  event.type = (pressedButtons_ & 1)   ? InputEventType::LeftDragged
               : (pressedButtons_ & 2) ? InputEventType::RightDragged
               : (pressedButtons_ & 4) ? InputEventType::OtherDragged
                                       : InputEventType::Moved;
  event.pressedButtons = pressedButtons_;
  out.events.push_back(event);
}

// Keeps the touches of each device and reports the whole set whenever one of them changes, so a
// handler sees all fingers at once and needs no memory of its own.
void InputTranslator::touch(int evtype, const XIDeviceEvent &e, Output &out) {
  if (!hasWindow(e.event)) return;
  Device device;
  if (auto found = devices_.find(e.sourceid); found != devices_.end()) device = found->second;
  auto normalized = [](std::optional<double> value, const Device::Axis &axis) -> float {
    double range = axis.max - axis.min;
    // A missing value or an axis without a range gives the middle, which also avoids dividing by
    // zero.
    if (!value || range <= 0) return 0.5f;
    return float(std::clamp((*value - axis.min) / range, 0.0, 1.0));
  };
  // Resolution is in units per metre, so a range of 1200 at 12000 gives 0.1 m. Without a
  // resolution the plain range is used, and without a range 1, so the result is never zero or
  // negative.
  auto extent = [](const Device::Axis &axis) {
    double range = axis.max - axis.min;
    if (range <= 0) return 1.0;
    return axis.resolution > 0 ? range / axis.resolution : range;
  };
  Touch t;
  t.id = uint32_t(e.detail);
  t.normalizedX = normalized(valuator(e.valuators, 0), device.touchX);
  t.normalizedY = 1 - normalized(valuator(e.valuators, 1), device.touchY);  // y up
  t.deviceWidth = float(extent(device.touchX));
  t.deviceHeight = float(extent(device.touchY));
  t.ended = evtype == XI_TouchEnd;
  std::map<uint32_t, Touch> &touches = touches_[e.sourceid];
  touches[t.id] = t;
  GestureEvent gesture;
  gesture.kind = GestureEvent::Touches;
  for (auto &[id, each] : touches) gesture.touches.push_back(each);
  out.gestures.emplace_back(e.event, std::move(gesture));
  // Ended touches go only after the gesture has been built: the handler sees each of them once
  // more, marked as ended.
  for (auto it = touches.begin(); it != touches.end();) it = it->second.ended ? touches.erase(it) : std::next(it);
}

// The server gives the scale since the gesture began, while handlers get the step since the last
// event: scales of 1.2 and then 1.5 give 0.2 and 0.3. The beginning only sets the start, and a
// cancelled end reports nothing.
void InputTranslator::pinch(int evtype, const XIGesturePinchEvent &e, Output &out) {
  if (!hasWindow(e.event)) return;
  double &last = pinchScale_[e.event];
  if (evtype == XI_GesturePinchBegin) last = 1;
  double magnification = e.scale - last;
  last = e.scale;
  // last refers into this map, so it mustn't be used after the erase.
  if (evtype == XI_GesturePinchEnd) pinchScale_.erase(e.event);
  if (evtype == XI_GesturePinchBegin || (e.flags & XIGesturePinchEventCancelled)) return;
  GestureEvent gesture;
  gesture.kind = GestureEvent::Pinch;
  gesture.magnification = magnification;
  out.gestures.emplace_back(e.event, std::move(gesture));
}

// Adds up the movement and reports one swipe when the fingers lift. A sum of (-120, 30) is
// horizontal and gives 1; (40, 40) isn't more horizontal than vertical and gives nothing.
void InputTranslator::swipe(int evtype, const XIGestureSwipeEvent &e, Output &out) {
  if (!hasWindow(e.event)) return;
  auto &sum = swipeSum_[e.event];
  if (evtype == XI_GestureSwipeBegin) sum = {0, 0};
  sum.first += e.delta_x;
  sum.second += e.delta_y;
  if (evtype != XI_GestureSwipeEnd) return;
  // Copied out first, because sum refers to the entry that the next line erases.
  auto [dx, dy] = sum;
  swipeSum_.erase(e.event);
  if ((e.flags & XIGestureSwipeEventCancelled) || std::fabs(dx) <= std::fabs(dy)) return;
  GestureEvent gesture;
  gesture.kind = GestureEvent::Swipe;
  gesture.swipeDeltaX = dx < 0 ? 1 : -1;  // fingers moving left: a swipe to the left
  out.gestures.emplace_back(e.event, std::move(gesture));
}

void InputTranslator::crossing(int evtype, const XIEnterEvent &e, Output &out) {
  if (!hasWindow(e.event)) return;
  if (evtype == XI_Enter) {
    pointerIn_ = e.event;
    return;
  }
  // Cleared only if it still names this window, so that a leave can't undo the entry into another
  // one.
  if (pointerIn_ == e.event) pointerIn_ = 0;
  // The motion that took the pointer out went to another window: this is where it is now.
  if (isPointerElsewhere()) pointerElsewhere(e.root_x, e.root_y, unsigned(e.mods.effective), out);
}

// While a button is held, the window where it was pressed goes on getting the motion, so the
// pointer counts as that window's even outside it.
bool InputTranslator::isPointerElsewhere() const { return pointerIn_ == 0 && pressedButtons_ == 0; }

void InputTranslator::pointerElsewhere(double rootX, double rootY, unsigned int modifierState, Output &out) {
  if (!isPointerElsewhere()) return;
  // The same movement can be told by a window's leave, by root motion and by a raw event. The
  // first report stores the position and the others stop here.
  if (haveLast_ && rootX == lastRootX_ && rootY == lastRootY_) return;
  XIModifierState mods{};
  mods.effective = int(modifierState);
  InputEvent event = base(0, 0, 0, rootX, rootY, mods);
  event.windowX = event.screenX;  // no window: its coordinates are the screen's
  event.windowY = event.screenY;
  event.deltaX = haveLast_ ? rootX - lastRootX_ : 0;
  event.deltaY = haveLast_ ? rootY - lastRootY_ : 0;
  lastRootX_ = rootX;
  lastRootY_ = rootY;
  haveLast_ = true;
  event.type = InputEventType::Moved;
  event.pressedButtons = pressedButtons_;
  out.events.push_back(event);
}

int addInputMonitor(uint64_t mask, InputMonitor monitor) {
  InputState &s = input();
  int id = 0;
  // Moves the monitor into the map, so it must run only once: inside withDisplay when there is a
  // display, else in the branch below, where the monitor still gets its id.
  auto add = [&] {
    id = s.nextMonitor++;
    s.monitors[id] = {mask, std::move(monitor)};
    // Counted, so that root motion stays selected until the last monitor of moves has gone.
    if (mask & maskOf(InputEventType::Moved)) ++s.moveMonitors;
  };
  bool displayed = internal::withDisplay([&](Display *display) {
    std::lock_guard lock(s.mutex);
    add();
    if (s.moveMonitors > 0) selectRootMotion(display, s, true);
  });
  if (!displayed) {
    std::lock_guard lock(s.mutex);
    add();
  }
  return id;
}

// An unknown or already removed id is ignored. May be called from a monitor during dispatch, where
// the removed one is no longer called.
void removeInputMonitor(int id) {
  InputState &s = input();
  auto remove = [&] {
    auto found = s.monitors.find(id);
    if (found == s.monitors.end()) return;
    if (found->second.first & maskOf(InputEventType::Moved)) --s.moveMonitors;
    s.monitors.erase(found);
  };
  bool displayed = internal::withDisplay([&](Display *display) {
    std::lock_guard lock(s.mutex);
    remove();
    if (s.moveMonitors == 0) selectRootMotion(display, s, false);
  });
  if (!displayed) {
    std::lock_guard lock(s.mutex);
    remove();
  }
}

// False without a display or XInput 2, and then nothing is stored for the window. Calling it again
// for a window replaces its size and handler.
bool enableInput(uint64_t window, uint32_t width, uint32_t height, GestureHandler gestures) {
  InputState &s = input();
  bool ok = false;
  internal::withDisplay([&](Display *display) {
    std::unique_lock lock(s.mutex);
    queryInput(display, s);
    if (!s.opcode) return;
    s.translator.setWindow(window, width, height);
    s.gestureHandlers[window] = std::move(gestures);
    s.focused[window] = false;
    // The state isn't needed during the device queries, which wait for the server. What they find
    // is gathered in described and stored once the lock is taken again; the display lock is held
    // throughout.
    lock.unlock();

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XISetMask(bits, XI_Motion);
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XISetMask(bits, XI_Enter);  // whether moves outside are the window's or the root's to report
    XISetMask(bits, XI_Leave);
    if (s.minor >= 4) {
      for (int e : {XI_GesturePinchBegin, XI_GesturePinchUpdate, XI_GesturePinchEnd, XI_GestureSwipeBegin,
                    XI_GestureSwipeUpdate, XI_GestureSwipeEnd})
        XISetMask(bits, e);
    }
    // One mask for the master devices and up to 15 for touchpads; the count check below keeps
    // further touchpads from running past the array.
    XIEventMask masks[16];
    int count = 0;
    masks[count++] = {XIAllMasterDevices, int(sizeof bits), bits};
    // Touches as a trackpad gives them: only from touchpads, so that touch screens keep acting
    // as pointers for this window.
    unsigned char touchBits[XIMaskLen(XI_LASTEVENT)] = {0};
    XISetMask(touchBits, XI_TouchBegin);
    XISetMask(touchBits, XI_TouchUpdate);
    XISetMask(touchBits, XI_TouchEnd);
    int devices = 0;
    XIDeviceInfo *info = XIQueryDevice(display, XIAllDevices, &devices);
    std::vector<std::pair<int, InputTranslator::Device>> described;
    for (int d = 0; info && d < devices; ++d) {
      // Events name the physical device in sourceid, so these are the ones to describe, not the
      // master devices that combine them.
      if (info[d].use != XISlavePointer && info[d].use != XIFloatingSlave) continue;
      described.emplace_back(info[d].deviceid, describeDevice(display, info[d].deviceid));
      for (int c = 0; c < info[d].num_classes; ++c) {
        // All class structs begin with the type, so it can be read through this cast; mode may be
        // read only once the type has matched.
        auto *touch = reinterpret_cast<XITouchClassInfo *>(info[d].classes[c]);
        if (touch->type == XITouchClass && touch->mode == XIDependentTouch && count < 16)
          masks[count++] = {info[d].deviceid, int(sizeof touchBits), touchBits};
      }
    }
    if (info) XIFreeDeviceInfo(info);
    XISelectEvents(display, ::Window(window), masks, count);
    XWindowAttributes attributes{};
    // XSelectInput replaces this client's whole mask for the window, so focus changes are added to
    // what is already selected there.
    if (XGetWindowAttributes(display, ::Window(window), &attributes))
      XSelectInput(display, ::Window(window), attributes.your_event_mask | FocusChangeMask);
    XFlush(display);
    lock.lock();
    for (auto &[id, device] : described) s.translator.setDevice(id, std::move(device));
    ok = true;
  });
  // Must wait until withDisplay has returned and the state's lock is free, as setScreenOrigin
  // takes it again.
  if (ok) setScreenOrigin(s);
  return ok;
}

void disableInput(uint64_t window) {
  InputState &s = input();
  std::lock_guard lock(s.mutex);
  s.translator.removeWindow(window);
  s.gestureHandlers.erase(window);
  s.focused.erase(window);
}

// Asks the window manager's active window first and falls back on the window's own focus events
// only when that property can't be read. An active window of None is still an answer: not focused.
bool isWindowFocused(uint64_t window) {
  std::optional<bool> active;
  internal::withDisplay([&](Display *display) {
    ::Window root = DefaultRootWindow(display);
    Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (property == None) return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, root, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining,
                           &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
      active = *reinterpret_cast<unsigned long *>(data) == window;
    if (data) XFree(data);
  });
  if (active) return *active;
  InputState &s = input();
  std::lock_guard lock(s.mutex);
  auto found = s.focused.find(window);
  return found != s.focused.end() && found->second;
}

bool isApplicationActive() {
  std::vector<uint64_t> windows;
  {
    InputState &s = input();
    std::lock_guard lock(s.mutex);
    // The ids are copied so that the lock is free again below: isWindowFocused takes the display
    // lock first and then this one.
    for (auto &[window, focused] : s.focused) windows.push_back(window);
  }
  for (uint64_t window : windows)
    if (isWindowFocused(window)) return true;
  return false;
}

void mouseLocation(double *x, double *y) {
  double rootX = 0, rootY = 0;
  bool ok = internal::withDisplay([&](Display *display) {
    ::Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
      rootX = rx;
      rootY = ry;
    }
  });
  // Only a missing display gives plain zeros. When the pointer is on another X screen, the root
  // position stays 0, 0 and is converted like any other.
  if (!ok) {
    *x = *y = 0;
    return;
  }
  rootToScreen(rootX, rootY, x, y);
}

// Answers from the last events that were read, without asking the server. Events still waiting for
// dispatch are already counted.
uint32_t pressedMouseButtons() {
  InputState &s = input();
  std::lock_guard lock(s.mutex);
  return s.translator.pressedButtons();
}

// The modifiers carried by the last pointer event that was translated.
uint64_t currentModifierFlags() {
  InputState &s = input();
  std::lock_guard lock(s.mutex);
  return s.translator.modifierFlags();
}

double doubleClickInterval() {
  InputState &s = input();
  std::lock_guard lock(s.mutex);
  return s.doubleClickInterval;
}

// For a first output at (1920, 0) that is 1080 high, the root position (2000, 100) becomes (80,
// 980). Without outputs the origin is 0, so y only changes its sign.
void rootToScreen(double rootX, double rootY, double *screenX, double *screenY) {
  int32_t x = 0, bottom = 0;
  OutputList list = getOutputs();
  if (list.ok && !list.outputs.empty()) {
    x = list.outputs.front().x;
    bottom = list.outputs.front().y + int32_t(list.outputs.front().height);
  }
  *screenX = rootX - x;
  *screenY = bottom - rootY;
}

// The inverse of rootToScreen as long as the outputs stay the same: (80, 980) there gives (2000,
// 100) again.
void screenToRoot(double screenX, double screenY, double *rootX, double *rootY) {
  int32_t x = 0, bottom = 0;
  OutputList list = getOutputs();
  if (list.ok && !list.outputs.empty()) {
    x = list.outputs.front().x;
    bottom = list.outputs.front().y + int32_t(list.outputs.front().height);
  }
  *rootX = screenX + x;
  *rootY = bottom - screenY;
}

namespace internal {

// True means that the event was used up here; false leaves it to the caller's other handlers. It
// queries the server through display, so it runs under the display lock, and it only collects: no
// callback is called from here. New core-shaped buttons are added to coreShaped.
bool readInputEvent(Display *display, XEvent &event, std::vector<XEvent> &coreShaped) {
  InputState &s = input();
  if (event.type == GenericEvent) {
    std::lock_guard lock(s.mutex);
    if (!s.opcode || event.xcookie.extension != s.opcode) return false;
    // Without its data the event can't be read, but it is still XInput's, so nobody else should
    // get it. On success, each way out below must free the data.
    if (!XGetEventData(display, &event.xcookie)) return true;
    int evtype = event.xcookie.evtype;
    if (evtype == XI_Motion &&
        static_cast<const XIDeviceEvent *>(event.xcookie.data)->event == DefaultRootWindow(display)) {
      const auto *motion = static_cast<const XIDeviceEvent *>(event.xcookie.data);
      s.translator.pointerElsewhere(motion->root_x, motion->root_y, unsigned(motion->mods.effective), s.pending);
      XFreeEventData(display, &event.xcookie);
      return true;
    }
    if (evtype == XI_RawMotion) {
      // Raw events carry no position: ask where the pointer is now.
      if (s.translator.isPointerElsewhere()) {
        ::Window root = None, child = None;
        // This waits for the server's answer, so it is done only while the pointer is outside our
        // windows.
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned state = 0;
        if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &state))
          s.translator.pointerElsewhere(rx, ry, state, s.pending);
      }
      XFreeEventData(display, &event.xcookie);
      return true;
    }
    // A device seen for the first time, or whose axes changed, is described now.
    if (evtype == XI_DeviceChanged) {
      // The new description has no last scroll values. A jump of the totals, as when another
      // device takes over, is therefore not reported as scrolling.
      const auto *changed = static_cast<const XIDeviceChangedEvent *>(event.xcookie.data);
      s.translator.setDevice(changed->sourceid, describeDevice(display, changed->sourceid));
    } else if (evtype >= XI_KeyPress && evtype <= XI_Motion) {
      const auto *device = static_cast<const XIDeviceEvent *>(event.xcookie.data);
      if (!s.translator.hasDevice(device->sourceid))
        s.translator.setDevice(device->sourceid, describeDevice(display, device->sourceid));
    }
    // Marks where this event's core-shaped buttons begin: those after it go to the caller and are
    // cut off again, while events and gestures stay for dispatchInputEvents.
    size_t before = s.pending.coreButtons.size();
    s.translator.translate(evtype, event.xcookie.data, s.pending);
    coreShaped.insert(coreShaped.end(), s.pending.coreButtons.begin() + long(before), s.pending.coreButtons.end());
    s.pending.coreButtons.resize(before);
    XFreeEventData(display, &event.xcookie);
    return true;
  }
  if (event.type == FocusIn || event.type == FocusOut) {
    std::lock_guard lock(s.mutex);
    auto found = s.focused.find(event.xfocus.window);
    if (found == s.focused.end()) return false;
    // Focus that only follows the pointer, and grabs, don't change whose window is active.
    if (event.xfocus.detail != NotifyPointer && event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab)
      found->second = event.type == FocusIn;
    return false;  // the window's own handler hears of it too
  }
  if (event.type == ConfigureNotify) {
    std::lock_guard lock(s.mutex);
    if (s.translator.hasWindow(event.xconfigure.window))
      s.translator.setWindow(event.xconfigure.window, uint32_t(event.xconfigure.width),
                             uint32_t(event.xconfigure.height));
  }
  return false;
}

// Takes everything collected so far and calls the callbacks without a lock, so that they can add
// or remove monitors, enable windows or ask for state. Each event goes to the monitors in the
// order of their ids; gestures follow after all input events.
void dispatchInputEvents() {
  InputState &s = input();
  InputTranslator::Output pending;
  std::vector<std::tuple<int, uint64_t, InputMonitor>> monitors;
  std::map<uint64_t, GestureHandler> handlers;
  {
    std::lock_guard lock(s.mutex);
    if (s.pending.events.empty() && s.pending.gestures.empty()) return;
    pending = std::move(s.pending);
    // A moved-from output has no defined content, so it is emptied explicitly. Events read while
    // the callbacks run wait for the next call.
    s.pending = {};
    for (auto &[id, monitor] : s.monitors) monitors.emplace_back(id, monitor.first, monitor.second);
    handlers = s.gestureHandlers;
  }
  // The monitors were copied, so one that an earlier callback removed is still in the list; this
  // asks again right before each call.
  auto live = [&](int id) {
    std::lock_guard lock(s.mutex);
    return s.monitors.count(id) != 0;
  };
  for (const InputEvent &event : pending.events)
    for (auto &[id, mask, monitor] : monitors)
      if ((mask & maskOf(event.type)) && live(id)) monitor(event);
  for (auto &[window, gesture] : pending.gestures)
    if (auto found = handlers.find(window); found != handlers.end() && found->second) found->second(gesture);
}

}  // namespace internal

}  // namespace pim::display
