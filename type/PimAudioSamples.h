#pragma once
// One channel of audio by value: a sample count, a counted buffer of doubles and a rate.
//
//   PimAudioSamples s = PimAudioSamples_alloc(512);   // buffer registered, unheld, zeroed
//   s.samplesPerSecond = PimAudioSamples_sampleRate; PimAudioSamples_retain(s); ...

#include <json-c/json.h>

#include <cstdint>

#include "type/PimInteger.h"

struct PimAudioSamples {
  int64_t sampleCount;
  double *samples;  // null when there are no samples
  double samplesPerSecond;
};
typedef struct PimList_PimAudioSamples_struct *PimList_PimAudioSamples;

// The standard block: 512 samples at 48000 Hz.
inline constexpr int64_t PimAudioSamples_bufferSize = 512;
inline constexpr double PimAudioSamples_sampleRate = 48000.0;

extern const char *PimAudioSamples__moduleDetails;

// A count of 0 or less gives no buffer (and a count of 0). The samples start at 0.
PimAudioSamples PimAudioSamples_alloc(PimInteger sampleCount);
// Every sample's magnitude below 0.0001 (so also no samples).
bool PimAudioSamples_isEmpty(const PimAudioSamples samples);
bool PimAudioSamples_isPopulated(const PimAudioSamples samples);

PimAudioSamples PimAudioSamples_makeFromJson(json_object *js);
json_object *PimAudioSamples_getJson(const PimAudioSamples samples);
PimAudioSamples PimAudioSamples_makeFromString(const char *str);
char *PimAudioSamples_getString(const PimAudioSamples samples);
char *PimAudioSamples_getSummary(const PimAudioSamples samples);
void PimAudioSamples_retain(PimAudioSamples samples);
void PimAudioSamples_release(PimAudioSamples samples);
