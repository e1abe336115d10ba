// Scene objects as solids: the conversions to and from triangle models, and the three
// operations, whose model building overlaps on the global queue.

#include "library/PimSceneObjectCsg.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"
#include "type/list/PimList_PimSceneObject.h"

// Converts scene objects to indexed triangle models, hands these to the solid operations and wraps
// the result in a new mesh object. Union and intersection share one path: a model per list item,
// built on the global queue, then a fold over the models in list order. Subtraction takes exactly
// two objects and builds one model on the queue and the other on the calling thread. Both paths
// wait for the queued work before they touch its models, because the queued blocks write into
// locals of the waiting function. Failures come back as a null object, while an unusable input
// merely counts as an empty solid.
const char *PimSceneObjectCsg__moduleDetails =
    "{ \"title\" : \"PimSceneObjectCsg\", \"dependencies\" : [ \"CSGJS\", \"PimSceneObject\", \"PimMesh\" ] }";

namespace {

using Fold = csgjs_model (*)(const csgjs_model &, const csgjs_model &, float, bool *);

// Models of every item built in parallel, then folded from the left on this thread.
PimSceneObject combine(PimList_PimSceneObject objects, PimReal quality, Fold fold) {
  // One tolerance serves the whole fold, so each step classes vertices equally strictly.
  const float epsilon = PimSceneObject_convertQualityToEpsilon(quality);
  const uint64_t count = PimListGetCount_PimSceneObject(objects);
  if (!count) return nullptr;
  // The item is handed back as it stands: it isn't flattened or rebuilt, and quality has no effect
  // on it.
  if (count == 1) return PimListGetValue_PimSceneObject(objects, 1);
  try {
    // Sized in full before any block starts. Each block assigns only its own slot, so the blocks
    // need no lock, but the vector must not grow while they run.
    std::vector<csgjs_model> models(count);
    {
      dispatch::Group group;
      for (uint64_t i = 0; i < count; ++i) {
        PimSceneObject item = PimListGetValue_PimSceneObject(objects, i + 1);
        group.async(dispatch::globalQueue(), [&models, item, i] { models[i] = PimSceneObject_getCsgjsModel(item); });
      }
      group.wait();
    }
    // With three items this gives fold(fold(1, 2), 3). A failing step ends the loop, and what was
    // combined so far is dropped.
    csgjs_model result = std::move(models[0]);
    for (uint64_t i = 1; i < count; ++i) {
      bool succeeded = false;
      result = fold(result, models[i], epsilon, &succeeded);
      if (!succeeded) return nullptr;
    }
    return PimSceneObject_makeFromCsgjsModel(result);
  } catch (const std::bad_alloc &) {
    PIM_LOG("Error: Out of memory while combining %llu scene objects.", static_cast<unsigned long long>(count));
    return nullptr;
  }
}

}  // namespace

float PimSceneObject_convertQualityToEpsilon(PimReal quality) {
  // Quality 0.5 gives 10 to the power −2.5, about 0.0032. NaN fails both comparisons and so lands
  // on power 0, a tolerance of 1.
  const double power = quality > 0 && quality < 1 ? -5 * quality : quality >= 1 ? -5 : 0;
  return float(std::pow(10.0, power));
}

// Flattening comes first so that one mesh holds the whole tree. Anything but a mesh of individual
// triangles falls through to the empty model, which the callers treat as a solid without volume.
csgjs_model PimSceneObject_getCsgjsModel(PimSceneObject object) {
  if (!object) return {};
  pim::Held<PimSceneObject> flat(PimSceneObject_flatten(object));
  if (!flat) return {};
  csgjs_model model;
  PimMesh mesh = PimSceneObject_getMesh(flat);
  if (PimSceneObject_getType(flat) == PimSceneObjectSubType_Mesh && mesh &&
      PimMesh_getElementAssemblyMethod(mesh) == PimMesh_IndividualTriangles) {
    unsigned int vertexCount = 0, elementCount = 0;
    float *positions = nullptr, *normals = nullptr, *textureCoordinates = nullptr;
    unsigned int *elements = nullptr;
    PimMesh_getCPUBuffers(mesh, &vertexCount, &positions, &normals, &textureCoordinates, nullptr, &elementCount,
                          &elements);
    try {
      // Without positions the indices are skipped too, so they can't name vertices that were never
      // read.
      if (positions) {
        model.vertices.resize(vertexCount);
        for (unsigned int j = 0; j < vertexCount; ++j) {
          csgjs_vertex &v = model.vertices[j];
          v.pos = {positions[3 * j], positions[3 * j + 1], positions[3 * j + 2]};
          if (normals) v.normal = {normals[3 * j], normals[3 * j + 1], normals[3 * j + 2]};
          if (textureCoordinates) v.uv = {textureCoordinates[2 * j], textureCoordinates[2 * j + 1], 0};
        }
        // Indices past INT32_MAX turn negative, and the polygon step leaves them out.
        if (elements) model.indices.assign(elements, elements + elementCount);
      }
    } catch (const std::bad_alloc &) {
      PIM_LOG("Error: Out of memory while reading a scene object of %u vertices as a solid.", vertexCount);
      // Drops a half-filled model, for instance vertices without their indices, so that callers
      // see either the whole solid or none.
      model = {};
    }
  }
  return model;
}

namespace {

PimSceneObject makeFromModel(const csgjs_model &model) {
  std::size_t vertexCount = model.vertices.size();
  // Three floats take 12 bytes, so this bound keeps the byte size of the positions within 32 bits:
  // at most 357,913,941 vertices.
  if (vertexCount > UINT32_MAX / 12) {
    PIM_LOG("Error: A solid of %zu vertices is too large for one mesh; the mesh is left empty.", vertexCount);
    vertexCount = 0;
  }
  // Only whole triangles whose indices name vertices of the model.
  std::vector<unsigned int> kept;
  bool outOfRange = false;
  // Adding 2 to i, rather than subtracting from the size, keeps an empty index list from wrapping
  // around. One or two indices left over at the end are ignored.
  for (std::size_t i = 0; i + 2 < model.indices.size(); i += 3) {
    bool sound = true;
    for (std::size_t k = i; k < i + 3; ++k) sound = sound && model.indices[k] >= 0 && std::size_t(model.indices[k]) < vertexCount;
    if (!sound) {
      outOfRange = true;
      continue;
    }
    kept.insert(kept.end(), {unsigned(model.indices[i]), unsigned(model.indices[i + 1]), unsigned(model.indices[i + 2])});
  }
  // With the vertex count set to 0 every triangle is out of range; that case has already been
  // logged above.
  if (outOfRange && vertexCount) PIM_LOG("Error: Triangles whose indices name vertices the solid doesn't have were left out.");
  // The same 32-bit bound for the indices, at 4 bytes each.
  if (kept.size() > UINT32_MAX / 4) kept.clear();

  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  // The vector work, which can throw, is finished by now, so an exception from it can't strand
  // these raw buffers.
  PimMesh_allocateCPUBuffers(unsigned(vertexCount), &positions, &normals, &textureCoordinates, nullptr,
                             unsigned(kept.size()), &elements);
  for (std::size_t j = 0; j < vertexCount; ++j) {
    const csgjs_vertex &v = model.vertices[j];
    float *p = positions + 3 * j, *n = normals + 3 * j, *t = textureCoordinates + 2 * j;
    p[0] = v.pos.x, p[1] = v.pos.y, p[2] = v.pos.z;
    n[0] = v.normal.x, n[1] = v.normal.y, n[2] = v.normal.z;
    t[0] = v.uv.x, t[1] = v.uv.y;
  }
  if (!kept.empty()) std::copy(kept.begin(), kept.end(), elements);
  PimMesh mesh = PimMesh_makeFromCPUBuffers(unsigned(vertexCount), positions, normals, textureCoordinates, nullptr,
                                            unsigned(kept.size()), elements, PimMesh_IndividualTriangles);
  return PimSceneObject_makeMesh(mesh, nullptr, PimTransform_makeIdentity());
}

}  // namespace

PimSceneObject PimSceneObject_makeFromCsgjsModel(const csgjs_model &model) {
  try {
    return makeFromModel(model);
  } catch (const std::bad_alloc &) {
    PIM_LOG("Error: Out of memory while making a mesh of %zu vertices from a solid.", model.vertices.size());
    return nullptr;
  }
}

PimSceneObject PimSceneObject_union(PimList_PimSceneObject objects, PimReal quality) {
  return combine(objects, quality, csgjs_union);
}

PimSceneObject PimSceneObject_intersect(PimList_PimSceneObject objects, PimReal quality) {
  return combine(objects, quality, csgjs_intersection);
}

// A null or empty b leaves the shape of a, rebuilt as a new mesh; a null or empty a gives a mesh
// without vertices.
PimSceneObject PimSceneObject_subtract(PimSceneObject a, PimSceneObject b, PimReal quality) {
  const float epsilon = PimSceneObject_convertQualityToEpsilon(quality);
  // Neither model build throws, so the wait below is always reached.
  csgjs_model modelA;
  dispatch::Semaphore built(0);
  // The block refers to modelA, a and built on this stack frame, so nothing may return before the
  // wait. The signal comes after the assignment, which makes modelA complete once the wait ends.
  dispatch::async(dispatch::globalQueue(), [&] {
    modelA = PimSceneObject_getCsgjsModel(a);
    built.signal();
  });
  csgjs_model modelB = PimSceneObject_getCsgjsModel(b);
  built.wait();
  try {
    bool succeeded = false;
    csgjs_model result = csgjs_difference(modelA, modelB, epsilon, &succeeded);
    return succeeded ? PimSceneObject_makeFromCsgjsModel(result) : nullptr;
  } catch (const std::bad_alloc &) {
    PIM_LOG("Error: Out of memory while subtracting scene objects.");
    return nullptr;
  }
}
