/*
 * Reads, writes, describes, compares and reference-counts a device through templates, which the
 * two device sources wrap in plain functions. A field that isn't specified holds a marker: -1 for
 * the id, null for a text, 0 for the channel count. The reader starts from these markers and the
 * writer leaves them out, so an unspecified field stays unspecified on a round trip.
 */
#pragma once
// What the input and output device descriptions share: both are {id, modelUid, name,
// channelCount} and differ only in the word "input" or "output" of their summaries. Only
// type/PimAudioInputDevice.cpp and type/PimAudioOutputDevice.cpp include this.

#include <json-c/json.h>

#include "platform/base/PimHeap.h"
#include "type/PimInteger.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"

namespace pim::type::audio {

template <class Device>
Device makeFromJson(json_object *js) {
  // Filled by position, so Device must declare id, modelUid, name and channelCount in this order.
  // The texts aren't retained here; a caller that keeps the device has to call retain.
  Device d{-1, nullptr, nullptr, 0};
  json_object *o = nullptr;
  if (json_object_object_get_ex(js, "id", &o)) d.id = PimInteger_makeFromJson(o);
  if (json_object_object_get_ex(js, "modelUid", &o)) d.modelUid = PimText_makeFromJson(o);
  if (json_object_object_get_ex(js, "name", &o)) d.name = PimText_makeFromJson(o);
  if (json_object_object_get_ex(js, "channelCount", &o)) d.channelCount = PimInteger_makeFromJson(o);
  return d;
}

template <class Device>
json_object *getJson(const Device &d) {
  json_object *js = json_object_new_object();
  // Compared with -1 and not 0, because 0 is a usable device index and has to be written.
  if (d.id != -1) json_object_object_add(js, "id", PimInteger_getJson(d.id));
  // Only a null text is left out; an empty one is still written.
  if (d.modelUid) json_object_object_add(js, "modelUid", PimText_getJson(d.modelUid));
  if (d.name) json_object_object_add(js, "name", PimText_getJson(d.name));
  if (d.channelCount != 0) json_object_object_add(js, "channelCount", PimInteger_getJson(d.channelCount));
  return js;
}

// direction: "input" or "output".
template <class Device>
char *getSummary(const Device &d, const char *direction) {
  bool hasModel = !PimText_isEmpty(d.modelUid);
  bool hasName = !PimText_isEmpty(d.name);
  if (d.id != -1) {
    // With an id but no name the model isn't shown, even if there is one.
    if (!hasName) return PimText_format("Audio %s device #%lld", direction, static_cast<long long>(d.id));
    // Id 3, name "USB", no model and 2 channels give: Audio input device #3<br>Name:
    // "USB"<br>Model: ""<br>2 input channels. A null model is replaced because %s must not receive
    // null.
    return PimText_format("Audio %s device #%lld<br>Name: \"%s\"<br>Model: \"%s\"<br>%lld %s channels", direction,
                          static_cast<long long>(d.id), d.name, d.modelUid ? d.modelUid : "",
                          static_cast<long long>(d.channelCount), direction);
  }
  // From here on there is no id, so the text describes what to search for. The order of the tests
  // leaves only the case with both model and name for the last line.
  if (!hasModel && !hasName) return PimText_format("The default audio %s device", direction);
  if (!hasModel) return PimText_format("The first audio %s device whose name contains \"%s\"", direction, d.name);
  if (!hasName)
    return PimText_format("The first audio %s device whose model contains \"%s\"", direction, d.modelUid);
  return PimText_format("The first audio %s device of the same model as \"%s\"", direction, d.name);
}

template <class Device>
char *getShortSummary(const Device &d) {
  bool hasModel = !PimText_isEmpty(d.modelUid);
  bool hasName = !PimText_isEmpty(d.name);
  if (d.id == -1) {
    if (!hasModel && !hasName) return PimText_format("Default");
    // The name wins over the model. It is passed as an argument, since a percent sign in a device
    // name would otherwise be read as a format.
    return PimText_format("%s", hasName ? d.name : d.modelUid);
  }
  if (hasName) return PimText_format("%s", d.name);
  return PimText_format("Device #%lld", static_cast<long long>(d.id));
}

// The channel count takes part, so a realized description differs from an unrealized one that is
// otherwise the same.
template <class Device>
bool areEqual(const Device &a, const Device &b) {
  return a.id == b.id && PimText_areEqual(a.modelUid, b.modelUid) && PimText_areEqual(a.name, b.name) &&
         a.channelCount == b.channelCount;
}

// Only the two texts are counted; the numbers are copied with the struct. Each call needs a
// matching release.
template <class Device>
void retain(const Device &d) {
  PimRetain(d.modelUid);
  PimRetain(d.name);
}

template <class Device>
void release(const Device &d) {
  PimRelease(d.modelUid);
  PimRelease(d.name);
}

}  // namespace pim::type::audio
