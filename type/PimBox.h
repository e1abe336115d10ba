#pragma once
// An axis-aligned box: its centre and its full extent along each axis.

#include "type/PimPoint3d.h"

struct PimBox {
  PimPoint3d center;
  PimPoint3d size;
};

inline PimBox PimBox_make(PimPoint3d center, PimPoint3d size) { return PimBox{center, size}; }
