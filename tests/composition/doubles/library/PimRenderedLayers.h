#pragma once
// Test double of what a window rendered: a counted record of its pixel size.

#include <cstdint>

struct PimRenderedLayersDouble {
  uint64_t pixelsWide, pixelsHigh;
};
typedef PimRenderedLayersDouble *PimRenderedLayers;

PimRenderedLayers PimRenderedLayers_make(uint64_t pixelsWide, uint64_t pixelsHigh);  // not yet retained

PimRenderedLayers PimRenderedLayers_makeFromString(const char *str);
char *PimRenderedLayers_getString(const PimRenderedLayers value);
char *PimRenderedLayers_getSummary(const PimRenderedLayers value);
void PimRenderedLayers_retain(PimRenderedLayers value);
void PimRenderedLayers_release(PimRenderedLayers value);
