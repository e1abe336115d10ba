#pragma once
// The scene-object record, for type/PimSceneObject*.cpp only; everyone else uses the accessors.

#include <cstdlib>

#include "type/PimSceneObject.h"

struct PimSceneObject_struct {
  PimSceneObjectSubType type = PimSceneObjectSubType_Empty;
  uint64_t id = 0;
  PimText name = nullptr;
  PimTransform transform{};
  PimMesh mesh = nullptr;
  PimShader shader = nullptr;
  bool isRealSize = false;
  bool preservePhysicalSize = false;
  PimBlendMode blendMode = PimBlendMode_Normal;

  // Each kind's part has storage of its own, so that changing the kind never reads one part's
  // pointers as another's.
  struct {
    PimList_PimSceneObject childObjects = nullptr;
  } group;
  struct {
    float fieldOfView = 0, width = 0, distanceMin = 0, distanceMax = 0;
    float confocalDistance = 0, intraocularDistance = 0;
    float vignetteWidth = 0, vignetteSharpness = 0;
  } camera;
  struct {
    PimColor color{0, 0, 0, 0};
    float brightness = 0, range = 0, cone = 0, sharpness = 0;
  } light;
  struct {
    PimText text = nullptr;
    PimFont font{};
    bool scaleWithScene = false;
    float wrapWidth = 0;
  } text;
};

namespace pim::sceneobject {

inline bool isCamera(PimSceneObjectSubType type) {
  return type >= PimSceneObjectSubType_PerspectiveCamera && type <= PimSceneObjectSubType_FisheyeCamera;
}
inline bool isLight(PimSceneObjectSubType type) {
  return type >= PimSceneObjectSubType_AmbientLight && type <= PimSceneObjectSubType_Spotlight;
}

// Frees a malloc'd text at the end of a scope.
struct FreeText {
  char *text;
  explicit FreeText(char *t) : text(t) {}
  ~FreeText() { std::free(text); }
  FreeText(const FreeText &) = delete;
  FreeText &operator=(const FreeText &) = delete;
  const char *get() const { return text ? text : ""; }
};

}  // namespace pim::sceneobject
