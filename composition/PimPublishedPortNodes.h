#pragma once
// The node classes generated for the composition's published ports: the input AudioGain and
// the (empty) published outputs.
//
//   pim_in_1_AudioGain_PimReal__nodeEvent(0.8, true, &out, &outEvent);   // out 0.8, outEvent true

#include "type/PimReal.h"

extern const char *pim_in_1_AudioGain_PimReal__moduleDetails;
extern const char *pim_out_0__moduleDetails;

void pim_in_1_AudioGain_PimReal__nodeEvent(PimReal AudioGain, bool AudioGainEvent, PimReal *AudioGainOut,
                                           bool *AudioGainOutEvent);
void pim_out_0__nodeEvent(bool gatherEvent);
