/*
 * Exercises the 3D and 2D transforms from construction through matrix arithmetic to their JSON
 * text and readable summaries. A typical test builds a transform, turns it into a matrix or sends
 * a point through it, and compares the result with values worked out by hand or reached by a
 * second route. Matrices are often compared instead of fields, because different angles or
 * quaternions can describe one rotation. Angles are in radians and matrices are column-major
 * throughout. The tests share only constants and stateless helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/type/PimValueTestSupport.h"
#include "type/PimTransform.h"
#include "type/PimTransform2d.h"

namespace {

using pim::typetest::taken;

// An absolute bound, suited to single-precision results of modest size. Checks that go back
// through angles or chain several transforms pass a looser 1e-4 instead.
constexpr float tolerance = 1e-5f;

PimPoint3d p3(float x, float y, float z) { return PimPoint3d{x, y, z}; }

void expectNear(PimPoint3d actual, PimPoint3d expected, const std::string &context = "", float within = tolerance) {
  EXPECT_NEAR(actual.x, expected.x, within) << context;
  EXPECT_NEAR(actual.y, expected.y, within) << context;
  EXPECT_NEAR(actual.z, expected.z, within) << context;
}

// Compares entry by entry and carries on after a mismatch, so one run lists the index of each
// entry that differs. Both arrays must hold 16 floats.
void expectMatricesNear(const float *actual, const float *expected, const std::string &context = "",
                        float within = tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], within) << context << " index " << i;
}

// For results where many answers would be acceptable and only NaN or infinity is wrong. Callers
// pass 9 for a rotation and 16 for a full matrix.
void expectAllFinite(const float *values, int count, const std::string &context = "") {
  for (int i = 0; i < count; ++i) EXPECT_TRUE(std::isfinite(values[i])) << context << " index " << i;
}

std::string string(const PimTransform &t) { return taken(PimTransform_getString(t)); }

void matrixOf(const PimTransform &t, float *m) { PimTransform_getMatrix(t, m); }

// The matrix of a rotation of `angle` about one axis (0 x, 1 y, 2 z), built by hand.
void axisRotation(int axis, double angle, float *r) {
  float c = float(std::cos(angle)), s = float(std::sin(angle));
  // Each row lists one matrix column after column: the first three numbers are where x goes, the
  // next three y, the last three z. For axis 2, x goes to (c, s, 0), so a positive angle turns x
  // towards y.
  const float rotations[3][9] = {{1, 0, 0, 0, c, s, 0, -s, c}, {c, 0, -s, 0, 1, 0, s, 0, c}, {c, s, 0, -s, c, 0, 0, 0, 1}};
  for (int i = 0; i < 9; ++i) r[i] = rotations[axis][i];
}

// The right-hand matrix acts on a point first. The output must not overlap an input, since entries
// are written while the inputs are still being read.
void multiply3x3(const float *a, const float *b, float *out) {  // out = a·b, column-major
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) {
      float sum = 0;
      // Walks along row r of a and down column c of b; in column-major order those are a[3k + r]
      // and b[3c + k].
      for (int k = 0; k < 3; ++k) sum += a[3 * k + r] * b[3 * c + k];
      out[3 * c + r] = sum;
    }
}

// --- rotations ---

TEST(PimTransform, EulerAnglesRotateAboutXThenYThenZ) {
  // The first three turn about a single axis, so a wrong sign shows up on its own; the last two
  // mix all axes, where a wrong order shows.
  const PimPoint3d angles[] = {p3(0.3f, 0, 0), p3(0, -1.1f, 0), p3(0, 0, 2.5f), p3(0.4f, -0.7f, 1.9f),
                               p3(3.0f, 1.5f, -2.0f)};
  for (PimPoint3d a : angles) {
    float rx[9], ry[9], rz[9], zy[9], expected[9], actual[9];
    axisRotation(0, a.x, rx);
    axisRotation(1, a.y, ry);
    axisRotation(2, a.z, rz);
    // Builds Rz·Ry·Rx. The rightmost factor reaches the point first, which gives x, then y, then
    // z.
    multiply3x3(rz, ry, zy);
    multiply3x3(zy, rx, expected);
    PimTransform_rotationMatrixFromEuler(a, actual);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << a.x << " " << a.y << " " << a.z;
  }
  // A quarter turn about z takes x to y; the matrix form scales, rotates, then translates.
  PimTransform t = PimTransform_makeEuler(p3(10, 20, 30), p3(0, 0, float(M_PI / 2)), p3(2, 3, 4));
  // Traced: (1, 0, 0) scales to (2, 0, 0), turns to (0, 2, 0) and moves to (10, 22, 30). On the
  // next line (0, 1, 0) becomes (0, 3, 0), then (-3, 0, 0), then (7, 20, 30). Unequal scales
  // reveal a scale applied after the turn.
  expectNear(PimTransform_transform_PimPoint3d(t, p3(1, 0, 0)), p3(10, 22, 30));
  expectNear(PimTransform_transform_PimPoint3d(t, p3(0, 1, 0)), p3(7, 20, 30));
  expectNear(PimTransform_transform_PimPoint3d(t, p3(0, 0, 1)), p3(10, 20, 34));
  // The direction is the turned x axis at unit length: neither the scale of 2 nor the translation
  // shows in it.
  expectNear(PimTransform_getDirection(t), p3(0, 1, 0));
}

TEST(PimTransform, EulerAnglesAndQuaternionsDescribeTheSameRotations) {
  const PimPoint3d angles[] = {p3(0, 0, 0), p3(0.3f, 0, 0), p3(0, -1.1f, 0), p3(0, 0, 2.5f), p3(0.4f, -0.7f, 1.9f),
                               p3(-2.8f, 1.2f, 0.1f)};
  for (PimPoint3d a : angles) {
    PimTransform euler = PimTransform_makeEuler(p3(0, 0, 0), a, p3(1, 1, 1));
    // Goes from angles to a quaternion, then to a new transform, and at the end back to angles, so
    // an error in either conversion breaks the loop.
    PimPoint4d q = PimTransform_getQuaternion(euler);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, tolerance);
    PimTransform quaternion = PimTransform_makeQuaternion(p3(0, 0, 0), q, p3(1, 1, 1));
    float fromEuler[16], fromQuaternion[16];
    matrixOf(euler, fromEuler);
    matrixOf(quaternion, fromQuaternion);
    expectMatricesNear(fromQuaternion, fromEuler);
    // Angles within (-π, π] and a pitch within [-π/2, π/2] come back as they were.
    expectNear(PimTransform_getEuler(quaternion), a, "", 1e-4f);
    expectNear(PimTransform_getDirection(quaternion), PimTransform_getDirection(euler));
  }
}

TEST(PimTransform, QuaternionsAreStoredNormalisedAndAZeroOneIsNoRotation) {
  // The length of (0, 0, 2, 2) is √8, about 2.828, so both parts become 2 / 2.828 = 0.7071. That
  // is a quarter turn about z, which takes x to y.
  PimTransform t = PimTransform_makeQuaternion(p3(0, 0, 0), PimPoint4d{0, 0, 2, 2}, p3(1, 1, 1));
  EXPECT_NEAR(t.quaternionRotation.z, std::sqrt(0.5), tolerance);
  EXPECT_NEAR(t.quaternionRotation.w, std::sqrt(0.5), tolerance);
  expectNear(PimTransform_transform_PimPoint3d(t, p3(1, 0, 0)), p3(0, 1, 0));

  // A zero quaternion has no length to divide by. It must become w = 1 exactly, so the point is
  // only moved: (1, 1, 1) + (1, 2, 3) = (2, 3, 4).
  PimTransform zero = PimTransform_makeQuaternion(p3(1, 2, 3), PimPoint4d{0, 0, 0, 0}, p3(1, 1, 1));
  EXPECT_EQ(zero.quaternionRotation.w, 1);
  expectAllFinite(zero.rotation, 9);
  expectNear(PimTransform_transform_PimPoint3d(zero, p3(1, 1, 1)), p3(2, 3, 4));
}

TEST(PimTransform, QuaternionFromBasisTakesTheAxesAsColumns) {
  const PimPoint4d rotations[] = {
      {0, 0, 0, 1},
      {0, 0, float(std::sin(M_PI / 4)), float(std::cos(M_PI / 4))},  // a quarter turn about z
      {0.2f, -0.4f, 0.1f, 0.8f},
      {1, 0, 0, 0},  // half turns, where w vanishes
      {0, 1, 0, 0},
      {0, 0.6f, 0.8f, 0},
  };
  for (PimPoint4d q : rotations) {
    PimTransform t = PimTransform_makeQuaternion(p3(0, 0, 0), q, p3(1, 1, 1));
    // The nine floats are three columns, so r[0..2], r[3..5] and r[6..8] are the turned x, y and z
    // axes handed to the basis function below.
    const float *r = t.rotation;
    PimPoint4d fromBasis =
        PimTransform_quaternionFromBasis(p3(r[0], r[1], r[2]), p3(r[3], r[4], r[5]), p3(r[6], r[7], r[8]));
    // Compares matrices, not components: q and -q give the same rotation, and (0.2, -0.4, 0.1,
    // 0.8) isn't of unit length, so the quaternion that comes back may rightly differ from the one
    // in the table.
    float again[9];
    PimTransform_rotationMatrixFromQuaternion(fromBasis, again);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(again[i], r[i], tolerance) << q.x << " " << q.y << " " << q.z << " " << q.w;
  }
}

TEST(PimTransform, LooksAtItsTargetAlongItsNegativeZAxis) {
  PimTransform t = PimTransform_makeFromTarget(p3(1, 2, 3), p3(4, 0, -1), p3(0, 1, 0));
  EXPECT_EQ(t.type, PimTransformTypeTargeted);
  expectNear(t.scale, p3(1, 1, 1));
  // The offset to the target is (3, -2, -4), whose length is √(9 + 4 + 16) = √29. A local point
  // that far down negative z must land on the target, which checks the aim and the absence of
  // scale together.
  expectNear(PimTransform_transform_PimPoint3d(t, p3(0, 0, -std::sqrt(29.f))), p3(4, 0, -1));
  // The x axis is level (perpendicular to up), the y axis leans up.
  PimPoint3d x = PimTransform_getDirection(t);
  EXPECT_NEAR(x.y, 0, tolerance);
  // Entry 4 is the y part of the second column, the turned y axis. A positive value rules out an
  // upside-down view, which would also have a level x axis.
  EXPECT_GT(t.rotation[4], 0);

  // Its angles and quaternion come from its matrix.
  PimTransform fromQuaternion = PimTransform_makeQuaternion(p3(1, 2, 3), PimTransform_getQuaternion(t), p3(1, 1, 1));
  PimTransform fromEuler = PimTransform_makeEuler(p3(1, 2, 3), PimTransform_getEuler(t), p3(1, 1, 1));
  float m[16], mq[16], me[16];
  matrixOf(t, m);
  matrixOf(fromQuaternion, mq);
  matrixOf(fromEuler, me);
  expectMatricesNear(mq, m);
  expectMatricesNear(me, m, "", 1e-4f);
}

TEST(PimTransform, DegenerateLookAtsStayFinite) {
  struct Case {
    PimPoint3d position, target, up;
  } cases[] = {
      {p3(1, 1, 1), p3(1, 1, 1), p3(0, 1, 0)},  // nothing to look at
      {p3(0, 0, 0), p3(0, 5, 0), p3(0, 1, 0)},  // up along the view
      {p3(0, 0, 0), p3(0, 0, -1), p3(0, 0, 0)},  // no up
  };
  for (const Case &c : cases) {
    // In these cases the view direction, the up vector or their cross product has zero length, so
    // plain normalising would divide by zero.
    PimTransform t = PimTransform_makeFromTarget(c.position, c.target, c.up);
    expectAllFinite(t.rotation, 9);
    float m[16];
    matrixOf(t, m);
    // Expands the determinant of the upper-left 3×3 block. A value of 1 rules out a collapsed
    // axis, which would give 0, and a mirrored basis, which would give -1; being finite alone
    // would allow both.
    float determinant = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                        m[8] * (m[1] * m[6] - m[5] * m[2]);
    EXPECT_NEAR(determinant, 1, tolerance);
  }
  // Looking from the origin down the negative z axis with y up is no rotation at all.
  PimTransform straight = PimTransform_makeFromTarget(p3(0, 0, 0), p3(0, 0, -3), p3(0, 1, 0));
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(straight.rotation[i], identity[i], tolerance);
}

// --- matrices ---

TEST(PimTransform, MultiplicationAppliesTheFirstMatrixFirst) {
  float a[16], identity[16], product[16];
  matrixOf(PimTransform_makeEuler(p3(1, -2, 3), p3(0.5f, 0.2f, -0.9f), p3(2, 1, 0.5f)), a);
  matrixOf(PimTransform_makeIdentity(), identity);
  PimTransform_multiplyMatrices4x4(a, identity, product);
  expectMatricesNear(product, a);
  PimTransform_multiplyMatrices4x4(identity, a, product);
  expectMatricesNear(product, a);

  float translate[16], scale[16];
  matrixOf(PimTransform_makeEuler(p3(1, 0, 0), p3(0, 0, 0), p3(1, 1, 1)), translate);
  matrixOf(PimTransform_makeEuler(p3(0, 0, 0), p3(0, 0, 0), p3(2, 2, 2)), scale);
  // Order matters here: moving (3, 0, 0) by 1 and then doubling gives 8, while doubling first
  // would give 7. The first argument acts first, the reverse of the multiply3x3 helper above.
  PimTransform_multiplyMatrices4x4(translate, scale, product);
  expectNear(PimTransform_transformPoint(product, p3(3, 0, 0)), p3(8, 0, 0));

  // The output may be either input.
  float inPlace[16];
  // Works on a copy so that translate stays intact for the second check. Each operand is
  // overlapped in turn, because writing over the left one can go wrong where writing over the
  // right one doesn't, and the reverse.
  std::copy(translate, translate + 16, inPlace);
  PimTransform_multiplyMatrices4x4(inPlace, scale, inPlace);
  expectMatricesNear(inPlace, product);
  std::copy(scale, scale + 16, inPlace);
  PimTransform_multiplyMatrices4x4(translate, inPlace, inPlace);
  expectMatricesNear(inPlace, product);
}

TEST(PimTransform, CompositeAppliesTheFirstTransformFirst) {
  PimTransform a = PimTransform_makeEuler(p3(1, 0, 0), p3(0, 0, float(M_PI / 2)), p3(2, 2, 2));
  // The quarter turn in a only swaps the x and y scales of b, so the combination is still a
  // rotation with a scale along each axis. A general angle with this uneven scale would bring in
  // shear, which a translation, quaternion and scale can't hold, and the comparison below would
  // fail.
  PimTransform b = PimTransform_makeEuler(p3(0, 5, 0), p3(0.3f, 0, 0), p3(1, 3, 1));
  PimTransform ab = PimTransform_composite(a, b);
  EXPECT_EQ(ab.type, PimTransformTypeQuaternion);
  // For the origin, a gives (1, 0, 0) and b then gives (1, 5, 0). Applying b first would give (-9,
  // 0, 0).
  for (PimPoint3d p : {p3(0, 0, 0), p3(1, 2, 3), p3(-4, 0.5f, 2)})
    expectNear(PimTransform_transform_PimPoint3d(ab, p),
               PimTransform_transform_PimPoint3d(b, PimTransform_transform_PimPoint3d(a, p)), "", 1e-4f);
}

TEST(PimTransform, AMatrixDecomposesIntoAQuaternionTransformWithTheSameMatrix) {
  const PimTransform transforms[] = {
      PimTransform_makeIdentity(),
      PimTransform_makeEuler(p3(1, 2, 3), p3(0.4f, -0.7f, 1.9f), p3(2, 0.5f, 3)),
      // Half turns about each axis take each branch of the decomposition.
      PimTransform_makeEuler(p3(0, 0, 0), p3(float(M_PI), 0, 0), p3(1, 1, 1)),
      PimTransform_makeEuler(p3(0, 0, 0), p3(0, float(M_PI), 0), p3(1, 2, 1)),
      PimTransform_makeEuler(p3(-1, 0, 0), p3(0, 0, float(M_PI)), p3(1, 1, 4)),
      PimTransform_makeEuler(p3(0, 0, 0), p3(3.0f, 0.1f, -2.9f), p3(0.1f, 0.1f, 0.1f)),
  };
  for (const PimTransform &t : transforms) {
    float m[16], again[16];
    matrixOf(t, m);
    // The fields can't be compared with the source, which holds angles while the result holds a
    // quaternion, so the result is turned back into a matrix.
    PimTransform decomposed = PimTransform_makeFromMatrix4x4(m);
    EXPECT_EQ(decomposed.type, PimTransformTypeQuaternion);
    matrixOf(decomposed, again);
    expectMatricesNear(again, m, string(t));
  }
}

TEST(PimTransform, AMatrixWithoutAnAxisStillDecomposesIntoARotation) {
  // Covers one, two and three lost axes. A zero scale leaves a zero column with no direction, so
  // the rotation has to be completed without it.
  const PimPoint3d scales[] = {p3(0, 1, 2), p3(1, 0, 2), p3(1, 2, 0), p3(0, 0, 3), p3(0, 2, 0), p3(0, 0, 0)};
  for (PimPoint3d s : scales) {
    float m[16], again[16];
    matrixOf(PimTransform_makeEuler(p3(1, 2, 3), p3(0.4f, -0.7f, 1.9f), s), m);
    PimTransform decomposed = PimTransform_makeFromMatrix4x4(m);
    expectAllFinite(decomposed.rotation, 9);
    matrixOf(decomposed, again);
    // The matrix still has to match, because whatever direction was picked for a lost axis is
    // multiplied by its zero scale again.
    expectMatricesNear(again, m);
    const PimPoint4d &q = decomposed.quaternionRotation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, tolerance);
  }
  // A transform made with no scale at all, composed with another, keeps a usable matrix.
  PimTransform flat = PimTransform_makeEuler(p3(0, 0, 0), p3(0, 0, 1), p3(0, 0, 0));
  float m[16];
  matrixOf(PimTransform_composite(flat, PimTransform_makeIdentity()), m);
  expectAllFinite(m, 16);
}

TEST(PimTransform, InversionUndoesATranslationRotationScaleMatrix) {
  float m[16], inverse[16], product[16], identity[16];
  matrixOf(PimTransform_makeIdentity(), identity);
  matrixOf(PimTransform_makeEuler(p3(1, -2, 3), p3(0.4f, -0.7f, 1.9f), p3(2, 0.5f, 4)), m);
  PimTransform_invertMatrix4x4(m, inverse);
  // Multiplies on both sides, as matrix multiplication depends on order.
  PimTransform_multiplyMatrices4x4(m, inverse, product);
  expectMatricesNear(product, identity);
  PimTransform_multiplyMatrices4x4(inverse, m, product);
  expectMatricesNear(product, identity);
  // In place.
  PimTransform_invertMatrix4x4(m, m);
  expectMatricesNear(m, inverse);

  // A zero axis inverts to zero, not to infinities.
  matrixOf(PimTransform_makeEuler(p3(1, 2, 3), p3(0, 0, 0), p3(0, 2, 1)), m);
  PimTransform_invertMatrix4x4(m, inverse);
  expectAllFinite(inverse, 16);
  expectNear(PimTransform_transformPoint(inverse, p3(7, 4, 3)), p3(0, 1, 0));
}

TEST(PimTransform, RectanglesGiveTheBoundsOfTheirTransformedCorners) {
  // Rectangles are given as centre x and y, then width and height. A 2 by 2 square turned by 45
  // degrees needs bounds of 2√2 each way, and a scale of -2 moves the centre from 1 to -2 while
  // the width stays positive at 4.
  struct Case {
    PimTransform transform;
    PimRectangle rectangle, expected;
  } cases[] = {
      {PimTransform_makeIdentity(), PimRectangle_make(1, 2, 3, 4), PimRectangle_make(1, 2, 3, 4)},
      {PimTransform_makeEuler(p3(1, 0, 0), p3(0, 0, float(M_PI / 2)), p3(1, 1, 1)), PimRectangle_make(0, 0, 2, 1),
       PimRectangle_make(1, 0, 1, 2)},
      {PimTransform_makeEuler(p3(0, 0, 0), p3(0, 0, float(M_PI / 4)), p3(1, 1, 1)), PimRectangle_make(0, 0, 2, 2),
       PimRectangle_make(0, 0, 2 * float(M_SQRT2), 2 * float(M_SQRT2))},
      {PimTransform_makeEuler(p3(0, 0, 0), p3(0, 0, 0), p3(-2, 1, 1)), PimRectangle_make(1, 0, 2, 2),
       PimRectangle_make(-2, 0, 4, 2)},
  };
  for (const Case &c : cases) {
    float m[16];
    matrixOf(c.transform, m);
    PimRectangle r = PimTransform_transformRectangle(m, c.rectangle);
    EXPECT_NEAR(r.center.x, c.expected.center.x, tolerance);
    EXPECT_NEAR(r.center.y, c.expected.center.y, tolerance);
    EXPECT_NEAR(r.size.x, c.expected.size.x, tolerance);
    EXPECT_NEAR(r.size.y, c.expected.size.y, tolerance);
  }
}

TEST(PimTransform, BillboardsSnapToWholePixels) {
  struct Case {
    const char *name;
    int64_t width, height;
    // Counts only with preserve set: 100 by 50 at scale 2 is laid out as 50 by 25. Sizes drop to
    // whole pixels, so 50 / 4 becomes 12 and 1 / 4 becomes 0. A scale of 0 leaves the size as it
    // is.
    double imageScale;
    bool preserve;
    double tx, ty;
    int64_t viewportWidth, viewportHeight;
    double backingScale;
    // The corner affects the snapping: a 101 by 51 image is shifted by half a pixel with (-0.5,
    // -0.5) on its odd side, but not at all with (0.5, 0.5).
    PimPoint2d firstVertex;
    // Both scales are divided by the viewport width: 2 · 101 / 200 = 1.01 and 2 · 51 / 200 = 0.51.
    // One pixel is 2 / 200 = 0.01, so 0.005 is a half-pixel shift. A translation of 0.0123 is 1.23
    // pixels and snaps to 1, while -0.0123 in y snaps to -2. With no viewport width the scales are
    // 0 and the translation passes through unsnapped.
    float m0, m5, m12, m13;
  } cases[] = {
      {"even", 100, 50, 1, false, 0, 0, 200, 100, 1, {-0.5f, -0.5f}, 1, 0.5f, 0, 0},
      {"odd image width", 101, 50, 1, false, 0, 0, 200, 100, 1, {-0.5f, -0.5f}, 1.01f, 0.5f, 0.005f, 0},
      {"odd image height", 100, 51, 1, false, 0, 0, 200, 100, 1, {-0.5f, -0.5f}, 1, 0.51f, 0, -0.005f},
      {"other first vertex", 101, 51, 1, false, 0, 0, 200, 100, 1, {0.5f, 0.5f}, 1.01f, 0.51f, 0, 0},
      {"odd viewport width", 100, 50, 1, false, 0, 0, 201, 100, 1, {-0.5f, -0.5f}, 200 / 201.f, 100 / 201.f,
       2 * 100 / 201.f - 1, 2 * 100 / 201.f - 1 + 1 / 201.f},
      {"odd viewport height", 100, 50, 1, false, 0, 0, 200, 101, 1, {-0.5f, -0.5f}, 1, 0.5f, 0, -0.005f},
      {"snapped translation", 100, 50, 1, false, 0.0123, -0.0123, 200, 100, 1, {-0.5f, -0.5f}, 1, 0.5f, 0.01f,
       -0.02f},
      {"physical size", 100, 50, 2, true, 0, 0, 200, 100, 1, {-0.5f, -0.5f}, 0.5f, 0.25f, 0, -0.005f},
      {"no viewport", 100, 50, 1, false, 0.0123, -0.3, 0, 100, 1, {-0.5f, -0.5f}, 0, 0, 0.0123f, -0.3f},
      {"no width after scaling", 1, 50, 4, true, 0, 0, 200, 100, 1, {-0.5f, -0.5f}, 0, 0.12f, 0, 0},
      {"no image scale", 100, 50, 0, true, 0, 0, 200, 100, 1, {-0.5f, -0.5f}, 1, 0.5f, 0, 0},
  };
  for (const Case &c : cases) {
    float m[16];
    PimTransform_getBillboardMatrix(c.width, c.height, c.imageScale, c.preserve, c.tx, c.ty, c.viewportWidth,
                                    c.viewportHeight, c.backingScale, c.firstVertex, m);
    EXPECT_NEAR(m[0], c.m0, 1e-6f) << c.name;
    EXPECT_NEAR(m[5], c.m5, 1e-6f) << c.name;
    EXPECT_NEAR(m[12], c.m12, 1e-6f) << c.name;
    EXPECT_NEAR(m[13], c.m13, 1e-6f) << c.name;
    EXPECT_EQ(m[10], 1) << c.name;
    EXPECT_EQ(m[15], 1) << c.name;
    // Apart from the two scales and two translations, the entries must match the identity exactly,
    // so no tolerance is used.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 14}) EXPECT_EQ(m[i], 0) << c.name << " index " << i;
  }
}

// --- serial forms ---

TEST(PimTransform, IdentitiesAreWrittenAsTheWordIdentity) {
  // Offsets of 0.000005 in the translation, an angle and the scale still count as no change; the
  // 0.00002 at the end of this test doesn't.
  PimTransform nearlyStill = PimTransform_makeEuler(p3(0.000005f, 0, 0), p3(0, -0.000005f, 0), p3(1.000005f, 1, 1));
  // A quaternion of (0, 0, 0, -1) turns nothing, just like w = 1, so testing w against 1 alone
  // would miss it.
  PimTransform halfTurnOfW = PimTransform_makeQuaternion(p3(0, 0, 0), PimPoint4d{0, 0, 0, -1}, p3(1, 1, 1));
  PimTransform straightLook = PimTransform_makeFromTarget(p3(0, 0, 0), p3(0, 0, -1), p3(0, 1, 0));
  for (const PimTransform &t : {PimTransform_makeIdentity(), nearlyStill, halfTurnOfW, straightLook}) {
    EXPECT_EQ(string(t), "\"identity\"");
    EXPECT_EQ(taken(PimTransform_getSummary(t)), "Identity transform (no change)");
  }
  EXPECT_NE(string(PimTransform_makeEuler(p3(0.00002f, 0, 0), p3(0, 0, 0), p3(1, 1, 1))), "\"identity\"");
}

TEST(PimTransform, EachKindWritesItsOwnFields) {
  struct Case {
    PimTransform transform;
    const char *json;
  } cases[] = {
      {PimTransform_makeEuler(p3(1, 2, 3), p3(0.5f, 0, -0.25f), p3(2, 2, 2)),
       R"({"translation":[1.0,2.0,3.0],"eulerRotation":[0.5,0.0,-0.25],"scale":[2.0,2.0,2.0]})"},
      {PimTransform_makeQuaternion(p3(0, 0, 0), PimPoint4d{0, 0, 0.6f, 0.8f}, p3(1, 1, 1)),
       R"({"translation":[0.0,0.0,0.0],"quaternionRotation":[0.0,0.0,0.60000002384185791,0.80000001192092896],)"
       R"("scale":[1.0,1.0,1.0]})"},
      {PimTransform_makeFromTarget(p3(0, 0, 5), p3(0, 0, 0), p3(0, 1, 0)),
       R"({"translation":[0.0,0.0,5.0],"target":[0.0,0.0,0.0],"upDirection":[0.0,1.0,0.0]})"},
      // Tiny values are written as 0; others as their single-precision value.
      {PimTransform_makeEuler(p3(1e-8f, 1e-6f, 1), p3(0, 0, 0), p3(1, 1, 1)),
       R"({"translation":[0.0,9.9999999747524271e-07,1.0],"eulerRotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0]})"},
  };
  for (const Case &c : cases) {
    // An exact text comparison, so field order, spacing and digits are all fixed. 0.6f appears as
    // 0.60000002384185791 because the float is written out at double precision.
    EXPECT_EQ(string(c.transform), c.json);
    PimTransform read = PimTransform_makeFromString(c.json);
    EXPECT_EQ(read.type, c.transform.type) << c.json;
    float expected[16], actual[16];
    matrixOf(c.transform, expected);
    matrixOf(read, actual);
    expectMatricesNear(actual, expected, c.json);
    // Writing what was read must give the same text, so repeated saving and loading doesn't let
    // values drift.
    EXPECT_EQ(string(read), c.json);
  }
}

TEST(PimTransform, ALookAtThatTurnsIsNeverWrittenAsTheIdentity) {
  // From the origin towards +x the object turns a quarter about y: its rotation must survive.
  PimTransform t = PimTransform_makeFromTarget(p3(0, 0, 0), p3(1, 0, 0), p3(0, 1, 0));
  std::string text = string(t);
  EXPECT_EQ(text, R"({"translation":[0.0,0.0,0.0],"target":[1.0,0.0,0.0],"upDirection":[0.0,1.0,0.0]})");
  PimTransform read = PimTransform_makeFromString(text.c_str());
  float expected[16], actual[16];
  matrixOf(t, expected);
  matrixOf(read, actual);
  expectMatricesNear(actual, expected);
  expectNear(PimTransform_transform_PimPoint3d(read, p3(0, 0, -1)), p3(1, 0, 0));
}

TEST(PimTransform, ReadsWhatIsThereAndDefaultsTheRest) {
  struct Case {
    const char *text;
    PimTransformType type;
    // imageOfX is where (1, 0, 0) lands. Array elements left out read as 0, so a scale of [2, 3]
    // is (2, 3, 0). A missing scale reads as zeros beside eulerRotation, but as ones when only a
    // translation is present. A target key makes the transform targeted even when its value is
    // null, and its scale stays one whatever the text says.
    PimPoint3d translation, scale, imageOfX;
  } cases[] = {
      {R"({"eulerRotation": [0, 0, 1.5708]})", PimTransformTypeEuler, p3(0, 0, 0), p3(0, 0, 0), p3(0, 0, 0)},
      {R"({"quaternionRotation": [0, 0, 1, 1], "scale": [1, 1, 1]})", PimTransformTypeQuaternion, p3(0, 0, 0),
       p3(1, 1, 1), p3(0, 1, 0)},
      {R"({"translation": [1, 2, 3]})", PimTransformTypeEuler, p3(1, 2, 3), p3(1, 1, 1), p3(2, 2, 3)},
      {R"({"translation": [1], "scale": [2, 3]})", PimTransformTypeEuler, p3(1, 0, 0), p3(2, 3, 0), p3(3, 0, 0)},
      {R"({"eulerRotation": [0, 0, 3.1416], "scale": [2, 2, 2]})", PimTransformTypeEuler, p3(0, 0, 0), p3(2, 2, 2),
       p3(-2, 0, 0)},
      {R"({"target": [0, 0, 0], "translation": [0, 0, 5], "scale": [9, 9, 9]})", PimTransformTypeTargeted,
       p3(0, 0, 5), p3(1, 1, 1), p3(1, 0, 5)},
      // Values that aren't arrays read as zeros, never as arrays.
      {R"({"translation": 5, "scale": {"x": 1}})", PimTransformTypeEuler, p3(0, 0, 0), p3(0, 0, 0), p3(0, 0, 0)},
      {R"({"quaternionRotation": "fast", "scale": [1, 1, 1]})", PimTransformTypeQuaternion, p3(0, 0, 0), p3(1, 1, 1),
       p3(1, 0, 0)},
      {R"({"target": null})", PimTransformTypeTargeted, p3(0, 0, 0), p3(1, 1, 1), p3(1, 0, 0)},
      {R"("identity")", PimTransformTypeEuler, p3(0, 0, 0), p3(1, 1, 1), p3(1, 0, 0)},
      {"[1, 2, 3]", PimTransformTypeEuler, p3(0, 0, 0), p3(1, 1, 1), p3(1, 0, 0)},
      {"not json", PimTransformTypeEuler, p3(0, 0, 0), p3(1, 1, 1), p3(1, 0, 0)},
  };
  for (const Case &c : cases) {
    PimTransform t = PimTransform_makeFromString(c.text);
    EXPECT_EQ(t.type, c.type) << c.text;
    expectNear(t.translation, c.translation, c.text);
    expectNear(t.scale, c.scale, c.text);
    // Needs the looser bound: 3.1416 overshoots π by about 0.0000073, which the scale of 2 turns
    // into an error of about 0.000015 in y, above the default tolerance.
    expectNear(PimTransform_transform_PimPoint3d(t, p3(1, 0, 0)), c.imageOfX, c.text, 1e-4f);
    expectAllFinite(t.rotation, 9, c.text);
  }
  // The look-at read above keeps its axes: the local negative z axis points at the target.
  PimTransform look = PimTransform_makeFromString(R"({"target": [0, 0, 0], "translation": [0, 0, 5]})");
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(look.rotation[i], identity[i], tolerance);
  EXPECT_EQ(PimTransform_makeFromJson(nullptr).type, PimTransformTypeEuler);
}

// Angles are shown in degrees, while quaternion parts are shown as they are. The text is compared
// in full, markup included.
TEST(PimTransform, SummariesNameTheKind) {
  struct Case {
    PimTransform transform;
    const char *summary;
  } cases[] = {
      {PimTransform_makeEuler(p3(1, 2, 3), p3(float(M_PI / 2), 0, -float(M_PI)), p3(2, 2, 2)),
       "<div>Translation (1, 2, 3)</div><div>Rotation (90\u00b0, 0\u00b0, -180\u00b0) Euler</div>"
       "<div>Scale (2, 2, 2)</div>"},
      {PimTransform_makeQuaternion(p3(0, 0, 0), PimPoint4d{0, 0, 0.6f, 0.8f}, p3(1, 1, 1)),
       "<div>Translation (0, 0, 0)</div><div>Rotation (0, 0, 0.6, 0.8) Quaternion</div><div>Scale (1, 1, 1)</div>"},
      {PimTransform_makeFromTarget(p3(0, 0, 5), p3(0, 0, 0), p3(0, 1, 0)),
       "<div>Position (0, 0, 5)</div><div>Target (0, 0, 0)</div><div>Up (0, 1, 0)</div>"},
  };
  for (const Case &c : cases) EXPECT_EQ(taken(PimTransform_getSummary(c.transform)), c.summary);
}

// --- the 2D form ---

TEST(PimTransform, The2dFormIsAnEulerTurnAboutZ) {
  PimTransform2d t2 = PimTransform2d_make(PimPoint2d{1, 2}, M_PI / 2, PimPoint2d{3, 4});
  PimTransform t = PimTransform_makeFrom2d(t2);
  EXPECT_EQ(t.type, PimTransformTypeEuler);
  // The 2D form has no depth, so z gets a translation of 0 and a scale of 1.
  expectNear(t.translation, p3(1, 2, 0));
  expectNear(t.eulerRotation, p3(0, 0, float(M_PI / 2)));
  expectNear(t.scale, p3(3, 4, 1));
  PimTransform2d back = PimTransform_get2d(t);
  EXPECT_EQ(back.translation.x, 1);
  EXPECT_EQ(back.translation.y, 2);
  // The angle passes through a single-precision field on its way back, so it is only near; the
  // small whole numbers around it survive exactly.
  EXPECT_NEAR(back.rotation, M_PI / 2, 1e-6);
  EXPECT_EQ(back.scale.x, 3);
  EXPECT_EQ(back.scale.y, 4);
  // Scaled, then turned, then moved.
  PimPoint2d p = PimTransform_transform_PimPoint2d(t, PimPoint2d{1, 1});
  // Traced: (1, 1) scales to (3, 4), a quarter turn makes it (-4, 3), and the translation (1, 2)
  // brings it to (-3, 5).
  EXPECT_NEAR(p.x, 1 - 4, tolerance);
  EXPECT_NEAR(p.y, 2 + 3, tolerance);
  // A quaternion transform gives its z angle.
  PimTransform q = PimTransform_makeQuaternion(p3(0, 0, 0), PimPoint4d{0, 0, 1, 1}, p3(1, 1, 1));
  EXPECT_NEAR(PimTransform_get2d(q).rotation, M_PI / 2, 1e-6);
}

TEST(PimTransform2d, ReadsWhatIsThereAndDefaultsTheRest) {
  struct Case {
    // Here a missing field takes its identity value, so a lone rotation keeps a scale of 1, unlike
    // the 3D form. A field of the wrong type, or a missing array element, reads as 0: a scale of
    // [3] is (3, 0) and a scale of 2 is (0, 0). Text that isn't a JSON object gives the identity.
    const char *text;
    float tx, ty;
    double rotation;
    float sx, sy;
  } cases[] = {
      {R"({"rotation": 1.5707963})", 0, 0, 1.5707963, 1, 1},
      {R"({"translation": [1]})", 1, 0, 0, 1, 1},
      {R"({"translation": [1, 2], "scale": [3]})", 1, 2, 0, 3, 0},
      {R"({"translation": "far", "scale": 2})", 0, 0, 0, 0, 0},
      {R"("identity")", 0, 0, 0, 1, 1},
      {"7", 0, 0, 0, 1, 1},
      {"not json", 0, 0, 0, 1, 1},
  };
  for (const Case &c : cases) {
    PimTransform2d t = PimTransform2d_makeFromString(c.text);
    EXPECT_EQ(t.translation.x, c.tx) << c.text;
    EXPECT_EQ(t.translation.y, c.ty) << c.text;
    // Exact equality holds only while the angle is kept in double precision; 1.5707963 would
    // change if narrowed to a float.
    EXPECT_EQ(t.rotation, c.rotation) << c.text;
    EXPECT_EQ(t.scale.x, c.sx) << c.text;
    EXPECT_EQ(t.scale.y, c.sy) << c.text;
  }
  PimPoint2d p = PimTransform2d_transform_PimPoint2d(PimTransform2d_makeFromString(R"({"rotation": 1.5707963})"),
                                                     PimPoint2d{1, 0});
  EXPECT_NEAR(p.x, 0, tolerance);
  EXPECT_NEAR(p.y, 1, tolerance);
}

TEST(PimTransform2d, WritesTheIdentityAsAWordAndAnythingElseInFull) {
  // Differences of about 0.000001 still count as the identity. Once the full form is written, tiny
  // values are kept: 1e-9f appears as 9.9999997171806854e-10, where the 3D form writes its 1e-8f
  // as 0.0.
  struct Case {
    PimTransform2d transform;
    const char *json;
  } cases[] = {
      {PimTransform2d_makeIdentity(), R"("identity")"},
      {PimTransform2d_make(PimPoint2d{0.000001f, 0}, 0.000001, PimPoint2d{1.000001f, 1}), R"("identity")"},
      {PimTransform2d_make(PimPoint2d{0.42f, 0}, 0, PimPoint2d{1, 1}),
       R"({"translation":[0.41999998688697815,0.0],"rotation":0.0,"scale":[1.0,1.0]})"},
      {PimTransform2d_make(PimPoint2d{0, 0}, 0.5, PimPoint2d{1e-9f, 2}),
       R"({"translation":[0.0,0.0],"rotation":0.5,"scale":[9.9999997171806854e-10,2.0]})"},
  };
  for (const Case &c : cases) {
    std::string text = taken(PimTransform2d_getString(c.transform));
    EXPECT_EQ(text, c.json);
    EXPECT_EQ(taken(PimTransform2d_getString(PimTransform2d_makeFromString(text.c_str()))), text);
  }
  // The form stored in compositions reads and writes back as it was.
  const char *stored = R"({"translation":[0.41999998688697815,0],"rotation":0,"scale":[1,1]})";
  PimTransform2d t = PimTransform2d_makeFromString(stored);
  EXPECT_EQ(t.translation.x, 0.42f);
  // The stored text has plain 0 and 1, yet it is written back as 0.0 and 1.0. The index refers to
  // the 0.42 row, so a row added above it in the table would break this check.
  EXPECT_EQ(taken(PimTransform2d_getString(t)), cases[2].json);
}

TEST(PimTransform2d, SummariesShowDegrees) {
  EXPECT_EQ(taken(PimTransform2d_getSummary(PimTransform2d_makeIdentity())), "identity transform (no change)");
  EXPECT_EQ(taken(PimTransform2d_getSummary(PimTransform2d_make(PimPoint2d{1, -2}, M_PI / 2, PimPoint2d{3, 4}))),
            "<div>translation (1, -2)</div><div>rotation 90\u00b0</div><div>scale (3, 4)</div>");
}

TEST(PimTransform2d, PointsAreScaledTurnedAndMoved) {
  PimTransform2d t = PimTransform2d_make(PimPoint2d{1, 1}, 0, PimPoint2d{1, 1});
  // Depth passes through untouched: z stays 5 here and -7 below, while x and y are transformed.
  PimPoint3d p = PimTransform2d_transform_PimPoint3d(t, p3(0, 0, 5));
  expectNear(p, p3(1, 1, 5));
  // Traced: (1, 1) scales to (2, 3), the half turn makes it (-2, -3), and adding 10 to x gives (8,
  // -3).
  PimTransform2d turned = PimTransform2d_make(PimPoint2d{10, 0}, M_PI, PimPoint2d{2, 3});
  PimPoint2d q = PimTransform2d_transform_PimPoint2d(turned, PimPoint2d{1, 1});
  EXPECT_NEAR(q.x, 10 - 2, tolerance);
  EXPECT_NEAR(q.y, -3, tolerance);
  expectNear(PimTransform2d_transform_PimPoint3d(turned, p3(1, 1, -7)), p3(8, -3, -7));
}

}  // namespace
