#pragma once
// A 2D transform: scale, then rotation (radians, counter-clockwise) about the origin, then
// translation. It acts on geometry through its 3D form (PimTransform_makeFrom2d).
//
//   PimTransform2d t = PimTransform2d_make(PimPoint2d{1, 0}, M_PI / 2, PimPoint2d{1, 1});
//   PimPoint2d p = PimTransform2d_transform_PimPoint2d(t, PimPoint2d{1, 0});   // (1, 1)

#include <json-c/json.h>

#include "type/PimPoint2d.h"
#include "type/PimPoint3d.h"

struct PimTransform2d {
  PimPoint2d translation;
  double rotation;
  PimPoint2d scale;
};

extern const char *PimTransform2d__moduleDetails;

PimTransform2d PimTransform2d_makeIdentity(void);
PimTransform2d PimTransform2d_make(PimPoint2d translation, double rotation, PimPoint2d scale);

PimPoint2d PimTransform2d_transform_PimPoint2d(PimTransform2d transform, PimPoint2d point);
PimPoint3d PimTransform2d_transform_PimPoint3d(PimTransform2d transform, PimPoint3d point);

// The JSON string "identity" for the identity, else {"translation", "rotation", "scale"}.
PimTransform2d PimTransform2d_makeFromJson(json_object *js);
json_object *PimTransform2d_getJson(const PimTransform2d value);
PimTransform2d PimTransform2d_makeFromString(const char *str);
char *PimTransform2d_getString(const PimTransform2d value);
char *PimTransform2d_getSummary(const PimTransform2d value);
inline void PimTransform2d_retain(PimTransform2d) {}
inline void PimTransform2d_release(PimTransform2d) {}
