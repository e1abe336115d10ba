#pragma once
// Top-level X windows on the display layer's one connection, with their EWMH hints, and the
// events that concern them translated into plain values.
//
//   std::string error;
//   auto window = pim::display::Window::make(0, 0, 640, 480, &error);
//   window->setEventHandler([](const pim::display::WindowEvent &e) { ... });   // main thread
//   window->setTitle("Pim"); window->show();
//
// Every call takes the display layer's lock. Events come from processEvents, so handlers run
// on the thread that serves the connection (the main thread's loop, attachToEventLoop).
#include <cstdint>
#include <functional>
#include <memory>
#include <atomic>
#include <string>
#include <vector>

struct _XDisplay;

namespace pim::display {

// What desktops know the program's windows by, so that they group them and match them to the
// program's desktop entry: WM_CLASS and _NET_WM_ICON on every window made after it is set.
struct ApplicationIdentity {
  std::string name;       // WM_CLASS res_name
  std::string className;  // WM_CLASS res_class
  // _NET_WM_ICON's cardinals: for each size, width, height, then width × height ARGB pixels.
  std::vector<unsigned long> icon;
};
void setApplicationIdentity(ApplicationIdentity identity);  // any thread
ApplicationIdentity applicationIdentity();                  // any thread; empty until set

// Modifier keys held during a key or button event.
enum KeyModifiers : uint32_t { Modifier_Shift = 1, Modifier_Control = 2, Modifier_Alt = 4 };

struct WindowEvent {
  enum Kind {
    Configured, Exposed, ButtonPressed, ButtonReleased, CloseRequested, StateChanged, KeyPressed, Focused,
    Destroyed  // by another client: the window's id is no longer valid
  } kind = Configured;
  int32_t x = 0, y = 0;          // Configured: content's top-left in the root window, pixels;
                                 // ButtonPressed, ButtonReleased: the pointer in the content
  uint32_t width = 0, height = 0;  // Configured: content size in pixels
  uint32_t button = 0;           // ButtonPressed, ButtonReleased
  bool fullScreen = false;       // StateChanged: _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
  uint32_t keysym = 0;           // KeyPressed: the key's unshifted X keysym ('e', 0x60, Escape)
  uint32_t modifiers = 0;        // KeyPressed, ButtonPressed: KeyModifiers
};

// Size constraints of the window manager's normal hints; 0 leaves a limit out.
struct SizeHints {
  uint32_t minWidth = 0, minHeight = 0;
  uint32_t maxWidth = 0, maxHeight = 0;  // both set to the current size: not resizable
  uint32_t aspectWidth = 0, aspectHeight = 0;  // a fixed content aspect ratio
};

enum class WindowLevel { Background, Normal, Floating };

// Shapes as the window's cursor values number them: none, pointer, crosshair, open hand,
// closed hand, I-beam, circle.
enum class PointerShape { Hidden = 0, Pointer, Crosshair, HandOpen, HandClosed, IBeam, Circle };

class Window {
 public:
  // A new unmapped window with its content at (x, y) in the root window; null (with the
  // reason) without a display.
  static std::unique_ptr<Window> make(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string *error);
  ~Window();  // destroys the X window; its handler is not called afterwards
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  uint64_t id() const { return id_; }
  void setEventHandler(std::function<void(const WindowEvent &)> handler);
  // Whether another client destroyed the window (a Destroyed event came): requests to it would fail.
  bool isDestroyed() const { return destroyed_; }
  void show();
  void setTitle(const std::string &utf8);  // _NET_WM_NAME and WM_NAME
  void setContentSize(uint32_t width, uint32_t height);
  // Content's top-left in the root window, also under a window manager that adds a frame.
  void setPosition(int32_t x, int32_t y);
  void setSizeHints(const SizeHints &hints);
  void setLevel(WindowLevel level);
  // Content's top-left at (x, y) in the root window, and its size, in one request.
  void setFrame(int32_t x, int32_t y, uint32_t width, uint32_t height);
  // Motif decoration hints: a borderless window has no title bar or frame.
  void setBorderless(bool borderless);
  // Asks the window manager (EWMH) to add or remove the full-screen state; with an output, on
  // that RandR output's monitor (_NET_WM_FULLSCREEN_MONITORS). Its answer comes as a
  // StateChanged event, or never when no window manager runs.
  void requestFullScreen(bool fullScreen, uint64_t outputId);
  // Whether a running window manager announces EWMH full screen.
  static bool windowManagerSupportsFullScreen();
  // EWMH: iconify (WM_CHANGE_STATE), toggle maximized, make active (raised and focused).
  void minimize();
  void toggleMaximized();
  void activate();
  // Ends the pointer grab that a button press gave this connection, so that a popup of
  // another connection (GTK's) can take the pointer.
  void releasePointerGrab();
  // The window manager's frame around the content (_NET_FRAME_EXTENTS), pixels; 0 without one.
  void frameExtents(uint32_t *left, uint32_t *right, uint32_t *top, uint32_t *bottom);
  // A PointerShape value; any other value gives the default cursor.
  void setCursor(uint32_t shape);
  // _NET_WM_WINDOW_OPACITY, clamped to 0...1; only a compositing manager shows it.
  void setOpacity(double opacity);
  // The primary output's top-left in the root window (0, 0 without outputs).
  static void primaryOrigin(int32_t *x, int32_t *y);

 private:
  explicit Window(uint64_t id) : id_(id) {}
  void useStaticGravity(_XDisplay *display);
  uint64_t id_ = 0;
  bool staticGravity_ = false;  // the normal hints ask for StaticGravity
  uint64_t cursor_ = 0;
  bool mapped_ = false;
  std::atomic<bool> destroyed_{false};  // by another client; set on the main thread
  WindowLevel level_ = WindowLevel::Normal;
};

}  // namespace pim::display
