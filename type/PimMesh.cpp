/*
 * Keeps a mesh's geometry in two forms, malloc'd CPU arrays and a pair of pooled GL buffers, and
 * makes one from the other on demand. Meshes made from arrays are uploaded at once; meshes made
 * from buffers get their arrays when someone asks for them. The mesh's lock guards both
 * directions, and a combined buffer of 0 means that an upload is due. Quad, triangle and cube are
 * shared meshes built once. The JSON form holds an address, not geometry, and is checked against
 * the meshes alive in this process.
 */
#include "type/PimMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlPool.h"
#include "type/PimColor.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimPoint2d.h"
#include "type/list/PimList_PimPoint3d.h"

const char *PimMesh__moduleDetails =
    "{ \"title\" : \"Mesh\", \"description\" : \"A 3D shape represented by a set of vertices with associated "
    "normals and other per-vertex data.\", \"keywords\" : [ \"mesh\", \"vertex\", \"geometry\", \"shape\" ], "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimBox\", \"PimColor\", \"PimPoint2d\", \"PimPoint3d\", "
    "\"PimList_PimColor\", \"PimList_PimPoint2d\", \"PimList_PimPoint3d\", \"PimGlContext\", \"PimGlPool\" ] }";

namespace {

// Runs when a mesh registered with it dies. The arrays go to free, so arrays given to a mesh must
// come from malloc, as those of PimMesh_allocateCPUBuffers do. The GL buffers may be shared with
// copies, so the mesh gives up its own hold and doesn't delete them.
void freeMesh(void *record) {
  auto *mesh = static_cast<PimMesh>(record);
  std::free(mesh->positions);
  std::free(mesh->normals);
  std::free(mesh->textureCoordinates);
  std::free(mesh->colors);
  std::free(mesh->elements);
  PimGlPool_release(0, mesh->combinedBufferSize, mesh->combinedBuffer);
  PimGlPool_release(1, mesh->elementBufferSize, mesh->elementBuffer);
  delete mesh;
}

PimMesh newMesh(unsigned int vertexCount, unsigned int elementCount, PimMesh_ElementAssemblyMethod method) {
  // The empty braces zero the plain fields, so a new mesh starts without arrays or buffers, the
  // state that upload and download test for.
  auto *mesh = new PimMesh_struct{};
  mesh->vertexCount = vertexCount;
  mesh->elementCount = elementCount;
  mesh->elementAssemblyMethod = method;
  // 1 culls back faces, see PimMesh_getFaceCullingGL.
  mesh->faceCulling = 1;
  return mesh;
}

template <class T>
T *copyArray(const T *source, std::size_t count) {
  // Null means that the mesh lacks this array, and the copy must lack it too. An array that is
  // present but empty still gets room for one item, because malloc(0) may return null and the copy
  // would then seem to lack it.
  if (!source) return nullptr;
  T *copy = static_cast<T *>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(T)));
  if (copy && count) std::memcpy(copy, source, count * sizeof(T));
  return copy;
}

// Mirrors the CPU arrays into pooled buffers; the caller holds the mesh's lock.
void upload(PimMesh mesh) {
  // An existing buffer is taken to be up to date, so whoever changes the arrays must reset it
  // first, as PimMesh_setCPUBuffers does.
  if (mesh->combinedBuffer) return;
  PimGlContext_perform([&](PimGlContextRef context) {
    // The element-buffer binding goes into this vertex array, not into one of the caller's.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    const uint64_t n = mesh->vertexCount;
    // The buffer holds whole blocks one after another, not interleaved vertices: positions at 12
    // bytes per vertex, normals at 12, texture coordinates at 8, colors at 16. Four vertices with
    // normals and texture coordinates put normals at 48 and texture coordinates at 96, 128 bytes
    // in all. Positions come first, so an offset of 0 is free to mean that the block is absent.
    uint64_t size = 12 * n;
    mesh->normalOffset = mesh->normals ? size : 0;
    size += mesh->normals ? 12 * n : 0;
    mesh->textureCoordinateOffset = mesh->textureCoordinates ? size : 0;
    size += mesh->textureCoordinates ? 8 * n : 0;
    mesh->colorOffset = mesh->colors ? size : 0;
    size += mesh->colors ? 16 * n : 0;
    mesh->combinedBufferSize = static_cast<uint32_t>(size);

    // The vector starts zeroed, so a mesh without positions uploads zeros there, not stray memory.
    std::vector<unsigned char> block(size);
    // A mesh without vertices has no block to copy into.
    if (mesh->positions && n) std::memcpy(block.data(), mesh->positions, 12 * n);
    if (mesh->normals && n) std::memcpy(block.data() + mesh->normalOffset, mesh->normals, 12 * n);
    if (mesh->textureCoordinates && n)
      std::memcpy(block.data() + mesh->textureCoordinateOffset, mesh->textureCoordinates, 8 * n);
    if (mesh->colors && n) std::memcpy(block.data() + mesh->colorOffset, mesh->colors, 16 * n);

    mesh->combinedBuffer = PimGlPool_use(context, 0, size);
    // This hold is the one that freeMesh or PimMesh_setCPUBuffers later releases.
    PimGlPool_retain(mesh->combinedBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->combinedBuffer);
    // Writes into the storage the pooled buffer already has; glBufferData would replace that
    // storage.
    if (size) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), block.data());

    // Four bytes per index.
    mesh->elementBufferSize = 4 * mesh->elementCount;
    mesh->elementBuffer = PimGlPool_use(context, 1, mesh->elementBufferSize);
    PimGlPool_retain(mesh->elementBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->elementBuffer);
    if (mesh->elementBufferSize && mesh->elements)
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, mesh->elementBufferSize, mesh->elements);

    // The array-buffer binding belongs to the context, not to the vertex array, so it has to be
    // cleared by itself. The element binding goes away with the vertex array, which is unbound
    // before it is deleted.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    PimGlContext_flush(context);  // the buffers go to other contexts' vertex arrays
  });
}

// Reads back whichever CPU arrays are missing; the caller holds the mesh's lock.
void download(PimMesh mesh) {
  // Without a combined buffer there is nothing to read from.
  if (!mesh->combinedBuffer) return;
  // An array counts as missing when the CPU lacks it and a nonzero offset says that the buffer has
  // it. Positions have no such offset, as they always start the buffer.
  bool missing = !mesh->positions || (!mesh->normals && mesh->normalOffset) ||
                 (!mesh->textureCoordinates && mesh->textureCoordinateOffset) || (!mesh->colors && mesh->colorOffset) ||
                 (!mesh->elements && mesh->elementBuffer && mesh->elementBufferSize);
  // Leaves before any GL work, so repeated calls on a complete mesh don't wait for the GPU.
  if (!missing) return;
  const uint64_t n = mesh->vertexCount;
  PimGlContext_perform([&](PimGlContextRef) {
    // Binding points that no vertex array records.
    std::vector<unsigned char> block(mesh->combinedBufferSize);
    glBindBuffer(GL_COPY_READ_BUFFER, mesh->combinedBuffer);
    if (!block.empty()) glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(block.size()), block.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    // Skips an array that already exists, since a caller may hold its pointer or have edited it.
    // It also skips a block that would run past the buffer: 100 vertices with normals at offset
    // 1200 need 2400 bytes, and with fewer the array stays null.
    auto fill = [&](float **array, uint64_t offset, uint64_t bytesPerVertex) {
      if (*array || offset + bytesPerVertex * n > block.size()) return;
      *array = static_cast<float *>(std::malloc(std::max<uint64_t>(bytesPerVertex * n, 1)));
      // Copies nothing for a mesh without vertices, though the array still becomes non-null and
      // isn't fetched again.
      if (*array && n) std::memcpy(*array, block.data() + offset, bytesPerVertex * n);
    };
    fill(&mesh->positions, 0, 12);
    if (mesh->normalOffset) fill(&mesh->normals, mesh->normalOffset, 12);
    if (mesh->textureCoordinateOffset) fill(&mesh->textureCoordinates, mesh->textureCoordinateOffset, 8);
    if (mesh->colorOffset) fill(&mesh->colors, mesh->colorOffset, 16);
    // Indices live in their own buffer and are read back by its size in bytes, not by the element
    // count.
    if (!mesh->elements && mesh->elementBuffer && mesh->elementBufferSize) {
      mesh->elements = static_cast<uint32_t *>(std::malloc(mesh->elementBufferSize));
      glBindBuffer(GL_COPY_READ_BUFFER, mesh->elementBuffer);
      glGetBufferSubData(GL_COPY_READ_BUFFER, 0, mesh->elementBufferSize, mesh->elements);
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
  });
}

// The mesh takes over the arrays without copying them, so the caller must not free them
// afterwards. Any array but the positions may be null, and the mesh then goes without it.
PimMesh makeFromCPUBuffers(unsigned int vertexCount, float *positions, float *normals, float *textureCoordinates,
                           float *colors, unsigned int elementCount, unsigned int *elements,
                           PimMesh_ElementAssemblyMethod method, bool singleton) {
  PimMesh mesh = newMesh(vertexCount, elementCount, method);
  mesh->positions = positions;
  mesh->normals = normals;
  mesh->textureCoordinates = textureCoordinates;
  mesh->colors = colors;
  mesh->elements = elements;
  // Singletons are registered without freeMesh, which is why PimMesh_makeFromJson has to test for
  // them separately.
  if (singleton)
    PimRegisterSingleton(mesh);
  else
    PimRegister(mesh, freeMesh);
  // Nobody else has the mesh yet, but upload expects its lock to be held.
  std::lock_guard lock(mesh->lock);
  upload(mesh);
  return mesh;
}

struct UnitMeshes {
  PimMesh quad, quadWithoutNormals, triangle, cube;
};

// Positions, normals and texture coordinates of one quad face in texture-coordinate order.
void quadInto(float *positions, float *normals, float *textureCoordinates, const float corners[4][3],
              const float normal[3]) {
  // Corners must come as bottom left, bottom right, top left, top right, so that they match these
  // coordinates and the index order of the callers.
  const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    std::memcpy(positions + 3 * i, corners[i], 12);
    if (normals) std::memcpy(normals + 3 * i, normal, 12);
    std::memcpy(textureCoordinates + 2 * i, st[i], 8);
  }
}

PimMesh makeQuadMesh(bool withNormals) {
  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  PimMesh_allocateCPUBuffers(4, &positions, withNormals ? &normals : nullptr, &textureCoordinates, nullptr, 6,
                             &elements);
  // The allocation leaves a pointer it wasn't asked for untouched, so this one must be set to null
  // before it is read.
  if (!withNormals) normals = nullptr;
  const float corners[4][3] = {{-.5f, -.5f, 0}, {.5f, -.5f, 0}, {-.5f, .5f, 0}, {.5f, .5f, 0}};
  const float normal[3] = {0, 0, 1};
  quadInto(positions, normals, textureCoordinates, corners, normal);
  // Two triangles sharing the diagonal from corner 1 to corner 2, both counterclockwise seen from
  // +z. That is GL's default front side, so back-face culling keeps the quad visible from where
  // its normal points.
  const unsigned int order[6] = {2, 0, 1, 1, 3, 2};
  std::memcpy(elements, order, sizeof order);
  return makeFromCPUBuffers(4, positions, normals, textureCoordinates, nullptr, 6, elements,
                            PimMesh_IndividualTriangles, true);
}

PimMesh makeTriangleMesh() {
  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  PimMesh_allocateCPUBuffers(3, &positions, &normals, &textureCoordinates, nullptr, 3, &elements);
  const float st[3][2] = {{.5f, 1}, {0, 0}, {1, 0}};
  for (int i = 0; i < 3; ++i) {
    // The corners lie at 90, 210 and 330 degrees on a circle of radius 1/sqrt(3), which makes the
    // sides 1 long: (0, 0.577), (-0.5, -0.289) and (0.5, -0.289).
    double angle = double(float(2 * M_PI * i / 3 + M_PI / 2));
    positions[3 * i] = float(std::cos(angle) / std::sqrt(3.));
    positions[3 * i + 1] = float(std::sin(angle) / std::sqrt(3.));
    positions[3 * i + 2] = 0;
    normals[3 * i] = normals[3 * i + 1] = 0;
    normals[3 * i + 2] = 1;
    textureCoordinates[2 * i] = st[i][0];
    textureCoordinates[2 * i + 1] = st[i][1];
    elements[i] = unsigned(i);
  }
  // A strip of three vertices is a single triangle.
  return makeFromCPUBuffers(3, positions, normals, textureCoordinates, nullptr, 3, elements, PimMesh_TriangleStrip,
                            true);
}

PimMesh makeCubeMesh() {
  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  // The cube has 24 vertices rather than 8, because a corner needs a different normal and texture
  // coordinate on each of the three faces it belongs to. Six faces of two triangles take 36
  // indices.
  PimMesh_allocateCPUBuffers(24, &positions, &normals, &textureCoordinates, nullptr, 36, &elements);
  const float h = .5f;
  // Each face lists its corners in quadInto's order as seen from outside the cube, which makes the
  // triangles wind outward. Swapping corners would turn a face inside out and culling would hide
  // it.
  const float faces[6][4][3] = {
      {{-h, -h, h}, {h, -h, h}, {-h, h, h}, {h, h, h}},      // front
      {{h, -h, h}, {h, -h, -h}, {h, h, h}, {h, h, -h}},      // right
      {{-h, -h, -h}, {h, -h, -h}, {-h, -h, h}, {h, -h, h}},  // bottom
      {{-h, -h, -h}, {-h, -h, h}, {-h, h, -h}, {-h, h, h}},  // left
      {{-h, h, h}, {h, h, h}, {-h, h, -h}, {h, h, -h}},      // top
      {{h, -h, -h}, {-h, -h, -h}, {h, h, -h}, {-h, h, -h}},  // back
  };
  const float normal[6][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  for (unsigned int f = 0; f < 6; ++f) {
    // A face takes 4 corners, so it advances 12 floats in positions and normals and 8 in texture
    // coordinates.
    quadInto(positions + 12 * f, normals + 12 * f, textureCoordinates + 8 * f, faces[f], normal[f]);
    // The quad's index order moved to this face's first vertex: face 2 starts at 8 and gives 10,
    // 8, 9, 9, 11, 10.
    const unsigned int b = 4 * f, order[6] = {b + 2, b, b + 1, b + 1, b + 3, b + 2};
    std::memcpy(elements + 6 * f, order, sizeof order);
  }
  return makeFromCPUBuffers(24, positions, normals, textureCoordinates, nullptr, 36, elements,
                            PimMesh_IndividualTriangles, true);
}

const UnitMeshes &unitMeshes() {
  // A local static is built on the first call, and C++ makes other threads wait until it is
  // complete, so there is one set of unit meshes.
  static const UnitMeshes meshes{makeQuadMesh(true), makeQuadMesh(false), makeTriangleMesh(), makeCubeMesh()};
  return meshes;
}

// Whether unit meshes exist yet, without making them (a pointer read from JSON may be one).
std::atomic<bool> unitMeshesMade{false};

bool isUnitMesh(const void *pointer) {
  // While the flag is unset, no caller has been handed a unit mesh, so false is the right answer.
  // Going on would build the meshes, with their GL work, just to compare an address.
  if (!unitMeshesMade) return false;
  const UnitMeshes &u = unitMeshes();
  return pointer == u.quad || pointer == u.quadWithoutNormals || pointer == u.triangle || pointer == u.cube;
}

const UnitMeshes &madeUnitMeshes() {
  const UnitMeshes &u = unitMeshes();
  // Set after the meshes exist, so isUnitMesh can't trigger their making.
  unitMeshesMade = true;
  return u;
}

template <class Point, class List, class Count, class Get>
PimMesh makeFromPoints(List points, PimList_PimColor colors, PimMesh_ElementAssemblyMethod method,
                       double primitiveSize, Count count, Get get) {
  // Drops points that don't complete a primitive: 7 points as individual triangles leave 6, and 2
  // points as a strip leave none.
  unsigned long n = PimMesh_getCompleteElementCountInternal(count(points), method);
  // The mesh counts vertices in 32 bits. With no complete primitive there is no mesh either, so
  // callers must expect null.
  if (n == 0 || n > UINT32_MAX) return nullptr;
  float *positions, *normals, *vertexColors = nullptr;
  uint64_t colorCount = PimListGetCount_PimColor(colors);
  // Colors are allocated when the list has some. There is no index array, so the vertices form
  // primitives in list order.
  PimMesh_allocateCPUBuffers(unsigned(n), &positions, &normals, nullptr, colorCount ? &vertexColors : nullptr, 0,
                             nullptr);
  for (unsigned long j = 0; j < n; ++j) {
    // Lists count from 1.
    Point p = get(points, j + 1);
    positions[3 * j] = p.x;
    positions[3 * j + 1] = p.y;
    // Decided at compile time: points without a z lie in the plane z = 0.
    if constexpr (requires { p.z; })
      positions[3 * j + 2] = p.z;
    else
      positions[3 * j + 2] = 0;
    normals[3 * j] = normals[3 * j + 1] = 0;
    normals[3 * j + 2] = 1;
    if (vertexColors) {
      // Spreads the colors evenly over the points, first on first and last on last, without
      // blending. Five points with three colors take colors 1, 2, 2, 3, 3, as the second point's
      // 1/4 * 2 = 0.5 rounds up to index 1. A single point divides by 1 instead of 0 and takes the
      // first color.
      float d = n == 1 ? 1.f : float(n - 1);
      long index = std::lround(float(j) / d * float(colorCount - 1));  // halves away from zero
      PimColor c = PimListGetValue_PimColor(colors, uint64_t(index) + 1);
      // Vertex colors are stored with alpha multiplied in: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0,
      // 0.5).
      float premultiplied[4] = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
      std::memcpy(vertexColors + 4 * j, premultiplied, 16);
    }
  }
  PimMesh mesh = makeFromCPUBuffers(unsigned(n), positions, normals, nullptr, vertexColors, 0, nullptr, method, false);
  // The size isn't part of the buffers, so setting it after the upload is enough.
  mesh->primitiveSize = primitiveSize;
  return mesh;
}

PimMesh copyMesh(PimMesh mesh, bool deep) {
  if (!mesh) return nullptr;
  // Held throughout, so the copy can't mix arrays, counts and buffers from before and after a
  // change by another thread.
  std::lock_guard lock(mesh->lock);
  PimMesh copy = newMesh(mesh->vertexCount, mesh->elementCount, mesh->elementAssemblyMethod);
  // A shallow copy keeps its arrays null and shares the buffers; download fills the arrays if they
  // are asked for later.
  if (deep) {
    const std::size_t n = mesh->vertexCount;
    copy->positions = copyArray(mesh->positions, 3 * n);
    copy->normals = copyArray(mesh->normals, 3 * n);
    copy->textureCoordinates = copyArray(mesh->textureCoordinates, 2 * n);
    copy->colors = copyArray(mesh->colors, 4 * n);
    copy->elements = copyArray(mesh->elements, std::size_t(mesh->elementCount));
  }
  copy->primitiveSize = mesh->primitiveSize;
  copy->faceCulling = mesh->faceCulling;
  // Both kinds of copy share the source's GL buffers. New arrays set on either mesh release its
  // own hold and upload to buffers of its own, so the other mesh keeps its data.
  copy->combinedBuffer = mesh->combinedBuffer;
  copy->combinedBufferSize = mesh->combinedBufferSize;
  copy->normalOffset = mesh->normalOffset;
  copy->textureCoordinateOffset = mesh->textureCoordinateOffset;
  copy->colorOffset = mesh->colorOffset;
  copy->elementBuffer = mesh->elementBuffer;
  copy->elementBufferSize = mesh->elementBufferSize;
  // The copy needs its own hold on both buffers, because freeMesh releases them once for each
  // mesh.
  PimGlPool_retain(copy->combinedBuffer);
  PimGlPool_retain(copy->elementBuffer);
  PimRegister(copy, freeMesh);
  return copy;
}

}  // namespace

// --- making ---

void PimMesh_allocateCPUBuffers(unsigned int vertexCount, float **positions, float **normals,
                                float **textureCoordinates, float **colors, unsigned int elementCount,
                                unsigned int **elements) {
  // At least one byte, as malloc(0) may return null and null means an absent array. The contents
  // are uninitialised and the caller must fill them. An output passed as null is skipped, and an
  // element count of 0 gives a null index array.
  auto allocate = [](std::size_t bytes) { return std::malloc(std::max<std::size_t>(bytes, 1)); };
  if (positions) *positions = static_cast<float *>(allocate(12 * std::size_t(vertexCount)));
  if (normals) *normals = static_cast<float *>(allocate(12 * std::size_t(vertexCount)));
  if (textureCoordinates) *textureCoordinates = static_cast<float *>(allocate(8 * std::size_t(vertexCount)));
  if (colors) *colors = static_cast<float *>(allocate(16 * std::size_t(vertexCount)));
  if (elements)
    *elements = elementCount ? static_cast<unsigned int *>(allocate(4 * std::size_t(elementCount))) : nullptr;
}

PimMesh PimMesh_makeFromCPUBuffers(unsigned int vertexCount, float *positions, float *normals,
                                   float *textureCoordinates, float *colors, unsigned int elementCount,
                                   unsigned int *elements, PimMesh_ElementAssemblyMethod elementAssemblyMethod) {
  // Ownership of the arrays passes to the mesh, and they are uploaded before this returns, so
  // later edits reach the GPU through PimMesh_setCPUBuffers.
  return makeFromCPUBuffers(vertexCount, positions, normals, textureCoordinates, colors, elementCount, elements,
                            elementAssemblyMethod, false);
}

PimMesh PimMesh_makeFromGPUBuffers(unsigned int vertexCount, unsigned int combinedBuffer,
                                   unsigned int combinedBufferSize, uint64_t normalOffset,
                                   uint64_t textureCoordinateOffset, uint64_t colorOffset, unsigned int elementCount,
                                   unsigned int elementBuffer, unsigned int elementBufferSize,
                                   PimMesh_ElementAssemblyMethod elementAssemblyMethod) {
  PimMesh mesh = newMesh(vertexCount, elementCount, elementAssemblyMethod);
  // There is no retain here, though freeMesh will release both buffers, so the mesh takes over a
  // hold that the caller has. The sizes must be those the buffers were taken from the pool with,
  // and an offset of 0 says that the block is absent.
  mesh->combinedBuffer = combinedBuffer;
  mesh->combinedBufferSize = combinedBufferSize;
  mesh->normalOffset = normalOffset;
  mesh->textureCoordinateOffset = textureCoordinateOffset;
  mesh->colorOffset = colorOffset;
  mesh->elementBuffer = elementBuffer;
  mesh->elementBufferSize = elementBufferSize;
  PimRegister(mesh, freeMesh);
  return mesh;
}

// Every call returns the same shared mesh, so a change made through the setters shows everywhere
// it is used. Take a PimMesh_copy before changing one.
PimMesh PimMesh_makeQuad(void) { return madeUnitMeshes().quad; }
PimMesh PimMesh_makeQuadWithoutNormals(void) { return madeUnitMeshes().quadWithoutNormals; }
PimMesh PimMesh_makeEquilateralTriangle(void) { return madeUnitMeshes().triangle; }
PimMesh PimMesh_makeCube(void) { return madeUnitMeshes().cube; }

PimMesh PimMesh_makePlane(unsigned int columns, unsigned int rows) {
  columns = std::max(columns, 2u);  // a single column or row has no cell and divides by zero
  rows = std::max(rows, 2u);
  // Computed in 64 bits, since the product of two 32-bit counts may not fit in 32. A grid of 3
  // columns by 2 rows has 6 vertices and 2 cells, so 12 indices.
  const uint64_t vertexCount = uint64_t(columns) * rows, elementCount = uint64_t(columns - 1) * (rows - 1) * 6;
  // An index takes 4 bytes and the element buffer's size is a 32-bit byte count, hence the
  // division by 4.
  if (elementCount > UINT32_MAX / 4) {
    PIM_LOG("Error: A plane of %u by %u vertices is too large.", columns, rows);
    return nullptr;
  }
  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  PimMesh_allocateCPUBuffers(unsigned(vertexCount), &positions, &normals, &textureCoordinates, nullptr,
                             unsigned(elementCount), &elements);
  unsigned int e = 0;
  for (unsigned int k = 0; k < rows; ++k)
    for (unsigned int l = 0; l < columns; ++l) {
      const unsigned int i = k * columns + l;
      // Both axes run from -0.5 to 0.5 whatever the grid: three columns lie at -0.5, 0 and 0.5.
      // Adding 0.5 below gives texture coordinates from 0 to 1.
      const float x = float(l) / float(columns - 1) - .5f, y = float(k) / float(rows - 1) - .5f;
      positions[3 * i] = x;
      positions[3 * i + 1] = y;
      positions[3 * i + 2] = 0;
      normals[3 * i] = normals[3 * i + 1] = 0;
      normals[3 * i + 2] = 1;
      textureCoordinates[2 * i] = x + .5f;
      textureCoordinates[2 * i + 1] = y + .5f;
      // A vertex starts the cell to its upper right, so those in the last column or row start
      // none.
      if (l < columns - 1 && k < rows - 1) {
        // The same winding as the unit quad. With 3 columns, the cell at vertex 1 gets 4, 1, 2, 2,
        // 5, 4.
        const unsigned int cell[6] = {i + columns, i, i + 1, i + 1, i + columns + 1, i + columns};
        std::memcpy(elements + e, cell, sizeof cell);
        e += 6;
      }
    }
  return PimMesh_makeFromCPUBuffers(unsigned(vertexCount), positions, normals, textureCoordinates, nullptr,
                                    unsigned(elementCount), elements, PimMesh_IndividualTriangles);
}

PimMesh PimMesh_make_PimPoint2d(PimList_PimPoint2d points, PimList_PimColor colors,
                                PimMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize) {
  return makeFromPoints<PimPoint2d>(points, colors, elementAssemblyMethod, primitiveSize, PimListGetCount_PimPoint2d,
                                    PimListGetValue_PimPoint2d);
}

PimMesh PimMesh_make_PimPoint3d(PimList_PimPoint3d points, PimList_PimColor colors,
                                PimMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize) {
  return makeFromPoints<PimPoint3d>(points, colors, elementAssemblyMethod, primitiveSize, PimListGetCount_PimPoint3d,
                                    PimListGetValue_PimPoint3d);
}

PimMesh PimMesh_copy(PimMesh mesh) {
  // The inner block ends the lock before copyMesh, which takes it itself.
  if (mesh) {
    std::lock_guard lock(mesh->lock);
    download(mesh);  // a copy of arrays the mesh only has on the GPU
  }
  return copyMesh(mesh, true);
}

PimMesh PimMesh_copyShallow(PimMesh mesh) { return copyMesh(mesh, false); }

// --- reading and changing ---

void PimMesh_getCPUBuffers(PimMesh mesh, unsigned int *vertexCount, float **positions, float **normals,
                           float **textureCoordinates, float **colors, unsigned int *elementCount,
                           unsigned int **elements) {
  // A null mesh leaves the outputs as they were, so callers should set them beforehand.
  if (!mesh) return;
  std::lock_guard lock(mesh->lock);
  // Fetches arrays that exist just on the GPU. The pointers handed out still belong to the mesh
  // and last until it is freed or its arrays are replaced, and the lock doesn't cover their use
  // after the return.
  download(mesh);
  if (vertexCount) *vertexCount = mesh->vertexCount;
  if (positions) *positions = mesh->positions;
  if (normals) *normals = mesh->normals;
  if (textureCoordinates) *textureCoordinates = mesh->textureCoordinates;
  if (colors) *colors = mesh->colors;
  if (elementCount) *elementCount = mesh->elementCount;
  if (elements) *elements = mesh->elements;
}

void PimMesh_getGPUBuffers(PimMesh mesh, unsigned int *vertexCount, unsigned int *combinedBuffer,
                           uint64_t *normalOffset, uint64_t *textureCoordinateOffset, uint64_t *colorOffset,
                           unsigned int *elementCount, unsigned int *elementBuffer) {
  if (!mesh) return;
  std::lock_guard lock(mesh->lock);
  // Makes the buffers if there are none yet. The names are handed out without a retain, so they
  // hold good while the mesh keeps them.
  upload(mesh);
  if (vertexCount) *vertexCount = mesh->vertexCount;
  if (combinedBuffer) *combinedBuffer = mesh->combinedBuffer;
  if (normalOffset) *normalOffset = mesh->normalOffset;
  if (textureCoordinateOffset) *textureCoordinateOffset = mesh->textureCoordinateOffset;
  if (colorOffset) *colorOffset = mesh->colorOffset;
  if (elementCount) *elementCount = mesh->elementCount;
  if (elementBuffer) *elementBuffer = mesh->elementBuffer;
}

void PimMesh_setCPUBuffers(PimMesh mesh, unsigned int vertexCount, float *positions, float *normals,
                           float *textureCoordinates, float *colors, unsigned int elementCount,
                           unsigned int *elements) {
  if (!mesh) return;
  std::lock_guard lock(mesh->lock);
  // The mesh takes over the new arrays and frees the ones they replace; passing null drops an
  // array. To edit in place, take the pointers from PimMesh_getCPUBuffers, change the data and
  // pass the same pointers back here.
  auto replace = [](auto *&field, auto *replacement) {
    if (field != replacement) std::free(field);  // an array edited in place stays
    field = replacement;
  };
  mesh->vertexCount = vertexCount;
  mesh->elementCount = elementCount;
  replace(mesh->positions, positions);
  replace(mesh->normals, normals);
  replace(mesh->textureCoordinates, textureCoordinates);
  replace(mesh->colors, colors);
  replace(mesh->elements, elements);
  // The releases need the old sizes, so they come before the fields are zeroed.
  PimGlPool_release(0, mesh->combinedBufferSize, mesh->combinedBuffer);
  PimGlPool_release(1, mesh->elementBufferSize, mesh->elementBuffer);
  // Without this reset, upload would take the old buffer as current and return, and the new arrays
  // wouldn't reach the GPU.
  mesh->combinedBuffer = mesh->combinedBufferSize = 0;
  mesh->elementBuffer = mesh->elementBufferSize = 0;
  mesh->normalOffset = mesh->textureCoordinateOffset = mesh->colorOffset = 0;
  upload(mesh);
}

void PimMesh_removeTextureCoordinates(PimMesh mesh) {
  if (!mesh) return;
  std::lock_guard lock(mesh->lock);
  // Both the array and the offset have to go: with the offset left in place, the next download
  // would bring the coordinates back.
  std::free(mesh->textureCoordinates);
  mesh->textureCoordinates = nullptr;
  mesh->textureCoordinateOffset = 0;  // the data stays in the buffer, unreferenced
}

PimMesh_ElementAssemblyMethod PimMesh_getElementAssemblyMethod(PimMesh mesh) {
  return mesh ? mesh->elementAssemblyMethod : PimMesh_IndividualTriangles;
}
int32_t PimMesh_getFaceCulling(PimMesh mesh) { return mesh ? mesh->faceCulling : 0; }
unsigned int PimMesh_getFaceCullingGL(PimMesh mesh) {
  int32_t culling = PimMesh_getFaceCulling(mesh);
  // Values other than 1 and 2 give 0, which stands for no culling.
  return culling == 1 ? GL_BACK : culling == 2 ? GL_FRONT : 0;
}
void PimMesh_setFaceCulling(PimMesh mesh, int32_t faceCulling) {
  if (mesh) mesh->faceCulling = faceCulling;
}
double PimMesh_getPrimitiveSize(PimMesh mesh) { return mesh ? mesh->primitiveSize : 0; }
void PimMesh_setPrimitiveSize(PimMesh mesh, double primitiveSize) {
  if (mesh) mesh->primitiveSize = primitiveSize;
}
unsigned int PimMesh_getElementBufferSize(PimMesh mesh) {
  if (!mesh) return 0;
  // An upload or a replacement on another thread may be changing the size. This call doesn't
  // upload, so it gives 0 if there is no element buffer.
  std::lock_guard lock(mesh->lock);
  return mesh->elementBufferSize;
}

unsigned int PimMesh_getGlMode(PimMesh mesh) {
  if (!mesh) return 0;
  switch (mesh->elementAssemblyMethod) {
    case PimMesh_TriangleStrip: return GL_TRIANGLE_STRIP;
    case PimMesh_TriangleFan: return GL_TRIANGLE_FAN;
    case PimMesh_IndividualLines: return GL_LINES;
    case PimMesh_LineStrip: return GL_LINE_STRIP;
    case PimMesh_Points: return GL_POINTS;
    // Covers individual triangles as well as unknown values.
    default: return GL_TRIANGLES;
  }
}

bool PimMesh_isPopulated(PimMesh mesh) { return mesh && mesh->vertexCount > 0; }

namespace {
// With indices, the primitives are built from those; without them, from the vertices in order.
unsigned long countOf(PimMesh mesh) { return mesh->elementCount ? mesh->elementCount : mesh->vertexCount; }
}  // namespace

unsigned long PimMesh_getCompleteElementCountInternal(unsigned long count,
                                                      PimMesh_ElementAssemblyMethod elementAssemblyMethod) {
  // Rounds down to whole primitives: 8 becomes 6 for triangles and 5 becomes 4 for lines. Strips
  // and fans keep their count once they have enough for a first primitive.
  switch (elementAssemblyMethod) {
    case PimMesh_IndividualTriangles: return count / 3 * 3;
    case PimMesh_TriangleStrip:
    case PimMesh_TriangleFan: return count < 3 ? 0 : count;
    case PimMesh_IndividualLines: return count / 2 * 2;
    case PimMesh_LineStrip: return count < 2 ? 0 : count;
    case PimMesh_Points: return count;
    default:
      PIM_LOG("Error: Unknown submesh element assembly method: %d", int(elementAssemblyMethod));
      return 0;
  }
}

unsigned long PimMesh_getCompleteElementCount(PimMesh mesh) {
  return mesh ? PimMesh_getCompleteElementCountInternal(countOf(mesh), mesh->elementAssemblyMethod) : 0;
}

unsigned long PimMesh_getSplitPrimitiveCount(PimMesh mesh) {
  if (!mesh) return 0;
  // Signed, so that a strip too short for a primitive goes below zero and is clamped at the end:
  // one vertex gives 1 - 2 = -1, hence 0.
  long count = long(countOf(mesh)), result;
  switch (mesh->elementAssemblyMethod) {
    case PimMesh_IndividualTriangles: result = count / 3; break;
    case PimMesh_TriangleStrip:
    // After the first two vertices, each further one adds a triangle, so 5 vertices give 3.
    case PimMesh_TriangleFan: result = count - 2; break;
    case PimMesh_IndividualLines: result = count / 2; break;
    case PimMesh_LineStrip: result = count - 1; break;
    case PimMesh_Points: result = count; break;
    default: result = 0;
  }
  return result < 0 ? 0 : static_cast<unsigned long>(result);
}

unsigned long PimMesh_getSplitVertexCount(PimMesh mesh) {
  if (!mesh || (!mesh->elementCount && !mesh->vertexCount)) return 0;
  long count = long(countOf(mesh)), result;
  switch (mesh->elementAssemblyMethod) {
    case PimMesh_TriangleStrip:
    // The number of vertices needed once the primitives no longer share any: a strip of 5 has 3
    // triangles, so 3 * 5 - 6 = 9. Likewise a line strip of 4 has 3 lines, so 2 * 4 - 2 = 6.
    case PimMesh_TriangleFan: result = 3 * count - 6; break;
    case PimMesh_LineStrip: result = 2 * count - 2; break;
    case PimMesh_IndividualTriangles:
    case PimMesh_IndividualLines:
    // These methods share no vertices between primitives, so the count stays as it is.
    case PimMesh_Points: result = count; break;
    default: result = 0;
  }
  return result < 0 ? 0 : static_cast<unsigned long>(result);
}

PimBox PimMesh_bounds(PimMesh mesh, float matrix[16]) {
  // Also the answer for a null mesh, one without vertices and one whose positions can't be had: a
  // box of size zero at the origin.
  PimBox box{{0, 0, 0}, {0, 0, 0}};
  if (!mesh || !mesh->vertexCount) return box;
  std::lock_guard lock(mesh->lock);
  download(mesh);
  if (!mesh->positions) return box;
  const float *m = matrix;
  float lo[3] = {}, hi[3] = {};
  for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
    const float *p = mesh->positions + 3 * i;
    // The matrix is column-major with the translation in entries 12 to 14. The bottom row isn't
    // used and there is no division by w, so this suits affine transforms, not projections.
    float t[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                  m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
    for (int a = 0; a < 3; ++a) {
      // The first vertex sets both limits. Starting from zero would stretch the box to the origin
      // for a mesh that lies away from it.
      if (i == 0) {
        lo[a] = hi[a] = t[a];
        continue;
      }
      if (t[a] < lo[a]) lo[a] = t[a];  // NaN never moves them
      if (t[a] > hi[a]) hi[a] = t[a];
    }
  }
  // Limits of 1 and 4 on an axis give center 2.5 and size 3.
  box.center = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  box.size = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  return box;
}

namespace {
// Indexed by the enum's value in both directions, so the order must follow
// PimMesh_ElementAssemblyMethod.
const char *const methodNames[] = {"individualTriangles", "triangleStrip", "triangleFan",
                                   "individualLines",     "lineStrip",     "points"};
}  // namespace

PimMesh_ElementAssemblyMethod PimMesh_elementAssemblyMethodFromCString(const char *text) {
  for (int i = 0; i < 6; ++i)
    if (text && !std::strcmp(text, methodNames[i])) return PimMesh_ElementAssemblyMethod(i);
  // Null and unknown names fall back to individual triangles, so a caller can't tell them from
  // that name itself.
  return PimMesh_IndividualTriangles;
}

const char *PimMesh_cStringForElementAssemblyMethod(PimMesh_ElementAssemblyMethod method) {
  // Null for a value outside the table, which callers must handle before using the text.
  return method >= 0 && method < 6 ? methodNames[method] : nullptr;
}

// --- serial forms ---

json_object *PimMesh_getJson(PimMesh mesh) {
  if (!mesh) return nullptr;
  json_object *js = json_object_new_object();
  // Writes the mesh's address, not its geometry. It holds good in this process while the mesh
  // lives, and writing it doesn't keep the mesh alive.
  json_object_object_add(js, "pointer", json_object_new_int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(mesh))));
  return js;
}

json_object *PimMesh_getInterprocessJson(PimMesh mesh) { return PimMesh_getJson(mesh); }

PimMesh PimMesh_makeFromJson(json_object *js) {
  json_object *pointer = nullptr;
  if (!js || !json_object_object_get_ex(js, "pointer", &pointer)) return nullptr;
  auto *mesh = reinterpret_cast<PimMesh>(static_cast<intptr_t>(json_object_get_int64(pointer)));
  // The address is compared with live meshes before anything reads through it, so a stale or
  // made-up one gives null. The result is the same mesh, not a copy, and no retain is added here.
  return PimHeap_isLive(mesh, freeMesh) || isUnitMesh(mesh) ? mesh : nullptr;
}

char *PimMesh_getString(PimMesh mesh) { return pim::type::toString(PimMesh_getJson(mesh)); }
char *PimMesh_getInterprocessString(PimMesh mesh) { return pim::type::toString(PimMesh_getInterprocessJson(mesh)); }
PimMesh PimMesh_makeFromString(const char *text) { return pim::type::fromString(text, PimMesh_makeFromJson); }

char *PimMesh_getSummary(PimMesh mesh) {
  if (!mesh) return strdup("Empty mesh");
  std::lock_guard lock(mesh->lock);
  if (mesh->vertexCount == 0) return strdup("Mesh without any vertices");
  // The joiner and noun complete the first line: "4 vertices, 2 triangles" for the quad, "5
  // vertices in a strip of 3 triangles" for a strip without indices.
  const char *joiner = ", ", *noun = "triangle";
  switch (mesh->elementAssemblyMethod) {
    case PimMesh_TriangleStrip: joiner = " in a strip of "; break;
    case PimMesh_TriangleFan: joiner = " in a fan of "; break;
    case PimMesh_IndividualLines: noun = "line"; break;
    case PimMesh_LineStrip: joiner = " in a strip of "; noun = "line"; break;
    case PimMesh_Points: noun = "point"; break;
    default: break;
  }
  // May be called with the lock held, as it doesn't take the lock itself.
  unsigned long primitives = PimMesh_getSplitPrimitiveCount(mesh);
  char *firstPosition = nullptr;
  // An empty heap string, so the text can be freed the same way whether or not a position replaces
  // it.
  char *first = strdup("");
  // Nothing is downloaded for a summary, so a mesh with data just on the GPU shows no first
  // position.
  if (mesh->positions) {
    firstPosition = PimPoint3d_getSummary(PimPoint3d_make(mesh->positions[0], mesh->positions[1], mesh->positions[2]));
    std::free(first);
    first = PimText_format("<div>with first position (%s)</div>", firstPosition);
  }
  // Marks data as present if either the CPU array or its place in the GL buffer exists, so a
  // shallow copy shows the same marks as its source.
  auto mark = [](bool present) { return present ? "\u2713" : "\u25fb"; };
  char *summary = PimText_format(
      "<div>%u %s%s%lu %s%s</div>%s<div>%s positions</div><div>%s normals</div><div>%s texture coordinates</div>"
      "<div>%s vertex colors</div>",
      mesh->vertexCount, mesh->vertexCount == 1 ? "vertex" : "vertices", joiner, primitives, noun,
      primitives == 1 ? "" : "s", first, mark(mesh->positions || mesh->combinedBuffer),
      mark(mesh->normals || mesh->normalOffset), mark(mesh->textureCoordinates || mesh->textureCoordinateOffset),
      mark(mesh->colors || mesh->colorOffset));
  std::free(firstPosition);
  std::free(first);
  return summary;
}

void PimMesh_retain(PimMesh mesh) { PimRetain(mesh); }
void PimMesh_release(PimMesh mesh) { PimRelease(mesh); }
