// Shader and program compilation for the pools, and shader files with their include files.

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlPool.h"

// The cache of uniform locations for one linked program, reached through the raw pointer in
// PimGlProgram. The program name is set before the struct is shared and doesn't change afterwards,
// so it is read without the mutex, which guards the map. Names that the program lacks are kept
// too, as -1.
struct PimGlProgramUniforms {
  uint32_t program = 0;
  std::shared_mutex mutex;
  std::unordered_map<std::string, int> locations;
};

namespace {

// Every shader and program compiled, shared by equal sources for the process's life (the
// callers never delete them), and the include files made available to shader files.
struct State {
  std::mutex compileMutex;
  // Keyed by the GL stage and the whole source text, so the same text used for two stages gives
  // two shaders. A failed compilation leaves no entry.
  std::map<std::pair<uint32_t, std::string>, uint32_t> shaders;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, int, int>, PimGlProgram> programs;
  // Owns the caches that PimGlProgram values point to. Each has its own allocation, so its address
  // survives growth of the vector; removing one would leave the callers' copies dangling.
  std::vector<std::unique_ptr<PimGlProgramUniforms>> uniforms;

  // Apart from compileMutex, so registering or finding an include doesn't wait for a compilation.
  std::mutex includeMutex;
  std::map<std::string, std::string> includes;
};

// Built at the first call, which the language makes thread-safe, and never destroyed, so code that
// still runs during process exit finds its mutexes and maps intact.
State &state() {
  static State &s = *new State;
  return s;
}

int stageOf(uint32_t glStage) {
  switch (glStage) {
    case GL_VERTEX_SHADER: return PimShaderFile::Vertex;
    case GL_GEOMETRY_SHADER_EXT: return PimShaderFile::Geometry;
    case GL_FRAGMENT_SHADER: return PimShaderFile::Fragment;
    default: return -1;
  }
}

// Mesa writes "0:12(5): error: ..." for a problem at line 12; anything else has no line.
void addLog(PimShaderIssues *issues, int stage, const std::string &log, const char *what) {
  static const std::regex located(R"(^\s*\d+:(\d+)\(\d+\):\s*(.*)$)");
  std::istringstream lines(log);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::smatch m;
    int number = PimShaderIssues::NoLine;
    std::string message = line;
    // For "0:12(5): error: x" the number becomes 12 and the message "error: x". A line of another
    // form keeps its whole text and NoLine.
    if (std::regex_match(line, m, located)) {
      number = std::stoi(m[1]);
      message = m[2];
    }
    any = true;
    if (issues)
      issues->addIssue(stage, number, message);
    else
      PIM_LOG("Error: %s: %s", what, line.c_str());
  }
  // An empty or blank log still yields one message, so a failure can't leave the caller without
  // any.
  if (!any) {
    if (issues)
      issues->addIssue(stage, PimShaderIssues::NoLine, std::string(what) + " failed.");
    else
      PIM_LOG("Error: %s failed.", what);
  }
}

std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
  // GL's length counts the terminating NUL; going through c_str() ends the string before it.
  return log.c_str();
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
  return log.c_str();
}

// Leaves the text untouched when the file can't be opened. An empty file counts as read and gives
// empty text.
bool readFile(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

}  // namespace

void PimShaderIssues::addIssue(int stage, int line, std::string message) {
  issues_.push_back({stage, line, std::move(message)});
}

uint32_t PimGlShader_use(PimGlContextRef context, uint32_t stage, const char *source, PimShaderIssues *issues) {
  int ourStage = stageOf(stage);
  if (!context || !source || ourStage < 0) {
    PIM_LOG("Error: PimGlShader_use needs a GL block's context, a source and a known stage (0x%x).", stage);
    return 0;
  }
  State &s = state();
  // Held through the compilation, so two threads asking for the same new source compile it once,
  // and the second finds the first one's shader.
  std::lock_guard lock(s.compileMutex);
  auto key = std::make_pair(stage, std::string(source));
  auto found = s.shaders.find(key);
  if (found != s.shaders.end()) return found->second;

  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    addLog(issues, ourStage, shaderLog(shader), "Compiling a shader");
    glDeleteShader(shader);
    return 0;  // not remembered: a caller may bring an issues object next time
  }
  s.shaders.emplace(std::move(key), shader);
  return shader;
}

PimGlProgram PimGlProgram_use(PimGlContextRef context, const char *shaderName, uint32_t vertexShader,
                              uint32_t geometryShader, uint32_t fragmentShader, int elementAssembly,
                              int expectedOutputPrimitiveCount, PimShaderIssues *issues) {
  if (!context || !vertexShader) {
    PIM_LOG("Error: PimGlProgram_use needs a GL block's context and a vertex shader.");
    return {};
  }
  State &s = state();
  std::lock_guard lock(s.compileMutex);
  // The last two values don't reach GL here, but they are part of the key: the same shaders with
  // another assembly or count are linked again and get their own program and location cache.
  auto key = std::make_tuple(vertexShader, geometryShader, fragmentShader, elementAssembly,
                             expectedOutputPrimitiveCount);
  auto found = s.programs.find(key);
  if (found != s.programs.end()) return found->second;

  GLuint program = glCreateProgram();
  glAttachShader(program, vertexShader);
  if (geometryShader) glAttachShader(program, geometryShader);
  if (fragmentShader) glAttachShader(program, fragmentShader);
  // The compatibility profile draws nothing unless attribute 0 is an enabled array.
  glBindAttribLocation(program, 0, "position");
  // Attribute bindings take effect at linking, so the binding has to come before this call.
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    std::string what = std::string("Linking '") + (shaderName ? shaderName : "") + "'";
    addLog(issues, PimShaderFile::Program, programLog(program), what.c_str());
    // Deleting the program detaches its shaders but doesn't delete them, so they stay valid in the
    // shader map for other programs.
    glDeleteProgram(program);
    return {};
  }
  auto uniforms = std::make_unique<PimGlProgramUniforms>();
  uniforms->program = program;
  PimGlProgram result{program, uniforms.get()};
  s.uniforms.push_back(std::move(uniforms));
  s.programs.emplace(key, result);
  return result;
}

// Looks in the cache under a shared lock, then asks GL with no lock held. Two threads that both
// miss may both ask; they get the same answer, and emplace keeps the entry that came first. On a
// miss a GL context must be current.
int PimGlProgram_getUniformLocation(PimGlProgram program, const char *uniformName) {
  if (!program.programName || !program.uniforms || !uniformName) return -1;
  PimGlProgramUniforms &u = *program.uniforms;
  {
    std::shared_lock lock(u.mutex);
    auto found = u.locations.find(uniformName);
    if (found != u.locations.end()) return found->second;
  }
  // Programs are shared by the group, so any block's context can answer.
  int location = glGetUniformLocation(u.program, uniformName);
  std::unique_lock lock(u.mutex);
  u.locations.emplace(uniformName, location);
  return location;
}

// --- shader files ---

PimShaderFile::PimShaderFile(std::string name, std::string vertexSource, std::string geometrySource,
                             std::string fragmentSource)
    : name_(std::move(name)), sources_{std::move(vertexSource), std::move(geometrySource), std::move(fragmentSource)} {}

// For "shaders/blur" the name is "blur" and includes are sought in "shaders"; for plain "blur"
// they are sought in ".". A stage that can't be read stays empty, and the object is returned all
// the same.
PimShaderFile PimShaderFile::fromPath(const std::string &path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string vertex, geometry, fragment;
  if (!readFile(path + ".vs", &vertex)) PIM_LOG("Error: Couldn't read the vertex shader '%s.vs'.", path.c_str());
  readFile(path + ".gs", &geometry);  // optional
  if (!readFile(path + ".fs", &fragment)) PIM_LOG("Error: Couldn't read the fragment shader '%s.fs'.", path.c_str());
  PimShaderFile file(name, vertex, geometry, fragment);
  file.directory_ = slash == std::string::npos ? "." : path.substr(0, slash);
  return file;
}

// Affects expansions made from now on. Shaders compiled earlier keep the old body, while text
// expanded with the new one differs and so gets its own entry in the shader map.
void PimShaderFile::addInclude(const std::string &name, const std::string &body) {
  State &s = state();
  std::lock_guard lock(s.includeMutex);
  s.includes[name] = body;
}

std::string PimShaderFile::expandedVertexSource(PimShaderIssues *issues) const {
  return expand(Vertex, sources_[Vertex], issues);
}
std::string PimShaderFile::expandedGeometrySource(PimShaderIssues *issues) const {
  return expand(Geometry, sources_[Geometry], issues);
}
std::string PimShaderFile::expandedFragmentSource(PimShaderIssues *issues) const {
  return expand(Fragment, sources_[Fragment], issues);
}

// Replaces include lines depth first, working on one source at a time. The include must fill its
// line, with no trailing comment, to be recognised.
std::string PimShaderFile::expand(Stage stage, const std::string &source, PimShaderIssues *issues) const {
  static const std::regex includeLine(R"(^\s*#\s*include\s+["<]([^">]+)[">]\s*$)");
  std::set<std::string> included;  // each include once per source, as its functions may be defined once only

  auto report = [&](int line, const std::string &message) {
    if (issues)
      issues->addIssue(stage, line, message);
    else
      PIM_LOG("Error: %s: %s", name_.c_str(), message.c_str());
  };
  // Registered includes win over files of the same name. A shader built from sources has no
  // directory, so it finds registered ones only. The lock ends before the file is read.
  auto find = [&](const std::string &name, std::string *body) {
    {
      State &s = state();
      std::lock_guard lock(s.includeMutex);
      auto found = s.includes.find(name);
      if (found != s.includes.end()) {
        *body = found->second;
        return true;
      }
    }
    return !directory_.empty() && readFile(directory_ + "/" + name, body);
  };
  // A std::function, since the lambda calls itself by name for nested includes.
  std::function<std::string(const std::string &, bool)> expandText = [&](const std::string &text, bool top) {
    std::istringstream lines(text);
    std::string out, line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_match(line, m, includeLine)) {
        out += line + "\n";
        continue;
      }
      std::string name = m[1];
      // Inserting the name before its body is expanded also ends cycles: when a includes b and b
      // includes a, the inner a is dropped.
      if (!included.insert(name).second) continue;
      std::string body;
      if (!find(name, &body)) {
        // A line number inside an include would be mistaken for one of the shader's own source, so
        // nested failures carry none.
        report(top ? number : PimShaderIssues::NoLine, "Couldn't find the include file \"" + name + "\".");
        continue;
      }
      out += expandText(body, false);
    }
    return out;
  };
  return source.empty() ? std::string() : expandText(source, true);
}
