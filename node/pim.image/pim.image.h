#pragma once
// The image node classes: blending two images and resizing one.
//
//   void *blend = pim_image_blend__nodeInstanceInit();
//   pim_image_blend__nodeInstanceEvent(&blend, background, foreground, PimBlendMode_Screen, 1, false, &blended);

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
  PimShader blender;  // retained; none before the first event
  int64_t blendMode;  // the mode the blender was made for, -1 before the first event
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
