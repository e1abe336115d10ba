// The renderer's belief about the context's GL state, and the blend-mode table.

#include "library/PimSceneRendererInternal.h"

namespace {

constexpr PimSceneRenderer_GlState defaults{true,   false,  true,         GL_BACK,      GL_ONE, GL_ONE_MINUS_SRC_ALPHA,
                                            GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD, false, false};

void enable(GLenum capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

}  // namespace

void PimSceneRenderer_resetGlState(PimSceneRenderer renderer) { renderer->glState = defaults; }

// A context fresh from the pool has GL's own defaults (blend factors ONE, ZERO; no culling),
// which the cache's assumption doesn't match: set the assumed state for real once per render.
void PimSceneRenderer_applyGlDefaults(PimSceneRenderer renderer) {
  renderer->glState = defaults;
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glDisable(GL_SAMPLE_ALPHA_TO_ONE);
}

void PimSceneRenderer_setDepthMask(PimSceneRenderer renderer, bool on) {
  if (renderer->glState.depthMask == on) return;
  glDepthMask(on ? GL_TRUE : GL_FALSE);
  renderer->glState.depthMask = on;
}

void PimSceneRenderer_setDepthTest(PimSceneRenderer renderer, bool on) {
  if (renderer->glState.depthTest == on) return;
  enable(GL_DEPTH_TEST, on);
  renderer->glState.depthTest = on;
}

void PimSceneRenderer_setCullFace(PimSceneRenderer renderer, bool on) {
  if (renderer->glState.cullFace == on) return;
  enable(GL_CULL_FACE, on);
  renderer->glState.cullFace = on;
}

void PimSceneRenderer_setCullFaceMode(PimSceneRenderer renderer, uint32_t mode) {
  if (renderer->glState.cullFaceMode == mode) return;
  glCullFace(mode);
  renderer->glState.cullFaceMode = mode;
}

void PimSceneRenderer_setBlendFunc(PimSceneRenderer renderer, uint32_t sourceRgb, uint32_t destinationRgb,
                                   uint32_t sourceAlpha, uint32_t destinationAlpha) {
  PimSceneRenderer_GlState &s = renderer->glState;
  if (s.blendSourceRgb == sourceRgb && s.blendDestinationRgb == destinationRgb && s.blendSourceAlpha == sourceAlpha &&
      s.blendDestinationAlpha == destinationAlpha)
    return;
  glBlendFuncSeparate(sourceRgb, destinationRgb, sourceAlpha, destinationAlpha);
  s.blendSourceRgb = sourceRgb, s.blendDestinationRgb = destinationRgb;
  s.blendSourceAlpha = sourceAlpha, s.blendDestinationAlpha = destinationAlpha;
}

void PimSceneRenderer_setBlendEquation(PimSceneRenderer renderer, uint32_t rgb, uint32_t alpha) {
  PimSceneRenderer_GlState &s = renderer->glState;
  if (s.blendEquationRgb == rgb && s.blendEquationAlpha == alpha) return;
  glBlendEquationSeparate(rgb, alpha);
  s.blendEquationRgb = rgb, s.blendEquationAlpha = alpha;
}

void PimSceneRenderer_setSampleAlpha(PimSceneRenderer renderer, bool toCoverage, bool toOne) {
  PimSceneRenderer_GlState &s = renderer->glState;
  if (s.sampleAlphaToCoverage != toCoverage) {
    enable(GL_SAMPLE_ALPHA_TO_COVERAGE, toCoverage);
    s.sampleAlphaToCoverage = toCoverage;
  }
  if (s.sampleAlphaToOne != toOne) {
    enable(GL_SAMPLE_ALPHA_TO_ONE, toOne);
    s.sampleAlphaToOne = toOne;
  }
}

void PimSceneRenderer_restoreGlState(PimSceneRenderer renderer) {
  PimSceneRenderer_setDepthMask(renderer, defaults.depthMask);
  PimSceneRenderer_setDepthTest(renderer, defaults.depthTest);
  PimSceneRenderer_setCullFace(renderer, defaults.cullFace);
  PimSceneRenderer_setCullFaceMode(renderer, defaults.cullFaceMode);
  PimSceneRenderer_setBlendFunc(renderer, defaults.blendSourceRgb, defaults.blendDestinationRgb,
                                defaults.blendSourceAlpha, defaults.blendDestinationAlpha);
  PimSceneRenderer_setBlendEquation(renderer, defaults.blendEquationRgb, defaults.blendEquationAlpha);
  PimSceneRenderer_setSampleAlpha(renderer, false, false);
}

// The modes GL's fixed blending can express; the others keep whatever blend is current and
// are computed exactly by the image-blend filter.
void PimSceneRenderer_applyBlendMode(PimSceneRenderer renderer, PimBlendMode mode) {
  struct Row {
    uint32_t s, d, sa, da, e, ea;
  };
  auto apply = [&](bool depthTest, Row r) {
    PimSceneRenderer_setDepthTest(renderer, depthTest);
    PimSceneRenderer_setBlendFunc(renderer, r.s, r.d, r.sa, r.da);
    PimSceneRenderer_setBlendEquation(renderer, r.e, r.ea);
  };
  switch (mode) {
    case PimBlendMode_Normal:
      return apply(true, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD});
    case PimBlendMode_Multiply:
      return apply(false,
                   {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD});
    case PimBlendMode_DarkerComponents:
      return apply(false, {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_MIN, GL_FUNC_ADD});
    case PimBlendMode_LighterComponents:
      return apply(false, {GL_ZERO, GL_ZERO, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_MAX, GL_FUNC_ADD});
    case PimBlendMode_LinearDodge:
      return apply(false, {GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD});
    case PimBlendMode_Subtract:
      return apply(false, {GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD});
    default:
      PimSceneRenderer_setDepthTest(renderer, false);
  }
}
