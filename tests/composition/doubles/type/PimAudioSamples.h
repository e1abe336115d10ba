#pragma once
// Test double of one channel of audio: count, counted buffer of doubles, rate.

#include <json-c/json.h>

#include <cstdint>

struct PimAudioSamples {
  int64_t sampleCount;
  double *samples;
  double samplesPerSecond;
};

inline constexpr int64_t PimAudioSamples_bufferSize = 512;
inline constexpr double PimAudioSamples_sampleRate = 48000;

PimAudioSamples PimAudioSamples_make(int64_t sampleCount, double value);  // buffer registered, not retained

PimAudioSamples PimAudioSamples_makeFromJson(json_object *js);
json_object *PimAudioSamples_getJson(const PimAudioSamples value);
PimAudioSamples PimAudioSamples_makeFromString(const char *str);
char *PimAudioSamples_getString(const PimAudioSamples value);
char *PimAudioSamples_getSummary(const PimAudioSamples value);
void PimAudioSamples_retain(PimAudioSamples value);
void PimAudioSamples_release(PimAudioSamples value);
