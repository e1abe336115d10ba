#pragma once
// The composition's handle to a graphics window: the window's own heap-registered object, or
// null for none. Its queries are answered by the graphics window, which installs them once;
// until it has, and for none, they give the no-window answers noted below.
//
//   PimInteger width, height; float scale;
//   PimWindowReference_getContentSize(window, &width, &height, &scale);   // backing pixels
//
// The JSON form {"pointer": address} is valid only inside the process that wrote it; reading
// accepts only a live window.

#include <json-c/json.h>

#include <cstdint>

#include "platform/base/PimHeap.h"
#include "type/PimInteger.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"
#include "type/PimScreen.h"

typedef void *PimWindowReference;

// Drag events are the window's own value; here they are only passed through.
struct PimDragEvent;
typedef void (*PimWindowReference_DragCallback)(PimDragEvent);

// What the graphics window answers about one of its windows. Each function gets a window that
// isn't none, may be called on any thread and reads the window's state on the main thread
// itself. A function left null gives the no-window answer.
struct PimWindowQueries {
  PimDeallocator kind;  // the deallocator windows are registered with on the heap
  char *(*copyTitle)(PimWindowReference window);  // new malloc'd UTF-8, or null
  // The content's size in points and the backing scale factor last seen.
  void (*getContentSize)(PimWindowReference window, double *widthPoints, double *heightPoints,
                         float *backingScaleFactor);
  // The content's top-left corner in points from the primary screen's top-left corner, y down.
  PimPoint2d (*getPosition)(PimWindowReference window);
  bool (*isFocused)(PimWindowReference window);
  bool (*isFullscreen)(PimWindowReference window);
  PimScreen (*getScreen)(PimWindowReference window);  // a new screen, unheld
  void (*addDragCallbacks)(PimWindowReference window, PimWindowReference_DragCallback entered,
                           PimWindowReference_DragCallback movedTo, PimWindowReference_DragCallback completed,
                           PimWindowReference_DragCallback exited);
  void (*removeDragCallbacks)(PimWindowReference window, PimWindowReference_DragCallback entered,
                              PimWindowReference_DragCallback movedTo, PimWindowReference_DragCallback completed,
                              PimWindowReference_DragCallback exited);
};

// Installs a copy of the queries; null goes back to no windows at all.
void PimWindowReference_installQueries(const PimWindowQueries *queries);

extern const char *PimWindowReference__moduleDetails;

PimWindowReference PimWindowReference_make(void *window);

// None gives no JSON value.
json_object *PimWindowReference_getJson(const PimWindowReference value);
json_object *PimWindowReference_getInterprocessJson(const PimWindowReference value);
// The live window under "pointer", else none.
PimWindowReference PimWindowReference_makeFromJson(json_object *js);
PimWindowReference PimWindowReference_makeFromString(const char *str);
// None writes "null".
char *PimWindowReference_getString(const PimWindowReference value);
char *PimWindowReference_getInterprocessString(const PimWindowReference value);
// "No window", or "Title: “…”".
char *PimWindowReference_getSummary(const PimWindowReference value);
void PimWindowReference_retain(PimWindowReference value);
void PimWindowReference_release(PimWindowReference value);

// In backing pixels, truncated; none gives 0 × 0 at scale 1. Each output may be null.
void PimWindowReference_getContentSize(PimWindowReference window, PimInteger *width, PimInteger *height,
                                       float *backingScaleFactor);
// Width ÷ height in pixels; 0 when the height is 0 (none included).
PimReal PimWindowReference_getAspectRatio(PimWindowReference window);
// Points from the primary screen's top-left corner, y down; none gives (0, 0).
PimPoint2d PimWindowReference_getPosition(PimWindowReference window);
bool PimWindowReference_isFocused(PimWindowReference window);
bool PimWindowReference_isFullscreen(PimWindowReference window);
// None gives an unrealized active-screen selector without a name.
PimScreen PimWindowReference_getScreen(PimWindowReference window);
// Nothing for none.
void PimWindowReference_addDragCallbacks(PimWindowReference window, PimWindowReference_DragCallback entered,
                                         PimWindowReference_DragCallback movedTo,
                                         PimWindowReference_DragCallback completed,
                                         PimWindowReference_DragCallback exited);
void PimWindowReference_removeDragCallbacks(PimWindowReference window, PimWindowReference_DragCallback entered,
                                            PimWindowReference_DragCallback movedTo,
                                            PimWindowReference_DragCallback completed,
                                            PimWindowReference_DragCallback exited);
