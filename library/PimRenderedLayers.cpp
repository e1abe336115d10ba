/*
 * Keeps a scene's root object together with its interactions, window and rendering size, and works
 * out where the scene's layers land in composition units. Finding a layer also fills the list of
 * its ancestors, whose matrices combine into the parent space. Bounds and hit tests then walk down
 * from that layer, multiplying in each object's own matrix. Text and real-size images are sized
 * from pixels, so the stored width and backing scale must be current before they are measured; an
 * update re-reads both from the window. The record retains what it refers to, and getters lend it
 * out.
 */
#include "library/PimRenderedLayers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "library/PimImageText.h"
#include "library/PimSceneText.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/display/PimDisplay.h"
#include "type/PimInteger.h"
#include "type/PimMesh.h"
#include "type/PimReal.h"
#include "type/PimShader.h"
#include "type/PimTransform.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimInteraction.h"
#include "type/list/PimList_PimSceneObject.h"

const char *PimRenderedLayers__moduleDetails =
    "{ \"title\" : \"Window\", "
    "\"description\" : \"A set of layers, transformed to their final positions for rendering\", "
    "\"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimInteraction\", \"PimImageText\", \"PimRectangle\", \"PimSceneObject\", "
    "\"PimSceneText\", \"PimWindowReference\", \"PimList_PimInteraction\", \"PimList_PimSceneObject\" ] }";

// The two flags tell a value that was set from a default: a window can be known and null, and a
// size can be known and 0.
struct PimRenderedLayers_struct {
  PimList_PimInteraction interactions = nullptr;
  PimSceneObject rootSceneObject = nullptr;
  uint64_t pixelsWide = 0;
  uint64_t pixelsHigh = 0;
  float backingScaleFactor = 1;
  bool hasRenderingDimensions = false;
  PimWindowReference window = nullptr;
  bool hasWindow = false;
};

namespace {

using Matrix = std::array<float, 16>;
using Quad = std::array<PimPoint3d, 4>;  // bottom-left, bottom-right, top-left, top-right

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

void freeRenderedLayers(void *record) {
  auto *rl = static_cast<PimRenderedLayers>(record);
  PimSceneObject_release(rl->rootSceneObject);
  PimRelease(rl->interactions);
  PimWindowReference_release(rl->window);
  delete rl;
}

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix ownMatrix(PimSceneObject object) {
  Matrix m;
  PimTransform_getMatrix(PimSceneObject_getTransform(object), m.data());
  return m;
}

// The first matrix applied first, then the second.
Matrix then(const Matrix &first, const Matrix &second) {
  Matrix m;
  PimTransform_multiplyMatrices4x4(first.data(), second.data(), m.data());
  return m;
}

// Each ancestor from the root down goes before what was gathered so far, so the nearest
// ancestor applies first.
Matrix parentMatrix(PimList_PimSceneObject ancestors) {
  Matrix m = identity();
  const uint64_t count = PimListGetCount_PimSceneObject(ancestors);
  // Lists count from 1. For a root and a group inside it, a point passes through the group's
  // matrix and then the root's; an empty list leaves the identity.
  for (uint64_t i = 1; i <= count; ++i) m = then(ownMatrix(PimListGetValue_PimSceneObject(ancestors, i)), m);
  return m;
}

// The first four vertices serve as the corners, three floats each, and must come in the order of
// Quad. A layer with no mesh, no positions or fewer than four vertices has no quad.
bool meshCorners(PimSceneObject layer, Quad &corners) {
  PimMesh mesh = PimSceneObject_getMesh(layer);
  unsigned int count = 0;
  float *positions = nullptr;
  if (mesh) PimMesh_getCPUBuffers(mesh, &count, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (count < 4 || !positions) return false;
  for (int i = 0; i < 4; ++i) corners[i] = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
  return true;
}

// A text object whose text is null is handled as an ordinary mesh layer.
bool isText(PimSceneObject layer) {
  return PimSceneObject_getType(layer) == PimSceneObjectSubType_Text && PimSceneObject_getText(layer);
}

PimImage realSizeImage(PimSceneObject layer) {
  if (!PimSceneObject_isRealSize(layer)) return nullptr;
  return PimShader_getUniform_PimImage(PimSceneObject_getShader(layer), "texture");
}

// Placed at their pixel size rather than carried through the matrices.
bool isPlacedOnly(PimSceneObject layer) {
  if (isText(layer)) return !PimSceneObject_shouldTextScaleWithScene(layer);
  return realSizeImage(layer) != nullptr;
}

// The layer's quad in the space of the composite matrix m (parent's world times the layer's own).
bool layerQuad(PimRenderedLayers rl, PimSceneObject layer, const Matrix &m, Quad &quad) {
  if (!meshCorners(layer, quad)) return false;
  PimShader shader = PimSceneObject_getShader(layer);
  const bool text = isText(layer);
  if (!shader && !text) return false;
  if (!text)
    for (PimPoint3d &c : quad) c = {c.x * shader->objectScale, c.y * shader->objectScale, c.z};

  const float W = float(rl->pixelsWide), s = rl->backingScaleFactor;
  PimImage image = text ? nullptr : realSizeImage(layer);
  if (text || image) {
    // T is where the layer's own origin lands. Images and unscaled text take only this position
    // from the matrix; their size comes from pixels below.
    PimPoint3d T = PimTransform_transformPoint(m.data(), PimPoint3d{0, 0, 0});
    float horizontal, vertical;
    if (text) {
      const bool scales = PimSceneObject_shouldTextScaleWithScene(layer);
      float sx = 1, v = 1, r = 0;
      if (scales) {
        // Breaks the composite matrix into what the text measurement wants: a horizontal scale,
        // the vertical scale relative to it, and a rotation. Scales of 2 and 3 give sx = 2 and v =
        // 1.5.
        const PimTransform t = PimTransform_makeFromMatrix4x4(m.data());
        sx = t.scale.x;
        v = t.scale.y / t.scale.x;
        r = PimTransform_getEuler(t).z;
      }
      const float wrap = PimSceneObject_getTextWrapWidth(layer);
      const PimPoint2d size = PimRenderedLayers_getTextSize(rl, PimSceneObject_getText(layer),
                                                            PimSceneObject_getTextFont(layer), scales, v, r, wrap);
      // The same reference width that PimRenderedLayers_getTextSize divides by, so the anchor
      // offset is worked out against the width used for the size.
      const double reference = scales ? double(PimGraphicsWindowDefaultWidth) * s : W;
      const PimPoint2d offset =
          PimSceneText_getAnchorOffset(layer, int32_t(reference), int32_t(s), v, r, wrap);
      T = {T.x + offset.x, T.y + offset.y, T.z};
      horizontal = sx * size.x;
      vertical = size.y;
    } else {
      // Without a rendering width or an image width there is no pixel size to place.
      if (W <= 0 || image->pixelsWide == 0) return false;
      const float tw = float(image->pixelsWide), th = float(image->pixelsHigh);
      // The rendering's width spans 2 units: a 400 by 200 image in 1600 pixels gets 0.5, and the
      // height follows from the image's own ratio as 0.25.
      horizontal = 2 * tw / W;
      vertical = th * horizontal / tw;
      if (PimSceneObject_shouldPreservePhysicalSize(layer) && image->scaleFactor > 0) {
        // Evens out the pixel density: an image of scale 1 shown at backing scale 2 doubles, from
        // 0.5 by 0.25 to 1 by 0.5.
        const float k = s / float(image->scaleFactor);
        horizontal *= k;
        vertical *= k;
      }
    }
    // The mesh corners act as multipliers of the size around T, so the matrix itself is not
    // applied to them. z stays the mesh's own.
    for (PimPoint3d &c : quad) c = {T.x + horizontal * c.x, T.y + vertical * c.y, c.z};
    return true;
  }
  for (PimPoint3d &c : quad) c = PimTransform_transformPoint(m.data(), c);
  return true;
}

PimRectangle boundsOf(const Quad &quad) {
  float minX = quad[0].x, maxX = quad[0].x, minY = quad[0].y, maxY = quad[0].y;
  for (const PimPoint3d &c : quad) {
    // fmin and fmax pass over a NaN, so without this test a broken corner would drop out and leave
    // bounds that look valid.
    if (std::isnan(c.x) || std::isnan(c.y)) return PimRectangle{{notANumber, notANumber}, {notANumber, notANumber}};
    minX = std::fmin(minX, c.x);
    maxX = std::fmax(maxX, c.x);
    minY = std::fmin(minY, c.y);
    maxY = std::fmax(maxY, c.y);
  }
  return PimRectangle{{(minX + maxX) / 2, (minY + maxY) / 2}, {maxX - minX, maxY - minY}};
}

// Walks the tree depth first and passes found along, so that rect is read only once a quad has
// been stored in it. A layer without a quad adds nothing, yet its children are still visited with
// its matrix.
bool gatherRect(PimRenderedLayers rl, PimSceneObject layer, const Matrix &parent, PimRectangle &rect, bool found) {
  const Matrix m = then(ownMatrix(layer), parent);
  Quad quad;
  if (layerQuad(rl, layer, m, quad)) {
    const PimRectangle r = boundsOf(quad);
    rect = found ? PimRectangle_union(rect, r) : r;
    found = true;
  }
  PimList_PimSceneObject children = PimSceneObject_getChildObjects(layer);
  const uint64_t count = PimListGetCount_PimSceneObject(children);
  for (uint64_t i = 1; i <= count; ++i)
    found = gatherRect(rl, PimListGetValue_PimSceneObject(children, i), m, rect, found);
  return found;
}

// Edges and corners count as inside; a triangle without area holds nothing.
bool isInTriangle(PimPoint2d p, PimPoint3d p0, PimPoint3d p1, PimPoint3d p2) {
  // Twice the signed area. Its sign follows the winding, and dividing by it below cancels that, so
  // the corners may run either way round. The products are taken in double to lose less than float
  // would.
  const double area2 = double(p1.x) * p2.y + (double(p1.y) - p2.y) * p0.x + (double(p2.x) - p1.x) * p0.y -
                       double(p1.y) * p2.x;
  if (area2 == 0 || std::isnan(area2)) return false;
  // s and t are the weights of p1 and p2. With corners (0, 0), (1, 0) and (0, 1), the point (0.25,
  // 0.5) gives 0.25 and 0.5, whose sum 0.75 is inside.
  const double s = ((double(p0.x) - p2.x) * p.y + (double(p2.y) - p0.y) * p.x + double(p0.y) * p2.x -
                    double(p0.x) * p2.y) / area2;
  const double t = ((double(p1.x) - p0.x) * p.y + (double(p0.y) - p1.y) * p.x + double(p1.y) * p0.x -
                    double(p0.y) * p1.x) / area2;
  return s >= 0 && t >= 0 && s + t <= 1;
}

// Splits the quad along the diagonal from bottom-right to top-left. Both triangles count that edge
// as theirs, so the seam is covered.
bool isInQuad(PimPoint2d p, const Quad &q) {
  return isInTriangle(p, q[0], q[1], q[2]) || isInTriangle(p, q[3], q[2], q[1]);
}

// Tests the layer's own quad before its children and stops at the first hit. Children are tested
// even when the point misses the parent, because they may reach beyond it.
bool isPointInTree(PimRenderedLayers rl, PimSceneObject layer, const Matrix &parent, PimPoint2d point) {
  const Matrix m = then(ownMatrix(layer), parent);
  Quad quad;
  if (layerQuad(rl, layer, m, quad) && isInQuad(point, quad)) return true;
  PimList_PimSceneObject children = PimSceneObject_getChildObjects(layer);
  const uint64_t count = PimListGetCount_PimSceneObject(children);
  for (uint64_t i = 1; i <= count; ++i)
    if (isPointInTree(rl, PimListGetValue_PimSceneObject(children, i), m, point)) return true;
  return false;
}

// Finds the layer with a temporary ancestors list, held only for the block.
template <class Find, class Block>
bool withFoundLayer(Find find, Block block) {
  pim::Held<PimList_PimSceneObject> ancestors(PimListCreate_PimSceneObject());
  PimSceneObject layer = nullptr;
  // find fills the list and the layer before block reads them, and a failed search keeps block
  // from running.
  return find(ancestors.get(), &layer) && block(ancestors.get(), layer);
}

// Shared by the tests by name and by id. They differ only in find, a plain function pointer, and
// in key, which find casts back to its own type.
bool isPointInFoundLayer(PimRenderedLayers rl, PimPoint2d point,
                         bool (*find)(PimRenderedLayers, PimList_PimSceneObject, PimSceneObject *, const void *),
                         const void *key) {
  if (!rl) return false;
  // Nothing is rendered outside the rendering, and a rendering without width has no inside.
  if (rl->pixelsWide == 0) return false;
  // Half the height in units of half the width: 1600 by 800 pixels give a = 0.5, so y runs from
  // -0.5 to 0.5.
  const double a = double(rl->pixelsHigh) / double(rl->pixelsWide);
  // Written as a negated test so that a NaN coordinate is turned away as well.
  if (!(point.x >= -1 && point.x <= 1 && point.y >= -a && point.y <= a)) return false;
  return withFoundLayer([&](PimList_PimSceneObject ancestors, PimSceneObject *layer) { return find(rl, ancestors, layer, key); },
                        [&](PimList_PimSceneObject ancestors, PimSceneObject layer) {
                          // Takes the parents' matrix without the layer's: isPointInTree
                          // multiplies in the layer's own, and doing it twice would misplace the
                          // quad.
                          return isPointInTree(rl, layer, parentMatrix(ancestors), point);
                        });
}

// Retains before it releases, so that assigning the object already held cannot free it in between.
void assign(PimSceneObject &slot, PimSceneObject object) {
  PimSceneObject_retain(object);
  PimSceneObject_release(slot);
  slot = object;
}

}  // namespace

// --- records ---

PimRenderedLayers PimRenderedLayers_makeEmpty(void) {
  // The free function is registered along with the record, so the references that later setters
  // take are given back with it.
  auto *rl = new PimRenderedLayers_struct;
  // Registered under the module's own name, which the heap's reports show.
  PimRegisterF(rl, freeRenderedLayers, "type/PimRenderedLayers", 126, "PimRenderedLayers_makeEmpty", "rl");
  return rl;
}

// Goes through the setters so that the scene and the interactions are retained and the size counts
// as known, even when it is 0.
PimRenderedLayers PimRenderedLayers_make(PimSceneObject rootSceneObject, uint64_t pixelsWide, uint64_t pixelsHigh,
                                         PimList_PimInteraction interactions, float backingScaleFactor) {
  PimRenderedLayers rl = PimRenderedLayers_makeEmpty();
  PimRenderedLayers_setRootSceneObject(rl, rootSceneObject);
  PimRenderedLayers_setInteractions(rl, interactions);
  PimRenderedLayers_setRenderingDimensions(rl, pixelsWide, pixelsHigh, backingScaleFactor);
  return rl;
}

// The given size stands as it is; the window isn't asked for its own until
// PimRenderedLayers_update.
PimRenderedLayers PimRenderedLayers_makeWithWindow(PimSceneObject rootSceneObject, uint64_t pixelsWide,
                                                   uint64_t pixelsHigh, PimWindowReference window,
                                                   PimList_PimInteraction interactions, float backingScaleFactor) {
  PimRenderedLayers rl =
      PimRenderedLayers_make(rootSceneObject, pixelsWide, pixelsHigh, interactions, backingScaleFactor);
  PimRenderedLayers_setWindow(rl, window);
  return rl;
}

void PimRenderedLayers_retain(PimRenderedLayers renderedLayers) { PimRetain(renderedLayers); }
void PimRenderedLayers_release(PimRenderedLayers renderedLayers) { PimRelease(renderedLayers); }

// A null window also sets hasWindow and then counts as known. The new window is retained first in
// case it is the one already held.
void PimRenderedLayers_setWindow(PimRenderedLayers rl, PimWindowReference window) {
  if (!rl) return;
  PimWindowReference_retain(window);
  PimWindowReference_release(rl->window);
  rl->window = window;
  rl->hasWindow = true;
}

void PimRenderedLayers_setInteractions(PimRenderedLayers rl, PimList_PimInteraction interactions) {
  if (!rl) return;
  PimRetain(interactions);
  PimRelease(rl->interactions);
  rl->interactions = interactions;
}

void PimRenderedLayers_setRootSceneObject(PimRenderedLayers rl, PimSceneObject rootSceneObject) {
  if (rl) assign(rl->rootSceneObject, rootSceneObject);
}

void PimRenderedLayers_setRenderingDimensions(PimRenderedLayers rl, uint64_t pixelsWide, uint64_t pixelsHigh,
                                              float backingScaleFactor) {
  if (!rl) return;
  rl->pixelsWide = pixelsWide;
  rl->pixelsHigh = pixelsHigh;
  rl->backingScaleFactor = backingScaleFactor;
  rl->hasRenderingDimensions = true;
}

// On false the caller's variable is left untouched; on true it may still receive null. The window
// is lent, not retained for the caller.
bool PimRenderedLayers_getWindow(PimRenderedLayers rl, PimWindowReference *window) {
  if (!rl || !rl->hasWindow) return false;
  if (window) *window = rl->window;
  return true;
}

bool PimRenderedLayers_getRenderingDimensions(PimRenderedLayers rl, uint64_t *pixelsWide, uint64_t *pixelsHigh,
                                              float *backingScaleFactor) {
  if (!rl || !rl->hasRenderingDimensions) return false;
  if (pixelsWide) *pixelsWide = rl->pixelsWide;
  if (pixelsHigh) *pixelsHigh = rl->pixelsHigh;
  if (backingScaleFactor) *backingScaleFactor = rl->backingScaleFactor;
  return true;
}

// Lent to the caller, who must retain the list to keep it past the record or the next setter.
PimList_PimInteraction PimRenderedLayers_getInteractions(PimRenderedLayers rl) {
  return rl ? rl->interactions : nullptr;
}

PimSceneObject PimRenderedLayers_getRootSceneObject(PimRenderedLayers rl) {
  return rl ? rl->rootSceneObject : nullptr;
}

// Merges a newer record into rl. The interactions are replaced outright, null included, while a
// missing scene or window in newer leaves the current one. newer's rendering size is not copied:
// if rl has a window, the size is read from that window.
void PimRenderedLayers_update(PimRenderedLayers rl, PimRenderedLayers newer, bool *changed) {
  if (changed) *changed = false;
  if (!rl || !newer) return;
  PimRenderedLayers_setInteractions(rl, newer->interactions);
  if (newer->rootSceneObject) PimRenderedLayers_setRootSceneObject(rl, newer->rootSceneObject);
  if (newer->hasWindow) PimRenderedLayers_setWindow(rl, newer->window);
  if (!rl->hasWindow) return;

  PimInteger width = 0, height = 0;
  float scale = 1;
  PimWindowReference_getContentSize(rl->window, &width, &height, &scale);
  // What the window's frames are rendered at: a window larger than its screen gets a screen's worth.
  pim::display::Size drawn = pim::display::drawableSize(uint32_t(std::clamp<PimInteger>(width, 0, UINT32_MAX)),
                                                        uint32_t(std::clamp<PimInteger>(height, 0, UINT32_MAX)));
  const uint64_t w = drawn.width, h = drawn.height;
  // changed reports a new size or scale only, not the scene, window or interactions taken over
  // above.
  if (rl->hasRenderingDimensions && rl->pixelsWide == w && rl->pixelsHigh == h && rl->backingScaleFactor == scale)
    return;
  PimRenderedLayers_setRenderingDimensions(rl, w, h, scale);
  if (changed) *changed = true;
}

// Compares pointers, so it must run before PimRenderedLayers_update, which copies newer's window
// into rl and makes the two equal.
bool PimRenderedLayers_windowChanged(PimRenderedLayers rl, PimRenderedLayers newer) {
  if (!rl || !newer || !newer->hasWindow) return false;
  return !rl->hasWindow || rl->window != newer->window;
}

// --- finding and placing layers ---

bool PimRenderedLayers_findLayer(PimRenderedLayers rl, PimText layerName, PimList_PimSceneObject ancestors,
                                 PimSceneObject *foundLayer) {
  // parentMatrix relies on the search filling ancestors from the root down.
  return rl && PimSceneObject_find(rl->rootSceneObject, layerName, ancestors, foundLayer);
}

bool PimRenderedLayers_findLayerId(PimRenderedLayers rl, uint64_t layerId, PimList_PimSceneObject ancestors,
                                   PimSceneObject *foundLayer) {
  return rl && PimSceneObject_findById(rl->rootSceneObject, layerId, ancestors, foundLayer);
}

// Starts from the identity, so the rectangle is in the space of the layer's parent; the ancestors'
// matrices are left to the caller. When neither the layer nor a descendant has a quad, the result
// is false and rect is untouched.
bool PimRenderedLayers_getRect(PimRenderedLayers rl, PimSceneObject layer, PimRectangle *rect) {
  if (!rl || !layer) return false;
  PimRectangle r{{notANumber, notANumber}, {0, 0}};
  if (!gatherRect(rl, layer, identity(), r, false)) return false;
  if (rect) *rect = r;
  return true;
}

bool PimRenderedLayers_getTransformedLayer(PimRenderedLayers rl, PimList_PimSceneObject ancestors,
                                           PimSceneObject layer, PimPoint2d *layerCenter, PimPoint2d layerCorners[4],
                                           bool includeChildren) {
  // Filled first so that a failed call leaves NaN corners rather than old values. layerCenter is
  // not reset.
  if (layerCorners)
    for (int i = 0; i < 4; ++i) layerCorners[i] = {notANumber, notANumber};
  if (!rl || !layer) return false;

  Quad quad;
  // Holds the parents only at this point. The rectangle with children already contains the layer's
  // own matrix, so that is multiplied in only on the other branch.
  Matrix m = parentMatrix(ancestors);
  if (includeChildren) {
    PimRectangle r;
    if (!PimRenderedLayers_getRect(rl, layer, &r)) return false;
    const float hw = r.size.x / 2, hh = r.size.y / 2;
    quad = {PimPoint3d{r.center.x - hw, r.center.y - hh, 0}, PimPoint3d{r.center.x + hw, r.center.y - hh, 0},
            PimPoint3d{r.center.x - hw, r.center.y + hh, 0}, PimPoint3d{r.center.x + hw, r.center.y + hh, 0}};
  } else {
    if (!meshCorners(layer, quad)) return false;
    PimShader shader = PimSceneObject_getShader(layer);
    if (shader && !isText(layer))
      for (PimPoint3d &c : quad) c = {c.x * shader->objectScale, c.y * shader->objectScale, c.z};
    m = then(ownMatrix(layer), m);
  }

  // The average is taken from the corners before they are moved, because the centre goes through
  // the matrix on its own.
  PimPoint3d center{0, 0, 0};
  for (const PimPoint3d &c : quad) center = {center.x + c.x / 4, center.y + c.y / 4, center.z + c.z / 4};
  center = PimTransform_transformPoint(m.data(), center);
  if (!isPlacedOnly(layer))
    for (PimPoint3d &c : quad) c = PimTransform_transformPoint(m.data(), c);

  if (layerCenter) *layerCenter = {center.x, center.y};
  if (layerCorners)
    for (int i = 0; i < 4; ++i) layerCorners[i] = {quad[i].x, quad[i].y};
  return true;
}

// Carries a point on the layer's quad outwards: shader scale first, then the layer's matrix, then
// the parents'. With objectScale 2, a point at x = 0.25 enters the matrix at 0.5. A layer without
// a shader gives false.
bool PimRenderedLayers_getTransformedPoint(PimRenderedLayers rl, PimList_PimSceneObject ancestors,
                                           PimSceneObject layer, PimPoint2d point, PimPoint2d *transformedPoint) {
  PimShader shader = PimSceneObject_getShader(layer);
  if (!rl || !shader) return false;
  const Matrix m = then(ownMatrix(layer), parentMatrix(ancestors));
  const PimPoint3d p = PimTransform_transformPoint(
      m.data(), PimPoint3d{point.x * shader->objectScale, point.y * shader->objectScale, 0});
  if (transformedPoint) *transformedPoint = {p.x, p.y};
  return true;
}

bool PimRenderedLayers_getInverseTransformedPoint(PimRenderedLayers rl, PimList_PimSceneObject ancestors,
                                                  PimSceneObject layer, PimPoint2d point,
                                                  PimPoint2d *transformedPoint) {
  if (!rl || !layer) return false;
  // Undoes PimRenderedLayers_getTransformedPoint in reverse order: the inverse matrix first, then
  // the division by the shader's scale, so 0.5 at objectScale 2 is 0.25 again. A layer without a
  // shader is accepted here and skips the division.
  const Matrix world = then(ownMatrix(layer), parentMatrix(ancestors));
  Matrix inverse;
  PimTransform_invertMatrix4x4(world.data(), inverse.data());
  PimPoint3d p = PimTransform_transformPoint(inverse.data(), PimPoint3d{point.x, point.y, 0});
  if (PimShader shader = PimSceneObject_getShader(layer)) {
    // A shader that scales its quad away leaves no local point to give.
    if (shader->objectScale == 0) return false;
    p = {p.x / shader->objectScale, p.y / shader->objectScale, p.z};
  }
  if (transformedPoint) *transformedPoint = {p.x, p.y};
  return true;
}

bool PimRenderedLayers_getInverseTransformedPointLayer(PimRenderedLayers rl, uint64_t layerId, PimPoint2d point,
                                                       PimPoint2d *transformedPoint) {
  if (!rl) return false;
  // The found layer itself goes unused: its ancestors alone fix the space, so its own position and
  // scale don't affect the result. An unknown id gives false.
  return withFoundLayer(
      [&](PimList_PimSceneObject ancestors, PimSceneObject *layer) {
        return PimRenderedLayers_findLayerId(rl, layerId, ancestors, layer);
      },
      [&](PimList_PimSceneObject ancestors, PimSceneObject) {
        // An empty object in the layer's place: identity, no shader, so the parent's space.
        pim::Held<PimSceneObject> placeholder(PimSceneObject_makeEmpty());
        return PimRenderedLayers_getInverseTransformedPoint(rl, ancestors, placeholder, point, transformedPoint);
      });
}

// --- hit tests and events ---

bool PimRenderedLayers_isPointInLayer(PimRenderedLayers rl, PimText layerName, PimPoint2d point) {
  // The lambda captures nothing, as a function pointer requires, so the record and the key come in
  // as arguments.
  return isPointInFoundLayer(
      rl, point,
      [](PimRenderedLayers r, PimList_PimSceneObject ancestors, PimSceneObject *layer, const void *key) {
        return PimRenderedLayers_findLayer(r, static_cast<PimText>(const_cast<void *>(key)), ancestors, layer);
      },
      layerName);
}

bool PimRenderedLayers_isPointInLayerId(PimRenderedLayers rl, uint64_t layerId, PimPoint2d point) {
  return isPointInFoundLayer(
      rl, point,
      [](PimRenderedLayers r, PimList_PimSceneObject ancestors, PimSceneObject *layer, const void *key) {
        // Reads the id through the address of the caller's parameter, which is still alive because
        // the search ends before the call returns.
        return PimRenderedLayers_findLayerId(r, *static_cast<const uint64_t *>(key), ancestors, layer);
      },
      &layerId);
}

// Combines the interactions that lie on the layer or its descendants; a release elsewhere is not
// counted. Several can set different flags in one call, and each non-null output is written even
// when nothing hits.
void PimRenderedLayers_getEventsInLayer(PimRenderedLayers rl, uint64_t layerId, bool *isOver, bool *isPressed,
                                        bool *wasReleased, bool *wasClicked) {
  bool over = false, pressed = false, released = false, clicked = false;
  PimList_PimInteraction interactions = PimRenderedLayers_getInteractions(rl);
  const uint64_t count = PimListGetCount_PimInteraction(interactions);
  for (uint64_t i = 1; i <= count; ++i) {
    const PimInteraction interaction = PimListGetValue_PimInteraction(interactions, i);
    if (!PimRenderedLayers_isPointInLayerId(rl, layerId, interaction.position)) continue;
    over = true;
    if (interaction.isPressed) pressed = true;
    if (interaction.type == PimInteractionType_Release) released = true;
    if (interaction.type == PimInteractionType_Click) clicked = true;
  }
  if (isOver) *isOver = over;
  if (isPressed) *isPressed = pressed;
  if (wasReleased) *wasReleased = released;
  if (wasClicked) *wasClicked = clicked;
}

// Measures in pixels and converts to composition units, where the reference width is 2 units.
// Unscaled text of 320 pixels in a 1600 pixel rendering is 0.4 wide.
PimPoint2d PimRenderedLayers_getTextSize(PimRenderedLayers rl, PimText text, PimFont font, bool scaleWithScene,
                                         float verticalScale, float rotation, float wrapWidth) {
  if (!rl) return PimPoint2d{0, 0};
  if (!scaleWithScene && (rl->pixelsWide == 0 || rl->pixelsHigh == 0)) return PimPoint2d{0, 0};
  const double s = rl->backingScaleFactor;
  const PimRectangle r = PimImage_getTextRectangle(text, font, s, verticalScale, rotation, wrapWidth, true);
  // Text that scales with the scene is measured against the default window width, so its size
  // doesn't change with the actual rendering width.
  const double reference = scaleWithScene ? double(PimGraphicsWindowDefaultWidth) * s : double(rl->pixelsWide);
  if (!(reference > 0)) return PimPoint2d{0, 0};
  // ph / pw times the width is ph / reference · 2, which also holds for a text without width.
  return PimPoint2d{float(r.size.x / reference * 2), float(r.size.y / reference * 2)};
}

// --- serial forms ---

PimRenderedLayers PimRenderedLayers_makeFromJson(json_object *js) {
  PimRenderedLayers rl = PimRenderedLayers_makeEmpty();
  json_object *o = nullptr;
  if (json_object_object_get_ex(js, "rootSceneObject", &o))
    PimRenderedLayers_setRootSceneObject(rl, PimSceneObject_makeFromJson(o));
  // A negative size has no pixels: it reads as unset rather than as a huge unsigned one.
  uint64_t width = 0, height = 0;
  if (json_object_object_get_ex(js, "pixelsWide", &o)) width = uint64_t(std::max<PimInteger>(PimInteger_makeFromJson(o), 0));
  if (json_object_object_get_ex(js, "pixelsHigh", &o)) height = uint64_t(std::max<PimInteger>(PimInteger_makeFromJson(o), 0));
  // Needs both sides: a width without a height leaves both at 0 and the size unknown. The scale is
  // read separately and applies either way.
  if (width && height) {
    rl->pixelsWide = width;
    rl->pixelsHigh = height;
    rl->hasRenderingDimensions = true;
  }
  if (json_object_object_get_ex(js, "backingScaleFactor", &o))
    rl->backingScaleFactor = float(PimReal_makeFromJson(o));
  // Only a live window counts as known: a stale pointer would otherwise replace the window on update.
  if (json_object_object_get_ex(js, "window", &o))
    if (PimWindowReference window = PimWindowReference_makeFromJson(o)) PimRenderedLayers_setWindow(rl, window);
  if (json_object_object_get_ex(js, "interactions", &o))
    PimRenderedLayers_setInteractions(rl, PimList_PimInteraction_makeFromJson(o));
  return rl;
}

json_object *PimRenderedLayers_getJson(const PimRenderedLayers rl) {
  if (!rl) return nullptr;
  // json_object_object_add takes over each value, so the new object owns its parts and the caller
  // frees only the whole.
  json_object *js = json_object_new_object();
  if (PimSceneObject_isPopulated(rl->rootSceneObject))
    json_object_object_add(js, "rootSceneObject", PimSceneObject_getJson(rl->rootSceneObject));
  // The scale is written only with a size, so a record without one reads back at scale 1. A known
  // size of 0 reads back as unset.
  if (rl->hasRenderingDimensions) {
    json_object_object_add(js, "pixelsWide", json_object_new_int64(int64_t(rl->pixelsWide)));
    json_object_object_add(js, "pixelsHigh", json_object_new_int64(int64_t(rl->pixelsHigh)));
    json_object_object_add(js, "backingScaleFactor", PimReal_getJson(rl->backingScaleFactor));
  }
  if (rl->hasWindow) json_object_object_add(js, "window", PimWindowReference_getJson(rl->window));
  if (rl->interactions) json_object_object_add(js, "interactions", PimList_PimInteraction_getJson(rl->interactions));
  return js;
}

PimRenderedLayers PimRenderedLayers_makeFromString(const char *str) {
  return pim::type::fromString(str, PimRenderedLayers_makeFromJson);
}

char *PimRenderedLayers_getString(const PimRenderedLayers value) {
  return pim::type::toString(PimRenderedLayers_getJson(value));
}

char *PimRenderedLayers_getSummary(const PimRenderedLayers rl) {
  std::string summary;
  // Wraps a text in a paragraph and frees it, so it must be given a text of its own and never a
  // borrowed one.
  auto paragraph = [&summary](char *text) {
    char *p = PimText_format("<p>%s</p>", text ? text : "");
    summary += p;
    std::free(p);
    std::free(text);
  };
  if (rl && rl->hasWindow) paragraph(PimWindowReference_getSummary(rl->window));
  if (rl && rl->hasRenderingDimensions) {
    char *size = PimText_format("<p>Size: %lu\u00d7%lu @ %gx</p>", static_cast<unsigned long>(rl->pixelsWide),
                                static_cast<unsigned long>(rl->pixelsHigh), double(rl->backingScaleFactor));
    summary += size;
    std::free(size);
  }
  if (rl && rl->rootSceneObject) paragraph(PimSceneObject_getSummary(rl->rootSceneObject));
  // A copy on the heap, because summary ends with the function; a null record gives an empty text.
  return strdup(summary.c_str());
}
