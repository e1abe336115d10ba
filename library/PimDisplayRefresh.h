#pragma once
// Paces its users by the main display's refresh: at every refresh, on the display link's
// thread, it calls its trigger functions with the seconds since its first refresh ever.
//
//   PimDisplayRefresh refresh = PimDisplayRefresh_make(nullptr); PimRetain(refresh);
//   PimDisplayRefresh_enableTriggers(refresh, onFrame, nullptr);   // onFrame(0), onFrame(0.0167), ...
//   PimDisplayRefresh_disableTriggers(refresh);                    // nothing fires after it returns
//   PimRelease(refresh);
//
// Disabling waits until the link's thread has seen the request, at its next refresh. Enabling
// again continues the seconds from the same start.

extern const char *PimDisplayRefresh__moduleDetails;

typedef struct PimDisplayRefresh_struct *PimDisplayRefresh;

using PimDisplayRefresh_RequestedFrame = void (*)(double secondsSinceFirstRefresh);
using PimDisplayRefresh_RequestedFrameWithContext = void (*)(void *context, double secondsSinceFirstRefresh);

// A new, unheld source (registered with the heap) whose second trigger gets the context.
PimDisplayRefresh PimDisplayRefresh_make(void *context);

// Stores the triggers (either may be null: the link runs and calls nothing) and starts a link
// on the main display. A source already enabled is disabled first.
void PimDisplayRefresh_enableTriggers(PimDisplayRefresh displayRefresh, PimDisplayRefresh_RequestedFrame requestedFrame,
                                      PimDisplayRefresh_RequestedFrameWithContext requestedFrameWithContext);

// Stops the link and returns once its thread will call nothing more; at once without a link.
// Not from a trigger: there it only asks the link to stop (logged).
void PimDisplayRefresh_disableTriggers(PimDisplayRefresh displayRefresh);
