// Upload of a scene tree into render lists and per-context vertex arrays.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "library/PimSceneRendererInternal.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "type/list/PimList_PimSceneObject.h"

// Returns the context's own record, creating its GL objects on first use. Framebuffers and vertex
// arrays aren't shared between contexts, hence one record each. The context must be current. The
// lock covers this lookup only; the reference stays usable after it.
PimSceneRenderer_ContextObjects &PimSceneRendererInternal::getContextObjects(PimGlContextRef context) {
  std::lock_guard lock(contextsMutex_);
  PimSceneRenderer_ContextObjects &objects = contexts_[context];  // map nodes never move
  // One nonzero name stands for all four objects, which are created together.
  if (!objects.outputFramebuffer) {
    glGenRenderbuffers(1, &objects.renderBuffer);
    glGenRenderbuffers(1, &objects.renderDepthBuffer);
    glGenFramebuffers(1, &objects.outputFramebuffer);
    glGenFramebuffers(1, &objects.outputFramebuffer2);
  }
  // Arrays queued by cleanupMeshShaderItems while another context was current; they can be deleted
  // now that their own one is.
  if (!objects.vertexArraysToDelete.empty()) {
    glDeleteVertexArrays(GLsizei(objects.vertexArraysToDelete.size()), objects.vertexArraysToDelete.data());
    objects.vertexArraysToDelete.clear();
  }
  return objects;
}

// Records where the shader finds each attribute in the mesh's combined buffer. The caller owns the
// returned array and must delete it in the same context.
uint32_t PimSceneRenderer_makeVertexArray(PimGlContextRef context, PimMesh mesh, PimShader shader) {
  const PimMesh_ElementAssemblyMethod mode = PimMesh_getElementAssemblyMethod(mesh);
  int position = -1, normal = -1, textureCoordinate = -1, color = -1;
  if (!PimShader_getAttributeLocations(shader, mode, context, &position, &normal, &textureCoordinate, &color))
    PIM_LOG("Error: Couldn't fetch the shader's attribute locations.");
  unsigned int vertexCount = 0, combinedBuffer = 0, elementCount = 0, elementBuffer = 0;
  uint64_t normalOffset = 0, textureCoordinateOffset = 0, colorOffset = 0;
  PimMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, &normalOffset, &textureCoordinateOffset, &colorOffset,
                        &elementCount, &elementBuffer);
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  // Bound before the pointers are set, because glVertexAttribPointer captures the buffer bound at
  // that moment.
  glBindBuffer(GL_ARRAY_BUFFER, combinedBuffer);
  // "position" is bound to attribute 0 in every program, so it is there even when the lookup failed.
  const GLuint positionLocation = position >= 0 ? GLuint(position) : 0;
  glEnableVertexAttribArray(positionLocation);
  glVertexAttribPointer(positionLocation, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  auto point = [](int location, uint64_t offset, GLint size, GLsizei stride) {
    // The positions fill the start of the buffer, so offset 0 can't belong to another attribute
    // and means the mesh lacks it. A negative location means the shader doesn't use it.
    if (!offset || location < 0) return;
    glEnableVertexAttribArray(GLuint(location));
    glVertexAttribPointer(GLuint(location), size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(offset));
  };
  // Each attribute lies in its own tightly packed block, so the stride is its size in floats times
  // 4: 12, 8 and 16 bytes.
  point(normal, normalOffset, 3, 12);
  point(textureCoordinate, textureCoordinateOffset, 2, 8);
  point(color, colorOffset, 4, 16);
  // The element buffer binding is stored in the vertex array, so it has to be made while the array
  // is bound.
  if (elementCount) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
  // Unbound first, so that later element buffer bindings don't alter the finished array.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return vertexArray;
}

// With caching, objects that share a mesh and shader share one array until uploadRoot clears the
// cache. Without it, the context has a single array, built from the first item passed and returned
// for later ones too, so uncached callers must keep to one mesh layout and shader.
uint32_t PimSceneRendererInternal::getVertexArray(PimGlContextRef context, PimSceneRendererInternal_object *item,
                                                  bool cache) {
  PimSceneRenderer_ContextObjects &objects = getContextObjects(context);
  if (!cache) {
    if (!objects.vignetteVertexArray)
      objects.vignetteVertexArray = PimSceneRenderer_makeVertexArray(context, item->mesh, item->shader);
    return objects.vignetteVertexArray;
  }
  const auto key = std::make_pair(item->mesh, item->shader);
  auto found = objects.meshShaderItems.find(key);
  if (found != objects.meshShaderItems.end()) return found->second;
  const uint32_t vertexArray = PimSceneRenderer_makeVertexArray(context, item->mesh, item->shader);
  objects.meshShaderItems.emplace(key, vertexArray);
  return vertexArray;
}

// Fills the item and returns whether the object can be drawn. The override shader is retained even
// when the result is false, so the caller has to release it either way.
bool PimSceneRendererInternal::uploadSceneObject(PimSceneObject object, PimSceneRendererInternal_object *item,
                                                 PimGlContextRef context, bool cache) {
  item->isText = 0;
  item->overrideShader = nullptr;
  if (PimSceneObject_getType(object) == PimSceneObjectSubType_Text && !PimText_isEmpty(PimSceneObject_getText(object))) {
    item->isText = 1;
    // One text shader serves all text objects. The renderer keeps its own reference, and each item
    // takes another that is released along with the item.
    if (!textShader_) {
      textShader_ = PimShader_makeUnlitImageShader(nullptr, 1);
      PimRetain(textShader_);
    }
    item->overrideShader = textShader_;
    PimRetain(item->overrideShader);
  }
  PimShader shader = item->overrideShader ? item->overrideShader : PimSceneObject_getShader(object);
  PimMesh mesh = PimSceneObject_getMesh(object);
  // An object without a mesh or shader, such as a plain group, ends here with the item's mesh and
  // shader unset.
  if (!shader || !mesh) return false;
  item->mesh = mesh;
  item->shader = shader;
  return getVertexArray(context, item, cache) != 0;
}

// The lists own their items through a raw pointer that copies of a state share, so an item may be
// in one list only, or it would be deleted twice.
void PimSceneRendererInternal::cleanupRenderLists() {
  for (auto *renderList : {&opaqueObjects_, &potentiallyTransparentObjects_}) {
    for (PimSceneRenderer_TreeRenderState &state : *renderList) {
      PimRelease(state.sceneObjectInternal->overrideShader);
      delete state.sceneObjectInternal;
    }
    renderList->clear();
  }
}

// Deletes this context's cached vertex arrays now and leaves the other contexts' ones to be
// deleted at their next render, when they are current.
void PimSceneRendererInternal::cleanupMeshShaderItems(PimGlContextRef context) {
  std::lock_guard lock(contextsMutex_);
  for (auto &[owner, objects] : contexts_) {
    for (auto &[key, vertexArray] : objects.meshShaderItems) {
      if (owner == context)
        glDeleteVertexArrays(1, &vertexArray);
      else
        objects.vertexArraysToDelete.push_back(vertexArray);
    }
    // The names are now deleted or queued, so forgetting them keeps getVertexArray from returning
    // a dead one.
    objects.meshShaderItems.clear();
  }
}

namespace {

float distanceTo(const PimPoint3d &camera, const float *world) {
  // Elements 12 to 14 hold the translation, so this measures to the object's origin, not to its
  // nearest surface. An offset of (3, 4, 0) gives 5.
  const float dx = world[12] - camera.x, dy = world[13] - camera.y, dz = world[14] - camera.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Replaces the current tree with the pending one, then rebuilds the camera, both render lists and
// the lights. useDepthBuffer_ must already be set, as renderInternal does before drawing, because
// it decides how objects are listed and sorted.
void PimSceneRendererInternal::uploadRoot(PimGlContextRef context) {
  if (rootSceneObjectValid_) {
    // The lists point to scene objects without retaining them, so they are emptied before the old
    // root is released.
    cleanupRenderLists();
    cleanupMeshShaderItems(context);
    PimRelease(rootSceneObject_);
    PimRelease(pointLights_);
    PimRelease(spotLights_);
    pointLights_ = spotLights_ = nullptr;
  }
  rootSceneObject_ = rootSceneObjectPending_;
  PimRetain(rootSceneObject_);
  rootSceneObjectValid_ = true;

  // Needs the new root and its valid flag in place, or it would skip the search and use the
  // default camera.
  findCameraOrDefault();
  const PimPoint3d cameraPosition = PimSceneObject_getTranslation(camera_);

  std::deque<PimSceneRenderer_TreeRenderState> queue;
  {
    PimSceneRenderer_TreeRenderState first{rootSceneObject_, new PimSceneRendererInternal_object, {}};
    PimTransform_getMatrix(PimTransform_makeIdentity(), first.modelviewMatrix);
    queue.push_back(first);
  }
  while (!queue.empty()) {
    PimSceneRenderer_TreeRenderState state = queue.front();
    queue.pop_front();
    float local[16];
    PimTransform_getMatrix(PimSceneObject_getTransform(state.sceneObject), local);
    // The state arrives with its parent's matrix and leaves with its own world matrix, which its
    // children then copy. A group moved by 2 along x with a child moved by 3 puts the child at 5.
    PimTransform_multiplyMatrices4x4(local, state.modelviewMatrix, state.modelviewMatrix);
    if (uploadSceneObject(state.sceneObject, state.sceneObjectInternal, context, true)) {
      // Without a depth buffer, everything goes into the opaque list, which then stays in tree
      // order, so later objects paint over earlier ones.
      const bool opaque = !useDepthBuffer_ || PimShader_isOpaque(PimSceneObject_getShader(state.sceneObject));
      (opaque ? opaqueObjects_ : potentiallyTransparentObjects_).push_back(state);
    } else {
      // No list takes this item, so it is freed here. The object's children are still visited
      // below.
      PimRelease(state.sceneObjectInternal->overrideShader);
      delete state.sceneObjectInternal;
    }
    if (PimSceneObject_getType(state.sceneObject) != PimSceneObjectSubType_Group) continue;
    PimList_PimSceneObject children = PimSceneObject_getChildObjects(state.sceneObject);
    // List indexes start at 1. Counting down while pushing to the front leaves the first child on
    // top: 3, 2, 1 are pushed and 1, 2, 3 come out, each with its whole subtree before the next.
    for (uint64_t i = PimListGetCount_PimSceneObject(children); i >= 1; --i) {
      PimSceneObject child = PimListGetValue_PimSceneObject(children, i);
      if (!child) continue;
      PimSceneRenderer_TreeRenderState next{child, new PimSceneRendererInternal_object, {}};
      std::memcpy(next.modelviewMatrix, state.modelviewMatrix, sizeof next.modelviewMatrix);
      queue.push_front(next);
    }
  }

  // Opaque objects go near to far, so the depth test can reject hidden fragments early;
  // transparent ones go far to near, so each blends over what lies behind it. Distances 2 and 5
  // give 2, 5 in the first list and 5, 2 in the second.
  if (useDepthBuffer_) {
    auto nearer = [&](const PimSceneRenderer_TreeRenderState &a, const PimSceneRenderer_TreeRenderState &b) {
      return distanceTo(cameraPosition, a.modelviewMatrix) < distanceTo(cameraPosition, b.modelviewMatrix);
    };
    opaqueObjects_.sort(nearer);  // std::list::sort is stable
    potentiallyTransparentObjects_.sort(
        [&](const PimSceneRenderer_TreeRenderState &a, const PimSceneRenderer_TreeRenderState &b) {
          // Swapping the arguments, rather than negating the result, keeps the comparison strict,
          // as sort requires, and leaves equal distances in tree order.
          return nearer(b, a);
        });
  }

  PimSceneObject_findLights(rootSceneObject_, &ambientColor_, &ambientBrightness_,
                            &pointLights_, &spotLights_);
  // These references are the ones released at the start of the next upload.
  PimRetain(pointLights_);
  PimRetain(spotLights_);
  rootSceneObjectPendingUpdated_ = false;
}

// ---- the named forms

bool PimSceneRenderer_uploadSceneObject(PimSceneRenderer renderer, PimSceneObject object,
                                        PimSceneRendererInternal_object *item, PimGlContextRef context, bool cache) {
  return renderer->uploadSceneObject(object, item, context, cache);
}

void PimSceneRenderer_cleanupRenderLists(PimSceneRenderer renderer) { renderer->cleanupRenderLists(); }

void PimSceneRenderer_cleanupMeshShaderItems(PimSceneRenderer renderer, PimGlContextRef context) {
  renderer->cleanupMeshShaderItems(context);
}
