#pragma once
// The math node classes: division, the product of a list, rounding.
//
//   PimInteger rounded;  pim_math_round__nodeEvent(-2.5, &rounded);   // -3

#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/list/PimList_PimReal.h"

extern const char *pim_math_divide_PimReal__moduleDetails;
extern const char *pim_math_multiply_PimReal__moduleDetails;
extern const char *pim_math_round__moduleDetails;

void pim_math_divide_PimReal__nodeEvent(PimReal a, PimReal b, PimReal *quotient);
void pim_math_multiply_PimReal__nodeEvent(PimList_PimReal values, PimReal *product);
void pim_math_round__nodeEvent(PimReal real, PimInteger *rounded);
