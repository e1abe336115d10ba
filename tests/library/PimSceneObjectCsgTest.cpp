// Solid operations on scene objects: volumes, bounds and orientation of the results, empty and
// degenerate operands, and the BSP module's guards against bad models.

#include "library/PimSceneObjectCsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"
#include "type/list/PimList_PimPoint3d.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using Held = pim::Held<PimSceneObject>;

// The returned holder owns the list, so a temporary such as heldList({a, b}) lives until the end
// of the full expression it is written in, long enough for the call it is passed to.
pim::Held<PimList_PimSceneObject> heldList(std::initializer_list<PimSceneObject> objects) {
  pim::Held<PimList_PimSceneObject> list(PimListCreate_PimSceneObject());
  for (PimSceneObject o : objects) PimListAppendValue_PimSceneObject(list, o);
  return list;
}

// Checks each test for leaked or over-released heap objects by comparing the live count before and
// after. Process-wide objects must exist before the first count; otherwise the first test to
// create one would look as if it leaked it.
class PimSceneObjectCsgTest : public PimGlTest {
 protected:
  void SetUp() override {
    PimGlTest::SetUp();
    PimShader_makeDefaultShader();  // shared for the process
    // The cube and quad meshes are created here for the same reason as the shader: the tests build
    // on them, and whatever stays alive after the first request belongs in the starting count.
    PimMesh_makeCube();
    PimMesh_makeQuad();
    liveAtStart = PimHeap_getLiveCount();
  }
  // Runs after the test body has returned, so the Held locals of the test have already given up
  // their objects when the count is taken.
  void TearDown() override { EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart) << "retains and releases unbalanced"; }
  std::size_t liveAtStart = 0;
};

// A cube of the given edge centred at x (y = z = 0).
PimSceneObject cube(float x, float edge = 1) {
  // The edge length is put into the transform as a scale, not into the mesh. That makes a cube
  // with an edge other than 1 also a check that the operations apply the operands' transforms.
  return PimSceneObject_makeCube1(PimTransform_makeEuler({x, 0, 0}, {0, 0, 0}, {edge, edge, edge}), nullptr);
}

// A copy of a mesh's CPU buffers, with three floats in positions for each vertex. Being a copy, it
// can be used after the object is released.
struct Geometry {
  unsigned int vertexCount = 0, elementCount = 0;
  std::vector<float> positions;
  std::vector<unsigned int> elements;
};

// Reads the positions as the mesh stores them, without the object's transform. For the results of
// solid operations this is enough, because their transform is the identity (see
// TransformsAreBakedIntoTheResult).
Geometry geometry(PimSceneObject object) {
  Geometry g;
  float *p = nullptr;
  unsigned int *e = nullptr;
  PimMesh_getCPUBuffers(PimSceneObject_getMesh(object), &g.vertexCount, &p, nullptr, nullptr, nullptr,
                        &g.elementCount, &e);
  // A buffer pointer that is still null leaves its vector empty, so a result without vertices
  // comes back as an empty Geometry.
  if (p) g.positions.assign(p, p + 3 * g.vertexCount);
  if (e) g.elements.assign(e, e + g.elementCount);
  return g;
}

// Positive for a closed mesh whose faces all wind counter-clockwise seen from outside.
double signedVolume(PimSceneObject object) {
  const Geometry g = geometry(object);
  double volume = 0;
  // Writing the bound as i + 2 < size avoids the unsigned wrap that size - 2 would have for an
  // empty mesh, which therefore has volume 0.
  for (std::size_t i = 0; i + 2 < g.elements.size(); i += 3) {
    const float *a = &g.positions[3 * g.elements[i]], *b = &g.positions[3 * g.elements[i + 1]],
                *c = &g.positions[3 * g.elements[i + 2]];
    // Adds the signed volume of the tetrahedron from the origin to the triangle, a · (b × c) / 6.
    // Corners (1,0,0), (0,1,0), (0,0,1) give 1/6, and swapping two of them gives -1/6. Over a
    // closed mesh the parts outside the solid cancel, so the place of the origin does not matter.
    volume += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
               double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
              6;
  }
  return volume;
}

::testing::AssertionResult BoundsNear(PimSceneObject object, PimPoint3d center, PimPoint3d size) {
  const PimBox box = PimSceneObject_bounds(object);
  const float got[6] = {box.center.x, box.center.y, box.center.z, box.size.x, box.size.y, box.size.z};
  const float want[6] = {center.x, center.y, center.z, size.x, size.y, size.z};
  // The comparison is negated rather than written with > so that a NaN component fails: every
  // comparison with NaN is false.
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(got[i] - want[i]) <= 1e-4f))
      return ::testing::AssertionFailure() << "bounds component " << i << " is " << got[i] << ", expected " << want[i];
  return ::testing::AssertionSuccess();
}

enum class Op { Union, Intersect, Subtract };

// Union and intersection take a list, subtraction takes two operands in order. The default quality
// of 1 means a tolerance of 1e-5 (see the Epsilon test).
PimSceneObject apply(Op op, PimSceneObject a, PimSceneObject b, PimReal quality = 1) {
  if (op == Op::Subtract) return PimSceneObject_subtract(a, b, quality);
  auto list = heldList({a, b});
  return op == Op::Union ? PimSceneObject_union(list, quality) : PimSceneObject_intersect(list, quality);
}

// One row of the table below. When volume is 0 the test stops after checking that there are no
// vertices, so center and size may be left blank.
struct Case {
  const char *name;
  float offsetOfB;  // b is a unit cube at this x; a is the unit cube at the origin
  Op op;
  double volume;    // 0: no vertices at all
  PimPoint3d center, size;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in its messages; without
// it the parameter would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class PimSceneObjectCsgCubes : public PimSceneObjectCsgTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PimSceneObjectCsgCubes, VolumeBoundsAndOrientation) {
  const Case &c = GetParam();
  Held a(cube(0)), b(cube(c.offsetOfB));
  Held result(apply(c.op, a, b));
  ASSERT_TRUE(result);
  EXPECT_EQ(PimSceneObject_getType(result), PimSceneObjectSubType_Mesh);
  EXPECT_EQ(PimSceneObject_getShader(result), PimShader_makeDefaultShader());
  EXPECT_EQ(PimMesh_getElementAssemblyMethod(PimSceneObject_getMesh(result)), PimMesh_IndividualTriangles);
  const Geometry g = geometry(result);
  EXPECT_EQ(g.vertexCount % 3, 0u);
  EXPECT_EQ(g.elementCount, g.vertexCount) << "no vertex is shared";
  if (c.volume == 0) {
    EXPECT_EQ(g.vertexCount, 0u);
    return;
  }
  // A box has 6 faces of 2 triangles, so 36 unshared vertices are the least a solid result can
  // have. The upper bound allows for faces cut by the other cube's planes, but catches splitting
  // that gets out of hand.
  EXPECT_GE(g.vertexCount, 36u);
  EXPECT_LE(g.vertexCount, 36u * 8);
  EXPECT_NEAR(signedVolume(result), c.volume, 1e-4);
  EXPECT_TRUE(BoundsNear(result, c.center, c.size));
}

// The expected values follow from the extents along x. The cube at 0 spans -0.5 to 0.5 and the one
// at 0.5 spans 0 to 1: the union is -0.5 to 1 (size 1.5, centre 0.25), the intersection 0 to 0.5,
// the difference -0.5 to 0 (centre -0.25). At offset 2 the union's bounds run from -0.5 to 2.5,
// though its volume is just 2.
INSTANTIATE_TEST_SUITE_P(
    , PimSceneObjectCsgCubes,
    ::testing::Values(Case{"OverlappingUnion", 0.5f, Op::Union, 1.5, {0.25f, 0, 0}, {1.5f, 1, 1}},
                      Case{"OverlappingIntersection", 0.5f, Op::Intersect, 0.5, {0.25f, 0, 0}, {0.5f, 1, 1}},
                      Case{"OverlappingSubtraction", 0.5f, Op::Subtract, 0.5, {-0.25f, 0, 0}, {0.5f, 1, 1}},
                      Case{"DisjointUnion", 2, Op::Union, 2, {1, 0, 0}, {3, 1, 1}},
                      Case{"DisjointIntersection", 2, Op::Intersect, 0, {}, {}},
                      Case{"DisjointSubtraction", 2, Op::Subtract, 1, {0, 0, 0}, {1, 1, 1}},
                      Case{"IdenticalUnion", 0, Op::Union, 1, {0, 0, 0}, {1, 1, 1}},
                      Case{"IdenticalIntersection", 0, Op::Intersect, 1, {0, 0, 0}, {1, 1, 1}},
                      Case{"IdenticalSubtraction", 0, Op::Subtract, 0, {}, {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Stricter than the table's DisjointSubtraction, which tolerates cut faces: exactly 36 vertices
// means that none of the first cube's 12 triangles was split and nothing of the second was kept.
TEST_F(PimSceneObjectCsgTest, DisjointSubtractionKeepsOnlyTheFirstCubesFaces) {
  Held a(cube(0)), b(cube(3));
  Held result(PimSceneObject_subtract(a, b, 1));
  EXPECT_EQ(geometry(result).vertexCount, 36u);
}

TEST_F(PimSceneObjectCsgTest, AFoldOfThreeCubesMeetsInTheirCommonPart) {
  // Along x the cubes span -0.5 to 0.5, -0.25 to 0.75 and 0 to 1. Together they cover -0.5 to 1,
  // and all three share 0 to 0.5. The same list serves both calls, so the first must leave it
  // intact.
  Held a(cube(0)), b(cube(0.25f)), c(cube(0.5f));
  auto list = heldList({a, b, c});
  Held both(PimSceneObject_union(list, 1)), common(PimSceneObject_intersect(list, 1));
  EXPECT_NEAR(signedVolume(both), 1.5, 1e-4);
  EXPECT_TRUE(BoundsNear(both, {0.25f, 0, 0}, {1.5f, 1, 1}));
  EXPECT_NEAR(signedVolume(common), 0.5, 1e-4);
  EXPECT_TRUE(BoundsNear(common, {0.25f, 0, 0}, {0.5f, 1, 1}));
}

TEST_F(PimSceneObjectCsgTest, TransformsAreBakedIntoTheResult) {
  // With edge 2 the cubes span -1 to 1 and 0 to 2, so the union is 3 x 2 x 2 = 12 with its centre
  // at 0.5.
  Held a(cube(0, 2)), b(cube(1, 2));
  Held result(PimSceneObject_union(heldList({a, b}), 1));
  const PimTransform t = PimSceneObject_getTransform(result);
  float matrix[16], identity[16];
  PimTransform_getMatrix(t, matrix);
  PimTransform_getMatrix(PimTransform_makeIdentity(), identity);
  // Compared byte for byte, so even a negative zero or a rounding error in the result's transform
  // fails.
  EXPECT_EQ(std::memcmp(matrix, identity, sizeof matrix), 0);
  EXPECT_NEAR(signedVolume(result), 12, 1e-3);
  EXPECT_TRUE(BoundsNear(result, {0.5f, 0, 0}, {3, 2, 2}));
}

TEST_F(PimSceneObjectCsgTest, ListsOfNoneOrOneItem) {
  EXPECT_EQ(PimSceneObject_union(nullptr, 1), nullptr);
  // With no items there is nothing to return, so the result is null, not an empty object. A single
  // item is passed through unprocessed, which the pointer comparison below proves.
  EXPECT_EQ(PimSceneObject_intersect(heldList({}), 1), nullptr);
  Held a(cube(0));
  EXPECT_EQ(PimSceneObject_union(heldList({a}), 1), a) << "the very item";
  EXPECT_EQ(PimSceneObject_intersect(heldList({a}), 1), a);
}

// An empty operand is the empty solid, on either side.
TEST_F(PimSceneObjectCsgTest, EmptyOperands) {
  // A null operand of a subtraction behaves like the empty object and still yields an object,
  // unlike the null list given to union above.
  Held a(cube(0)), empty(PimSceneObject_makeEmpty());
  struct {
    const char *what;
    PimSceneObject result;
    double volume;
  } cases[] = {
      {"cube ∪ empty", apply(Op::Union, a, empty), 1},
      {"empty ∪ cube", apply(Op::Union, empty, a), 1},
      {"cube ∩ empty", apply(Op::Intersect, a, empty), 0},
      {"empty ∩ cube", apply(Op::Intersect, empty, a), 0},
      {"cube − empty", apply(Op::Subtract, a, empty), 1},
      {"empty − cube", apply(Op::Subtract, empty, a), 0},
      {"cube − none", PimSceneObject_subtract(a, nullptr, 1), 1},
      {"none − cube", PimSceneObject_subtract(nullptr, a, 1), 0},
  };
  for (auto &c : cases) {
    Held result(c.result);
    ASSERT_TRUE(result) << c.what;
    // An empty result is judged by its vertex count because a volume of 0 could also come from
    // leftover faces that cancel out.
    if (c.volume == 0) EXPECT_EQ(geometry(result).vertexCount, 0u) << c.what;
    else EXPECT_NEAR(signedVolume(result), c.volume, 1e-4) << c.what;
  }
}

// A flat quad bounds no volume: it must neither crash nor disturb the cube much.
TEST_F(PimSceneObjectCsgTest, AFlatMeshIsCombinedWithoutFault) {
  // Turned by 90 about y at x = 0.5, the quad lies in the plane of one of the cube's faces and
  // reaches beyond it, which puts the coplanar case to work. The checks cover whole triangles and
  // finite coordinates, not the volume.
  Held a(cube(0)), quad(PimSceneObject_makeQuad(nullptr, {0.5f, 0, 0}, {0, 90, 0}, 2, 2));
  for (Op op : {Op::Union, Op::Intersect, Op::Subtract}) {
    Held result(apply(op, a, quad));
    ASSERT_TRUE(result);
    const Geometry g = geometry(result);
    EXPECT_EQ(g.vertexCount % 3, 0u);
    for (float v : g.positions) EXPECT_TRUE(std::isfinite(v));
  }
}

// Triangles without area (collinear or coincident corners) and non-finite corners have no plane.
TEST_F(PimSceneObjectCsgTest, DegenerateTrianglesAreLeftOut) {
  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  PimMesh_allocateCPUBuffers(6, &positions, &normals, &textureCoordinates, nullptr, 6, &elements);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first triangle's corners lie on the line x = y = z; the second has a NaN in its first
  // corner.
  const float p[18] = {0, 0, 0, 1, 1, 1, 2, 2, 2, nan, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(positions, p, sizeof p);
  // Sizes in bytes for 6 vertices: 3 floats each for the normals (72) and 2 each for the texture
  // coordinates (48).
  std::memset(normals, 0, 72);
  std::memset(textureCoordinates, 0, 48);
  for (unsigned int i = 0; i < 6; ++i) elements[i] = i;
  Held flat(PimSceneObject_makeMesh(
      PimMesh_makeFromCPUBuffers(6, positions, normals, textureCoordinates, nullptr, 6, elements,
                                 PimMesh_IndividualTriangles),
      nullptr, PimTransform_makeIdentity()));
  EXPECT_TRUE(csgjs_modelToPolygons(PimSceneObject_getCsgjsModel(flat)).empty());
  Held a(cube(0));
  Held result(apply(Op::Union, a, flat));
  EXPECT_NEAR(signedVolume(result), 1, 1e-4);
}

TEST_F(PimSceneObjectCsgTest, ModelIndicesOutOfRangeAreLeftOutWithAnError) {
  csgjs_model model;
  model.vertices = {{{0, 0, 0}, {}, {}}, {{1, 0, 0}, {}, {}}, {{0, 1, 0}, {}, {}}};
  // With three vertices the valid indices are 0 to 2. Thus 0, 1, 2 is kept, 0, 1, 3 points past
  // the end and -1, 1, 2 before the start.
  model.indices = {0, 1, 2, 0, 1, 3, -1, 1, 2, 0, 1};  // the last pair is no triangle
  PimLogCapture log;
  EXPECT_EQ(csgjs_modelToPolygons(model).size(), 1u);
  EXPECT_TRUE(log.contains("Error:"));
  // Emptied so that the second check proves that building the scene object reports the error too.
  log.clear();
  Held object(PimSceneObject_makeFromCsgjsModel(model));
  EXPECT_EQ(geometry(object).elements, (std::vector<unsigned int>{0, 1, 2}));
  EXPECT_TRUE(log.contains("Error:"));
}

TEST_F(PimSceneObjectCsgTest, TextureCoordinatesComeFromEachVertex) {
  Held a(cube(0)), b(cube(0.5f));
  const csgjs_model model = PimSceneObject_getCsgjsModel(a);
  ASSERT_EQ(model.vertices.size(), 24u);
  // Guards the range check below: if all coordinates were zero, it would pass without showing
  // anything.
  bool anyNonZero = false;
  for (const csgjs_vertex &v : model.vertices) anyNonZero = anyNonZero || v.uv.x != 0 || v.uv.y != 0;
  EXPECT_TRUE(anyNonZero);
  // The overlap cuts faces, so the result also has vertices that neither cube had. Their
  // interpolated coordinates must stay within 0 to 1, apart from rounding.
  Held result(apply(Op::Union, a, b));
  unsigned int n = 0;
  float *tc = nullptr;
  PimMesh_getCPUBuffers(PimSceneObject_getMesh(result), &n, nullptr, nullptr, &tc, nullptr, nullptr, nullptr);
  ASSERT_TRUE(tc);
  for (unsigned int i = 0; i < 2 * n; ++i) {
    EXPECT_GE(tc[i], -1e-5f);
    EXPECT_LE(tc[i], 1 + 1e-5f);
  }
}

// A tree that also holds lines flattens into a group, which stands for no solid.
TEST_F(PimSceneObjectCsgTest, ATreeWithLinesGivesAnEmptyModel) {
  PimList_PimPoint3d points = PimListCreate_PimPoint3d();
  // Held by hand while the mesh is built from the list, then released below.
  PimList_PimPoint3d_retain(points);
  PimListAppendValue_PimPoint3d(points, PimPoint3d{0, 0, 0});
  PimListAppendValue_PimPoint3d(points, PimPoint3d{1, 1, 1});
  PimSceneObject line =
      PimSceneObject_makeMesh(PimMesh_make_PimPoint3d(points, nullptr, PimMesh_IndividualLines, 1), nullptr,
                              PimTransform_makeIdentity());
  PimList_PimPoint3d_release(points);
  PimList_PimSceneObject children = PimListCreate_PimSceneObject();
  PimListAppendValue_PimSceneObject(children, cube(0));
  PimListAppendValue_PimSceneObject(children, line);
  Held mixed(PimSceneObject_makeGroup(children, PimTransform_makeIdentity()));
  EXPECT_TRUE(PimSceneObject_getCsgjsModel(mixed).vertices.empty());
  // Placed to overlap the cube inside the group: had that cube been taken into account, the
  // union's volume would be 1.5 and not 1.
  Held a(cube(0.5f));
  Held result(apply(Op::Union, a, mixed));
  EXPECT_NEAR(signedVolume(result), 1, 1e-4);
}

// The rows fit a tolerance of 10^(-5 * quality) with quality held to 0 to 1: 0.5 gives 10^-2.5 =
// 0.0031623 and 0.2 gives 0.1. NaN counts as 0. The allowed error scales with the expected value,
// since these span five orders of magnitude.
TEST(PimSceneObjectCsgQuality, Epsilon) {
  const struct {
    PimReal quality;
    float epsilon;
  } cases[] = {{0, 1}, {-3, 1}, {std::nan(""), 1}, {1, 1e-5f}, {7, 1e-5f}, {0.5, 0.0031623f}, {0.2, 0.1f}};
  for (const auto &c : cases)
    EXPECT_NEAR(PimSceneObject_convertQualityToEpsilon(c.quality), c.epsilon, c.epsilon * 1e-4) << c.quality;
}

// A chain of parallel faces makes a tree as deep as it is long: walks and teardown must not recurse.
TEST(PimSceneObjectCsgTree, DeepTreesAreWalkedWithoutRecursion) {
  std::vector<csgjs_polygon> polygons;
  const int depth = 3000;
  // Each triangle faces +x and lies 1 further along x than the last, far more than the tolerance.
  // None is coplanar with or cut by another, so every one gets a node of its own in front of the
  // one before.
  for (int i = 0; i < depth; ++i) {
    const float x = float(i);
    polygons.emplace_back(std::vector<csgjs_vertex>{{{x, 0, 0}, {}, {}}, {{x, 1, 0}, {}, {}}, {{x, 0, 1}, {}, {}}});
  }
  auto tree = csgjs_csgnode::make(polygons, 1e-5f);
  ASSERT_TRUE(tree);
  auto copy = tree->clone();
  copy->invert();
  EXPECT_EQ(copy->allPolygons().size(), std::size_t(depth));
  std::size_t levels = 0;
  // Inverting swaps front and back, so the chain that was built along front is followed along back
  // here.
  for (const csgjs_csgnode *n = copy.get(); n; n = n->back.get()) ++levels;
  EXPECT_EQ(levels, std::size_t(depth));
}

TEST(PimSceneObjectCsgTree, PiecesWhoseFirstCornersAreCollinearKeepTheParentsPlane) {
  csgjs_polygon polygon(
      {{{-1, 0, 0}, {}, {}}, {{0, 0, 0}, {}, {}}, {{1, 0, 0}, {}, {}}, {{1, 1, 0}, {}, {}}, {{-1, 1, 0}, {}, {}}});
  EXPECT_FALSE(polygon.plane.ok()) << "its first three corners are on a line";
  // Set by hand, because the corners from which the constructor derives the plane cannot give one.
  polygon.plane.normal = {0, 0, 1};
  csgjs_plane plane;
  plane.normal = {1, 0, 0};
  plane.w = 0.5f;
  std::vector<csgjs_polygon> cf, cb, f, b;
  plane.splitPolygon(polygon, cf, cb, f, b, 1e-5f);
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The cut at x = 0.5 leaves (-1,0), (0,0), (0.5,0), (0.5,1), (-1,1) behind it. Its first three
  // corners are again on a line, so a plane recomputed from them would be invalid; the piece has
  // to inherit its parent's.
  EXPECT_EQ(b[0].vertices.size(), 5u);
  for (const auto *piece : {&f[0], &b[0]}) {
    EXPECT_TRUE(piece->plane.ok());
    EXPECT_NEAR(piece->plane.normal.z, 1, 1e-6);
  }
  // A negative tolerance would class a vertex both ways; it counts as none.
  f.clear(), b.clear();
  plane.splitPolygon(polygon, cf, cb, f, b, -1);
  EXPECT_EQ(f.size() + b.size(), 2u);
}

}  // namespace
