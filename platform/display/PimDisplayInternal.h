#pragma once
// What the display layer's own files share: the connection under its lock, and the handlers
// of the windows made on it.
#include <X11/Xlib.h>

#include <functional>

namespace pim::display::internal {

// Runs the block with the display under the layer's lock; false (block not run) without one.
bool withDisplay(const std::function<void(Display *)> &block);

// The handler of the window's events; an empty one removes it. Handlers run in processEvents,
// outside the lock, each looked up as its event comes, so a removed one is never called.
void setWindowHandler(unsigned long window, std::function<void(const XEvent &)> handler);

}  // namespace pim::display::internal
