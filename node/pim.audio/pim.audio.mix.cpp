/*
 * Sums a list of channels into one newly allocated block, which is handed to the caller; an empty
 * list gives silence.
 */
#include "node/pim.audio/pim.audio.h"

const char *pim_audio_mix__moduleDetails =
    "{ \"title\" : \"Mix Audio Channels\", \"keywords\" : [ \"sound\", \"music\", \"merge\", \"combine\" ], "
    "\"version\" : \"2.0.0\", \"node\" : { } }";

void pim_audio_mix__nodeEvent(PimList_PimAudioSamples samples, PimAudioSamples *mixedSamples) {
  PimAudioSamples mixed = PimAudioSamples_alloc(PimAudioSamples_bufferSize);
  mixed.samplesPerSecond = PimAudioSamples_sampleRate;
  for (int64_t i = 0; i < mixed.sampleCount; ++i) mixed.samples[i] = 0;
  uint64_t count = PimListGetCount_PimAudioSamples(samples);
  // List items count from 1.
  for (uint64_t c = 1; c <= count; ++c) {
    PimAudioSamples channel = PimListGetValue_PimAudioSamples(samples, c);
    if (!channel.samples) continue;
    // A shorter channel adds only what it has. Sums aren't scaled or clipped: 0.8 and 0.7 give
    // 1.5.
    int64_t n = channel.sampleCount < mixed.sampleCount ? channel.sampleCount : mixed.sampleCount;
    for (int64_t i = 0; i < n; ++i) mixed.samples[i] += channel.samples[i];
  }
  *mixedSamples = mixed;
}
