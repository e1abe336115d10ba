#pragma once
// Files dropped on our windows from other applications, over XDND (version 5): the drop target
// side, reporting each drag's entry, moves, drop or exit with the files it carries.
//
//   pim::display::enableFileDrops(window->id(), [](const pim::display::DropEvent &e) {
//     return !e.paths.empty();   // true accepts the drag (and, for Completed, the drop)
//   });
//
// The handler runs on the thread that serves the connection (the main thread's loop). The files
// come from the source's "text/uri-list" data, fetched once per drag when the drag first moves
// over the window; only file: URIs count, decoded to paths. The fetch never blocks the loop: the
// source's status (and a drop's end) waits for its answer, or for 2 s, when it offers no files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pim::display {

struct DropEvent {
  enum Kind { Entered, Moved, Completed, Exited } kind = Entered;
  double windowX = 0, windowY = 0;  // window coordinates: from the content's bottom-left, y up
  bool offersFiles = false;         // the source offers text/uri-list
  std::vector<std::string> paths;   // the files, in the source's order
};
using DropHandler = std::function<bool(const DropEvent &)>;

// Main thread. Marks the window XdndAware; false without a display.
bool enableFileDrops(uint64_t window, DropHandler handler);
void disableFileDrops(uint64_t window);

// The local paths of the file: URIs in a text/uri-list, in order; other URIs and comments are
// skipped. Percent escapes are decoded; a URI naming another host is skipped.
std::vector<std::string> pathsFromUriList(const std::string &uriList);

}  // namespace pim::display
