/*
 * Passes on one of two reals together with that option's own event flag, writing both outputs on
 * every call. With which true, 2.5 without an event and an event on the false option, it gives 2.5
 * and false.
 */
#include "node/pim.select/pim.select.h"

const char *pim_select_in_boolean_PimReal__moduleDetails =
    R"json({"title":"Select Input (Boolean)","keywords":["switch","multiplexer","if then else statement","case","route","condition","control flow","activate","deactivate","enable","disable","choose","pick","mode","block","door","boolean","0","1","true","false"],"version":"2.0.0","node":{"exampleCompositions":[]}})json";

// The option not chosen is ignored, its event included.
void pim_select_in_boolean_PimReal__nodeEvent(PimBoolean which, PimReal falseOption, bool falseOptionEvent,
                                              PimReal trueOption, bool trueOptionEvent, PimReal *out,
                                              bool *outEvent) {
  *out = which ? trueOption : falseOption;
  *outEvent = which ? trueOptionEvent : falseOptionEvent;
}
