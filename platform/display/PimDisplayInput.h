#pragma once
// Pointer, touch and gesture input of the windows made on the display layer's connection,
// from XInput 2, as the values the mouse and view code above expect: the application's own
// events, watched by monitors, in window and screen coordinates with the y axis up.
//
//   pim::display::enableInput(window->id(), height, onTouchesOrGestures);   // main thread
//   int id = pim::display::addInputMonitor(maskOf(InputEventType::LeftDown), [](const InputEvent &e) { ... });
//   pim::display::removeInputMonitor(id);
//
// Coordinates. Window coordinates are points from the content's bottom-left corner, y up; a
// pointer on the top pixel row of a content h high is at y = h. Screen coordinates are points
// from the primary output's bottom-left corner, y up. Points are pixels on X.
//
// Monitors and handlers run on the thread that serves the connection (the main thread's loop),
// outside the layer's lock, and may call back into the layer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pim::display {

// Event kinds, numbered as the mouse code's masks number them (mask bit = 1 << kind).
enum class InputEventType : uint32_t {
  LeftDown = 1, LeftUp = 2, RightDown = 3, RightUp = 4, Moved = 5, LeftDragged = 6, RightDragged = 7,
  ScrollWheel = 22, OtherDown = 25, OtherUp = 26, OtherDragged = 27, Pressure = 34,
};
constexpr uint64_t maskOf(InputEventType type) { return uint64_t(1) << uint32_t(type); }

// Modifier flags as the mouse code tests them.
enum ModifierFlags : uint64_t {
  EventFlag_Shift = 0x20000, EventFlag_Control = 0x40000, EventFlag_Option = 0x80000, EventFlag_Command = 0x100000,
};

struct InputEvent {
  InputEventType type = InputEventType::Moved;
  uint64_t window = 0;              // the X window of ours it was delivered to; 0 for none
  bool inContent = false;           // the pointer was over that window's content
  double windowX = 0, windowY = 0;  // window coordinates
  double screenX = 0, screenY = 0;  // screen coordinates
  double deltaX = 0, deltaY = 0;    // moves: points since the last event, y down; scrolls: lines, up positive
  uint64_t modifierFlags = 0;
  uint32_t pressedButtons = 0;      // bit 0 left, bit 1 right, bit 2 middle, after this event
  int64_t clickCount = 0;           // downs and ups: place in a multi-click sequence
  float pressure = 0;               // 0 to 1, from a device's pressure axis
  int32_t stage = 0;                // 1 while pressed on a pressure device; force presses never happen
};

using InputMonitor = std::function<void(const InputEvent &)>;

// A monitor of the events whose kinds are in the mask; returns an id for removal. A removed
// monitor is never called again. While a monitor of moves exists, the pointer is also followed
// outside our windows (motion and raw motion on the root window): those moves are of no window.
int addInputMonitor(uint64_t mask, InputMonitor monitor);
void removeInputMonitor(int id);

// What a window's view gets besides mouse events: trackpad-style touches and gestures.
struct Touch {
  uint32_t id = 0;
  float normalizedX = 0, normalizedY = 0;  // 0 to 1 across the device, y up
  float deviceWidth = 0, deviceHeight = 0; // the device's size; only the ratio counts
  bool ended = false;
};
struct GestureEvent {
  enum Kind { Touches, Pinch, Swipe } kind = Touches;
  std::vector<Touch> touches;  // Touches: every touch of the device, those ended now included
  double magnification = 0;    // Pinch: change of scale since the last event
  double swipeDeltaX = 0;      // Swipe: 1 for a swipe to the left, -1 to the right, 0 otherwise
};
using GestureHandler = std::function<void(const GestureEvent &)>;

// Main thread: the window's pointer, touch and gesture events and its focus changes are
// selected through XInput 2 (gestures where the server offers XInput 2.4). The content's size
// is followed through its configure events. Core button events are handed on
// to the window's own handler as before. False without a display or XInput 2.
bool enableInput(uint64_t window, uint32_t width, uint32_t height, GestureHandler gestures);
void disableInput(uint64_t window);

// Whether the window has the keyboard focus: the window manager's _NET_ACTIVE_WINDOW where one
// announces it, else the focus events the window got.
bool isWindowFocused(uint64_t window);
// Whether one of the windows with input enabled has the focus.
bool isApplicationActive();

// The pointer now, in screen coordinates; and the buttons and modifiers held, as the events
// give them.
void mouseLocation(double *x, double *y);
uint32_t pressedMouseButtons();
uint64_t currentModifierFlags();

// Seconds: XSETTINGS' Net/DoubleClickTime where a settings manager gives it, else 0.4.
double doubleClickInterval();

// The integer setting of that name in an XSETTINGS property's bytes; none when it isn't there
// or the bytes are malformed.
std::optional<int32_t> xsettingsInteger(const std::vector<uint8_t> &property, const std::string &name);

// Screen coordinates of a root-window point, and back.
void rootToScreen(double rootX, double rootY, double *screenX, double *screenY);
void screenToRoot(double screenX, double screenY, double *rootX, double *rootY);

}  // namespace pim::display
