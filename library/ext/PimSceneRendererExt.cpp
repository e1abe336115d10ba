/*
 * Sets up the renderer's vignette, computes the fisheye camera's matrix and draws the vignette as
 * a black quad whose alpha grows towards the rim. Init stores the shader, the quad and its
 * uploaded item on the renderer, and drawing reads all three, so init has to come first. Each draw
 * works out the radii afresh from the current camera, so changed settings show in the next frame.
 */
#include "library/ext/PimSceneRendererExt.h"

#include <algorithm>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"

namespace {

// Circular whatever the aspect ratio, so the radii are fractions of the width.
const char *const vignetteFragmentSource = R"(#version 120
uniform vec2 viewportSize;
uniform float innerRadius;
uniform float outerRadius;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
void main()
{
	vec2 t = fragmentTextureCoordinate;
	t.y = (t.y - 0.5) * viewportSize.y / viewportSize.x + 0.5;
	float dist = distance(t, vec2(0.5, 0.5));
	gl_FragColor = vec4(0., 0., 0., smoothstep(innerRadius, outerRadius, dist));
}
)";

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void PimSceneRendererExt_init(PimSceneRenderer renderer, PimGlContextRef context) {
  renderer->vignetteShader_ = PimShader_make("Fisheye Vignette Shader");
  PimRetain(renderer->vignetteShader_);
  PimShader_addSource(renderer->vignetteShader_, PimMesh_IndividualTriangles, nullptr, nullptr,
                      vignetteFragmentSource);
  renderer->vignetteQuad_ = PimSceneObject_makeQuad(renderer->vignetteShader_, PimPoint3d{0, 0, 0}, PimPoint3d{0, 0, 0}, 2, 2);
  PimRetain(renderer->vignetteQuad_);
  renderer->uploadSceneObject(renderer->vignetteQuad_, &renderer->vignetteQuadItem_, context, false);
}

// Column-major, with w fixed at 1, so there is no perspective divide. The field of view is scaled
// against 180 degrees: 180 gives b = 1, and 90 gives b = 0.5, which doubles x and y. Depth maps
// linearly, z = -n to -1 and z = -f to 1, so f must differ from n and the field of view must not
// be 0.
void PimSceneRendererExt_generateFisheyeProjectionMatrix(PimSceneRenderer, PimSceneObject camera, float a,
                                                         float m[16]) {
  const float b = PimSceneObject_getCameraFieldOfView(camera) / 180;
  const float n = PimSceneObject_getCameraDistanceMin(camera), f = PimSceneObject_getCameraDistanceMax(camera);
  std::fill(m, m + 16, 0.f);
  m[0] = 1 / b;
  m[5] = a / b;
  m[10] = -2 / (f - n);
  m[14] = -(f + n) / (f - n);
  m[15] = 1;
}

// Both radii lie equally far from r, half the width: width 1 and sharpness 0.5 give r = 0.5, inner
// 0.25 and outer 0.75. Greater sharpness narrows the band between them, and widths above 4 change
// nothing more.
void PimSceneRendererExt_getVignetteRadii(PimSceneObject camera, float *innerRadius, float *outerRadius) {
  float r = PimSceneObject_getCameraVignetteWidth(camera) * 0.5f;
  r = r > 0 ? std::min(r, 2.f) : 0;  // NaN too becomes 0
  float s = PimSceneObject_getCameraVignetteSharpness(camera);
  s = s > 0 ? std::min(s, 1.f) : 0;
  *innerRadius = r * s;
  *outerRadius = r * (2 - s);
}

void PimSceneRendererExt_drawVignette(PimSceneRenderer renderer, PimGlContextRef context) {
  PimShader shader = renderer->vignetteShader_;
  float inner, outer;
  PimSceneRendererExt_getVignetteRadii(renderer->camera_, &inner, &outer);
  PimShader_setUniform_PimReal(shader, "innerRadius", inner);
  PimShader_setUniform_PimReal(shader, "outerRadius", outer);
  const uint32_t vertexArray = renderer->getVertexArray(context, &renderer->vignetteQuadItem_, false);
  PimGlProgram program;
  // A missing vertex array skips the activation, so neither way out of here leaves a shader to
  // deactivate.
  if (!vertexArray || !PimShader_activate(shader, PimMesh_IndividualTriangles, context, &program)) {
    PIM_LOG("Shader activation failed.");
    return;
  }
  // With identity matrices and the fisheye bend off, the 2 by 2 quad spans -1 to 1 and fills the
  // view wherever the camera is.
  glUniformMatrix4fv(PimGlProgram_getUniformLocation(program, "projectionMatrix"), 1, GL_FALSE, identity);
  glUniformMatrix4fv(PimGlProgram_getUniformLocation(program, "cameraMatrixInverse"), 1, GL_FALSE, identity);
  glUniform1i(PimGlProgram_getUniformLocation(program, "useFisheyeProjection"), 0);
  float quadMatrix[16];
  PimTransform_getMatrix(PimSceneObject_getTransform(renderer->vignetteQuad_), quadMatrix);
  glUniformMatrix4fv(PimGlProgram_getUniformLocation(program, "modelviewMatrix"), 1, GL_FALSE, quadMatrix);
  glUniform2f(PimGlProgram_getUniformLocation(program, "viewportSize"), float(renderer->viewportWidth()),
              float(renderer->viewportHeight()));
  PimMesh mesh = PimSceneObject_getMesh(renderer->vignetteQuad_);
  glBindVertexArray(vertexArray);
  unsigned int vertexCount = 0, buffer = 0, elementCount = 0, elementBuffer = 0;
  PimMesh_getGPUBuffers(mesh, &vertexCount, &buffer, nullptr, nullptr, nullptr, &elementCount, &elementBuffer);
  const GLsizei count = GLsizei(PimMesh_getCompleteElementCount(mesh));
  // For an indexed mesh the null pointer is an offset of 0 into the element buffer bound in the
  // vertex array.
  if (elementCount)
    glDrawElements(PimMesh_getGlMode(mesh), count, GL_UNSIGNED_INT, nullptr);
  else
    glDrawArrays(PimMesh_getGlMode(mesh), 0, count);
  glBindVertexArray(0);
  PimShader_deactivate(shader, PimMesh_IndividualTriangles, context);
}
