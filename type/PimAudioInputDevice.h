#pragma once
// Which audio input device a user wants: by index, by model identifier and name, by either, or
// the default one. A channel count of 1 or more marks a description realized against the
// present devices; 0 one that still needs matching.
//
//   PimAudioInputDevice d = PimAudioInputDevice_makeFromString("{\"name\":\"USB\"}");   // id -1
//   PimAudioInputDevice_retain(d); ...; PimAudioInputDevice_release(d);

#include <json-c/json.h>

#include <cstdint>

#include "type/PimText.h"

struct PimAudioInputDevice {
  int64_t id;  // the audio library's device index; -1 when not specified
  PimText modelUid;
  PimText name;
  int64_t channelCount;  // input channels; 0 when not realized
};
typedef struct PimList_PimAudioInputDevice_struct *PimList_PimAudioInputDevice;

extern const char *PimAudioInputDevice__moduleDetails;

PimAudioInputDevice PimAudioInputDevice_makeFromJson(json_object *js);
json_object *PimAudioInputDevice_getJson(const PimAudioInputDevice value);
PimAudioInputDevice PimAudioInputDevice_makeFromString(const char *str);
char *PimAudioInputDevice_getString(const PimAudioInputDevice value);
char *PimAudioInputDevice_getSummary(const PimAudioInputDevice value);
char *PimAudioInputDevice_getShortSummary(const PimAudioInputDevice value);
bool PimAudioInputDevice_areEqual(const PimAudioInputDevice a, const PimAudioInputDevice b);
// By id alone.
bool PimAudioInputDevice_isLessThan(const PimAudioInputDevice a, const PimAudioInputDevice b);
void PimAudioInputDevice_retain(PimAudioInputDevice value);
void PimAudioInputDevice_release(PimAudioInputDevice value);
