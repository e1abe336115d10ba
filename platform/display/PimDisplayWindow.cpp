/*
 * Turns window operations into Xlib requests made inside internal::withDisplay, and raw X events
 * into WindowEvent values. make() creates the window with the properties a window manager reads
 * when it starts managing it. Later changes go out as property writes, direct requests or client
 * messages to the root window, and what comes of them returns as events through the handler that
 * setEventHandler installs. That handler runs outside the lock and takes it again for its own Xlib
 * calls. The application identity is shared by the whole process under its own mutex and is
 * written to a window once, in make().
 */
#include "platform/display/PimDisplayWindow.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <mutex>
#include <vector>

#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayInternal.h"

namespace pim::display {
namespace {

// False creates the atom when no client has interned the name yet, so a property can be written
// before a window manager has used it.
Atom atom(Display *display, const char *name) { return XInternAtom(display, name, False); }

// A request about the window to the window manager, which reads it on the root window.
void sendToWindowManager(Display *display, ::Window window, const char *type, std::array<long, 5> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(display, type);
  event.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
  // With these masks on the root window, the event reaches the client that redirects the root's
  // children, which is the window manager. Without one the request has no effect.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// _NET_WM_STATE for a mapped window; before mapping, the property is read by the window manager
// when it manages the window. The last 1: a normal application.
void sendState(Display *display, ::Window window, bool add, Atom state) {
  sendToWindowManager(display, window, "_NET_WM_STATE", {add ? 1 : 0, long(state), 0, 1, 0});
}

bool hasFullScreenState(Display *display, ::Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char *data = nullptr;
  Atom fullScreen = atom(display, "_NET_WM_STATE_FULLSCREEN");
  bool found = false;
  // The length counts 32-bit units, so up to 64 states are read. Xlib hands format 32 data over as
  // an array of C longs, also where a long has 64 bits, which is why the cast to Atom fits.
  if (XGetWindowProperty(display, window, atom(display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &remaining, &data) == Success &&
      data && format == 32) {
    const auto *atoms = reinterpret_cast<const Atom *>(data);
    for (unsigned long i = 0; i < count; ++i) found |= atoms[i] == fullScreen;
  }
  // Xlib can return a buffer even when the type or format doesn't match, so it is freed whatever
  // the checks above decided.
  if (data) XFree(data);
  return found;
}

// The EWMH monitor index of the output: its place among the server's monitors.
long monitorIndex(Display *display, uint64_t outputId) {
  // Only active monitors are asked for. If the first drives output A and the second B and C, C
  // gives 1; an output that no monitor uses gives -1.
  int count = 0;
  XRRMonitorInfo *monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  long index = -1;
  for (int i = 0; monitors && i < count && index < 0; ++i)
    for (int o = 0; o < monitors[i].noutput; ++o)
      if (uint64_t(monitors[i].outputs[o]) == outputId) index = i;
  if (monitors) XRRFreeMonitors(monitors);
  return index;
}

// Mod1 is taken as Alt. Other bits of the state, such as Caps Lock and held buttons, are dropped:
// Shift with Control gives 1 | 2 = 3.
uint32_t modifiersOf(unsigned int state) {
  uint32_t modifiers = 0;
  if (state & ShiftMask) modifiers |= Modifier_Shift;
  if (state & ControlMask) modifiers |= Modifier_Control;
  if (state & Mod1Mask) modifiers |= Modifier_Alt;
  return modifiers;
}

// The caller owns the returned cursor and must free it; setCursor keeps it in cursor_ for that.
// None means that there is no cursor to define.
Cursor makeCursor(Display *display, ::Window window, PointerShape shape) {
  switch (shape) {
    case PointerShape::Hidden: {
      // An empty 1 × 1 bitmap hides the pointer.
      char bits[1] = {0};
      Pixmap blank = XCreateBitmapFromData(display, window, bits, 1, 1);
      XColor black{};
      // The same bitmap is source and mask, and a mask of zeros draws no pixel. The cursor doesn't
      // need the bitmap once it is made, so that can be freed at once.
      Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
      XFreePixmap(display, blank);
      return cursor;
    }
    case PointerShape::Pointer: return XCreateFontCursor(display, XC_left_ptr);
    case PointerShape::Crosshair: return XCreateFontCursor(display, XC_crosshair);
    case PointerShape::HandOpen: return XCreateFontCursor(display, XC_hand2);
    case PointerShape::HandClosed: return XCreateFontCursor(display, XC_fleur);
    case PointerShape::IBeam: return XCreateFontCursor(display, XC_xterm);
    case PointerShape::Circle: return internal::makeCircleCursor(display);
  }
  return None;
}

struct Identity {
  std::mutex mutex;  // guards identity
  ApplicationIdentity identity;
};

// A local static is constructed on the first call, and safely when threads race for it, so the
// identity can be set before other globals are ready.
Identity &identity() {
  static Identity i;
  return i;
}

// Called with the display lock held, then takes the identity mutex. The setter and getter below
// take the mutex alone, so the two locks are not taken in the opposite order here.
void setIdentityProperties(Display *display, ::Window id) {
  Identity &i = identity();
  std::lock_guard guard(i.mutex);
  if (!i.identity.name.empty() || !i.identity.className.empty()) {
    // The hint points into the stored strings, so the mutex must stay held until XSetClassHint has
    // returned. If just one of the names is set, the other is written as an empty string.
    XClassHint hint{i.identity.name.data(), i.identity.className.data()};
    XSetClassHint(display, id, &hint);
  }
  // Format 32 data is passed as C longs, hence the vector's element type, and the size is a count
  // of elements, not of bytes.
  if (!i.identity.icon.empty())
    XChangeProperty(display, id, atom(display, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(i.identity.icon.data()), int(i.identity.icon.size()));
}

}  // namespace

void setApplicationIdentity(ApplicationIdentity identity) {
  // The parameter hides the function of the same name, so the function is called by its qualified
  // name.
  Identity &i = pim::display::identity();
  std::lock_guard guard(i.mutex);
  i.identity = std::move(identity);
}

ApplicationIdentity applicationIdentity() {
  Identity &i = pim::display::identity();
  std::lock_guard guard(i.mutex);
  // The copy is made while the guard is still held, so a caller never sees a half-replaced
  // identity.
  return i.identity;
}

std::unique_ptr<Window> Window::make(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string *error) {
  ::Window id = None;
  bool ok = internal::withDisplay([&](Display *display) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    // These masks decide what setEventHandler can report: StructureNotify brings ConfigureNotify
    // and DestroyNotify, PropertyChange brings the state changes. Client messages such as the
    // close request arrive without being selected.
    attributes.event_mask = StructureNotifyMask | ExposureMask | ButtonPressMask | ButtonReleaseMask |
                            PropertyChangeMask | KeyPressMask | FocusChangeMask;
    // X refuses a window with a zero side, so 0 becomes 1. The same is done wherever a size is set
    // later.
    id = XCreateWindow(display, DefaultRootWindow(display), x, y, width ? width : 1, height ? height : 1, 0,
                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    // Having announced this protocol, the window gets a message when the user closes it, and the
    // program decides. Otherwise the window manager may cut the whole connection.
    Atom deleteWindow = atom(display, "WM_DELETE_WINDOW");
    XSetWMProtocols(display, id, &deleteWindow, 1);
    // Ask the window manager to keep the position we give.
    XSizeHints hints{};
    hints.flags = PPosition | USPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display, id, &hints);
    // Whose window it is, for window managers and tools that act on a client's windows.
    char host[256] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even when it
    // is cut short.
    if (gethostname(host, sizeof host - 1) == 0) {
      XTextProperty machine = {};
      char *hostName = host;
      if (XStringListToTextProperty(&hostName, 1, &machine)) {
        XSetWMClientMachine(display, id, &machine);
        XFree(machine.value);
      }
    }
    // The property is passed as a C long, so the pid is widened first; passing the address of a
    // pid_t would read past it. The pid has a meaning only together with the client machine set
    // above.
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, id, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    setIdentityProperties(display, id);
    // The window takes keyboard focus when the window manager offers it.
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(display, id, &wmHints);
    XFlush(display);
  });
  // id is still None if the block didn't run, so both tests lead to the same error; the error
  // pointer may be null.
  if (!ok || id == None) {
    if (error) *error = "there is no X display";
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(id));
}

Window::~Window() {
  // The handler captures this, so it is removed before anything else is taken down.
  internal::setWindowHandler(id_, {});
  internal::withDisplay([&](Display *display) {
    // After a Destroyed event the id is no longer valid and destroying it again would be an X
    // error. The cursor is a separate resource and is freed in both cases.
    if (!destroyed_) XDestroyWindow(display, id_);
    if (cursor_) XFreeCursor(display, cursor_);
    XFlush(display);
  });
}

void Window::setEventHandler(std::function<void(const WindowEvent &)> handler) {
  if (!handler) {
    internal::setWindowHandler(id_, {});
    return;
  }
  // Each case either fills in translated and breaks, which delivers it, or returns, which drops
  // the event. The caller's handler runs at the end without the lock, so it can call this window's
  // methods.
  internal::setWindowHandler(id_, [this, handler = std::move(handler)](const XEvent &event) {
    WindowEvent translated;
    switch (event.type) {
      case ConfigureNotify: {
        translated.kind = WindowEvent::Configured;
        translated.width = uint32_t(event.xconfigure.width);
        translated.height = uint32_t(event.xconfigure.height);
        // A reparenting window manager reports parent-relative origins: ask for root ones.
        int rx = event.xconfigure.x, ry = event.xconfigure.y;
        // The window's own corner (0, 0) is converted to root coordinates. With a frame at (100,
        // 100) and the content at (4, 24) inside it, this gives (104, 124). Without a display the
        // event's own values stay.
        internal::withDisplay([&](Display *display) {
          ::Window child = None;
          XTranslateCoordinates(display, id_, DefaultRootWindow(display), 0, 0, &rx, &ry, &child);
        });
        translated.x = rx;
        translated.y = ry;
        break;
      }
      case Expose:
        // count tells how many Expose events of the same series still follow, so several uncovered
        // rectangles end in one Exposed event.
        if (event.xexpose.count != 0) return;
        translated.kind = WindowEvent::Exposed;
        break;
      case ButtonPress:
      case ButtonRelease:
        translated.kind = event.type == ButtonPress ? WindowEvent::ButtonPressed : WindowEvent::ButtonReleased;
        translated.button = event.xbutton.button;
        translated.x = event.xbutton.x;
        translated.y = event.xbutton.y;
        // X reports the state from just before the event, so pressing Shift itself comes without
        // Modifier_Shift.
        translated.modifiers = modifiersOf(event.xbutton.state);
        break;
      case KeyPress: {
        translated.kind = WindowEvent::KeyPressed;
        // XLookupKeysym wants a pointer that isn't const, hence the copy. Index 0 is the unshifted
        // symbol: Shift+E gives 'e' with Modifier_Shift.
        XKeyEvent key = event.xkey;
        internal::withDisplay([&](Display *) { translated.keysym = uint32_t(XLookupKeysym(&key, 0)); });
        translated.modifiers = modifiersOf(event.xkey.state);
        break;
      }
      case FocusIn:
        // Focus that comes back when a grab (a popup menu's) ends is no change of window.
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return;
        translated.kind = WindowEvent::Focused;
        break;
      case PropertyNotify: {
        bool isState = false;
        // The event names the property but not its value, so the state is read from the server.
        // Maximizing therefore also gives a StateChanged, with fullScreen as it is at that moment.
        internal::withDisplay([&](Display *display) {
          isState = event.xproperty.atom == atom(display, "_NET_WM_STATE");
          if (isState) translated.fullScreen = hasFullScreenState(display, id_);
        });
        if (!isState) return;
        translated.kind = WindowEvent::StateChanged;
        break;
      }
      case ClientMessage: {
        bool isDelete = false;
        internal::withDisplay([&](Display *display) {
          // data.l is meaningful only in format 32, so the format is tested before the first item
          // is compared.
          isDelete = event.xclient.format == 32 &&
                     Atom(event.xclient.data.l[0]) == atom(display, "WM_DELETE_WINDOW");
        });
        if (!isDelete) return;
        translated.kind = WindowEvent::CloseRequested;
        break;
      }
      case DestroyNotify:
        if (event.xdestroywindow.window != id_) return;
        // Set before the handler is called, so isDestroyed() is already true inside it and the
        // destructor then leaves the X window alone.
        destroyed_ = true;
        translated.kind = WindowEvent::Destroyed;
        break;
      default:
        return;
    }
    handler(translated);
  });
}

void Window::show() {
  internal::withDisplay([&](Display *display) {
    XMapRaised(display, id_);
    XFlush(display);
  });
  // From now on setLevel also sends messages, since a managed window's state is changed by asking
  // the window manager, not by writing the property alone.
  mapped_ = true;
}

void Window::minimize() {
  internal::withDisplay([&](Display *display) {
    XIconifyWindow(display, id_, DefaultScreen(display));
    XFlush(display);
  });
}

void Window::toggleMaximized() {
  internal::withDisplay([&](Display *display) {
    const long toggle = 2;
    // Both directions go in one message, so that the window manager handles them as a single
    // change.
    sendToWindowManager(display, id_, "_NET_WM_STATE",
                        {toggle, long(atom(display, "_NET_WM_STATE_MAXIMIZED_VERT")),
                         long(atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ")), 1, 0});
    XFlush(display);
  });
}

void Window::activate() {
  internal::withDisplay([&](Display *display) {
    // The window manager's way, and the plain one for when none runs.
    sendToWindowManager(display, id_, "_NET_ACTIVE_WINDOW", {1 /* a normal application */, CurrentTime, 0, 0, 0});
    XRaiseWindow(display, id_);
    XWindowAttributes attributes{};
    // X refuses the focus for a window that isn't viewable, for example one that is unmapped or
    // iconified, so the state is checked first.
    if (XGetWindowAttributes(display, id_, &attributes) && attributes.map_state == IsViewable)
      XSetInputFocus(display, id_, RevertToParent, CurrentTime);
    XFlush(display);
  });
}

void Window::releasePointerGrab() {
  internal::withDisplay([&](Display *display) {
    XUngrabPointer(display, CurrentTime);
    // A flush would only send the request. XSync waits until the server has handled it, so a grab
    // that another connection tries after this returns doesn't find the old one in the way.
    XSync(display, False);
  });
}

void Window::frameExtents(uint32_t *left, uint32_t *right, uint32_t *top, uint32_t *bottom) {
  *left = *right = *top = *bottom = 0;
  internal::withDisplay([&](Display *display) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // Anything but exactly four values is ignored, which leaves the zeros set above. The order in
    // the property is left, right, top, bottom.
    if (XGetWindowProperty(display, id_, atom(display, "_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &remaining, &data) == Success &&
        data && format == 32 && count == 4) {
      const auto *values = reinterpret_cast<const long *>(data);
      *left = uint32_t(values[0]);
      *right = uint32_t(values[1]);
      *top = uint32_t(values[2]);
      *bottom = uint32_t(values[3]);
    }
    if (data) XFree(data);
  });
}

void Window::setOpacity(double opacity) {
  opacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
  // Full opacity is the largest 32-bit value: 1 gives 0xffffffff and 0.5 gives 0x7fffffff, the
  // fraction being cut off.
  unsigned long value = static_cast<unsigned long>(opacity * 0xffffffffu);
  internal::withDisplay([&](Display *display) {
    XChangeProperty(display, id_, atom(display, "_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&value), 1);
    XFlush(display);
  });
}

void Window::setTitle(const std::string &utf8) {
  internal::withDisplay([&](Display *display) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    // Format 8 counts bytes, so the size is that of the UTF-8 data, not a number of characters.
    // WM_NAME gets the same text for programs that don't read _NET_WM_NAME.
    XChangeProperty(display, id_, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), 8, PropModeReplace,
                    bytes, int(utf8.size()));
    XChangeProperty(display, id_, XA_WM_NAME, atom(display, "UTF8_STRING"), 8, PropModeReplace, bytes,
                    int(utf8.size()));
    XFlush(display);
  });
}

void Window::setContentSize(uint32_t width, uint32_t height) {
  internal::withDisplay([&](Display *display) {
    XResizeWindow(display, id_, width ? width : 1, height ? height : 1);
    XFlush(display);
  });
}

// Under the lock, before a request that places the content. With the default gravity a
// decorating window manager puts its frame, not the content, at the position asked for; static
// gravity makes it the content's. The first placement of a new window stays the frame's, so that
// its title bar is on the screen.
void Window::useStaticGravity(Display *display) {
  if (staticGravity_) return;
  XSizeHints hints{};
  long supplied = 0;
  // The present hints are read first so that the position flags from make() and the limits from
  // setSizeHints survive. This runs once per window, which works because setSizeHints keeps the
  // gravity flag.
  XGetWMNormalHints(display, id_, &hints, &supplied);
  hints.flags |= PWinGravity;
  hints.win_gravity = StaticGravity;
  XSetWMNormalHints(display, id_, &hints);
  staticGravity_ = true;
}

void Window::setPosition(int32_t x, int32_t y) {
  internal::withDisplay([&](Display *display) {
    // Must come before the move: requests of one connection are handled in order, so the gravity
    // is in place when the window manager gets the new position.
    useStaticGravity(display);
    XMoveWindow(display, id_, x, y);
    XFlush(display);
  });
}

void Window::setFrame(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  internal::withDisplay([&](Display *display) {
    useStaticGravity(display);
    XMoveResizeWindow(display, id_, x, y, width ? width : 1, height ? height : 1);
    XFlush(display);
  });
}

void Window::setBorderless(bool borderless) {
  internal::withDisplay([&](Display *display) {
    // flags, functions, decorations, input mode, status: only the decorations are given.
    long hints[5] = {2, 0, borderless ? 0 : 1, 0, 0};
    // This property uses its own name as its type, so the atom is passed twice.
    Atom motif = atom(display, "_MOTIF_WM_HINTS");
    XChangeProperty(display, id_, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char *>(hints), 5);
    XFlush(display);
  });
}

void Window::requestFullScreen(bool fullScreen, uint64_t outputId) {
  internal::withDisplay([&](Display *display) {
    // Output 0 means no particular one. That, or an output without a monitor, gives -1, and the
    // window manager then chooses where the window goes.
    long monitor = outputId ? monitorIndex(display, outputId) : -1;
    if (fullScreen && monitor >= 0) {
      // Top, bottom, left and right on the one monitor; the last 1: a normal application.
      sendToWindowManager(display, id_, "_NET_WM_FULLSCREEN_MONITORS", {monitor, monitor, monitor, monitor, 1});
    }
    // Sent after the monitor message, so the window manager already knows the monitor when it
    // applies the state. Leaving full screen sends this message alone.
    sendState(display, id_, fullScreen, atom(display, "_NET_WM_STATE_FULLSCREEN"));
    XFlush(display);
  });
}

bool Window::windowManagerSupportsFullScreen() {
  bool supported = false;
  internal::withDisplay([&](Display *display) {
    ::Window root = DefaultRootWindow(display);
    // Reads a property of format 32 as a list of up to 1024 values. A missing property, another
    // type or a failed read gives an empty list, which the tests below take as no support.
    auto readAtoms = [&](::Window window, const char *name, Atom type) {
      std::vector<unsigned long> values;
      Atom actual = None;
      int format = 0;
      unsigned long count = 0, remaining = 0;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(display, window, atom(display, name), 0, 1024, False, type, &actual, &format, &count,
                             &remaining, &data) == Success &&
          data && format == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        values.assign(longs, longs + count);
      }
      if (data) XFree(data);
      return values;
    };
    // A stale check window of a window manager that has gone doesn't count.
    auto check = readAtoms(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) return;
    // The root names a check window, which must carry the same property naming itself: if the root
    // says 0x400001, window 0x400001 must say so too. The root's property can outlast the window
    // manager that wrote it.
    auto own = readAtoms(::Window(check.front()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (own.empty() || own.front() != check.front()) return;
    Atom fullScreen = atom(display, "_NET_WM_STATE_FULLSCREEN");
    for (unsigned long a : readAtoms(root, "_NET_SUPPORTED", XA_ATOM)) supported |= Atom(a) == fullScreen;
  });
  return supported;
}

void Window::setSizeHints(const SizeHints &h) {
  internal::withDisplay([&](Display *display) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, id_, &hints, &supplied);
    // Drops the earlier size and aspect limits but keeps position and gravity. A limit that is 0
    // this time is thereby lifted instead of staying from the last call.
    hints.flags &= PPosition | USPosition | PWinGravity;
    if (h.minWidth || h.minHeight) {
      hints.flags |= PMinSize;
      hints.min_width = int(h.minWidth);
      hints.min_height = int(h.minHeight);
    }
    if (h.maxWidth || h.maxHeight) {
      hints.flags |= PMaxSize;
      hints.max_width = int(h.maxWidth);
      hints.max_height = int(h.maxHeight);
    }
    // A ratio needs both numbers. Equal minimum and maximum fix it: 16 and 9 allow 16:9 and
    // nothing else.
    if (h.aspectWidth && h.aspectHeight) {
      hints.flags |= PAspect;
      hints.min_aspect.x = hints.max_aspect.x = int(h.aspectWidth);
      hints.min_aspect.y = hints.max_aspect.y = int(h.aspectHeight);
    }
    XSetWMNormalHints(display, id_, &hints);
    XFlush(display);
  });
}

void Window::setLevel(WindowLevel level) {
  internal::withDisplay([&](Display *display) {
    Atom above = atom(display, "_NET_WM_STATE_ABOVE"), below = atom(display, "_NET_WM_STATE_BELOW");
    Atom states[1];
    int count = 0;
    // A level matches at most one of these tests, so one slot is enough. Normal matches neither
    // and writes an empty list.
    if (level == WindowLevel::Floating) states[count++] = above;
    if (level == WindowLevel::Background) states[count++] = below;
    XChangeProperty(display, id_, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(states), count);
    // Both messages are sent so that the old level is undone as well: Floating adds above and
    // removes below, Background does the reverse, Normal removes both.
    if (mapped_) {
      sendState(display, id_, level == WindowLevel::Floating, above);
      sendState(display, id_, level == WindowLevel::Background, below);
    }
    XFlush(display);
  });
  level_ = level;
}

void Window::setCursor(uint32_t shape) {
  internal::withDisplay([&](Display *display) {
    // The range is checked before the cast, with Circle as the last shape: 6 gives the circle,
    // while 7 gives None and so the default cursor.
    Cursor cursor = shape <= uint32_t(PointerShape::Circle) ? makeCursor(display, id_, PointerShape(shape)) : None;
    if (cursor)
      XDefineCursor(display, id_, cursor);
    else
      XUndefineCursor(display, id_);
    // The old cursor is freed only after the window has been given the new one or none, and
    // cursor_ then holds the one to free next time.
    if (cursor_) XFreeCursor(display, cursor_);
    cursor_ = cursor;
    XFlush(display);
  });
}

void Window::primaryOrigin(int32_t *x, int32_t *y) {
  *x = 0;
  *y = 0;
  // The first output in the list is taken as the primary one, as mainDisplayPeriod does.
  OutputList list = getOutputs();
  if (list.ok && !list.outputs.empty()) {
    *x = list.outputs.front().x;
    *y = list.outputs.front().y;
  }
}

}  // namespace pim::display
