#pragma once
// The image node classes: blending two images and resizing one.
//
//   void *blend = pim_image_blend__nodeInstanceInit();
//   pim_image_blend__nodeInstanceEvent(&blend, background, foreground, PimBlendMode_Screen, 1, false, &blended);

#include "platform/base/PimHeld.h"
#include "type/PimBlendMode.h"
#include "type/PimBoolean.h"
#include "type/PimImage.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/PimShader.h"
#include "type/PimSizingMode.h"

extern const char *pim_image_blend__moduleDetails;
extern const char *pim_image_resize__moduleDetails;

// The blend node's instance: the shader of the mode it last blended in.
struct pim_image_blend_Instance {
  pim::Held<PimShader> blender;  // none before the first event
  int64_t blendMode = -1;        // the mode the blender was made for, -1 before the first event
};

void *pim_image_blend__nodeInstanceInit(void);
void pim_image_blend__nodeInstanceEvent(void **instance, PimImage background, PimImage foreground,
                                        PimBlendMode blendMode, PimReal foregroundOpacity, PimBoolean replaceOpacity,
                                        PimImage *blended);
void pim_image_blend__nodeInstanceFini(void **instance);

void *pim_image_resize__nodeInstanceInit(void);
void pim_image_resize__nodeInstanceEvent(void **instance, PimImage image, PimSizingMode sizingMode, PimInteger width,
                                         PimInteger height, PimImage *resizedImage);
void pim_image_resize__nodeInstanceFini(void **instance);

// The effect node classes: feedback of the node's own previous output, analog-video faults
// and tiles shuffled by noise.
#include "type/PimImageColorDepth.h"
#include "type/PimPoint2d.h"
#include "type/PimTransform2d.h"

typedef class PimSceneRendererInternal *PimSceneRenderer;

extern const char *pim_image_feedback__moduleDetails;
extern const char *pim_image_analogDistortion__moduleDetails;
extern const char *pim_image_scramble__moduleDetails;

struct pim_image_feedback_Instance {
  pim::Held<PimSceneRenderer> sceneRenderer;
  pim::Held<PimImage> previousImage;  // none before the first render
};

void *pim_image_feedback__nodeInstanceInit(void);
void pim_image_feedback__nodeInstanceEvent(void **instance, PimImage image, PimTransform2d imageTransform,
                                           PimTransform2d feedbackTransform, PimReal feedbackOpacity,
                                           PimBlendMode feedbackBlendMode, PimBoolean pixelAligned,
                                           PimBoolean imageInForeground, PimInteger width, PimInteger height,
                                           PimImageColorDepth colorDepth, PimImage *feedbackImage);
void pim_image_feedback__nodeInstanceFini(void **instance);

// The instance is the shader itself, and the class has no fini.
void *pim_image_analogDistortion__nodeInstanceInit(void);
void pim_image_analogDistortion__nodeInstanceEvent(
    void **instance, PimImage image, bool imageEvent, PimReal flagging, bool flaggingEvent, PimReal tearing,
    bool tearingEvent, PimReal edgeBlanking, bool edgeBlankingEvent, PimReal bearding, bool beardingEvent,
    PimReal beardingDistance, bool beardingDistanceEvent, PimReal ghosting, bool ghostingEvent,
    PimReal ghostingDistance, bool ghostingDistanceEvent, PimReal ringing, bool ringingEvent, PimReal noiseAmount,
    bool noiseAmountEvent, PimReal noiseScale, bool noiseScaleEvent, PimReal verticalOffset,
    bool verticalOffsetEvent, PimImage *distortedImage, bool *distortedImageEvent);

struct pim_image_scramble_Instance {
  pim::Held<PimShader> shader;       // the first pass: copies, and marks the blocks that move
  pim::Held<PimShader> movedShader;  // the second: the moving blocks alone
};

void *pim_image_scramble__nodeInstanceInit(void);
void pim_image_scramble__nodeInstanceEvent(void **instance, PimImage image, PimReal squareSize, PimPoint2d center,
                                           PimReal chaos, PimReal time, PimImage *scrambledImage);
void pim_image_scramble__nodeInstanceFini(void **instance);
