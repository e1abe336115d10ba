/*
 * Gives the shared device templates plain function names for input devices and supplies the word
 * "input" where a summary needs it. Text is converted by way of JSON in both directions. Only the
 * ordering is worked out here.
 */
#include "type/PimAudioInputDevice.h"

#include "type/PimAudioDeviceFamily.h"
#include "type/list/PimList_PimAudioInputDevice.h"

namespace family = pim::type::audio;

const char *PimAudioInputDevice__moduleDetails =
    "{ \"title\" : \"Audio Input Device\", \"description\" : \"Information about an audio input device.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimInteger\", \"PimText\", \"PimList_PimAudioInputDevice\" ] }";

PimAudioInputDevice PimAudioInputDevice_makeFromJson(json_object *js) {
  return family::makeFromJson<PimAudioInputDevice>(js);
}

json_object *PimAudioInputDevice_getJson(const PimAudioInputDevice value) { return family::getJson(value); }

PimAudioInputDevice PimAudioInputDevice_makeFromString(const char *str) {
  // Missing fields get the same defaults as in JSON: {"name":"USB"} leaves the id at -1 and the
  // channel count at 0.
  return pim::type::fromString(str, PimAudioInputDevice_makeFromJson);
}

char *PimAudioInputDevice_getString(const PimAudioInputDevice value) {
  return pim::type::toString(PimAudioInputDevice_getJson(value));
}

char *PimAudioInputDevice_getSummary(const PimAudioInputDevice value) {
  return family::getSummary(value, "input");
}

char *PimAudioInputDevice_getShortSummary(const PimAudioInputDevice value) {
  return family::getShortSummary(value);
}

bool PimAudioInputDevice_areEqual(const PimAudioInputDevice a, const PimAudioInputDevice b) {
  return family::areEqual(a, b);
}

bool PimAudioInputDevice_isLessThan(const PimAudioInputDevice a, const PimAudioInputDevice b) {
  // Two devices with id -1 and different names are not equal, yet neither is less than the other.
  // Unspecified ids sort before index 0.
  return a.id < b.id;
}

// The struct arrives as a copy, but its text pointers are the caller's, so the caller's texts are
// the ones retained.
void PimAudioInputDevice_retain(PimAudioInputDevice value) { family::retain(value); }

void PimAudioInputDevice_release(PimAudioInputDevice value) { family::release(value); }
