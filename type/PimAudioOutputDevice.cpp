/*
 * Gives the shared device templates plain function names for output devices and supplies the word
 * "output" where a summary needs it. Strings are read and written through the JSON functions, so
 * both forms carry the same fields. Only the ordering is worked out here.
 */
#include "type/PimAudioOutputDevice.h"

#include "type/PimAudioDeviceFamily.h"
#include "type/list/PimList_PimAudioOutputDevice.h"

namespace family = pim::type::audio;

const char *PimAudioOutputDevice__moduleDetails =
    "{ \"title\" : \"Audio Output Device\", \"description\" : \"Information about an audio output device.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimInteger\", \"PimText\", \"PimList_PimAudioOutputDevice\" ] }";

PimAudioOutputDevice PimAudioOutputDevice_makeFromJson(json_object *js) {
  return family::makeFromJson<PimAudioOutputDevice>(js);
}

json_object *PimAudioOutputDevice_getJson(const PimAudioOutputDevice value) { return family::getJson(value); }

PimAudioOutputDevice PimAudioOutputDevice_makeFromString(const char *str) {
  // Text goes through the JSON reader, so {"id":2} yields index 2 with null texts and a channel
  // count of 0.
  return pim::type::fromString(str, PimAudioOutputDevice_makeFromJson);
}

char *PimAudioOutputDevice_getString(const PimAudioOutputDevice value) {
  return pim::type::toString(PimAudioOutputDevice_getJson(value));
}

char *PimAudioOutputDevice_getSummary(const PimAudioOutputDevice value) {
  // For a named device with an id the word appears twice, before "device" and before "channels".
  return family::getSummary(value, "output");
}

char *PimAudioOutputDevice_getShortSummary(const PimAudioOutputDevice value) {
  return family::getShortSummary(value);
}

bool PimAudioOutputDevice_areEqual(const PimAudioOutputDevice a, const PimAudioOutputDevice b) {
  return family::areEqual(a, b);
}

bool PimAudioOutputDevice_isLessThan(const PimAudioOutputDevice a, const PimAudioOutputDevice b) {
  // Names, models and channel counts don't affect the order, so a sort treats all devices without
  // an id as equivalent, though areEqual may tell them apart.
  return a.id < b.id;
}

void PimAudioOutputDevice_retain(PimAudioOutputDevice value) { family::retain(value); }

// Undoes one retain on the texts that the copied struct shares with the caller's.
void PimAudioOutputDevice_release(PimAudioOutputDevice value) { family::release(value); }
