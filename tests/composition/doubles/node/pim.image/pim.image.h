/*
 * Declares image nodes that take images and settings and write a new image handle through a
 * pointer, and a window node that ends the chain by taking an image and reporting through a
 * callback. State lives behind the void pointer that an Init function returns; later calls take
 * that pointer by address. An instance must therefore be made before its first event, and Fini
 * comes after its last. PimImage is itself a pointer to a counted record, so passing one copies a
 * handle, not pixels.
 */
#pragma once
// Test doubles of the image node classes the composition runs.

#include "tests/composition/doubles/library/PimRenderedLayers.h"
#include "tests/composition/doubles/type/PimBlendMode.h"
#include "tests/composition/doubles/type/PimImage.h"
#include "tests/composition/doubles/type/PimImageColorDepth.h"
#include "tests/composition/doubles/type/PimTransform2d.h"
#include "tests/composition/doubles/type/PimWindowDescription.h"
#include "type/PimBoolean.h"
#include "type/PimInteger.h"
#include "type/PimPoint2d.h"
#include "type/PimReal.h"
#include "type/PimSizingMode.h"

void *pim_image_blend__nodeInstanceInit(void);
// The result comes back through blended, since the function itself returns nothing and so has no
// return value to signal a failure.
void pim_image_blend__nodeInstanceEvent(void **instance, PimImage background, PimImage foreground,
                                        PimBlendMode blendMode, PimReal foregroundOpacity, PimBoolean replaceOpacity,
                                        PimImage *blended);
void pim_image_blend__nodeInstanceFini(void **instance);

void *pim_image_feedback__nodeInstanceInit(void);
// Width and height are inputs of their own, separate from the size of the image passed in. The
// image and the feedback each have their own transform.
void pim_image_feedback__nodeInstanceEvent(void **instance, PimImage image, PimTransform2d imageTransform,
                                           PimTransform2d feedbackTransform, PimReal feedbackOpacity,
                                           PimBlendMode feedbackBlendMode, PimBoolean pixelAligned,
                                           PimBoolean imageInForeground, PimInteger width, PimInteger height,
                                           PimImageColorDepth colorDepth, PimImage *feedbackImage);
void pim_image_feedback__nodeInstanceFini(void **instance);

void *pim_image_analogDistortion__nodeInstanceInit(void);
// Each input value is followed by a bool for its event, so a caller can pass all current values
// and still mark which ones arrived now. The output follows the same pattern: distortedImageEvent
// is a pointer, through which the node can report whether distortedImage was produced by this
// call.
void pim_image_analogDistortion__nodeInstanceEvent(
    void **instance, PimImage image, bool imageEvent, PimReal flagging, bool flaggingEvent, PimReal tearing,
    bool tearingEvent, PimReal edgeBlanking, bool edgeBlankingEvent, PimReal bearding, bool beardingEvent,
    PimReal beardingDistance, bool beardingDistanceEvent, PimReal ghosting, bool ghostingEvent,
    PimReal ghostingDistance, bool ghostingDistanceEvent, PimReal ringing, bool ringingEvent, PimReal noiseAmount,
    bool noiseAmountEvent, PimReal noiseScale, bool noiseScaleEvent, PimReal verticalOffset,
    bool verticalOffsetEvent, PimImage *distortedImage, bool *distortedImageEvent);

void *pim_image_scramble__nodeInstanceInit(void);
// Time is passed in as an argument, so a test can choose it for each call.
void pim_image_scramble__nodeInstanceEvent(void **instance, PimImage image, PimReal squareSize, PimPoint2d center,
                                           PimReal chaos, PimReal time, PimImage *scrambledImage);
void pim_image_scramble__nodeInstanceFini(void **instance);

void *pim_image_resize__nodeInstanceInit(void);
void pim_image_resize__nodeInstanceEvent(void **instance, PimImage image, PimSizingMode sizingMode, PimInteger width,
                                         PimInteger height, PimImage *resizedImage);
void pim_image_resize__nodeInstanceFini(void **instance);

void *pim_image_render_window2__nodeInstanceInit(void);
// The callback receives a PimRenderedLayers, which in these doubles is a record of a pixel size.
void pim_image_render_window2__nodeInstanceTriggerStart(void **instance, void (*updatedWindow)(PimRenderedLayers));
// Only the window description has an event flag here; the image has none. The callback is passed
// again on each event, while the stop call takes the instance alone.
void pim_image_render_window2__nodeInstanceEvent(void **instance, PimImage image,
                                                 PimWindowDescription setWindowDescription,
                                                 bool setWindowDescriptionEvent,
                                                 void (*updatedWindow)(PimRenderedLayers));
void pim_image_render_window2__nodeInstanceTriggerStop(void **instance);
void pim_image_render_window2__nodeInstanceFini(void **instance);
