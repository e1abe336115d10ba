/*
 * Builds 3D transforms from angles, quaternions, look-at targets and matrices, and converts them
 * back to each of those forms, to JSON and to display text. Each maker fills the 3x3 rotation
 * along with the source it came from, and PimTransform_getMatrix reads only that rotation, the
 * scale and the translation. Code that edits a source field afterwards must therefore remake the
 * rotation, or the matrix won't follow. Compositing multiplies the 4x4 matrices and decomposes the
 * product into a quaternion transform. JSON stores the source and not the rotation, so reading
 * goes through the makers again.
 */
#include "type/PimTransform.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "type/PimReal.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"

namespace {

using Matrix = std::array<float, 16>;
using Vector = std::array<float, 3>;

constexpr float identity3x3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Quaternions are stored x, y, z, w, so the real part comes last.
constexpr PimPoint4d noRotation{0, 0, 0, 1};

Vector vec(PimPoint3d p) { return {p.x, p.y, p.z}; }

Vector cross(const Vector &a, const Vector &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float length(const Vector &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// False, leaving v alone, when v has no direction (zero length, or components that aren't finite).
bool normalize(Vector &v) {
  // The negated test also turns away NaN, which compares false with everything. The finite test
  // catches components so large that their squares overflow a float.
  float l = length(v);
  if (!(l > 0) || !std::isfinite(l)) return false;
  for (float &c : v) c /= l;
  return true;
}

void setColumn(float *rotation, int column, const Vector &v) {
  for (int r = 0; r < 3; ++r) rotation[3 * column + r] = v[r];
}

// The largest-component method over a 3x3 rotation (row r, column c at 3c + r). Only a matrix
// that isn't a rotation at all can make t non-positive; it reads as no rotation.
PimPoint4d quaternionFromRotation(const float *m) {
  // For a unit quaternion each t is four times the square of one component, and the other three
  // entries are four times that component's products with the rest. The signs of the diagonal
  // choose a branch where t is at least 1 for a true rotation, which keeps the division accurate.
  // A half turn about x has the diagonal 1, -1, -1, so the first branch gives t = 4 and x = 4 *
  // 0.25 = 1.
  auto R = [m](int r, int c) { return m[3 * c + r]; };
  float t;
  PimPoint4d q;
  if (R(2, 2) < 0) {
    if (R(0, 0) > R(1, 1)) {
      t = 1 + R(0, 0) - R(1, 1) - R(2, 2);
      q = {t, R(0, 1) + R(1, 0), R(0, 2) + R(2, 0), R(2, 1) - R(1, 2)};
    } else {
      t = 1 - R(0, 0) + R(1, 1) - R(2, 2);
      q = {R(0, 1) + R(1, 0), t, R(1, 2) + R(2, 1), R(0, 2) - R(2, 0)};
    }
  } else {
    if (R(0, 0) < -R(1, 1)) {
      t = 1 - R(0, 0) - R(1, 1) + R(2, 2);
      q = {R(0, 2) + R(2, 0), R(1, 2) + R(2, 1), t, R(1, 0) - R(0, 1)};
    } else {
      t = 1 + R(0, 0) + R(1, 1) + R(2, 2);
      q = {R(2, 1) - R(1, 2), R(0, 2) - R(2, 0), R(1, 0) - R(0, 1), t};
    }
  }
  if (!(t > 0) || !std::isfinite(t)) return noRotation;
  // Multiplying by 0.5 / sqrt(t) takes the square root of the chosen component and divides the
  // others by it in one step. For the identity t is 4, the factor 0.25 and w = 1.
  double factor = 0.5 / std::sqrt(double(t));
  return PimPoint4d{float(q.x * factor), float(q.y * factor), float(q.z * factor), float(q.w * factor)};
}

PimPoint3d eulerFromQuaternion(PimPoint4d q) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  // Rounding can push the sine slightly past 1 or -1, where asin would give NaN.
  double sinY = PimReal_clamp(2 * (w * y - z * x), -1, 1);
  return PimPoint3d{float(std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y))), float(std::asin(sinY)),
                    float(std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)))};
}

// Multiplies the half-angle quaternions of a turn about x, then y, then z, the same order as
// PimTransform_rotationMatrixFromEuler; the two must stay in step. Angles (0, 0, pi/2) give z = w
// = 0.7071.
PimPoint4d quaternionFromEuler(PimPoint3d e) {
  double sa = std::sin(e.x / 2.), ca = std::cos(e.x / 2.);
  double sb = std::sin(e.y / 2.), cb = std::cos(e.y / 2.);
  double sc = std::sin(e.z / 2.), cc = std::cos(e.z / 2.);
  float x = float(sa * cb * cc - ca * sb * sc), y = float(ca * sb * cc + sa * cb * sc);
  float z = float(ca * cb * sc - sa * sb * cc), w = float(ca * cb * cc + sa * sb * sc);
  // The product has unit length for finite angles, so this only removes the error of rounding to
  // float and l isn't zero.
  float l = std::sqrt(x * x + y * y + z * z + w * w);
  return PimPoint4d{x / l, y / l, z / l, w / l};
}

// A decomposed matrix may have lost an axis (a zero scale); the rotation stays a rotation by
// completing the basis from the axes that are left.
void completeBasis(Vector columns[3], const bool present[3]) {
  int count = present[0] + present[1] + present[2];
  if (count == 3) return;
  if (count == 2) {
    // k is the missing axis. Taking the next two in cyclic order keeps the basis right-handed: x =
    // y cross z, y = z cross x, z = x cross y.
    int k = !present[0] ? 0 : !present[1] ? 1 : 2;
    columns[k] = cross(columns[(k + 1) % 3], columns[(k + 2) % 3]);
    if (normalize(columns[k])) return;
    // The two left are parallel: keep only the first of them.
    k = (k + 1) % 3;
    bool one[3] = {k == 0, k == 1, k == 2};
    return completeBasis(columns, one);
  }
  if (count == 1) {
    int k = present[0] ? 0 : present[1] ? 1 : 2;
    // A reference into the array, which holds because only the other two columns are written
    // below.
    const Vector &u = columns[k];
    Vector e{};
    // Starts from the next coordinate axis, or the one after it when u lies almost along the
    // first. What remains after removing the part along u is then long enough to normalise
    // reliably. If only x is left, at (1, 0, 0), this gives y = (0, 1, 0) and z = (0, 0, 1).
    e[(k + 1) % 3] = 1;
    if (std::fabs(u[(k + 1) % 3]) > 0.9f) e = {}, e[(k + 2) % 3] = 1;
    float along = e[0] * u[0] + e[1] * u[1] + e[2] * u[2];
    Vector p{e[0] - along * u[0], e[1] - along * u[1], e[2] - along * u[2]};
    normalize(p);
    columns[(k + 1) % 3] = p;
    columns[(k + 2) % 3] = cross(u, p);
    return;
  }
  // With no axis left there is nothing to recover, so the rotation becomes the identity.
  for (int c = 0; c < 3; ++c) columns[c] = {identity3x3[3 * c], identity3x3[3 * c + 1], identity3x3[3 * c + 2]};
}

// Truncates toward zero; what no integer can hold reads as 0.
int64_t truncated(double value) {
  // The limit lies below the 64-bit maximum of about 9.22e18, since casting a double that doesn't
  // fit is undefined. Within it, 2.9 gives 2 and -2.9 gives -2.
  if (!std::isfinite(value) || std::fabs(value) > 4e18) return 0;
  return static_cast<int64_t>(value);
}

// Both tests are false for NaN, so a transform that holds one in a tested field isn't taken for
// the identity.
bool isBelow(float value) { return std::fabs(value) < 0.00001f; }
bool isNear(float value, float expected) { return std::fabs(value - expected) <= 0.00001f; }

// Decides whether the JSON and the summary shrink to a single phrase. Values within the tolerance
// are dropped there: a translation of 0.000005 is written as "identity" and reads back as 0.
bool isIdentity(const PimTransform &t) {
  if (!isBelow(t.translation.x) || !isBelow(t.translation.y) || !isBelow(t.translation.z)) return false;
  if (!isNear(t.scale.x, 1) || !isNear(t.scale.y, 1) || !isNear(t.scale.z, 1)) return false;
  switch (t.type) {
    case PimTransformTypeEuler:
      return isBelow(t.eulerRotation.x) && isBelow(t.eulerRotation.y) && isBelow(t.eulerRotation.z);
    case PimTransformTypeQuaternion:
      // A quaternion and its negative are the same rotation, so w may be near 1 or -1.
      return isBelow(t.quaternionRotation.x) && isBelow(t.quaternionRotation.y) && isBelow(t.quaternionRotation.z) &&
             (isNear(t.quaternionRotation.w, 1) || isNear(t.quaternionRotation.w, -1));
    default:
      // A look-at is the identity only when it leaves the axes where they are.
      for (int i = 0; i < 9; ++i)
        if (!isNear(t.rotation[i], identity3x3[i])) return false;
      // A look-at from the origin to (0, 0, -5) with y up gets here: its axes are x, y and z
      // themselves. Its JSON is then "identity", without the target.
      return true;
  }
}

// Values too small for a float's precision near 1 are written as 0.
json_object *number(float value) {
  // Negative zero passes the test too, so it is written as plain 0.
  return json_object_new_double(std::fabs(value) < 1.1920929e-7f ? 0. : double(value));
}

json_object *array(std::initializer_list<float> values) {
  json_object *js = json_object_new_array();
  // The array takes over each number's reference; the caller owns the array until it adds it to an
  // object.
  for (float v : values) json_object_array_add(js, number(v));
  return js;
}

json_object *array(PimPoint3d p) { return array({p.x, p.y, p.z}); }

// Elements by index; a missing element, or a value that isn't an array at all, reads as 0.
template <std::size_t N>
std::array<float, N> elements(json_object *js) {
  std::array<float, N> values{};
  if (!json_object_is_type(js, json_type_array)) return values;
  // Past the array's end json-c gives a null element, whose double value is 0. Elements beyond N
  // are ignored.
  for (std::size_t i = 0; i < N; ++i) values[i] = float(json_object_get_double(json_object_array_get_idx(js, i)));
  return values;
}

// The value found is borrowed from js and mustn't be released. A js that isn't an object has no
// members, so this is false for it.
bool member(json_object *js, const char *key, json_object **value) { return json_object_object_get_ex(js, key, value); }

PimPoint3d point3(json_object *js) {
  auto v = elements<3>(js);
  return PimPoint3d{v[0], v[1], v[2]};
}

}  // namespace

const char *PimTransform__moduleDetails =
    "{ \"title\" : \"3D Transform\", "
    "\"description\" : \"A 3D transformation (scale, rotation, translation).\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimInteger\", \"PimPoint3d\", \"PimPoint4d\", \"PimText\", \"PimTransform2d\" ] }";

// --- makers ---

PimTransform PimTransform_makeIdentity(void) {
  // The quaternion, target and up fields stay zero for an Euler transform. Read the rotation
  // through PimTransform_getQuaternion, which goes by type, and not from a field of another kind.
  PimTransform t{};
  std::memcpy(t.rotation, identity3x3, sizeof identity3x3);
  t.scale = PimPoint3d{1, 1, 1};
  t.type = PimTransformTypeEuler;
  return t;
}

PimTransform PimTransform_makeEuler(PimPoint3d translation, PimPoint3d rotation, PimPoint3d scale) {
  PimTransform t{};
  t.translation = translation;
  t.scale = scale;
  t.type = PimTransformTypeEuler;
  t.eulerRotation = rotation;
  PimTransform_rotationMatrixFromEuler(rotation, t.rotation);
  return t;
}

PimTransform PimTransform_makeQuaternion(PimPoint3d translation, PimPoint4d rotation, PimPoint3d scale) {
  PimTransform t{};
  t.translation = translation;
  t.scale = scale;
  t.type = PimTransformTypeQuaternion;
  // The matrix formula below holds only for unit quaternions, so (0, 0, 0, 2) is stored as (0, 0,
  // 0, 1).
  float l = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                      rotation.w * rotation.w);
  // A zero quaternion names no rotation; dividing by its length would fill the matrix with NaN.
  if (l > 0 && std::isfinite(l))
    t.quaternionRotation = PimPoint4d{rotation.x / l, rotation.y / l, rotation.z / l, rotation.w / l};
  else
    t.quaternionRotation = noRotation;
  PimTransform_rotationMatrixFromQuaternion(t.quaternionRotation, t.rotation);
  return t;
}

PimTransform PimTransform_makeFromTarget(PimPoint3d position, PimPoint3d target, PimPoint3d upDirection) {
  PimTransform t{};
  t.translation = position;
  t.scale = PimPoint3d{1, 1, 1};
  t.type = PimTransformTypeTargeted;
  t.target = target;
  t.upDirection = upDirection;

  // With nothing to look at, look along the negative z axis; with an up direction along the
  // view, take the first of y and z that isn't.
  Vector z{position.x - target.x, position.y - target.y, position.z - target.z};
  if (!normalize(z)) z = {0, 0, 1};
  Vector x{};
  // A zero up direction fails the same way as one along the view. Looking from (0, 5, 0) at the
  // origin with y up, z is (0, 1, 0), so both y candidates give a zero cross product and the z
  // candidate gives x = (-1, 0, 0). The up field keeps what the caller passed, not the substitute.
  for (const Vector &up : {vec(upDirection), Vector{0, 1, 0}, Vector{0, 0, 1}}) {
    x = cross(up, z);
    if (normalize(x)) break;
  }
  // z and x are perpendicular unit vectors, so y already has unit length.
  Vector y = cross(z, x);
  setColumn(t.rotation, 0, x);
  setColumn(t.rotation, 1, y);
  setColumn(t.rotation, 2, z);
  return t;
}

PimTransform PimTransform_makeFrom2d(PimTransform2d transform2d) {
  // The 2D rotation becomes a turn about z. The z scale is 1, not 0, so that the matrix keeps its
  // depth axis and can be inverted on it.
  return PimTransform_makeEuler(PimPoint3d{transform2d.translation.x, transform2d.translation.y, 0},
                                PimPoint3d{0, 0, float(transform2d.rotation)},
                                PimPoint3d{transform2d.scale.x, transform2d.scale.y, 1});
}

PimTransform PimTransform_makeFromMatrix4x4(const float *matrix) {
  PimTransform t{};
  t.type = PimTransformTypeQuaternion;
  t.translation = PimPoint3d{matrix[12], matrix[13], matrix[14]};
  Vector columns[3];
  bool present[3];
  float scale[3];
  for (int c = 0; c < 3; ++c) {
    // Each column is a rotated axis times its scale, so its length is the scale and its direction
    // the axis: (0, 2, 0) gives 2 and (0, 1, 0). The length must be taken first, since normalize
    // changes the column in place. The bottom row of the matrix isn't read.
    columns[c] = {matrix[4 * c], matrix[4 * c + 1], matrix[4 * c + 2]};
    scale[c] = length(columns[c]);
    present[c] = normalize(columns[c]);
  }
  // Fills in only directions; a lost axis keeps its scale of 0.
  completeBasis(columns, present);
  t.scale = PimPoint3d{scale[0], scale[1], scale[2]};
  for (int c = 0; c < 3; ++c) setColumn(t.rotation, c, columns[c]);
  // Derived from the completed rotation, so that the source field and the matrix agree.
  t.quaternionRotation = quaternionFromRotation(t.rotation);
  return t;
}

// The result is a quaternion transform whatever the kinds of a and b: Euler angles are not kept as
// such, and a look-at loses its target.
PimTransform PimTransform_composite(const PimTransform a, const PimTransform b) {
  float ma[16], mb[16], product[16];
  PimTransform_getMatrix(a, ma);
  PimTransform_getMatrix(b, mb);
  PimTransform_multiplyMatrices4x4(ma, mb, product);
  return PimTransform_makeFromMatrix4x4(product);
}

// --- queries ---

void PimTransform_getMatrix(const PimTransform transform, float *outMatrix) {
  // Scaling whole columns means the scale acts along the object's own axes, before the rotation.
  // An x scale of 2 with a quarter turn about z makes the first column (0, 2, 0, 0).
  const float scale[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) outMatrix[4 * c + r] = transform.rotation[3 * c + r] * scale[c];
    outMatrix[4 * c + 3] = 0;
  }
  outMatrix[12] = transform.translation.x;
  outMatrix[13] = transform.translation.y;
  outMatrix[14] = transform.translation.z;
  outMatrix[15] = 1;
}

// The target kind has no angles or quaternion of its own: both come from its matrix.
PimPoint3d PimTransform_getEuler(const PimTransform transform) {
  // Stored angles come back exactly as given, even beyond a full turn. Derived ones lie within pi
  // of 0 for x and z and within pi/2 for y, so they may differ from the angles that first made the
  // rotation.
  if (transform.type == PimTransformTypeEuler) return transform.eulerRotation;
  if (transform.type == PimTransformTypeQuaternion) return eulerFromQuaternion(transform.quaternionRotation);
  return eulerFromQuaternion(quaternionFromRotation(transform.rotation));
}

PimPoint4d PimTransform_getQuaternion(const PimTransform transform) {
  if (transform.type == PimTransformTypeQuaternion) return transform.quaternionRotation;
  if (transform.type == PimTransformTypeEuler) return quaternionFromEuler(transform.eulerRotation);
  return quaternionFromRotation(transform.rotation);
}

PimPoint3d PimTransform_getDirection(const PimTransform transform) {
  float rotation[9];
  // For angles and quaternions the axis is recomputed from the source field, and the stored
  // rotation isn't consulted; only the target kind uses it. The first column is the answer: a
  // quarter turn about z gives (0, 1, 0).
  if (transform.type == PimTransformTypeEuler)
    PimTransform_rotationMatrixFromEuler(transform.eulerRotation, rotation);
  else if (transform.type == PimTransformTypeQuaternion)
    PimTransform_rotationMatrixFromQuaternion(transform.quaternionRotation, rotation);
  else
    std::memcpy(rotation, transform.rotation, sizeof rotation);
  return PimPoint3d{rotation[0], rotation[1], rotation[2]};
}

// Drops the z translation and scale and any tilt about x and y. For a transform from
// PimTransform_makeFrom2d nothing is lost that way, since those are 0, 1 and 0.
PimTransform2d PimTransform_get2d(const PimTransform transform) {
  return PimTransform2d{PimPoint2d{transform.translation.x, transform.translation.y},
                        double(PimTransform_getEuler(transform).z),
                        PimPoint2d{transform.scale.x, transform.scale.y}};
}

// --- rotations and matrices ---

void PimTransform_rotationMatrixFromEuler(const PimPoint3d rotation, float *outRotationMatrix) {
  double sx = std::sin(double(rotation.x)), cx = std::cos(double(rotation.x));
  double sy = std::sin(double(rotation.y)), cy = std::cos(double(rotation.y));
  double sz = std::sin(double(rotation.z)), cz = std::cos(double(rotation.z));
  // Listed column by column for a turn about the fixed x axis, then y, then z. With angles (0, 0,
  // pi/2) the first column is (0, 1, 0) and the second (-1, 0, 0).
  const double m[9] = {cy * cz,
                       cy * sz,
                       -sy,
                       sx * sy * cz - cx * sz,
                       sx * sy * sz + cx * cz,
                       sx * cy,
                       cx * sy * cz + sx * sz,
                       cx * sy * sz - sx * cz,
                       cx * cy};
  for (int i = 0; i < 9; ++i) outRotationMatrix[i] = float(m[i]);
}

void PimTransform_rotationMatrixFromQuaternion(const PimPoint4d q, float *outRotationMatrix) {
  // Expects a unit quaternion and doesn't check; another length would distort the axes.
  // PimTransform_makeQuaternion normalises before calling.
  float x = q.x, y = q.y, z = q.z, w = q.w;
  const float m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
                      2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                      2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
  std::memcpy(outRotationMatrix, m, sizeof m);
}

// The axes are the rotation's columns, as in PimTransform::rotation. Near a half turn w
// vanishes and the quotients lose all precision, so the largest-component method takes over.
PimPoint4d PimTransform_quaternionFromBasis(PimPoint3d xAxis, PimPoint3d yAxis, PimPoint3d zAxis) {
  // The diagonal of a rotation sums to 4w² - 1, which gives w directly: for the identity, sqrt(4)
  // / 2 = 1. Each difference of opposite entries is 4w times x, y or z.
  double w = std::sqrt(1. + xAxis.x + yAxis.y + zAxis.z) / 2;
  // Written as a negation so that NaN, from a sum rounded just below zero, also takes the other
  // method.
  if (!(w > 0.001)) {
    const float rotation[9] = {xAxis.x, xAxis.y, xAxis.z, yAxis.x, yAxis.y, yAxis.z, zAxis.x, zAxis.y, zAxis.z};
    return quaternionFromRotation(rotation);
  }
  return PimPoint4d{float((yAxis.z - zAxis.y) / (4 * w)), float((zAxis.x - xAxis.z) / (4 * w)),
                    float((xAxis.y - yAxis.x) / (4 * w)), float(w)};
}

void PimTransform_multiplyMatrices4x4(const float *a, const float *b, float *outMatrix) {
  // Collects the product locally, because outMatrix may be a or b and their entries are needed
  // until the last sum.
  Matrix product;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      float sum = 0;
      // Carries column j of a through b. In the usual notation for column vectors this is b times
      // a, which is why a acts first.
      for (int k = 0; k < 4; ++k) sum += a[4 * j + k] * b[4 * k + i];
      product[4 * j + i] = sum;
    }
  std::memcpy(outMatrix, product.data(), sizeof product);
}

void PimTransform_invertMatrix4x4(const float *matrix, float *outMatrix) {
  // Undoes the parts in reverse order: the translation first, then the rotation by its transpose,
  // then the scale. All reads from matrix finish before outMatrix is first written, which lets
  // them be the same array.
  Matrix translation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -matrix[12], -matrix[13], -matrix[14], 1};
  Matrix transpose{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) transpose[4 * c + r] = matrix[4 * r + c];
  transpose[15] = 1;
  // The transpose still carries the scale once, so the inverse scale goes on twice.
  Matrix inverseScale{};
  for (int c = 0; c < 3; ++c) {
    // With an x scale of 2 the transpose contributes 2 and the two passes 1/2 each, leaving the
    // wanted 1/2. A zero-length axis would give infinity here and is set to 0 instead.
    float k = 1 / length({matrix[4 * c], matrix[4 * c + 1], matrix[4 * c + 2]});
    inverseScale[5 * c] = std::isfinite(k) ? k : 0;
  }
  inverseScale[15] = 1;
  PimTransform_multiplyMatrices4x4(translation.data(), transpose.data(), outMatrix);
  PimTransform_multiplyMatrices4x4(outMatrix, inverseScale.data(), outMatrix);
  PimTransform_multiplyMatrices4x4(outMatrix, inverseScale.data(), outMatrix);
}

PimPoint3d PimTransform_transform_PimPoint3d(PimTransform transform, PimPoint3d p) {
  // The matrix is rebuilt for every point; for many points, get it once and call
  // PimTransform_transformPoint.
  float m[16];
  PimTransform_getMatrix(transform, m);
  return PimTransform_transformPoint(m, p);
}

PimPoint2d PimTransform_transform_PimPoint2d(PimTransform transform, PimPoint2d p) {
  PimPoint3d q = PimTransform_transform_PimPoint3d(transform, PimPoint3d{p.x, p.y, 0});
  return PimPoint2d{q.x, q.y};
}

PimRectangle PimTransform_transformRectangle(const float *matrix, PimRectangle rectangle) {
  double halfWidth = rectangle.size.x / 2., halfHeight = rectangle.size.y / 2.;
  float minX = std::numeric_limits<float>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  // All four corners are needed, since after a rotation any of them can be the outermost. A 4 by 2
  // rectangle under a quarter turn comes out 2 by 4.
  for (double dx : {-halfWidth, halfWidth})
    for (double dy : {-halfHeight, halfHeight}) {
      PimPoint3d corner{float(rectangle.center.x + dx), float(rectangle.center.y + dy), 0};
      PimPoint3d p = PimTransform_transformPoint(matrix, corner);
      minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
      minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
    }
  return PimRectangle{PimPoint2d{(minX + maxX) / 2, (minY + maxY) / 2}, PimPoint2d{maxX - minX, maxY - minY}};
}

void PimTransform_getBillboardMatrix(int64_t imageWidth, int64_t imageHeight, double imageScaleFactor,
                                     bool preservePhysicalSize, double translationX, double translationY,
                                     int64_t viewportWidth, int64_t viewportHeight, double backingScaleFactor,
                                     PimPoint2d position0, float *m) {
  // With a backing scale of 2 and an image scale of 1, k is 2 and 100 image pixels cover 200
  // viewport pixels.
  double k = preservePhysicalSize ? backingScaleFactor / imageScaleFactor : 1;
  if (!std::isfinite(k)) k = 1;  // an image without a scale factor is drawn as it is
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1;
  // Everything below divides by the width, so without one the quad collapses to nothing and keeps
  // its unsnapped position.
  if (viewportWidth <= 0) {
    m[0] = m[5] = 0;
    m[12] = float(translationX);
    m[13] = float(translationY);
    return;
  }
  const double vw = double(viewportWidth);
  int64_t w = truncated(double(imageWidth) * k), h = truncated(double(imageHeight) * k);
  // The viewport is 2 units wide, so a pixel is 2 / vw units on both axes. An image of 200 by 100
  // in a viewport 800 wide gets the scales 0.5 and 0.25.
  m[0] = float(2. * double(w) / vw);
  // Without a width there's no aspect to keep: the height goes straight to the viewport's scale.
  m[5] = w ? float(h) * m[0] / float(w) : float(2. * double(h) / vw);
  // Composition units measure y in widths too, so both axes snap to the width's pixel grid.
  m[12] = float(2. * std::floor((translationX + 1) / 2. * vw) / vw - 1);
  m[13] = float(2. * std::floor((translationY + 1) / 2. * vw) / vw - 1);
  const float halfPixel = float(1. / vw);
  // A quad that starts at -0.5 is centred on its position, so an odd size would put its edges in
  // mid-pixel. Five pixels centred on 400 cover 397.5 to 402.5; half a pixel more gives 398 to
  // 403.
  if (PimReal_areEqual(position0.x, -0.5) && w % 2) m[12] += halfPixel;
  if (PimReal_areEqual(position0.y, -0.5) && h % 2) m[13] -= halfPixel;
  // The width's grid has to be matched to the height's. With a width of 801, y = 0 snaps to
  // -1/801, and half a pixel brings it back to the centre. An odd height has its centre in
  // mid-pixel, which takes half a pixel off again; when both are odd the two cancel.
  if (viewportWidth % 2) m[13] += halfPixel;
  if (viewportHeight % 2) m[13] -= halfPixel;
}

// --- serial forms ---

PimTransform PimTransform_makeFromJson(json_object *js) {
  json_object *value = nullptr;
  // A target takes precedence over any other rotation, and "scale" is then ignored because a
  // look-at has unit scale. Position defaults to the origin and up to y.
  if (member(js, "target", &value)) {
    PimPoint3d target = point3(value);
    PimPoint3d position{0, 0, 0}, up{0, 1, 0};
    if (member(js, "translation", &value)) position = point3(value);
    if (member(js, "upDirection", &value)) up = point3(value);
    return PimTransform_makeFromTarget(position, target, up);
  }
  // Stored transforms rely on this: a rotation read without "scale" has scale (0, 0, 0), while a
  // translation alone keeps unit scale.
  PimTransform t;
  if (member(js, "quaternionRotation", &value)) {
    // Goes through the maker, so short or zero arrays still give a valid rotation and the matrix
    // is filled.
    auto q = elements<4>(value);
    t = PimTransform_makeQuaternion(PimPoint3d{0, 0, 0}, PimPoint4d{q[0], q[1], q[2], q[3]}, PimPoint3d{0, 0, 0});
  } else if (member(js, "eulerRotation", &value)) {
    t = PimTransform_makeEuler(PimPoint3d{0, 0, 0}, point3(value), PimPoint3d{0, 0, 0});
  } else {
    // The string "identity" ends up here, as it has no members.
    t = PimTransform_makeIdentity();
  }
  // These can be set after the maker has run because the stored rotation contains neither of them.
  if (member(js, "translation", &value)) t.translation = point3(value);
  if (member(js, "scale", &value)) t.scale = point3(value);
  return t;
}

json_object *PimTransform_getJson(const PimTransform value) {
  if (isIdentity(value)) return json_object_new_string("identity");
  json_object *js = json_object_new_object();
  // The object takes over each array added to it, so the caller has only the object to release.
  json_object_object_add(js, "translation", array(value.translation));
  switch (value.type) {
    case PimTransformTypeEuler:
      json_object_object_add(js, "eulerRotation", array(value.eulerRotation));
      break;
    case PimTransformTypeQuaternion: {
      const PimPoint4d &q = value.quaternionRotation;
      json_object_object_add(js, "quaternionRotation", array({q.x, q.y, q.z, q.w}));
      break;
    }
    default:
      json_object_object_add(js, "target", array(value.target));
      json_object_object_add(js, "upDirection", array(value.upDirection));
      // Leaves before the scale is written, matching the reader, which doesn't look for one beside
      // a target.
      return js;
  }
  json_object_object_add(js, "scale", array(value.scale));
  return js;
}

PimTransform PimTransform_makeFromString(const char *str) {
  return pim::type::fromString(str, PimTransform_makeFromJson);
}

char *PimTransform_getString(const PimTransform value) { return pim::type::toString(PimTransform_getJson(value)); }

// Each path returns newly allocated text that the caller frees.
char *PimTransform_getSummary(const PimTransform value) {
  if (isIdentity(value)) return strdup("Identity transform (no change)");
  const PimPoint3d &t = value.translation, &s = value.scale;
  if (value.type == PimTransformTypeTargeted)
    return PimText_format(
        "<div>Position (%g, %g, %g)</div><div>Target (%g, %g, %g)</div><div>Up (%g, %g, %g)</div>", double(t.x),
        double(t.y), double(t.z), double(value.target.x), double(value.target.y), double(value.target.z),
        double(value.upDirection.x), double(value.upDirection.y), double(value.upDirection.z));
  char *rotation;
  if (value.type == PimTransformTypeQuaternion) {
    const PimPoint4d &q = value.quaternionRotation;
    rotation = PimText_format("(%g, %g, %g, %g) Quaternion", double(q.x), double(q.y), double(q.z), double(q.w));
  } else {
    // Degrees per radian, 180 / pi: an angle of pi/2 is shown as 90.
    const float degrees = 57.29578f;
    const PimPoint3d &e = value.eulerRotation;
    rotation = PimText_format("(%g\u00b0, %g\u00b0, %g\u00b0) Euler", double(e.x * degrees), double(e.y * degrees),
                              double(e.z * degrees));
  }
  char *summary = PimText_format("<div>Translation (%g, %g, %g)</div><div>Rotation %s</div><div>Scale (%g, %g, %g)</div>",
                                 double(t.x), double(t.y), double(t.z), rotation, double(s.x), double(s.y), double(s.z));
  // The summary holds its own copy of this text by now.
  free(rotation);
  return summary;
}
