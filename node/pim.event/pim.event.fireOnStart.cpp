#include "node/PimNodeInstance.h"
#include "node/pim.event/pim.event.h"

const char *pim_event_fireOnStart__moduleDetails =
    R"json({"title":"Fire on Start","keywords":["begin","init","launch","first","main","pulse","signal"],"version":"1.0.0","node":{"exampleCompositions":[]}})json";

bool *pim_event_fireOnStart__nodeInstanceInit(void) {
  return pim::node::makeInstance<bool>("hasStarted");  // false: not started yet
}

void pim_event_fireOnStart__nodeInstanceEvent(bool **instance) {}

// Only the first trigger start of an instance fires: a restart of the triggers isn't a start.
void pim_event_fireOnStart__nodeInstanceTriggerStart(bool **instance, void (*started)(void)) {
  if (**instance) return;
  started();
  **instance = true;
}

void pim_event_fireOnStart__nodeInstanceFini(bool **instance) {}
