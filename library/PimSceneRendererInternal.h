#pragma once
// The scene renderer's record and the steps its files share; for library/PimSceneRenderer*.cpp
// and library/ext/PimSceneRendererExt.cpp only.

#include <array>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "library/PimSceneRenderer.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGl.h"

// One listed object: what it is drawn with. Its vertex array lives per context (below).
struct PimSceneRendererInternal_object {
  uint32_t isText = 0;
  PimShader overrideShader = nullptr;  // retained
  PimMesh mesh = nullptr;              // what the vertex array is made of
  PimShader shader = nullptr;
};

struct PimSceneRenderer_TreeRenderState {
  PimSceneObject sceneObject;  // lives in the retained root
  PimSceneRendererInternal_object *sceneObjectInternal;
  float modelviewMatrix[16];
};

// What the renderer believes the context's state is; a GL call is made only on a difference.
struct PimSceneRenderer_GlState {
  bool depthMask, depthTest, cullFace;
  uint32_t cullFaceMode;
  uint32_t blendSourceRgb, blendDestinationRgb, blendSourceAlpha, blendDestinationAlpha;
  uint32_t blendEquationRgb, blendEquationAlpha;
  bool sampleAlphaToCoverage, sampleAlphaToOne;
};

// Vertex arrays, framebuffers and renderbuffers of one context: vertex arrays and framebuffers
// can't be used on another context of the share group, and a renderbuffer shared by threads
// rendering at once would have its storage changed under the other's draw.
struct PimSceneRenderer_ContextObjects {
  uint32_t renderBuffer = 0, renderDepthBuffer = 0;
  // The storage the renderbuffers were last given (samples, format, width, height): giving the
  // same again each frame would make the driver free and allocate it every time.
  std::array<uint32_t, 4> renderBufferStorage{}, renderDepthBufferStorage{};
  uint32_t outputFramebuffer = 0, outputFramebuffer2 = 0;
  std::map<std::pair<PimMesh, PimShader>, uint32_t> meshShaderItems;
  uint32_t vignetteVertexArray = 0;
  std::vector<uint32_t> vertexArraysToDelete;  // let go while another context was current
};

struct PimSceneRendererInternal {
  dispatch::Semaphore semaphore{1};
  std::atomic<uint32_t> viewportWidth{0}, viewportHeight{0};  // render set-up reads them unlocked
  float backingScaleFactor = 1;
  PimSceneObject rootSceneObjectPending = nullptr;
  bool rootSceneObjectPendingSet = false;
  bool rootSceneObjectPendingUpdated = false;
  PimSceneObject rootSceneObject = nullptr;
  std::atomic<bool> rootSceneObjectValid{false};
  PimShader textShader = nullptr;
  std::list<PimSceneRenderer_TreeRenderState> opaqueObjects;
  std::list<PimSceneRenderer_TreeRenderState> potentiallyTransparentObjects;
  bool useDepthBuffer = false;
  PimShader vignetteShader = nullptr;
  PimSceneObject vignetteQuad = nullptr;
  PimSceneRendererInternal_object vignetteQuadItem;
  float projectionMatrix[16] = {};
  float cameraMatrixInverse[16] = {};
  PimText cameraName = nullptr;
  PimSceneObject camera = nullptr;
  PimBoolean useLeftCamera = 0;
  PimColor ambientColor{0, 0, 0, 0};
  float ambientBrightness = 0;
  PimList_PimSceneObject pointLights = nullptr, spotLights = nullptr;
  int32_t glContextRendererID = 0;
  PimSceneRenderer_GlState glState{};

  std::mutex contextsMutex;  // guards the map, not the objects (each used by its context's thread)
  std::map<PimGlContextRef, PimSceneRenderer_ContextObjects> contexts;
};

// --- per-context objects (inside a GL block) ---
PimSceneRenderer_ContextObjects &PimSceneRenderer_getContextObjects(PimSceneRenderer renderer,
                                                                    PimGlContextRef context);
// The object's vertex array on this context, made on first need; 0 when it can't be made.
uint32_t PimSceneRenderer_getVertexArray(PimSceneRenderer renderer, PimGlContextRef context,
                                         PimSceneRendererInternal_object *item, bool cache);

// --- upload ---
bool PimSceneRenderer_uploadSceneObject(PimSceneRenderer renderer, PimSceneObject object,
                                        PimSceneRendererInternal_object *item, PimGlContextRef context, bool cache);
void PimSceneRenderer_uploadRoot(PimSceneRenderer renderer, PimGlContextRef context);
void PimSceneRenderer_cleanupRenderLists(PimSceneRenderer renderer);
void PimSceneRenderer_cleanupMeshShaderItems(PimSceneRenderer renderer, PimGlContextRef context);
uint32_t PimSceneRenderer_makeVertexArray(PimGlContextRef context, PimMesh mesh, PimShader shader);

// --- GL state ---
void PimSceneRenderer_resetGlState(PimSceneRenderer renderer);
void PimSceneRenderer_applyGlDefaults(PimSceneRenderer renderer);  // unconditionally, with GL calls
void PimSceneRenderer_restoreGlState(PimSceneRenderer renderer);
void PimSceneRenderer_setDepthMask(PimSceneRenderer renderer, bool on);
void PimSceneRenderer_setDepthTest(PimSceneRenderer renderer, bool on);
void PimSceneRenderer_setCullFace(PimSceneRenderer renderer, bool on);
void PimSceneRenderer_setCullFaceMode(PimSceneRenderer renderer, uint32_t mode);
void PimSceneRenderer_setBlendFunc(PimSceneRenderer renderer, uint32_t sourceRgb, uint32_t destinationRgb,
                                   uint32_t sourceAlpha, uint32_t destinationAlpha);
void PimSceneRenderer_setBlendEquation(PimSceneRenderer renderer, uint32_t rgb, uint32_t alpha);
void PimSceneRenderer_setSampleAlpha(PimSceneRenderer renderer, bool toCoverage, bool toOne);
void PimSceneRenderer_applyBlendMode(PimSceneRenderer renderer, PimBlendMode mode);

// --- projection ---
void PimSceneRenderer_findCameraOrDefault(PimSceneRenderer renderer);
void PimSceneRenderer_regenerateProjectionMatrixInternal(PimSceneRenderer renderer);

// --- drawing ---
void PimSceneRenderer_drawSceneObjects(PimSceneRenderer renderer, PimGlContextRef context,
                                       const std::list<PimSceneRenderer_TreeRenderState> &renderList);
void PimSceneRenderer_drawSceneObject(PimSceneObject object, PimSceneRendererInternal_object *item,
                                      const float projection[16], float modelview[16], PimSceneRenderer renderer,
                                      PimGlContextRef context);
// Writes the index (0 to 19) and the suffix after the prefix; returns false for other indices.
bool PimSceneRenderer_addUniformSuffix(char *position, int index, const char *suffix);
void PimSceneRenderer_checkDataBounds(PimGlContextRef context, PimMesh mesh, int positionAttribute);

// --- targets ---
bool PimSceneRenderer_renderInternal(PimSceneRenderer renderer, PimGlContextRef context, uint32_t *colorTexture,
                                     uint32_t target, uint32_t internalFormat, PimMultisample multisample,
                                     uint32_t *depthTexture, bool invertDepth);

// The current renderer's id on the context, for the change log.
int32_t PimSceneRenderer_getRendererId(PimGlContextRef context);
