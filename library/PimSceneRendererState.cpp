// The renderer's belief about the context's GL state, and the blend-mode table.

#include "library/PimSceneRendererInternal.h"

namespace {

// The values go by the declaration order of the struct's fields, so reordering those changes their
// meaning. They must also agree with the GL calls in applyGlDefaults, which spells the same state
// out by hand.
constexpr PimSceneRenderer_GlState defaults{true,   false,  true,         GL_BACK,      GL_ONE, GL_ONE_MINUS_SRC_ALPHA,
                                            GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD, false, false};

void enable(GLenum capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

}  // namespace

// Changes the record alone and makes no GL call, so it holds only for a context that really is in
// the default state.
void PimSceneRendererInternal::resetGlState() { glState_ = defaults; }

// A context fresh from the pool has GL's own defaults (blend factors ONE, ZERO; no culling),
// which the cache's assumption doesn't match: set the assumed state for real once per render.
void PimSceneRendererInternal::applyGlDefaults() {
  glState_ = defaults;
  // Direct calls, because the setters compare with the record just overwritten and would skip
  // every one of these.
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glDisable(GL_SAMPLE_ALPHA_TO_ONE);
}

// Like the setters below, it calls GL only when the record differs, so a second
// setDepthMask(false) costs nothing. A direct glDepthMask elsewhere would leave the record stale
// and make a later call here be skipped wrongly.
void PimSceneRendererInternal::setDepthMask(bool on) {
  if (glState_.depthMask == on) return;
  glDepthMask(on ? GL_TRUE : GL_FALSE);
  glState_.depthMask = on;
}

void PimSceneRendererInternal::setDepthTest(bool on) {
  if (glState_.depthTest == on) return;
  enable(GL_DEPTH_TEST, on);
  glState_.depthTest = on;
}

void PimSceneRendererInternal::setCullFace(bool on) {
  if (glState_.cullFace == on) return;
  enable(GL_CULL_FACE, on);
  glState_.cullFace = on;
}

void PimSceneRendererInternal::setCullFaceMode(uint32_t mode) {
  // The mode is tracked apart from the culling switch, as GL keeps it while culling is off.
  if (glState_.cullFaceMode == mode) return;
  glCullFace(mode);
  glState_.cullFaceMode = mode;
}

void PimSceneRendererInternal::setBlendFunc(uint32_t sourceRgb, uint32_t destinationRgb, uint32_t sourceAlpha,
                                            uint32_t destinationAlpha) {
  PimSceneRenderer_GlState &s = glState_;
  // One GL call sets all four factors, so a single difference sends them all again.
  if (s.blendSourceRgb == sourceRgb && s.blendDestinationRgb == destinationRgb && s.blendSourceAlpha == sourceAlpha &&
      s.blendDestinationAlpha == destinationAlpha)
    return;
  glBlendFuncSeparate(sourceRgb, destinationRgb, sourceAlpha, destinationAlpha);
  s.blendSourceRgb = sourceRgb, s.blendDestinationRgb = destinationRgb;
  s.blendSourceAlpha = sourceAlpha, s.blendDestinationAlpha = destinationAlpha;
}

void PimSceneRendererInternal::setBlendEquation(uint32_t rgb, uint32_t alpha) {
  PimSceneRenderer_GlState &s = glState_;
  if (s.blendEquationRgb == rgb && s.blendEquationAlpha == alpha) return;
  glBlendEquationSeparate(rgb, alpha);
  s.blendEquationRgb = rgb, s.blendEquationAlpha = alpha;
}

void PimSceneRendererInternal::setSampleAlpha(bool toCoverage, bool toOne) {
  PimSceneRenderer_GlState &s = glState_;
  // The two flags have separate GL switches, so each is compared and sent by itself.
  if (s.sampleAlphaToCoverage != toCoverage) {
    enable(GL_SAMPLE_ALPHA_TO_COVERAGE, toCoverage);
    s.sampleAlphaToCoverage = toCoverage;
  }
  if (s.sampleAlphaToOne != toOne) {
    enable(GL_SAMPLE_ALPHA_TO_ONE, toOne);
    s.sampleAlphaToOne = toOne;
  }
}

// Goes through the setters, so only state that was changed since the defaults causes GL calls.
// That relies on glState_ matching the context.
void PimSceneRendererInternal::restoreGlState() {
  setDepthMask(defaults.depthMask);
  setDepthTest(defaults.depthTest);
  setCullFace(defaults.cullFace);
  setCullFaceMode(defaults.cullFaceMode);
  setBlendFunc(defaults.blendSourceRgb, defaults.blendDestinationRgb, defaults.blendSourceAlpha,
               defaults.blendDestinationAlpha);
  setBlendEquation(defaults.blendEquationRgb, defaults.blendEquationAlpha);
  setSampleAlpha(false, false);
}

// The modes GL's fixed blending can express; the others keep whatever blend is current and
// are computed exactly by the image-blend filter.
void PimSceneRendererInternal::applyBlendMode(PimBlendMode mode) {
  // Source and destination factors for colour, then for alpha, then the equation for colour and
  // for alpha.
  struct Row {
    uint32_t s, d, sa, da, e, ea;
  };
  auto apply = [&](bool depthTest, Row r) {
    setDepthTest(depthTest);
    setBlendFunc(r.s, r.d, r.sa, r.da);
    setBlendEquation(r.e, r.ea);
  };
  switch (mode) {
    case PimBlendMode_Normal:
      // Expects colours already multiplied by alpha: 0.2 at alpha 0.25 over 0.4 gives 0.2 + 0.4 *
      // 0.75 = 0.5.
      return apply(true, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD});
    case PimBlendMode_Multiply:
      // Source times destination, plus the destination where the source is transparent: an opaque
      // 0.5 over 0.4 gives 0.2.
      return apply(false,
                   {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD});
    case PimBlendMode_DarkerComponents:
      return apply(false, {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_MIN, GL_FUNC_ADD});
    case PimBlendMode_LighterComponents:
      // GL_MAX, like GL_MIN above, ignores the blend factors, so the zeros don't blacken the
      // colour. Alpha still uses its own factors.
      return apply(false, {GL_ZERO, GL_ZERO, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_MAX, GL_FUNC_ADD});
    case PimBlendMode_LinearDodge:
      return apply(false, {GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD});
    case PimBlendMode_Subtract:
      // Reverse subtract is destination minus source: 0.2 drawn on 0.7 leaves 0.5. Alpha keeps
      // GL_FUNC_ADD, or drawing would lower the coverage instead of building it up.
      return apply(false, {GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD});
    default:
      setDepthTest(false);
  }
}
