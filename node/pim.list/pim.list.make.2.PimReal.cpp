/*
 * Makes a new list of two reals, item1 first, and leaves listEvent unwritten for the caller.
 */
#include "node/pim.list/pim.list.h"

const char *pim_list_make_2_PimReal__moduleDetails = "{}";

void pim_list_make_2_PimReal__nodeEvent(PimReal item1, bool item1Event, PimReal item2, bool item2Event,
                                        PimList_PimReal *list, bool *listEvent) {
  *list = PimListCreate_PimReal();
  PimListAppendValue_PimReal(*list, item1);
  PimListAppendValue_PimReal(*list, item2);
}
