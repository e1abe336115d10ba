/*
 * Tests mesh creation, upload, read-back, copying and text forms against a real GL context
 * supplied by the fixture. A mesh has optional CPU arrays and one combined GPU buffer, in which
 * positions come first, then normals, texture coordinates and colours, each as its own block. An
 * offset of 0 marks a missing block. GPU buffers are shared through pool counts, so several tests
 * compare those counts before and after a mesh is made, copied or changed. The built-in shapes are
 * singletons, while other meshes are held for the length of a scope.
 */
#include "type/PimMesh.h"

#include <barrier>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlPool.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"
#include "type/PimColor.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimPoint2d.h"
#include "tests/support/PimTestSupport.h"

namespace {

// Adds nothing to the fixture; TEST_F takes the class name as the name of the suite.
class PimMeshTest : public PimGlTest {};

using pim::test::taken;

using Held = pim::Held<PimMesh>;

// Reads a GPU buffer back as floats, inside the GL context. The byte count must be a multiple of
// 4: the vector is sized by whole floats, while GL writes the full number of bytes.
std::vector<float> bufferContents(unsigned int buffer, std::size_t bytes) {
  std::vector<float> data(bytes / 4);
  PimGlContext_perform([&](PimGlContextRef) {
    // The copy-read target leaves the vertex and element buffer bindings untouched.
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes), data.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
  });
  return data;
}

// Matrices are stored column by column, so entries 12 to 14 hold the translation.
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(PimMeshTest, UnitMeshesCountAndBound) {
  // Expected counts: six elements make the quad's two triangles, three make a single strip
  // triangle, and the cube's 36 make 12.
  struct {
    PimMesh mesh;
    unsigned long complete, primitives;
    unsigned int mode;
  } cases[] = {{PimMesh_makeQuad(), 6, 2, GL_TRIANGLES},
               {PimMesh_makeQuadWithoutNormals(), 6, 2, GL_TRIANGLES},
               {PimMesh_makeEquilateralTriangle(), 3, 1, GL_TRIANGLE_STRIP},
               {PimMesh_makeCube(), 36, 12, GL_TRIANGLES}};
  for (const auto &k : cases) {
    EXPECT_EQ(PimMesh_getCompleteElementCount(k.mesh), k.complete);
    EXPECT_EQ(PimMesh_getSplitPrimitiveCount(k.mesh), k.primitives);
    EXPECT_EQ(PimMesh_getGlMode(k.mesh), k.mode);
    EXPECT_EQ(PimMesh_getFaceCulling(k.mesh), 1);
    EXPECT_NE(k.mesh->combinedBuffer, 0u);  // uploaded before it's handed out
  }
  // Each call hands out the same mesh. The release that follows must not destroy it, because later
  // calls still return it.
  EXPECT_EQ(PimMesh_makeQuad(), PimMesh_makeQuad());
  PimRelease(PimMesh_makeQuad());  // a singleton: ignored
  EXPECT_NE(PimMesh_makeQuad()->normals, nullptr);
  EXPECT_EQ(PimMesh_makeQuadWithoutNormals()->normals, nullptr);
  // Positions start at byte 0, so no other block can begin there and 0 is free to mean missing.
  EXPECT_EQ(PimMesh_makeQuadWithoutNormals()->normalOffset, 0u);

  // The triangle has side 1 and its centroid at the origin: the top vertex is at 1/√3 = 0.57735
  // and the base at half that distance below. Each vertex takes three floats.
  const float *t = PimMesh_makeEquilateralTriangle()->positions;
  EXPECT_NEAR(t[0], 0, 1e-6);
  EXPECT_NEAR(t[1], 0.57735, 1e-5);
  EXPECT_NEAR(t[3], -0.5, 1e-6);
  EXPECT_NEAR(t[4], -0.288675, 1e-6);
  EXPECT_NEAR(t[6], 0.5, 1e-6);

  float matrix[16];
  // The bounds function takes a non-const matrix, and the translation is changed below, so the
  // test works on its own copy.
  std::memcpy(matrix, identity, sizeof matrix);
  PimBox box = PimMesh_bounds(PimMesh_makeCube(), matrix);
  EXPECT_TRUE(PimPoint3d_areEqual(box.center, PimPoint3d_make(0, 0, 0)));
  EXPECT_TRUE(PimPoint3d_areEqual(box.size, PimPoint3d_make(1, 1, 1)));
  // Entry 12 is the x translation, so the box's centre moves to 2.
  matrix[12] = 2;
  box = PimMesh_bounds(PimMesh_makeCube(), matrix);
  EXPECT_TRUE(PimPoint3d_areEqual(box.center, PimPoint3d_make(2, 0, 0)));
  box = PimMesh_bounds(nullptr, matrix);
  EXPECT_TRUE(PimPoint3d_areEqual(box.size, PimPoint3d_make(0, 0, 0)));
}

TEST_F(PimMeshTest, TheCubesBufferHoldsItsFacesInOrder) {
  PimMesh cube = PimMesh_makeCube();
  unsigned int vertices = 0, elements = 0, buffer = 0, elementBuffer = 0;
  uint64_t normals = 0, coordinates = 0, colors = 0;
  PimMesh_getGPUBuffers(cube, &vertices, &buffer, &normals, &coordinates, &colors, &elements, &elementBuffer);
  // Six faces with four vertices each make 24, since corners aren't shared between faces, and six
  // elements per face make 36. Normals follow 24 positions of 12 bytes, and texture coordinates
  // follow both blocks.
  EXPECT_EQ(vertices, 24u);
  EXPECT_EQ(elements, 36u);
  EXPECT_EQ(normals, 24u * 12);
  EXPECT_EQ(coordinates, 24u * 24);
  EXPECT_EQ(colors, 0u);
  std::vector<float> data = bufferContents(buffer, cube->combinedBufferSize);
  // The right face's second vertex, its normal and its texture coordinate.
  EXPECT_EQ(std::vector<float>(data.begin() + 5 * 3, data.begin() + 6 * 3), (std::vector<float>{.5f, -.5f, -.5f}));
  // The normals start at float 72 (24 × 3) and the texture coordinates at float 144, with two
  // floats per vertex. Vertex 5 is the second of the second face.
  EXPECT_EQ(std::vector<float>(data.begin() + 72 + 5 * 3, data.begin() + 72 + 6 * 3), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(std::vector<float>(data.begin() + 144 + 5 * 2, data.begin() + 144 + 6 * 2), (std::vector<float>{1, 0}));
  std::vector<unsigned int> order(36);
  PimGlContext_perform([&](PimGlContextRef) {
    glBindBuffer(GL_COPY_READ_BUFFER, elementBuffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, 36 * 4, order.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
  });
  // Elements 6 to 11 belong to the second face and use only its vertices, 4 to 7, as two triangles
  // that share the edge from 5 to 6.
  EXPECT_EQ(std::vector<unsigned int>(order.begin() + 6, order.begin() + 12),
            (std::vector<unsigned int>{6, 4, 5, 5, 7, 6}));
}

TEST_F(PimMeshTest, PositionsAndColoursMakeTwoBlocks) {
  const unsigned int n = 5;
  float *positions, *colors;
  // A null output pointer asks for no array of that kind.
  PimMesh_allocateCPUBuffers(n, &positions, nullptr, nullptr, &colors, 0, nullptr);
  for (unsigned int i = 0; i < 3 * n; ++i) positions[i] = float(i);
  for (unsigned int i = 0; i < 4 * n; ++i) colors[i] = float(i) / 100;
  // The mesh keeps the arrays passed to it, so the test doesn't free them and can still compare
  // against them below.
  Held held(PimMesh_makeFromCPUBuffers(n, positions, nullptr, nullptr, colors, 0, nullptr, PimMesh_Points));
  // Positions take 12 bytes per vertex and colours 16. Five vertices put the colours at byte 60
  // and make the buffer 140 bytes long.
  EXPECT_EQ(held->colorOffset, 12u * n);
  EXPECT_EQ(held->combinedBufferSize, 28u * n);
  EXPECT_EQ(held->normalOffset, 0u);
  EXPECT_EQ(held->textureCoordinateOffset, 0u);
  EXPECT_EQ(PimMesh_getElementBufferSize(held), 0u);
  EXPECT_NE(held->elementBuffer, 0u);  // a pooled buffer of size 0 even so
  std::vector<float> data = bufferContents(held->combinedBuffer, 28 * n);
  EXPECT_EQ(0, std::memcmp(data.data(), positions, 12 * n));
  EXPECT_EQ(0, std::memcmp(data.data() + 3 * n, colors, 16 * n));
  EXPECT_EQ(taken(PimMesh_getSummary(held)),
            "<div>5 vertices, 5 points</div><div>with first position (0, 1, 2)</div><div>\u2713 positions</div>"
            "<div>\u25fb normals</div><div>\u25fb texture coordinates</div><div>\u2713 vertex colors</div>");
}

TEST_F(PimMeshTest, AMeshMadeFromGpuBuffersReadsBackWhatIsMissingOnce) {
  PimMesh source = PimMesh_makeQuad();
  unsigned int buffer = source->combinedBuffer, elements = source->elementBuffer;
  // The new mesh releases one count of each buffer when it ends. Without these two retains it
  // would use up the counts that belong to the quad.
  PimGlPool_retain(buffer);  // the counts the new mesh takes over
  PimGlPool_retain(elements);
  Held held(PimMesh_makeFromGPUBuffers(4, buffer, source->combinedBufferSize, source->normalOffset,
                                       source->textureCoordinateOffset, source->colorOffset, 6, elements,
                                       source->elementBufferSize, PimMesh_IndividualTriangles));
  EXPECT_EQ(held->positions, nullptr);

  // Many threads ask for the CPU arrays at once: one read-back, the same arrays for all.
  constexpr int threads = 8;
  // Each thread writes only its own slot, so the results need no lock.
  std::vector<std::vector<void *>> seen(threads);
  // Holds every thread until all have started, so that their first requests really overlap.
  std::barrier start(threads);
  std::vector<std::thread> workers;
  // The thread number is captured by value, because the loop changes it while the threads are
  // running.
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      unsigned int vertices = 0, count = 0;
      float *p = nullptr, *nrm = nullptr, *st = nullptr, *c = nullptr;
      unsigned int *e = nullptr;
      // Odd threads ask for the arrays directly and even ones ask for the bounds, which need the
      // positions, so both ways into the read-back compete.
      if (t % 2)
        PimMesh_getCPUBuffers(held, &vertices, &p, &nrm, &st, &c, &count, &e);
      else
        PimMesh_bounds(held, const_cast<float *>(identity));
      PimMesh_getCPUBuffers(held, &vertices, &p, &nrm, &st, &c, &count, &e);
      seen[t] = {p, nrm, st, c, e};
    });
  for (auto &w : workers) w.join();
  // Equal pointers, not just equal contents: a second read-back would have produced other arrays.
  for (int t = 0; t < threads; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_EQ(seen[0][3], nullptr);  // no colours on the GPU either
  // Sizes for the quad: four vertices with 12 bytes of position, 12 of normal and 8 of texture
  // coordinate, and six elements of 4 bytes.
  EXPECT_EQ(0, std::memcmp(held->positions, source->positions, 48));
  EXPECT_EQ(0, std::memcmp(held->normals, source->normals, 48));
  EXPECT_EQ(0, std::memcmp(held->textureCoordinates, source->textureCoordinates, 32));
  EXPECT_EQ(0, std::memcmp(held->elements, source->elements, 24));
}

TEST_F(PimMeshTest, CopiesShareTheBuffersThroughTheirCounts) {
  float *positions, *coordinates, *colors;
  PimMesh_allocateCPUBuffers(3, &positions, nullptr, &coordinates, &colors, 0, nullptr);
  for (int i = 0; i < 9; ++i) positions[i] = float(i);
  for (int i = 0; i < 6; ++i) coordinates[i] = float(i) / 6;
  for (int i = 0; i < 12; ++i) colors[i] = float(i) / 12;
  Held original(PimMesh_makeFromCPUBuffers(3, positions, nullptr, coordinates, colors, 0, nullptr,
                                           PimMesh_TriangleFan));
  // Primitive size and face culling aren't part of the buffers, so the copy has to carry them over
  // by itself.
  PimMesh_setPrimitiveSize(original, 3);
  PimMesh_setFaceCulling(original, 2);
  unsigned int buffer = original->combinedBuffer;
  {
    Held copy(PimMesh_copy(original));
    // A full copy has its own CPU arrays with the same contents, but refers to the same GPU
    // buffer.
    EXPECT_NE(copy->textureCoordinates, coordinates);
    EXPECT_EQ(0, std::memcmp(copy->textureCoordinates, coordinates, 24));
    EXPECT_EQ(0, std::memcmp(copy->colors, colors, 48));
    EXPECT_EQ(copy->combinedBuffer, buffer);
    EXPECT_EQ(PimMesh_getPrimitiveSize(copy), 3);
    EXPECT_EQ(PimMesh_getFaceCullingGL(copy), unsigned(GL_FRONT));
    // The shallow copy takes no CPU arrays, but it still counts as a user of the buffer.
    Held shallow(PimMesh_copyShallow(original));
    EXPECT_EQ(shallow->positions, nullptr);
    // One count each for the original, the full copy and the shallow copy. The end of the scope
    // gives two of them back.
    EXPECT_EQ(PimGlPool_getCount(buffer), 3);
  }
  EXPECT_EQ(PimGlPool_getCount(buffer), 1);
  EXPECT_EQ(PimMesh_copy(nullptr), nullptr);
}

TEST_F(PimMeshTest, RemovingTextureCoordinatesKeepsTheBuffer) {
  Held plane(PimMesh_makePlane(3, 2));
  uint32_t size = plane->combinedBufferSize;
  EXPECT_NE(plane->textureCoordinateOffset, 0u);
  PimMesh_removeTextureCoordinates(plane);
  EXPECT_EQ(plane->textureCoordinateOffset, 0u);
  EXPECT_EQ(plane->textureCoordinates, nullptr);
  // Only the offset is cleared. The block's bytes stay in the buffer, so the size doesn't change.
  EXPECT_EQ(plane->combinedBufferSize, size);
}

TEST_F(PimMeshTest, PlanesClampTheirCounts) {
  // Both counts are raised to at least 2, and every cell has six elements: 0 by 0 becomes 2 by 2
  // with one cell, and 1 by 5 becomes 2 by 5 with 10 vertices and 4 cells, so 24 elements.
  struct {
    unsigned int columns, rows, vertices, elements;
  } cases[] = {{0, 0, 4, 6}, {1, 5, 10, 24}, {3, 2, 6, 12}};
  for (const auto &k : cases) {
    Held plane(PimMesh_makePlane(k.columns, k.rows));
    EXPECT_EQ(plane->vertexCount, k.vertices);
    EXPECT_EQ(plane->elementCount, k.elements);
    // With one column, a spacing of 1 / (columns - 1) would divide by zero. Finite positions show
    // that the clamped count is the one used.
    for (unsigned int i = 0; i < 3 * k.vertices; ++i) EXPECT_TRUE(std::isfinite(plane->positions[i]));
  }
  Held plane(PimMesh_makePlane(3, 2));
  const float *p = plane->positions;
  EXPECT_EQ(std::vector<float>(p, p + 6), (std::vector<float>{-.5f, -.5f, 0, 0, -.5f, 0}));
  // Vertices run along a row first, so with three columns the second row starts at 3. The first
  // cell uses 0, 1, 3 and 4.
  EXPECT_EQ(std::vector<unsigned int>(plane->elements, plane->elements + 6),
            (std::vector<unsigned int>{3, 0, 1, 1, 4, 3}));
  // Vertex 5 is the last one, at the far end of its row, where the first texture coordinate
  // reaches 1.
  EXPECT_EQ(plane->textureCoordinates[2 * 5], 1.f);
}

TEST_F(PimMeshTest, PointMeshes) {
  PimList_PimPoint2d points = PimListCreate_PimPoint2d();
  PimList_PimPoint2d_retain(points);
  // y is -i, so a value read back at the wrong offset would show. The z coordinate, which the
  // points don't have, must come out as 0.
  for (int i = 0; i < 7; ++i) PimListAppendValue_PimPoint2d(points, PimPoint2d{float(i), float(-i)});
  PimList_PimColor none = nullptr;
  {
    // Seven points hold two whole triangles, so the seventh is dropped and six vertices remain.
    Held triangles(PimMesh_make_PimPoint2d(points, none, PimMesh_IndividualTriangles, 0));
    EXPECT_EQ(triangles->vertexCount, 6u);
    EXPECT_EQ(triangles->elementCount, 0u);
    EXPECT_EQ(triangles->colors, nullptr);
    EXPECT_EQ(triangles->positions[3 * 5 + 1], -5.f);
    EXPECT_EQ(triangles->positions[3 * 5 + 2], 0.f);
  }
  PimList_PimPoint2d two = PimListSubset_PimPoint2d(points, 1, 2);
  PimList_PimPoint2d_retain(two);
  // Two points can't form a triangle, so no mesh is made.
  EXPECT_EQ(PimMesh_make_PimPoint2d(two, none, PimMesh_TriangleStrip, 0), nullptr);

  PimList_PimColor colors = PimListCreate_PimColor();
  PimList_PimColor_retain(colors);
  PimListAppendValue_PimColor(colors, PimColor_makeWithRGBA(1, 0, 0, 1));
  PimListAppendValue_PimColor(colors, PimColor_makeWithRGBA(0, 0, 1, .5));
  PimList_PimPoint2d three = PimListSubset_PimPoint2d(points, 1, 3);
  PimList_PimPoint2d_retain(three);
  {
    Held mesh(PimMesh_make_PimPoint2d(three, colors, PimMesh_Points, 4));
    EXPECT_EQ(PimMesh_getPrimitiveSize(mesh), 4);
    const float *c = mesh->colors;
    // Colours are stored with the alpha multiplied in: (0, 0, 1, 0.5) becomes (0, 0, 0.5, 0.5).
    // The third point has no colour of its own and repeats the last one.
    EXPECT_EQ(std::vector<float>(c, c + 12), (std::vector<float>{1, 0, 0, 1, 0, 0, .5f, .5f, 0, 0, .5f, .5f}));
  }
  PimList_PimPoint2d_release(three);
  PimList_PimPoint2d_release(two);
  PimList_PimColor_release(colors);
  PimList_PimPoint2d_release(points);
}

TEST_F(PimMeshTest, Counts) {
  // Complete counts drop leftovers: 7 elements hold 6 for triangles. Splitting turns strips and
  // fans into separate primitives, so a fan of 5 gives 3 triangles with 9 vertices and a line
  // strip of 4 gives 3 lines with 6. Methods that are already separate keep the raw count,
  // leftovers included, so 7 stays 7.
  struct {
    PimMesh_ElementAssemblyMethod method;
    unsigned int count;
    unsigned long complete, primitives, vertices;
  } cases[] = {{PimMesh_TriangleStrip, 1, 0, 0, 0},     {PimMesh_TriangleFan, 5, 5, 3, 9},
               {PimMesh_IndividualTriangles, 7, 6, 2, 7}, {PimMesh_IndividualLines, 5, 4, 2, 5},
               {PimMesh_LineStrip, 1, 0, 0, 0},         {PimMesh_LineStrip, 4, 4, 3, 6},
               {PimMesh_Points, 3, 3, 3, 3}};
  for (const auto &k : cases) {
    unsigned int *elements;
    PimMesh_allocateCPUBuffers(0, nullptr, nullptr, nullptr, nullptr, k.count, &elements);
    // The mesh has a single vertex, so every element has to point at vertex 0.
    for (unsigned int i = 0; i < k.count; ++i) elements[i] = 0;
    Held mesh(PimMesh_makeFromCPUBuffers(1, static_cast<float *>(std::calloc(3, 4)), nullptr, nullptr, nullptr,
                                         k.count, elements, k.method));
    EXPECT_EQ(PimMesh_getCompleteElementCount(mesh), k.complete) << k.method << " " << k.count;
    EXPECT_EQ(PimMesh_getSplitPrimitiveCount(mesh), k.primitives) << k.method << " " << k.count;
    EXPECT_EQ(PimMesh_getSplitVertexCount(mesh), k.vertices) << k.method << " " << k.count;
  }
  // The capture has to exist before the call below, which logs the unknown method and returns 0.
  PimLogCapture log;
  EXPECT_EQ(PimMesh_getCompleteElementCountInternal(9, PimMesh_ElementAssemblyMethod(8)), 0u);
  EXPECT_TRUE(log.contains("Error: Unknown submesh element assembly method: 8"));
}

TEST_F(PimMeshTest, ReplacingTheCpuArraysUploadsAgain) {
  float *positions;
  PimMesh_allocateCPUBuffers(3, &positions, nullptr, nullptr, nullptr, 0, nullptr);
  for (int i = 0; i < 9; ++i) positions[i] = 1;
  Held mesh(PimMesh_makeFromCPUBuffers(3, positions, nullptr, nullptr, nullptr, 0, nullptr, PimMesh_IndividualLines));
  // Kept so that the pool can be asked about the old buffer once the mesh has replaced it.
  unsigned int before = mesh->combinedBuffer;
  for (int i = 0; i < 9; ++i) positions[i] = 7;  // edited in place and given back
  float *normals;
  PimMesh_allocateCPUBuffers(3, nullptr, &normals, nullptr, nullptr, 0, nullptr);
  for (int i = 0; i < 9; ++i) normals[i] = 0.5f;
  // The positions pointer is the one the mesh already holds, so the call must keep that array and
  // not free it as the old one, while the new values still have to reach the GPU.
  PimMesh_setCPUBuffers(mesh, 3, positions, normals, nullptr, nullptr, 0, nullptr);
  // The mesh was the only user, so replacing the buffer brings its count to 0.
  EXPECT_EQ(PimGlPool_getCount(before), 0);
  EXPECT_EQ(mesh->positions, positions);
  EXPECT_EQ(mesh->normalOffset, 36u);
  // Three vertices give 36 bytes of positions and then 36 of normals, so float 9 is the first
  // normal.
  std::vector<float> data = bufferContents(mesh->combinedBuffer, 72);
  EXPECT_EQ(data[0], 7.f);
  EXPECT_EQ(data[9], 0.5f);
}

TEST_F(PimMeshTest, SerialFormsAndNames) {
  Held plane(PimMesh_makePlane(2, 2));
  // The text form carries the mesh's address, so reading it returns the same mesh and not a copy.
  EXPECT_EQ(PimMesh_makeFromString(taken(PimMesh_getString(plane)).c_str()), plane);
  EXPECT_EQ(PimMesh_makeFromString(taken(PimMesh_getInterprocessString(PimMesh_makeCube())).c_str()), PimMesh_makeCube());
  int notAMesh = 0;
  // The address is real but belongs to an integer, so the reader has to check it against the
  // meshes it knows before using it.
  std::string bogus = "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(&notAMesh)) + "}";
  EXPECT_EQ(PimMesh_makeFromString(bogus.c_str()), nullptr);
  EXPECT_EQ(PimMesh_makeFromString("{}"), nullptr);
  EXPECT_EQ(PimMesh_getJson(nullptr), nullptr);

  EXPECT_EQ(taken(PimMesh_getSummary(nullptr)), "Empty mesh");
  // A mesh with no vertices is a real object with its own summary, different from the one for
  // null.
  Held empty(PimMesh_makeFromCPUBuffers(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, PimMesh_Points));
  EXPECT_EQ(taken(PimMesh_getSummary(empty)), "Mesh without any vertices");
  EXPECT_FALSE(PimMesh_isPopulated(empty));
  EXPECT_EQ(taken(PimMesh_getSummary(PimMesh_makeQuad())),
            "<div>4 vertices, 2 triangles</div><div>with first position (-0.5, -0.5, 0)</div><div>\u2713 positions</div>"
            "<div>\u2713 normals</div><div>\u2713 texture coordinates</div><div>\u25fb vertex colors</div>");

  // "fan" isn't a known name, and an unknown name reads as individual triangles.
  EXPECT_EQ(PimMesh_elementAssemblyMethodFromCString("fan"), PimMesh_IndividualTriangles);
  EXPECT_EQ(PimMesh_elementAssemblyMethodFromCString("lineStrip"), PimMesh_LineStrip);
  EXPECT_STREQ(PimMesh_cStringForElementAssemblyMethod(PimMesh_Points), "points");
  // In the other direction there's no fallback: a number without a method gives a null string.
  EXPECT_EQ(PimMesh_cStringForElementAssemblyMethod(PimMesh_ElementAssemblyMethod(6)), nullptr);
  EXPECT_EQ(PimMesh_getGlMode(nullptr), 0u);
}

}  // namespace
