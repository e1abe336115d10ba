#pragma once
// Mouse input in composition units: listeners that turn the application's own mouse events into
// trigger calls (positions in a graphics window's view, deltas, scrolls, presses, pressure,
// releases, clicks decided after the double-click interval, touches), a shared mouse status to
// poll, and the coordinate conversions.
//
//   PimMouse mouse = PimMouse_make(); PimRetain(mouse);
//   PimMouse_startListeningForClicks(mouse, single, twice, thrice, PimMouseButton_Left, window, PimModifierKey_Any);
//   ...  PimMouse_stopListening(mouse);   // off the main thread: waits for pending click decisions
//   PimRelease(mouse);
//
// Listeners run on the main thread; each record serves one listening operation at a time.
#include <functional>

#include "type/PimInteger.h"
#include "type/PimModifierKey.h"
#include "type/PimMouseButton.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"
#include "type/PimWindowReference.h"
#include "type/list/PimList_PimPoint2d.h"

class PimGraphicsView;

typedef struct PimMouse_struct *PimMouse;
using PimMouse_PointCallback = std::function<void(PimPoint2d)>;

extern const char *PimMouse__moduleDetails;

// A new listener record, registered with the heap at count 0.
PimMouse PimMouse_make(void);

void PimMouse_startListeningForScrolls(PimMouse mouse, void (*scrolled)(PimPoint2d), PimWindowReference window,
                                       PimModifierKey modifierKey);
void PimMouse_startListeningForScrollsWithCallback(PimMouse mouse, PimMouse_PointCallback scrolled,
                                                   PimWindowReference window, PimModifierKey modifierKey);
void PimMouse_startListeningForMoves(PimMouse mouse, void (*movedTo)(PimPoint2d), PimWindowReference window,
                                     PimModifierKey modifierKey);
void PimMouse_startListeningForMovesWithCallback(PimMouse mouse, PimMouse_PointCallback movedTo,
                                                 PimWindowReference window, PimModifierKey modifierKey);
void PimMouse_startListeningForDeltas(PimMouse mouse, void (*movedBy)(PimPoint2d), PimWindowReference window,
                                      PimModifierKey modifierKey);
void PimMouse_startListeningForDragsWithCallback(PimMouse mouse, PimMouse_PointCallback dragMovedTo,
                                                 PimMouseButton button, PimWindowReference window,
                                                 PimModifierKey modifierKey, bool fireRegardlessOfPosition);
void PimMouse_startListeningForDrags(PimMouse mouse, void (*dragMovedTo)(PimPoint2d), PimMouseButton button,
                                     PimWindowReference window, PimModifierKey modifierKey);
// forcePressed may be empty: force clicks then fire nothing.
void PimMouse_startListeningForPressesWithCallback(PimMouse mouse, PimMouse_PointCallback pressed,
                                                   PimMouse_PointCallback forcePressed, PimMouseButton button,
                                                   PimWindowReference window, PimModifierKey modifierKey);
void PimMouse_startListeningForPresses(PimMouse mouse, void (*pressed)(PimPoint2d), void (*forcePressed)(PimPoint2d),
                                       PimMouseButton button, PimWindowReference window, PimModifierKey modifierKey);
void PimMouse_startListeningForPressureChanges(PimMouse mouse, void (*pressureChanged)(PimReal), PimMouseButton button,
                                               PimModifierKey modifierKey);
void PimMouse_startListeningForReleasesWithCallback(PimMouse mouse, PimMouse_PointCallback released,
                                                    PimMouseButton button, PimWindowReference window,
                                                    PimModifierKey modifierKey, bool fireRegardlessOfPosition);
void PimMouse_startListeningForReleases(PimMouse mouse, void (*released)(PimPoint2d), PimMouseButton button,
                                        PimWindowReference window, PimModifierKey modifierKey,
                                        bool fireRegardlessOfPosition);
void PimMouse_startListeningForClicks(PimMouse mouse, void (*singleClicked)(PimPoint2d),
                                      void (*doubleClicked)(PimPoint2d), void (*tripleClicked)(PimPoint2d),
                                      PimMouseButton button, PimWindowReference window, PimModifierKey modifierKey);
void PimMouse_startListeningForTouches(PimMouse mouse, void (*touchesMoved)(PimList_PimPoint2d),
                                       void (*zoomed)(PimReal), void (*swipedLeft)(void), void (*swipedRight)(void),
                                       PimWindowReference window);
// Removes the monitors, waits for pending click decisions (serving the main queue meanwhile
// when called on the main thread, where the decisions fire) and removes the touch triggers.
void PimMouse_stopListening(PimMouse mouse);

// The shared status, use-counted: the first use installs its monitor, the last disuse removes it.
void PimMouseStatus_use(void);
void PimMouseStatus_disuse(void);
// Polls the status: false (nothing changed) when only updating while active and the
// application isn't; otherwise true, with the position and whether the button is pressed.
bool PimMouse_getStatus(PimPoint2d *position, bool *isPressed, PimMouseButton button, PimWindowReference window,
                        PimModifierKey modifierKey, bool onlyUpdateWhenActive);

// Conversions; (0, 0) where the view has no area to measure in (and inView false).
PimPoint2d PimMouse_convertWindowToPimCoordinates(PimWindowReference window, bool *inView, double x, double y);
PimPoint2d PimMouse_convertViewToPimCoordinates(PimGraphicsView *view, double x, double y);
PimPoint2d PimMouse_convertFullScreenToPimCoordinates(PimWindowReference window, bool *inView, double x, double y);
PimPoint2d PimMouse_convertDeltaToPimCoordinates(PimWindowReference window, double dx, double dy);

// Whether a resize cursor is showing over the application's windows.
bool PimMouse_isResizing(void);
// The primary screen's size in pixels.
void PimMouse_GetScreenDimensions(PimInteger *width, PimInteger *height);
