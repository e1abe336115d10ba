#pragma once
// The node that shows the composition's final image in a graphics window of its own.
//
//   void *node = pim_image_render_window2__nodeInstanceInit();  // off the main thread
//   pim_image_render_window2__nodeInstanceTriggerStart(&node, onUpdatedWindow);
//   pim_image_render_window2__nodeInstanceEvent(&node, image, nullptr, false, onUpdatedWindow);

#include "library/PimRenderedLayers.h"
#include "library/PimSceneRenderer.h"
#include "library/PimWindow.h"
#include "type/PimImage.h"
#include "type/PimSceneObject.h"
#include "type/PimWindowDescription.h"

namespace dispatch {
class Semaphore;
}

extern const char *pim_image_render_window2__moduleDetails;

struct pim_image_render_window2_Instance {
  PimWindowOpenGl window;          // retained; none without a display
  PimSceneRenderer sceneRenderer;  // retained; replaced when the backing scale changes
  bool aspectRatioOverridden;      // a size or aspect property fixed the window's shape
  dispatch::Semaphore *semaphore;  // count 1: guards the renderer and the quad
  PimSceneObject quad;             // retained
};

void *pim_image_render_window2__nodeInstanceInit(void);
void pim_image_render_window2__nodeInstanceTriggerStart(void **instance, void (*updatedWindow)(PimRenderedLayers));
void pim_image_render_window2__nodeInstanceEvent(void **instance, PimImage image,
                                                 PimWindowDescription setWindowDescription,
                                                 bool setWindowDescriptionEvent,
                                                 void (*updatedWindow)(PimRenderedLayers));
void pim_image_render_window2__nodeInstanceTriggerStop(void **instance);
void pim_image_render_window2__nodeInstanceFini(void **instance);
