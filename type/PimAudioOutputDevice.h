#pragma once
// Which audio output device a user wants: by index, by model identifier and name, by either, or
// the default one. A channel count of 1 or more marks a description realized against the
// present devices; 0 one that still needs matching.
//
//   PimAudioOutputDevice d = PimAudioOutputDevice_makeFromString("{\"name\":\"USB\"}");   // id -1
//   PimAudioOutputDevice_retain(d); ...; PimAudioOutputDevice_release(d);

#include <json-c/json.h>

#include <cstdint>

#include "type/PimText.h"

struct PimAudioOutputDevice {
  int64_t id;  // the audio library's device index; -1 when not specified
  PimText modelUid;
  PimText name;
  int64_t channelCount;  // output channels; 0 when not realized
};
typedef struct PimList_PimAudioOutputDevice_struct *PimList_PimAudioOutputDevice;

extern const char *PimAudioOutputDevice__moduleDetails;

PimAudioOutputDevice PimAudioOutputDevice_makeFromJson(json_object *js);
json_object *PimAudioOutputDevice_getJson(const PimAudioOutputDevice value);
PimAudioOutputDevice PimAudioOutputDevice_makeFromString(const char *str);
char *PimAudioOutputDevice_getString(const PimAudioOutputDevice value);
char *PimAudioOutputDevice_getSummary(const PimAudioOutputDevice value);
char *PimAudioOutputDevice_getShortSummary(const PimAudioOutputDevice value);
bool PimAudioOutputDevice_areEqual(const PimAudioOutputDevice a, const PimAudioOutputDevice b);
// By id alone.
bool PimAudioOutputDevice_isLessThan(const PimAudioOutputDevice a, const PimAudioOutputDevice b);
void PimAudioOutputDevice_retain(PimAudioOutputDevice value);
void PimAudioOutputDevice_release(PimAudioOutputDevice value);
