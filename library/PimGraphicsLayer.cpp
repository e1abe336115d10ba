/*
 * Turns redraw requests into frames in the window's GL surface. Direct, throttled and
 * refresh-paced requests all end in setNeedsDisplay, which queues a display pass on the main
 * queue. That pass snapshots the window's geometry and runs frameStep on the draw queue while the
 * main thread waits: the old surface goes back, the viewport is brought up to date, the draw
 * callback supplies a new surface and it is put in the window. Closing sets closed_ first, stops
 * the refresh source next and frees the GL objects last, so that requests already queued return
 * early.
 */
#include "library/PimGraphicsLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "library/PimGraphicsWindow.h"
#include "platform/display/PimDisplay.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"

namespace {

// With no draw in between, a request 0.3 s after the last one sent is dropped, and one 0.5 s after
// it is sent again.
constexpr double throttleSeconds = 0.4;

const char *vertexSource =
    "#version 120\n"
    "attribute vec2 position;\n"
    "void main() { gl_Position = vec4(position.x, position.y, 0., 1.); }\n";

// The frame's alpha is dropped: the window shows opaque pixels.
const char *fragmentSource =
    "#version 120\n"
    "#extension GL_ARB_texture_rectangle : enable\n"
    "uniform sampler2DRect t;\n"
    "uniform vec2 textureOrigin;\n"
    "void main() { gl_FragColor = vec4(texture2DRect(t, gl_FragCoord.xy - textureOrigin).rgb, 1.); }\n";

// Needs a current GL context, so it is called inside a perform block. Whatever the compiler
// reports is logged, warnings included, and the caller owns the shader that is returned.
GLuint compileShader(GLenum type, const char *source) {
  GLuint shader = glCreateShader(type);
  GLint length = GLint(std::strlen(source));
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint logLength = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::vector<char> log(size_t(logLength) + 1);
    glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    PIM_LOG("%s", log.data());
  }
  return shader;
}

}  // namespace

// The private constructor rules out make_shared. A shared owner is needed from the start, as
// queued blocks take weak references to the layer. The refresh source is made here but not
// started; enableTriggers does that.
std::shared_ptr<PimGraphicsLayer> PimGraphicsLayer::make(PimGraphicsWindow &window, const Callbacks &callbacks,
                                                         float backingScaleFactor) {
  std::shared_ptr<PimGraphicsLayer> layer(new PimGraphicsLayer(window, callbacks));
  if (callbacks.init) callbacks.init(callbacks.userData, backingScaleFactor);
  layer->displayRefresh_ = PimDisplayRefresh_make(layer.get());
  // This reference is the layer's own and is given up in close.
  PimRetain(layer->displayRefresh_);
  layer->lastProfileLoggedTime_ = PimLogGetTime();
  return layer;
}

// Starting renderScheduled_ at the present time counts as a request just sent: draw() sends
// nothing for the first 0.4 s, unless a display pass resets the value sooner.
PimGraphicsLayer::PimGraphicsLayer(PimGraphicsWindow &window, const Callbacks &callbacks)
    : window_(window),
      callbacks_(callbacks),
      drawQueue_(dispatch::makeSerialQueue("org.pim.PimGraphicsLayer")),
      renderScheduled_(PimLogGetElapsedTime()) {}

PimGraphicsLayer::~PimGraphicsLayer() { close(); }

// Goes to setNeedsDisplay rather than draw(), so a resize is not held back by the throttle. The
// first size other than 0 by 0 also brings about the first frame.
void PimGraphicsLayer::setBounds(double width, double height) {
  if (width == boundsWidth_ && height == boundsHeight_) return;
  boundsWidth_ = width;
  boundsHeight_ = height;
  setNeedsDisplay();
}

// At most one request is outstanding; one that waited longer than the throttle without a draw
// is sent again. A stale read can at worst drop one request or send one extra. While the link
// runs, a request waits for the next refresh instead: the composition finishes two images a
// refresh, and only the later is shown.
void PimGraphicsLayer::draw() {
  if (closed_) return;
  // The flag absorbs repeats: ten requests between two refreshes make one redraw. If the link
  // stops first, disableTriggers picks the flag up.
  if (presentsAtRefresh_) {
    presentWanted_ = true;
    return;
  }
  double now = PimLogGetElapsedTime();
  // After a display pass the stored time is minus infinity, so the difference is infinite and the
  // next request goes through at once.
  if (now - renderScheduled_.load() <= throttleSeconds) return;
  renderScheduled_ = now;
  std::weak_ptr<PimGraphicsLayer> weak = weak_from_this();
  dispatch::async(dispatch::mainQueue(), [weak] {
    if (auto layer = weak.lock()) layer->setNeedsDisplay();
  });
}

void PimGraphicsLayer::refreshed(void *context, double) {
  auto *layer = static_cast<PimGraphicsLayer *>(context);  // alive: close stops the link first
  // The exchange takes the request in one step, so one that arrives just afterwards sets the flag
  // again and gets the next refresh.
  if (layer->closed_ || !layer->presentWanted_.exchange(false)) return;
  std::weak_ptr<PimGraphicsLayer> weak = layer->weak_from_this();
  // displayPending_ is a plain bool that belongs to the main thread, so the link's thread must not
  // call setNeedsDisplay itself.
  dispatch::async(dispatch::mainQueue(), [weak] {
    if (auto strong = weak.lock()) strong->setNeedsDisplay();
  });
}

void PimGraphicsLayer::setNeedsDisplay() {
  if (closed_ || displayPending_) return;
  displayPending_ = true;
  std::weak_ptr<PimGraphicsLayer> weak = weak_from_this();
  dispatch::async(dispatch::mainQueue(), [weak] {
    if (auto layer = weak.lock()) {
      // Cleared before drawing, so that a request made during display queues another pass instead
      // of being lost.
      layer->displayPending_ = false;
      layer->display();
    }
  });
}

namespace {

// A window larger than its screen shows no more than a screen's worth: frames are rendered and
// kept at that size, whatever the window's, and drawn where the window's top left can be seen.
PimGraphicsViewport bounded(PimGraphicsViewport v, const PimGraphicsFrameGeometry &g) {
  // The origin is at the lower left, so cutting the height also raises y to keep the top edge in
  // place: a height of 3000 bounded to 2160 moves y from 0 to 840.
  if (g.largestWidth && v.width > int32_t(g.largestWidth)) v.width = int32_t(g.largestWidth);
  if (g.largestHeight && v.height > int32_t(g.largestHeight)) {
    v.y += v.height - int32_t(g.largestHeight);
    v.height = int32_t(g.largestHeight);
  }
  return v;
}

}  // namespace

PimGraphicsViewport PimGraphicsLayer::viewportFor(const PimGraphicsFrameGeometry &g) {
  const double W = g.width, H = g.height;
  PimGraphicsViewport v{0, 0, int32_t(std::trunc(W)), int32_t(std::trunc(H))};
  if (!g.fullScreen) return bounded(v, g);
  if (g.aspectWidth != 0 || g.aspectHeight != 0) {
    // Both sides are compared as floats, so that an equal ratio, such as 16:9 on 1920x1080,
    // doesn't come out wider through rounding alone.
    float a = float(g.aspectWidth) / float(g.aspectHeight);
    if (a > float(W / H)) {  // wider than the screen: bars above and below
      // A 2:1 ratio on a 1920x1080 screen gives a height of 960 and y = 540 - 480 = 60.
      int32_t h = int32_t(std::trunc(W / a));
      v = {0, int32_t(std::trunc(H * 0.5 - h / 2)), int32_t(std::trunc(W)), h};
    } else {
      // A 4:3 ratio on a 1920x1080 screen gives a width of 1440 and x = 960 - 720 = 240.
      int32_t w = int32_t(std::trunc(H * a));
      v = {int32_t(std::trunc(W * 0.5 - w / 2)), 0, w, int32_t(std::trunc(H))};
    }
  }
  // A fixed window size overrides the aspect rectangle found above: 800x600 pixels on a 1920x1080
  // screen is drawn at x 560, y 240.
  if (!g.resizableWhenWindowed) {
    int32_t w = int32_t(std::trunc(g.windowedWidth)), h = int32_t(std::trunc(g.windowedHeight));
    v = {int32_t(std::trunc(W * 0.5 - w / 2)), int32_t(std::trunc(H * 0.5 - h / 2)), w, h};
  }
  return bounded(v, g);
}

void PimGraphicsLayer::display() {
  // Reset before the frame is made, not after, so that a change arriving while it is drawn can ask
  // for another one.
  renderScheduled_ = -std::numeric_limits<double>::infinity();
  if (closed_) return;
  // Read here, on the main thread: the draw queue must not wait for it.
  PimGraphicsFrameGeometry geometry;
  double scale = window_.backingScaleFactor();
  geometry.width = boundsWidth_ * scale;
  geometry.height = boundsHeight_ * scale;
  geometry.fullScreen = window_.isFullScreen();
  std::tie(geometry.aspectWidth, geometry.aspectHeight) = window_.contentAspectRatio();
  geometry.resizableWhenWindowed = window_.resizableWhenWindowed();
  PimGraphicsRect windowed = window_.contentRectWhenWindowed();
  geometry.windowedWidth = windowed.width * scale;
  geometry.windowedHeight = windowed.height * scale;
  // The clamp keeps the conversion in range: a double that is negative or beyond 32 bits has no
  // defined value as a uint32_t.
  pim::display::Size largest = pim::display::drawableSize(uint32_t(std::clamp(geometry.width, 0.0, 4e9)),
                                                          uint32_t(std::clamp(geometry.height, 0.0, 4e9)));
  geometry.largestWidth = largest.width;
  geometry.largestHeight = largest.height;
  // The block refers to a local variable, which is valid because sync returns only after the block
  // has run.
  dispatch::sync(drawQueue_, [this, &geometry] { frameStep(geometry); });
  ++framesDrawn_;
  if (PimIsDebugEnabled()) {
    ++framesRenderedSinceProfileLogged_;
    double now = PimLogGetTime();
    if (now > lastProfileLoggedTime_ + 10) {
      // Divides by the nominal ten seconds: 600 passes are logged as 60.0 fps.
      PIM_LOG("%4.1f fps", framesRenderedSinceProfileLogged_ / 10.);
      lastProfileLoggedTime_ = now;
      framesRenderedSinceProfileLogged_ = 0;
    }
  }
}

// Clearing the pointer makes a second call do nothing, so both frameStep and close can call it
// without knowing whether a frame is held.
void PimGraphicsLayer::releaseFrame() {
  if (!ioSurface_) return;
  PimIoSurfacePool_signal(ioSurface_);
  PimIoSurfacePool_disuse(ioSurface_, false);
  ioSurface_ = nullptr;
}

bool PimGraphicsLayer::buildGlObjects() {
  if (glBuilt_) return program_ != 0;
  // Set before the attempt, so that a failure isn't tried again at every frame; later calls just
  // report whether there is a program.
  glBuilt_ = true;
  glSurface_ = PimGlWindowSurface_create(static_cast<unsigned long>(window_.xWindow()));
  if (!glSurface_) return false;
  PimGlWindowSurface_perform(glSurface_, [this] {
    // The long edge of this triangle passes through (1, 1), so it covers the whole square from -1
    // to 1, and clipping removes the rest.
    static const GLfloat vertices[] = {-1, -1, 3, -1, -1, 3};
    glGenBuffers(1, &vertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    PimGlPool_logVRAMAllocated(sizeof vertices);
    vertexShader_ = compileShader(GL_VERTEX_SHADER, vertexSource);
    fragmentShader_ = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    program_ = glCreateProgram();
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    glLinkProgram(program_);
    positionAttribute_ = glGetAttribLocation(program_, "position");
    receiveTextureUniform_ = glGetUniformLocation(program_, "t");
    receiveTextureOffsetUniform_ = glGetUniformLocation(program_, "textureOrigin");
    // The context is the layer's own: program, buffer and attribute stay bound for good.
    glUseProgram(program_);
    // The location is -1 when the linked program has no such attribute, and as a GLuint that would
    // be a huge index.
    if (positionAttribute_ >= 0) {
      glVertexAttribPointer(GLuint(positionAttribute_), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
      glEnableVertexAttribArray(GLuint(positionAttribute_));
    }
    glClear(GL_COLOR_BUFFER_BIT);
  });
  return program_ != 0;
}

// Waits until the block has run. As frameStep and close use the same serial queue, the surface
// can't be released while the block reads it. After closing the block gets null.
void PimGraphicsLayer::withCurrentSurface(const std::function<void(PimIoSurface)> &block) {
  dispatch::sync(drawQueue_, [&] { block(closed_ ? nullptr : ioSurface_); });
}

void PimGraphicsLayer::frameStep(const PimGraphicsFrameGeometry &geometry) {
  // The old surface goes back before a new one is asked for. If the callback then returns null, no
  // frame is held and withCurrentSurface passes null.
  releaseFrame();
  // Without a display nothing would be shown: don't render frames for it.
  if (PimGlWindowSurface_isDisplayLost()) return;
  PimGraphicsViewport full{0, 0, int32_t(std::trunc(geometry.width)), int32_t(std::trunc(geometry.height))};
  PimGraphicsViewport viewport = viewportFor(geometry);
  bool backingChanged = window_.backingScaleFactorCached() != window_.backingScaleFactor();
  PimGraphicsView &view = window_.contentView();
  if (viewport != view.viewport() || firstFrame_ || backingChanged) {
    // Comes before the resize callback below: it also reports a size, the whole content's, and the
    // viewport's size must be the last one the owner hears before it draws.
    if (backingChanged) backingScaleChanged();
    if (callbacks_.resize)
      callbacks_.resize(callbacks_.userData, uint32_t(std::max(viewport.width, 0)),
                        uint32_t(std::max(viewport.height, 0)));
    view.setViewport(viewport);
    firstFrame_ = false;
  }
  PimIoSurface surface = callbacks_.draw ? callbacks_.draw(callbacks_.userData) : nullptr;
  if (surface) {
    // The movie gets each frame as it is shown.
    if (std::shared_ptr<PimWindowRecorder> recorder = window_.recorder()) recorder->saveSurface(surface);
    // From here the layer holds the surface until the next frameStep or close, even if the GL
    // objects can't be built.
    ioSurface_ = surface;
  }
  if (!ioSurface_) return;
  if (!buildGlObjects()) return;
  uint32_t texture = PimIoSurfacePool_getTexture(ioSurface_);
  PimGraphicsViewport v = view.viewport();
  // Read back and put as it is, where the window is shown through shared memory: the triangle
  // would be a whole pass of the rasteriser for the same pixels.
  if (PimGlWindowSurface_presentTexture(glSurface_, texture, int(PimIoSurfacePool_getWidth(ioSurface_)),
                                        int(PimIoSurfacePool_getHeight(ioSurface_)), v.x, v.y, v.width, v.height))
    return;
  PimGlWindowSurface_perform(glSurface_, [&] {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // Where the surface is smaller than the viewport, samples outside it take the border colour,
    // black by default, instead of repeating the edge pixels.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glUniform1i(receiveTextureUniform_, 0);
    // gl_FragCoord counts from the window's corner, not the viewport's. With an origin of (240, 0)
    // the pixel at (240.5, 0.5) reads (0.5, 0.5), the centre of the first texel, so linear
    // filtering changes nothing.
    glUniform2f(receiveTextureOffsetUniform_, float(v.x), float(v.y));
    glViewport(v.x, v.y, v.width, v.height);
    // glClear isn't limited by the viewport, so this blackens the bars around it. A viewport that
    // fills the drawable needs no clearing.
    if (v != full) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glFlush();
  });
}

void PimGraphicsLayer::backingScaleChanged() {
  float current = window_.backingScaleFactor();
  float old = window_.backingScaleFactorCached();
  if (current == old) return;
  if (PimIsDebugEnabled()) PIM_LOG("backingScaleFactor changed from %g to %g", old, current);
  // Taken before the window adapts its rectangle to the new scale, as the pixel size below is
  // worked out from the old points.
  PimGraphicsRect content = window_.contentRectCached();
  // Storing the new scale first makes a repeated call return early; both the view and frameStep
  // can call this for the same change.
  window_.setBackingScaleFactorCached(current);
  window_.backingScaleChanged(old, current);
  setContentsScale(current);
  if (callbacks_.updateBacking) callbacks_.updateBacking(callbacks_.userData, current);
  // Keeps the pixels: 800 points going from scale 1 to 2 become 400 points, which are still 800
  // pixels.
  if (window_.maintainsPixelSizeWhenBackingChanges())
    window_.scheduleResize(content.width * old / current, content.height * old / current);
  content = window_.contentRectCached();
  if (callbacks_.resize)
    callbacks_.resize(callbacks_.userData, uint32_t(std::trunc(content.width * current)),
                      uint32_t(std::trunc(content.height * current)));
}

// The window's trigger is read at this moment, so the window has to store it before calling.
void PimGraphicsLayer::enableTriggers() {
  std::lock_guard lock(triggersMutex_);
  if (!displayRefresh_) return;
  PimDisplayRefresh_enableTriggers(displayRefresh_, window_.requestedFrame(), refreshed);
  presentsAtRefresh_ = true;
}

void PimGraphicsLayer::disableTriggers() {
  std::lock_guard lock(triggersMutex_);
  // Cleared before the link stops, so that new requests take the throttled path rather than wait
  // for a refresh that won't come.
  presentsAtRefresh_ = false;
  if (displayRefresh_) PimDisplayRefresh_disableTriggers(displayRefresh_);
  // A request the link didn't get to is shown now.
  if (presentWanted_.exchange(false)) draw();
}

void PimGraphicsLayer::close() {
  if (closed_.exchange(true)) return;
  {
    std::lock_guard lock(triggersMutex_);
    presentsAtRefresh_ = false;
    if (displayRefresh_) {
      // A source still firing would call a trigger of a closed window.
      PimDisplayRefresh_disableTriggers(displayRefresh_);
      PimRelease(displayRefresh_);
      displayRefresh_ = nullptr;
    }
  }
  // Waits for a frame step in progress; later steps can't start, as display checks closed_.
  dispatch::sync(drawQueue_, [this] {
    releaseFrame();
    if (!glSurface_) return;
    PimGlWindowSurface_perform(glSurface_, [this] {
      glDeleteProgram(program_);
      glDeleteShader(vertexShader_);
      glDeleteShader(fragmentShader_);
      glDeleteBuffers(1, &vertexBuffer_);
      // The six floats of the vertex buffer, the same amount that buildGlObjects reported.
      PimGlPool_logVRAMFreed(24);
    });
    PimGlWindowSurface_destroy(glSurface_);
    glSurface_ = nullptr;
  });
}
