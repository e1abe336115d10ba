#pragma once
// A 3D transform: translation, a rotation given as Euler angles, a quaternion or a target to
// look at, and a per-axis scale; and the 4x4 matrix operations that objects, layers and the
// renderer share.
//
//   PimTransform t = PimTransform_makeEuler(PimPoint3d{1, 0, 0}, PimPoint3d{0, 0, M_PI / 2}, PimPoint3d{1, 1, 1});
//   float m[16]; PimTransform_getMatrix(t, m);   // column-major, translation at 12..14
//
// Matrices are 16 floats, column-major (row r, column c at 4c + r); a 3x3 rotation is 9 floats
// in the same order. Angles are radians.

#include <json-c/json.h>

#include <cstdint>

#include "type/PimPoint2d.h"
#include "type/PimPoint3d.h"
#include "type/PimPoint4d.h"
#include "type/PimRectangle.h"
#include "type/PimTransform2d.h"

typedef int32_t PimTransformType;
enum : int32_t {
  PimTransformTypeEuler = 0,
  PimTransformTypeQuaternion = 1,
  PimTransformTypeTargeted = 2,
};

struct PimTransform {
  PimPoint3d translation;  // for the target kind, the object's position
  float rotation[9];       // always authoritative: columns are the images of the x, y and z axes
  PimPoint3d scale;
  PimTransformType type;  // which rotation source below made `rotation`
  PimPoint3d eulerRotation;
  PimPoint4d quaternionRotation;
  PimPoint3d target;
  PimPoint3d upDirection;
};

extern const char *PimTransform__moduleDetails;

// --- makers ---

PimTransform PimTransform_makeIdentity(void);
PimTransform PimTransform_makeEuler(PimPoint3d translation, PimPoint3d rotation, PimPoint3d scale);
// The quaternion is stored normalised; one of zero length stands for no rotation.
PimTransform PimTransform_makeQuaternion(PimPoint3d translation, PimPoint4d rotation, PimPoint3d scale);
// The object's negative z axis points at the target; unit scale.
PimTransform PimTransform_makeFromTarget(PimPoint3d position, PimPoint3d target, PimPoint3d upDirection);
PimTransform PimTransform_makeFrom2d(PimTransform2d transform2d);
// Decomposes a translation-rotation-scale matrix into a quaternion transform.
PimTransform PimTransform_makeFromMatrix4x4(const float *matrix);
// Applies a, then b.
PimTransform PimTransform_composite(const PimTransform a, const PimTransform b);

// --- queries ---

void PimTransform_getMatrix(const PimTransform transform, float *outMatrix);
PimPoint3d PimTransform_getEuler(const PimTransform transform);
PimPoint4d PimTransform_getQuaternion(const PimTransform transform);
// The rotated x axis.
PimPoint3d PimTransform_getDirection(const PimTransform transform);
PimTransform2d PimTransform_get2d(const PimTransform transform);

// --- rotations and matrices ---

void PimTransform_rotationMatrixFromEuler(const PimPoint3d rotation, float *outRotationMatrix);
void PimTransform_rotationMatrixFromQuaternion(const PimPoint4d quaternion, float *outRotationMatrix);
// The quaternion of the rotation whose columns are the three axes.
PimPoint4d PimTransform_quaternionFromBasis(PimPoint3d xAxis, PimPoint3d yAxis, PimPoint3d zAxis);
// The product that applies a first, then b; outMatrix may be a or b.
void PimTransform_multiplyMatrices4x4(const float *a, const float *b, float *outMatrix);
// The inverse of a translation-rotation-scale matrix; a zero-length axis stays 0. outMatrix may
// be matrix.
void PimTransform_invertMatrix4x4(const float *matrix, float *outMatrix);

inline PimPoint3d PimTransform_transformPoint(const float *matrix, PimPoint3d point) {
  return PimPoint3d{matrix[0] * point.x + matrix[4] * point.y + matrix[8] * point.z + matrix[12],
                    matrix[1] * point.x + matrix[5] * point.y + matrix[9] * point.z + matrix[13],
                    matrix[2] * point.x + matrix[6] * point.y + matrix[10] * point.z + matrix[14]};
}
PimPoint3d PimTransform_transform_PimPoint3d(PimTransform transform, PimPoint3d point);
PimPoint2d PimTransform_transform_PimPoint2d(PimTransform transform, PimPoint2d point);
// The axis-aligned bounds of the transformed rectangle (at z = 0).
PimRectangle PimTransform_transformRectangle(const float *matrix, PimRectangle rectangle);

// The matrix that draws the unit quad at the image's size in viewport pixels, its centre at
// (translationX, translationY) in composition units snapped to whole pixels.
void PimTransform_getBillboardMatrix(int64_t imageWidth, int64_t imageHeight, double imageScaleFactor,
                                     bool preservePhysicalSize, double translationX, double translationY,
                                     int64_t viewportWidth, int64_t viewportHeight, double backingScaleFactor,
                                     PimPoint2d position0, float *billboardMatrix);

// --- serial forms ---

// The JSON string "identity" for the identity, else an object of the kind's fields.
PimTransform PimTransform_makeFromJson(json_object *js);
json_object *PimTransform_getJson(const PimTransform value);
PimTransform PimTransform_makeFromString(const char *str);
char *PimTransform_getString(const PimTransform value);
char *PimTransform_getSummary(const PimTransform value);
inline void PimTransform_retain(PimTransform) {}
inline void PimTransform_release(PimTransform) {}
