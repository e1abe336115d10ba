/*
 * Makes a new list of two layers; the append order is the list's order. It leaves listEvent
 * unwritten.
 */
#include "node/pim.list/pim.list.h"

const char *pim_list_make_2_PimLayer__moduleDetails = "{}";

void pim_list_make_2_PimLayer__nodeEvent(PimLayer item1, bool item1Event, PimLayer item2, bool item2Event,
                                         PimList_PimLayer *list, bool *listEvent) {
  *list = PimListCreate_PimLayer();
  PimListAppendValue_PimLayer(*list, item1);
  PimListAppendValue_PimLayer(*list, item2);
}
