#pragma once
// The node that shows the composition's final image in a graphics window of its own.
//
//   void *node = pim_image_render_window2__nodeInstanceInit();  // off the main thread
//   pim_image_render_window2__nodeInstanceTriggerStart(&node, onUpdatedWindow);
//   pim_image_render_window2__nodeInstanceEvent(&node, image, nullptr, false, onUpdatedWindow);

#include <memory>

#include "library/PimRenderedLayers.h"
#include "library/PimSceneRenderer.h"
#include "library/PimWindow.h"
#include "platform/base/PimHeld.h"
#include "platform/dispatch/PimDispatch.h"
#include "type/PimImage.h"
#include "type/PimSceneObject.h"
#include "type/PimWindowDescription.h"

extern const char *pim_image_render_window2__moduleDetails;

struct pim_image_render_window2_Instance {
  pim::Held<PimWindowOpenGl> window;               // none without a display
  pim::Held<PimSceneRenderer> sceneRenderer;       // replaced when the backing scale changes
  bool aspectRatioOverridden = false;              // a size or aspect property fixed the window's shape
  std::unique_ptr<dispatch::Semaphore> semaphore;  // count 1: guards the renderer and the quad
  pim::Held<PimSceneObject> quad;
  pim::Held<PimImage> image;                       // the quad's; under the semaphore
  uint32_t viewportWidth = 0, viewportHeight = 0;  // the renderer's size in pixels; under the semaphore
};

void *pim_image_render_window2__nodeInstanceInit(void);
void pim_image_render_window2__nodeInstanceTriggerStart(void **instance, void (*updatedWindow)(PimRenderedLayers));
void pim_image_render_window2__nodeInstanceEvent(void **instance, PimImage image,
                                                 PimWindowDescription setWindowDescription,
                                                 bool setWindowDescriptionEvent,
                                                 void (*updatedWindow)(PimRenderedLayers));
void pim_image_render_window2__nodeInstanceTriggerStop(void **instance);
void pim_image_render_window2__nodeInstanceFini(void **instance);
