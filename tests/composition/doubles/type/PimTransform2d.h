#pragma once
// Test double of the 2D transform: a plain record.

#include "type/PimPoint2d.h"

struct PimTransform2d {
  PimPoint2d translation;
  double rotation;
  PimPoint2d scale;
};

PimTransform2d PimTransform2d_makeFromString(const char *str);
char *PimTransform2d_getString(const PimTransform2d value);
char *PimTransform2d_getSummary(const PimTransform2d value);
inline void PimTransform2d_retain(PimTransform2d) {}
inline void PimTransform2d_release(PimTransform2d) {}
