// Camera selection and the projection matrix of each camera kind.

#include <cmath>
#include <cstring>

#include "library/PimSceneRendererInternal.h"
#include "library/ext/PimSceneRendererExt.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"

void PimSceneRenderer_findCameraOrDefault(PimSceneRenderer renderer) {
  PimSceneObject found = nullptr;
  if (renderer->rootSceneObjectValid) {
    // No name (or an empty one) takes the first camera, unnamed ones included.
    PimText name = PimText_isEmpty(renderer->cameraName) ? nullptr : renderer->cameraName;
    if (!PimSceneObject_findCamera(renderer->rootSceneObject, name, &found) &&
        !PimText_isEmpty(renderer->cameraName))
      PimSceneObject_findCamera(renderer->rootSceneObject, nullptr, &found);  // any camera
  }
  if (!found) found = PimSceneObject_makeDefaultCamera();
  PimRetain(found);
  PimRelease(renderer->camera);
  renderer->camera = found;
}

void PimSceneRenderer_regenerateProjectionMatrixInternal(PimSceneRenderer renderer) {
  PimSceneObject camera = renderer->camera;
  const float a = float(renderer->viewportWidth) / float(renderer->viewportHeight);
  const float n = PimSceneObject_getCameraDistanceMin(camera), f = PimSceneObject_getCameraDistanceMax(camera);
  const float pi = 3.1415927f;
  const float t = std::tan(PimSceneObject_getCameraFieldOfView(camera) * pi / 180 * 0.5f);
  float m[16] = {};
  const PimSceneObjectSubType type = PimSceneObject_getType(camera);
  switch (type) {
    case PimSceneObjectSubType_PerspectiveCamera:
      m[0] = 1 / t;
      m[5] = a / t;
      m[10] = (n + f) / (n - f);
      m[11] = -1;
      m[14] = n * (f * 2) / (n - f);
      break;
    case PimSceneObjectSubType_StereoCamera: {
      const float d = PimSceneObject_getCameraIntraocularDistance(camera);
      const float c = PimSceneObject_getCameraConfocalDistance(camera);
      float s = n * (d * 0.5f) / c;
      if (!renderer->useLeftCamera) s = -s;
      m[0] = 1 / t;
      m[5] = a / t;
      m[8] = 2 * s / (a * (n * t));
      m[10] = (n + f) / (n - f);
      m[11] = -1;
      m[12] = renderer->useLeftCamera ? d * 0.5f : -d * 0.5f;
      m[14] = n * (f * 2) / (n - f);
      break;
    }
    case PimSceneObjectSubType_OrthographicCamera: {
      const float h = PimSceneObject_getCameraWidth(camera) * 0.5f;
      m[0] = 1 / h;
      m[5] = a / h;
      m[10] = -2 / (f - n);
      m[14] = -(f + n) / (f - n);
      m[15] = 1;
      break;
    }
    case PimSceneObjectSubType_FisheyeCamera:
      PimSceneRendererExt_generateFisheyeProjectionMatrix(renderer, camera, a, m);
      break;
    default:
      PIM_LOG("Unknown type %d", int(type));
      return;
  }
  std::memcpy(renderer->projectionMatrix, m, sizeof m);

  float cameraMatrix[16];
  PimTransform_getMatrix(PimSceneObject_getTransform(camera), cameraMatrix);
  PimTransform_invertMatrix4x4(cameraMatrix, renderer->cameraMatrixInverse);
}
