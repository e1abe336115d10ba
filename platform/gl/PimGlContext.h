#pragma once
// The shared GL context: pooled compatibility-profile contexts of one share group on one
// EGL display (X11 when DISPLAY is set, else Mesa's surfaceless platform).
//
//   PimGlContext_perform([&](PimGlContextRef context) {
//     glBindTexture(GL_TEXTURE_2D, name); ... PimGlContext_flush(context);
//   });
//
// A block runs synchronously on the calling thread with a context of the group current;
// a block that performs again gets the same context. Contexts live for the process, so
// per-context GL objects (vertex arrays, framebuffers) may be keyed by the context.

#include <cstdint>
#include <functional>

typedef struct PimGlContext_struct *PimGlContextRef;
typedef void *PimGlPixelFormat;  // an EGLConfig

// Runs the block with a context of the share group current on this thread and returns after
// it. False (logged) when there is no GL: then the block doesn't run.
bool PimGlContext_perform(const std::function<void(PimGlContextRef context)> &block);

// Whether the display opened; when not, why not.
bool PimGlContext_isAvailable(const char **reason = nullptr);

// "x11" or "surfaceless" (empty when unavailable).
const char *PimGlContext_getPlatformName();

// Ends a block that leaves a texture, buffer or surface for other contexts: fences the
// commands issued so far and waits for them, so the objects are complete wherever used next.
void PimGlContext_flush(PimGlContextRef context);

// Always false: the contexts are compatibility profile, and GLSL 1.20 sources are used.
bool PimGlContext_isOpenGL32Core(PimGlContextRef context);

// GL_MAX_SAMPLES of the contexts.
int PimGlContext_getMaximumSupportedMultisampling(PimGlContextRef context);

// A config for window surfaces of the display (a depth buffer when asked); the mask of
// displays is ignored. Null when there is none; a core profile is never offered.
PimGlPixelFormat PimGlContext_makePlatformPixelFormat(bool hasDepthBuffer, bool openGL32Core, int displayMask);

// Whether the driver (GL_RENDERER, GL_VERSION) walks other contexts' scenes unlocked, so that GL
// blocks on different threads must take turns: llvmpipe before Mesa 25.
bool PimGlContext_scenesRaceAcrossContexts(const char *renderer, const char *version);

// Whether blocks on different threads take turns (decided from the driver when the display
// opens); tests set it to exercise the pool either way.
bool PimGlContext_blocksTakeTurns();
void PimGlContext_setBlocksTakeTurns(bool take);

// Whether the driver (GL_RENDERER) is a software rasteriser that presents a window's frame by
// sending its pixels through the X socket: then a shared-memory put (MIT-SHM) is cheaper.
bool PimGlContext_presentsThroughSharedMemory(const char *renderer);

// Whether window surfaces made from now on present through shared memory where the display
// allows it (decided from the driver when the display opens); tests set it to compare the two.
bool PimGlContext_windowsPresentThroughSharedMemory();
void PimGlContext_setWindowsPresentThroughSharedMemory(bool present);

// How many contexts the pool has made.
int PimGlContext_getContextCount();

// Logs every pending GL error of the current context with the caller's location.
void _PGL(PimGlContextRef context, const char *file, unsigned int line, const char *function);
#define PGL(context) _PGL((context), __FILE__, __LINE__, __func__)

// The program that the shader module last made current on each context.
bool PimShaderContextMap_get(PimGlContextRef context, uint32_t *program);
void PimShaderContextMap_set(PimGlContextRef context, uint32_t program);

// A pixel format's value for a CGL pixel-format attribute (by its number), read from the EGL
// config where EGL has a counterpart and 0 where it has none; false with a reason when the
// format can't be read.
bool PimGlContext_describePixelFormat(PimGlPixelFormat format, int attribute, int *value, const char **error);

// A window's EGL surface, with a context of the share group of its own (the pooled contexts
// stay surfaceless). Made on the GL layer's display, so the window's drawing sees every
// texture of the group.
//
//   PimGlWindowSurfaceRef s = PimGlWindowSurface_create(xWindow);
//   PimGlWindowSurface_perform(s, [] { glClear(GL_COLOR_BUFFER_BIT); });   // then shown
//   PimGlWindowSurface_destroy(s);
typedef struct PimGlWindowSurface_struct *PimGlWindowSurfaceRef;

// Null (logged) without an X11 display or a config matching the window's visual.
PimGlWindowSurfaceRef PimGlWindowSurface_create(unsigned long xWindow);
void PimGlWindowSurface_destroy(PimGlWindowSurfaceRef surface);  // null is ignored
// Makes the surface's context current on this thread with the surface, runs the block, shows
// the frame and releases the context. The block draws into the framebuffer bound when it
// starts (with a shared-memory present it is not the default one: don't bind 0). The frame is
// read back in the GL turn and put on the window after it, so other GL work runs meanwhile. False (logged, block not run) inside another GL block or
// when the context can't be made current, and from the moment the X display is gone (logged once).
bool PimGlWindowSurface_perform(PimGlWindowSurfaceRef surface, const std::function<void()> &block);
// Whether the surface presents through shared memory (else by swapping buffers).
bool PimGlWindowSurface_presentsThroughSharedMemory(PimGlWindowSurfaceRef surface);
// Where the surface presents through shared memory: shows a rectangle texture of the share
// group unscaled, its lower-left texel at (x, y) of the window (lower-left origin), cut to the
// viewport of width x height there, and the rest of the window black; what a 1:1 draw of it
// after a black clear shows, without a pass of the rasteriser. False (nothing shown) elsewhere,
// and as PimGlWindowSurface_perform is.
bool PimGlWindowSurface_presentTexture(PimGlWindowSurfaceRef surface, uint32_t texture, int textureWidth,
                                       int textureHeight, int x, int y, int width, int height);
// Whether the X server of the window surfaces has gone away; it doesn't come back.
bool PimGlWindowSurface_isDisplayLost();
