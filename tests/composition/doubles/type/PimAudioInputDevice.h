/*
 * Describes an audio input by a number, two texts and a channel count, and declares its string
 * conversions and comparison. The struct has no destructor of its own, so holders pair retain with
 * release.
 */
#pragma once
// Test double of the input device description.

#include <cstdint>

#include "type/PimText.h"

struct PimAudioInputDevice {
  int64_t id;
  PimText modelUid;
  PimText name;
  int64_t channelCount;
};

PimAudioInputDevice PimAudioInputDevice_makeFromString(const char *str);
char *PimAudioInputDevice_getString(const PimAudioInputDevice value);
char *PimAudioInputDevice_getSummary(const PimAudioInputDevice value);
bool PimAudioInputDevice_areEqual(const PimAudioInputDevice a, const PimAudioInputDevice b);
void PimAudioInputDevice_retain(PimAudioInputDevice value);
void PimAudioInputDevice_release(PimAudioInputDevice value);
