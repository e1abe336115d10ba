#pragma once
// The drawing layer of a graphics window: asks the window's owner for frames (pooled surfaces)
// and copies them 1:1 into the window's EGL surface with one full-viewport triangle, on a
// serial draw queue of its own. It also owns the display-refresh source that fires the
// window's requested-frame trigger, and collapses the composition's redraw requests.
//
//   layer->setNeedsDisplay();   // main thread: drawn on a coming pass of the main queue
//   layer->draw();              // any thread: a throttled request of the same; while the
//                               // triggers run, shown at the display's next refresh
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "library/PimDisplayRefresh.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGlContext.h"
#include "platform/gl/PimGlPool.h"

class PimGraphicsWindow;

using PimGraphicsLayer_InitCallback = void (*)(void *userData, float backingScaleFactor);
using PimGraphicsLayer_UpdateBackingCallback = void (*)(void *userData, float backingScaleFactor);
using PimGraphicsLayer_ResizeCallback = void (*)(void *userData, uint32_t width, uint32_t height);
// The frame to show, a surface in use from the pool (the layer gives it back), or null.
using PimGraphicsLayer_DrawCallback = PimIoSurface (*)(void *userData);

// An integer rectangle in pixels, origin at the lower left.
struct PimGraphicsViewport {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PimGraphicsViewport &) const = default;
};

// What decides the drawable rectangle, read from the window on the main thread.
struct PimGraphicsFrameGeometry {
  double width = 0, height = 0;  // the whole drawable, pixels
  bool fullScreen = false;
  uint32_t aspectWidth = 0, aspectHeight = 0;  // the locked content aspect ratio; 0, 0 for none
  bool resizableWhenWindowed = true;
  double windowedWidth = 0, windowedHeight = 0;  // the windowed content size, pixels
  uint32_t largestWidth = 0, largestHeight = 0;    // the largest viewport worth drawing; 0 for no bound
};

class PimGraphicsLayer : public std::enable_shared_from_this<PimGraphicsLayer> {
 public:
  // The rectangle a frame is drawn into, lower-left origin: the whole drawable, but in full
  // screen letterboxed to the locked aspect ratio, or the windowed size centred when the
  // windowed window isn't resizable; no larger than the largest size, at the top left.
  static PimGraphicsViewport viewportFor(const PimGraphicsFrameGeometry &geometry);

  struct Callbacks {
    PimGraphicsLayer_InitCallback init = nullptr;
    PimGraphicsLayer_UpdateBackingCallback updateBacking = nullptr;
    PimGraphicsLayer_ResizeCallback resize = nullptr;
    PimGraphicsLayer_DrawCallback draw = nullptr;
    void *userData = nullptr;
  };

  // Main thread. Calls the init callback at once; the window's X window must exist.
  static std::shared_ptr<PimGraphicsLayer> make(PimGraphicsWindow &window, const Callbacks &callbacks,
                                                float backingScaleFactor);
  ~PimGraphicsLayer();
  PimGraphicsLayer(const PimGraphicsLayer &) = delete;
  PimGraphicsLayer &operator=(const PimGraphicsLayer &) = delete;

  void setContentsScale(float scale) { contentsScale_ = scale; }
  float contentsScale() const { return contentsScale_; }

  // The layer's size in points (main thread); a change asks for a redraw.
  void setBounds(double width, double height);

  // A redraw request from any thread, throttled (see the .cpp).
  void draw();
  // Main thread: draws once the main queue gets to it; requests before then are one.
  void setNeedsDisplay();
  // Main thread: the draw step.
  void display();

  void backingScaleChanged();  // main thread
  // Runs the block on the draw queue with the frame shown now (null before the first).
  void withCurrentSurface(const std::function<void(PimIoSurface)> &block);
  // Starts the requested-frame pacing with the window's trigger, and the presenting of the
  // composition's redraw requests at the refreshes.
  void enableTriggers();
  void disableTriggers();  // returns once the display link has stopped
  // Main thread: drawing stops for good, the frame held goes back to its pool and the GL
  // objects and window surface are freed.
  void close();
  bool isClosed() const { return closed_; }

  uint64_t framesDrawn() const { return framesDrawn_; }

 private:
  PimGraphicsLayer(PimGraphicsWindow &window, const Callbacks &callbacks);
  void frameStep(const PimGraphicsFrameGeometry &geometry);
  bool buildGlObjects();
  void releaseFrame();
  static void refreshed(void *layer, double seconds);  // on the display link's thread

  PimGraphicsWindow &window_;
  const Callbacks callbacks_;
  std::atomic<bool> closed_{false};
  bool firstFrame_ = true;
  float contentsScale_ = 1;
  double boundsWidth_ = 0, boundsHeight_ = 0;  // points
  dispatch::QueueRef drawQueue_;
  std::atomic<double> renderScheduled_;  // elapsed seconds of the pending request; -inf for none
  bool displayPending_ = false;          // a display block waits on the main queue
  PimDisplayRefresh displayRefresh_ = nullptr;
  std::mutex triggersMutex_;             // displayRefresh_ against close
  std::atomic<bool> presentsAtRefresh_{false};  // the link is running: redraw requests wait for it
  std::atomic<bool> presentWanted_{false};      // a redraw request waits for the next refresh
  uint64_t framesRenderedSinceProfileLogged_ = 0;
  double lastProfileLoggedTime_ = 0;
  std::atomic<uint64_t> framesDrawn_{0};

  // Drawing state, touched on the draw queue only.
  PimIoSurface ioSurface_ = nullptr;
  PimGlWindowSurfaceRef glSurface_ = nullptr;
  bool glBuilt_ = false;
  uint32_t program_ = 0, vertexShader_ = 0, fragmentShader_ = 0, vertexBuffer_ = 0;
  int32_t positionAttribute_ = -1;
  int32_t receiveTextureUniform_ = -1, receiveTextureOffsetUniform_ = -1;
};
