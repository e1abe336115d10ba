#pragma once
// What the display layer's own files share: the connection under its lock, and the handlers
// of the windows made on it.
#include <X11/Xlib.h>

#include <functional>
#include <vector>

namespace pim::display::internal {

// Runs the block with the display under the layer's lock; false (block not run) without one.
bool withDisplay(const std::function<void(Display *)> &block);

// The handler of the window's events; an empty one removes it. Handlers run in processEvents,
// outside the lock, each looked up as its event comes, so a removed one is never called.
void setWindowHandler(unsigned long window, std::function<void(const XEvent &)> handler);

// Under the lock, for each event read: XInput 2 events of the windows with input enabled are
// translated and queued (true: consumed); their focus events are noted and go on to the
// windows' handlers; core-shaped button events for those handlers are added to `coreShaped`.
bool readInputEvent(Display *display, XEvent &event, std::vector<XEvent> &coreShaped);
// Outside the lock: calls the monitors and gesture handlers with what was queued.
void dispatchInputEvents();

// Under the lock: the circle cursor of the windows' cursor shapes, as an ARGB cursor.
Cursor makeCircleCursor(Display *display);

// Outside the lock, before the window's own handler: drag-and-drop messages of the windows that
// take file drops (true: handled).
bool handleDropEvent(const XEvent &event);

}  // namespace pim::display::internal
