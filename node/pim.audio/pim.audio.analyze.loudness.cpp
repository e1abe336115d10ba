/*
 * Reduces a block of samples to one loudness number that doesn't depend on the block's length or
 * on the samples' signs.
 */
#include <cmath>

#include "node/pim.audio/pim.audio.h"

const char *pim_audio_analyze_loudness__moduleDetails =
    "{ \"title\" : \"Calculate Loudness\", \"keywords\" : [ \"sound\", \"music\", \"volume\", \"amplitude\", "
    "\"gain\", \"rms\", \"root mean square\", \"decibel\" ], \"version\" : \"2.0.0\", \"node\" : { } }";

void pim_audio_analyze_loudness__nodeEvent(PimAudioSamples samples, PimReal *loudness) {
  if (samples.sampleCount <= 0 || !samples.samples) {
    *loudness = 0;
    return;
  }
  float sum = 0;
  for (int64_t i = 0; i < samples.sampleCount; ++i)
    sum = static_cast<float>(static_cast<double>(sum) + std::pow(samples.samples[i], 2));
  // For samples of 0.5 and -0.5 the mean square is 0.25, its root 0.5, and the result 0.5 to the
  // power 0.25, about 0.84.
  float meanSquare = sum / static_cast<float>(samples.sampleCount);
  *loudness = std::pow(std::pow(static_cast<double>(meanSquare), 0.5), 0.25);
}
