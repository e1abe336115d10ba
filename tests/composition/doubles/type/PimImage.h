#pragma once
// Test double of the GPU image: a counted record of a pixel size, with the image operations
// the composition calls. Its string form is {"pointer": address}, its interprocess form
// {"ioSurface": 0, "pixelsWide", "pixelsHigh"}.

#include <json-c/json.h>

#include <cstdint>

struct PimImageDouble {
  uint64_t pixelsWide, pixelsHigh;
};
typedef PimImageDouble *PimImage;

// A new image of that size, registered and not yet retained.
PimImage PimImage_make(uint64_t pixelsWide, uint64_t pixelsHigh);

PimImage PimImage_makeFromJson(json_object *js);
json_object *PimImage_getJson(const PimImage value);
json_object *PimImage_getInterprocessJson(const PimImage value);
PimImage PimImage_makeFromString(const char *str);
char *PimImage_getString(const PimImage value);
char *PimImage_getInterprocessString(const PimImage value);
char *PimImage_getSummary(const PimImage value);
void PimImage_retain(PimImage value);
void PimImage_release(PimImage value);
