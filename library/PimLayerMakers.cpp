/*
 * Builds 2D layers out of scene objects (shader quads, images, blurred shadows and groups) and
 * works out the area they cover. The image and shape makers place their objects at z 0 and turn
 * them about the z axis only. Adding a shadow or an anchor can wrap the layer in a new group, so
 * callers must go on with the returned object. Bounds are found by walking the tree: each level
 * answers in its parent's coordinates, and a NaN centre marks a layer that covers nothing.
 * Anchoring builds on these bounds, so it depends on the viewport and backing scale it is given.
 */
#include "library/PimLayerMakers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "library/PimImageBlur.h"
#include "library/PimImageText.h"
#include "library/PimSceneText.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "type/PimShader.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimLayer.h"
#include "type/list/PimList_PimSceneObject.h"

const char *PimLayer__moduleDetails =
    "{ \"title\" : \"Layer\", \"description\" : \"A 2D Layer: visible (image), or virtual (group).\", "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimAnchor\", \"PimColor\", \"PimImageBlur\", "
    "\"PimImageText\", \"PimPoint2d\", \"PimRectangle\", \"PimSceneObject\", \"PimSceneText\", "
    "\"PimTransform2d\", \"PimWindowReference\", \"PimList_PimColor\", \"PimList_PimLayer\", "
    "\"PimList_PimSceneObject\" ] }";

namespace {

// Hands the layer back so that a maker can name and return it in one expression.
PimLayer named(PimLayer layer, PimText name) {
  PimSceneObject_setName(layer, name);
  return layer;
}

// Expects the full size of the quad; makers whose width and height are measured from the centre
// double them first.
PimLayer shapeQuad(PimText name, PimShader shader, PimPoint2d center, PimReal rotation, PimReal width,
                   PimReal height) {
  return named(PimSceneObject_makeQuad(shader, PimPoint3d{center.x, center.y, 0}, PimPoint3d{0, 0, float(rotation)},
                                       float(width), float(height)),
               name);
}

// An ordinary layer keeps both flags untouched. The second matters only together with the first:
// PimLayer_getBoundingRectangle reads it just for real-size layers.
PimLayer withRealSize(PimLayer layer, bool realSize, bool preservePhysicalSize) {
  if (realSize) PimSceneObject_setRealSize(layer, true);
  if (realSize) PimSceneObject_setPreservePhysicalSize(layer, preservePhysicalSize);
  return layer;
}

// Derives the shadow from the image itself: its colours are mapped through a list holding just the
// shadow colour, the result is blurred, and a second layer shows it at a shifted centre. Both
// layers carry their own centre, rotation and width, which is why the group gets the identity
// transform. Both angles are in degrees.
PimLayer makeWithShadow(PimText name, PimImage image, PimPoint2d center, PimReal rotation, PimReal width,
                        PimReal alpha, bool realSize, bool preservePhysicalSize, PimColor shadowColor,
                        PimReal shadowRadius, PimReal shadowAngle, PimReal shadowDistance) {
  if (!image) return nullptr;
  // The image's placement as a matrix, applied to the shadow's offset below. PimTransform2d takes
  // radians, and the uniform scale by width makes the shadow distance a fraction of the image's
  // width.
  const PimTransform placement = PimTransform_makeFrom2d(PimTransform2d_make(
      center, float(rotation * M_PI / 180), PimPoint2d{float(width), float(width)}));
  float placementMatrix[16];
  PimTransform_getMatrix(placement, placementMatrix);

  PimLayer imageLayer = withRealSize(PimLayer_make(name, image, center, rotation, width, false, alpha), realSize,
                                     preservePhysicalSize);

  pim::Held<PimList_PimColor> colors(PimListCreate_PimColor());
  PimListAppendValue_PimColor(colors, shadowColor);
  pim::Held<PimImage> mapped(PimImage_mapColors(image, colors, 1));
  // Only the mapping needs the list, so it is released before the blur starts.
  colors.reset();
  pim::Held<PimImageBlur> blur(PimImageBlur_make());
  PimImage blurred = PimImageBlur_blur(blur, mapped, nullptr, PimImageBlur_Gaussian, true, shadowRadius, 1);

  const float angle = float(shadowAngle * M_PI / 180);
  const PimPoint3d offset{float(shadowDistance * std::cos(double(angle))),
                          float(shadowDistance * std::sin(double(angle))), 0};
  // With centre (1, 0), rotation 0, width 2, angle 0 and distance 0.1, the offset (0.1, 0) lands
  // at (1.2, 0). The offset also passes through the image's rotation, so turning the image swings
  // the shadow round with it.
  const PimPoint3d shadowCenter = PimTransform_transformPoint(placementMatrix, offset);
  PimLayer shadowLayer = nullptr;
  // The blurred image may have a different number of pixels across. Scaling the width by the ratio
  // keeps a pixel equally large in both layers: 120 pixels against 100 turn a width of 0.5 into
  // 0.6. Without a blurred image shadowLayer stays null.
  if (blurred)
    shadowLayer = withRealSize(
        PimLayer_make(nullptr, blurred, PimPoint2d{shadowCenter.x, shadowCenter.y}, rotation,
                      width * double(blurred->pixelsWide) / double(image->pixelsWide), false, alpha),
        realSize, preservePhysicalSize);
  mapped.reset();  // the shadow layer's shader holds the blurred image now

  return PimLayer_makeGroup2(shadowLayer, imageLayer, PimTransform2d_makeIdentity());
}

// Stands for a layer that covers nothing. An empty rectangle at (0, 0) would stretch a union to
// the origin, while a NaN centre stays NaN through a matrix and can be told apart with isnan.
const PimRectangle nothing{{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()}, {0, 0}};

// Measures the text in pixels and multiplies by 2 ÷ viewport width to get composition units: 200
// pixels in a viewport 1000 wide become 0.4.
PimRectangle textRectangle(PimLayer layer, int64_t viewportWidth, float backingScaleFactor) {
  PimText text = PimSceneObject_getText(layer);
  PimFont font = PimSceneObject_getTextFont(layer);
  const float s = backingScaleFactor;
  // Text that scales with the scene is measured against the default window width in pixels, so the
  // real viewport no longer affects its size.
  if (PimSceneObject_shouldTextScaleWithScene(layer)) viewportWidth = int64_t(PimGraphicsWindowDefaultWidth * s);
  if (viewportWidth <= 0) {
    // Without a viewport width the text is measured unwrapped, and only the layer's translation is
    // applied, not its rotation, scale or anchor.
    PimRectangle r = PimImage_getTextRectangle(text, font, s, 1, 0, INFINITY, false);
    const PimPoint3d t = PimSceneObject_getTranslation(layer);
    const float k = 2.f / float(PimGraphicsWindowDefaultWidth);
    return PimRectangle{{t.x, t.y}, {r.size.x * k, r.size.y * k}};
  }
  PimRectangle r = PimImage_getTextRectangle(text, font, s, 1, 0, PimSceneObject_getTextWrapWidth(layer), true);
  const float k = 2.f / float(viewportWidth);
  r.size = {r.size.x * k, r.size.y * k};
  if (PimSceneObject_getMesh(layer)) {
    // The anchor's offset is a fraction of the size: 0.5 with a width of 0.4 shifts the centre by
    // 0.2. It is added before the transform because both values are in the layer's own
    // coordinates.
    const PimPoint2d f = PimAnchor_getOffset(PimSceneText_getAnchor(layer));
    r.center = {r.center.x + f.x * r.size.x, r.center.y + f.y * r.size.y};
  }
  float matrix[16];
  PimTransform_getMatrix(PimSceneObject_getTransform(layer), matrix);
  return PimTransform_transformRectangle(matrix, r);
}

// The first vertex position of the mesh, which the billboard matrix uses to place an anchored quad.
PimPoint2d firstVertex(PimMesh mesh) {
  // Both stay empty when there is no mesh, and the answer is then the lower left corner of a unit
  // quad centred on the origin.
  unsigned int count = 0;
  float *positions = nullptr;
  if (mesh) PimMesh_getCPUBuffers(mesh, &count, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
  return count && positions ? PimPoint2d{positions[0], positions[1]} : PimPoint2d{-0.5f, -0.5f};
}

}  // namespace

PimLayer PimLayer_makeEmpty(void) { return PimSceneObject_makeEmpty(); }

// The size is the image's width, or its height when sizeIsHeight isn't 0; the rotation is in
// degrees. No image gives no layer.
PimLayer PimLayer_make(PimText name, PimImage image, PimPoint2d center, PimReal rotation, PimReal size,
                       int32_t sizeIsHeight, PimReal alpha) {
  if (!image) return nullptr;
  return named(PimSceneObject_makeImage(image, PimPoint3d{center.x, center.y, 0}, PimPoint3d{0, 0, float(rotation)},
                                        float(size), sizeIsHeight != 0, alpha),
               name);
}

PimLayer PimLayer_makeWithTransform(PimText name, PimImage image, PimTransform2d transform, PimReal alpha) {
  if (!image) return nullptr;
  // The 2D transform holds radians but scene objects take degrees, and 57.29578 is 180 ÷ π: a
  // rotation of π/2 becomes 90.
  const float degrees = float(transform.rotation) * 57.29578f;
  PimLayer layer = PimSceneObject_makeImage(image, PimPoint3d{transform.translation.x, transform.translation.y, 0},
                                            PimPoint3d{0, 0, degrees}, 1, false, alpha);
  PimSceneObject_setScale(layer, PimPoint3d{transform.scale.x, transform.scale.y, 1});
  return named(layer, name);
}

// Size 0 is passed because the extent of a real-size layer comes from its image's pixels, as
// PimLayer_getBoundingRectangle shows.
PimLayer PimLayer_makeRealSize(PimText name, PimImage image, PimPoint2d center, PimReal alpha,
                               PimBoolean preservePhysicalSize) {
  return withRealSize(PimLayer_make(name, image, center, 0, 0, false, alpha), true, preservePhysicalSize != 0);
}

PimLayer PimLayer_makeWithShadow(PimText name, PimImage image, PimPoint2d center, PimReal rotation, PimReal width,
                                 PimReal alpha, PimColor shadowColor, PimReal shadowRadius, PimReal shadowAngle,
                                 PimReal shadowDistance) {
  return makeWithShadow(name, image, center, rotation, width, alpha, false, false, shadowColor, shadowRadius,
                        shadowAngle, shadowDistance);
}

PimLayer PimLayer_makeRealSizeWithShadow(PimText name, PimImage image, PimPoint2d center, PimReal alpha,
                                         PimBoolean preservePhysicalSize, PimColor shadowColor,
                                         PimReal shadowRadius, PimReal shadowAngle, PimReal shadowDistance) {
  // Width 1 leaves the shadow's offset unscaled, so here the distance is in the same units as the
  // centre, not in image widths.
  return makeWithShadow(name, image, center, 0, 1, alpha, true, preservePhysicalSize != 0, shadowColor,
                        shadowRadius, shadowAngle, shadowDistance);
}

PimLayer PimLayer_makeColor(PimText name, PimColor color, PimPoint2d center, PimReal rotation, PimReal width,
                            PimReal height) {
  return shapeQuad(name, PimShader_makeUnlitColorShader(color), center, rotation, width, height);
}

PimLayer PimLayer_makeOval(PimText name, PimColor color, PimPoint2d center, PimReal rotation, PimReal width,
                           PimReal height, PimReal sharpness) {
  return shapeQuad(name, PimShader_makeUnlitCircleShader(color, sharpness), center, rotation, 2 * width,
                   2 * height);
}

PimLayer PimLayer_makeCheckmark(PimText name, PimColor fillColor, PimColor outlineColor, float outlineThickness,
                                PimPoint2d center, PimReal rotation, PimReal width, PimReal height) {
  return shapeQuad(name, PimShader_makeUnlitCheckmarkShader(fillColor, outlineColor, outlineThickness), center,
                   rotation, width, height);
}

// Sizes are measured from the centre, as for the oval. The ratio given to the shader is the same
// for the doubled quad; the height divides, so it must not be 0.
PimLayer PimLayer_makeRoundedRectangle(PimText name, PimColor color, PimPoint2d center, PimReal rotation,
                                       PimReal width, PimReal height, PimReal sharpness, PimReal roundness) {
  return shapeQuad(name, PimShader_makeUnlitRoundedRectangleShader(color, sharpness, roundness, width / height),
                   center, rotation, 2 * width, 2 * height);
}

PimLayer PimLayer_makeLinearGradient(PimText name, PimList_PimColor colors, PimPoint2d start, PimPoint2d end,
                                     PimPoint2d center, PimReal rotation, PimReal width, PimReal height,
                                     PimReal noiseAmount) {
  PimShader shader = PimShader_makeLinearGradientShader();
  PimShader_setLinearGradientShaderValues(shader, colors, start, end, 1, noiseAmount);
  return shapeQuad(name, shader, center, rotation, width, height);
}

PimLayer PimLayer_makeRadialGradient(PimText name, PimList_PimColor colors, PimPoint2d gradientCenter,
                                     PimReal radius, PimPoint2d center, PimReal rotation, PimReal width,
                                     PimReal height, PimReal noiseAmount) {
  PimShader shader = PimShader_makeRadialGradientShader();
  // The shader receives the quad's width and height too, so a change to the size in one of these
  // two calls has to be made in the other.
  PimShader_setRadialGradientShaderValues(shader, colors, gradientCenter, radius, width, height, noiseAmount);
  return shapeQuad(name, shader, center, rotation, width, height);
}

// Fills the list that the new group holds, so the caller's list stays separate and may be released
// afterwards. This works only because PimSceneObject_getChildObjects gives access to the group's
// own list and not to a copy. List indices start at 1, hence the loop up to and including count.
PimLayer PimLayer_makeGroup(PimList_PimLayer layers, PimTransform2d transform) {
  PimLayer group = PimSceneObject_makeGroup(PimListCreate_PimSceneObject(), PimTransform_makeFrom2d(transform));
  PimList_PimSceneObject children = PimSceneObject_getChildObjects(group);
  const uint64_t count = PimListGetCount_PimLayer(layers);
  for (uint64_t i = 1; i <= count; ++i) PimListAppendValue_PimSceneObject(children, PimListGetValue_PimLayer(layers, i));
  return group;
}

PimLayer PimLayer_makeGroup2(PimLayer layer1, PimLayer layer2, PimTransform2d transform) {
  pim::Held<PimList_PimLayer> layers(PimListCreate_PimLayer());
  PimListAppendValue_PimLayer(layers, layer1);
  PimListAppendValue_PimLayer(layers, layer2);
  return PimLayer_makeGroup(layers, transform);  // holds the layers past the list
}

PimLayer PimLayer_makeGroup3(PimLayer layer1, PimLayer layer2, PimLayer layer3, PimTransform2d transform) {
  pim::Held<PimList_PimLayer> layers(PimListCreate_PimLayer());
  PimListAppendValue_PimLayer(layers, layer1);
  PimListAppendValue_PimLayer(layers, layer2);
  PimListAppendValue_PimLayer(layers, layer3);
  return PimLayer_makeGroup(layers, transform);
}

// The list is new but the layers in it are the children themselves: adding to it or removing from
// it leaves the layer's children as they were. A layer without children gives null, not an empty
// list.
PimList_PimLayer PimLayer_getChildLayers(PimLayer layer) {
  PimList_PimSceneObject children = PimSceneObject_getChildObjects(layer);
  const uint64_t count = PimListGetCount_PimSceneObject(children);
  if (count == 0) return nullptr;
  PimList_PimLayer layers = PimListCreate_PimLayer();
  for (uint64_t i = 1; i <= count; ++i) PimListAppendValue_PimLayer(layers, PimListGetValue_PimSceneObject(children, i));
  return layers;
}

// Wraps the layer in a group that takes over its transform, and shifts the layer inside so that
// the anchored edge or corner sits on the anchor point. A centred anchor needs no shift and
// returns the layer itself, unwrapped.
PimLayer PimLayer_setAnchor(PimLayer layer, PimAnchor anchor, int64_t viewportWidth, int64_t viewportHeight,
                            float backingScaleFactor) {
  if (PimAnchor_areEqual(anchor, PimAnchor_makeCentered()) || !layer) return layer;
  PimTransform transform = PimSceneObject_getTransform(layer);
  // With the identity in place the bounds come out in the layer's own coordinates, which is where
  // the shift is applied. Measured under the old transform, a scaled layer would be shifted by its
  // scaled size, and the group would then scale that shift again.
  PimSceneObject_setTransform(layer, PimTransform_makeIdentity());
  const PimRectangle r = PimLayer_getBoundingRectangle(layer, viewportWidth, viewportHeight, backingScaleFactor);
  // A layer that covers nothing has no point to anchor: it stays where it is.
  const PimPoint2d center = std::isnan(r.center.x) ? PimPoint2d{0, 0} : r.center;

  PimPoint2d offset = center;
  // Bounds 0.4 wide and centred on 0 move right by 0.2 for a left anchor, which puts the left edge
  // on 0. The other sides mirror this, with y pointing up; a centred direction adds nothing.
  switch (PimAnchor_getHorizontal(anchor)) {
    case PimHorizontalAlignment_Left: offset.x += 0.5f * r.size.x; break;
    case PimHorizontalAlignment_Right: offset.x += -0.5f * r.size.x; break;
    default: break;
  }
  switch (PimAnchor_getVertical(anchor)) {
    case PimVerticalAlignment_Top: offset.y += -0.5f * r.size.y; break;
    case PimVerticalAlignment_Bottom: offset.y += 0.5f * r.size.y; break;
    default: break;
  }
  PimSceneObject_translate(layer, PimPoint3d{offset.x, offset.y, 0});

  // The centre was part of the shift above and is taken out again here; for bounds centred on the
  // origin this subtracts 0.
  transform.translation = PimPoint3d{transform.translation.x - center.x, transform.translation.y - center.y, 0};
  PimLayer group = PimSceneObject_makeGroup(PimListCreate_PimSceneObject(), transform);
  // The group takes the name, so the returned object is still called what the layer was. The name
  // is used up before the layer is renamed, so it doesn't matter if renaming drops the old text.
  PimText name = PimSceneObject_getName(layer);
  PimSceneObject_setName(group, name);
  char *childName = PimText_format("%s (Child)", name ? name : "");
  PimSceneObject_setName(layer, PimText_make(childName));
  std::free(childName);
  PimListAppendValue_PimSceneObject(PimSceneObject_getChildObjects(group), layer);
  return group;
}

// Starts with the layer's own area and joins the children's rectangles to it, each passed through
// this layer's matrix. A grandchild's quad thus goes through its own matrix, its parent's and then
// this one.
PimRectangle PimLayer_getBoundingRectangle(PimLayer layer, int64_t viewportWidth, int64_t viewportHeight,
                                           float backingScaleFactor) {
  if (!layer) return nothing;
  PimRectangle r = nothing;
  // This result already includes the layer's transform, so the matrix below is not applied to it.
  if (PimSceneObject_getType(layer) == PimSceneObjectSubType_Text)
    r = textRectangle(layer, viewportWidth, backingScaleFactor);

  float matrix[16];
  PimTransform_getMatrix(PimSceneObject_getTransform(layer), matrix);
  if (PimShader shader = PimSceneObject_getShader(layer)) {
    PimImage texture = PimShader_getUniform_PimImage(shader, "texture");
    // The matrix of a real-size image is computed from its pixels, the viewport and the backing
    // scale and replaces the one from the transform; only the translation is taken over. The
    // children below go through the new matrix as well.
    if (texture && PimSceneObject_isRealSize(layer)) {
      const PimPoint3d t = PimSceneObject_getTranslation(layer);
      PimTransform_getBillboardMatrix(int64_t(texture->pixelsWide), int64_t(texture->pixelsHigh),
                                      texture->scaleFactor, PimSceneObject_shouldPreservePhysicalSize(layer), t.x,
                                      t.y, viewportWidth, viewportHeight, backingScaleFactor,
                                      firstVertex(PimSceneObject_getMesh(layer)), matrix);
    }
    // Before its matrix the quad is a square with side objectScale around the origin.
    r = PimTransform_transformRectangle(matrix, PimRectangle{{0, 0}, {shader->objectScale, shader->objectScale}});
  }

  PimList_PimSceneObject children = PimSceneObject_getChildObjects(layer);
  const uint64_t count = PimListGetCount_PimSceneObject(children);
  for (uint64_t i = 1; i <= count; ++i) {
    PimRectangle child = PimTransform_transformRectangle(
        matrix, PimLayer_getBoundingRectangle(PimListGetValue_PimSceneObject(children, i), viewportWidth,
                                              viewportHeight, backingScaleFactor));
    // A child that covers nothing still has a NaN centre after the matrix and is skipped, as it
    // would spoil the union. The first real rectangle replaces an empty result instead of being
    // joined to it.
    if (std::isnan(child.center.x)) continue;
    r = std::isnan(r.center.x) ? child : PimRectangle_union(r, child);
  }
  return r;
}
