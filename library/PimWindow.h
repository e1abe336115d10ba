#pragma once
// Graphics windows for node classes, which run off the main thread: made, configured and
// closed on the main thread, held through the heap.
//
//   PimWindowOpenGl w = PimWindowOpenGl_make(init, updateBacking, resize, draw, self); PimRetain(w);
//   PimWindowOpenGl_setProperties(w, description);
//   PimWindowOpenGl_close(w, [self] { freeOwner(self); }); PimRelease(w);
//
// The handle is the PimGraphicsWindow itself and serves as its PimWindowReference. Making,
// setting properties and closing wait for the main thread: never call them on it.

#include <cstdint>
#include <functional>

#include "library/PimGraphicsLayer.h"
#include "library/PimGraphicsWindow.h"
#include "type/list/PimList_PimWindowProperty.h"

typedef PimGraphicsWindow *PimWindowOpenGl;

extern const char *PimWindow__moduleDetails;

// A new window at heap count 0 (the caller retains it), fading in; null (logged) without a
// display or on the main thread.
PimWindowOpenGl PimWindowOpenGl_make(PimGraphicsLayer_InitCallback initCallback,
                                     PimGraphicsLayer_UpdateBackingCallback updateBackingCallback,
                                     PimGraphicsLayer_ResizeCallback resizeCallback,
                                     PimGraphicsLayer_DrawCallback drawCallback, void *userData);
// The heap deallocator of windows: deletes the window on the main thread.
void PimWindowOpenGl_destroy(void *window);

// On the calling thread.
void PimWindowOpenGl_enableTriggers(PimWindowOpenGl window, PimGraphicsWindow::UpdatedWindowTrigger updatedWindow);
void PimWindowOpenGl_enableTriggers_deprecated(PimWindowOpenGl window,
                                               PimGraphicsWindow::ShowedWindowTrigger showedWindow,
                                               PimGraphicsWindow::RequestedFrameTrigger requestedFrame);
void PimWindowOpenGl_disableTriggers(PimWindowOpenGl window);
void PimWindowOpenGl_redraw(PimWindowOpenGl window);

// Returns after every property is applied.
void PimWindowOpenGl_setProperties(PimWindowOpenGl window, PimList_PimWindowProperty description);
// Queued; return at once.
void PimWindowOpenGl_setAspectRatio(PimWindowOpenGl window, uint32_t width, uint32_t height);
void PimWindowOpenGl_unlockAspectRatio(PimWindowOpenGl window);

// Fades the window out and closes it, then calls done on the main thread; a full-screen window
// closes at once and done runs before this returns.
void PimWindowOpenGl_close(PimWindowOpenGl window, std::function<void()> done);
