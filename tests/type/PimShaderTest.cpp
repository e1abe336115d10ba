/*
 * Exercises shaders from the outside in: uniforms are set and read back, macros and includes are
 * expanded in the source text, and the resulting stages are compiled in a GL context and in one
 * case rendered. A shader keeps separate program slots for points, lines and triangles, and a mesh
 * mode selects the slot that a call reads, writes or uploads. Images and lists placed in uniforms
 * are reference counted, so several tests check who keeps them alive. Work that needs the context
 * runs inside perform, after the sources have been set.
 */
#include "type/PimShader.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <vector>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"
#include "type/PimImageRenderer.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimReal.h"
#include "tests/support/PimTestSupport.h"

namespace {

class PimShaderTest : public PimGlTest {};

using pim::test::taken;

// A held value, released at the end of the scope.
template <class T>
using Held = pim::Held<T>;

// Pixels are packed without row padding in blue, green, red order, with alpha as a fourth byte
// only for GL_BGRA; other formats get three bytes per pixel and ignore the alpha argument. The
// image takes over the malloc'd buffer and frees it through the callback.
PimImage solidImage(uint32_t format, int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  const int channels = format == GL_BGRA ? 4 : 3;
  auto *pixels = static_cast<uint8_t *>(std::malloc(std::size_t(w) * h * channels));
  for (int i = 0; i < w * h; ++i) {
    pixels[i * channels] = b, pixels[i * channels + 1] = g, pixels[i * channels + 2] = r;
    if (channels == 4) pixels[i * channels + 3] = a;
  }
  return PimImage_makeFromBuffer(pixels, format, w, h, PimImageColorDepth_8, [](void *p) { std::free(p); });
}

// The pointer leads into the shader's own uniform vector, so use it before setting another
// uniform, which may move the elements. An unknown name gives null, and the callers below
// dereference the result without checking because they set the uniform beforehand.
const PimShaderUniform *uniformNamed(PimShader shader, const char *name) {
  for (const PimShaderUniform &u : shader->uniforms)
    if (!std::strcmp(u.name, name)) return &u;
  return nullptr;
}

TEST_F(PimShaderTest, UniformsAreReplacedInPlaceAndColoursStoredPremultiplied) {
  Held<PimShader> shader(PimShader_make("test"));
  PimShader_setUniform_PimReal(shader, "alpha", 0.5);
  PimShader_setUniform_PimColor(shader, "color", PimColor{1, 0.5f, 0, 0.5f});
  // Setting a name again must overwrite its entry and not append one: the count stays at two and
  // "alpha" keeps index 0.
  PimShader_setUniform_PimReal(shader, "alpha", 0.25);
  ASSERT_EQ(shader->uniforms.size(), 2u);
  EXPECT_STREQ(shader->uniforms[0].name, "alpha");
  EXPECT_EQ(shader->uniforms[0].value.real, 0.25);
  // Each colour channel is multiplied by alpha 0.5: red 1 becomes 0.5, green 0.5 becomes 0.25, and
  // alpha itself stays 0.5.
  const float *c = uniformNamed(shader, "color")->value.floats;
  EXPECT_FLOAT_EQ(c[0], 0.5f);
  EXPECT_FLOAT_EQ(c[1], 0.25f);
  EXPECT_FLOAT_EQ(c[2], 0);
  EXPECT_FLOAT_EQ(c[3], 0.5f);

  // The caller's colour list is untouched; the shader keeps a premultiplied copy.
  Held<PimList_PimColor> colors(PimListCreate_PimColor());
  PimListAppendValue_PimColor(colors, PimColor{1, 1, 1, 0.5f});
  PimShader_setUniform_PimList_PimColor(shader, "colors", colors);
  // List positions start at 1, so this reads the first colour appended.
  EXPECT_FLOAT_EQ(PimListGetValue_PimColor(colors, 1).r, 1);
  auto *copy = static_cast<PimList_PimColor>(uniformNamed(shader, "colors")->value.reference);
  EXPECT_NE(copy, colors);
  EXPECT_FLOAT_EQ(PimListGetValue_PimColor(copy, 1).r, 0.5f);

  // Setting an image that the uniform already holds keeps it alive.
  PimImage image = solidImage(GL_BGRA, 2, 2, 0, 0, 0);
  // The test takes no reference of its own, so the uniform's is the only one. On the second call,
  // a setter that released the old image before retaining the new one would free the very image it
  // is about to store.
  PimShader_setUniform_PimImage(shader, "texture", image);
  PimShader_setUniform_PimImage(shader, "texture", image);
  EXPECT_TRUE(PimHeap_isLive(image));
  EXPECT_EQ(PimShader_getUniform_PimImage(shader, "texture"), image);
  EXPECT_EQ(PimShader_getUniform_PimImage(shader, "alpha"), nullptr);  // not an image uniform
  PimShader_setUniform_PimReal(shader, "texture", 1);                  // the image goes with its type
  EXPECT_FALSE(PimHeap_isLive(image));
}

TEST_F(PimShaderTest, FirstImageSkipsEmptyImageUniforms) {
  Held<PimShader> shader(PimShader_make("test"));
  Held<PimImage> image(solidImage(GL_BGRA, 2, 2, 0, 0, 0));
  // The empty uniform is set first, so a search that stopped at the first uniform of image type
  // would return null and miss "b".
  PimShader_setUniform_PimImage(shader, "a", nullptr);
  PimShader_setUniform_PimImage(shader, "b", image);
  EXPECT_EQ(PimShader_getFirstImage(shader), image);
  EXPECT_EQ(PimShader_getFirstImage(nullptr), nullptr);
}

TEST_F(PimShaderTest, ImageMacrosBecomeSamplerCallsForTheImagesHeld) {
  Held<PimShader> shader(PimShader_make("test"));
  Held<PimImage> flat(solidImage(GL_BGRA, 2, 2, 0, 0, 0));
  // A copy with a rectangle texture target lets the cases below tell apart the two sampler types,
  // which follow the image held and not the source text.
  Held<PimImage> rect(PimImage_makeGlTextureRectangleCopy(flat));
  ASSERT_NE(rect, nullptr);
  ASSERT_EQ(rect->textureTarget, uint64_t(GL_TEXTURE_RECTANGLE));

  struct Case {
    PimImage image;
    const char *source, *expected;
  } cases[] = {
      {flat, "//uniform PimImage inputImage\nIMG_PIXEL(inputImage, pos)",
       "uniform sampler2D inputImage\nVVSAMPLER_2DBYPIXEL(inputImage, _inputImage_imgRect, _inputImage_imgSize, "
       "_inputImage_flip, pos)"},
      {rect, "//uniform PimImage inputImage\nIMG_NORM_PIXEL(inputImage, pos)",
       "uniform sampler2DRect inputImage\nVVSAMPLER_2DRECTBYNORM(inputImage, _inputImage_imgRect, _inputImage_imgSize, "
       "_inputImage_flip, pos)"},
      {flat, "//uniform PimImage inputImage\nIMG_THIS_PIXEL(inputImage)",
       "uniform sampler2D inputImage\ntexture2D(inputImage, isf_FragNormCoord)"},
      {nullptr, "//uniform PimImage inputImage\nIMG_THIS_NORM_PIXEL (inputImage) + IMG_SIZE(inputImage)",
       "uniform sampler2D inputImage\ntexture2D (inputImage, isf_FragNormCoord) + _inputImage_imgSize"},
      {nullptr, "LIST_LENGTH(weights)", "_weights_length"},
  };
  // One shader serves all the cases, and its image is replaced before each expansion. With a null
  // image the declaration still becomes a plain sampler2D. Reading at a given position goes
  // through a helper macro that also takes the image's rectangle, size and flip, while reading at
  // the current fragment becomes a direct texture2D call.
  for (const Case &c : cases) {
    PimShader_setUniform_PimImage(shader, "inputImage", c.image);
    PimShaderIssues issues;
    EXPECT_EQ(PimShader_replaceImageMacros(shader, c.source, PimShaderFile::Fragment, &issues), c.expected);
    EXPECT_TRUE(issues.isEmpty()) << c.source;
  }

  // Both calls report into the same collector, so their issues line up in call order, each with
  // the stage it was given. A macro without its parenthesis is left in the text as it was, whereas
  // one naming an unknown image is still expanded.
  PimShaderIssues issues;
  EXPECT_EQ(PimShader_replaceImageMacros(shader, "IMG_PIXEL inputImage", PimShaderFile::Fragment, &issues),
            "IMG_PIXEL inputImage");
  EXPECT_EQ(PimShader_replaceImageMacros(shader, "IMG_THIS_PIXEL(other)", PimShaderFile::Vertex, &issues),
            "texture2D(other, isf_FragNormCoord)");
  ASSERT_EQ(issues.issues().size(), 2u);
  EXPECT_EQ(issues.issues()[0].message, "Syntax error in IMG_PIXEL: expected '('.");
  EXPECT_EQ(issues.issues()[0].line, PimShaderIssues::NoLine);
  EXPECT_EQ(issues.issues()[1].message, "Unknown image \"other\".");
  EXPECT_EQ(issues.issues()[1].stage, PimShaderFile::Vertex);

  PimLogCapture log;
  // Without a collector to receive it, the same message goes to the log.
  PimShader_replaceImageMacros(shader, "IMG_PIXEL x", PimShaderFile::Fragment, nullptr);
  EXPECT_TRUE(log.contains("Syntax error in IMG_PIXEL: expected '('."));
}

TEST_F(PimShaderTest, OpacityFollowsFlagsColoursAlphaAndImages) {
  Held<PimImage> rgb(solidImage(GL_BGR, 2, 2, 0, 0, 0));
  Held<PimImage> rgba(solidImage(GL_BGRA, 2, 2, 0, 0, 0));
  Held<PimList_PimColor> empty(PimListCreate_PimColor());
  struct Case {
    const char *what;
    std::function<void(PimShader)> set;
    bool opaque;
  } cases[] = {
      {"nothing", [](PimShader) {}, true},
      {"alpha 0.99", [](PimShader s) { PimShader_setUniform_PimReal(s, "alpha", 0.99); }, false},
      {"alpha 1 and an RGB image",
       [&](PimShader s) {
         PimShader_setUniform_PimReal(s, "alpha", 1);
         PimShader_setUniform_PimImage(s, "texture", rgb);
       },
       true},
      {"an RGBA image", [&](PimShader s) { PimShader_setUniform_PimImage(s, "texture", rgba); }, false},
      {"a translucent colour",
       [](PimShader s) {
         PimShader_setUniform_PimColor(s, "c", PimColor{1, 1, 1, 0.5f});
       },
       false},
      {"a NaN alpha",
       [](PimShader s) {
         // NaN compares false with every number, so a test that only asked whether alpha is below
         // 1 would let this colour pass as opaque.
         PimShader_setUniform_PimColor(s, "c", PimColor{1, 1, 1, NAN});
       },
       false},
      {"an empty colour list", [&](PimShader s) { PimShader_setUniform_PimList_PimColor(s, "c", empty); }, false},
      {"transparent", [](PimShader s) { PimShader_setTransparent(s, true); }, false},
  };
  // Uniforms stay on a shader once set, so each case starts with a fresh one; otherwise the alpha
  // of 0.99 would make the later cases translucent too.
  for (const Case &c : cases) {
    Held<PimShader> shader(PimShader_make("test"));
    c.set(shader);
    EXPECT_EQ(PimShader_isOpaque(shader), c.opaque) << c.what;
  }
  EXPECT_TRUE(PimShader_isOpaque(nullptr));
}

TEST_F(PimShaderTest, SerialFormsAndSummaries) {
  EXPECT_EQ(PimShader_getJson(nullptr), nullptr);
  EXPECT_EQ(PimShader_makeFromJson(nullptr), nullptr);
  // Comparing pointers works because the default shader is one shared object that repeated calls
  // return.
  EXPECT_EQ(PimShader_makeFromString("{}"), PimShader_makeDefaultShader());
  EXPECT_EQ(taken(PimShader_getSummary(nullptr)), "No shader");
  Held<PimShader> shader(PimShader_make("Mine"));
  EXPECT_EQ(taken(PimShader_getSummary(shader)), "Mine");
  // The string form identifies the live object and does not describe its contents, so reading it
  // back gives the same pointer. The shader must therefore still be held when its string is
  // parsed.
  EXPECT_EQ(PimShader_makeFromString(taken(PimShader_getString(shader)).c_str()), shader);
  // An address that isn't a live shader never reaches the caller.
  int notAShader = 0;
  std::string stale = "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(&notAShader)) + "}";
  EXPECT_EQ(PimShader_makeFromString(stale.c_str()), PimShader_makeDefaultShader());
  EXPECT_EQ(PimShader_make_PimShader(nullptr), PimShader_makeDefaultShader());
  EXPECT_FALSE(PimShader_isPopulated(PimShader_makeDefaultShader()));
  EXPECT_TRUE(PimShader_isPopulated(shader));
}

TEST_F(PimShaderTest, AFragmentOnlySlotGetsTheBuiltInVertexStage) {
  Held<PimShader> plain(PimShader_make("plain"));
  // An empty vertex source here and a null one below both count as absent. The built-in stage that
  // fills the gap depends on what the fragment stage reads: vertex colours are brought in only for
  // the shader that declares fragmentVertexColor.
  PimShader_addSource(plain, PimMesh_IndividualTriangles, "", nullptr,
                      "#version 120\nvarying vec2 fragmentTextureCoordinate;\n"
                      "void main() { gl_FragColor = vec4(fragmentTextureCoordinate, 0., 1.); }\n");
  Held<PimShader> colored(PimShader_make("colored"));
  PimShader_addSource(colored, PimMesh_IndividualTriangles, nullptr, nullptr,
                      "#version 120\nvarying vec4 fragmentVertexColor;\n"
                      "void main() { gl_FragColor = fragmentVertexColor; }\n");
  EXPECT_EQ(std::strstr(plain->triangleProgram.vertexSource, "vertexColor"), nullptr);
  EXPECT_NE(std::strstr(colored->triangleProgram.vertexSource, "hasVertexColors"), nullptr);
  perform([&](PimGlContextRef c) {
    PimShaderIssues issues;
    // The sources were added under individual triangles, yet strips and fans upload them too,
    // since the three modes share the triangle slot.
    EXPECT_TRUE(PimShader_upload(plain, PimMesh_TriangleStrip, c, &issues));
    EXPECT_TRUE(PimShader_upload(colored, PimMesh_TriangleFan, c, &issues));
    EXPECT_TRUE(issues.isEmpty()) << issues.issues()[0].message;
    EXPECT_FALSE(PimShader_upload(plain, PimMesh_Points, c, nullptr));  // no point slot
    // Starting at -2 separates a location that was never written from -1, the value reported for
    // an attribute the program doesn't have.
    int position = -2, normal = -2;
    EXPECT_TRUE(
        PimShader_getAttributeLocations(plain, PimMesh_IndividualTriangles, c, &position, &normal, nullptr, nullptr));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(normal, -1);
  });
  EXPECT_FALSE(PimShader_isTransformFeedback(plain));
}

TEST_F(PimShaderTest, AShaderFileFillsTheTriangleSlotWithItsIncludesExpanded) {
  // Files beside each other: the stages include a file of their folder and a registered include.
  char folder[] = "/tmp/pim-shader-file-XXXXXX";
  // mkdtemp writes the final name over the trailing X characters, so the path has to be a writable
  // array and not a pointer to a literal.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = std::string(folder) + "/tint";
  // A failed assertion in here returns from the lambda only, so the test would carry on without
  // that file.
  auto write = [](const std::string &path, const char *text) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  write(base + ".vs", "#version 120\n#include \"PimGlslProjection.glsl\"\nuniform mat4 modelviewMatrix;\n"
                      "attribute vec3 position;\nvoid main() { gl_Position = PimGlsl_projectPosition(modelviewMatrix * "
                      "vec4(position, 1.)); }\n");
  write(base + ".fs", "#version 120\n#include \"tint.glsl\"\nvoid main() { gl_FragColor = tint(); }\n");
  write(std::string(folder) + "/tint.glsl", "vec4 tint() { return vec4(0., 1., 0., 1.); }\n");

  // The path has no extension: the loader finds the stages by adding theirs, and the last path
  // component becomes the shader's name.
  Held<PimShader> shader(PimShader_makeFromFile(PimShaderFile::fromPath(base)));
  EXPECT_STREQ(shader->name, "tint");
  const PimShaderProgramSlot &triangles = shader->triangleProgram;
  ASSERT_NE(triangles.vertexSource, nullptr);
  ASSERT_NE(triangles.fragmentSource, nullptr);
  EXPECT_EQ(std::strstr(triangles.vertexSource, "#include"), nullptr);
  // The stage's own call passes modelviewMatrix as its first argument, so text with vec4 right
  // after the parenthesis can only come from the included definition.
  EXPECT_NE(std::strstr(triangles.vertexSource, "PimGlsl_projectPosition(vec4"), nullptr);
  EXPECT_NE(std::strstr(triangles.fragmentSource, "vec4 tint()"), nullptr);
  EXPECT_EQ(triangles.geometrySource, nullptr);  // no .gs file
  EXPECT_EQ(shader->pointProgram.vertexSource, nullptr);
  EXPECT_EQ(shader->lineProgram.vertexSource, nullptr);

  Held<PimImage> out(PimImageRenderer_render(shader, 2, 2, PimImageColorDepth_8));
  ASSERT_NE(out, nullptr);
  // Green in BGRA byte order. Only four bytes are compared, which is the first pixel of the 2 x 2
  // result.
  const uint8_t green[4] = {0, 255, 0, 255};
  EXPECT_TRUE(BytesNear(PimImage_getBuffer(out, GL_BGRA), green, 4));
  // rmdir removes only empty folders, so the three files have to go first.
  for (const char *name : {"tint.vs", "tint.fs", "tint.glsl"}) std::remove((std::string(folder) + "/" + name).c_str());
  rmdir(folder);
}

TEST_F(PimShaderTest, OutputPrimitiveCountsBelongToTheSlotOfTheirMode) {
  Held<PimShader> shader(PimShader_make("counts"));
  // One mode for each of the three slots is enough to check the defaults.
  for (auto mode : {PimMesh_IndividualTriangles, PimMesh_LineStrip, PimMesh_Points}) {
    EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(shader, mode), 1) << mode;
    EXPECT_FALSE(PimShader_getMayChangeOutputPrimitiveCount(shader, mode)) << mode;
  }
  // Individual lines and line strips share the line slot; the fan the triangle slot.
  PimShader_setExpectedOutputPrimitiveCount(shader, PimMesh_IndividualLines, 4);
  PimShader_setMayChangeOutputPrimitiveCount(shader, PimMesh_TriangleFan, true);
  EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(shader, PimMesh_LineStrip), 4);
  EXPECT_EQ(shader->lineProgram.expectedOutputPrimitiveCount, 4);
  EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(shader, PimMesh_Points), 1);
  EXPECT_TRUE(PimShader_getMayChangeOutputPrimitiveCount(shader, PimMesh_IndividualTriangles));
  EXPECT_FALSE(PimShader_getMayChangeOutputPrimitiveCount(shader, PimMesh_IndividualLines));
  // A mode outside the six reads and writes the point slot.
  PimShader_setExpectedOutputPrimitiveCount(shader, PimMesh_ElementAssemblyMethod(9), 3);
  EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(shader, PimMesh_Points), 3);

  // Setting on a null shader does nothing, and reading from one gives 0, which differs from the
  // default of 1 that a real shader starts with.
  PimShader_setExpectedOutputPrimitiveCount(nullptr, PimMesh_Points, 5);
  EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(nullptr, PimMesh_Points), 0);
  EXPECT_FALSE(PimShader_getMayChangeOutputPrimitiveCount(nullptr, PimMesh_Points));

  // The built-in makers turn each point and line into two triangles.
  Held<PimShader> colour(PimShader_makeUnlitColorShader({1, 1, 1, 1}));
  EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(colour, PimMesh_Points), 2);
  EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(colour, PimMesh_IndividualLines), 2);
  EXPECT_EQ(PimShader_getExpectedOutputPrimitiveCount(colour, PimMesh_IndividualTriangles), 1);
}

TEST_F(PimShaderTest, EveryBuiltInShaderCompilesInEachSlotItFills) {
  Held<PimImage> image(solidImage(GL_BGRA, 2, 2, 0, 0, 0));
  Held<PimImage> rect(PimImage_makeGlTextureRectangleCopy(image));
  PimColor white{1, 1, 1, 1};
  PimShader shaders[] = {
      PimShader_makeUnlitImageShader(image, 1),
      PimShader_makeUnlitAlphaPassthruImageShader(image, true),
      PimShader_makeGlTextureRectangleShader(rect, 1),
      PimShader_makeGlTextureRectangleAlphaPassthruShader(rect, false),
      PimShader_makeLitImageShader(image, 1, white, 0.5),
      PimShader_makeLitImageDetailsShader(image, 1, image, image),
      PimShader_makeLitColorShader(white, white, 0.5),
      PimShader_makeUnlitColorShader(white),
      PimShader_makeUnlitCircleShader(white, 0.5),
      PimShader_makeUnlitCheckmarkShader(white, white, 0.1f),
      PimShader_makeUnlitRoundedRectangleShader(white, 0.5, 0.5, 1),
      PimShader_makeUnlitRoundedRectangleTrackShader(white, white, 0.5, 0.5, 1, 1, 0.5),
      PimShader_makeLinearGradientShader(),
      PimShader_makeRadialGradientShader(),
      PimShader_makeFrostedGlassShader(),
      PimShader_makeDefaultShader(),
  };
  perform([&](PimGlContextRef c) {
    for (PimShader shader : shaders) {
      // The makers hand shaders back without a reference for the caller. Taking one here and
      // dropping it at the end of the pass keeps each shader alive through its uploads and frees
      // the ones nobody else holds.
      PimRetain(shader);
      for (auto mode : {PimMesh_IndividualTriangles, PimMesh_IndividualLines, PimMesh_Points}) {
        // Makers need not fill all three slots, and one without a vertex source has nothing to
        // compile, so it is passed over and not counted as a failure.
        if (!PimShader_getSlot(shader, mode)->vertexSource) continue;
        PimShaderIssues issues;
        EXPECT_TRUE(PimShader_upload(shader, mode, c, &issues))
            << shader->name << " mode " << mode << ": " << (issues.isEmpty() ? "" : issues.issues()[0].message);
      }
      PimRelease(shader);
    }
  });
}

TEST_F(PimShaderTest, MakersClampWhatTheirStagesCantTake) {
  // A sharpness of 1.5 is above the range, so the uniform is stored as 1.
  Held<PimShader> circle(PimShader_makeUnlitCircleShader(PimColor{1, 1, 1, 1}, 1.5));
  EXPECT_EQ(uniformNamed(circle, "sharpness")->value.real, 1);
  EXPECT_EQ(circle->objectScale, 0.5f);
  Held<PimShader> glass(PimShader_makeFrostedGlassShader());
  // The checks read the stored uniforms and not the arguments, because the limits are applied on
  // the way in: iterations and levels are at least 1 and the noise scale stays finite.
  PimShader_setFrostedGlassShaderValues(glass, PimColor{1, 1, 1, 1}, 1, PimPoint2d{0, 0}, 0, 1, 0, 5, 0, 0, 1, 1, 1);
  EXPECT_EQ(uniformNamed(glass, "iterations")->value.integer, 1);
  EXPECT_EQ(uniformNamed(glass, "levels")->value.integer, 1);
  EXPECT_DOUBLE_EQ(uniformNamed(glass, "noiseScale")->value.real, 1000000);
  EXPECT_EQ(uniformNamed(glass, "chromaticAberration")->value.real, 2);
  EXPECT_TRUE(glass->isTransparent);
  // Without an image these makers return null instead of a shader with an empty sampler, so their
  // callers must be ready for null.
  EXPECT_EQ(PimShader_makeGlTextureRectangleShader(nullptr, 1), nullptr);
  EXPECT_EQ(PimShader_makeLitImageShader(nullptr, 1, PimColor{}, 0), nullptr);
}

TEST_F(PimShaderTest, GradientStripsHoldSixteenTexelsPerStepAndAlphaOnlyWhenNeeded) {
  struct Case {
    std::vector<PimColor> colors;
    uint64_t width;
    uint32_t internalFormat;
  } cases[] = {
      {{{1, 0, 0, 1}}, 1, GL_RGB},
      {{{1, 0, 0, 1}, {0, 0, 1, 1}}, 17, GL_RGB},
      {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}}, 33, GL_RGBA},
  };
  // The strip has 16 texels for each step between neighbouring colours plus one for the last
  // colour: 16 * (n - 1) + 1, which gives 1, 17 and 33 texels for one, two and three colours. One
  // translucent colour is enough to switch the strip to a format with alpha.
  for (const Case &c : cases) {
    Held<PimShader> shader(PimShader_makeLinearGradientShader());
    Held<PimList_PimColor> colors(PimListCreate_PimColor());
    for (PimColor color : c.colors) PimListAppendValue_PimColor(colors, color);
    PimShader_setLinearGradientShaderValues(shader, colors, PimPoint2d{-1, 0}, PimPoint2d{1, 0}, 1, 0);
    // The uniform owns the strip, so it is not wrapped in a holder here and is valid only until
    // the gradient is set again or the shader goes.
    PimImage strip = PimShader_getUniform_PimImage(shader, "gradientStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->pixelsWide, c.width);
    EXPECT_EQ(strip->internalFormat, c.internalFormat);
    // Despite its name, this uniform carries the strip's width in texels and not the number of
    // colours passed in.
    EXPECT_EQ(uniformNamed(shader, "stripColorCount")->value.real, double(c.width));
  }
  // Halfway between red and blue: the 8th texel mixes them at 0.5.
  Held<PimShader> shader(PimShader_makeLinearGradientShader());
  Held<PimList_PimColor> colors(PimListCreate_PimColor());
  PimListAppendValue_PimColor(colors, PimColor{1, 0, 0, 1});
  PimListAppendValue_PimColor(colors, PimColor{0, 0, 1, 1});
  PimShader_setLinearGradientShaderValues(shader, colors, PimPoint2d{-1, 0}, PimPoint2d{1, 0}, 1, 0);
  const unsigned char *bgr = PimImage_getBuffer(PimShader_getUniform_PimImage(shader, "gradientStrip"), GL_BGR);
  ASSERT_NE(bgr, nullptr);
  // Texel 8 lies 8/16 of the way along, so blue and red are both 0.5 * 255 = 127.5, stored as 127
  // because the fraction is cut off. Three bytes per texel put its blue at byte 24 and its red at
  // byte 26.
  EXPECT_EQ(bgr[8 * 3], 127);
  EXPECT_EQ(bgr[8 * 3 + 2], 127);
  // Passing no colour list clears the strip, so the previous gradient does not linger in the
  // shader.
  PimShader_setLinearGradientShaderValues(shader, nullptr, PimPoint2d{-1, 0}, PimPoint2d{1, 0}, 1, 0);
  EXPECT_EQ(PimShader_getUniform_PimImage(shader, "gradientStrip"), nullptr);
}

}  // namespace
