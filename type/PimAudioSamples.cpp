/*
 * Makes, inspects and converts one channel of audio that travels as a small struct around a heap
 * buffer. Text passes through JSON in both directions, and the JSON reader takes its buffer from
 * PimAudioSamples_alloc, so count and buffer always agree there. Copies of the struct share one
 * buffer; retain and release act on that buffer alone.
 */
#include "type/PimAudioSamples.h"

#include <cmath>
#include <cstdlib>

#include "platform/base/PimHeap.h"
#include "type/PimReal.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimAudioSamples.h"

const char *PimAudioSamples__moduleDetails =
    "{ \"title\" : \"Audio Samples\", \"description\" : \"A set of audio amplitudes for a single channel.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimInteger\", \"PimReal\", \"PimText\", \"PimList_PimAudioSamples\" ] }";

PimAudioSamples PimAudioSamples_alloc(PimInteger sampleCount) {
  PimAudioSamples s{0, nullptr, 0};
  if (sampleCount <= 0) return s;
  // A count that malloc can't serve gives no samples rather than a buffer shorter than its count.
  if (static_cast<uint64_t>(sampleCount) > SIZE_MAX / sizeof(double)) return s;
  // Cleared, so that a caller that fills only part of it never hands out stale memory.
  void *samples = std::calloc(static_cast<size_t>(sampleCount), sizeof(double));
  if (!samples) return s;
  // Pairs the calloc above with free. The count is set only after this point, so each earlier
  // return leaves a count of 0 beside a null buffer.
  PimRegister(samples, std::free);
  s.sampleCount = sampleCount;
  s.samples = static_cast<double *>(samples);
  return s;
}

bool PimAudioSamples_isEmpty(const PimAudioSamples samples) {
  if (!samples.samples) return true;
  // Stops at the first audible sample: 0.00005 passes as silence, -0.2 does not.
  for (int64_t i = 0; i < samples.sampleCount; ++i)
    if (std::fabs(samples.samples[i]) >= 0.0001) return false;
  return true;
}

// Looks at the count alone, so 512 zeros are populated and also empty by PimAudioSamples_isEmpty.
bool PimAudioSamples_isPopulated(const PimAudioSamples samples) { return samples.sampleCount > 0; }

PimAudioSamples PimAudioSamples_makeFromJson(json_object *js) {
  PimAudioSamples s{0, nullptr, 0};
  json_object *o = nullptr;
  if (json_object_object_get_ex(js, "samples", &o) && json_object_is_type(o, json_type_array)) {
    auto count = static_cast<PimInteger>(json_object_array_length(o));
    if (count > 0) {
      s = PimAudioSamples_alloc(count);
      // Bounded by the count in s, not by the array's length: after a failed allocation it is 0
      // and nothing is written through the null buffer.
      for (PimInteger i = 0; i < s.sampleCount; ++i)
        s.samples[i] = json_object_get_double(json_object_array_get_idx(o, static_cast<size_t>(i)));
    }
  }
  // Read apart from the samples, so a rate survives a missing or empty array; without the key it
  // stays 0.
  if (json_object_object_get_ex(js, "samplesPerSecond", &o)) s.samplesPerSecond = PimReal_makeFromJson(o);
  return s;
}

json_object *PimAudioSamples_getJson(const PimAudioSamples samples) {
  json_object *js = json_object_new_object();
  json_object *array = json_object_new_array();
  if (samples.samples)
    for (int64_t i = 0; i < samples.sampleCount; ++i) json_object_array_add(array, PimReal_getJson(samples.samples[i]));
  json_object_object_add(js, "samples", array);
  json_object_object_add(js, "samplesPerSecond", PimReal_getJson(samples.samplesPerSecond));
  return js;
}

PimAudioSamples PimAudioSamples_makeFromString(const char *str) {
  return pim::type::fromString(str, PimAudioSamples_makeFromJson);
}

char *PimAudioSamples_getString(const PimAudioSamples samples) {
  return pim::type::toString(PimAudioSamples_getJson(samples));
}

// 512 samples at 48000 Hz give "512 samples @ 48 kHz".
char *PimAudioSamples_getSummary(const PimAudioSamples samples) {
  return PimText_format("%lld samples @ %g kHz", static_cast<long long>(samples.sampleCount),
                        samples.samplesPerSecond / 1000.);
}

void PimAudioSamples_retain(PimAudioSamples samples) { PimRetain(samples.samples); }

void PimAudioSamples_release(PimAudioSamples samples) { PimRelease(samples.samples); }
