/*
 * Passes an integer on when it differs from the last one passed. The instance's context carries
 * that last value and a first-time flag from one event to the next. With the flag set, the inputs
 * 5, 5, 7, 5 let through 5, 7 and 5: the comparison is with the previous value, not with all
 * earlier ones.
 */
#include "node/PimNodeInstance.h"
#include "node/pim.event/pim.event.h"

const char *pim_event_allowChanges2_PimInteger__moduleDetails =
    R"json({"title":"Allow Changes","keywords":["pulse","watcher","filter","hold","block","prevent","unchanged","same","duplicate","pass"],"version":"2.0.0","genericTypes":{"PimInteger":{"defaultType":"PimInteger","compatibleTypes":["PimAnchor","PimBoolean","PimHorizontalAlignment","PimInteger","PimMultisample","PimPoint2d","PimPoint3d","PimPoint4d","PimReal","PimRectangle","PimSizingMode","PimText","PimTextCase","PimTimeUnit","PimUuid","PimVerticalAlignment"]}},"node":{"exampleCompositions":[]}})json";

pim_event_allowChanges2_PimInteger_Context *pim_event_allowChanges2_PimInteger__nodeInstanceInit(void) {
  return pim::node::makeInstance<pim_event_allowChanges2_PimInteger_Context>();
}

// The value's own event isn't consulted: whatever made the node run, only a change passes.
void pim_event_allowChanges2_PimInteger__nodeInstanceEvent(pim_event_allowChanges2_PimInteger_Context **instance,
                                                           PimInteger value, bool valueEvent,
                                                           PimInteger *changedValue, bool *changedValueEvent) {
  pim_event_allowChanges2_PimInteger_Context *context = *instance;
  // While isFirst is set, lastValue isn't consulted, so a first value passes even if it equals
  // what lastValue happens to hold. On return both outputs are left untouched.
  if (!context->isFirst && PimInteger_areEqual(value, context->lastValue)) return;
  context->isFirst = false;
  context->lastValue = value;
  *changedValue = value;
  *changedValueEvent = true;
}

// Integers hold nothing to release.
void pim_event_allowChanges2_PimInteger__nodeInstanceFini(pim_event_allowChanges2_PimInteger_Context **instance) {}
