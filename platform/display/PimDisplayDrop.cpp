#include "platform/display/PimDisplayDrop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "platform/dispatch/PimDispatch.h"
#include "platform/display/PimDisplayInternal.h"

namespace pim::display {
namespace {

constexpr long xdndVersion = 5;
// A source that doesn't answer within this is taken to offer no files.
constexpr auto fetchTimeout = std::chrono::seconds(2);

// One drag over one of our windows.
struct Drag {
  ::Window source = None;
  bool offersFiles = false;
  bool entered = false;  // Entered was reported
  bool accepted = false; // the last report was accepted
  double windowX = 0, windowY = 0;
  std::optional<std::vector<std::string>> paths;  // fetched once
  // While the source's answer is awaited, the position and the drop wait with it, unanswered.
  uint64_t fetch = 0;  // the fetch awaited, 0 when none
  bool positionWaits = false, dropWaits = false;
};

struct DropState {
  std::mutex mutex;
  std::map<uint64_t, DropHandler> handlers;
  std::map<uint64_t, Drag> drags;  // window → its drag
  uint64_t lastFetch = 0;
};

DropState &drops() {
  static DropState state;
  return state;
}

Atom atom(Display *display, const char *name) { return XInternAtom(display, name, False); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void sendToSource(Display *display, ::Window source, Atom type, const long (&data)[5]) {
  XEvent reply{};
  reply.xclient.type = ClientMessage;
  reply.xclient.display = display;
  reply.xclient.window = source;
  reply.xclient.message_type = type;
  reply.xclient.format = 32;
  for (int i = 0; i < 5; ++i) reply.xclient.data.l[i] = data[i];
  XSendEvent(display, source, False, NoEventMask, &reply);
  XFlush(display);
}

constexpr const char *dataProperty = "PIM_XDND_DATA";

// Asks the source for its file list; the answer comes as a SelectionNotify to the window, read
// by the event loop. Never waits: a source that doesn't answer must not stall the main thread.
bool requestPaths(::Window window, Time time) {
  return internal::withDisplay([&](Display *display) {
    Atom property = atom(display, dataProperty);
    XDeleteProperty(display, window, property);
    XConvertSelection(display, atom(display, "XdndSelection"), atom(display, "text/uri-list"), property, window,
                      time);
    XFlush(display);
  });
}

// The answer's data, read and deleted from the window; empty when the source refused.
std::vector<std::string> readPaths(const XSelectionEvent &answer) {
  std::optional<std::string> data;
  internal::withDisplay([&](Display *display) {
    Atom property = atom(display, dataProperty);
    if (answer.property != property) return;  // refused (None)
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *bytes = nullptr;
    if (XGetWindowProperty(display, answer.requestor, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &remaining, &bytes) == Success &&
        bytes && format == 8)
      data.emplace(reinterpret_cast<const char *>(bytes), count);
    if (bytes) XFree(bytes);
  });
  return data ? pathsFromUriList(*data) : std::vector<std::string>{};
}

bool report(const DropHandler &handler, DropEvent::Kind kind, const Drag &drag) {
  DropEvent e;
  e.kind = kind;
  e.windowX = drag.windowX;
  e.windowY = drag.windowY;
  e.offersFiles = drag.offersFiles;
  if (drag.paths) e.paths = *drag.paths;
  return handler(e);
}

// Reports the drag's entry or move and gives the source its status.
void answerPosition(::Window window, Drag &drag, const DropHandler &handler) {
  DropEvent::Kind kind = drag.entered ? DropEvent::Moved : DropEvent::Entered;
  drag.entered = true;
  drag.accepted = report(handler, kind, drag);
  internal::withDisplay([&](Display *display) {
    // Accepted: keep sending positions (bit 1), the empty rectangle asks for every move.
    long reply[5] = {long(window), drag.accepted ? 3 : 2, 0, 0, drag.accepted ? long(atom(display, "XdndActionCopy")) : 0};
    sendToSource(display, drag.source, atom(display, "XdndStatus"), reply);
  });
}

// Reports the drop, if the drag was reported at all, and tells the source it has finished.
void answerDrop(::Window window, const Drag &drag, const DropHandler &handler) {
  bool accepted = drag.entered && report(handler, DropEvent::Completed, drag);
  internal::withDisplay([&](Display *display) {
    long reply[5] = {long(window), accepted ? 1 : 0, accepted ? long(atom(display, "XdndActionCopy")) : 0, 0, 0};
    sendToSource(display, drag.source, atom(display, "XdndFinished"), reply);
  });
}

// On the main thread, when the source answered or the wait ran out: the position and the drop
// that waited are answered now.
void finishFetch(::Window window, uint64_t fetch, std::vector<std::string> paths) {
  DropState &s = drops();
  Drag drag;
  DropHandler handler;
  {
    std::lock_guard lock(s.mutex);
    auto found = s.drags.find(window);
    auto handled = s.handlers.find(window);
    if (found == s.drags.end() || found->second.fetch != fetch || handled == s.handlers.end()) return;  // stale
    drag = found->second;
    handler = handled->second;
  }
  drag.fetch = 0;
  drag.paths = std::move(paths);
  if (drag.positionWaits) answerPosition(window, drag, handler);
  drag.positionWaits = false;
  if (drag.dropWaits) answerDrop(window, drag, handler);
  std::lock_guard lock(s.mutex);
  auto found = s.drags.find(window);
  if (found == s.drags.end() || found->second.fetch != fetch) return;
  if (drag.dropWaits)
    s.drags.erase(found);
  else
    found->second = drag;
}

// Starts fetching the drag's files, once, with a deadline on the main queue.
void startFetch(::Window window, Drag &drag, Time time) {
  if (drag.fetch || drag.paths) return;
  {
    std::lock_guard lock(drops().mutex);
    drag.fetch = ++drops().lastFetch;
  }
  if (!requestPaths(window, time)) {
    drag.fetch = 0;
    drag.paths.emplace();
    return;
  }
  uint64_t fetch = drag.fetch;
  dispatch::asyncAfter(dispatch::mainQueue(), fetchTimeout, [window, fetch] { finishFetch(window, fetch, {}); });
}

// The source's answer to a fetch: the files of the drag that awaits it.
bool handleSelectionNotify(const XSelectionEvent &answer) {
  uint64_t fetch = 0;
  {
    DropState &s = drops();
    std::lock_guard lock(s.mutex);
    auto found = s.drags.find(answer.requestor);
    if (found == s.drags.end()) return s.handlers.count(answer.requestor) > 0;
    fetch = found->second.fetch;
  }
  if (!fetch) return true;  // a late answer to a fetch that timed out
  finishFetch(answer.requestor, fetch, readPaths(answer));
  return true;
}

}  // namespace

std::vector<std::string> pathsFromUriList(const std::string &list) {
  std::vector<std::string> paths;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 5, "file:") != 0) continue;
    std::string rest = line.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
      size_t slash = rest.find('/', 2);
      if (slash == std::string::npos) continue;
      std::string host = rest.substr(2, slash - 2);
      if (!host.empty() && host != "localhost") continue;  // another machine's file
      rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') continue;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
      int high = 0, low = 0;
      if (rest[i] == '%' && i + 2 < rest.size() + 0 && (high = hexValue(rest[i + 1])) >= 0 &&
          (low = hexValue(rest[i + 2])) >= 0) {
        char decoded = char(high * 16 + low);
        if (decoded == '\0') {  // a NUL can't be in a path
          path.clear();
          break;
        }
        path += decoded;
        i += 2;
      } else {
        path += rest[i];
      }
    }
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

bool enableFileDrops(uint64_t window, DropHandler handler) {
  {
    DropState &s = drops();
    std::lock_guard lock(s.mutex);
    s.handlers[window] = std::move(handler);
  }
  return internal::withDisplay([&](Display *display) {
    long version = xdndVersion;
    XChangeProperty(display, ::Window(window), atom(display, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&version), 1);
    XFlush(display);
  });
}

void disableFileDrops(uint64_t window) {
  DropState &s = drops();
  std::lock_guard lock(s.mutex);
  s.handlers.erase(window);
  s.drags.erase(window);
}

namespace internal {

bool handleDropEvent(const XEvent &event) {
  if (event.type == SelectionNotify) return handleSelectionNotify(event.xselection);
  if (event.type != ClientMessage || event.xclient.format != 32) return false;
  DropState &s = drops();
  ::Window window = event.xclient.window;
  DropHandler handler;
  {
    std::lock_guard lock(s.mutex);
    auto found = s.handlers.find(window);
    if (found == s.handlers.end()) return false;
    handler = found->second;
  }
  Atom enter = None, position = None, leave = None, drop = None, uriList = None, typeList = None;
  withDisplay([&](Display *display) {
    enter = atom(display, "XdndEnter");
    position = atom(display, "XdndPosition");
    leave = atom(display, "XdndLeave");
    drop = atom(display, "XdndDrop");
    uriList = atom(display, "text/uri-list");
    typeList = atom(display, "XdndTypeList");
  });
  Atom type = event.xclient.message_type;
  const long *l = event.xclient.data.l;
  ::Window source = ::Window(l[0]);
  if (type != enter && type != position && type != leave && type != drop) return false;

  if (type == enter) {
    Drag drag;
    drag.source = source;
    std::vector<Atom> types;
    if (l[1] & 1) {  // more than three types: the source's list
      withDisplay([&](Display *display) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, source, typeList, 0, 1024, False, XA_ATOM, &actual, &format, &count,
                               &remaining, &data) == Success &&
            data && format == 32)
          types.assign(reinterpret_cast<unsigned long *>(data), reinterpret_cast<unsigned long *>(data) + count);
        if (data) XFree(data);
      });
    } else {
      for (int i = 2; i < 5; ++i)
        if (l[i]) types.push_back(Atom(l[i]));
    }
    for (Atom t : types) drag.offersFiles |= t == uriList;
    std::lock_guard lock(s.mutex);
    s.drags[window] = std::move(drag);
    return true;
  }

  Drag drag;
  {
    std::lock_guard lock(s.mutex);
    auto found = s.drags.find(window);
    if (found == s.drags.end() || found->second.source != source) return true;  // not the drag we know
    drag = found->second;
  }
  auto store = [&](bool ended) {
    std::lock_guard lock(s.mutex);
    if (ended)
      s.drags.erase(window);
    else
      s.drags[window] = drag;
  };

  if (type == position) {
    int rootX = int((unsigned long)l[2] >> 16 & 0xffff), rootY = int((unsigned long)l[2] & 0xffff);
    withDisplay([&](Display *display) {
      int x = 0, y = 0;
      ::Window child = None;
      XTranslateCoordinates(display, DefaultRootWindow(display), window, rootX, rootY, &x, &y, &child);
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, window, &attributes);
      drag.windowX = x;
      drag.windowY = double(attributes.height) - y;
    });
    if (drag.offersFiles && !drag.paths) {
      startFetch(window, drag, Time(l[3]));
      if (drag.fetch) {
        drag.positionWaits = true;  // answered with the files, at the latest position
        store(false);
        return true;
      }
    }
    answerPosition(window, drag, handler);
    store(false);
    return true;
  }

  if (type == leave) {
    if (drag.entered) report(handler, DropEvent::Exited, drag);
    store(true);
    return true;
  }

  // Drop.
  if (drag.fetch) {
    drag.dropWaits = true;
    store(false);
    return true;
  }
  answerDrop(window, drag, handler);
  store(true);
  return true;
}

}  // namespace internal

}  // namespace pim::display
