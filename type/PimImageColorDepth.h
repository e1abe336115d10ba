#pragma once
// How many bits each channel of an image holds on the GPU.

#include <json-c/json.h>

#include <cstdint>

enum PimImageColorDepth : int32_t {
  PimImageColorDepth_8 = 0,   // unsigned bytes
  PimImageColorDepth_16 = 1,  // half floats
  PimImageColorDepth_32 = 2,  // floats
};
typedef struct PimList_PimImageColorDepth_struct *PimList_PimImageColorDepth;

extern const char *PimImageColorDepth__moduleDetails;

PimImageColorDepth PimImageColorDepth_makeFromJson(json_object *js);
json_object *PimImageColorDepth_getJson(const PimImageColorDepth value);
char *PimImageColorDepth_getSummary(const PimImageColorDepth value);
PimImageColorDepth PimImageColorDepth_makeFromString(const char *str);
char *PimImageColorDepth_getString(const PimImageColorDepth value);
PimList_PimImageColorDepth PimImageColorDepth_getAllowedValues(void);
inline void PimImageColorDepth_retain(PimImageColorDepth) {}
inline void PimImageColorDepth_release(PimImageColorDepth) {}

// The GL internal format that holds pixels of the base format at the depth.
uint32_t PimImageColorDepth_getGlInternalFormat(uint32_t baseFormat, PimImageColorDepth depth);
