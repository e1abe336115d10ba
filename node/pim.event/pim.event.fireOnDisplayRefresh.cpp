/*
 * Hands display refreshes to a trigger function. The instance is the refresh object itself, made
 * at init; trigger start and stop switch its callbacks on and off.
 */
#include "node/pim.event/pim.event.h"

const char *pim_event_fireOnDisplayRefresh__moduleDetails =
    R"json({"title":"Fire on Display Refresh","keywords":["frame","draw","scenegraph","graphics","display","view","periodically"],"version":"1.0.0","dependencies":["PimDisplayRefresh"],"node":{"exampleCompositions":[]}})json";

PimDisplayRefresh pim_event_fireOnDisplayRefresh__nodeInstanceInit(void) { return PimDisplayRefresh_make(nullptr); }

// Output comes through the trigger alone, so an event has nothing to do.
void pim_event_fireOnDisplayRefresh__nodeInstanceEvent(PimDisplayRefresh *instance) {}

// Fires on the display link's thread with the seconds since its first refresh.
void pim_event_fireOnDisplayRefresh__nodeInstanceTriggerStart(PimDisplayRefresh *instance,
                                                              void (*requestedFrame)(PimReal)) {
  PimDisplayRefresh_enableTriggers(*instance, requestedFrame, nullptr);
}

void pim_event_fireOnDisplayRefresh__nodeInstanceTriggerStop(PimDisplayRefresh *instance) {
  // Ends the callbacks but leaves the refresh object in the instance.
  PimDisplayRefresh_disableTriggers(*instance);
}

void pim_event_fireOnDisplayRefresh__nodeInstanceFini(PimDisplayRefresh *instance) {}
