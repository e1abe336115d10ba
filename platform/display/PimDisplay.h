#pragma once
// The X connection and what it tells about displays: the online RandR outputs with their
// geometry, refresh and EDID, the output holding the active window, and output changes.
//
//   pim::display::OutputList list = pim::display::getOutputs();
//   if (!list.ok) log(list.error); else for (auto &o : list.outputs) use(o.id, o.width, o.edid);
//
// This layer owns the one connection it opens (from DISPLAY, on first use) and serialises every
// X call on it behind one lock, so any thread may ask. Without a display, queries fail with a
// text saying why. Output changes arrive as X events on the connection: whoever serves the
// main thread's loop registers the descriptor (attachToEventLoop does it for the runtime core's
// loop), and processEvents turns them into calls of the change handler.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace pim::display {

struct Output {
  uint64_t id = 0;     // the RandR output; stable while the server runs
  std::string name;    // the connector's name, "HDMI-1"
  int32_t x = 0;       // top-left in the root window, pixels, y down
  int32_t y = 0;
  uint32_t width = 0;  // the CRTC's size with its rotation, pixels
  uint32_t height = 0;
  // Nominal refresh period as a fraction: timeValue / timeScale seconds (0 / 0 when unknown).
  int64_t refreshTimeValue = 0;
  int32_t refreshTimeScale = 0;
  std::vector<uint8_t> edid;  // the output's EDID property; empty when it has none
  bool primary = false;
};

struct OutputList {
  bool ok = false;
  std::string error;  // why the outputs couldn't be read, when !ok
  std::vector<Output> outputs;  // the online outputs, the primary one first
};

// The outputs that show part of the desktop (connected, with a CRTC).
OutputList getOutputs();

// The output that holds the centre of the window manager's active window (or of the focus
// window); none without a display or an active window.
std::optional<uint64_t> getActiveOutput();

// The part of an output that windows may use: the output intersected with the window manager's
// work area (_NET_WORKAREA of the current desktop), pixels, root window coordinates; the whole
// output when no window manager gives a work area.
struct Area {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};
Area visibleArea(const Output &output);

// Pixels per point: the X resources' Xft.dpi over 96, rounded, at least 1 (192 gives 2); 1
// without the resource or a display. Kept current as the resources change.
float backingScale();

// Refresh rate in Hz of the fraction in an Output; 0 when unknown.
double refreshRate(const Output &output);

// The part of a window of width × height pixels worth drawing: no more than the X screen (the
// root window, every output's desktop) in either direction, since no more of it can be seen, and
// another client may make a window far larger than any screen. Unchanged without a display.
struct Size {
  uint32_t width = 0, height = 0;
};
Size drawableSize(uint32_t width, uint32_t height);

// Change flags, bit for bit those that the screen library reports.
enum ChangeFlags : uint32_t {
  Change_Moved = 0x2,
  Change_SetMain = 0x4,
  Change_SetMode = 0x8,
  Change_Add = 0x10,
  Change_Remove = 0x20,
  Change_Disabled = 0x200,
  Change_DesktopShapeChanged = 0x1000,
};

// Called from processEvents, outside this layer's lock, once per change: the output concerned
// (0 for the whole screen) and its ChangeFlags.
using ChangeHandler = void (*)(uint64_t outputId, uint32_t flags);

// Installs the handler and asks the server for output changes; null stops them. False when
// there is no display.
bool setChangeHandler(ChangeHandler handler);

// The connection's descriptor, or -1 without a display.
int connectionNumber();

// Whether events have been read from the connection and wait in the client's queue.
bool hasPendingEvents();

// Reads and handles every event that has arrived (on whichever thread serves the descriptor).
void processEvents();

// Another toolkit on a connection of its own (GTK) replaces Xlib's process-wide error handlers:
// this puts ours in front again for this layer's connection and passes other errors on. A lost
// server is the same for both connections: the toolkit's no longer ends the process, and the
// program stops the normal way. `toolkitDisplay` is the toolkit's Xlib connection (or null).
void keepErrorHandlers(_XDisplay *toolkitDisplay = nullptr);

// Registers the connection with the runtime core's main-thread event loop; later calls do
// nothing. False when there is no display.
bool attachToEventLoop();

}  // namespace pim::display
