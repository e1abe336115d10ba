/*
 * Hands out GL textures, shared surfaces and buffers, and keeps those given back so that a later
 * request for exactly the same description skips making storage. A use call looks among the idle
 * entries first and creates on a miss; a disuse, or the last counted release, files the object
 * with the time instead of deleting it. PimGlPool_collect later deletes what has been idle too
 * long, so it has to be called regularly with a context. Surfaces can also pass through a
 * quarantine, in which consumers may still be reading them. Giving objects back makes no GL calls
 * here, while use, publish and collect need a current context.
 */
#include "platform/gl/PimGlPool.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"

namespace {

// How many surfaces the pool keeps while nobody uses them (idle or waiting for a signal).
constexpr std::size_t maxKeptSurfaces = 16;

// Seconds on the steady clock, so setting the system time neither ages nor rejuvenates idle
// entries. Only differences between two values mean anything.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// What has to match exactly for a texture to be reused; a larger idle texture never stands in for
// a smaller one. The allocation is part of the key, so names without storage don't mix with
// allocated ones.
struct TextureKey {
  int allocation;
  uint32_t target, internalFormat;
  uint64_t width, height;
  // The tuple holds references into this key, so it is valid only as long as the key is.
  auto tie() const { return std::tie(allocation, target, internalFormat, width, height); }
  bool operator<(const TextureKey &o) const { return tie() < o.tie(); }
};

struct BufferKey {
  int type;
  uint64_t size;
  bool operator<(const BufferKey &o) const { return std::tie(type, size) < std::tie(o.type, o.size); }
};

// An entry waiting for reuse. The lists grow and shrink at the back, so the most recently returned
// object is reused first and the others go on ageing until a sweep takes them.
struct Idle {
  uint32_t name;
  double since;
};

// Use count of one texture. The callback and its context are those of the retain that raised the
// count from 0, and the entry disappears when the count returns to 0.
struct Count {
  int64_t count = 0;
  PimGlTextureFreeCallback freeCallback = nullptr;
  void *freeContext = nullptr;
};

struct Known {  // what the pool knows of a texture it made or took in
  TextureKey key;
  // Exactly what was added to vram for this texture, as deletion subtracts it again; 0 for one the
  // pool didn't account for.
  int64_t bytes;  // accounted graphics memory
};

// InUse becomes Idle or Quarantined when the surface is given back. Quarantined becomes Idle on a
// signal or when the time is up, or goes straight to InUse when too many surfaces are kept.
enum class SurfaceState { InUse, Idle, Quarantined };
struct PooledSurface {
  SurfaceState state = SurfaceState::InUse;
  double since = 0;
  // The surface's signal count when it was given back; a different count later means a consumer
  // has signalled since.
  uint32_t signalsSeen = 0;
};

// Everything the pools hold, under one lock. GL calls happen outside the lock where they may be
// slow (creating storage), inside it only for deletion of what the pool alone owns.
struct State {
  std::mutex mutex;
  std::map<TextureKey, std::vector<Idle>> idleTextures;
  std::unordered_map<uint32_t, Known> knownTextures;
  std::unordered_map<uint32_t, Count> textureCounts;

  std::map<BufferKey, std::vector<Idle>> idleBuffers;
  std::unordered_map<uint32_t, BufferKey> knownBuffers;
  std::unordered_map<uint32_t, int64_t> bufferCounts;

  std::map<PimSurfaceRef, PooledSurface> surfaces;  // every surface the pool holds a count of

  std::vector<uint32_t> texturesToDelete;  // let go outside any GL block

  // The atomics are read and changed without the mutex; the plain fields below them need it.
  std::atomic<int64_t> vram{0};
  // Zero until queryLimits has run in a context.
  std::atomic<uint64_t> maxTextureSize{0}, maxRectangleSize{0};
  std::atomic<uint64_t> textureBudget{0};
  double idleSeconds = 30;
  double quarantineSeconds = 5;
  // Time before which PimGlPool_collect skips the sweep; 0 makes the next call sweep.
  double nextSweep = 0;

  State() {
    // The variable counts in units of 1024 * 1024 bytes, so 512 gives 536870912. Without it the
    // budget is a quarter of physical memory: 4194304 pages of 4096 bytes are 16 GiB and give 4
    // GiB.
    if (const char *mb = std::getenv("PIM_GL_TEXTURE_BUDGET_MB"))
      textureBudget = std::strtoull(mb, nullptr, 10) * 1024 * 1024;
    else
      textureBudget = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)) / 4;
  }
};

State &state() {
  static State &s = *new State;  // never destroyed: images may be freed while the process exits
  return s;
}

void queryLimits(State &s) {
  if (s.maxTextureSize) return;
  GLint size = 0, rectangle = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &rectangle);
  // The rectangle limit is stored first because a nonzero maxTextureSize is the sign that both are
  // known; in the other order another thread could read a rectangle limit of 0 and refuse every
  // size.
  s.maxRectangleSize = static_cast<uint64_t>(rectangle);
  s.maxTextureSize = static_cast<uint64_t>(size);
}

GLenum bindingOf(GLenum target) {
  return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

// A reused texture keeps the filters and wrap of its last user; the default minification
// filter wants mipmaps and samples black without them.
void resetSampling(GLenum target, uint32_t name) {
  // The caller's binding is saved and put back, so taking an object from the pool doesn't change
  // what the block has bound on the active texture unit.
  GLint previous = 0;
  glGetIntegerv(bindingOf(target), &previous);
  glBindTexture(target, name);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(target, static_cast<GLuint>(previous));
}

bool isDepth(uint32_t internalFormat) {
  return internalFormat == GL_DEPTH_COMPONENT || internalFormat == GL_DEPTH_COMPONENT16 ||
         internalFormat == GL_DEPTH_COMPONENT24 || internalFormat == GL_DEPTH_COMPONENT32;
}

// Makes storage; false when GL didn't (out of memory, a format it refuses).
bool allocateStorage(GLenum target, uint32_t name, uint32_t internalFormat, uint64_t width, uint64_t height,
                     uint32_t format) {
  // No pixels are passed, but GL still checks that the data format and type suit the internal
  // format and makes no storage when they don't. Hence the special cases for depth and integer
  // textures.
  GLenum dataFormat = format, dataType = GL_UNSIGNED_BYTE;
  if (isDepth(internalFormat)) {
    dataFormat = GL_DEPTH_COMPONENT;
    dataType = GL_UNSIGNED_SHORT;
  } else if (internalFormat == GL_RGBA16I) {
    dataFormat = GL_RGBA_INTEGER;
    dataType = GL_SHORT;
  } else if (format == GL_YCBCR_422_APPLE || format == 0) {
    dataFormat = GL_RGBA;
  }
  GLint previous = 0;
  glGetIntegerv(bindingOf(target), &previous);
  glBindTexture(target, name);
  glTexImage2D(target, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, dataFormat, dataType, nullptr);
  GLint madeWidth = 0;
  // Reading the width back detects failure without touching the GL error state: a new texture
  // whose storage was refused reports 0, and callers have already ruled out a requested width of
  // 0.
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &madeWidth);
  glBindTexture(target, static_cast<GLuint>(previous));
  return static_cast<uint64_t>(madeWidth) == width;
}

// Bytes to account for: 1920 x 1080 in GL_RGBA8 is 1920 * 1080 * 4 = 8294400. A name without
// allocation counts as 0, since the pool made no storage for it.
int64_t storageBytes(const TextureKey &key) {
  if (key.allocation != PimGlTexturePool_Allocate) return 0;
  return static_cast<int64_t>(key.width * key.height * PimGlTexture_getBytesPerPixel(key.internalFormat, 0));
}

// Takes an uncounted texture back; the caller holds the lock.
void takeBackLocked(State &s, TextureKey key, uint32_t name) {
  // For a texture already known, the recorded key wins over the caller's description, so a wrong
  // size passed on return can't file it where a later request would get the wrong storage.
  auto known = s.knownTextures.find(name);
  // Recorded with 0 bytes because nothing was added to vram for it; deleting it later then
  // subtracts nothing.
  if (known == s.knownTextures.end())  // made elsewhere: from now on the pool's, as described
    known = s.knownTextures.emplace(name, Known{key, 0}).first;
  if (known->second.key.allocation == PimGlTexturePool_AllocateIOSurface) return;  // the surface owns it
  s.idleTextures[known->second.key].push_back({name, now()});
}

// The callback that pooled surfaces are created with. It may run where no context is current, so
// it only queues the name, and PimGlPool_collect deletes it. It takes the mutex, so a surface must
// not be released while holding that.
void freeSurfaceTexture(uint32_t textureName) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  s.texturesToDelete.push_back(textureName);
}

// Deletes a texture the pool owns; the caller holds the lock and a context is current.
void deleteTextureLocked(State &s, uint32_t name) {
  auto known = s.knownTextures.find(name);
  if (known != s.knownTextures.end()) {
    s.vram -= known->second.bytes;
    // The record must go together with the name: GL may give the same number to a new texture, and
    // a stale record would file that one under the old key.
    s.knownTextures.erase(known);
  }
  glDeleteTextures(1, &name);
}

}  // namespace

// --- textures ---

uint32_t PimGlTexturePool_use(PimGlContextRef context, int allocation, uint32_t target, uint32_t internalFormat,
                              uint64_t width, uint64_t height, uint32_t format, PimSurfaceRef ioSurface) {
  State &s = state();
  if (!context) {
    PIM_LOG("Error: PimGlTexturePool_use needs the context of a GL block.");
    return 0;
  }
  // Has to come before the size check, which would refuse everything against limits of 0.
  queryLimits(s);
  if (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE) {
    char *name = PimGl_stringForConstant(target);
    PIM_LOG("Error: Can't make a texture for target %s.", name);
    std::free(name);
    return 0;
  }
  uint64_t maximum = target == GL_TEXTURE_RECTANGLE ? s.maxRectangleSize.load() : s.maxTextureSize.load();
  // A width of -1, for instance, arrives as 18446744073709551615. The bound also keeps the later
  // casts to GLsizei and the byte count within range.
  if (width == 0 || height == 0 || width > maximum || height > maximum) {
    // Sizes that went through a negative or narrowed number land here too.
    PIM_LOG("Error: Can't make a %llux%llu texture (the sides must be 1 to %llu pixels).",
            (unsigned long long)width, (unsigned long long)height, (unsigned long long)maximum);
    return 0;
  }

  if (allocation == PimGlTexturePool_AllocateIOSurface) {
    // Nothing is allocated in this case: the texture belongs to the surface, so the request must
    // describe what the surface already has.
    if (!ioSurface || target != GL_TEXTURE_RECTANGLE || PimSurface_getWidth(ioSurface) != width ||
        PimSurface_getHeight(ioSurface) != height) {
      PIM_LOG("Error: The surface doesn't match a %llux%llu rectangle texture.", (unsigned long long)width,
              (unsigned long long)height);
      return 0;
    }
    uint32_t name = PimSurface_getTexture(ioSurface);
    std::lock_guard lock(s.mutex);
    // try_emplace leaves an existing record alone. A surface made by PimIoSurfacePool_use is
    // recorded with its real byte count, and replacing that with 0 would leave those bytes in vram
    // for good.
    s.knownTextures.try_emplace(name, Known{{allocation, target, internalFormat, width, height}, 0});
    return name;
  }
  if (allocation != PimGlTexturePool_NoAllocation && allocation != PimGlTexturePool_Allocate) {
    PIM_LOG("Error: Unknown texture allocation %d.", allocation);
    return 0;
  }
  // Passing 0 as the format turns off the channel-count fallback, so an internal format missing
  // from the table gives 0 and is refused. That includes the compressed formats.
  if (allocation == PimGlTexturePool_Allocate && PimGlTexture_getBytesPerPixel(internalFormat, 0) == 0) {
    char *name = PimGl_stringForConstant(internalFormat);
    PIM_LOG("Error: Unknown internal format %s.", name);
    std::free(name);
    return 0;
  }

  TextureKey key{allocation, target, internalFormat, width, height};
  uint32_t name = 0;
  {
    std::lock_guard lock(s.mutex);
    auto idle = s.idleTextures.find(key);
    if (idle != s.idleTextures.end() && !idle->second.empty()) {
      // Taking the name off the list under the lock makes it this caller's alone. The old pixels
      // are still in it, so the caller must overwrite or clear them.
      name = idle->second.back().name;
      idle->second.pop_back();
    }
  }
  if (!name) {
    glGenTextures(1, &name);
    // Without allocation the name alone is handed out, and the caller gives it storage. The bind
    // in resetSampling below then fixes its target.
    if (allocation == PimGlTexturePool_Allocate && !allocateStorage(target, name, internalFormat, width, height, format)) {
      glDeleteTextures(1, &name);
      PIM_LOG("Error: GL couldn't make a %llux%llu texture.", (unsigned long long)width, (unsigned long long)height);
      return 0;
    }
    int64_t bytes = storageBytes(key);
    s.vram += bytes;
    std::lock_guard lock(s.mutex);
    s.knownTextures[name] = Known{key, bytes};
  }
  resetSampling(target, name);
  return name;
}

// Gives back a texture that nobody counts. One with a count is refused, because it would be handed
// to a new user while the holders of the count still draw with it. No context is needed.
void PimGlTexturePool_disuse(int allocation, uint32_t target, uint32_t internalFormat, uint64_t width,
                             uint64_t height, uint32_t name) {
  if (!name) return;
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto counted = s.textureCounts.find(name);
  if (counted != s.textureCounts.end() && counted->second.count > 0) {
    PIM_LOG("Error: Texture %u is given back while it is still counted.", name);
    return;
  }
  takeBackLocked(s, {allocation, target, internalFormat, width, height}, name);
}

void PimGlTexture_retain(uint32_t name, PimGlTextureFreeCallback freeCallback, void *freeContext) {
  if (!name) return;
  State &s = state();
  std::lock_guard lock(s.mutex);
  Count &c = s.textureCounts[name];
  // Only the step from 0 to 1 sets the callback. Later retains still count when they pass a
  // different callback, but theirs is not stored.
  if (c.count++ == 0) {
    c.freeCallback = freeCallback;
    c.freeContext = freeContext;
  } else if (freeCallback && freeCallback != c.freeCallback) {
    PIM_LOG("Error: Texture %u is counted already; its free callback stays the first one.", name);
  }
}

// Lowers the count, and at 0 either files the texture as idle or, when the first retain gave a
// callback, leaves the texture to that callback. After two retains the first release goes from 2
// to 1 and returns; the second reaches 0.
void PimGlTexture_release(int allocation, uint32_t target, uint32_t internalFormat, uint64_t width, uint64_t height,
                          uint32_t name) {
  if (!name) return;
  State &s = state();
  PimGlTextureFreeCallback callback = nullptr;
  void *context = nullptr;
  {
    std::lock_guard lock(s.mutex);
    auto counted = s.textureCounts.find(name);
    if (counted == s.textureCounts.end()) {
      PIM_LOG("Error: Texture %u is released but not counted.", name);
      return;
    }
    if (--counted->second.count > 0) return;
    callback = counted->second.freeCallback;
    context = counted->second.freeContext;
    // Erased before the callback runs, so the callback finds a count of 0 and may hand the texture
    // to PimGlTexturePool_disuse or retain it anew.
    s.textureCounts.erase(counted);
    if (!callback) {
      takeBackLocked(s, {allocation, target, internalFormat, width, height}, name);
      return;
    }
  }
  PimGlTextureDescription texture{name, internalFormat, target, width, height, context};
  // Called after the lock is dropped, as the mutex isn't recursive and the callback may call the
  // pool again. The description is a local: its pointer is good only during the call.
  callback(&texture);
}

int64_t PimGlTexture_getCount(uint32_t name) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto counted = s.textureCounts.find(name);
  return counted == s.textureCounts.end() ? 0 : counted->second.count;
}

uint32_t PimGlTexture_getChannelCount(uint32_t format) {
  switch (format) {
    case GL_LUMINANCE: case GL_LUMINANCE8: case GL_LUMINANCE16F_ARB: case GL_LUMINANCE32F_ARB:
    case GL_RED: case GL_R8: case GL_R16: case GL_R16F: case GL_R32F:
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
      return 1;
    case GL_LUMINANCE_ALPHA: case GL_LUMINANCE8_ALPHA8: case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB: case GL_RG: case GL_YCBCR_422_APPLE:
      return 2;
    case GL_RGB: case GL_BGR: case GL_RGB8: case GL_RGB16: case GL_RGB16F: case GL_RGB32F:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
      return 3;
    case GL_RGBA: case GL_BGRA: case GL_RGBA8: case GL_RGBA16: case GL_RGBA16F: case GL_RGBA32F:
    case GL_RGBA16I: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
      return 4;
    default: {
      char *name = PimGl_stringForConstant(format);
      PIM_LOG("Error: Unknown format %s; taking it for 4 channels.", name);
      // The string from PimGl_stringForConstant belongs to the caller and has to be freed.
      std::free(name);
      return 4;
    }
  }
}

uint32_t PimGlTexture_getType(uint32_t format) {
  if (format == GL_DEPTH_COMPONENT) return GL_UNSIGNED_SHORT;
  if (format == GL_YCBCR_422_APPLE) return 0x85BA;  // GL_UNSIGNED_SHORT_8_8_APPLE
  return GL_UNSIGNED_BYTE;
}

// The internal format decides. Only when it isn't listed does the data format count, at one byte
// per channel: an unlisted one with GL_BGRA gives 4. With a format of 0 the result is 0, which
// PimGlTexturePool_use takes as unknown.
uint32_t PimGlTexture_getBytesPerPixel(uint32_t internalFormat, uint32_t format) {
  switch (internalFormat) {
    case GL_LUMINANCE8: case GL_LUMINANCE: case GL_R8: case GL_RED:
      return 1;
    case GL_LUMINANCE8_ALPHA8: case GL_LUMINANCE_ALPHA: case GL_LUMINANCE16F_ARB: case GL_R16: case GL_R16F:
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16:
      return 2;
    case GL_RGB: case GL_RGBA: case GL_BGRA: case GL_RGB8: case GL_RGBA8: case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_LUMINANCE32F_ARB: case GL_R32F: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
      return 4;  // GL keeps 3-channel textures in 4 bytes
    case GL_RGB16F: case GL_RGBA16F: case GL_RGB16: case GL_RGBA16: case GL_RGBA16I: case GL_LUMINANCE_ALPHA32F_ARB:
      return 8;
    case GL_RGB32F: case GL_RGBA32F:
      return 16;
    default:
      return format ? PimGlTexture_getChannelCount(format) : 0;
  }
}

bool PimGlTexture_formatHasAlphaChannel(uint32_t format) {
  switch (format) {
    case GL_RGBA: case GL_BGRA: case GL_LUMINANCE_ALPHA: case GL_RGBA8: case GL_RGBA16: case GL_RGBA16F:
    case GL_RGBA32F: case GL_RGBA16I: case GL_LUMINANCE8_ALPHA8: case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
      return true;
    default:
      return false;
  }
}

uint64_t PimGlTexture_getMaximumSize(uint32_t target) {
  State &s = state();
  // May be called outside a GL block: the first call opens one to ask the driver. Without GL the
  // block doesn't run and the result is 0.
  if (!s.maxTextureSize) PimGlContext_perform([&](PimGlContextRef) { queryLimits(s); });
  return target == GL_TEXTURE_RECTANGLE ? s.maxRectangleSize.load() : s.maxTextureSize.load();
}

// The budget is only stored and reported; the use functions here don't test it before allocating.
uint64_t PimGlTexture_getMaximumTextureBytes(PimGlContextRef) { return state().textureBudget; }

void PimGlTexture_setMaximumTextureBytes(uint64_t bytes) { state().textureBudget = bytes; }

// --- surfaces ---

PimIoSurface PimIoSurfacePool_use(PimGlContextRef context, uint64_t width, uint64_t height, uint32_t *outTextureName) {
  // Cleared first, so that every failing return leaves 0 in it.
  if (outTextureName) *outTextureName = 0;
  State &s = state();
  if (!context) {
    PIM_LOG("Error: PimIoSurfacePool_use needs the context of a GL block.");
    return nullptr;
  }
  queryLimits(s);
  uint64_t maximum = s.maxRectangleSize;
  if (width == 0 || height == 0 || width > maximum || height > maximum) {
    PIM_LOG("Error: Can't make a %llux%llu surface (the sides must be 1 to %llu pixels).", (unsigned long long)width,
            (unsigned long long)height, (unsigned long long)maximum);
    return nullptr;
  }
  PimSurfaceRef surface = nullptr;
  std::vector<PimSurfaceRef> surplus;
  {
    std::lock_guard lock(s.mutex);
    double t = now();
    for (auto &[candidate, pooled] : s.surfaces) {
      if (PimSurface_getWidth(candidate) != width || PimSurface_getHeight(candidate) != height) continue;
      // Quarantine ends when looked at, with no timer. A surface given back at 100 s with 3
      // signals seen and a quarantine of 5 s is still held at 102 s if the count is 3, but is free
      // at once if it is 4, and free at 105 s in any case.
      if (pooled.state == SurfaceState::Quarantined &&
          (t - pooled.since >= s.quarantineSeconds || PimSurface_getSharedSignalCount(candidate) != pooled.signalsSeen))
        pooled.state = SurfaceState::Idle;
      if (pooled.state == SurfaceState::Idle) {
        pooled.state = SurfaceState::InUse;
        surface = candidate;
        break;
      }
    }
    // Surfaces waiting for consumers that never signal (a host that reads and goes) would pile
    // up: past the bound, the longest-waiting one of this size serves again, and idle ones of
    // other sizes go.
    if (!surface) {
      // Counts waiting surfaces of all sizes, since the bound is on the whole pool; surfaces in
      // use don't count.
      std::size_t kept = 0;
      PimSurfaceRef oldest = nullptr;
      double oldestSince = 0;
      for (auto &[candidate, pooled] : s.surfaces) {
        if (pooled.state == SurfaceState::InUse) continue;
        ++kept;
        if (pooled.state == SurfaceState::Quarantined && PimSurface_getWidth(candidate) == width &&
            PimSurface_getHeight(candidate) == height && (!oldest || pooled.since < oldestSince)) {
          oldest = candidate;
          oldestSince = pooled.since;
        }
      }
      if (kept >= maxKeptSurfaces && oldest) {
        s.surfaces[oldest].state = SurfaceState::InUse;
        surface = oldest;
      } else {
        // Reached with the bound met only when no waiting surface has this size, so what goes is
        // of other sizes, quarantined ones included. With 20 kept, 5 are dropped to leave 15, and
        // the new surface has room when it comes back.
        for (auto entry = s.surfaces.begin(); entry != s.surfaces.end() && kept >= maxKeptSurfaces;) {
          if (entry->second.state == SurfaceState::InUse) {
            ++entry;
            continue;
          }
          surplus.push_back(entry->first);
          entry = s.surfaces.erase(entry);
          --kept;
        }
      }
    }
  }
  // A surface's last release queues its texture for deletion, which takes the lock.
  for (PimSurfaceRef unused : surplus) PimSurface_release(unused);
  // Created outside the lock; no other thread can pick the surface before it is entered in the map
  // below.
  if (!surface) {
    uint32_t name = 0;
    glGenTextures(1, &name);
    if (!allocateStorage(GL_TEXTURE_RECTANGLE, name, GL_RGBA8, width, height, GL_BGRA)) {
      glDeleteTextures(1, &name);
      PIM_LOG("Error: GL couldn't make a %llux%llu surface.", (unsigned long long)width, (unsigned long long)height);
      return nullptr;
    }
    // From here the surface owns the texture and lets it go through freeSurfaceTexture. Until it
    // exists, the failure paths have to delete the name themselves.
    surface = PimSurface_create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), name, freeSurfaceTexture);
    if (!surface) {
      glDeleteTextures(1, &name);
      return nullptr;
    }
    int64_t bytes = static_cast<int64_t>(width * height * 4);
    s.vram += bytes;
    std::lock_guard lock(s.mutex);
    // This record carries the bytes that deleteTextureLocked takes off vram once the surface is
    // gone and its queued texture is deleted.
    s.knownTextures[name] = Known{{PimGlTexturePool_AllocateIOSurface, GL_TEXTURE_RECTANGLE, GL_RGBA8, width, height}, bytes};
    s.surfaces[surface] = PooledSurface{};
  }
  resetSampling(GL_TEXTURE_RECTANGLE, PimSurface_getTexture(surface));
  if (outTextureName) *outTextureName = PimSurface_getTexture(surface);
  return surface;
}

// Ends the use but keeps the pool's count of the surface. Use quarantine when a consumer may still
// be reading the pixels. Giving a surface back twice is refused, because it could already be
// serving someone else.
void PimIoSurfacePool_disuse(PimIoSurface surface, bool quarantine) {
  if (!surface) return;
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto pooled = s.surfaces.find(surface);
  if (pooled == s.surfaces.end() || pooled->second.state != SurfaceState::InUse) {
    PIM_LOG("Error: Surface %u isn't in use from this pool.", PimSurface_getId(surface));
    return;
  }
  pooled->second.state = quarantine ? SurfaceState::Quarantined : SurfaceState::Idle;
  pooled->second.since = now();
  pooled->second.signalsSeen = PimSurface_getSharedSignalCount(surface);
}

void PimIoSurfacePool_signal(PimSurfaceRef ioSurfaceRef) {
  if (!ioSurfaceRef) return;
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto pooled = s.surfaces.find(ioSurfaceRef);
  if (pooled != s.surfaces.end() && pooled->second.state == SurfaceState::Quarantined) {
    pooled->second.state = SurfaceState::Idle;
    // The idle time starts at the signal, not when the surface was given back.
    pooled->second.since = now();
  }
}

void PimIoSurfacePool_setQuarantineSeconds(double seconds) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  // Applies to surfaces already waiting too, as their age is compared with this value at each
  // check; 0 ends their quarantine at the next one.
  s.quarantineSeconds = seconds;
}

uint32_t PimIoSurfacePool_getId(PimIoSurface surface) { return PimSurface_getId(surface); }
uint32_t PimIoSurfacePool_getWidth(PimIoSurface surface) { return PimSurface_getWidth(surface); }
uint32_t PimIoSurfacePool_getHeight(PimIoSurface surface) { return PimSurface_getHeight(surface); }
// The handle is the surface itself; no count is added for the caller.
PimSurfaceRef PimIoSurfacePool_getIOSurfaceRef(PimIoSurface surface) { return surface; }
uint32_t PimIoSurfacePool_getTexture(PimIoSurface surface) { return PimSurface_getTexture(surface); }

// Copies the texture's pixels to memory and passes them to PimSurface_publish. The read-back waits
// until GL has finished drawing into the texture, so call it after the last draw.
bool PimIoSurfacePool_publish(PimGlContextRef context, PimIoSurface surface) {
  if (!context || !surface) return false;
  const std::size_t rowBytes = std::size_t(PimSurface_getWidth(surface)) * 4;
  std::vector<uint8_t> pixels(rowBytes * PimSurface_getHeight(surface));
  GLint previousTexture = 0, previousAlignment = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previousTexture);
  glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
  // Rows must be packed without padding to fit the vector. With an alignment of 8 left by the
  // caller, a width of 3 would make rows of 16 bytes instead of 12 and write past its end.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_RECTANGLE, PimSurface_getTexture(surface));
  glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(previousTexture));
  glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
  return PimSurface_publish(surface, pixels.data(), rowBytes);
}

// --- buffers ---

uint32_t PimGlPool_use(PimGlContextRef context, int type, uint64_t byteSize) {
  if (!context) {
    PIM_LOG("Error: PimGlPool_use needs the context of a GL block.");
    return 0;
  }
  // The type only keeps the idle lists apart; buffers of both types are made the same way.
  if (type != 0 && type != 1) {
    PIM_LOG("Error: Unknown buffer type %d.", type);
    return 0;
  }
  State &s = state();
  BufferKey key{type, byteSize};
  {
    std::lock_guard lock(s.mutex);
    auto idle = s.idleBuffers.find(key);
    if (idle != s.idleBuffers.end() && !idle->second.empty()) {
      uint32_t name = idle->second.back().name;
      idle->second.pop_back();
      // A reused buffer still holds its last user's data. Like a new one it comes with a count of
      // 0: a PimGlPool_retainF and its matching release are what bring it back to the pool.
      return name;
    }
  }
  uint32_t name = 0;
  glGenBuffers(1, &name);
  // A binding point that no vertex array records, so no caller's state changes.
  GLint previous = 0;
  glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &previous);
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(byteSize), nullptr, GL_STATIC_DRAW);
  // Starts at -1 so that a failed query can't pass for success, even when 0 bytes were asked for.
  GLint64 made = -1;
  glGetBufferParameteri64v(GL_COPY_WRITE_BUFFER, GL_BUFFER_SIZE, &made);
  glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GLuint>(previous));
  if (made != static_cast<GLint64>(byteSize)) {
    glDeleteBuffers(1, &name);
    PIM_LOG("Error: GL couldn't make a buffer of %llu bytes.", (unsigned long long)byteSize);
    return 0;
  }
  s.vram += static_cast<int64_t>(byteSize);
  std::lock_guard lock(s.mutex);
  s.knownBuffers[name] = key;
  return name;
}

void PimGlPool_retainF(uint32_t name, const char *file, unsigned int line, const char *function) {
  if (!name) return;
  State &s = state();
  std::lock_guard lock(s.mutex);
  ++s.bufferCounts[name];
}

void PimGlPool_releaseF(int type, uint64_t byteSize, uint32_t name, const char *file, unsigned int line,
                        const char *function) {
  if (!name) return;
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto counted = s.bufferCounts.find(name);
  if (counted == s.bufferCounts.end()) {
    // Logged with the location passed in by the caller, so the message points at the unbalanced
    // release.
    PimLog(file, line, function, "Error: Buffer %u is released but not counted.", name);
    return;
  }
  if (--counted->second > 0) return;
  s.bufferCounts.erase(counted);
  auto known = s.knownBuffers.find(name);
  // As with textures, the recorded type and size win over the arguments, which only describe a
  // buffer the pool hasn't seen.
  BufferKey key = known != s.knownBuffers.end() ? known->second : BufferKey{type, byteSize};
  if (known == s.knownBuffers.end()) s.knownBuffers[name] = key;
  s.idleBuffers[key].push_back({name, now()});
}

int64_t PimGlPool_getCount(uint32_t name) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto counted = s.bufferCounts.find(name);
  return counted == s.bufferCounts.end() ? 0 : counted->second;
}

// --- graphics memory and collection ---

void PimGlPool_logVRAMAllocated(uint64_t bytes) { state().vram += static_cast<int64_t>(bytes); }
// Shares one counter with the pool's own objects, so callers must log as freed the same number
// they logged as allocated. The counter is signed: an excess shows as a negative total.
void PimGlPool_logVRAMFreed(uint64_t bytes) { state().vram -= static_cast<int64_t>(bytes); }
int64_t PimGlPool_getVRAMAllocated() { return state().vram; }

void PimGlPool_setIdleSeconds(double seconds) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  s.idleSeconds = seconds;
  // Lets a shorter time take effect at the next PimGlPool_collect instead of after the pending
  // interval.
  s.nextSweep = 0;
}

// Deletes queued textures on every call, and at intervals sweeps out what has been idle too long.
// The objects are destroyed here, so the call must come from inside a GL block.
void PimGlPool_collect(PimGlContextRef context) {
  if (!context) return;
  State &s = state();
  std::vector<PimSurfaceRef> surfacesToRelease;
  {
    std::lock_guard lock(s.mutex);
    for (uint32_t name : s.texturesToDelete) deleteTextureLocked(s, name);
    s.texturesToDelete.clear();

    double t = now();
    if (t < s.nextSweep) return;
    // At most one sweep a second: with 30 idle seconds the next is due at t + 1, with 0.25 at t +
    // 0.25. With 0 every call sweeps and everything idle goes at once.
    s.nextSweep = s.idleSeconds > 0 ? t + std::min(1.0, s.idleSeconds) : 0;
    // Sizes come and go (text, layers sized by the data): a size with nothing idle goes too.
    for (auto entry = s.idleTextures.begin(); entry != s.idleTextures.end();) {
      std::erase_if(entry->second, [&](const Idle &i) {
        if (t - i.since < s.idleSeconds) return false;
        deleteTextureLocked(s, i.name);
        return true;
      });
      entry = entry->second.empty() ? s.idleTextures.erase(entry) : std::next(entry);
    }
    for (auto entry = s.idleBuffers.begin(); entry != s.idleBuffers.end();) {
      std::erase_if(entry->second, [&](const Idle &i) {
        if (t - i.since < s.idleSeconds) return false;
        // The list's key gives the size, so this must run while the map entry still exists; empty
        // lists are erased only afterwards.
        s.vram -= static_cast<int64_t>(entry->first.size);
        s.knownBuffers.erase(i.name);
        glDeleteBuffers(1, &i.name);
        return true;
      });
      entry = entry->second.empty() ? s.idleBuffers.erase(entry) : std::next(entry);
    }
    for (auto entry = s.surfaces.begin(); entry != s.surfaces.end();) {
      PooledSurface &pooled = entry->second;
      if (pooled.state == SurfaceState::Quarantined && t - pooled.since >= s.quarantineSeconds) {
        pooled.state = SurfaceState::Idle;
        // The idle time starts only now. With the defaults, a surface quarantined at 100 s and
        // moved by a sweep at 105 s is released at 135 s at the earliest.
        pooled.since = t;
      }
      if (pooled.state != SurfaceState::Idle || t - pooled.since < s.idleSeconds) {
        ++entry;
        continue;
      }
      surfacesToRelease.push_back(entry->first);
      // Taken out of the map while locked, so that PimIoSurfacePool_use can't hand it out between
      // here and its release below.
      entry = s.surfaces.erase(entry);
    }
  }
  // A surface's last release queues its texture for deletion, which takes the lock.
  for (PimSurfaceRef surface : surfacesToRelease) PimSurface_release(surface);
  std::lock_guard lock(s.mutex);
  // Deletes the textures that the releases just above have queued, while the context is still
  // current, instead of leaving them to the next call.
  for (uint32_t name : s.texturesToDelete) deleteTextureLocked(s, name);
  s.texturesToDelete.clear();
}
