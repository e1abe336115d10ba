#include "node/pim.select/pim.select.h"

const char *pim_select_latest_2_PimInteger__moduleDetails =
    R"json({"title":"Select Latest (2)","keywords":["coalesce","join","combine","recent","current","switch","multiplexer","if then else statement","case","route","condition","control flow"],"version":"1.0.0","node":{"exampleCompositions":[]}})json";

// Option 2 only when it alone has an event; every other case gives option 1.
void pim_select_latest_2_PimInteger__nodeEvent(PimInteger option1, bool option1Event, PimInteger option2,
                                               bool option2Event, PimInteger *latest) {
  *latest = option2Event && !option1Event ? option2 : option1;
}
