#pragma once
// Pools of GL objects of the share group: counted textures (with free callbacks for textures
// that belong to a client), surfaces, buffers, the accounting of graphics memory, shader and
// program compilation, and GL constant names.
//
//   GLuint t = PimGlTexturePool_use(context, PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, w, h, GL_BGRA, nullptr);
//   PimGlTexture_retain(t, nullptr, nullptr);
//   ...
//   PimGlTexture_release(PimGlTexturePool_Allocate, GL_TEXTURE_2D, GL_RGBA, w, h, t);   // back in the pool
//
// Every call that takes a context must run inside a PimGlContext_perform block; the others
// may run anywhere. All of them may run on many threads at once.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl/PimGlContext.h"
#include "platform/surface/PimSurface.h"

// --- textures ---

enum PimGlTexturePool_Allocation {
  PimGlTexturePool_NoAllocation = 0,  // a bare name: the caller specifies the storage
  PimGlTexturePool_Allocate = 1,      // storage of the size and formats; contents unspecified
  PimGlTexturePool_AllocateIOSurface = 2,  // the rectangle texture of the given surface
};

// What a client's free callback gets; the leading fields are laid out like an image record's.
struct PimGlTextureDescription {
  uint32_t textureName;
  uint32_t internalFormat;
  uint64_t textureTarget;
  uint64_t pixelsWide;
  uint64_t pixelsHigh;
  void *freeContext;
};
typedef void (*PimGlTextureFreeCallback)(const PimGlTextureDescription *texture);

// A texture name with linear filtering and edge clamping, or 0 (logged) when the size is 0 or
// beyond the GL maximum for the target, or the formats are unknown. Sizes are checked before
// anything is narrowed, so a texture never differs from the size asked for.
uint32_t PimGlTexturePool_use(PimGlContextRef context, int allocation, uint32_t target, uint32_t internalFormat,
                              uint64_t width, uint64_t height, uint32_t format, PimSurfaceRef ioSurface);

// Gives back a texture that nobody counts.
void PimGlTexturePool_disuse(int allocation, uint32_t target, uint32_t internalFormat, uint64_t width,
                             uint64_t height, uint32_t name);

// Counts a texture; the first count may register the client's free callback and context.
void PimGlTexture_retain(uint32_t name, PimGlTextureFreeCallback freeCallback, void *freeContext);

// Uncounts a texture; at 0 calls the client's free callback, or takes the texture back.
void PimGlTexture_release(int allocation, uint32_t target, uint32_t internalFormat, uint64_t width, uint64_t height,
                          uint32_t name);

int64_t PimGlTexture_getCount(uint32_t name);  // 0 when not counted

uint32_t PimGlTexture_getChannelCount(uint32_t format);   // 1 to 4
uint32_t PimGlTexture_getType(uint32_t format);           // the channel type for 8-bit data
uint32_t PimGlTexture_getBytesPerPixel(uint32_t internalFormat, uint32_t format);
bool PimGlTexture_formatHasAlphaChannel(uint32_t format);

// The largest texture side for the target (GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE).
uint64_t PimGlTexture_getMaximumSize(uint32_t target);

// The graphics memory that renders may use: llvmpipe reports none, so this is a budget, from
// PIM_GL_TEXTURE_BUDGET_MB when set, else a quarter of the machine's memory; 0 means no limit.
uint64_t PimGlTexture_getMaximumTextureBytes(PimGlContextRef context);
void PimGlTexture_setMaximumTextureBytes(uint64_t bytes);

// --- surfaces ---

typedef PimSurfaceRef PimIoSurface;  // a pooled surface; the pool holds a count while it's pooled

// A pooled surface of the size with its rectangle texture (GL_RGBA8) in outTextureName;
// null (logged) for a size of 0 or beyond the GL maximum.
PimIoSurface PimIoSurfacePool_use(PimGlContextRef context, uint64_t width, uint64_t height, uint32_t *outTextureName);

// Gives a surface back. Quarantined (its id went to a consumer), it isn't handed out again until
// the consumer signals it, here or through its shared form, or until the quarantine time passes.
void PimIoSurfacePool_disuse(PimIoSurface surface, bool quarantine);
void PimIoSurfacePool_signal(PimSurfaceRef ioSurfaceRef);  // a surface not in quarantine is ignored

void PimIoSurfacePool_setQuarantineSeconds(double seconds);  // 5 unless set

uint32_t PimIoSurfacePool_getId(PimIoSurface surface);
uint32_t PimIoSurfacePool_getWidth(PimIoSurface surface);
uint32_t PimIoSurfacePool_getHeight(PimIoSurface surface);
PimSurfaceRef PimIoSurfacePool_getIOSurfaceRef(PimIoSurface surface);
uint32_t PimIoSurfacePool_getTexture(PimIoSurface surface);

// Copies the surface's pixels into its shared-memory form for other processes.
bool PimIoSurfacePool_publish(PimGlContextRef context, PimIoSurface surface);

// --- buffers ---

// A buffer of the size (type 0 array buffer, 1 element-array buffer), or 0 (logged).
uint32_t PimGlPool_use(PimGlContextRef context, int type, uint64_t byteSize);
void PimGlPool_retainF(uint32_t name, const char *file, unsigned int line, const char *function);
void PimGlPool_releaseF(int type, uint64_t byteSize, uint32_t name, const char *file, unsigned int line,
                        const char *function);
#define PimGlPool_retain(name) PimGlPool_retainF((name), __FILE__, __LINE__, __func__)
#define PimGlPool_release(type, size, name) PimGlPool_releaseF((type), (size), (name), __FILE__, __LINE__, __func__)
int64_t PimGlPool_getCount(uint32_t name);  // 0 when not counted

// --- graphics memory ---

// Accounts for GL memory made outside the pools.
void PimGlPool_logVRAMAllocated(uint64_t bytes);
void PimGlPool_logVRAMFreed(uint64_t bytes);

// What the pools hold (in use and idle) plus what was logged above.
int64_t PimGlPool_getVRAMAllocated();

// Idle objects unused for this long are deleted at the next use of the pool (30 unless set).
void PimGlPool_setIdleSeconds(double seconds);

// Deletes what was let go outside any GL block and what has been idle too long; the context's
// block calls it as it starts.
void PimGlPool_collect(PimGlContextRef context);

// --- shaders and programs ---

class PimShaderFile;

class PimShaderIssues {
 public:
  static constexpr int NoLine = -1;
  struct Issue {
    int stage;  // a PimShaderFile::Stage
    int line;   // from 1, or NoLine
    std::string message;
  };
  void addIssue(int stage, int line, std::string message);
  const std::vector<Issue> &issues() const { return issues_; }
  bool isEmpty() const { return issues_.empty(); }

 private:
  std::vector<Issue> issues_;
};

// A compiled shader for GL_VERTEX_SHADER, GL_GEOMETRY_SHADER_EXT or GL_FRAGMENT_SHADER, shared by
// every caller with the same source; 0 on failure, with the compiler's messages in issues
// (logged when issues is null).
uint32_t PimGlShader_use(PimGlContextRef context, uint32_t stage, const char *source, PimShaderIssues *issues);

struct PimGlProgramUniforms;
struct PimGlProgram {
  uint32_t programName = 0;                  // 0 when none
  PimGlProgramUniforms *uniforms = nullptr;  // the pool's location cache; lives for the process
};

// A linked program of the shaders (geometry 0 when none), shared by every caller with the same
// shaders; "position" is bound to attribute 0. A geometry stage declares its own primitive
// layouts, so the element assembly and the output count only tell programs apart.
PimGlProgram PimGlProgram_use(PimGlContextRef context, const char *shaderName, uint32_t vertexShader,
                              uint32_t geometryShader, uint32_t fragmentShader, int elementAssembly,
                              int expectedOutputPrimitiveCount, PimShaderIssues *issues);

// The uniform's location, -1 when the program has none; looked up once per program and name.
int PimGlProgram_getUniformLocation(PimGlProgram program, const char *uniformName);

// A shader given as sources, or read from "<path>.vs", "<path>.gs" (optional) and "<path>.fs".
// Each #include "name" line is replaced by that include's expanded body: an include registered
// with addInclude, else a file of that name beside the shader's files.
class PimShaderFile {
 public:
  enum Stage { Vertex = 0, Geometry = 1, Fragment = 2, Program = 3 /* linking */ };

  PimShaderFile(std::string name, std::string vertexSource, std::string geometrySource, std::string fragmentSource);
  static PimShaderFile fromPath(const std::string &path);

  // Makes an include available to every shader; a later body for the same name replaces it.
  static void addInclude(const std::string &name, const std::string &body);

  const std::string &name() const { return name_; }
  std::string expandedVertexSource(PimShaderIssues *issues = nullptr) const;
  std::string expandedGeometrySource(PimShaderIssues *issues = nullptr) const;  // empty when none
  std::string expandedFragmentSource(PimShaderIssues *issues = nullptr) const;

 private:
  std::string expand(Stage stage, const std::string &source, PimShaderIssues *issues) const;
  std::string name_, directory_;
  std::string sources_[3];
};

// --- names ---

// New text naming a GL constant ("GL_RGBA"), or its hexadecimal value; the caller frees it.
char *PimGl_stringForConstant(uint32_t value);
