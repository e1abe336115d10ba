/*
 * Builds text objects whose anchor is stored in the geometry of their quad, and works out how far
 * anchored text has to be shifted when it is drawn. Making an object replaces its mesh with a unit
 * quad moved so that the anchor point lies at the origin. The anchor is later read back from the
 * quad's first vertex, so the vertex order and the shifts must agree between the two. The offset
 * functions combine that anchor with the corners of the rendered text image, and centred text gets
 * no offset.
 */
#include "library/PimSceneText.h"

#include <algorithm>
#include <cmath>

#include "library/PimImageText.h"
#include "platform/base/PimHeap.h"
#include "type/PimMesh.h"
#include "type/PimReal.h"

const char *PimSceneText__moduleDetails =
    "{ \"title\" : \"PimSceneText\", \"dependencies\" : [ \"PimImageText\", \"PimSceneObject\", \"PimFont\", "
    "\"PimMesh\" ] }";

namespace {

// The quad's shift for each alignment: it puts the anchor point at the origin.
float horizontalShift(PimHorizontalAlignment h) { return h == PimHorizontalAlignment_Left ? 0.5f : h == PimHorizontalAlignment_Center ? 0.f : -0.5f; }
float verticalShift(PimVerticalAlignment v) { return v == PimVerticalAlignment_Top ? -0.5f : v == PimVerticalAlignment_Center ? 0.f : 0.5f; }

// A left, top anchor shifts by 0.5 and -0.5, so the quad covers x from 0 to 1 and y from -1 to 0.
PimMesh makeAnchoredQuad(PimAnchor anchor) {
  float *positions = nullptr, *textureCoordinates = nullptr;
  unsigned int *elements = nullptr;
  PimMesh_allocateCPUBuffers(4, &positions, nullptr, &textureCoordinates, nullptr, 6, &elements);
  const float dx = horizontalShift(PimAnchor_getHorizontal(anchor));
  const float dy = verticalShift(PimAnchor_getVertical(anchor));
  const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    positions[3 * i] = corners[i][0] + dx;
    positions[3 * i + 1] = corners[i][1] + dy;
    positions[3 * i + 2] = 0;
    textureCoordinates[2 * i] = uv[i][0];
    textureCoordinates[2 * i + 1] = uv[i][1];
  }
  // Both triangles run counter-clockwise and share the diagonal from 1 to 2, so the quad faces
  // forward and survives back-face culling.
  const unsigned int order[6] = {2, 0, 1, 1, 3, 2};
  std::copy(order, order + 6, elements);
  return PimMesh_makeFromCPUBuffers(4, positions, nullptr, textureCoordinates, nullptr, 6, elements,
                                    PimMesh_IndividualTriangles);
}

}  // namespace

PimSceneObject PimSceneText_make(PimText text, PimFont font, PimBoolean scaleWithScene, PimAnchor anchor,
                                 double wrapWidth) {
  PimSceneObject object = PimSceneObject_makeText(text, font, scaleWithScene, float(wrapWidth));
  // The mesh is the only place the anchor is kept; giving the object another mesh later loses it.
  PimSceneObject_setMesh(object, makeAnchoredQuad(anchor));
  return object;
}

PimAnchor PimSceneText_getAnchor(PimSceneObject object) {
  PimMesh mesh = PimSceneObject_getMesh(object);
  unsigned int vertexCount = 0;
  float *positions = nullptr;
  if (mesh) PimMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (vertexCount == 0 || !positions) return PimAnchor_makeCentered();
  // The first vertex is the lower left corner, -0.5 plus the shift: x is 0 for left, -0.5 for
  // centre and -1 for right, while y is -1 for top, -0.5 for centre and 0 for bottom. Other values
  // count as right or bottom.
  const float x = positions[0], y = positions[1];
  const PimHorizontalAlignment h = PimReal_areEqual(x, 0)      ? PimHorizontalAlignment_Left
                                   : PimReal_areEqual(x, -0.5) ? PimHorizontalAlignment_Center
                                                               : PimHorizontalAlignment_Right;
  const PimVerticalAlignment v = PimReal_areEqual(y, -1)     ? PimVerticalAlignment_Top
                                 : PimReal_areEqual(y, -0.5) ? PimVerticalAlignment_Center
                                                             : PimVerticalAlignment_Bottom;
  return PimAnchor_make(h, v);
}

PimPoint2d PimSceneText_getAnchorOffset(PimSceneObject object, int32_t viewportWidth, int32_t backingScaleFactor,
                                        float verticalScale, float rotation, float wrapWidth) {
  const PimAnchor anchor = PimSceneText_getAnchor(object);
  // Returns before the text is measured, as centred text needs no shift and a width of 0 would be
  // divided by later.
  if (anchor == PimAnchor_makeCentered() || viewportWidth <= 0) return PimPoint2d{0, 0};
  // Measured as the text is drawn, wrapped at the wrap width: the corners of its (cached) image.
  PimPoint2d corners[4];
  if (!PimImage_makeText(PimSceneObject_getText(object), PimSceneObject_getTextFont(object), float(backingScaleFactor),
                         verticalScale, rotation, wrapWidth, corners))
    return PimPoint2d{0, 0};
  return PimSceneText_getAnchorOffsetOfCorners(anchor, corners, viewportWidth);
}

PimPoint2d PimSceneText_getAnchorOffsetOfCorners(PimAnchor anchor, const PimPoint2d corners[4], int32_t viewportWidth) {
  if (anchor == PimAnchor_makeCentered() || viewportWidth <= 0) return PimPoint2d{0, 0};
  // Scales pixels so that the viewport's width spans 2 units, and flips the sign: in a width of
  // 400, x = -100 becomes 0.5. Both axes use the width, which keeps the proportions.
  const float k = -2.f / float(viewportWidth);
  PimPoint2d c[4];
  for (int i = 0; i < 4; ++i) c[i] = {k * corners[i].x, k * corners[i].y};

  // The corners run around the rectangle, so 0-2 and 1-3 are its diagonals, and the larger extent
  // is the width of the bounding box even when rotated. Corners (0,0), (3,1), (2,4), (-1,3) give
  // max(2, 4) = 4.
  const float w = std::max(std::fabs(c[2].x - c[0].x), std::fabs(c[3].x - c[1].x));
  const float h = std::max(std::fabs(c[2].y - c[0].y), std::fabs(c[3].y - c[1].y));
  const double W = w, H = h;
  auto mid = [](float a, float b) { return (a + b) / 2; };  // single precision
  // Each case starts from the corner or edge midpoint on its anchor's side and adds the extent
  // needed. Without rotation the x results agree: with c[0].x = c[3].x = 0.5, c[1].x = c[2].x =
  // -0.5 and W = 1, each gives 0.5. Rotation makes them differ.
  switch (anchor) {
    case 0: return {c[0].x, -c[0].y};
    case 1: return {float(mid(c[0].x, c[1].x) + W / 2), -mid(c[0].y, c[1].y)};
    case 2: return {float(c[1].x + W), -c[1].y};
    case 4: return {mid(c[0].x, c[3].x), float(-(mid(c[0].y, c[3].y) + H / 2))};
    case 6: return {float(mid(c[1].x, c[2].x) + W), float(-(mid(c[1].y, c[2].y) + H / 2))};
    case 8: return {c[3].x, float(-(c[3].y + H))};
    case 9: return {float(mid(c[2].x, c[3].x) + W / 2), float(-(mid(c[2].y, c[3].y) + H))};
    default: return {float(c[2].x + W), float(-(c[2].y + H))};
  }
}
