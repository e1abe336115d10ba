/*
 * Checks the mesh operations on small meshes whose results can be worked out by hand. Float lists
 * go through make(), which builds a mesh; an operation changes that mesh in place; read() or
 * bufferContents() then fetches the CPU arrays or the GPU buffer for Near() to compare. The
 * spherical tests build on the seam and compaction ones, because spherical coordinates split
 * triangles at the seam and then drop unused vertices. The last tests pass null, empty and
 * out-of-range input and look at the log. A mesh from a maker such as PimMesh_makeCube() is copied
 * before it is changed.
 */
#include "library/PimMeshUtility.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

class PimMeshUtilityTest : public PimGlTest {};

// Retains the mesh for the test's length.
using Held = pim::Held<PimMesh>;

// A mesh as flat lists: per vertex 3 floats of position, 3 of normal, 2 of texture coordinates and
// 4 of colour. An empty list means that the mesh has no such array. The vertex count follows from
// the positions alone.
struct Arrays {
  std::vector<float> positions, normals, textureCoordinates, colors;
  std::vector<unsigned int> elements;
};

// Allocates room for all the arrays, fills those that have values and drops the rest before the
// mesh is made. A list that isn't empty must match the vertex count, since its own length decides
// how much is copied.
PimMesh make(const Arrays &a, PimMesh_ElementAssemblyMethod method = PimMesh_IndividualTriangles) {
  const unsigned int n = unsigned(a.positions.size() / 3), e = unsigned(a.elements.size());
  float *positions, *normals, *textureCoordinates, *colors;
  unsigned int *elements;
  PimMesh_allocateCPUBuffers(n, &positions, &normals, &textureCoordinates, &colors, e, &elements);
  // The pointer is taken by reference so that the null set here reaches
  // PimMesh_makeFromCPUBuffers() below; otherwise the mesh would get a freed array.
  auto fill = [](float *&array, const std::vector<float> &values) {
    if (values.empty()) {
      std::free(array);
      array = nullptr;
    } else {
      std::memcpy(array, values.data(), values.size() * sizeof(float));
    }
  };
  fill(positions, a.positions);
  fill(normals, a.normals);
  fill(textureCoordinates, a.textureCoordinates);
  fill(colors, a.colors);
  if (e) std::memcpy(elements, a.elements.data(), e * sizeof(unsigned int));
  return PimMesh_makeFromCPUBuffers(n, positions, normals, textureCoordinates, colors, e, elements, method);
}

// What the mesh holds now, read through its own interface.
Arrays read(PimMesh mesh) {
  unsigned int n = 0, e = 0;
  float *p = nullptr, *nr = nullptr, *t = nullptr, *c = nullptr;
  unsigned int *el = nullptr;
  PimMesh_getCPUBuffers(mesh, &n, &p, &nr, &t, &c, &e, &el);
  // The values are copied, so a result stays usable after the mesh is changed or released. An
  // array the mesh lacks becomes an empty list.
  auto copy = [](const float *array, std::size_t count) {
    return array ? std::vector<float>(array, array + count) : std::vector<float>{};
  };
  // The order must match the fields of Arrays, as the four float lists would convert into one
  // another without an error.
  return {copy(p, 3 * n), copy(nr, 3 * n), copy(t, 2 * n), copy(c, 4 * n),
          el ? std::vector<unsigned int>(el, el + e) : std::vector<unsigned int>{}};
}

unsigned int vertexCount(PimMesh mesh) {
  unsigned int n = 0;
  PimMesh_getCPUBuffers(mesh, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return n;
}

::testing::AssertionResult Near(const std::vector<float> &actual, const std::vector<float> &expected,
                                float tolerance = 1e-5f) {
  // Sizes are compared first, so a missing array fails with a message and the loop can't run past
  // the shorter list.
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
  // The condition is written as "not within tolerance" because a comparison with NaN is false;
  // "greater than tolerance" would let NaN pass.
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
      return ::testing::AssertionFailure() << "[" << i << "] " << actual[i] << ", expected " << expected[i];
  return ::testing::AssertionSuccess();
}

// True for an empty list too, so it proves something only together with a check of the size or the
// values.
bool allFinite(const std::vector<float> &values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Reads floats back from a GL buffer, with the offset in bytes but the length in floats. It uses
// the copy-read binding, which leaves the bindings for vertices and elements as they were.
std::vector<float> bufferContents(unsigned int buffer, uint64_t offset, std::size_t floats) {
  std::vector<float> data(floats);
  PimGlContext_perform([&](PimGlContextRef) {
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(offset), GLsizeiptr(4 * floats), data.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
  });
  return data;
}

// A latitude-longitude sphere of individual triangles, the poles shared by their fans.
Arrays sphere(PimPoint3d centre, float radius, int rings = 6, int segments = 8) {
  Arrays a;
  auto add = [&](float x, float y, float z) {
    a.positions.insert(a.positions.end(), {centre.x + radius * x, centre.y + radius * y, centre.z + radius * z});
  };
  // Vertex 0 is the north pole, then come rings - 1 rings of `segments` vertices, then the south
  // pole. With 6 rings and 8 segments that makes 1 + 5 * 8 + 1 = 42 vertices, and south is 41.
  add(0, 1, 0);
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double theta = M_PI * r / rings, phi = 2 * M_PI * s / segments;
      add(float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)), float(std::sin(theta) * std::sin(phi)));
    }
  add(0, -1, 0);
  const unsigned int south = unsigned(a.positions.size() / 3 - 1);
  // The remainder closes each ring: with 8 segments, at(1, 8) is at(1, 0), vertex 1, so no vertex
  // is doubled along the seam. The duplicates are left for PimMeshUtility_insertSeam() to make.
  auto at = [&](int r, int s) { return unsigned(1 + (r - 1) * segments + (s % segments)); };
  for (int s = 0; s < segments; ++s) a.elements.insert(a.elements.end(), {0u, at(1, s + 1), at(1, s)});
  // Each cell between two rings becomes two triangles. With the defaults that is 4 * 8 * 2 = 64,
  // and the pole fans add 8 each, 80 in all.
  for (int r = 1; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s)
      a.elements.insert(a.elements.end(),
                        {at(r, s), at(r, s + 1), at(r + 1, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
  for (int s = 0; s < segments; ++s) a.elements.insert(a.elements.end(), {at(rings - 1, s), at(rings - 1, s + 1), south});
  return a;
}

// --- normals ---

TEST_F(PimMeshUtilityTest, NormalsFollowTheWinding) {
  // Both cases use the same square; only the order of the corners differs, so the sign of z comes
  // from the winding alone.
  struct Case {
    const char *name;
    std::vector<unsigned int> elements;
    float z;
  } cases[] = {{"counter-clockwise", {2, 0, 1, 1, 3, 2}, 1}, {"clockwise", {2, 1, 0, 1, 2, 3}, -1}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Held mesh(make({{-.5f, -.5f, 0, .5f, -.5f, 0, -.5f, .5f, 0, .5f, .5f, 0}, {}, {}, {}, k.elements}));
    PimMeshUtility_calculateNormals(mesh);
    EXPECT_TRUE(Near(read(mesh).normals, {0, 0, k.z, 0, 0, k.z, 0, 0, k.z, 0, 0, k.z}));
  }
}

TEST_F(PimMeshUtilityTest, NormalsOfTheCubeAreItsFaceNormals) {
  // The cube's own normals serve as the expected result, and the copy is built without them. This
  // works because each face has its own four vertices, so nothing is averaged across an edge.
  Arrays withoutNormals = read(PimMesh_makeCube());
  const std::vector<float> faceNormals = withoutNormals.normals;
  withoutNormals.normals.clear();
  Held cube(make(withoutNormals));
  PimMeshUtility_calculateNormals(cube);
  EXPECT_TRUE(Near(read(cube).normals, faceNormals));
}

TEST_F(PimMeshUtilityTest, SharedVerticesAverageWithoutRenormalising) {
  // Two triangles folded at a right angle along the x axis: one faces +z, the other +y.
  Held mesh(make({{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, {}, {}, {0, 1, 2, 1, 0, 3}}));
  PimMeshUtility_calculateNormals(mesh);
  // Vertices 0 and 1 lie on the fold and get the mean of (0, 0, 1) and (0, 1, 0). The result (0,
  // 0.5, 0.5) is about 0.71 long and stays so. Vertices 2 and 3 belong to one triangle each and
  // keep its normal.
  EXPECT_TRUE(Near(read(mesh).normals, {0, .5f, .5f, 0, .5f, .5f, 0, 0, 1, 0, 1, 0}));
}

TEST_F(PimMeshUtilityTest, DegenerateAndUnusedVerticesGetNoDirection) {
  // Vertex 0 belongs to a proper triangle and to a degenerate one (all three corners on a line);
  // vertex 3 only to the degenerate one; vertices 4 and 5 to none.
  Held mesh(make({{0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 9, 9, 9, 5, 5, 5}, {}, {}, {}, {0, 1, 2, 0, 3, 1}}));
  PimMeshUtility_calculateNormals(mesh);
  const Arrays a = read(mesh);
  EXPECT_TRUE(allFinite(a.normals));
  // The degenerate triangle doesn't count in the average either: vertex 0 keeps (0, 0, 1), not
  // half of it. Vertices without a proper triangle get a zero vector, not NaN.
  EXPECT_TRUE(Near(a.normals, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PimMeshUtilityTest, NormalsWithoutElementsUseVertexTriples) {
  // Two triangles in order, then a trailing vertex that makes no triangle.
  Held mesh(make({{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 3, 3, 3}, {}, {}, {}, {}}));
  PimMeshUtility_calculateNormals(mesh);
  // Vertices 3 to 5 span (0, 0, 1) and (0, 1, 0), whose cross product is (-1, 0, 0). The seventh
  // vertex completes no triple and gets zero.
  EXPECT_TRUE(Near(read(mesh).normals, {0, 0, 1, 0, 0, 1, 0, 0, 1, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0}));
}

TEST_F(PimMeshUtilityTest, NormalsNeedIndividualTriangles) {
  Held strip(make({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {4, 4, 4, 4, 4, 4, 4, 4, 4}, {}, {}, {0, 1, 2}},
                  PimMesh_TriangleStrip));
  PimLogCapture log;
  PimMeshUtility_calculateNormals(strip);
  EXPECT_TRUE(log.contains(
      "PimMeshUtility_calculateNormals() requires element assembly method PimMesh_IndividualTriangles."));
  // The fours are no plausible result, so finding them again shows that a refused mesh keeps its
  // normals.
  EXPECT_EQ(read(strip).normals, std::vector<float>(9, 4.f));
}

TEST_F(PimMeshUtilityTest, NewNormalsReachTheCombinedBuffer) {
  Held mesh(make({{-.5f, -.5f, 0, .5f, -.5f, 0, -.5f, .5f, 0, .5f, .5f, 0}, {}, {0, 0, 1, 0, 0, 1, 1, 1}, {},
                  {2, 0, 1, 1, 3, 2}}));
  // The mesh starts without normals, so the operation has to make room for them in the combined
  // buffer and can't just overwrite old ones.
  ASSERT_EQ(mesh->normalOffset, 0u);
  PimMeshUtility_calculateNormals(mesh);
  unsigned int buffer = 0;
  uint64_t normalOffset = 0, textureCoordinateOffset = 0;
  PimMesh_getGPUBuffers(mesh, nullptr, &buffer, &normalOffset, &textureCoordinateOffset, nullptr, nullptr, nullptr);
  ASSERT_NE(buffer, 0u);
  // Four vertices of 3 floats at 4 bytes take 48 bytes. The normals therefore start after the
  // positions at 48, and the texture coordinates move behind them to 96.
  EXPECT_EQ(normalOffset, 48u);
  EXPECT_EQ(textureCoordinateOffset, 96u);
  EXPECT_TRUE(Near(bufferContents(buffer, normalOffset, 12), std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_TRUE(Near(bufferContents(buffer, textureCoordinateOffset, 8), {0, 0, 1, 0, 0, 1, 1, 1}));
}

TEST_F(PimMeshUtilityTest, MeshesKnownOnlyToTheGpuAreReadBackFirst) {
  Held source(PimMesh_copy(PimMesh_makeCube()));
  Held shallow(PimMesh_copyShallow(source));
  // A precondition of the test: with positions in CPU memory, nothing would have to be read back
  // from the GPU.
  ASSERT_EQ(shallow->positions, nullptr);
  PimMeshUtility_calculateNormals(shallow);
  EXPECT_TRUE(Near(read(shallow).normals, read(source).normals));
}

// --- bounds and planes ---

TEST_F(PimMeshUtilityTest, Bounds) {
  // The sevens mark the outputs, so that a value left unwritten is noticed.
  PimPoint3d min{7, 7, 7}, max{7, 7, 7};
  EXPECT_TRUE(PimMeshUtility_bounds(PimMesh_makeCube(), &min, &max));
  EXPECT_TRUE(Near({min.x, min.y, min.z, max.x, max.y, max.z}, {-.5f, -.5f, -.5f, .5f, .5f, .5f}));

  // A NaN is skipped by component, not by vertex: y comes from the second vertex alone, 2 to 2,
  // while the first one's x of 1 and z of 3 still count.
  Held offCentre(make({{1, NAN, 3, -4, 2, 8}, {}, {}, {}, {}}, PimMesh_Points));
  EXPECT_TRUE(PimMeshUtility_bounds(offCentre, &min, &max));
  EXPECT_TRUE(Near({min.x, min.y, min.z, max.x, max.y, max.z}, {-4, 2, 3, 1, 2, 8}));

  Held empty(make({}));
  for (PimMesh none : {PimMesh(nullptr), empty.get()}) {
    min = max = {7, 7, 7};
    EXPECT_FALSE(PimMeshUtility_bounds(none, &min, &max));
    EXPECT_TRUE(Near({min.x, max.x}, {7, 7}));  // nothing written
  }
}

TEST_F(PimMeshUtilityTest, BestPlane) {
  // The planes are 0 to 2 for +x, +y, +z and 3 to 5 for -x, -y, -z. The component with the largest
  // magnitude wins, but in these ties the choice falls on z: (1, 1, 0) gives 2 although its z is
  // 0, and (0, 2, -2) gives 5. A z of zero counts as positive.
  struct {
    PimPoint3d normal;
    int plane;
  } cases[] = {{{1, 1, 0}, 2},  {{-2, 1, 1}, 3}, {{0, -3, 1}, 4}, {{2, 1, 1}, 0},    {{0, 3, 1}, 1},
               {{0, 0, -1}, 5}, {{0, 0, 0}, 2},  {{1, 0, 1}, 2},  {{-1, -1, -1}, 5}, {{0, 2, -2}, 5}};
  for (const auto &k : cases)
    EXPECT_EQ(PimMeshUtility_calculateBestPlane(k.normal), k.plane)
        << k.normal.x << ", " << k.normal.y << ", " << k.normal.z;
}

// --- cubic texture coordinates ---

TEST_F(PimMeshUtilityTest, CubicCoordinatesProjectOnTheFacedPlane) {
  // One vertex per plane kind, inside the box (0, 0, 0) to (2, 4, 8).
  Held mesh(make({{0, 0, 0, 2, 4, 8, 1, 1, 2, 1, 3, 6, 2, 2, 4},
                  {0, 0, 1, 0, 0, -1, 1, 0, 0, 0, -1, 0, 0.2f, 0.9f, 0.4f},
                  {},
                  {},
                  {}},
                 PimMesh_Points));
  PimMeshUtility_calculateCubicUVs(mesh);
  // Positions are divided by the box's size, 2 by 4 by 8. Planes facing x use (z, y), those facing
  // y use (x, z) and those facing z use (x, y). The third vertex, (1, 1, 2) facing +x, gets (2 /
  // 8, 1 / 4); the fourth, (1, 3, 6) facing -y, gets (1 / 2, 6 / 8). The last normal is oblique
  // and goes by its largest part, y.
  EXPECT_TRUE(Near(read(mesh).textureCoordinates, {0, 0, 1, 1, .25f, .25f, .5f, .75f, 1, .5f}));
}

TEST_F(PimMeshUtilityTest, CubicCoordinatesOfFlatMeshesAreFinite) {
  // The quad's box has no depth, the line's no height either: a flat extent gives 0, not 0 / 0.
  Held quad(PimMesh_copy(PimMesh_makeQuad()));
  // The quad already maps its whole face, so the projection has to reproduce the coordinates it
  // came with.
  const std::vector<float> expected = read(quad).textureCoordinates;
  Held line(make({{0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {}, {}, {}}, PimMesh_LineStrip));
  PimMeshUtility_calculateCubicUVs(quad);
  PimMeshUtility_calculateCubicUVs(line);
  EXPECT_TRUE(Near(read(quad).textureCoordinates, expected));
  // The x values 0, 1, 2 are divided by the extent 2; the flat y direction contributes 0.
  EXPECT_TRUE(Near(read(line).textureCoordinates, {0, 0, .5f, 0, 1, 0}));
}

TEST_F(PimMeshUtilityTest, CubicCoordinatesOfTheCubeMapEachFaceWhole) {
  Held cube(PimMesh_copy(PimMesh_makeCube()));
  PimMeshUtility_calculateCubicUVs(cube);
  const Arrays a = read(cube);
  // Front faces +z: (x, y); right faces +x: (z, y), its first corner at z = 0.5.
  EXPECT_TRUE(Near({a.textureCoordinates.begin(), a.textureCoordinates.begin() + 8}, {0, 0, 1, 0, 0, 1, 1, 1}));
  EXPECT_TRUE(Near({a.textureCoordinates.begin() + 8, a.textureCoordinates.begin() + 16}, {1, 0, 0, 0, 1, 1, 0, 1}));
}

TEST_F(PimMeshUtilityTest, CubicCoordinatesPerTriangleShareOnePlane) {
  // Triangle 0's corners face x, x and z: on average x, so all three use (z, y). Triangle 1
  // faces z; vertex 2 is named by both and keeps the later one's; vertex 5 by neither.
  Held mesh(make({{0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1},
                  {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
                  {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8, 8},
                  {},
                  {0, 1, 2, 3, 4, 2}}));
  PimMeshUtility_calculateCubicUVsPerTriangle(mesh);
  // Triangle 0 projects on (z, y) and gives its corners (0, 0), (1, 0) and (1, 1). Triangle 1
  // projects on (x, y) and replaces the last of these, vertex 2, with (0, 1). Vertex 5 keeps its
  // old 8, 8, so the array is updated and not cleared.
  EXPECT_TRUE(Near(read(mesh).textureCoordinates, {0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 8, 8}));
}

TEST_F(PimMeshUtilityTest, CubicCoordinatesNeedNormals) {
  Held quad(PimMesh_copy(PimMesh_makeQuadWithoutNormals()));
  const float *before = quad->textureCoordinates;
  PimMeshUtility_calculateCubicUVs(quad);
  PimMeshUtility_calculateCubicUVsPerTriangle(quad);
  // The pointer is compared, not the values: without normals the array must not even be replaced.
  EXPECT_EQ(quad->textureCoordinates, before);

  // This mesh has normals but no elements. The version per triangle doesn't fall back to vertex
  // triples as PimMeshUtility_calculateNormals() does; it leaves the coordinates alone.
  Held unindexed(make({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {5, 5, 5, 5, 5, 5}, {}, {}}));
  PimMeshUtility_calculateCubicUVsPerTriangle(unindexed);
  EXPECT_EQ(read(unindexed).textureCoordinates, std::vector<float>(6, 5.f));
}

// --- compaction ---

TEST_F(PimMeshUtilityTest, RemovesVerticesBelowTheHighestReferencedOne) {
  Arrays a;
  for (int i = 0; i < 6; ++i) {
    a.positions.insert(a.positions.end(), {float(i), 0, 0});
    a.normals.insert(a.normals.end(), {0, 0, float(i)});
    a.textureCoordinates.insert(a.textureCoordinates.end(), {float(i), 1});
    a.colors.insert(a.colors.end(), {1, 1, 1, 1});
  }
  a.elements = {0, 2, 4};
  Held mesh(make(a));
  PimMeshUtility_removeUnusedVertices(mesh);
  const Arrays b = read(mesh);
  // Vertices 1 and 3 go, so 2 becomes 1 and 4 becomes 2.
  EXPECT_EQ(b.elements, (std::vector<unsigned int>{0, 1, 2}));
  EXPECT_TRUE(Near(b.positions, {0, 0, 0, 2, 0, 0, 4, 0, 0, 5, 0, 0}));  // 5 follows the highest
  EXPECT_TRUE(Near(b.normals, {0, 0, 0, 0, 0, 2, 0, 0, 4, 0, 0, 5}));
  EXPECT_TRUE(Near(b.textureCoordinates, {0, 1, 2, 1, 4, 1, 5, 1}));
  // The colours are not carried over, although the mesh had them.
  EXPECT_TRUE(b.colors.empty());
}

TEST_F(PimMeshUtilityTest, OutOfRangeElementsTakeTheirPrimitiveAlong) {
  // The whole primitive goes, not just the bad element, or the following ones would be grouped
  // wrongly. For the lines, (7, 1) is dropped; vertices 0, 2 and 4 remain in use and become 0, 1
  // and 2, so (4, 0) and (2, 4) turn into (2, 0) and (1, 2).
  struct Case {
    const char *name;
    PimMesh_ElementAssemblyMethod method;
    std::vector<unsigned int> elements, expected;
    unsigned int vertices;
  } cases[] = {
      // Vertices 0 to 4; the triangle naming 9 goes, and with it the only use of 3.
      {"triangles", PimMesh_IndividualTriangles, {0, 1, 2, 3, 9, 1, 4, 2, 0}, {0, 1, 2, 3, 2, 0}, 4},
      {"lines", PimMesh_IndividualLines, {4, 0, 7, 1, 2, 4}, {2, 0, 1, 2}, 3},
      {"points", PimMesh_Points, {4, 8, 1}, {1, 0}, 2},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Fifteen floats make five vertices. They may all lie at the origin because only the indices
    // matter here.
    Held mesh(make({std::vector<float>(15, 0.f), {}, {}, {}, k.elements}, k.method));
    PimLogCapture log;
    PimMeshUtility_removeUnusedVertices(mesh);
    EXPECT_TRUE(log.contains("Error: PimMeshUtility_removeUnusedVertices(): "));
    EXPECT_EQ(read(mesh).elements, k.expected);
    EXPECT_EQ(vertexCount(mesh), k.vertices);
  }
}

TEST_F(PimMeshUtilityTest, ElementsThatAllMissLeaveTheMeshAlone) {
  Held mesh(make({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {}, {3, 4, 5}}));
  PimLogCapture log;
  PimMeshUtility_removeUnusedVertices(mesh);
  EXPECT_TRUE(log.contains("no element refers to a vertex of the mesh"));
  // Dropping the only triangle would leave an empty mesh, so in this case the elements and
  // vertices stay as they were, bad indices included.
  EXPECT_EQ(read(mesh).elements, (std::vector<unsigned int>{3, 4, 5}));
  EXPECT_EQ(vertexCount(mesh), 3u);
}

// --- seam and spherical coordinates ---

// A triangle straddling the seam behind the centre (x < 0, z from -0.1 to 0.1), with a fourth,
// unused vertex that puts the centre of the bounds at the origin.
Arrays straddlingTriangle() {
  // Normals and texture coordinates differ from vertex to vertex, so a copy can be traced to the
  // vertex it was made from.
  return {{-1, 0, -.1f, -1, 0, .1f, -1, .5f, 0, 1, -.5f, 0},
          {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4},
          {.1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f},
          std::vector<float>(16, 1.f),
          {0, 1, 2}};
}

TEST_F(PimMeshUtilityTest, SeamDuplicatesOncePerCrossingEdge) {
  Held mesh(make(straddlingTriangle()));
  PimMeshUtility_insertSeam(mesh);
  const Arrays a = read(mesh);
  // Edge (0, 1) crosses and copies vertex 0 as 4; edge (2, 4) crosses again and copies 4 as 5.
  EXPECT_EQ(a.elements, (std::vector<unsigned int>{5, 1, 2}));
  // Four vertices and two copies. Vertex 4 stays in the arrays though no element names it any
  // more; inserting a seam doesn't compact the mesh.
  ASSERT_EQ(vertexCount(mesh), 6u);
  for (unsigned int copy : {4u, 5u}) {
    EXPECT_TRUE(Near({a.positions.begin() + 3 * copy, a.positions.begin() + 3 * copy + 3}, {-1, 0, -.1f}));
    EXPECT_TRUE(Near({a.normals.begin() + 3 * copy, a.normals.begin() + 3 * copy + 3}, {0, 0, 1}));
    EXPECT_TRUE(Near({a.textureCoordinates.begin() + 2 * copy, a.textureCoordinates.begin() + 2 * copy + 2},
                     {.1f, .2f}));
  }
  EXPECT_TRUE(a.colors.empty());
}

TEST_F(PimMeshUtilityTest, SeamLeavesPolesAndFrontEdgesAlone) {
  // A triangle in front (z > 0) and one behind from pole to pole: vertex 3 is behind the seam
  // and both its edges would cross it, but they end at poles.
  Held mesh(make({{0, 1, 0, -1, 0, .5f, 1, 0, .5f, -1, 0, -.5f, 0, -1, 0}, {}, {}, {}, {0, 1, 2, 0, 3, 4}}));
  PimMeshUtility_insertSeam(mesh);
  // No copies were added: a pole lies on the seam's axis and has no side of its own, so an edge
  // that ends there needs no split.
  EXPECT_EQ(vertexCount(mesh), 5u);
  EXPECT_EQ(read(mesh).elements, (std::vector<unsigned int>{0, 1, 2, 0, 3, 4}));
}

TEST_F(PimMeshUtilityTest, SphericalCoordinatesStayContinuousAcrossTheSeam) {
  Held mesh(make(straddlingTriangle()));
  PimMeshUtility_calculateSphericalUVs(mesh);
  const Arrays a = read(mesh);
  // The seam's leftover copy and the unused vertex below the highest reference are gone.
  ASSERT_EQ(vertexCount(mesh), 3u);
  // After the seam the triangle is (5, 1, 2). Compaction removes 0, 3 and 4, so 1, 2 and 5 become
  // 0, 1 and 2, which gives (2, 0, 1).
  EXPECT_EQ(a.elements, (std::vector<unsigned int>{2, 0, 1}));
  EXPECT_TRUE(Near(a.positions, {-1, 0, .1f, -1, .5f, 0, -1, 0, -.1f}));
  // The names use the old vertex numbers: u1 and u2 are now at vertices 0 and 1, and u0 belongs to
  // the copy of old vertex 0, now at 2.
  const float u1 = a.textureCoordinates[0], u2 = a.textureCoordinates[2], u0 = a.textureCoordinates[4];
  EXPECT_FLOAT_EQ(u0, 0);  // the copy continues below the wrap instead of jumping to the far edge
  EXPECT_GT(u2, u0);
  EXPECT_GT(u1, u2);
  // The two corners are 0.2 apart at a distance of 1 from the centre, about 11 degrees or 0.03 of
  // a turn. A triangle stretched across the whole texture would show a difference close to 1.
  EXPECT_LT(u1 - u0, 0.1f);
  EXPECT_FLOAT_EQ(a.textureCoordinates[3], 1);  // the highest point
  EXPECT_NEAR(a.textureCoordinates[1], a.textureCoordinates[5], 1e-6);
}

TEST_F(PimMeshUtilityTest, SphericalCoordinatesIgnoreWhereTheSphereIs) {
  Held atOrigin(make(sphere({0, 0, 0}, 1)));
  // Angles are taken from the centre of the bounds, not from the origin, so moving the sphere must
  // change neither the seam nor the coordinates. The tolerance is wider because the moved
  // positions are rounded differently.
  Held away(make(sphere({3, -2, 5}, 1)));
  PimMeshUtility_calculateSphericalUVs(atOrigin);
  PimMeshUtility_calculateSphericalUVs(away);
  const Arrays a = read(atOrigin), b = read(away);
  EXPECT_GT(a.positions.size(), sphere({0, 0, 0}, 1).positions.size());  // the seam's copies stay in use
  EXPECT_EQ(a.elements, b.elements);
  EXPECT_TRUE(Near(a.textureCoordinates, b.textureCoordinates, 1e-4f));
  for (float c : a.textureCoordinates) {
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 1);
  }
}

TEST_F(PimMeshUtilityTest, SphericalCoordinatesOfFlatOrCentredPointsAreFinite) {
  // A ring in the y = 0 plane (every v alike) and a point at the centre of the bounds: as points,
  // so there is no seam.
  Held ring(make({{1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0, -1, 0, 0, 0}, {}, {}, {}, {}}, PimMesh_Points));
  PimMeshUtility_calculateSphericalUVs(ring);
  // The raw u values of the ring, 0.5, 0.25, 0 and 0.75, are stretched to fill 0 to 1: dividing by
  // 0.75 gives 2/3, 1/3, 0 and 1.
  const Arrays a = read(ring);
  ASSERT_EQ(a.textureCoordinates.size(), 10u);
  EXPECT_TRUE(allFinite(a.textureCoordinates));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.textureCoordinates[2 * i + 1], 0) << i;  // flat: 0, not 0 / 0
  // The centre point looks nowhere and lands in the middle of u, with vertex 0 (u 0.5 of 0 to 0.75).
  EXPECT_TRUE(Near({a.textureCoordinates[0], a.textureCoordinates[2], a.textureCoordinates[4], a.textureCoordinates[6],
                    a.textureCoordinates[8]},
                   {2 / 3.f, 1 / 3.f, 0, 1, 2 / 3.f}));
}

// --- unsuitable input ---

TEST_F(PimMeshUtilityTest, NullAndEmptyMeshesAreLeftAlone) {
  Held empty(make({}));
  // One list runs the six operations through the same calls, so a new operation needs only an
  // entry here.
  const std::function<void(PimMesh)> operations[] = {
      PimMeshUtility_calculateNormals,       PimMeshUtility_calculateSphericalUVs,
      PimMeshUtility_insertSeam,             PimMeshUtility_removeUnusedVertices,
      PimMeshUtility_calculateCubicUVs,      PimMeshUtility_calculateCubicUVsPerTriangle};
  PimLogCapture log;
  for (const auto &operation : operations) {
    operation(nullptr);
    operation(empty);
    EXPECT_EQ(vertexCount(empty), 0u);
  }
  // Null and empty meshes count as nothing to do, not as errors, so the log must stay silent.
  EXPECT_EQ(log.count(), 0u);
}

TEST_F(PimMeshUtilityTest, ElementsBeyondTheVerticesAreNeverRead) {
  // Triangle (0, 1, 99) names a vertex that doesn't exist; triangle (0, 1, 2) is sound.
  struct Case {
    const char *name;
    std::function<void(PimMesh)> operation;
    const char *message;
  } cases[] = {
      {"normals", PimMeshUtility_calculateNormals,
       "Error: PimMeshUtility_calculateNormals(): 1 triangles refer to vertices beyond the vertex count (3)"},
      {"seam", PimMeshUtility_insertSeam,
       "Triangle indices are referencing out of bounds vertices. (0, 1, 99)  Vertex Count: 3"},
      {"spherical", PimMeshUtility_calculateSphericalUVs,
       "Triangle indices are referencing out of bounds vertices. (0, 1, 99)  Vertex Count: 3"},
      {"cubic per triangle", PimMeshUtility_calculateCubicUVsPerTriangle,
       "Error: PimMeshUtility_calculateCubicUVsPerTriangle(): 1 triangles refer to vertices beyond"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // The zero normals are there for the cubic case, which would otherwise stop for lack of
    // normals before it looked at a triangle.
    Held mesh(make({{0, 0, 0, 1, 0, 0, 0, 1, 0}, std::vector<float>(9, 0.f), {}, {}, {0, 1, 99, 0, 1, 2}}));
    PimLogCapture log;
    k.operation(mesh);
    EXPECT_TRUE(log.contains(k.message));
    // The sound triangle uses all three vertices, so compaction removes none, and the bad one must
    // not have caused a copy.
    EXPECT_EQ(vertexCount(mesh), 3u);
  }
}

TEST_F(PimMeshUtilityTest, MoreElementsThanTheElementBufferHoldsAreRefused) {
  Held source(PimMesh_copy(PimMesh_makeQuad()));
  Held shallow(PimMesh_copyShallow(source));
  // Only the count is changed, on a shallow copy whose elements have to come from the GPU buffer.
  // Trusting it would read 3 elements past the buffer's end, so the operation has to compare the
  // two first.
  shallow->elementCount = 9;  // the element buffer holds 6
  PimLogCapture log;
  PimMeshUtility_calculateNormals(shallow);
  EXPECT_TRUE(log.contains("Error: PimMeshUtility_calculateNormals(): the mesh counts 9 elements, but its element "
                           "buffer holds 6."));
  shallow->elementCount = 6;  // the mesh's own teardown trusts the count
}

}  // namespace
