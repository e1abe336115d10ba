/*
 * Calls the reloaded callback once, before returning, at every trigger start; the instance is null
 * because nothing needs to be remembered from one start to the next.
 */
#include "node/pim.event/pim.event.h"

const char *pim_event_fireOnReload__moduleDetails =
    R"json({"title":"Fire on Live-Editing Reload","keywords":[],"version":"1.0.0","node":{"exampleCompositions":[],"isDeprecated":true}})json";

void *pim_event_fireOnReload__nodeInstanceInit(void) { return nullptr; }

void pim_event_fireOnReload__nodeInstanceEvent(void **instance) {}

// Each trigger start counts as a reload.
void pim_event_fireOnReload__nodeInstanceTriggerStart(void **instance, void (*reloaded)(void)) { reloaded(); }
