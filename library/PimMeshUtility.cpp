/*
 * Reworks a mesh on the CPU by taking a view of its arrays through readArrays, computing
 * replacements in vectors, and passing malloc'd copies back to the mesh. The view owns nothing, so
 * an attribute that stays as it was is returned by its own pointer. Spherical mapping is a chain:
 * insertSeam appends copies of vertices, the mesh is read again, coordinates are computed, and
 * removeUnusedVertices clears what the seam left over. That chain relies on the copies standing
 * after the original vertices. The two box projections share the bounds, the plane choice and
 * project, and differ in whether a vertex or a triangle picks the plane.
 */
#include "library/PimMeshUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/PimLog.h"

const char *PimMeshUtility__moduleDetails =
    "{ \"title\" : \"PimMeshUtility\", \"dependencies\" : [ \"PimList_PimPoint4d\", \"PimList_PimInteger\" ] }";

namespace {

// The mesh's CPU side as PimMesh_getCPUBuffers hands it out: owned by the mesh.
struct Arrays {
  // Counts are in vertices, not floats: positions and normals take three floats per vertex,
  // texture coordinates two. An attribute the mesh lacks is a null pointer.
  unsigned int vertexCount = 0;
  float *positions = nullptr;
  float *normals = nullptr;
  float *textureCoordinates = nullptr;
  float *colors = nullptr;
  unsigned int elementCount = 0;
  unsigned int *elements = nullptr;

  bool hasElements() const { return elementCount && elements; }
  // Integer division ignores an incomplete last triangle: 8 elements make 2 triangles.
  unsigned int triangleCount() const { return (hasElements() ? elementCount : vertexCount) / 3; }
  // Without elements the vertices are taken in order, so triangle 2 has corners 6, 7 and 8.
  unsigned int corner(unsigned int triangle, unsigned int k) const {
    return hasElements() ? elements[3 * triangle + k] : 3 * triangle + k;
  }
  // Must hold before position() or normal() is called with a triangle's corners, since those index
  // the arrays unchecked.
  bool inRange(unsigned int triangle) const {
    return corner(triangle, 0) < vertexCount && corner(triangle, 1) < vertexCount && corner(triangle, 2) < vertexCount;
  }
  PimPoint3d position(unsigned int i) const { return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}; }
  PimPoint3d normal(unsigned int i) const { return {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]}; }
};

// The mesh's arrays, or none when there is nothing to work on. Arrays that can't be read safely
// (positions missing, or more elements than the element buffer holds) are reported.
std::optional<Arrays> readArrays(PimMesh mesh, const char *caller) {
  if (!mesh) return std::nullopt;
  Arrays a;
  PimMesh_getCPUBuffers(mesh, &a.vertexCount, &a.positions, &a.normals, &a.textureCoordinates, &a.colors,
                        &a.elementCount, &a.elements);
  // An empty mesh is ordinary input and passes silently, unlike the cases below, which are logged.
  if (a.vertexCount == 0) return std::nullopt;
  if (!a.positions) {
    PIM_LOG("Error: %s(): the mesh's %u vertices have no positions.", caller, a.vertexCount);
    return std::nullopt;
  }
  // A mesh read back from the GPU holds only as many elements as its element buffer.
  if (a.elementCount && mesh->combinedBuffer &&
      uint64_t(PimMesh_getElementBufferSize(mesh)) < 4 * uint64_t(a.elementCount)) {
    PIM_LOG("Error: %s(): the mesh counts %u elements, but its element buffer holds %u.", caller, a.elementCount,
            PimMesh_getElementBufferSize(mesh) / 4);
    return std::nullopt;
  }
  return a;
}

// Callers count the bad triangles and report once after their loop, so a badly damaged mesh gives
// one log line.
void reportOutOfRange(const char *caller, unsigned int skipped, unsigned int vertexCount) {
  if (skipped)
    PIM_LOG("Error: %s(): %u triangles refer to vertices beyond the vertex count (%u); they were left out.", caller,
            skipped, vertexCount);
}

// Arrays in the mesh's own allocation, so that PimMesh_setCPUBuffers can free them later.
float *newFloats(const std::vector<float> &values) {
  // At least one float is requested because malloc(0) may return null, which would look like a
  // missing attribute.
  auto *array = static_cast<float *>(std::malloc(std::max<std::size_t>(values.size(), 1) * sizeof(float)));
  if (array && !values.empty()) std::memcpy(array, values.data(), values.size() * sizeof(float));
  return array;
}

// An empty list becomes null, which hasElements() treats as a mesh drawn without elements.
unsigned int *newElements(const std::vector<unsigned int> &values) {
  if (values.empty()) return nullptr;
  auto *array = static_cast<unsigned int *>(std::malloc(values.size() * sizeof(unsigned int)));
  if (array) std::memcpy(array, values.data(), values.size() * sizeof(unsigned int));
  return array;
}

// A missing attribute becomes an empty vector, which is how insertSeam recognises that it has
// nothing to extend.
std::vector<float> copied(const float *array, std::size_t count) {
  return array ? std::vector<float>(array, array + count) : std::vector<float>{};
}

PimPoint3d subtract(PimPoint3d a, PimPoint3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The unit vector, or none for a zero or non-finite one.
std::optional<PimPoint3d> unit(PimPoint3d v) {
  float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated comparison so that NaN is caught along with zero. A component such as
  // 1e20 also ends here, because its square overflows float to infinity.
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  return PimPoint3d{v.x / length, v.y / length, v.z / length};
}

// The middle of the bounding box, not the average of the vertices, so unevenly dense vertices
// don't pull it aside: x from 1 to 5 gives 3. The zeroed corners matter when bounds writes
// nothing; the result is then the origin.
PimPoint3d centreOfBounds(PimMesh mesh) {
  PimPoint3d min{}, max{};
  PimMeshUtility_bounds(mesh, &min, &max);
  return {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
}

// The two texture coordinates of a position relative to the bounds, on the given plane.
void project(int plane, PimPoint3d r, float *st) {
  // The component along the plane's normal is dropped, and opposite faces share a case. For r =
  // (0.25, 0.5, 0.75), planes 0 and 3 give (0.75, 0.5), 1 and 4 give (0.25, 0.75), and 2 and 5
  // give (0.25, 0.5).
  switch (plane) {
    case 0:
    case 3:
      st[0] = r.z, st[1] = r.y;
      break;
    case 1:
    case 4:
      st[0] = r.x, st[1] = r.z;
      break;
    default:
      st[0] = r.x, st[1] = r.y;
  }
}

// Position relative to the bounds, 0 to 1 per component; a flat component gives 0, not 0 ÷ 0.
struct RelativeToBounds {
  PimPoint3d min, size;
  PimPoint3d operator()(PimPoint3d p) const {
    auto relative = [](float v, float lo, float extent) { return extent != 0 ? (v - lo) / extent : 0.f; };
    return {relative(p.x, min.x, size.x), relative(p.y, min.y, size.y), relative(p.z, min.z, size.z)};
  }
};

RelativeToBounds relativeToBounds(PimMesh mesh) {
  PimPoint3d min{}, max{};
  PimMeshUtility_bounds(mesh, &min, &max);
  return {min, subtract(max, min)};
}

}  // namespace

// Every proper triangle adds a vector of length one, so its area and corner angle carry no weight.
// A vertex between faces pointing along x and y gets (0.5, 0.5, 0), which is shorter than a unit
// vector.
void PimMeshUtility_calculateNormals(PimMesh mesh) {
  auto a = readArrays(mesh, __func__);
  if (!a) return;
  // Corners are read in separate threes, which would pair the wrong vertices in any other
  // assembly.
  if (PimMesh_getElementAssemblyMethod(mesh) != PimMesh_IndividualTriangles) {
    PIM_LOG("PimMeshUtility_calculateNormals() requires element assembly method PimMesh_IndividualTriangles.");
    return;
  }
  std::vector<PimPoint3d> sums(a->vertexCount, PimPoint3d{0, 0, 0});
  std::vector<unsigned int> uses(a->vertexCount, 0);
  unsigned int skipped = 0;
  for (unsigned int t = 0; t < a->triangleCount(); ++t) {
    if (!a->inRange(t)) {
      ++skipped;
      continue;
    }
    const unsigned int i[3] = {a->corner(t, 0), a->corner(t, 1), a->corner(t, 2)};
    // Both edges start at the first corner, so the winding decides the side the normal faces:
    // swapping the other two corners flips it.
    PimPoint3d p0 = a->position(i[0]);
    // A degenerate triangle has no direction; averaging its NaN in would spoil its neighbours.
    auto n = unit(PimPoint3d_crossProduct(subtract(a->position(i[1]), p0), subtract(a->position(i[2]), p0)));
    if (!n) continue;
    for (unsigned int v : i) {
      sums[v] = {sums[v].x + n->x, sums[v].y + n->y, sums[v].z + n->z};
      ++uses[v];
    }
  }
  reportOutOfRange(__func__, skipped, a->vertexCount);

  std::vector<float> normals(3 * std::size_t(a->vertexCount), 0.f);  // unused vertices: no direction
  for (std::size_t v = 0; v < a->vertexCount; ++v)
    if (uses[v]) {
      const float count = float(uses[v]);
      normals[3 * v] = sums[v].x / count;
      normals[3 * v + 1] = sums[v].y / count;
      normals[3 * v + 2] = sums[v].z / count;
    }
  // Only the normals are new; the other arguments are the mesh's own arrays and counts handed
  // back.
  PimMesh_setCPUBuffers(mesh, a->vertexCount, a->positions, newFloats(normals), a->textureCoordinates, a->colors,
                        a->elementCount, a->elements);
}

// Takes the elements in threes without checking the assembly method, so callers must ensure
// individual triangles. New vertices are only appended, leaving every old index valid.
void PimMeshUtility_insertSeam(PimMesh mesh) {
  auto a = readArrays(mesh, __func__);
  if (!a || !a->hasElements()) return;
  const PimPoint3d centre = centreOfBounds(mesh);
  const std::size_t n = a->vertexCount;
  std::vector<float> positions = copied(a->positions, 3 * n), normals = copied(a->normals, 3 * n),
                     textureCoordinates = copied(a->textureCoordinates, 2 * n);
  std::vector<unsigned int> elements(a->elements, a->elements + a->elementCount);

  // Indexes the vector afresh on each call, so it also finds vertices just appended and survives a
  // reallocation.
  auto position = [&](unsigned int i) {
    return PimPoint3d{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
  };
  // Redirects this one corner to a new copy of its vertex, while other triangles keep the
  // original. With 8 vertices, a corner naming 5 becomes 8.
  auto duplicate = [&](unsigned int &element) {
    const unsigned int source = element;
    // The new index has to be taken before positions grows, or it would point one past the copy.
    element = unsigned(positions.size() / 3);
    auto append = [source](std::vector<float> &array, unsigned int width) {
      if (array.empty()) return;  // an attribute the mesh doesn't have
      for (unsigned int c = 0; c < width; ++c) {
        const float value = array[width * source + c];  // read before the array may move
        array.push_back(value);
      }
    };
    append(positions, 3);
    append(normals, 3);
    append(textureCoordinates, 2);
  };
  // Straight above or below the centre x and z vanish, so there is no heading that could cross the
  // seam; edges touching a pole are left alone.
  const PimPoint3d up{0, 1, 0}, down{0, -1, 0};
  auto atPole = [&](PimPoint3d d) { return PimPoint3d_areEqual(d, up) || PimPoint3d_areEqual(d, down); };

  for (unsigned int t = 0; t < a->triangleCount(); ++t) {
    unsigned int *corners = &elements[3 * t];
    if (!a->inRange(t)) {
      PIM_LOG("Triangle indices are referencing out of bounds vertices. (%u, %u, %u)  Vertex Count: %u", corners[0],
              corners[1], corners[2], a->vertexCount);
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      // These are references, so a later edge sees a corner already redirected. If only vertex 5
      // of a triangle lies behind the seam, its first edge makes it 8 and its last edge makes it
      // 9, leaving 8 unused. That is why the spherical mapping compacts the mesh afterwards.
      unsigned int &ea = corners[k], &eb = corners[(k + 1) % 3];
      // A vertex at the centre has no direction: its NaN compares false and never crosses.
      PimPoint3d da = PimPoint3d_normalize(subtract(position(ea), centre));
      PimPoint3d db = PimPoint3d_normalize(subtract(position(eb), centre));
      if (atPole(da) || atPole(db)) continue;
      // The end with negative z is the one copied, whichever way the edge runs; the end with z at
      // or above zero keeps its vertex.
      if (da.x < 0 && da.z < 0 && db.z >= 0) duplicate(ea);
      if (db.x < 0 && db.z < 0 && da.z >= 0) duplicate(eb);
    }
  }

  const unsigned int grown = unsigned(positions.size() / 3);
  // The element count stays, since corners were redirected and none added. The arrays are
  // replaced, and the colours dropped, even when no edge crossed.
  PimMesh_setCPUBuffers(mesh, grown, newFloats(positions), a->normals ? newFloats(normals) : nullptr,
                        a->textureCoordinates ? newFloats(textureCoordinates) : nullptr, nullptr, a->elementCount,
                        newElements(elements));
}

void PimMeshUtility_calculateSphericalUVs(PimMesh mesh) {
  auto before = readArrays(mesh, __func__);
  if (!before) return;
  // Taken before the seam is inserted: afterwards, any index from here on is a seam copy.
  const unsigned int originalCount = before->vertexCount;
  const bool triangles = PimMesh_getElementAssemblyMethod(mesh) == PimMesh_IndividualTriangles;
  if (triangles) PimMeshUtility_insertSeam(mesh);
  // The seam may have replaced the arrays and raised the vertex count, so the earlier view must
  // not be used past this point.
  auto a = readArrays(mesh, __func__);
  if (!a) return;

  const PimPoint3d centre = centreOfBounds(mesh);
  std::vector<float> st(2 * std::size_t(a->vertexCount));
  for (unsigned int i = 0; i < a->vertexCount; ++i) {
    // A vertex at the centre looks nowhere in particular: the middle of the map, not NaN.
    PimPoint3d d = unit(subtract(a->position(i), centre)).value_or(PimPoint3d{0, 0, 0});
    const float y = std::clamp(d.y, -1.f, 1.f);  // rounding may leave |d.y| a hair above 1: asin's NaN
    // The heading +x gives u = 0.5, +z gives 0.25, and u nears 0 or 1 on either side of -x. Height
    // gives v = 0 straight down, 0.5 level and 1 straight up.
    float u = 1 - (std::atan2(d.z, d.x) / 6.2831855f + 0.5f);
    const float v = 1 - (std::asin(y) / -3.1415927f + 0.5f);
    // Direction (-1, 0, 0.1) has u of about 0.016 and (-1, 0, -0.1) about 0.984. Lowering the copy
    // to -0.016 keeps a triangle across the seam narrow instead of spanning the whole map.
    if (i >= originalCount) u -= 1;  // the seam's copies continue past the wrap
    st[2 * i] = u;
    st[2 * i + 1] = v;
  }
  // Stretches u and v separately to fill 0 to 1, which also brings the seam's negative values back
  // in: with u from -0.25 to 0.75, 0 becomes 0.25. Vertices the seam left unused still count
  // towards the range.
  for (int c = 0; c < 2; ++c) {
    float lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = c; i < st.size(); i += 2) lo = std::min(lo, st[i]), hi = std::max(hi, st[i]);
    const float range = hi - lo;
    for (std::size_t i = c; i < st.size(); i += 2) st[i] = range > 0 ? (st[i] - lo) / range : 0.f;  // flat: 0
  }
  PimMesh_setCPUBuffers(mesh, a->vertexCount, a->positions, a->normals, newFloats(st), a->colors, a->elementCount,
                        a->elements);
  // Runs only if the seam added vertices; otherwise vertices that no element named beforehand stay
  // in the mesh.
  if (triangles && a->vertexCount > originalCount) PimMeshUtility_removeUnusedVertices(mesh);
}

void PimMeshUtility_removeUnusedVertices(PimMesh mesh) {
  auto a = readArrays(mesh, __func__);
  if (!a || !a->hasElements()) return;
  const unsigned int n = a->vertexCount;

  // An index beyond the vertices takes its whole primitive with it: dropping the index alone
  // would shift every later triangle or line by one corner.
  const PimMesh_ElementAssemblyMethod method = PimMesh_getElementAssemblyMethod(mesh);
  // Assemblies other than separate triangles or lines are filtered index by index.
  const unsigned int group = method == PimMesh_IndividualTriangles ? 3 : method == PimMesh_IndividualLines ? 2 : 1;
  std::vector<unsigned int> elements;
  elements.reserve(a->elementCount);
  unsigned int dropped = 0;
  for (unsigned int g = 0; g < a->elementCount; g += group) {
    // The last group may be short: 7 elements in threes end with a group of one, which is kept if
    // its index is valid.
    const unsigned int end = std::min(a->elementCount, g + group);
    if (std::all_of(a->elements + g, a->elements + end, [&](unsigned int e) { return e < n; }))
      elements.insert(elements.end(), a->elements + g, a->elements + end);
    else
      dropped += end - g;
  }
  if (dropped)
    PIM_LOG("Error: %s(): %u elements refer to vertices beyond the vertex count (%u); their primitives were left out.",
            __func__, dropped, n);
  if (elements.empty()) {
    // No elements would mean "every vertex in order": a different mesh altogether.
    PIM_LOG("Error: %s(): no element refers to a vertex of the mesh; the mesh is left unchanged.", __func__);
    return;
  }

  std::vector<bool> referenced(n, false);
  unsigned int highest = 0;
  for (unsigned int e : elements) referenced[e] = true, highest = std::max(highest, e);
  // Vertices after the highest referenced index stay.
  std::fill(referenced.begin() + highest + 1, referenced.end(), true);
  // With 5 vertices and elements naming 0, 2 and 3, vertex 1 goes and 4 stays: 2 becomes 1, 3
  // becomes 2, 4 becomes 3, and kept ends at 4. Entries of dropped vertices stay 0 and are never
  // read.
  std::vector<unsigned int> renumbered(n);
  unsigned int kept = 0;
  for (unsigned int i = 0; i < n; ++i)
    if (referenced[i]) renumbered[i] = kept++;
  for (unsigned int &e : elements) e = renumbered[e];

  // Copies in ascending order, the same order in which the numbers were given out, so each
  // renumbered element still finds its vertex. A missing attribute stays missing.
  auto compact = [&](const float *array, unsigned int width) -> float * {
    if (!array) return nullptr;
    std::vector<float> out;
    out.reserve(std::size_t(kept) * width);
    for (unsigned int i = 0; i < n; ++i)
      if (referenced[i]) out.insert(out.end(), array + std::size_t(i) * width, array + std::size_t(i + 1) * width);
    return newFloats(out);
  };
  PimMesh_setCPUBuffers(mesh, kept, compact(a->positions, 3), compact(a->normals, 3),
                        compact(a->textureCoordinates, 2), nullptr, unsigned(elements.size()),
                        newElements(elements));
}

// Each vertex chooses its own plane, so corners of one triangle may be projected differently where
// the normals turn from one face to another.
void PimMeshUtility_calculateCubicUVs(PimMesh mesh) {
  auto a = readArrays(mesh, __func__);
  if (!a || !a->normals) return;
  const RelativeToBounds relative = relativeToBounds(mesh);
  std::vector<float> st(2 * std::size_t(a->vertexCount));
  for (unsigned int i = 0; i < a->vertexCount; ++i)
    project(PimMeshUtility_calculateBestPlane(a->normal(i)), relative(a->position(i)), &st[2 * std::size_t(i)]);
  PimMesh_setCPUBuffers(mesh, a->vertexCount, a->positions, a->normals, newFloats(st), a->colors, a->elementCount,
                        a->elements);
}

void PimMeshUtility_calculateCubicUVsPerTriangle(PimMesh mesh) {
  auto a = readArrays(mesh, __func__);
  if (!a || !a->normals || !a->hasElements()) return;
  const RelativeToBounds relative = relativeToBounds(mesh);
  // Vertices that no triangle names keep what they had.
  std::vector<float> st = copied(a->textureCoordinates, 2 * std::size_t(a->vertexCount));
  // Adds zeros only when the mesh had no texture coordinates; otherwise the size already matches.
  st.resize(2 * std::size_t(a->vertexCount), 0.f);
  unsigned int skipped = 0;
  for (unsigned int t = 0; t < a->triangleCount(); ++t) {
    if (!a->inRange(t)) {
      ++skipped;
      continue;
    }
    // The average needs no normalising, because only the relative sizes of its components matter:
    // (1, 0, 0) twice and (0, 1, 0) once average to about (0.67, 0.33, 0), which is plane 0.
    PimPoint3d n0 = a->normal(a->corner(t, 0)), n1 = a->normal(a->corner(t, 1)), n2 = a->normal(a->corner(t, 2));
    const int plane = PimMeshUtility_calculateBestPlane(
        {(n0.x + n1.x + n2.x) / 3, (n0.y + n1.y + n2.y) / 3, (n0.z + n1.z + n2.z) / 3});
    // A vertex shared between triangles ends up with the coordinates from the last one that names
    // it.
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int v = a->corner(t, k);
      project(plane, relative(a->position(v)), &st[2 * std::size_t(v)]);
    }
  }
  reportOutOfRange(__func__, skipped, a->vertexCount);
  PimMesh_setCPUBuffers(mesh, a->vertexCount, a->positions, a->normals, newFloats(st), a->colors, a->elementCount,
                        a->elements);
}

bool PimMeshUtility_bounds(PimMesh mesh, PimPoint3d *min, PimPoint3d *max) {
  unsigned int vertexCount = 0;
  float *positions = nullptr;
  PimMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (vertexCount == 0 || !positions) return false;
  // Starting inverted lets the first real number replace both ends. A component that is NaN in
  // every vertex keeps infinity as its minimum and negative infinity as its maximum.
  PimPoint3d lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = 0; i < vertexCount; ++i) {
    const float *p = positions + 3 * i;
    // fmin and fmax return the other operand when one is NaN, which std::min and std::max don't
    // guarantee.
    lo = {std::fmin(lo.x, p[0]), std::fmin(lo.y, p[1]), std::fmin(lo.z, p[2])};
    hi = {std::fmax(hi.x, p[0]), std::fmax(hi.y, p[1]), std::fmax(hi.z, p[2])};
  }
  // Either output may be null if the caller wants only one corner.
  if (min) *min = lo;
  if (max) *max = hi;
  return true;
}

// (-0.9, 0.3, 0.3) gives 3. (0.7, 0.7, 0) ties on x and y, so it falls through to z and gives 2,
// as does a zero normal.
int PimMeshUtility_calculateBestPlane(PimPoint3d normal) {
  const float x = std::fabs(normal.x), y = std::fabs(normal.y), z = std::fabs(normal.z);
  if (x > y && x > z) return normal.x < 0 ? 3 : 0;
  if (x < y && y > z) return normal.y < 0 ? 4 : 1;
  return normal.z < 0 ? 5 : 2;
}
