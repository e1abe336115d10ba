#pragma once
// Test double of the 2D layer: a counted record of the identifier of the node that made it.

#include <json-c/json.h>

#include <cstdint>

struct PimLayerDouble {
  uint64_t id;
};
typedef PimLayerDouble *PimLayer;

PimLayer PimLayer_make(uint64_t id);  // registered, not yet retained

PimLayer PimLayer_makeFromJson(json_object *js);
json_object *PimLayer_getJson(const PimLayer value);
PimLayer PimLayer_makeFromString(const char *str);
char *PimLayer_getString(const PimLayer value);
char *PimLayer_getSummary(const PimLayer value);
void PimLayer_retain(PimLayer value);
void PimLayer_release(PimLayer value);
