#include "composition/PimPublishedPortNodes.h"

const char *pim_out_0__moduleDetails = "{}";

// The composition reports its published outputs itself.
void pim_out_0__nodeEvent(bool gatherEvent) {}
