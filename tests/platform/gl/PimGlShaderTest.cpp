/*
 * Checks how shader sources become GL programs. Shaders are compiled from text and shared between
 * equal sources, then linked into programs whose uniform locations can be looked up by name.
 * Failures give the name 0 and are collected as issues that tell the stage and, for compile
 * errors, the line. The last tests need no GL: they read sources from files or memory and replace
 * include lines with text from a registry or from files in the same directory.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlPool.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"

namespace {

class PimGlShaderTest : public PimGlTest {};

const char *vertex120 =
    "#version 120\n"
    "attribute vec3 position;\n"
    "uniform mat4 modelviewMatrix;\n"
    "void main() { gl_Position = modelviewMatrix * vec4(position, 1.); }\n";
// Both weights contribute to the colour, which keeps the array active: a linker may drop an unused
// uniform, and its location would then be -1.
const char *fragment120 =
    "#version 120\n"
    "uniform vec4 color;\n"
    "uniform float weights[3];\n"
    "void main() { gl_FragColor = color * (weights[0] + weights[2]); }\n";

TEST_F(PimGlShaderTest, EqualSourcesShareOneShaderAndOneProgramWithCachedUniforms) {
  perform([&](PimGlContextRef c) {
    PimShaderIssues issues;
    GLuint vs = PimGlShader_use(c, GL_VERTEX_SHADER, vertex120, &issues);
    GLuint fs = PimGlShader_use(c, GL_FRAGMENT_SHADER, fragment120, &issues);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(fs, 0u);
    EXPECT_TRUE(issues.isEmpty());
    // Equal text gives the shader already compiled. The issues object is optional.
    EXPECT_EQ(PimGlShader_use(c, GL_VERTEX_SHADER, vertex120, nullptr), vs);

    PimGlProgram program = PimGlProgram_use(c, "test", vs, 0, fs, 0, 0, &issues);
    ASSERT_NE(program.programName, 0u);
    // The name is only a label: the same shaders give the same program under another one.
    EXPECT_EQ(PimGlProgram_use(c, "other name", vs, 0, fs, 0, 0, nullptr).programName, program.programName);
    // Position has to sit at location 0, so that vertex data can be set up without asking each
    // program.
    EXPECT_EQ(glGetAttribLocation(program.programName, "position"), 0);

    int color = PimGlProgram_getUniformLocation(program, "color");
    EXPECT_GE(color, 0);
    EXPECT_EQ(PimGlProgram_getUniformLocation(program, "color"), color);
    EXPECT_GE(PimGlProgram_getUniformLocation(program, "weights[0]"), 0);
    // A name that isn't in the program gives -1, and so does an empty program below. GL ignores
    // uniform values set at -1, so callers needn't check.
    EXPECT_EQ(PimGlProgram_getUniformLocation(program, "missing"), -1);
    EXPECT_EQ(PimGlProgram_getUniformLocation(PimGlProgram{}, "color"), -1);
  });
}

TEST_F(PimGlShaderTest, CompileErrorsBecomeIssuesWithTheirLines) {
  perform([&](PimGlContextRef c) {
    PimShaderIssues issues;
    // The stray plus is on the third line, counting the version line as the first, and the issue
    // must report that number.
    const char *broken = "#version 120\nvoid main() {\n  gl_FragColor = vec4(1.) +;\n}\n";
    EXPECT_EQ(PimGlShader_use(c, GL_FRAGMENT_SHADER, broken, &issues), 0u);
    ASSERT_FALSE(issues.isEmpty());
    EXPECT_EQ(issues.issues()[0].stage, PimShaderFile::Fragment);
    EXPECT_EQ(issues.issues()[0].line, 3);
    EXPECT_NE(issues.issues()[0].message.find("error"), std::string::npos);

    PimLogCapture log;  // without an issues object the messages are logged
    EXPECT_EQ(PimGlShader_use(c, GL_FRAGMENT_SHADER, broken, nullptr), 0u);
    EXPECT_TRUE(log.contains("Error: Compiling a shader"));
  });
}

TEST_F(PimGlShaderTest, LinkErrorsBecomeProgramIssues) {
  perform([&](PimGlContextRef c) {
    // The function is declared but has no body. That compiles, so the shader gets a name, and the
    // failure appears only when linking.
    const char *needsMissing =
        "#version 120\nvec4 elsewhere();\nvoid main() { gl_FragColor = elsewhere(); }\n";
    PimShaderIssues issues;
    GLuint vs = PimGlShader_use(c, GL_VERTEX_SHADER, vertex120, &issues);
    GLuint fs = PimGlShader_use(c, GL_FRAGMENT_SHADER, needsMissing, &issues);
    ASSERT_NE(fs, 0u);
    PimGlProgram program = PimGlProgram_use(c, "unlinkable", vs, 0, fs, 0, 0, &issues);
    EXPECT_EQ(program.programName, 0u);
    ASSERT_FALSE(issues.isEmpty());
    EXPECT_EQ(issues.issues()[0].stage, PimShaderFile::Program);
  });
}

TEST_F(PimGlShaderTest, AVersion150GeometryStageLinksBesideVersion120Stages) {
  // The word compatibility matters, as version 150 alone means the core profile. The stage turns
  // each point into one triangle by emitting three vertices, moved by 0, 1 and 2 along x.
  const char *geometry =
      "#version 150 compatibility\n"
      "layout(points) in;\n"
      "layout(triangle_strip, max_vertices = 3) out;\n"
      "void main() {\n"
      "  for (int i = 0; i < 3; ++i) { gl_Position = gl_in[0].gl_Position + vec4(i, 0., 0., 0.); EmitVertex(); }\n"
      "  EndPrimitive();\n"
      "}\n";
  perform([&](PimGlContextRef c) {
    PimShaderIssues issues;
    GLuint vs = PimGlShader_use(c, GL_VERTEX_SHADER, vertex120, &issues);
    GLuint gs = PimGlShader_use(c, GL_GEOMETRY_SHADER_EXT, geometry, &issues);
    GLuint fs = PimGlShader_use(c, GL_FRAGMENT_SHADER, fragment120, &issues);
    // The message is read only when there is an issue, since the list has no first element
    // otherwise.
    ASSERT_TRUE(vs && gs && fs) << (issues.isEmpty() ? "" : issues.issues()[0].message);
    PimGlProgram program = PimGlProgram_use(c, "points", vs, gs, fs, 5, 1, &issues);
    EXPECT_NE(program.programName, 0u) << (issues.isEmpty() ? "" : issues.issues()[0].message);
  });
}

TEST_F(PimGlShaderTest, ManyThreadsCompilingOneSourceGetOneShader) {
  std::vector<GLuint> names(8);
  std::vector<std::thread> workers;
  // The added line makes this text differ from the one other tests use, so the shader isn't
  // already there and the threads really meet while it is being compiled.
  const std::string source = std::string(fragment120) + "// threads\n";
  for (std::size_t t = 0; t < names.size(); ++t)
    workers.emplace_back([&, t] {
      PimGlContext_perform([&](PimGlContextRef c) {
        names[t] = PimGlShader_use(c, GL_FRAGMENT_SHADER, source.c_str(), nullptr);
      });
    });
  for (auto &w : workers) w.join();
  // Checked apart from the set, because eight failures would also give a single value, 0.
  EXPECT_NE(names[0], 0u);
  EXPECT_EQ(std::set<GLuint>(names.begin(), names.end()).size(), 1u);
}

TEST(PimShaderFile, IncludesExpandFromTheRegistryAndBesideTheFilesOnceEach) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("pim-shader-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the sources are loaded.
  auto write = [&](const char *name, const char *text) { std::ofstream(dir / name) << text; };
  write("blur.vs", "#version 120\n#include \"common.glsl\"\nvoid main() {}\n");
  write("blur.fs",
        "#version 120\n"
        "#include \"common.glsl\"\n"
        "  #include \"PimGlslTestRegistered.glsl\"\n"
        "#include \"absent.glsl\"\n"
        "void main() {}\n");
  write("common.glsl", "#include \"PimGlslTestRegistered.glsl\"\nfloat common_() { return 1.; }\n");
  PimShaderFile::addInclude("PimGlslTestRegistered.glsl", "float registered() { return 2.; }");

  // The path has no extension: the stages are found by adding their own, and a stage without a
  // file, like the geometry one here, gives an empty source.
  PimShaderFile file = PimShaderFile::fromPath((dir / "blur").string());
  EXPECT_EQ(file.name(), "blur");
  EXPECT_EQ(file.expandedVertexSource(),
            "#version 120\nfloat registered() { return 2.; }\nfloat common_() { return 1.; }\nvoid main() {}\n");
  EXPECT_EQ(file.expandedGeometrySource(), "");

  PimShaderIssues issues;
  std::string fragment = file.expandedFragmentSource(&issues);
  EXPECT_EQ(fragment,
            "#version 120\nfloat registered() { return 2.; }\nfloat common_() { return 1.; }\nvoid main() {}\n");
  ASSERT_EQ(issues.issues().size(), 1u);
  EXPECT_EQ(issues.issues()[0].stage, PimShaderFile::Fragment);
  // Counted in blur.fs as written, where the include is the fourth line, and not in the expanded
  // text.
  EXPECT_EQ(issues.issues()[0].line, 4);
  EXPECT_EQ(issues.issues()[0].message, "Couldn't find the include file \"absent.glsl\".");
  fs::remove_all(dir);
}

TEST(PimShaderFile, SourcesGivenInMemoryExpandRegisteredIncludes) {
  // Registered before the include it refers to, which works because names are looked up only on
  // expansion.
  PimShaderFile::addInclude("PimGlslTestNested.glsl", "#include \"PimGlslTestLeaf.glsl\"\nfloat nested();\n");
  PimShaderFile::addInclude("PimGlslTestLeaf.glsl", "float leaf();");
  PimShaderFile file("inline", "void main() {}", "#include \"PimGlslTestNested.glsl\"\n", "x");
  // The leaf text has no newline at its end and gets one, so the next line can't run into it. The
  // same happens to the source "x" below.
  EXPECT_EQ(file.expandedGeometrySource(), "float leaf();\nfloat nested();\n");
  EXPECT_EQ(file.expandedFragmentSource(), "x\n");
}

}  // namespace
