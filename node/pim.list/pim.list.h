#pragma once
// The list makers generated for this composition: a new list of their items, in order.
//
//   PimList_PimReal list = nullptr; bool listEvent = false;
//   pim_list_make_2_PimReal__nodeEvent(1, true, 2, false, &list, &listEvent);   // [1, 2], new and unheld

#include "type/PimReal.h"
#include "type/list/PimList_PimReal.h"

#if PIM_SERVICE_DOUBLES  // the tests' double of the layer (see composition/PimCompositionServices.h)
#include "tests/composition/doubles/type/PimLayer.h"
#include "tests/composition/doubles/type/list/PimList_PimLayer.h"
#else
#include "type/PimLayer.h"
#include "type/list/PimList_PimLayer.h"
#endif

extern const char *pim_list_make_1_PimLayer__moduleDetails;
extern const char *pim_list_make_2_PimLayer__moduleDetails;
extern const char *pim_list_make_2_PimReal__moduleDetails;

void pim_list_make_1_PimLayer__nodeEvent(PimLayer item1, bool item1Event, PimList_PimLayer *list, bool *listEvent);
void pim_list_make_2_PimLayer__nodeEvent(PimLayer item1, bool item1Event, PimLayer item2, bool item2Event,
                                         PimList_PimLayer *list, bool *listEvent);
void pim_list_make_2_PimReal__nodeEvent(PimReal item1, bool item1Event, PimReal item2, bool item2Event,
                                        PimList_PimReal *list, bool *listEvent);
