/*
 * Answers questions about a window handle by calling functions that the window library installs at
 * run time. Each query copies the installed table under a lock, then calls through the copy with
 * the lock released. A null handle or a function that isn't installed gives a fixed no-window
 * answer. In JSON a handle is its address, which is checked against the heap on reading before it
 * counts as a window.
 */
#include "type/PimWindowReference.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "type/PimText.h"
#include "type/PimTypeFamily.h"

namespace {

// The installed queries; the window library installs them while node threads read them.
struct Installed {
  // Guards queries, and is held only while the table is copied in or out.
  std::mutex lock;
  PimWindowQueries queries{};
};

// The local static is built on first use, so installing works even from another file's static
// initialiser, and concurrent first calls build it once.
Installed &installed() {
  static Installed state;
  return state;
}

// Returns a copy so that one call works with one consistent table even if another is installed
// meanwhile. The lock must not be held during a query: the query may wait for the main thread,
// which could itself be waiting for this lock.
PimWindowQueries queries() {
  Installed &state = installed();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.queries;
}

// A size in pixels as an integer; one that is not a finite number of pixels counts as none.
PimInteger truncated(double pixels) {
  // Converting NaN, an infinity or a number out of range to an integer is undefined, so these are
  // sorted out before the cast.
  if (!std::isfinite(pixels)) return 0;
  constexpr double limit = double(std::numeric_limits<PimInteger>::max());
  // The test is >= because the largest 64-bit integer rounds up to 2^63 as a double, and that
  // value no longer fits.
  if (std::fabs(pixels) >= limit) return 0;
  return PimInteger(pixels);
}

// The zero fill leaves the screen without a name, so there is no text to release.
PimScreen noScreen() {
  PimScreen screen{};
  screen.type = PimScreenType_Active;
  screen.id = -1;
  screen.displayMask = -1;
  return screen;
}

}  // namespace

const char *PimWindowReference__moduleDetails =
    "{ \"title\": \"Window\", \"version\": \"1.0.0\", \"dependencies\": [ \"PimApp\", \"PimGraphicsWindow\", "
    "\"PimGraphicsWindowDrag\", \"PimInteger\", \"PimReal\", \"PimScreenCommon\", \"PimText\", "
    "\"AppKit.framework\", ], }";

void PimWindowReference_installQueries(const PimWindowQueries *newQueries) {
  Installed &state = installed();
  std::lock_guard<std::mutex> hold(state.lock);
  // A query running on another thread may still use its copy of the old table, so replaced
  // functions must stay callable.
  state.queries = newQueries ? *newQueries : PimWindowQueries{};
}

// Takes no reference and doesn't ask the heap: the caller vouches for the pointer.
PimWindowReference PimWindowReference_make(void *window) { return window; }

json_object *PimWindowReference_getJson(const PimWindowReference value) {
  // None has no address to write, so it gives no object at all instead of one with a zero pointer.
  if (!value) return nullptr;
  json_object *js = json_object_new_object();
  json_object_object_add(js, "pointer", json_object_new_int64(int64_t(reinterpret_cast<intptr_t>(value))));
  return js;
}

json_object *PimWindowReference_getInterprocessJson(const PimWindowReference value) {
  return PimWindowReference_getJson(value);
}

PimWindowReference PimWindowReference_makeFromJson(json_object *js) {
  json_object *pointer = nullptr;
  if (!json_object_object_get_ex(js, "pointer", &pointer)) return nullptr;
  auto *window = reinterpret_cast<PimWindowReference>(intptr_t(PimInteger_makeFromJson(pointer)));
  // An address from outside is a window only if the heap knows it as a live one.
  PimDeallocator kind = queries().kind;
  // The kind makes the check refuse live heap objects that aren't windows. Until queries are
  // installed there is no kind, so no address is accepted. No reference is taken for the caller
  // here.
  if (!window || !kind || !PimHeap_isLive(window, kind)) return nullptr;
  return window;
}

PimWindowReference PimWindowReference_makeFromString(const char *str) {
  return pim::type::fromString(str, PimWindowReference_makeFromJson);
}

char *PimWindowReference_getString(const PimWindowReference value) {
  return pim::type::toString(PimWindowReference_getJson(value));
}

char *PimWindowReference_getInterprocessString(const PimWindowReference value) {
  return pim::type::toString(PimWindowReference_getInterprocessJson(value));
}

char *PimWindowReference_getSummary(const PimWindowReference value) {
  if (!value) return strdup("No window");
  PimWindowQueries q = queries();
  char *title = q.copyTitle ? q.copyTitle(value) : nullptr;
  char *summary = PimText_format("Title: “%s”", title ? title : "");
  // The title came from malloc and belongs to this call; the summary already contains its text.
  free(title);
  return summary;
}

void PimWindowReference_retain(PimWindowReference value) { PimRetain(value); }

void PimWindowReference_release(PimWindowReference value) { PimRelease(value); }

void PimWindowReference_getContentSize(PimWindowReference window, PimInteger *width, PimInteger *height,
                                       float *backingScaleFactor) {
  double widthPoints = 0, heightPoints = 0;
  float scale = 1;
  PimWindowQueries q = queries();
  // If the call is skipped, the starting values stand: 0 by 0 points at scale 1.
  if (window && q.getContentSize) q.getContentSize(window, &widthPoints, &heightPoints, &scale);
  // Scaling comes before truncation so that half points count: 640.5 points at scale 2 give 1281
  // pixels, where truncating first would give 1280.
  if (width) *width = truncated(widthPoints * scale);
  if (height) *height = truncated(heightPoints * scale);
  if (backingScaleFactor) *backingScaleFactor = scale;
}

PimReal PimWindowReference_getAspectRatio(PimWindowReference window) {
  PimInteger width = 0, height = 0;
  PimWindowReference_getContentSize(window, &width, &height, nullptr);
  // Covers no window, an empty one and a height that was not a usable number. Otherwise 1280 by
  // 720 gives about 1.78.
  if (height == 0) return 0;
  return PimReal(width) / PimReal(height);
}

PimPoint2d PimWindowReference_getPosition(PimWindowReference window) {
  PimWindowQueries q = queries();
  if (!window || !q.getPosition) return PimPoint2d{0, 0};
  return q.getPosition(window);
}

bool PimWindowReference_isFocused(PimWindowReference window) {
  PimWindowQueries q = queries();
  // The order matters: the installed function is reached only with a window that isn't null, as
  // its contract demands.
  return window && q.isFocused && q.isFocused(window);
}

bool PimWindowReference_isFullscreen(PimWindowReference window) {
  PimWindowQueries q = queries();
  return window && q.isFullscreen && q.isFullscreen(window);
}

PimScreen PimWindowReference_getScreen(PimWindowReference window) {
  PimWindowQueries q = queries();
  if (!window || !q.getScreen) return noScreen();
  return q.getScreen(window);
}

void PimWindowReference_addDragCallbacks(PimWindowReference window, PimWindowReference_DragCallback entered,
                                         PimWindowReference_DragCallback movedTo,
                                         PimWindowReference_DragCallback completed,
                                         PimWindowReference_DragCallback exited) {
  PimWindowQueries q = queries();
  // Callbacks added before the queries are installed are dropped, not kept for later.
  if (window && q.addDragCallbacks) q.addDragCallbacks(window, entered, movedTo, completed, exited);
}

void PimWindowReference_removeDragCallbacks(PimWindowReference window, PimWindowReference_DragCallback entered,
                                            PimWindowReference_DragCallback movedTo,
                                            PimWindowReference_DragCallback completed,
                                            PimWindowReference_DragCallback exited) {
  PimWindowQueries q = queries();
  if (window && q.removeDragCallbacks) q.removeDragCallbacks(window, entered, movedTo, completed, exited);
}
