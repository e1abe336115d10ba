// Drawing one listed object: its text image, shader, uniforms, lights, GL state and draw call.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/PimImageText.h"
#include "library/PimSceneRendererInternal.h"
#include "library/PimSceneText.h"
#include "platform/app/PimApp.h"
#include "platform/base/PimLog.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

// Linear and premultiplied, as the lighting works.
void setLinearColor(int location, PimColor c) {
  // The power 2.2 approximates decoding from sRGB; alpha is already linear and only multiplies. A
  // channel of 0.5 with alpha 0.5 becomes about 0.218 × 0.5 = 0.109.
  glUniform4f(location, std::pow(c.r, 2.2f) * c.a, std::pow(c.g, 2.2f) * c.a, std::pow(c.b, 2.2f) * c.a, c.a);
}

// Fills a shader's array of light structs by looking up each field by name. The prefix stays in
// one buffer while index and suffix are written over the previous ones, so light 12 gives
// "pointLights[12].color", then "pointLights[12].brightness". Fields the shader doesn't use are
// found at -1 and skipped.
void setLightUniforms(PimGlProgram program, PimList_PimSceneObject lights, const char *prefix, const char *countName,
                      bool spot) {
  const int countLocation = PimGlProgram_getUniformLocation(program, countName);
  // A shader without the count uniform takes no lights of this kind, so the lookups for each light
  // are spared.
  if (countLocation == -1) return;
  const uint64_t count = PimListGetCount_PimSceneObject(lights);
  glUniform1i(countLocation, GLint(count));
  // Exactly the longest name: "pointLights[" is 12 characters, the index up to 2, "].brightness"
  // 12, and the terminator 1. A longer prefix or suffix needs a larger buffer.
  char name[27];
  const size_t prefixLength = std::strlen(prefix);
  std::memcpy(name, prefix, prefixLength);
  char *position = name + prefixLength;
  for (uint64_t i = 0; i < count; ++i) {
    // The list counts from 1, the shader's array from 0.
    PimSceneObject light = PimListGetValue_PimSceneObject(lights, i + 1);
    auto location = [&](const char *suffix) {
      // An index that doesn't fit gives -1, the same as a missing uniform, so each field of that
      // light is skipped.
      if (!PimSceneRenderer_addUniformSuffix(position, int(i), suffix)) return -1;
      return PimGlProgram_getUniformLocation(program, name);
    };
    int l;
    if ((l = location("].color")) != -1) setLinearColor(l, PimSceneObject_getLightColor(light));
    // Brightness follows the same curve as the colours: 0.5 becomes about 0.218.
    if ((l = location("].brightness")) != -1) glUniform1f(l, std::pow(PimSceneObject_getLightBrightness(light), 2.2f));
    if ((l = location("].position")) != -1) {
      const PimPoint3d p = PimSceneObject_getTranslation(light);
      glUniform3f(l, p.x, p.y, p.z);
    }
    if (spot && (l = location("].direction")) != -1) {
      const PimPoint3d d = PimTransform_getDirection(PimSceneObject_getTransform(light));
      glUniform3f(l, d.x, d.y, d.z);
    }
    if (spot && (l = location("].cone")) != -1) glUniform1f(l, PimSceneObject_getLightCone(light));
    if ((l = location("].range")) != -1) glUniform1f(l, PimSceneObject_getLightRange(light));
    if ((l = location("].sharpness")) != -1) glUniform1f(l, PimSceneObject_getLightSharpness(light));
  }
}

}  // namespace

bool PimSceneRenderer_addUniformSuffix(char *position, int index, const char *suffix) {
  if (index < 0 || index > 19) return false;  // the shaders' light arrays hold 20
  // The range test leaves 1 as the only possible tens digit: 17 writes '1' here and '7' next.
  if (index >= 10) *position++ = '1';
  *position++ = char('0' + index % 10);
  // Copies the terminator too, which cuts off what a longer earlier name left behind. The caller's
  // buffer needs room for two digits, the suffix and the terminator.
  std::strcpy(position, suffix);
  return true;
}

void PimSceneRendererInternal::drawSceneObjects(PimGlContextRef context,
                                                const std::list<PimSceneRenderer_TreeRenderState> &renderList) {
  for (const PimSceneRenderer_TreeRenderState &state : renderList) {
    // drawSceneObject moves the matrix it is given by a text's anchor offset. Working on a copy
    // keeps that shift from adding up in the list frame after frame.
    PimSceneRenderer_TreeRenderState copy = state;
    drawSceneObject(copy.sceneObject, copy.sceneObjectInternal, projectionMatrix_, copy.modelviewMatrix, context);
  }
}

// Prepares a text's image first, because the image's size shapes the quad, then activates the
// shader, sets uniforms and GL state, and issues the draw call. An object lacking a shader, a mesh
// or a needed image is skipped without an error. The translation in modelview may be changed for
// the caller.
void PimSceneRendererInternal::drawSceneObject(PimSceneObject object, PimSceneRendererInternal_object *item,
                                               const float projection[16], float modelview[16],
                                               PimGlContextRef context) {
  const bool isRealSize = PimSceneObject_isRealSize(object) || item->isText;
  PimShader shader = item->overrideShader ? item->overrideShader : PimSceneObject_getShader(object);
  if (!shader) return;
  // Read once, so that one draw uses the same size throughout even if the atomics change
  // meanwhile.
  const uint32_t viewportWidth = viewportWidth_, viewportHeight = viewportHeight_;

  if (PimSceneObject_getType(object) == PimSceneObjectSubType_Text && !PimText_isEmpty(PimSceneObject_getText(object))) {
    PimFont font = PimSceneObject_getTextFont(object);
    float wrapWidth = PimSceneObject_getTextWrapWidth(object);
    float verticalScale = 1, rotation = 0;
    if (PimSceneObject_shouldTextScaleWithScene(object)) {
      // Text is sized relative to the default window width: a viewport of that width in backing
      // pixels gives 1, one twice as wide gives 2 and so doubles the font size and the wrap width.
      const double factor = double(viewportWidth) / (PimGraphicsWindowDefaultWidth * backingScaleFactor_);
      font.pointSize *= factor;
      wrapWidth *= float(factor);
      // Real-size objects are drawn with a billboard matrix that takes only the translation from
      // modelview. Scale and rotation would be lost there, so they are rendered into the image
      // instead.
      PimTransform t = PimTransform_makeFromMatrix4x4(modelview);
      font.pointSize *= t.scale.x;
      wrapWidth *= t.scale.x;
      // The font size already carries the horizontal scale, so only the ratio remains: a scale of
      // 2 by 3 doubles the font size and stretches the text by 1.5 vertically.
      verticalScale = t.scale.y / t.scale.x;
      rotation = PimTransform_getEuler(t).z;
    }
    PimPoint2d corners[4] = {};
    PimImage image = PimImage_makeText(PimSceneObject_getText(object), font, backingScaleFactor_,
                                       verticalScale, rotation, wrapWidth, corners);
    // The offset is measured on the image as drawn (scaled, rotated and wrapped), so that the
    // anchor point lands on the translation at any viewport size.
    if (image) {
      const PimPoint2d offset = PimSceneText_getAnchorOffsetOfCorners(PimSceneText_getAnchor(object), corners,
                                                                      int32_t(viewportWidth));
      // Elements 12 and 13 are the x and y translation of a column-major matrix.
      modelview[12] += offset.x;
      modelview[13] += offset.y;
    }
    PimShader_setUniform_PimImage(shader, "texture", image);
  }

  PimMesh mesh = PimSceneObject_getMesh(object);
  if (!mesh) return;
  PimImage textureImage = PimShader_getUniform_PimImage(shader, "texture");
  // A real-size quad gets its dimensions from the image, and the billboard step below reads them
  // without another test.
  if (isRealSize && !textureImage) return;

  const PimMesh_ElementAssemblyMethod mode = PimMesh_getElementAssemblyMethod(mesh);
  const bool debug = PimIsDebugEnabled();
  // Stays -1 outside debug mode, which keeps the data check before the draw call from running.
  int positionAttribute = -1;
  if (debug && !PimShader_getAttributeLocations(shader, mode, context, &positionAttribute, nullptr, nullptr, nullptr))
    PIM_LOG("Error: Couldn't fetch the 'position' attribute, needed to check data bounds.");

  const uint32_t vertexArray = getVertexArray(context, item, true);
  PimGlProgram program;
  // A vertex array of 0 ends the test before the shader is activated. Once activation succeeds
  // there is no further return, so the deactivation at the end is always reached.
  if (!vertexArray || !PimShader_activate(shader, mode, context, &program)) {
    PIM_LOG("Shader activation failed.");
    return;
  }
  // The glUniform calls write to the program in use, so they must all come after the activation.
  auto uniform = [&](const char *name) { return PimGlProgram_getUniformLocation(program, name); };
  int l;
  // GL ignores location -1, so the matrices are set without a test; the tests on the other
  // uniforms spare working out values that nobody reads.
  glUniformMatrix4fv(uniform("projectionMatrix"), 1, GL_FALSE, projection);
  if ((l = uniform("useFisheyeProjection")) != -1)
    glUniform1i(l, PimSceneObject_getType(camera_) == PimSceneObjectSubType_FisheyeCamera);
  if (isRealSize) {
    float billboard[16];
    unsigned int vertexCount = 0, elementCount = 0, *elements = nullptr;
    float *positions = nullptr;
    PimMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, &elementCount, &elements);
    // Falls back to the origin when the mesh gives no positions or has no vertices.
    const PimPoint2d position0 = positions && vertexCount ? PimPoint2d{positions[0], positions[1]} : PimPoint2d{0, 0};
    PimTransform_getBillboardMatrix(int64_t(textureImage->pixelsWide), int64_t(textureImage->pixelsHigh),
                                    textureImage->scaleFactor, PimSceneObject_shouldPreservePhysicalSize(object),
                                    modelview[12], modelview[13], viewportWidth, viewportHeight,
                                    backingScaleFactor_, position0, billboard);
    glUniformMatrix4fv(uniform("modelviewMatrix"), 1, GL_FALSE, billboard);
  } else {
    glUniformMatrix4fv(uniform("modelviewMatrix"), 1, GL_FALSE, modelview);
  }
  if ((l = uniform("cameraMatrixInverse")) != -1) glUniformMatrix4fv(l, 1, GL_FALSE, cameraMatrixInverse_);
  if ((l = uniform("cameraPosition")) != -1) {
    const PimPoint3d p = PimSceneObject_getTranslation(camera_);
    glUniform3f(l, p.x, p.y, p.z);
  }
  // Both sides are converted first, since integer division would turn 1280 by 720 into 1 instead
  // of about 1.78.
  if ((l = uniform("aspectRatio")) != -1) glUniform1f(l, float(viewportWidth) / float(viewportHeight));
  if ((l = uniform("viewportSize")) != -1) glUniform2f(l, float(viewportWidth), float(viewportHeight));
  if ((l = uniform("ambientColor")) != -1) setLinearColor(l, ambientColor_);
  if ((l = uniform("ambientBrightness")) != -1) glUniform1f(l, std::pow(ambientBrightness_, 2.2f));
  setLightUniforms(program, pointLights_, "pointLights[", "pointLightCount", false);
  setLightUniforms(program, spotLights_, "spotLights[", "spotLightCount", true);

  // Transparent objects leave the depth buffer alone, so that they don't hide what is drawn behind
  // them later.
  setDepthMask(!shader->isTransparent);
  // Both go together: alpha becomes a mask of covered samples, and is then set to one so that
  // blending doesn't fade the same edge a second time.
  setSampleAlpha(shader->useAlphaAsCoverage, shader->useAlphaAsCoverage);
  applyBlendMode(PimSceneObject_getBlendMode(object));

  glBindVertexArray(vertexArray);
  unsigned int vertexCount = 0, buffer = 0, elementCount = 0, elementBuffer = 0;
  uint64_t normalOffset = 0, textureCoordinateOffset = 0, colorOffset = 0;
  PimMesh_getGPUBuffers(mesh, &vertexCount, &buffer, &normalOffset, &textureCoordinateOffset, &colorOffset,
                        &elementCount, &elementBuffer);
  // An offset of 0 stands for data the mesh doesn't have; the same holds for the colours.
  if ((l = uniform("hasTextureCoordinates")) != -1) glUniform1i(l, textureCoordinateOffset != 0);
  if ((l = uniform("hasVertexColors")) != -1) glUniform1i(l, colorOffset != 0);
  if ((l = uniform("primitiveHalfSize")) != -1) glUniform1f(l, float(PimMesh_getPrimitiveSize(mesh) / 2));

  const uint32_t cullMode = PimMesh_getFaceCullingGL(mesh);
  // Back faces can be seen through a transparent surface, so culling is off for those shaders. The
  // mode is set only when culling is on, because 0 is not a valid GL face.
  const bool cull = cullMode != 0 && !shader->isTransparent;
  setCullFace(cull);
  if (cull) setCullFaceMode(cullMode);

  // Has to run while the vertex array is bound, because the check queries the attribute state
  // stored in it.
  if (debug && positionAttribute >= 0) {
    PGL(context);
    PimSceneRenderer_checkDataBounds(context, mesh, positionAttribute);
  }
  const GLsizei count = GLsizei(PimMesh_getCompleteElementCount(mesh));
  // The null pointer is a byte offset of 0 into the element buffer that the bound vertex array
  // remembers.
  if (elementCount)
    glDrawElements(PimMesh_getGlMode(mesh), count, GL_UNSIGNED_INT, nullptr);
  else if (vertexCount)
    glDrawArrays(PimMesh_getGlMode(mesh), 0, count);
  // The element buffer binding belongs to the vertex array, so leaving it bound would let a later
  // bind change this mesh.
  glBindVertexArray(0);
  PimShader_deactivate(shader, mode, context);
}

void PimSceneRenderer_drawSceneObjects(PimSceneRenderer renderer, PimGlContextRef context,
                                       const std::list<PimSceneRenderer_TreeRenderState> &renderList) {
  renderer->drawSceneObjects(context, renderList);
}

void PimSceneRenderer_drawSceneObject(PimSceneObject object, PimSceneRendererInternal_object *item,
                                      const float projection[16], float modelview[16], PimSceneRenderer renderer,
                                      PimGlContextRef context) {
  renderer->drawSceneObject(object, item, projection, modelview, context);
}

// Compares the byte range the coming draw will read for the position attribute with the size of
// the buffer, and logs what doesn't fit; it never stops the draw. The mesh's vertex array must be
// bound. Reading the indices back can stall the GPU, hence the use in debug mode only.
void PimSceneRenderer_checkDataBounds(PimGlContextRef context, PimMesh mesh, int positionAttribute) {
  const GLuint attribute = GLuint(positionAttribute);
  GLint enabled = 0;
  glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  if (!enabled) {
    PIM_LOG("Error: Vertex attrib array isn't enabled.");
    return;
  }
  unsigned int vertexCount = 0, combinedBuffer = 0, elementCount = 0, elementBuffer = 0;
  PimMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, nullptr, nullptr, nullptr, &elementCount, &elementBuffer);
  GLint binding = 0;
  glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &binding);
  // An attribute keeps the buffer that was bound when its pointer was set, whatever
  // GL_ARRAY_BUFFER holds now.
  if (GLuint(binding) != combinedBuffer)
    PIM_LOG("Error: GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING (%d) doesn't match submesh's VBO (%d).", binding,
            int(combinedBuffer));
  GLint arrayBinding = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBinding);
  if (arrayBinding)
    PIM_LOG("Error: GL_ARRAY_BUFFER_BINDING is %d (it should probably be 0, since we're using a VAO).", arrayBinding);
  // Unlike GL_ARRAY_BUFFER, this binding is part of the vertex array, so here 0 means that the
  // indices were never attached.
  if (elementCount) {
    GLint elementBinding = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBinding);
    if (!elementBinding)
      PIM_LOG("Error: GL_ELEMENT_ARRAY_BUFFER_BINDING is 0 (it should be nonzero, since we're trying to draw "
              "elements).");
  }
  GLint combinedBufferSize = 0;
  // Bound only to ask for its size. This doesn't disturb the vertex array, whose attributes hold
  // their own buffer.
  glBindBuffer(GL_ARRAY_BUFFER, combinedBuffer);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &combinedBufferSize);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (combinedBufferSize < 4) PIM_LOG("Error: combinedBuffer is unrealistically small (%d bytes).", combinedBufferSize);
  GLint stride = 0, size = 0, type = 0;
  void *pointer = nullptr;
  glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
  glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
  glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
  glGetVertexAttribPointerv(attribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  // Both accepted types take 4 bytes, which the size arithmetic below relies on.
  if (type != GL_FLOAT && type != GL_UNSIGNED_INT) {
    char *name = PimGl_stringForConstant(GLenum(type));
    PIM_LOG("Error: Unknown combinedBuffer type %s.", name);
    std::free(name);
    return;
  }
  if (!stride) stride = size * 4;  // tightly packed
  // Without indices the draw reads the vertices from 0 to the last; an indexed mesh narrows this
  // to the indices it really uses.
  int64_t minimum = 0, maximum = int64_t(vertexCount) - 1;
  if (elementCount) {
    GLint elementBufferSize = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &elementBufferSize);
    // Indices are 4 bytes each. The sizes must agree before the read below, which copies the whole
    // buffer into a vector of elementCount entries; otherwise the full vertex range is kept.
    if (uint64_t(elementBufferSize) != uint64_t(elementCount) * 4) {
      PIM_LOG("Error: elementBufferSize doesn't match elementCount.");
    } else {
      std::vector<uint32_t> elements(elementCount);
      glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, elementBufferSize, elements.data());
      // Starts with the range reversed, so that the first index replaces both ends.
      minimum = UINT32_MAX, maximum = 0;
      for (uint32_t e : elements) minimum = std::min<int64_t>(minimum, e), maximum = std::max<int64_t>(maximum, e);
    }
  }
  // With a buffer attached, GL's attribute pointer is really a byte offset into that buffer.
  const int64_t offset = int64_t(reinterpret_cast<intptr_t>(pointer));
  // The end lies just past the last vertex's own components, not a whole stride further. Three
  // floats at offset 0 with stride 12 and indices 0 to 3 give 0 to 3 × 12 + 12 = 48, which just
  // fits a buffer of 48 bytes. The sums are 64-bit, so large indices don't wrap around.
  const int64_t start = offset + minimum * stride, end = offset + maximum * stride + size * 4;
  if (start < 0) PIM_LOG("Error: start < 0");
  if (end < 0) PIM_LOG("Error: end < 0");
  if (start > end) PIM_LOG("Error: start > end");
  if (end > combinedBufferSize) PIM_LOG("Error: end > combinedBufferSize");
  PGL(context);
}
