/*
 * Tests the way from a shader to pixels: uniforms are set on a shader, the renderer draws it into
 * an image or a shared surface, and the result is read back and compared with bytes worked out by
 * hand, with a small tolerance for rounding. Calls that need a GL context run inside perform,
 * while the image and renderer functions are called directly. Images also travel as JSON, either
 * for use in the same process or with a surface id for another one. A surface received that way is
 * first signalled, so that the pool may reuse it, and then released.
 */
#include "type/PimImageRenderer.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"
#include "tests/support/PimTestSupport.h"
#include "type/list/PimList_PimPoint2d.h"
#include "type/list/PimList_PimPoint3d.h"
#include "type/list/PimList_PimPoint4d.h"
#include "type/list/PimList_PimReal.h"

namespace {

class PimImageRendererTest : public PimGlTest {};

template <class T>
using Held = pim::Held<T>;

using pim::test::taken;

PimImage gradientImage(int w, int h) {  // BGRA, each pixel distinct, opaque
  // One factor is widened to size_t first, so the multiplication isn't done in int.
  auto *pixels = static_cast<uint8_t *>(std::malloc(std::size_t(w) * h * 4));
  // Blue and green wrap at 256 (37 * 7 = 259 gives 3), but red counts down from 255, which keeps
  // pixels distinct up to 256 of them. That lets a comparison notice swapped rows or columns. With
  // alpha at 255, premultiplying changes nothing.
  for (int i = 0; i < w * h; ++i)
    pixels[4 * i] = uint8_t(i * 7), pixels[4 * i + 1] = uint8_t(i * 13), pixels[4 * i + 2] = uint8_t(255 - i),
    pixels[4 * i + 3] = 255;
  // The image takes over the buffer and frees it through this callback, so it must come from
  // malloc and the caller must not free it.
  return PimImage_makeFromBuffer(pixels, GL_BGRA, w, h, PimImageColorDepth_8, [](void *p) { std::free(p); });
}

// Gives the shader a program for individual triangles only. The result isn't held, so callers put
// it straight into a Held.
PimShader fragmentShader(const char *name, const char *fragment) {
  PimShader shader = PimShader_make(name);
  PimShader_addSource(shader, PimMesh_IndividualTriangles, nullptr, nullptr, fragment);
  return shader;
}

TEST_F(PimImageRendererTest, ColourImagesArePremultipliedAndOpaqueShadersDropAlpha) {
  EXPECT_EQ(PimImage_makeColorImage(PimColor{1, 0, 0, 1}, 0, 4), nullptr);
  Held<PimImage> translucent(PimImage_makeColorImage(PimColor{1, 0.5f, 0, 0.5f}, 3, 2));
  ASSERT_NE(translucent, nullptr);
  EXPECT_EQ(translucent->internalFormat, uint32_t(GL_RGBA));
  const unsigned char *bgra = PimImage_getBuffer(translucent, GL_BGRA);
  ASSERT_NE(bgra, nullptr);
  // In BGRA order, with colour multiplied by the alpha of 0.5: blue 0, green 0.5 * 0.5 * 255 = 64,
  // red 1 * 0.5 * 255 = 128, alpha 128.
  const uint8_t expected[4] = {0, 64, 128, 128};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(BytesNear(bgra + 4 * i, expected, 4)) << "pixel " << i;

  Held<PimShader> opaque(PimShader_makeUnlitColorShader(PimColor{0, 1, 0, 1}));
  Held<PimImage> deep(PimImageRenderer_render(opaque, 2, 2, PimImageColorDepth_16));
  ASSERT_NE(deep, nullptr);
  // An opaque shader gets a format without an alpha channel, here with 16-bit floats because of
  // the requested depth.
  EXPECT_EQ(deep->internalFormat, uint32_t(GL_RGB16F));
  EXPECT_EQ(deep->textureTarget, uint64_t(GL_TEXTURE_2D));
}

TEST_F(PimImageRendererTest, CopiesKeepThePixelsAndFlipRows) {
  const int w = 4, h = 3;
  Held<PimImage> source(gradientImage(w, h));
  // A width or height of 0 keeps the source's own, as the copy with 8 and 0 at the end of this
  // test shows.
  Held<PimImage> copy(PimImage_makeCopy(source, false, 0, 0, false));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->textureName, source->textureName);
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(copy, source, 1));
  EXPECT_EQ(copy->internalFormat, uint32_t(GL_RGBA));  // the image has alpha, so the copy does

  Held<PimImage> flipped(PimImage_makeCopy(source, true, 0, 0, false));
  const unsigned char *a = PimImage_getBuffer(source, GL_BGRA), *b = PimImage_getBuffer(flipped, GL_BGRA);
  ASSERT_TRUE(a && b);
  // Row 0 of the flipped copy must match row 2 of the source, row 1 itself, and row 2 row 0; a row
  // is 4 * 4 = 16 bytes.
  for (int row = 0; row < h; ++row)
    EXPECT_TRUE(BytesNear(b + row * w * 4, a + (h - 1 - row) * w * 4, w * 4)) << "row " << row;

  // Rectangle textures are addressed in pixels and not from 0 to 1, so going there and back also
  // checks that both kinds are sampled with the right coordinates.
  Held<PimImage> rect(PimImage_makeGlTextureRectangleCopy(source));
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->textureTarget, uint64_t(GL_TEXTURE_RECTANGLE));
  Held<PimImage> back(PimImage_makeCopy(rect, false, 0, 0, false));
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(back, source, 1));

  Held<PimImage> bigger(PimImage_makeCopy(source, false, 8, 0, true));
  EXPECT_EQ(bigger->pixelsWide, 8u);
  EXPECT_EQ(bigger->pixelsHigh, uint64_t(h));
}

TEST_F(PimImageRendererTest, AFailedActivationLeavesTheNextRenderWorking) {
  // The stray plus sign is a syntax error. Creating the shader still succeeds; the failure shows
  // when it is rendered, as a null image.
  Held<PimShader> broken(fragmentShader("broken", "#version 120\nvoid main() { gl_FragColor = vec4(1.) +; }\n"));
  {
    PimLogCapture log;
    EXPECT_EQ(PimImageRenderer_render(broken, 2, 2, PimImageColorDepth_8), nullptr);
  }
  // This uses the renderer again, so a lock or GL state left behind by the failed render would
  // show up here as a hang or wrong pixels.
  Held<PimImage> red(PimImage_makeColorImage(PimColor{1, 0, 0, 1}, 2, 2));
  ASSERT_NE(red, nullptr);
  const uint8_t expected[3] = {0, 0, 255};
  EXPECT_TRUE(BytesNear(PimImage_getBuffer(red, GL_BGR), expected, 3));

  // A slot the shader hasn't: the error names the mode, and the shader is unlocked after.
  Held<PimShader> only(PimShader_makeUnlitAlphaPassthruImageShader(red, false));
  PimLogCapture log;
  perform([&](PimGlContextRef c) {
    PimGlProgram program;
    EXPECT_FALSE(PimShader_activate(only, PimMesh_Points, c, &program));
  });
  EXPECT_TRUE(log.contains("Error: 'Image Shader (Unlit, AlphaPassthru)' doesn't have a program for inputPrimitiveMode "
                           "'points'."));
  PimShader_setUniform_PimReal(only, "x", 1);  // would wait forever on a held lock
}

// Each output channel carries one uploaded value. The weights add up to 0.5, which gives 128; the
// list's length gives 3; the frame index gives 0 and then 1; the width of image b gives 5. The two
// texture reads are scaled by 0.001, too little to change the byte, and keep both samplers in use,
// since a GLSL compiler may drop uniforms that don't affect the output.
TEST_F(PimImageRendererTest, ActivationUploadsListsFrameIndexAndImageCompanions) {
  Held<PimShader> shader(fragmentShader("values", R"(#version 120
uniform float weights[3];
uniform int _weights_length;
uniform int FRAMEINDEX;
uniform vec2 _b_imgSize;
uniform sampler2D a;
uniform sampler2D b;
varying vec2 fragmentTextureCoordinate;
void main()
{
	gl_FragColor = vec4(weights[0] + weights[1] + weights[2], float(_weights_length) / 255., float(FRAMEINDEX) / 255.,
		_b_imgSize.x / 255. + texture2D(a, vec2(.5)).r * .001 + texture2D(b, vec2(.5)).a * .001);
}
)"));
  Held<PimList_PimReal> weights(PimListCreate_PimReal());
  for (double v : {0.125, 0.25, 0.125}) PimListAppendValue_PimReal(weights, v);
  Held<PimImage> image(gradientImage(5, 1));
  PimShader_setUniform_PimList_PimReal(shader, "weights", weights);
  PimShader_setUniform_PimImage(shader, "a", nullptr);
  PimShader_setUniform_PimImage(shader, "b", image);
  // Nothing is set between the two renders: the frame index goes up with the activation itself,
  // and the uniforms keep their values.
  for (int frame = 0; frame < 2; ++frame) {
    Held<PimImage> out(PimImageRenderer_render(shader, 1, 1, PimImageColorDepth_8));
    ASSERT_NE(out, nullptr);
    const unsigned char *rgba = PimImage_getBuffer(out, GL_RGBA);
    const uint8_t expected[4] = {128, 3, uint8_t(frame), 5};
    EXPECT_TRUE(BytesNear(rgba, expected, 4)) << "frame " << frame;
  }
  EXPECT_EQ(shader->activationCount, 2u);

  // Units: the empty "a" takes unit 0 with nothing bound, "b" unit 1.
  perform([&](PimGlContextRef c) {
    PimGlProgram program;
    ASSERT_TRUE(PimShader_activate(shader, PimMesh_IndividualTriangles, c, &program));
    // -1 is no texture name, so a query that wrote nothing would fail the check.
    GLint bound = -1;
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), image->textureName);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    // Ends the activation above and must leave the units it used unbound, or the image's texture
    // would stay bound for whatever draws next in this context.
    PimShader_deactivate(shader, PimMesh_IndividualTriangles, c);
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    // The active unit is state of the context and outlives this block, so it is set back to 0.
    glActiveTexture(GL_TEXTURE0);
  });
}

TEST_F(PimImageRendererTest, ActivationUploadsPointsPointListsAndMatrices) {
  // Each value is read back through the colour it gives: points as they are, lists by element,
  // matrices by column (column-major, not transposed).
  Held<PimList_PimPoint2d> points2(PimListCreate_PimPoint2d());
  // The list values differ from one another, and the shaders pick components from both elements,
  // so a wrong stride or a lost second element changes the colour.
  PimListAppendValue_PimPoint2d(points2, {0.1f, 0.2f});
  PimListAppendValue_PimPoint2d(points2, {0.3f, 0.4f});
  Held<PimList_PimPoint3d> points3(PimListCreate_PimPoint3d());
  PimListAppendValue_PimPoint3d(points3, {0.1f, 0.2f, 0.3f});
  PimListAppendValue_PimPoint3d(points3, {0.4f, 0.5f, 0.6f});
  Held<PimList_PimPoint4d> points4(PimListCreate_PimPoint4d());
  PimListAppendValue_PimPoint4d(points4, {0.1f, 0.2f, 0.3f, 0.4f});
  PimListAppendValue_PimPoint4d(points4, {0.5f, 0.6f, 0.7f, 0.8f});
  // The elements count up from 1, so a value tells its place. By columns, v[0][1] of the mat2 is
  // 2, and 2 / 8 gives 64; transposed it would be 3 and give 96. In the mat3, v[1][2] is 6, and 6
  // / 16 gives 96. In the mat4, v[2][1] is 10, and 10 / 16 gives 160.
  const float m2[4] = {1, 2, 3, 4}, m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  float m4[16];
  for (int i = 0; i < 16; ++i) m4[i] = float(i + 1);
  // Rounds in the same way as a colour stored in 8 bits: 0.4 * 255 = 102.
  const auto byte = [](double v) { return uint8_t(std::lround(v * 255)); };
  struct Case {
    const char *name, *declaration, *colour;
    // A std::function and not a plain pointer, because the list and matrix setters capture locals
    // of this test by reference.
    std::function<void(PimShader)> set;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"PimPoint2d",
       "uniform vec2 v;",
       "vec4(v, 0., 1.)",
       [](PimShader s) {
         PimShader_setUniform_PimPoint2d(s, "v", {0.25f, 0.5f});
       },
       {64, 128, 0, 255}},
      {"PimPoint3d",
       "uniform vec3 v;",
       "vec4(v, 1.)",
       [](PimShader s) {
         PimShader_setUniform_PimPoint3d(s, "v", {0.25f, 0.5f, 0.75f});
       },
       {64, 128, 191, 255}},
      {"PimPoint4d",
       "uniform vec4 v;",
       "vec4(v.xyz, v.w * 2.)",
       [](PimShader s) {
         // The fourth component is read through alpha, doubled in the shader, so 0.5 comes out as
         // 255.
         PimShader_setUniform_PimPoint4d(s, "v", {0.25f, 0.5f, 0.75f, 0.5f});
       },
       {64, 128, 191, 255}},
      {"PimList_PimPoint2d",
       "uniform vec2 v[2];",
       "vec4(v[0], v[1].y, 1.)",
       [&](PimShader s) { PimShader_setUniform_PimList_PimPoint2d(s, "v", points2); },
       {byte(0.1), byte(0.2), byte(0.4), 255}},
      {"PimList_PimPoint3d",
       "uniform vec3 v[2];",
       "vec4(v[0].x, v[1].yz, 1.)",
       [&](PimShader s) { PimShader_setUniform_PimList_PimPoint3d(s, "v", points3); },
       {byte(0.1), byte(0.5), byte(0.6), 255}},
      {"PimList_PimPoint4d",
       "uniform vec4 v[2];",
       "vec4(v[0].w, v[1].xy, 1.)",
       [&](PimShader s) { PimShader_setUniform_PimList_PimPoint4d(s, "v", points4); },
       {byte(0.4), byte(0.5), byte(0.6), 255}},
      {"mat2",
       "uniform mat2 v;",
       "vec4(v[0][1], v[1][0], v[1][1], 8.) / 8.",
       [&](PimShader s) { PimShader_setUniform_mat2(s, "v", m2); },
       {64, 96, 128, 255}},
      {"mat3",
       "uniform mat3 v;",
       "vec4(v[0][1], v[1][2], v[2][0], 16.) / 16.",
       [&](PimShader s) { PimShader_setUniform_mat3(s, "v", m3); },
       {32, 96, 112, 255}},
      {"mat4",
       "uniform mat4 v;",
       "vec4(v[1][3], v[2][1], v[3][0], 16.) / 16.",
       [&](PimShader s) { PimShader_setUniform_mat4(s, "v", m4); },
       {128, 160, 208, 255}},
  };
  for (const Case &c : cases) {
    // A varying replaces nothing here: the colour depends on the uniform alone, so one pixel is
    // enough to check it.
    const std::string source = std::string("#version 120\n") + c.declaration +
                               "\nvarying vec2 fragmentTextureCoordinate;\nvoid main() { gl_FragColor = " + c.colour +
                               "; }\n";
    Held<PimShader> shader(fragmentShader(c.name, source.c_str()));
    c.set(shader);
    Held<PimImage> out(PimImageRenderer_render(shader, 1, 1, PimImageColorDepth_8));
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_TRUE(BytesNear(PimImage_getBuffer(out, GL_RGBA), c.rgba.data(), 4)) << c.name;
  }
}

TEST_F(PimImageRendererTest, ARectangleImageRecompilesTheMacrosOnce) {
  // GLSL 1.20 has no include directive, so those lines have to be replaced before the driver sees
  // the source. A sampler's type is fixed when a program is compiled and differs between 2D and
  // rectangle textures, so one program can't serve both kinds of image.
  Held<PimShader> shader(fragmentShader("macros", R"(#version 120
#include "ISFGLMacro2D.txt"
#include "ISFGLMacro2DRect.txt"
//uniform PimImage inputImage;
uniform vec4 _inputImage_imgRect;
uniform vec2 _inputImage_imgSize;
uniform bool _inputImage_flip;
varying vec2 fragmentTextureCoordinate;
void main()
{
	gl_FragColor = IMG_NORM_PIXEL(inputImage, fragmentTextureCoordinate);
}
)"));
  Held<PimImage> flat(gradientImage(4, 4));
  Held<PimImage> rect(PimImage_makeGlTextureRectangleCopy(flat));
  PimShader_setUniform_PimImage(shader, "inputImage", flat);
  Held<PimImage> first(PimImageRenderer_render(shader, 4, 4, PimImageColorDepth_8));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(first, flat, 1));
  // Remembered so that the program can be compared after the image's texture target changes.
  const uint32_t flatProgram = shader->triangleProgram.program.programName;

  PimShader_setUniform_PimImage(shader, "inputImage", rect);
  Held<PimImage> second(PimImageRenderer_render(shader, 4, 4, PimImageColorDepth_8));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(second, flat, 1));
  const uint32_t rectProgram = shader->triangleProgram.program.programName;
  EXPECT_NE(rectProgram, flatProgram);
  // The target is the same as in the second render, so the program has to be kept; compiling again
  // for each frame would be costly.
  Held<PimImage> third(PimImageRenderer_render(shader, 4, 4, PimImageColorDepth_8));
  EXPECT_EQ(shader->triangleProgram.program.programName, rectProgram);
}

TEST_F(PimImageRendererTest, TheFirstImagesScaleFactorPasses) {
  Held<PimImage> image(gradientImage(2, 2));
  // Set on the input only. The rendered image gets its factor from the shader's image, as the
  // render call takes none.
  image->scaleFactor = 2;
  Held<PimShader> shader(PimShader_makeUnlitImageShader(image, 1));
  Held<PimImage> out(PimImageRenderer_render(shader, 2, 2, PimImageColorDepth_8));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->scaleFactor, 2.f);
  // A width of 0 gives null and no image.
  EXPECT_EQ(PimImageRenderer_render(shader, 0, 2, PimImageColorDepth_8), nullptr);
}

// A surface handed to another process may still be read there, so the pool must not give it out
// again for drawing until it is signalled.
TEST_F(PimImageRendererTest, SurfaceOutputIsQuarantinedUntilSignalled) {
  Held<PimShader> shader(PimShader_makeUnlitColorShader(PimColor{0, 0, 1, 1}));
  // This form returns a surface id, with 0 for failure, and not an image.
  const uint32_t id = PimImageRenderer_draw_internal(shader, 7, 5, PimImageColorDepth_8, true, false, 0, nullptr);
  ASSERT_NE(id, 0u);
  PimSurfaceRef surface = PimSurface_lookup(id);
  ASSERT_NE(surface, nullptr);
  perform([&](PimGlContextRef c) {
    uint32_t texture = 0;
    // The size is the same on purpose: without the quarantine, the first surface would be a
    // fitting candidate.
    PimIoSurface other = PimIoSurfacePool_use(c, 7, 5, &texture);
    EXPECT_NE(other, surface);  // still quarantined
    PimIoSurfacePool_disuse(other, false);
    PimIoSurfacePool_signal(surface);
    PimIoSurface again = PimIoSurfacePool_use(c, 7, 5, &texture);
    // Both surfaces are free by now and fit, so either may come back; the test doesn't fix the
    // pool's order.
    EXPECT_TRUE(again == surface || again == other);
    PimIoSurfacePool_disuse(again, false);
  });
  // Gives back the reference from the lookup, which had to last through the pointer comparisons
  // above.
  PimSurface_release(surface);
}

TEST_F(PimImageRendererTest, ImagesReadBackFromTheirJsonForms) {
  Held<PimImage> image(gradientImage(4, 2));
  json_object *js = PimImage_getJson(image);
  // The plain JSON form leads back to the very same image object, so the image has to stay alive
  // while the JSON is in use.
  EXPECT_EQ(PimImage_makeFromJson(js), image);
  EXPECT_EQ(PimImage_makeFromJsonWithDimensions(js, 4, 0), image);
  // Another width gives a new image object on the same texture: only the recorded size changes to
  // 2, and no pixels are drawn. A height of 0 asks for no change, so it stays 2.
  Held<PimImage> relabelled(PimImage_makeFromJsonWithDimensions(js, 2, 0));
  ASSERT_NE(relabelled, nullptr);
  EXPECT_EQ(relabelled->textureName, image->textureName);
  EXPECT_EQ(relabelled->pixelsWide, 2u);
  EXPECT_EQ(relabelled->pixelsHigh, 2u);
  json_object_put(js);

  // Three forms that must give null: a width of 0, a size without any content, and JSON that isn't
  // an object. The last has a size and a colour, and is drawn as a solid image.
  struct Case {
    const char *json;
    bool image;
  } cases[] = {
      {"{\"pixelsWide\":0,\"pixelsHigh\":4,\"color\":{\"r\":1,\"g\":0,\"b\":0,\"a\":1}}", false},
      {"{\"pixelsWide\":4,\"pixelsHigh\":4}", false},
      {"[1,2]", false},
      {"{\"pixelsWide\":3,\"pixelsHigh\":2,\"color\":{\"r\":0,\"g\":1,\"b\":0,\"a\":1}}", true},
  };
  for (const Case &c : cases) {
    PimImage read = PimImage_makeFromString(c.json);
    EXPECT_EQ(read != nullptr, c.image) << c.json;
    // Null is the expected result for some rows, so the image is only held and examined after this
    // check.
    if (!read) continue;
    Held<PimImage> held(read);
    const uint8_t green[3] = {0, 255, 0};
    EXPECT_TRUE(BytesNear(PimImage_getBuffer(read, GL_BGR), green, 3));
  }
}

TEST_F(PimImageRendererTest, TheInterprocessFormCarriesPixelsAndScaleThroughASurface) {
  Held<PimImage> image(gradientImage(5, 3));
  image->scaleFactor = 2;
  json_object *js = PimImage_getInterprocessJson(image);
  ASSERT_NE(js, nullptr);
  json_object *value = nullptr;
  // json-c lends the value without adding a reference, so value is valid only as long as js is.
  ASSERT_TRUE(json_object_object_get_ex(js, "ioSurface", &value));
  const uint32_t id = uint32_t(json_object_get_int64(value));
  ASSERT_TRUE(json_object_object_get_ex(js, "pixelsWide", &value));
  EXPECT_EQ(json_object_get_int64(value), 5);

  PimSurfaceSharedReader mapping(id);  // what another process sees
  ASSERT_TRUE(mapping.isValid());
  EXPECT_EQ(mapping.layout().width, 5u);

  // Unlike the plain form, this gives an image with a texture of its own, filled from the surface,
  // so the scale factor has to travel in the JSON.
  Held<PimImage> read(PimImage_makeFromJson(js));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->scaleFactor, 2.f);
  EXPECT_EQ(read->textureTarget, uint64_t(GL_TEXTURE_2D));
  EXPECT_TRUE(PimImage_areEqualWithinTolerance(read, image, 1));
  Held<PimImage> smaller(PimImage_makeFromJsonWithDimensions(js, 2, 0));
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(smaller->pixelsWide, 2u);
  EXPECT_EQ(smaller->pixelsHigh, 3u);

  // The host's receivers: into a texture of its own and onto its framebuffer, flipped or not.
  uint64_t width = 0, height = 0;
  PimSurfaceRef surface = nullptr;
  uint32_t hostTexture = makeTexture(GL_TEXTURE_RECTANGLE, GL_RGBA8, 5, 3, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // The receiver asks the callback for a texture, offering the width and height, and returns the
  // name it was given. The surface comes back through the last argument for the caller to signal
  // and release.
  uint32_t got = PimImage_resolveInterprocessJsonUsingTextureProvider(
      js, [&](uint64_t, uint64_t) { return hostTexture; }, &width, &height, &surface);
  EXPECT_EQ(got, hostTexture);
  EXPECT_EQ(width, 5u);
  ASSERT_NE(surface, nullptr);
  // Signalling comes first, as it needs the surface; the release then gives up this test's
  // reference.
  PimIoSurfacePool_signal(surface);
  PimSurface_release(surface);
  std::vector<uint8_t> host = readBGRA(GL_TEXTURE_RECTANGLE, hostTexture, 5, 3);
  EXPECT_TRUE(BytesNear(host.data(), PimImage_getBuffer(image, GL_BGRA), host.size()));

  std::vector<uint8_t> upright, flipped;
  // Draws the same JSON twice, so the flipped result can be compared with the upright one, which
  // is itself compared with the source.
  for (bool flip : {false, true}) {
    uint32_t target = makeTexture(GL_TEXTURE_2D, GL_RGBA8, 5, 3, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    perform([&](PimGlContextRef c) {
      GLuint framebuffer = 0;
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
      // The framebuffer and the viewport are set up here, since the receiver draws into whatever
      // the host has bound.
      glViewport(0, 0, 5, 3);
      EXPECT_TRUE(PimImage_resolveInterprocessJsonOntoFramebuffer(js, c, flip, true));
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &framebuffer);
    });
    (flip ? flipped : upright) = readBGRA(GL_TEXTURE_2D, target, 5, 3);
    deleteTexture(target);
  }
  EXPECT_TRUE(BytesNear(upright.data(), PimImage_getBuffer(image, GL_BGRA), upright.size()));
  // A row is 5 * 4 = 20 bytes; row 0 of the flipped result must match row 2 of the upright one.
  for (int row = 0; row < 3; ++row)
    EXPECT_TRUE(BytesNear(flipped.data() + row * 20, upright.data() + (2 - row) * 20, 20)) << "row " << row;
  deleteTexture(hostTexture);
  json_object_put(js);

  // A renderer after the drawer still makes its own program current.
  Held<PimImage> red(PimImage_makeColorImage(PimColor{1, 0, 0, 1}, 1, 1));
  const uint8_t expected[3] = {0, 0, 255};
  EXPECT_TRUE(BytesNear(PimImage_getBuffer(red, GL_BGR), expected, 3));

  // The id is meant to name no surface: the result is null and the log names the id that failed.
  PimLogCapture log;
  EXPECT_EQ(PimImage_makeFromString("{\"ioSurface\":99999999,\"pixelsWide\":2,\"pixelsHigh\":2}"), nullptr);
  EXPECT_TRUE(log.contains("Error: IOSurfaceLookup(99999999) failed."));
}

TEST_F(PimImageRendererTest, TheClientTextureReceiverCopiesOrStretchesIntoTheHostsTexture) {
  // Left half red, right half blue, 4 × 2.
  auto *pixels = static_cast<uint8_t *>(std::malloc(4 * 2 * 4));
  // The column is i % 4, so columns 0 and 1 are red and 2 and 3 blue, in both rows.
  for (int i = 0; i < 8; ++i) {
    const bool left = i % 4 < 2;
    pixels[4 * i] = left ? 0 : 255, pixels[4 * i + 1] = 0, pixels[4 * i + 2] = left ? 255 : 0, pixels[4 * i + 3] = 255;
  }
  Held<PimImage> image(PimImage_makeFromBuffer(pixels, GL_BGRA, 4, 2, PimImageColorDepth_8, [](void *p) { std::free(p); }));
  json_object *js = PimImage_getInterprocessJson(image);
  ASSERT_NE(js, nullptr);
  const uint8_t red[4] = {0, 0, 255, 255}, blue[4] = {255, 0, 0, 255};

  struct Case {
    int width, height;  // of the host's texture: the surface's own size is copied, another stretched
  } cases[] = {{4, 2}, {8, 4}, {3, 5}};
  // 4 x 2 matches the surface, 8 x 4 enlarges it evenly, and 3 x 5 changes the proportions,
  // narrower but taller.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    uint32_t host = makeTexture(GL_TEXTURE_RECTANGLE, GL_RGBA8, c.width, c.height, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    PimSurfaceRef surface = nullptr;
    ASSERT_TRUE(PimImage_resolveInterprocessJsonUsingClientTexture(js, host, uint64_t(c.width), uint64_t(c.height), &surface));
    ASSERT_NE(surface, nullptr);
    PimIoSurfacePool_signal(surface);
    PimSurface_release(surface);
    const std::vector<uint8_t> got = readBGRA(GL_TEXTURE_RECTANGLE, host, c.width, c.height);
    // Only the first and last columns are checked. When stretched, pixels near the middle may mix
    // red and blue, and with a width of 3 the middle column lies right on the border.
    for (int y = 0; y < c.height; ++y) {
      EXPECT_TRUE(BytesNear(&got[size_t(y * c.width) * 4], red, 4)) << "row " << y;
      EXPECT_TRUE(BytesNear(&got[size_t(y * c.width + c.width - 1) * 4], blue, 4)) << "row " << y;
    }
    deleteTexture(host);
  }

  // No texture, no size or no surface: false, and the host's texture is left alone.
  EXPECT_FALSE(PimImage_resolveInterprocessJsonUsingClientTexture(js, 0, 4, 2, nullptr));
  uint32_t host = makeTexture(GL_TEXTURE_RECTANGLE, GL_RGBA8, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_FALSE(PimImage_resolveInterprocessJsonUsingClientTexture(js, host, 0, 2, nullptr));
  json_object_put(js);
  {
    PimLogCapture log;
    // A missing surface fails even with a good texture and size. The out argument stays null, so
    // there is nothing to signal or release.
    json_object *gone = json_tokener_parse("{\"ioSurface\":99999998,\"pixelsWide\":4,\"pixelsHigh\":2}");
    PimSurfaceRef surface = nullptr;
    EXPECT_FALSE(PimImage_resolveInterprocessJsonUsingClientTexture(gone, host, 4, 2, &surface));
    EXPECT_EQ(surface, nullptr);
    EXPECT_TRUE(log.contains("Error: IOSurfaceLookup(99999998) failed."));
    json_object_put(gone);
  }
  deleteTexture(host);
}

}  // namespace
