#pragma once
// The scene renderer's class and the steps its files share; for library/PimSceneRenderer*.cpp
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

// The renderer: its state is private, reached through the steps below; the named functions
// of PimSceneRenderer.h and of this header forward to them.
class PimSceneRendererInternal {
 public:
  explicit PimSceneRendererInternal(float backingScaleFactor);
  // Waits for a render in progress, then lets go of the GL objects and the held values.
  ~PimSceneRendererInternal();
  PimSceneRendererInternal(const PimSceneRendererInternal &) = delete;
  PimSceneRendererInternal &operator=(const PimSceneRendererInternal &) = delete;
  // Inside the making block: the vignette's shader and quad, and the context's renderer id.
  void setUp(PimGlContextRef context);

  // Serialises the renderer's users; held around draw().
  dispatch::Semaphore &semaphore() { return semaphore_; }
  // Read by the tests: the last projection, the inverse of the camera's matrix, the camera.
  const float *projectionMatrix() const { return projectionMatrix_; }
  const float *cameraMatrixInverse() const { return cameraMatrixInverse_; }
  PimSceneObject camera() const { return camera_; }
  uint32_t viewportWidth() const { return viewportWidth_; }
  uint32_t viewportHeight() const { return viewportHeight_; }

  // --- the named operations (PimSceneRenderer.h) ---
  void setRootSceneObject(PimSceneObject rootSceneObject);
  PimSceneObject getRootSceneObject(bool *isValid) const;
  void setCameraName(PimText cameraName, PimBoolean useLeftCamera);
  void regenerateProjectionMatrix(uint32_t width, uint32_t height);
  void draw(PimGlContextRef context);
  bool renderInternal(PimGlContextRef context, uint32_t *colorTexture, uint32_t target, uint32_t internalFormat,
                      PimMultisample multisample, uint32_t *depthTexture, bool invertDepth);

  // --- upload ---
  bool uploadSceneObject(PimSceneObject object, PimSceneRendererInternal_object *item, PimGlContextRef context,
                         bool cache);
  void cleanupRenderLists();
  void cleanupMeshShaderItems(PimGlContextRef context);

  // --- drawing ---
  void drawSceneObjects(PimGlContextRef context, const std::list<PimSceneRenderer_TreeRenderState> &renderList);
  void drawSceneObject(PimSceneObject object, PimSceneRendererInternal_object *item, const float projection[16],
                       float modelview[16], PimGlContextRef context);

 private:
  // --- per-context objects (inside a GL block) ---
  PimSceneRenderer_ContextObjects &getContextObjects(PimGlContextRef context);
  // The object's vertex array on this context, made on first need; 0 when it can't be made.
  uint32_t getVertexArray(PimGlContextRef context, PimSceneRendererInternal_object *item, bool cache);
  void uploadRoot(PimGlContextRef context);

  // --- GL state ---
  void resetGlState();
  void applyGlDefaults();  // unconditionally, with GL calls
  void restoreGlState();
  void setDepthMask(bool on);
  void setDepthTest(bool on);
  void setCullFace(bool on);
  void setCullFaceMode(uint32_t mode);
  void setBlendFunc(uint32_t sourceRgb, uint32_t destinationRgb, uint32_t sourceAlpha, uint32_t destinationAlpha);
  void setBlendEquation(uint32_t rgb, uint32_t alpha);
  void setSampleAlpha(bool toCoverage, bool toOne);
  void applyBlendMode(PimBlendMode mode);

  // --- projection ---
  void findCameraOrDefault();
  void regenerateProjectionMatrixInternal();

  friend void PimSceneRendererExt_init(PimSceneRenderer renderer, PimGlContextRef context);
  friend void PimSceneRendererExt_drawVignette(PimSceneRenderer renderer, PimGlContextRef context);

  dispatch::Semaphore semaphore_{1};
  std::atomic<uint32_t> viewportWidth_{0}, viewportHeight_{0};  // render set-up reads them unlocked
  float backingScaleFactor_ = 1;
  PimSceneObject rootSceneObjectPending_ = nullptr;
  bool rootSceneObjectPendingSet_ = false;
  bool rootSceneObjectPendingUpdated_ = false;
  PimSceneObject rootSceneObject_ = nullptr;
  std::atomic<bool> rootSceneObjectValid_{false};
  PimShader textShader_ = nullptr;
  std::list<PimSceneRenderer_TreeRenderState> opaqueObjects_;
  std::list<PimSceneRenderer_TreeRenderState> potentiallyTransparentObjects_;
  bool useDepthBuffer_ = false;
  PimShader vignetteShader_ = nullptr;
  PimSceneObject vignetteQuad_ = nullptr;
  PimSceneRendererInternal_object vignetteQuadItem_;
  float projectionMatrix_[16] = {};
  float cameraMatrixInverse_[16] = {};
  PimText cameraName_ = nullptr;
  PimSceneObject camera_ = nullptr;
  PimBoolean useLeftCamera_ = 0;
  PimColor ambientColor_{0, 0, 0, 0};
  float ambientBrightness_ = 0;
  PimList_PimSceneObject pointLights_ = nullptr, spotLights_ = nullptr;
  int32_t glContextRendererId_ = 0;
  PimSceneRenderer_GlState glState_{};

  std::mutex contextsMutex_;  // guards the map, not the objects (each used by its context's thread)
  std::map<PimGlContextRef, PimSceneRenderer_ContextObjects> contexts_;
};

// --- the steps' named forms ---
bool PimSceneRenderer_uploadSceneObject(PimSceneRenderer renderer, PimSceneObject object,
                                        PimSceneRendererInternal_object *item, PimGlContextRef context, bool cache);
void PimSceneRenderer_cleanupRenderLists(PimSceneRenderer renderer);
void PimSceneRenderer_cleanupMeshShaderItems(PimSceneRenderer renderer, PimGlContextRef context);
uint32_t PimSceneRenderer_makeVertexArray(PimGlContextRef context, PimMesh mesh, PimShader shader);
void PimSceneRenderer_drawSceneObjects(PimSceneRenderer renderer, PimGlContextRef context,
                                       const std::list<PimSceneRenderer_TreeRenderState> &renderList);
void PimSceneRenderer_drawSceneObject(PimSceneObject object, PimSceneRendererInternal_object *item,
                                      const float projection[16], float modelview[16], PimSceneRenderer renderer,
                                      PimGlContextRef context);
// Writes the index (0 to 19) and the suffix after the prefix; returns false for other indices.
bool PimSceneRenderer_addUniformSuffix(char *position, int index, const char *suffix);
void PimSceneRenderer_checkDataBounds(PimGlContextRef context, PimMesh mesh, int positionAttribute);

// The current renderer's id on the context, for the change log.
int32_t PimSceneRenderer_getRendererId(PimGlContextRef context);
