#pragma once
// The layer makers: images, shapes drawn by the built-in shaders, shadows and groups, built as
// scene objects in the plane z = 0 of layer space (x from -1 at the left edge to 1 at the right,
// y up in the same unit); and anchoring and bounding rectangles there.
//
//   PimLayer dot = PimLayer_makeOval(PimText_make("Dot"), color, PimPoint2d{0, 0}, 0, 0.2, 0.2, 1);
//   PimLayer placed = PimLayer_setAnchor(dot, PimAnchor_make(0, 0), 1280, 720, 1); PimLayer_retain(placed);
//
// Makers return unheld layers and set the name on what they made; angles are degrees unless
// said otherwise.

#include <cstdint>

#include "type/PimAnchor.h"
#include "type/PimColor.h"
#include "type/PimImage.h"
#include "type/PimLayer.h"
#include "type/PimPoint2d.h"
#include "type/PimRectangle.h"
#include "type/PimTransform2d.h"

typedef struct PimList_PimColor_struct *PimList_PimColor;

extern const char *PimLayer__moduleDetails;

PimLayer PimLayer_makeEmpty(void);

// None without an image. The size is the width, or the height when sizeIsHeight; the other side
// follows the image's aspect ratio.
PimLayer PimLayer_make(PimText name, PimImage image, PimPoint2d center, PimReal rotation, PimReal size,
                       int32_t sizeIsHeight, PimReal alpha);
// The transform's scale is the quad's width and height; its rotation is in radians.
PimLayer PimLayer_makeWithTransform(PimText name, PimImage image, PimTransform2d transform, PimReal alpha);
// Drawn at the image's own size in pixels.
PimLayer PimLayer_makeRealSize(PimText name, PimImage image, PimPoint2d center, PimReal alpha,
                               PimBoolean preservePhysicalSize);
// A group of a blurred shadow and the image, the shadow first.
PimLayer PimLayer_makeWithShadow(PimText name, PimImage image, PimPoint2d center, PimReal rotation, PimReal width,
                                 PimReal alpha, PimColor shadowColor, PimReal shadowRadius, PimReal shadowAngle,
                                 PimReal shadowDistance);
PimLayer PimLayer_makeRealSizeWithShadow(PimText name, PimImage image, PimPoint2d center, PimReal alpha,
                                         PimBoolean preservePhysicalSize, PimColor shadowColor,
                                         PimReal shadowRadius, PimReal shadowAngle, PimReal shadowDistance);

PimLayer PimLayer_makeColor(PimText name, PimColor color, PimPoint2d center, PimReal rotation, PimReal width,
                            PimReal height);
// The circle and rounded-rectangle shaders draw in the middle half of their quad, which is made
// twice the size asked for.
PimLayer PimLayer_makeOval(PimText name, PimColor color, PimPoint2d center, PimReal rotation, PimReal width,
                           PimReal height, PimReal sharpness);
PimLayer PimLayer_makeCheckmark(PimText name, PimColor fillColor, PimColor outlineColor, float outlineThickness,
                                PimPoint2d center, PimReal rotation, PimReal width, PimReal height);
PimLayer PimLayer_makeRoundedRectangle(PimText name, PimColor color, PimPoint2d center, PimReal rotation,
                                       PimReal width, PimReal height, PimReal sharpness, PimReal roundness);
PimLayer PimLayer_makeLinearGradient(PimText name, PimList_PimColor colors, PimPoint2d start, PimPoint2d end,
                                     PimPoint2d center, PimReal rotation, PimReal width, PimReal height,
                                     PimReal noiseAmount);
PimLayer PimLayer_makeRadialGradient(PimText name, PimList_PimColor colors, PimPoint2d gradientCenter,
                                     PimReal radius, PimPoint2d center, PimReal rotation, PimReal width,
                                     PimReal height, PimReal noiseAmount);

// A group of the layers in list order, without a name.
PimLayer PimLayer_makeGroup(PimList_PimLayer layers, PimTransform2d transform);
PimLayer PimLayer_makeGroup2(PimLayer layer1, PimLayer layer2, PimTransform2d transform);
PimLayer PimLayer_makeGroup3(PimLayer layer1, PimLayer layer2, PimLayer layer3, PimTransform2d transform);
// A new list of the children, each retained; none when there are no children.
PimList_PimLayer PimLayer_getChildLayers(PimLayer layer);

// The layer itself for the centred anchor; otherwise a new group, carrying the layer's name and
// transform, whose only child is the layer moved so that its anchor point lies at the group's
// origin. The child is renamed "<name> (Child)".
PimLayer PimLayer_setAnchor(PimLayer layer, PimAnchor anchor, int64_t viewportWidth, int64_t viewportHeight,
                            float backingScaleFactor);

// In layer space; centre NaN and size 0 when the layer covers nothing.
PimRectangle PimLayer_getBoundingRectangle(PimLayer layer, int64_t viewportWidth, int64_t viewportHeight,
                                           float backingScaleFactor);
