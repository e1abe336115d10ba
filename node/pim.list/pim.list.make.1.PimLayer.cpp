#include "node/pim.list/pim.list.h"

const char *pim_list_make_1_PimLayer__moduleDetails = "{}";

// The list's event is the composition's to decide.
void pim_list_make_1_PimLayer__nodeEvent(PimLayer item1, bool item1Event, PimList_PimLayer *list, bool *listEvent) {
  *list = PimListCreate_PimLayer();
  PimListAppendValue_PimLayer(*list, item1);
}
