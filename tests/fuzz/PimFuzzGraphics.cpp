// Fuzzes the JSON forms of images, meshes, cubemaps, shaders, scene objects and layers, with
// their lists, on the shared GL context (EGL, headless on llvmpipe).
#include "tests/fuzz/PimFuzzLog.h"
#include "tests/fuzz/PimFuzzReaders.h"
#include "type/PimCubemap.h"
#include "type/PimMesh.h"
#include "type/PimShader.h"
#include "type/list/PimList_PimImage.h"
#include "type/list/PimList_PimImageColorDepth.h"
#include "type/list/PimList_PimImageWrapMode.h"
#include "type/list/PimList_PimLayer.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

const pim::fuzz::Reader readers[] = {
    PIM_FUZZ_VALUE(PimCubemap),
    PIM_FUZZ_VALUE_AND_LIST(PimImage),
    PIM_FUZZ_VALUE_AND_LIST(PimImageColorDepth),
    PIM_FUZZ_VALUE_AND_LIST(PimImageWrapMode),
    PIM_FUZZ_VALUE_AND_LIST(PimLayer),
    PIM_FUZZ_VALUE(PimMesh),
    PIM_FUZZ_VALUE_AND_LIST(PimSceneObject),
    PIM_FUZZ_VALUE(PimShader),
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  pim::fuzz::dropLogUnlessAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pim::fuzz::readInput(readers, data, size);
  return 0;
}
