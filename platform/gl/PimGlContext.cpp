#include "platform/gl/PimGlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlPool.h"

struct PimGlContext_struct {
  EGLContext egl = EGL_NO_CONTEXT;
};

namespace {

// Set once Xlib has met the GL connection's end; after that, Xlib calls on it (XShmPutImage
// among them) may crash, so none are made.
std::atomic<bool> x11IoErrorSeen{false};

// Everything this layer owns: the display (and its X connection), every context made, the
// idle ones, and the per-context program map.
struct State {
  std::mutex mutex;
  bool available = false;
  std::string reason;
  const char *platform = "";
  Display *x11 = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // null: contexts without a config (EGL_KHR_no_config_context)
  std::vector<std::unique_ptr<PimGlContext_struct>> contexts;
  std::vector<PimGlContextRef> idle;
  int maxSamples = 0;

  // llvmpipe before Mesa 25 checks whether a resource is in use by walking every context's
  // scenes without their locks, while other threads bin into or recycle those scenes: a read
  // of freed scene memory that crashes the process now and then. There, GL blocks take turns
  // (the rasteriser is one for all contexts anyway). A block keeps its turn while it waits for
  // a fence: it may hold locks that the next block needs.
  std::atomic<bool> blocksTakeTurns{false};
  std::mutex turn;

  // A software rasteriser's swap sends the frame through the X socket while its block holds the
  // turn; a shared-memory put after the turn costs a fifth of that.
  std::atomic<bool> presentThroughSharedMemory{false};

  std::mutex programMutex;
  std::map<PimGlContextRef, uint32_t> programs;

  State() { open(); }

  void fail(std::string why) {
    reason = std::move(why);
    PIM_LOG("Error: No GL: %s", reason.c_str());
  }

  bool hasExtension(const char *name) {
    const char *all = eglQueryString(display, EGL_EXTENSIONS);
    if (!all) return false;
    std::string padded = std::string(" ") + all + " ";
    return padded.find(std::string(" ") + name + " ") != std::string::npos;
  }

  void open() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return fail("EGL lacks eglGetPlatformDisplayEXT.");

    const char *displayName = std::getenv("DISPLAY");
    if (displayName && *displayName) {
      XInitThreads();
      x11 = XOpenDisplay(nullptr);
      if (x11) {
        // Xlib would end the process when the server goes away in a round trip of the
        // shared-memory present; the loss is noticed and logged by x11ConnectionLost instead.
        XSetIOErrorExitHandler(x11, [](Display *, void *) { x11IoErrorSeen = true; }, nullptr);
        display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
        platform = "x11";
      } else {
        PIM_LOG("Warning: Couldn't open X display '%s'; using the surfaceless platform.", displayName);
      }
    }
    if (display == EGL_NO_DISPLAY) {
      display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      platform = "surfaceless";
    }
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      platform = "";
      return fail("Couldn't open an EGL display (EGL error 0x" + hex(eglGetError()) + ").");
    }
    if (!hasExtension("EGL_KHR_surfaceless_context"))
      return fail("The EGL display can't make contexts current without a surface.");
    if (!hasExtension("EGL_KHR_no_config_context")) {
      // Then every context gets one config, which window surfaces will have to match.
      config = static_cast<EGLConfig>(chooseConfig(false));
      if (!config) return fail("The EGL display has no config for desktop GL.");
    }
    available = true;
    PimGlContextRef first = make();
    if (!first) {
      available = false;
      return fail("Couldn't make a compatibility-profile context (EGL error 0x" + hex(eglGetError()) + ").");
    }
    idle.push_back(first);
  }

  EGLConfig chooseConfig(bool depth) {
    EGLint surfaceBits = x11 ? EGL_WINDOW_BIT | EGL_PBUFFER_BIT : EGL_PBUFFER_BIT;
    const EGLint attributes[] = {EGL_RED_SIZE,        8,           EGL_GREEN_SIZE,      8, EGL_BLUE_SIZE, 8,
                                 EGL_ALPHA_SIZE,      8,           EGL_DEPTH_SIZE,      depth ? 24 : 0,
                                 EGL_SURFACE_TYPE,    surfaceBits, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig chosen = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &chosen, 1, &count) || count < 1) return nullptr;
    return chosen;
  }

  static std::string hex(EGLint value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
  }

  // A new context sharing with the first; caller holds the mutex (or is the constructor).
  PimGlContextRef make() {
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext share = contexts.empty() ? EGL_NO_CONTEXT : contexts.front()->egl;
    EGLContext egl = eglCreateContext(display, config ? config : EGL_NO_CONFIG_KHR, share, attributes);
    if (egl == EGL_NO_CONTEXT) return nullptr;
    auto context = std::make_unique<PimGlContext_struct>();
    context->egl = egl;
    contexts.push_back(std::move(context));
    if (contexts.size() == 1) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl);
      glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
      const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
      const auto *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
      blocksTakeTurns = PimGlContext_scenesRaceAcrossContexts(renderer, version);
      presentThroughSharedMemory = x11 && PimGlContext_presentsThroughSharedMemory(renderer);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return contexts.back().get();
  }

  PimGlContextRef take() {
    std::lock_guard lock(mutex);
    if (!idle.empty()) {
      PimGlContextRef context = idle.back();
      idle.pop_back();
      return context;
    }
    PimGlContextRef context = make();
    if (!context) PIM_LOG("Error: Couldn't make another GL context (EGL error 0x%x).", eglGetError());
    return context;
  }

  void give(PimGlContextRef context) {
    std::lock_guard lock(mutex);
    idle.push_back(context);
  }
};

State &state() {
  static State &s = *new State;  // never torn down: GL work may still run while the process exits
  return s;
}

// Per thread: the context of the block running here, and whether this thread bound the API
// (eglBindAPI is per thread), so that its EGL state is released when the thread ends.
struct ThreadState {
  PimGlContextRef current = nullptr;
  bool bound = false;
  bool hasTurn = false;
  ~ThreadState() {
    if (bound) eglReleaseThread();
  }
};
thread_local ThreadState thread;

// This thread's turn at GL, for as long as it lives; nothing when blocks needn't take turns or
// the thread has its turn already.
class Turn {
 public:
  explicit Turn(State &s) {
    if (!s.blocksTakeTurns || thread.hasTurn) return;
    lock_ = std::unique_lock(s.turn);
    thread.hasTurn = true;
  }
  ~Turn() {
    if (lock_) thread.hasTurn = false;
  }
  Turn(const Turn &) = delete;
  Turn &operator=(const Turn &) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

bool PimGlContext_blocksTakeTurns() { return state().blocksTakeTurns; }

void PimGlContext_setBlocksTakeTurns(bool take) { state().blocksTakeTurns = take; }

bool PimGlContext_scenesRaceAcrossContexts(const char *renderer, const char *version) {
  if (!renderer || !version || !std::strstr(renderer, "llvmpipe")) return false;
  const char *mesa = std::strstr(version, "Mesa ");
  if (!mesa) return false;
  return std::atoi(mesa + 5) < 25;
}

bool PimGlContext_presentsThroughSharedMemory(const char *renderer) {
  return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

bool PimGlContext_windowsPresentThroughSharedMemory() { return state().presentThroughSharedMemory; }

void PimGlContext_setWindowsPresentThroughSharedMemory(bool present) { state().presentThroughSharedMemory = present; }

bool PimGlContext_perform(const std::function<void(PimGlContextRef context)> &block) {
  if (thread.current) {
    block(thread.current);
    return true;
  }
  State &s = state();
  if (!s.available) {
    PIM_LOG("Error: No GL: %s", s.reason.c_str());
    return false;
  }
  Turn turn(s);
  PimGlContextRef context = s.take();
  if (!context) return false;
  if (!thread.bound) {
    eglBindAPI(EGL_OPENGL_API);
    thread.bound = true;
  }
  if (!eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl)) {
    PIM_LOG("Error: Couldn't make a GL context current (EGL error 0x%x).", eglGetError());
    s.give(context);
    return false;
  }
  thread.current = context;
  PimGlPool_collect(context);  // delete what was let go outside any block
  try {
    block(context);
  } catch (const std::exception &e) {
    PIM_LOG("Error: A GL block threw: %s", e.what());
  } catch (...) {
    PIM_LOG("Error: A GL block threw.");
  }
  thread.current = nullptr;
  eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  s.give(context);
  return true;
}

bool PimGlContext_isAvailable(const char **reason) {
  State &s = state();
  if (reason) *reason = s.reason.c_str();
  return s.available;
}

const char *PimGlContext_getPlatformName() { return state().platform; }

void PimGlContext_flush(PimGlContextRef context) {
  if (!context) return;
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!fence) {
    glFinish();
    return;
  }
  // Some drivers signal only after a flush: ask for one, and wait without a limit, as glFinish would.
  while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
  }
  glDeleteSync(fence);
}

bool PimGlContext_isOpenGL32Core(PimGlContextRef) { return false; }

int PimGlContext_getMaximumSupportedMultisampling(PimGlContextRef) { return state().maxSamples; }

PimGlPixelFormat PimGlContext_makePlatformPixelFormat(bool hasDepthBuffer, bool openGL32Core, int) {
  State &s = state();
  if (!s.available || openGL32Core) return nullptr;
  return s.chooseConfig(hasDepthBuffer);
}

int PimGlContext_getContextCount() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.contexts.size());
}

void _PGL(PimGlContextRef, const char *file, unsigned int line, const char *function) {
  for (int i = 0; i < 32; ++i) {  // a context that lost its state may report errors forever
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    char *name = PimGl_stringForConstant(error);
    PimLog(file, line, function, "OpenGL error %d (%s)", error, name);
    std::free(name);
  }
}

bool PimShaderContextMap_get(PimGlContextRef context, uint32_t *program) {
  State &s = state();
  std::lock_guard lock(s.programMutex);
  auto it = s.programs.find(context);
  if (it == s.programs.end()) return false;
  if (program) *program = it->second;
  return true;
}

void PimShaderContextMap_set(PimGlContextRef context, uint32_t program) {
  State &s = state();
  std::lock_guard lock(s.programMutex);
  s.programs[context] = program;
}

bool PimGlContext_describePixelFormat(PimGlPixelFormat format, int attribute, int *value, const char **error) {
  State &s = state();
  if (!s.available || !format) {
    if (error) *error = "invalid pixel format";
    return false;
  }
  auto get = [&](EGLint name) {
    EGLint v = 0;
    eglGetConfigAttrib(s.display, static_cast<EGLConfig>(format), name, &v);
    return int(v);
  };
  switch (attribute) {
    case 5: *value = (get(EGL_SURFACE_TYPE) & EGL_WINDOW_BIT) ? 1 : 0; break;  // double buffer
    case 8: *value = get(EGL_BUFFER_SIZE); break;
    case 11: *value = get(EGL_ALPHA_SIZE); break;
    case 12: *value = get(EGL_DEPTH_SIZE); break;
    case 13: *value = get(EGL_STENCIL_SIZE); break;
    case 53: *value = (get(EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) ? 1 : 0; break;
    case 55: *value = get(EGL_SAMPLE_BUFFERS); break;
    case 56: *value = get(EGL_SAMPLES); break;
    case 73: *value = get(EGL_CONFIG_CAVEAT) != EGL_SLOW_CONFIG ? 1 : 0; break;
    case 80: *value = (get(EGL_SURFACE_TYPE) & EGL_WINDOW_BIT) ? 1 : 0; break;
    default: *value = 0;
  }
  return true;
}

namespace {

// A window's frame presented through MIT-SHM: drawn into a framebuffer of the window's size
// (a window surface's back buffer follows the window's size only through swaps), read back in
// the GL turn, and put from a shared segment after it. Used by one draw queue at a time.
class SharedMemoryPresent {
 public:
  // Null (logged once) when the display can't share memory with us or the visual isn't 32-bit BGRX.
  static std::unique_ptr<SharedMemoryPresent> make(Display *x11, unsigned long window, const XWindowAttributes &a) {
    if (!usable(x11)) return nullptr;
    if (a.depth != 24 || a.visual->red_mask != 0xff0000 || a.visual->green_mask != 0xff00 ||
        a.visual->blue_mask != 0xff) {
      logFallback("the window's visual isn't 24-bit RGB");
      return nullptr;
    }
    return std::unique_ptr<SharedMemoryPresent>(new SharedMemoryPresent(x11, window, a.visual, a.screen));
  }
  ~SharedMemoryPresent() {
    releaseSegment();
    if (!x11IoErrorSeen) XFreeGC(x11_, gc_);
  }
  SharedMemoryPresent(const SharedMemoryPresent &) = delete;
  SharedMemoryPresent &operator=(const SharedMemoryPresent &) = delete;

  // The server couldn't take a segment: the surface swaps from then on.
  bool failed() const { return failed_; }

  // In the GL turn, the surface's context current: binds the framebuffer the block draws into.
  void begin(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (!framebuffer_) {
      glGenFramebuffers(1, &framebuffer_);
      glGenRenderbuffers(1, &colour_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (width_ != framebufferWidth_ || height_ != framebufferHeight_) {
      glBindRenderbuffer(GL_RENDERBUFFER, colour_);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(width_, 1), std::max(height_, 1));
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
      framebufferWidth_ = width_;
      framebufferHeight_ = height_;
      glClearColor(0, 0, 0, 1);  // what a frame leaves uncovered is black, as on a new window
      glClear(GL_COLOR_BUFFER_BIT);
    }
  }

  // In the GL turn, after the block: the frame, bottom row first, into the kept buffer.
  void readBack() {
    const int shownHeight = std::min(height_, screenHeight());
    region_ = {0, height_ - shownHeight, std::min(width_, screenWidth()), shownHeight};
    read(framebuffer_, region_.x, region_.y);
  }

  // In the GL turn, the surface's context current: the part of a rectangle texture that a 1:1
  // draw at (x, y) within a viewport of w x h would show, into the kept buffer; the rest of the
  // window is to be black.
  void readTexture(uint32_t texture, int textureWidth, int textureHeight, int x, int y, int w, int h,
                   int windowWidth, int windowHeight) {
    width_ = std::max(windowWidth, 0);
    height_ = std::max(windowHeight, 0);
    const int left = std::clamp(x, 0, width_), bottom = std::clamp(y, 0, height_);
    region_ = {left, bottom, std::clamp(std::min(x + std::min(w, textureWidth), width_) - left, 0, width_),
               std::clamp(std::min(y + std::min(h, textureHeight), height_) - bottom, 0, height_)};
    if (!textureFramebuffer_) glGenFramebuffers(1, &textureFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, textureFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    // The texel a 1:1 draw at (x, y) shows at the region's lower-left pixel.
    read(textureFramebuffer_, left - x, bottom - y);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, textureFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // After the turn: puts the frame on the window; the server copies it while the caller goes on.
  // False when the server couldn't take a segment (then failed()).
  bool put() {
    if (!width_ || !height_ || x11IoErrorSeen) return true;
    // The window's top-left part that a screen can show, and at least the frame: a window that
    // another client makes far larger than its screen would otherwise cost a segment and a copy
    // of its whole size every frame.
    const int width = std::min(width_, std::max(screenWidth(), region_.x + region_.width)),
              height = std::min(height_, std::max(screenHeight(), height_ - region_.y));
    XSync(x11_, False);  // the server is done with the previous frame's segment
    if (x11IoErrorSeen) return true;
    if (!image_ || image_->width != width || image_->height != height) {
      releaseSegment();
      if (!attachSegment(width, height)) return false;
    }
    // Rows top first; what the region doesn't cover is black.
    const std::size_t row = std::size_t(region_.width) * 4, stride = std::size_t(image_->bytes_per_line);
    const int left = std::min(region_.x, width), copied = std::clamp(width - region_.x, 0, region_.width);
    for (int y = 0; y < height; ++y) {
      char *line = image_->data + std::size_t(y) * stride;
      const int fromBottom = height_ - 1 - y;
      if (fromBottom < region_.y || fromBottom >= region_.y + region_.height || !row) {
        std::memset(line, 0, std::size_t(width) * 4);
        continue;
      }
      std::memset(line, 0, std::size_t(left) * 4);
      std::memcpy(line + std::size_t(left) * 4, pixels_.data() + std::size_t(fromBottom - region_.y) * row,
                  std::size_t(copied) * 4);
      std::memset(line + std::size_t(left + copied) * 4, 0, std::size_t(width - left - copied) * 4);
    }
    XShmPutImage(x11_, window_, gc_, image_, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
    XFlush(x11_);
    return true;
  }

 private:
  SharedMemoryPresent(Display *x11, unsigned long window, Visual *visual, Screen *screen)
      : x11_(x11), window_(window), visual_(visual), screen_(screen), gc_(XCreateGC(x11, window, 0, nullptr)) {}

  int screenWidth() const { return WidthOfScreen(screen_); }
  int screenHeight() const { return HeightOfScreen(screen_); }

  static void logFallback(const char *why) {
    static std::once_flag once;
    std::call_once(once, [why] { PIM_LOG("Windows are presented by swapping buffers: %s.", why); });
  }

  // MIT-SHM only works when the server shares this machine's memory: a local socket.
  static bool usable(Display *x11) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(ConnectionNumber(x11), reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        address.ss_family != AF_UNIX) {
      logFallback("the X display is remote");
      return false;
    }
    if (!XShmQueryExtension(x11)) {
      logFallback("the X display has no MIT-SHM");
      return false;
    }
    return true;
  }

  bool attachSegment(int width, int height) {
    image_ = XShmCreateImage(x11_, visual_, 24, ZPixmap, nullptr, &segment_, unsigned(width), unsigned(height));
    if (!image_ || image_->bits_per_pixel != 32) return failSegment("the window's image format isn't 32-bit");
    segment_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * std::size_t(height), IPC_CREAT | 0600);
    if (segment_.shmid < 0) return failSegment(std::strerror(errno));
    segment_.shmaddr = image_->data = static_cast<char *>(shmat(segment_.shmid, nullptr, 0));
    if (segment_.shmaddr == reinterpret_cast<char *>(-1)) {
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      segment_.shmaddr = image_->data = nullptr;
      return failSegment(std::strerror(errno));
    }
    segment_.readOnly = True;
    attached_ = XShmAttach(x11_, &segment_);
    XSync(x11_, False);
    if (x11IoErrorSeen) attached_ = false;
    shmctl(segment_.shmid, IPC_RMID, nullptr);  // freed once both sides let go, whatever happens
    if (!attached_) return failSegment("the X server couldn't attach the segment");
    return true;
  }

  bool failSegment(const char *why) {
    PIM_LOG("Error: Couldn't share a window's frame with the X server: %s. The window swaps buffers instead.", why);
    releaseSegment();
    failed_ = true;
    return false;
  }

  void releaseSegment() {
    if (attached_ && !x11IoErrorSeen) {
      XShmDetach(x11_, &segment_);
      XSync(x11_, False);
    }
    attached_ = false;
    if (segment_.shmaddr) shmdt(segment_.shmaddr);
    segment_ = XShmSegmentInfo{};
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }

  // Into the kept buffer: the region's size from (fromX, fromY) of the framebuffer.
  void read(GLuint framebuffer, int fromX, int fromY) {
    pixels_.resize(std::size_t(region_.width) * std::size_t(region_.height) * 4);
    if (!pixels_.empty()) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      glReadPixels(fromX, fromY, region_.width, region_.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels_.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  struct Region {
    int x = 0, y = 0, width = 0, height = 0;
  };

  Display *x11_;
  unsigned long window_;
  Visual *visual_;
  Screen *screen_;
  GC gc_;
  XShmSegmentInfo segment_{};
  XImage *image_ = nullptr;
  bool attached_ = false, failed_ = false;
  GLuint framebuffer_ = 0, colour_ = 0, textureFramebuffer_ = 0;  // in the surface's context
  Region region_;  // of the kept buffer in the window: lower-left origin
  int framebufferWidth_ = -1, framebufferHeight_ = -1;
  int width_ = 0, height_ = 0;
  std::vector<unsigned char> pixels_;
};

}  // namespace

struct PimGlWindowSurface_struct {
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  std::unique_ptr<SharedMemoryPresent> sharedMemory;  // none: the swap presents
};

namespace {
void watchSwaps();
}  // namespace

PimGlWindowSurfaceRef PimGlWindowSurface_create(unsigned long xWindow) {
  State &s = state();
  if (!s.available || !s.x11) {
    PIM_LOG("Error: Couldn't make a window surface: there is no GL display on X11.");
    return nullptr;
  }
  std::lock_guard lock(s.mutex);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(s.x11, xWindow, &attributes)) {
    PIM_LOG("Error: Couldn't make a window surface: the X window 0x%lx can't be read.", xWindow);
    return nullptr;
  }
  EGLConfig config = s.config;
  if (!config) {
    // The surface's config has to match the window's visual.
    VisualID visual = XVisualIDFromVisual(attributes.visual);
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE,     8,              EGL_GREEN_SIZE,      8,
                             EGL_BLUE_SIZE,    8,              EGL_NONE};
    EGLint count = 0;
    eglChooseConfig(s.display, wanted, nullptr, 0, &count);
    std::vector<EGLConfig> configs(std::max(count, 0));
    if (count > 0) eglChooseConfig(s.display, wanted, configs.data(), count, &count);
    for (EGLConfig candidate : configs) {
      EGLint id = 0;
      if (eglGetConfigAttrib(s.display, candidate, EGL_NATIVE_VISUAL_ID, &id) && VisualID(id) == visual) {
        config = candidate;
        break;
      }
    }
  }
  if (!config) {
    PIM_LOG("Error: Couldn't make a window surface: no EGL config matches the window's visual.");
    return nullptr;
  }
  watchSwaps();
  auto result = std::make_unique<PimGlWindowSurface_struct>();
  result->surface = eglCreateWindowSurface(s.display, config, static_cast<EGLNativeWindowType>(xWindow), nullptr);
  if (result->surface == EGL_NO_SURFACE) {
    PIM_LOG("Error: Couldn't make a window surface (EGL error 0x%x).", eglGetError());
    return nullptr;
  }
  eglBindAPI(EGL_OPENGL_API);
  const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  result->context = eglCreateContext(s.display, s.config ? s.config : EGL_NO_CONFIG_KHR, s.contexts.front()->egl,
                                     contextAttributes);
  if (result->context == EGL_NO_CONTEXT) {
    PIM_LOG("Error: Couldn't make a window's GL context (EGL error 0x%x).", eglGetError());
    eglDestroySurface(s.display, result->surface);
    return nullptr;
  }
  if (s.presentThroughSharedMemory) result->sharedMemory = SharedMemoryPresent::make(s.x11, xWindow, attributes);
  return result.release();
}

namespace {
SharedMemoryPresent *sharedMemoryOf(PimGlWindowSurfaceRef surface) {
  return surface && surface->sharedMemory && !surface->sharedMemory->failed() ? surface->sharedMemory.get() : nullptr;
}
}  // namespace

bool PimGlWindowSurface_presentsThroughSharedMemory(PimGlWindowSurfaceRef surface) {
  return sharedMemoryOf(surface) != nullptr;
}


void PimGlWindowSurface_destroy(PimGlWindowSurfaceRef surface) {
  if (!surface) return;
  State &s = state();
  surface->sharedMemory.reset();
  Turn turn(s);  // the driver frees the context's scenes
  eglDestroySurface(s.display, surface->surface);
  eglDestroyContext(s.display, surface->context);
  delete surface;
}

namespace {

// Whether the X server behind the GL layer's connection has gone. Mesa's swap on a dead
// connection returns at once without showing anything, so a drawing loop would spin; the
// connection's socket tells: hung up, or readable with nothing left to read.
bool x11ConnectionLost(State &s) {
  static std::atomic<bool> lost{false};
  if (lost.load(std::memory_order_relaxed)) return true;
  if (!s.x11) return false;
  if (x11IoErrorSeen) {
    lost = true;
    return true;
  }
  pollfd item{ConnectionNumber(s.x11), POLLIN, 0};
  bool gone = false;
  if (poll(&item, 1, 0) > 0) {
    char byte;
    gone = (item.revents & (POLLHUP | POLLERR | POLLNVAL)) ||
           ((item.revents & POLLIN) && recv(item.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
  }
  // The display layer reports the loss and ends the program; drawing just stops meanwhile.
  if (gone) lost = true;
  return gone;
}

// When the server goes away in the middle of a swap, the X libraries may never return from it,
// and then neither the main thread nor the signals it serves get anywhere. A watch notices a
// swap that has lasted for seconds on a lost connection and ends the process. Any other call on
// the dead connection (a GL call in the turn, the toolkit's, the display layer's) can stick the
// same way, and then a close waiting for it never ends: the watch also ends a process that is
// still there long after the loss, when the normal end takes a second or less.
std::atomic<int64_t> swapStarted{0};  // steady-clock nanoseconds of the oldest swap under way; 0: none

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void watchSwaps() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      int64_t lostSince = 0;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int64_t started = swapStarted.load(), now = steadyNanoseconds();
        if (!x11ConnectionLost(state())) continue;
        if (started && now - started > 3'000'000'000) {
          PIM_LOG("Error: A window's drawing is stuck on the lost X display: ending the program.");
          std::quick_exit(1);
        }
        if (!lostSince) lostSince = now;
        if (now - lostSince > 10'000'000'000) {
          PIM_LOG("Error: The program is stuck on the lost X display: ending it.");
          std::quick_exit(1);
        }
      }
    }).detach();
  });
}

// Whether a window may be drawn now: not inside another GL block, nor on a lost display.
bool mayDrawWindow(State &s) {
  if (thread.current) {
    PIM_LOG("Error: A window can't be drawn inside another GL block.");
    return false;
  }
  return !x11ConnectionLost(s);
}

// Makes the window's context current on this thread; the caller has its turn.
bool makeWindowCurrent(State &s, PimGlWindowSurfaceRef surface) {
  if (!thread.bound) {
    eglBindAPI(EGL_OPENGL_API);
    thread.bound = true;
  }
  if (eglMakeCurrent(s.display, surface->surface, surface->surface, surface->context)) return true;
  PIM_LOG("Error: Couldn't make a window's GL context current (EGL error 0x%x).", eglGetError());
  return false;
}

// Shows a picture (a swap, or a put of the read-back one) under the watch for a stuck swap.
template <typename Show>
auto watchedShow(Show &&show) {
  int64_t none = 0;
  const bool timed = swapStarted.compare_exchange_strong(none, steadyNanoseconds());
  auto shown = show();
  if (timed) swapStarted.store(0);
  return shown;
}

}  // namespace

bool PimGlWindowSurface_isDisplayLost() { return x11ConnectionLost(state()); }

bool PimGlWindowSurface_perform(PimGlWindowSurfaceRef surface, const std::function<void()> &block) {
  if (!surface) return false;
  State &s = state();
  if (!mayDrawWindow(s)) return false;
  SharedMemoryPresent *sharedMemory = sharedMemoryOf(surface);
  {
    Turn turn(s);
    if (!makeWindowCurrent(s, surface)) return false;
    if (sharedMemory) {
      EGLint width = 0, height = 0;
      eglQuerySurface(s.display, surface->surface, EGL_WIDTH, &width);
      eglQuerySurface(s.display, surface->surface, EGL_HEIGHT, &height);
      sharedMemory->begin(width, height);
    }
    try {
      block();
    } catch (...) {
      PIM_LOG("Error: A window's GL block threw.");
    }
    if (sharedMemory)
      sharedMemory->readBack();
    else
      watchedShow([&] { return eglSwapBuffers(s.display, surface->surface); });
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (sharedMemory) watchedShow([&] { return sharedMemory->put(); });
  return true;
}

bool PimGlWindowSurface_presentTexture(PimGlWindowSurfaceRef surface, uint32_t texture, int textureWidth,
                                       int textureHeight, int x, int y, int width, int height) {
  if (!sharedMemoryOf(surface)) return false;
  State &s = state();
  if (!mayDrawWindow(s)) return false;
  SharedMemoryPresent &sharedMemory = *surface->sharedMemory;
  {
    Turn turn(s);
    if (!makeWindowCurrent(s, surface)) return false;
    EGLint windowWidth = 0, windowHeight = 0;
    eglQuerySurface(s.display, surface->surface, EGL_WIDTH, &windowWidth);
    eglQuerySurface(s.display, surface->surface, EGL_HEIGHT, &windowHeight);
    sharedMemory.readTexture(texture, textureWidth, textureHeight, x, y, width, height, windowWidth, windowHeight);
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  return watchedShow([&] { return sharedMemory.put(); });
}
