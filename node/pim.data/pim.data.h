#pragma once
// The data node classes: a real's summary as text, comparison, and holding a value.
//
//   PimBoolean greater;  pim_data_isGreaterThan_PimReal__nodeEvent(2, 1, &greater);   // 1

#include "type/PimBoolean.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/PimText.h"

extern const char *pim_data_summarize_PimReal__moduleDetails;
extern const char *pim_data_isGreaterThan_PimReal__moduleDetails;
extern const char *pim_data_hold2_PimInteger__moduleDetails;

void pim_data_summarize_PimReal__nodeEvent(PimReal value, PimText *summary);
void pim_data_isGreaterThan_PimReal__nodeEvent(PimReal a, PimReal b, PimBoolean *greaterThan);
void pim_data_hold2_PimInteger__nodeEvent(bool updateEvent, PimInteger value, bool valueEvent, PimInteger *heldValue);
