#include "node/pim.data/pim.data.h"

const char *pim_data_hold2_PimInteger__moduleDetails =
    R"json({"title":"Hold Value","keywords":["store","retain","keep","sample","preserve","feedback","loop","control flow","block","wall"],"version":"3.0.0","node":{"exampleCompositions":[]}})json";

// A value alone is only kept in its port; an update hands it on.
void pim_data_hold2_PimInteger__nodeEvent(bool updateEvent, PimInteger value, bool valueEvent, PimInteger *heldValue) {
  if (updateEvent) *heldValue = value;
}
