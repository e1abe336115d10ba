#pragma once
// The selection node classes: one of two reals by a boolean, the latest of two integers.
//
//   PimReal out; bool outEvent = false;
//   pim_select_in_boolean_PimReal__nodeEvent(0, 1.5, false, 2.5, true, &out, &outEvent);   // 1.5, false

#include "type/PimBoolean.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"

extern const char *pim_select_in_boolean_PimReal__moduleDetails;
extern const char *pim_select_latest_2_PimInteger__moduleDetails;

void pim_select_in_boolean_PimReal__nodeEvent(PimBoolean which, PimReal falseOption, bool falseOptionEvent,
                                              PimReal trueOption, bool trueOptionEvent, PimReal *out,
                                              bool *outEvent);
void pim_select_latest_2_PimInteger__nodeEvent(PimInteger option1, bool option1Event, PimInteger option2,
                                               bool option2Event, PimInteger *latest);
