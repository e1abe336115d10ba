/*
 * Holds one X connection, opened on first use, and answers questions about monitors, the active
 * window, usable areas and scale from it. Public calls take the state's mutex, get the connection
 * from displayLocked and return a fallback when there is none. Incoming events go through
 * processEvents, which sorts them under the lock and runs the handlers after releasing it, so that
 * handlers can call back in. The error handlers turn a lost connection into a flag that
 * displayLocked tests first, so later calls act as if there were no display.
 */
#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayInternal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/core/PimEventLoop.h"
#include "platform/base/PimLog.h"

namespace pim::display {
namespace {

// All of the layer's state. Every X call happens under `mutex`.
struct State {
  // Not recursive: code that already holds it must use displayLocked and readOutputs, since
  // getOutputs, backingScale and the like would deadlock.
  std::mutex mutex;
  // Stays true after a failed attempt, so the failure is remembered and not retried.
  bool opened = false;      // an attempt to open has been made
  Display *display = nullptr;
  std::string openError;    // why there is no display
  bool randr = false;
  // The server assigns RandR's event numbers at run time, so event types are compared with this
  // base plus the RandR constant.
  int randrEventBase = 0;
  Atom edidAtom = None;
  ChangeHandler changeHandler = nullptr;
  int eventLoopSource = 0;  // 0 while not attached
  // Keyed by X window id. Events of a window listed here go to its handler and skip the root
  // window and RandR handling.
  std::map<unsigned long, std::function<void(const XEvent &)>> windowHandlers;
  Atom resourceManagerAtom = None;
};

// Read by the drawing layer at every frame, so kept outside the lock.
std::atomic<float> cachedBackingScale{1};

State &state() {
  static State instance;
  return instance;
}

// A lost connection ends the process by default; here it only ends the use of the display.
std::atomic<bool> connectionLost{false};

// Replaces Xlib's default handler, which would end the process. The failed request is logged and
// the Xlib call returns to its caller, which has to check the result. It can run while the state's
// mutex is held, so it must not take it.
int onXError(Display *display, XErrorEvent *error) {
  char text[256] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  PIM_LOG("Warning: X request %d.%d failed: %s.", error->request_code, error->minor_code, text);
  return 0;
}

// Without its display the program has nothing to show: it ends, as one with no display at start
// does, its windows (and a recording) closed the normal way.
int onXIOError(Display *) {
  // Both our connection and the toolkit's can report the loss; the exchange lets just the first
  // report log it and request termination.
  if (!connectionLost.exchange(true)) {
    PIM_LOG("Error: The connection to the X display was lost: the program ends.");
    PimEventLoop_requestTermination(1);
  }
  // Returning isn't enough to survive: Xlib next calls the connection's exit handler, which by
  // default exits the process.
  return 0;
}

// Empty on purpose: by returning, it replaces the default exit, and the interrupted Xlib call goes
// back to its caller.
void onXIOErrorExit(Display *, void *) {}

// Our connection, for the handlers that another toolkit's handlers are chained behind.
std::atomic<Display *> ownDisplay{nullptr};
std::atomic<XErrorHandler> otherErrorHandler{nullptr};

// Xlib has one error handler for the whole process, so the connection pointer decides whose error
// this is.
int onChainedXError(Display *display, XErrorEvent *error) {
  if (display == ownDisplay.load()) return onXError(display, error);
  // Null until keepErrorHandlers has replaced a handler that isn't ours; until then errors on
  // other connections are ignored.
  XErrorHandler other = otherErrorHandler;
  return other ? other(display, error) : 0;
}

// The toolkit's own I/O error handler would end the process. Its connection is to the same
// server, so the loss is ours as well: onXIOError notes it for both, and the toolkit's connection
// gets this exit handler, which lets the program stop the normal way (keepErrorHandlers).
void onToolkitXIOErrorExit(Display *display, void *) {
  onXIOError(display);
  PimEventLoop_stopServingGlib();
}

// Xft.dpi of the root window's resources (the screen's when XResourceManagerString is stale).
float readBackingScale(Display *display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char *data = nullptr;
  float scale = 1;
  // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB of resources.
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "RESOURCE_MANAGER", False), 0,
                         1 << 20, False, XA_STRING, &type, &format, &count, &remaining, &data) == Success &&
      data && format == 8) {
    std::string resources(reinterpret_cast<const char *>(data), count);
    std::size_t line = 0;
    while (line < resources.size()) {
      std::size_t end = resources.find('\n', line);
      // A last line without a newline runs to the end of the text; `line` then lands past the end
      // and the loop stops.
      if (end == std::string::npos) end = resources.size();
      std::string entry = resources.substr(line, end - line);
      line = end + 1;
      constexpr const char *key = "Xft.dpi:";
      if (entry.rfind(key, 0) != 0) continue;
      // atof skips the blanks after the colon and gives 0 for text that is no number, which the
      // next test ignores.
      double dpi = std::atof(entry.c_str() + std::strlen(key));
      // Rounds to a whole scale of at least 1: 120 dpi is 1.25 and gives 1, 144 dpi is 1.5 and
      // gives 2, 40 dpi would round to 0 and gives 1. With several entries, the last valid one
      // wins.
      if (dpi > 0) scale = std::max(1.f, float(std::lround(dpi / 96)));
    }
  }
  if (data) XFree(data);
  return scale;
}

// Under the lock: the display, opening it on first use; null when there is none.
Display *displayLocked(State &s) {
  // Must come before the `opened` test: after a loss s.display still holds the old pointer, which
  // would otherwise be handed out.
  if (connectionLost) {
    s.openError = "the connection to the X display was lost";
    return nullptr;
  }
  if (s.opened) return s.display;
  s.opened = true;
  const char *name = std::getenv("DISPLAY");
  if (!name || !*name) {
    s.openError = "no X display (DISPLAY is not set)";
    PIM_LOG("Error: No X display: DISPLAY is not set.");
    return nullptr;
  }
  // Xlib wants this before its other calls when several threads use it; our mutex covers this
  // layer's calls alone.
  XInitThreads();
  s.display = XOpenDisplay(name);
  if (!s.display) {
    s.openError = std::string("couldn't open the X display \"") + name + "\"";
    PIM_LOG("Error: Couldn't open the X display \"%s\".", name);
    return nullptr;
  }
  ownDisplay = s.display;
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
  XSetIOErrorExitHandler(s.display, onXIOErrorExit, nullptr);
  int errorBase = 0, major = 0, minor = 0;
  // The version is asked for only if the extension exists. 1.2 is refused, 1.3 and 2.0 pass;
  // readOutputs needs 1.3 for the current resources and the primary output.
  s.randr = XRRQueryExtension(s.display, &s.randrEventBase, &errorBase) &&
            XRRQueryVersion(s.display, &major, &minor) && (major > 1 || (major == 1 && minor >= 3));
  if (!s.randr) PIM_LOG("Error: The X display \"%s\" has no RandR 1.3: its outputs can't be listed.", name);
  s.edidAtom = XInternAtom(s.display, RR_PROPERTY_RANDR_EDID, False);
  // Resource changes (Xft.dpi) come as property changes of the root window.
  s.resourceManagerAtom = XInternAtom(s.display, "RESOURCE_MANAGER", False);
  // This sets our connection's whole event mask for the root window, so a later XSelectInput on it
  // must include PropertyChangeMask or scale changes go unnoticed.
  XSelectInput(s.display, DefaultRootWindow(s.display), PropertyChangeMask);
  cachedBackingScale = readBackingScale(s.display);
  return s.display;
}

// Ties an Xlib result to its free function, so that early returns release it. A null pointer is
// fine: unique_ptr doesn't call the deleter for it.
template <class T, class Free>
auto owned(T *pointer, Free free) {
  return std::unique_ptr<T, Free>(pointer, free);
}

std::vector<uint8_t> readEdid(Display *display, RROutput output, Atom edidAtom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char *data = nullptr;
  // 32 KiB in 32-bit units: the base block with every extension block an EDID can have.
  if (XRRGetOutputProperty(display, output, edidAtom, 0, 8192, False, False, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) != Success)
    return {};
  // Taken over before the checks, so that data of an unexpected type is freed too. An output
  // without the property reports type None and ends up with an empty EDID.
  auto held = owned(data, XFree);
  if (type != XA_INTEGER || format != 8 || !data) return {};
  return std::vector<uint8_t>(data, data + count);
}

// The mode's period as a fraction of seconds: its total pixels over its dot clock.
void setRefresh(Output &output, const XRRScreenResources &resources, RRMode mode) {
  for (int i = 0; i < resources.nmode; ++i) {
    const XRRModeInfo &info = resources.modes[i];
    if (info.id != mode) continue;
    // For 1920x1080 with totals of 2200 x 1125 this is 2,475,000 pixels; at a dot clock of
    // 148,500,000 Hz the period is 2475000/148500000 s, or 60 Hz. Double scan sends each line
    // twice, and an interlaced field carries half the lines, hence the corrections below.
    int64_t pixels = int64_t(info.hTotal) * info.vTotal;
    if (info.modeFlags & RR_DoubleScan) pixels *= 2;
    if (info.modeFlags & RR_Interlace) pixels /= 2;
    // The dot clock is in Hz and fits 32 bits for every real mode.
    if (pixels > 0 && info.dotClock > 0 && info.dotClock <= 0x7fffffff) {
      // If the mode isn't listed or its clock is unusable, both fields stay untouched; refreshRate
      // gives 0 when either isn't positive.
      output.refreshTimeValue = pixels;
      output.refreshTimeScale = int32_t(info.dotClock);
    }
    return;
  }
}

// Under the lock.
OutputList readOutputs(State &s) {
  OutputList list;
  Display *display = displayLocked(s);
  if (!display) {
    list.error = s.openError;
    return list;
  }
  if (!s.randr) {
    list.error = "the X display has no RandR 1.3";
    return list;
  }
  Window root = DefaultRootWindow(display);
  // The "Current" variant returns what the server already knows, without making it probe the
  // connectors, which can be slow.
  auto resources = owned(XRRGetScreenResourcesCurrent(display, root), XRRFreeScreenResources);
  if (!resources) {
    list.error = "couldn't read the RandR screen resources";
    return list;
  }
  RROutput primary = XRRGetOutputPrimary(display, root);
  for (int i = 0; i < resources->noutput; ++i) {
    RROutput id = resources->outputs[i];
    auto info = owned(XRRGetOutputInfo(display, resources.get(), id), XRRFreeOutputInfo);
    // A connected output without a CRTC is plugged in but switched off, so it isn't listed. The
    // info can be null if the configuration changed since the resources were read.
    if (!info || info->connection != RR_Connected || info->crtc == None) continue;
    auto crtc = owned(XRRGetCrtcInfo(display, resources.get(), info->crtc), XRRFreeCrtcInfo);
    if (!crtc || crtc->mode == None) continue;
    Output output;
    output.id = id;
    output.name.assign(info->name, std::size_t(std::max(info->nameLen, 0)));
    output.x = crtc->x;
    output.y = crtc->y;
    output.width = crtc->width;
    output.height = crtc->height;
    setRefresh(output, *resources, crtc->mode);
    output.edid = readEdid(display, id, s.edidAtom);
    output.primary = id == primary;
    list.outputs.push_back(std::move(output));
  }
  // Without a primary output set, the one at the desktop's origin is the main display.
  bool anyPrimary = std::any_of(list.outputs.begin(), list.outputs.end(), [](const Output &o) { return o.primary; });
  if (!anyPrimary && !list.outputs.empty()) {
    // If no output sits at 0,0 either, the first one listed becomes primary, so a list that isn't
    // empty has a primary output.
    auto origin = std::find_if(list.outputs.begin(), list.outputs.end(),
                               [](const Output &o) { return o.x == 0 && o.y == 0; });
    (origin != list.outputs.end() ? *origin : list.outputs.front()).primary = true;
  }
  // Puts the primary output first and keeps the server's order among the others.
  std::stable_partition(list.outputs.begin(), list.outputs.end(), [](const Output &o) { return o.primary; });
  // Also reached with no lit output: an empty list with `ok` set means that the query itself
  // worked.
  list.ok = true;
  return list;
}

// Under the lock: the window manager's active window, else the focus window; None when neither.
Window activeWindow(Display *display) {
  Window root = DefaultRootWindow(display);
  // True means "only if it exists": when nobody has created the atom, no window manager can have
  // set the property.
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
  if (active != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining,
                           &data) == Success) {
      auto held = owned(data, XFree);
      if (type == XA_WINDOW && format == 32 && count == 1 && data) {
        // Xlib delivers 32-bit property items as longs, 8 bytes each on 64-bit Linux, so reading
        // them as uint32_t would be wrong.
        Window window = Window(*reinterpret_cast<unsigned long *>(data));
        // A window manager may publish None while no window is active; the input focus is tried
        // then.
        if (window != None) return window;
      }
    }
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // PointerRoot means that focus follows the pointer, which names no particular window, and the
  // root window belongs to no single output.
  return focus == PointerRoot || focus == root ? None : focus;
}

}  // namespace

OutputList getOutputs() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return readOutputs(s);
}

// Picks the output under the centre of the active window. With two 1920-wide outputs side by side,
// a window at x 1500 that is 1000 wide has its centre at 2000 and counts as on the second.
std::optional<uint64_t> getActiveOutput() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  Display *display = displayLocked(s);
  if (!display) return std::nullopt;
  Window window = activeWindow(display);
  if (window == None) return std::nullopt;
  XWindowAttributes attributes;
  // The window belongs to another program and may vanish between these calls; the failure is
  // logged by onXError and there is no answer.
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(display, window, attributes.root, attributes.width / 2, attributes.height / 2, &x, &y,
                             &child))
    return std::nullopt;
  // Right and bottom edges are exclusive, so x 1920 belongs to the second output. Mirrored outputs
  // both match, and the primary wins because it comes first. The 64-bit sums stay signed for
  // outputs at negative positions.
  for (const Output &output : readOutputs(s).outputs)
    if (x >= output.x && y >= output.y && x < output.x + int64_t(output.width) &&
        y < output.y + int64_t(output.height))
      return output.id;
  return std::nullopt;
}

// Cuts the output down to the window manager's work area. Without a display, a work area or an
// overlap, the whole output is returned.
Area visibleArea(const Output &output) {
  Area area{output.x, output.y, output.width, output.height};
  State &s = state();
  std::lock_guard lock(s.mutex);
  Display *display = displayLocked(s);
  if (!display) return area;
  Window root = DefaultRootWindow(display);
  auto cardinals = [&](const char *name) {
    std::vector<long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, name, False), 0, 1024, False, XA_CARDINAL, &type,
                           &format, &count, &remaining, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<const long *>(data), reinterpret_cast<const long *>(data) + count);
    if (data) XFree(data);
    return values;
  };
  // Four numbers for each desktop: x, y, width and height, in coordinates of the whole X screen
  // rather than of one output.
  std::vector<long> workArea = cardinals("_NET_WORKAREA");
  std::vector<long> desktop = cardinals("_NET_CURRENT_DESKTOP");
  std::size_t index = desktop.empty() ? 0 : std::size_t(desktop.front());
  if (workArea.size() < (index + 1) * 4) index = 0;
  if (workArea.size() < 4) return area;
  long wx = workArea[index * 4], wy = workArea[index * 4 + 1];
  long wr = wx + workArea[index * 4 + 2], wb = wy + workArea[index * 4 + 3];
  // Intersects the two rectangles: an output of 1920x1080 at 0,0 and a work area of 3840x1048 at
  // 0,32 give 1920x1048 at 0,32.
  long left = std::max<long>(output.x, wx), top = std::max<long>(output.y, wy);
  long right = std::min<long>(long(output.x) + output.width, wr);
  long bottom = std::min<long>(long(output.y) + output.height, wb);
  if (right <= left || bottom <= top) return area;  // a work area elsewhere says nothing of this output
  return Area{int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

float backingScale() {
  State &s = state();
  {
    std::lock_guard lock(s.mutex);
    // Called for its side effect: the first opening fills the cached scale. Without a display the
    // cache keeps its initial 1.
    displayLocked(s);
  }
  return cachedBackingScale;
}

// Limits a size to the X screen, which spans all outputs: 5000x1000 on a 3840x1080 screen becomes
// 3840x1000. Without a display the size is returned as given.
Size drawableSize(uint32_t width, uint32_t height) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  Display *display = displayLocked(s);
  if (!display) return {width, height};
  // Kept current by XRRUpdateConfiguration as the screen changes: no round trip.
  int screen = DefaultScreen(display);
  return {std::min(width, uint32_t(std::max(DisplayWidth(display, screen), 1))),
          std::min(height, uint32_t(std::max(DisplayHeight(display, screen), 1)))};
}

// The inverse of the period that setRefresh stored: 148500000/2475000 is 60. 0 means unknown.
double refreshRate(const Output &output) {
  if (output.refreshTimeValue <= 0 || output.refreshTimeScale <= 0) return 0;
  return double(output.refreshTimeScale) / double(output.refreshTimeValue);
}

bool setChangeHandler(ChangeHandler handler) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  Display *display = displayLocked(s);
  if (!display || !s.randr) return false;
  // Stored only when RandR events can arrive. A null handler also clears the event mask below, so
  // the server stops sending them.
  s.changeHandler = handler;
  int mask = handler ? RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                           RROutputPropertyNotifyMask
                     : 0;
  XRRSelectInput(display, DefaultRootWindow(display), mask);
  // The request could otherwise wait in Xlib's output buffer, and no events would come until a
  // later call sent it.
  XFlush(display);
  return true;
}

int connectionNumber() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  Display *display = displayLocked(s);
  return display ? ConnectionNumber(display) : -1;
}

// Looks only at events Xlib has already read. While waiting for a reply, another call here can
// pull events off the socket into Xlib's queue; the descriptor then no longer polls readable, and
// this is how the event loop learns of them. It doesn't open the display.
bool hasPendingEvents() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return s.display && !connectionLost && XEventsQueued(s.display, QueuedAlready) > 0;
}

// Drains the queue under the lock, then runs output changes, input and window events in that order
// without it.
void processEvents() {
  State &s = state();
  std::vector<std::pair<uint64_t, uint32_t>> changes;
  std::vector<XEvent> windowEvents;
  ChangeHandler handler;
  {
    std::lock_guard lock(s.mutex);
    Display *display = displayLocked(s);
    if (!display) return;
    // The loss is tested on each round because reading from the connection is what can reveal it.
    while (!connectionLost && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (internal::readInputEvent(display, event, windowEvents)) continue;
      if (s.windowHandlers.count(event.xany.window)) {
        windowEvents.push_back(event);
        continue;
      }
      if (event.type == PropertyNotify && event.xproperty.window == DefaultRootWindow(display)) {
        if (event.xproperty.atom == s.resourceManagerAtom) cachedBackingScale = readBackingScale(display);
        continue;
      }
      // Only output changes have a handler so far; other events are dropped.
      if (!s.randr) continue;
      // Updates Xlib's own copy of the screen size, which drawableSize reads.
      XRRUpdateConfiguration(&event);
      if (event.type == s.randrEventBase + RRScreenChangeNotify) {
        // Output 0 stands for no particular output; CRTC changes below use it too, as their event
        // is about a CRTC.
        changes.emplace_back(0, Change_SetMode | Change_DesktopShapeChanged);
      } else if (event.type == s.randrEventBase + RRNotify) {
        const auto &notify = reinterpret_cast<const XRRNotifyEvent &>(event);
        if (notify.subtype == RRNotify_CrtcChange) {
          changes.emplace_back(0, Change_Moved | Change_SetMode);
        } else if (notify.subtype == RRNotify_OutputChange) {
          const auto &change = reinterpret_cast<const XRROutputChangeNotifyEvent &>(event);
          // Disconnection is tested first: an unplugged output usually has no CRTC either and must
          // be reported as removed, not as disabled.
          uint32_t flags = change.connection != RR_Connected ? Change_Remove
                           : change.crtc == None             ? Change_Disabled
                                                             : Change_SetMode;
          changes.emplace_back(change.output, flags);
        } else if (notify.subtype == RRNotify_OutputProperty) {
          // A new EDID is another monitor on the same connector.
          const auto &change = reinterpret_cast<const XRROutputPropertyNotifyEvent &>(event);
          if (change.property == s.edidAtom) changes.emplace_back(change.output, Change_Add);
        }
      }
    }
    // Copied under the lock, so that a concurrent setChangeHandler can't change it during the
    // calls below.
    handler = s.changeHandler;
  }
  if (handler)
    for (auto [output, flags] : changes) handler(output, flags);
  internal::dispatchInputEvents();
  for (const XEvent &event : windowEvents) {
    if (internal::handleDropEvent(event)) continue;
    std::function<void(const XEvent &)> windowHandler;
    {
      std::lock_guard lock(s.mutex);
      // Looked up again for each event, since an earlier handler may have removed this window. The
      // copy lets a handler replace or remove itself while it runs.
      auto found = s.windowHandlers.find(event.xany.window);
      if (found == s.windowHandlers.end()) continue;
      windowHandler = found->second;
    }
    windowHandler(event);
  }
}

// To be called after the toolkit has installed its handlers: it puts ours back in front and
// remembers the toolkit's for its own errors.
void keepErrorHandlers(Display *toolkitDisplay) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  XErrorHandler previous = XSetErrorHandler(onChainedXError);
  // On a repeated call the previous handler is onChainedXError itself; storing that would make it
  // call itself without end.
  if (previous != onChainedXError && previous != onXError) otherErrorHandler = previous;
  XSetIOErrorHandler(onXIOError);
  // The I/O error handler is shared by the process, but exit handlers belong to one connection, so
  // the toolkit's needs its own.
  if (toolkitDisplay) XSetIOErrorExitHandler(toolkitDisplay, onToolkitXIOErrorExit, nullptr);
}

bool attachToEventLoop() {
  // Comes before the lock below because connectionNumber takes the same mutex.
  int descriptor = connectionNumber();
  if (descriptor < 0) return false;
  State &s = state();
  std::lock_guard lock(s.mutex);
  // Repeated calls find the source id and don't add a second source.
  if (s.eventLoopSource == 0)
    s.eventLoopSource = PimEventLoop_addDescriptorSource(descriptor, hasPendingEvents, processEvents);
  return true;
}

namespace internal {

// Runs the block with the lock held, so it must not call functions that lock, such as
// setWindowHandler or getOutputs. Without a display the block isn't run and the result is false.
bool withDisplay(const std::function<void(Display *)> &block) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  Display *display = displayLocked(s);
  if (!display) return false;
  block(display);
  return true;
}

// Replaces the window's handler, or removes it when given an empty function. Events that
// processEvents has collected but not yet delivered are then dropped, though a call already under
// way finishes on its own copy.
void setWindowHandler(unsigned long window, std::function<void(const XEvent &)> handler) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  if (handler)
    s.windowHandlers[window] = std::move(handler);
  else
    s.windowHandlers.erase(window);
}

}  // namespace internal

}  // namespace pim::display
