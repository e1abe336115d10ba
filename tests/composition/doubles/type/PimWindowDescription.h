#pragma once
// Test double of the window description: a counted list of size settings.

#include <cstdint>
#include <vector>

#include "tests/composition/doubles/type/PimCoordinateUnit.h"

struct PimWindowDescriptionDouble {
  struct Size {
    int64_t width, height;
    PimCoordinateUnit unit;
  };
  std::vector<Size> sizes;
};
typedef PimWindowDescriptionDouble *PimWindowDescription;

PimWindowDescription PimWindowDescription_make(void);  // empty, registered, not yet retained

PimWindowDescription PimWindowDescription_makeFromString(const char *str);
char *PimWindowDescription_getString(const PimWindowDescription value);
char *PimWindowDescription_getSummary(const PimWindowDescription value);
void PimWindowDescription_retain(PimWindowDescription value);
void PimWindowDescription_release(PimWindowDescription value);
