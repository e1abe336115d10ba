/*
 * Lets one value through, then holds back the rest until a reset. The instance is a single number
 * used as a flag: 0 while waiting, 1 once a value has passed. The inputs 3, 4, reset, 5 let
 * through 3 and 5.
 */
#include "node/PimNodeInstance.h"
#include "node/pim.event/pim.event.h"

const char *pim_event_allowFirstValue_PimReal__moduleDetails =
    R"json({"title":"Allow First Value","keywords":["filter","hold","block","prevent","pass","once","single","start","initialize","data"],"version":"1.0.0","node":{"exampleCompositions":[]}})json";

uint64_t *pim_event_allowFirstValue_PimReal__nodeInstanceInit(void) {
  return pim::node::makeInstance<uint64_t>("receivedEvent");  // 0: nothing received yet
}

// A reset comes first, so a reset and a value arriving together let that value through.
void pim_event_allowFirstValue_PimReal__nodeInstanceEvent(uint64_t **instance, PimReal value, bool valueEvent,
                                                          bool resetEvent, PimReal *firstValue,
                                                          bool *firstValueEvent) {
  uint64_t &received = **instance;
  if (resetEvent) received = 0;
  // A reset without a value ends here, with the flag already cleared for the next value.
  if (!valueEvent || received) return;
  *firstValue = value;
  received = 1;
  *firstValueEvent = true;
}

void pim_event_allowFirstValue_PimReal__nodeInstanceFini(uint64_t **instance) {}
