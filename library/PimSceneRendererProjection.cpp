// Camera selection and the projection matrix of each camera kind.

#include <cmath>
#include <cstring>

#include "library/PimSceneRendererInternal.h"
#include "library/ext/PimSceneRendererExt.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"

// Looks the camera up in the current root by name and falls back in two steps: to any camera when
// a name was given but not found, then to a default camera. It reads rootSceneObject_, so
// uploadRoot sets that first.
void PimSceneRendererInternal::findCameraOrDefault() {
  PimSceneObject found = nullptr;
  if (rootSceneObjectValid_) {
    // No name (or an empty one) takes the first camera, unnamed ones included.
    PimText name = PimText_isEmpty(cameraName_) ? nullptr : cameraName_;
    if (!PimSceneObject_findCamera(rootSceneObject_, name, &found) &&
        !PimText_isEmpty(cameraName_))
      PimSceneObject_findCamera(rootSceneObject_, nullptr, &found);  // any camera
  }
  if (!found) found = PimSceneObject_makeDefaultCamera();
  // Retained before the old one is released: when the lookup finds the camera already held,
  // releasing first could drop its last reference.
  PimRetain(found);
  PimRelease(camera_);
  camera_ = found;
}

void PimSceneRendererInternal::regenerateProjectionMatrixInternal() {
  PimSceneObject camera = camera_;
  const float a = float(viewportWidth_) / float(viewportHeight_);
  const float n = PimSceneObject_getCameraDistanceMin(camera), f = PimSceneObject_getCameraDistanceMax(camera);
  const float pi = 3.1415927f;
  // The field of view spans the width. At 90 degrees t is 1, so a 200x100 viewport gives m[0] = 1
  // and m[5] = 2.
  const float t = std::tan(PimSceneObject_getCameraFieldOfView(camera) * pi / 180 * 0.5f);
  float m[16] = {};
  const PimSceneObjectSubType type = PimSceneObject_getType(camera);
  switch (type) {
    case PimSceneObjectSubType_PerspectiveCamera:
      m[0] = 1 / t;
      m[5] = a / t;
      // Maps the near plane to -1 and the far plane to 1. With n = 1 and f = 3, m[10] is -2 and
      // m[14] is -3: z = -3 gives 6 - 3 = 3, divided by w = 3.
      m[10] = (n + f) / (n - f);
      m[11] = -1;
      m[14] = n * (f * 2) / (n - f);
      break;
    case PimSceneObjectSubType_StereoCamera: {
      const float d = PimSceneObject_getCameraIntraocularDistance(camera);
      const float c = PimSceneObject_getCameraConfocalDistance(camera);
      float s = n * (d * 0.5f) / c;
      if (!useLeftCamera_) s = -s;
      m[0] = 1 / t;
      m[5] = a / t;
      m[8] = 2 * s / (a * (n * t));
      m[10] = (n + f) / (n - f);
      m[11] = -1;
      m[12] = useLeftCamera_ ? d * 0.5f : -d * 0.5f;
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
      PimSceneRendererExt_generateFisheyeProjectionMatrix(this, camera, a, m);
      break;
    default:
      PIM_LOG("Unknown type %d", int(type));
      // Leaves the previous projection and inverse camera matrix in place, since both are written
      // only below.
      return;
  }
  std::memcpy(projectionMatrix_, m, sizeof m);

  float cameraMatrix[16];
  PimTransform_getMatrix(PimSceneObject_getTransform(camera), cameraMatrix);
  PimTransform_invertMatrix4x4(cameraMatrix, cameraMatrixInverse_);
}
