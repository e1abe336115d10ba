#include "composition/PimPublishedPortNodes.h"

const char *pim_in_1_AudioGain_PimReal__moduleDetails = "{}";

// Only a value that came with an event goes on.
void pim_in_1_AudioGain_PimReal__nodeEvent(PimReal AudioGain, bool AudioGainEvent, PimReal *AudioGainOut,
                                           bool *AudioGainOutEvent) {
  if (!AudioGainEvent) return;
  *AudioGainOut = AudioGain;
  *AudioGainOutEvent = true;
}
