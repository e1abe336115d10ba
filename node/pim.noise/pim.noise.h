#pragma once
// The random-value maker.
//
//   PimReal v;  pim_noise_random_PimReal__nodeEvent(0, 1, &v);   // 0 <= v <= 1

#include "type/PimReal.h"

extern const char *pim_noise_random_PimReal__moduleDetails;

void pim_noise_random_PimReal__nodeEvent(PimReal minimum, PimReal maximum, PimReal *value);
