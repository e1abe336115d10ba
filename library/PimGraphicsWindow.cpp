/*
 * Creates the native window with its view and layer, and keeps its geometry in points while the
 * display layer works in pixels. A size request is sent to the server and remembered; the
 * Configured event that answers it updates the cached rectangle, resizes the view and fires the
 * triggers. requestedSizes_ tells resizes that were noted beforehand from the user's, and
 * sizeUnderWay_ stands in for the real size until the server confirms it. rectMutex_ guards this
 * state and is released before the display layer is called, as that has a lock of its own.
 */
#include "library/PimGraphicsWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/app/PimApp.h"
#include "platform/base/PimHeap.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimLog.h"
#include "library/PimGraphicsWindowDelegate.h"
#include "library/PimScreenCommon.h"
#include "platform/display/PimDisplay.h"
#include "type/PimWindowProperty.h"

namespace {

// In points. It serves both as the smallest size hint and as the lower limit of sizes set by the
// program.
constexpr double minimumContentSize = 5;
constexpr uint32_t escapeKeysym = 0xff1b;

// The reference is the window's own address, so it must not be used after the window is destroyed.
PimGraphicsWindow *live(PimWindowReference window) { return static_cast<PimGraphicsWindow *>(window); }

// Each query takes the window as an argument, so one table serves all windows and is installed
// with the first.
void installQueries() {
  static std::once_flag once;
  std::call_once(once, [] {
    PimWindowQueries queries{};
    queries.kind = PimGraphicsWindow_destroy;
    // The title is read on the main thread and duplicated with strdup, as the local string ends
    // here; the caller frees the copy.
    queries.copyTitle = [](PimWindowReference window) -> char * {
      std::string title;
      PimApp_executeOnMainThread([&] { title = live(window)->title(); });
      return strdup(title.c_str());
    };
    // Size and scale are read in one pass on the main thread, so that the two belong together.
    queries.getContentSize = [](PimWindowReference window, double *width, double *height, float *scale) {
      PimApp_executeOnMainThread([&] {
        PimGraphicsRect content = live(window)->contentRectCached();
        *width = content.width;
        *height = content.height;
        *scale = live(window)->backingScaleFactorCached();
      });
    };
    // The position is relative to the primary output, whose origin comes in pixels: with an origin
    // of 1920 at scale 2, content at 1000 points is reported at 1000 - 960 = 40.
    queries.getPosition = [](PimWindowReference window) {
      PimPoint2d position{};
      PimApp_executeOnMainThread([&] {
        PimGraphicsRect content = live(window)->contentRectCached();
        int32_t x = 0, y = 0;
        pim::display::Window::primaryOrigin(&x, &y);
        float scale = live(window)->backingScaleFactor();
        position.x = float(content.x - x / scale);
        position.y = float(content.y - y / scale);
      });
      return position;
    };
    queries.isFullscreen = [](PimWindowReference window) { return live(window)->isFullScreen(); };
    PimGraphicsWindow::addInputQueries(queries);
    PimWindowReference_installQueries(&queries);
  });
}

// An unknown level sets known to false, and the caller then leaves the window's level as it is.
pim::display::WindowLevel levelFor(int32_t level, bool *known) {
  *known = true;
  switch (level) {
    case PimWindowLevel_Background: return pim::display::WindowLevel::Background;
    case PimWindowLevel_Normal: return pim::display::WindowLevel::Normal;
    case PimWindowLevel_Floating: return pim::display::WindowLevel::Floating;
    default: *known = false; return pim::display::WindowLevel::Normal;
  }
}

}  // namespace

// What full screen does to the window.
class PimGraphicsWindow::FullScreenHost final : public PimFullScreen::Host {
 public:
  // The window owns this host, so the reference stays valid for as long as the host exists.
  explicit FullScreenHost(PimGraphicsWindow &window) : w_(window) {}
  bool isOpen() const override { return w_.xWindow_ != nullptr; }
  // Includes a resize that the server hasn't confirmed yet, so that full screen works from the
  // size asked for and not from an outdated one.
  PimGraphicsRect contentRect() const override { return w_.contentRectAsAsked(); }
  std::optional<pim::display::Output> currentScreen() const override { return w_.currentScreen(); }
  float scale() const override { return w_.backingScaleFactor(); }
  bool resizable() const override { return w_.resizable_; }
  // The native window learns of the change only through its size hints, so they are sent again.
  void setResizable(bool resizable) override {
    w_.resizable_ = resizable;
    w_.applySizeHints();
  }
  // The cached position changes before the server is asked, so that currentScreen already finds
  // the new output.
  void moveContent(double x, double y) override {
    {
      std::lock_guard lock(w_.rectMutex_);
      w_.contentRectCached_.x = x;
      w_.contentRectCached_.y = y;
    }
    float scale = w_.backingScaleFactor();
    if (w_.xWindow_) w_.xWindow_->setPosition(int32_t(std::lround(x * scale)), int32_t(std::lround(y * scale)));
  }
  void setFrame(const PimGraphicsRect &content) override { w_.setFrame(content); }
  void setBorderless(bool borderless) override {
    if (w_.xWindow_) w_.xWindow_->setBorderless(borderless);
    // The title is sent again with the returning frame, from the copy that setTitle keeps.
    if (!borderless) w_.setTitle(w_.titleBackup_);
  }
  bool windowManagerSupportsFullScreen() const override {
    return pim::display::Window::windowManagerSupportsFullScreen();
  }
  // The window must be open: isOpen has to be true before this is called.
  void requestSystemFullScreen(bool fullScreen, uint64_t outputId) override {
    w_.xWindow_->requestFullScreen(fullScreen, outputId);
  }
  void transitionFinished() override {
    // Marks the size as one to keep: a later aspect ratio then starts from the current width
    // instead of taking the ratio's numbers as the size.
    w_.userResizedWindow_ = true;
    w_.fireUpdatedWindow();
    w_.fireShowedWindow();
    w_.updateFullScreenMenu();
  }
  void stateChanged() override { w_.updateFullScreenMenu(); }

 private:
  PimGraphicsWindow &w_;
};

void PimGraphicsWindow_destroy(void *window) {
  PimApp_executeOnMainThread([window] { delete static_cast<PimGraphicsWindow *>(window); });
}

// Returns null when no native window can be opened. The order matters: the host comes before the
// full-screen object that refers to it, that object before applySizeHints, which asks for its
// state, and the native window before the layer.
PimGraphicsWindow *PimGraphicsWindow::make(const PimGraphicsLayer::Callbacks &callbacks) {
  int32_t originX = 0, originY = 0;
  pim::display::Window::primaryOrigin(&originX, &originY);
  float scale = pim::display::backingScale();
  // The origin is in pixels and the rectangle in points, hence the division; the size is given in
  // points already.
  PimGraphicsRect rect{originX / double(scale), originY / double(scale), double(PimGraphicsWindowDefaultWidth), 768};
  std::string error;
  auto native = pim::display::Window::make(originX, originY, uint32_t(std::lround(rect.width * scale)),
                                           uint32_t(std::lround(rect.height * scale)), &error);
  if (!native) {
    PIM_LOG("Error: Couldn't open a window: %s.", error.c_str());
    return nullptr;
  }
  pim::display::attachToEventLoop();
  std::unique_ptr<PimGraphicsWindow> window(new PimGraphicsWindow);
  static uint64_t serials = 0;  // main thread
  window->serial_ = ++serials;
  window->fullScreenHost_ = std::make_unique<FullScreenHost>(*window);
  window->fullScreen_ = PimFullScreen::make(*window->fullScreenHost_);
  window->xWindowId_ = native->id();
  window->xWindow_ = std::move(native);
  // Noted so that the Configured event for the first size is not taken for a resize by the user.
  window->noteRequestedSize(rect.width, rect.height);
  window->sizeHints_.minWidth = window->sizeHints_.minHeight = uint32_t(minimumContentSize);
  window->applySizeHints();
  char *name = PimApp_getName();
  window->setTitle(name ? name : "");
  std::free(name);
  window->backingScaleFactorCached_ = window->backingScaleFactor();
  // Set before the layer is made, so that the init callback can already ask the window for its
  // rectangle.
  window->contentRectCached_ = rect;
  window->contentView_ = std::make_unique<PimGraphicsView>(*window);
  auto layer = PimGraphicsLayer::make(*window, callbacks, window->backingScaleFactorCached_);
  layer->setContentsScale(window->backingScaleFactorCached_);
  window->contentView_->setLayer(layer);
  // Gives the layer its first bounds, which queues the first display pass.
  window->contentView_->attachToWindow(rect.width, rect.height);
  window->contentView_->applyCursor();
  PimGraphicsWindow *raw = window.get();
  // Events are let in only now because onEvent uses the view without checking for it. The raw
  // pointer holds as long as the native window, which the window owns and resets in close.
  raw->xWindow_->setEventHandler([raw](const pim::display::WindowEvent &event) { raw->onEvent(event); });
  raw->contentView_->attachInput(raw->xWindowId_, uint32_t(rect.width), uint32_t(rect.height));
  raw->initDrag();
  installQueries();
  PimGraphicsWindow_addToWindowList(raw);
  // From here the heap knows the window together with its destroy function, so the unique_ptr
  // gives up ownership on return.
  PimRegister(raw, PimGraphicsWindow_destroy);
  return window.release();
}

PimGraphicsWindow::~PimGraphicsWindow() {
  // Taken off the list first, so that nobody finds a window there that is half closed.
  PimGraphicsWindow_removeFromWindowList(this);
  close();
}

void PimGraphicsWindow::show() {
  if (!xWindow_) return;
  xWindow_->show();
  becomeMainWindow();
}

void PimGraphicsWindow::close() {
  // The owner and the destructor may both close the window; the second call does nothing.
  if (isClosed_) return;
  // The menu bar goes back to what it was; a running recording is completed, not lost, and
  // stays in the temporary folder.
  resignMainWindow();
  std::shared_ptr<PimWindowRecorder> running;
  {
    std::lock_guard lock(recordingMutex_);
    // Only the exchange happens under the lock. Finishing the movie may take long, and new frames
    // already find no recorder meanwhile.
    running = std::exchange(recorder_, nullptr);
  }
  if (running) {
    running->finish();  // a failure is logged, and what was written stays
    std::error_code missing;
    // exists is called with an error code so that a failing file system can't throw out of the
    // closing.
    if (std::filesystem::exists(running->path(), missing))
      PIM_LOG("The window closed while recording: the movie is at \"%s\".", running->path().c_str());
  }
  isClosed_ = true;
  // The layer's close waits for a frame in progress, so after it the draw queue no longer touches
  // the native window.
  if (contentView_ && contentView_->layer()) contentView_->layer()->close();
  closeDrag();
  pim::display::disableInput(xWindowId_);
  xWindow_.reset();  // after the layer: its EGL surface is gone first
}

PimGraphicsRect PimGraphicsWindow::contentRectCached() const {
  std::lock_guard lock(rectMutex_);
  return contentRectCached_;
}

PimGraphicsRect PimGraphicsWindow::pendingResize() const {
  std::lock_guard lock(rectMutex_);
  return pendingResize_;
}

void PimGraphicsWindow::fireUpdatedWindow() {
  // A local copy makes the check and the call use the same value, even if disableTriggers clears
  // the member in between.
  UpdatedWindowTrigger trigger = updatedWindow_;
  if (!trigger) return;
  PimRenderedLayers layers = PimRenderedLayers_makeEmpty();
  PimRenderedLayers_setWindow(layers, PimWindowReference_make(this));
  trigger(layers);
}

void PimGraphicsWindow::fireShowedWindow() {
  ShowedWindowTrigger trigger = showedWindow_;
  if (trigger) trigger(PimWindowReference_make(this));
}

// Works from any thread: the layer pointer is fetched on the main thread, and the shared copy
// keeps the layer alive for the call.
void PimGraphicsWindow::draw() {
  std::shared_ptr<PimGraphicsLayer> layer;
  PimApp_executeOnMainThread([&] { layer = contentView_->layer(); });
  if (layer) layer->draw();
}

void PimGraphicsWindow::enableUpdatedWindowTrigger(UpdatedWindowTrigger updatedWindow) {
  updatedWindow_ = updatedWindow;
  // Fires at once, so that the receiver learns of the window without waiting for its first change.
  fireUpdatedWindow();
  std::shared_ptr<PimGraphicsLayer> layer;
  PimApp_executeOnMainThread([&] { layer = contentView_->layer(); });
  if (layer) layer->enableTriggers();
}

void PimGraphicsWindow::enableShowedWindowTrigger(ShowedWindowTrigger showedWindow,
                                                  RequestedFrameTrigger requestedFrame) {
  showedWindow_ = showedWindow;
  fireShowedWindow();
  // Stored before the layer's enableTriggers, which reads it when called.
  requestedFrame_ = requestedFrame;
  std::shared_ptr<PimGraphicsLayer> layer;
  PimApp_executeOnMainThread([&] { layer = contentView_->layer(); });
  if (layer) layer->enableTriggers();
}

void PimGraphicsWindow::disableTriggers() {
  std::shared_ptr<PimGraphicsLayer> layer;
  PimApp_executeOnMainThread([&] { layer = contentView_->layer(); });
  if (layer) layer->disableTriggers();
  // The members are cleared only after the layer has stopped its display link, so a refresh under
  // way still finds its trigger.
  updatedWindow_ = nullptr;
  showedWindow_ = nullptr;
  requestedFrame_ = nullptr;
}

void PimGraphicsWindow::setTitle(const std::string &title) {
  titleBackup_ = title;
  if (xWindow_) xWindow_->setTitle(title);
}

// Works out the complete set of hints from the current state, so it has to be called again after
// any change to the aspect ratio, the resizable flag, the full-screen state or the scale.
void PimGraphicsWindow::applySizeHints() {
  if (!xWindow_) return;
  // A window manager that honours them would hold a kiosk window to its aspect or size rather
  // than the screen's; the drawing layer letterboxes instead. Leaving puts them back.
  if (fullScreen_->state() == PimFullScreen::State::KioskFullScreen) {
    xWindow_->setSizeHints({});
    return;
  }
  // Hints are in pixels.
  float scale = backingScaleFactor();
  pim::display::SizeHints hints = sizeHints_;
  hints.minWidth = uint32_t(std::lround(hints.minWidth * scale));
  hints.minHeight = uint32_t(std::lround(hints.minHeight * scale));
  hints.aspectWidth = aspectWidth_;
  hints.aspectHeight = aspectHeight_;
  if (!resizable_) {
    // While full screen is left, the window is still screen-sized: pin it to the size it goes
    // back to.
    PimGraphicsRect content = fullScreen_->state() == PimFullScreen::State::Leaving
                                  ? fullScreen_->contentRectWhenWindowed()
                                  : contentRectAsAsked();
    // Equal minimum and maximum fix the size: 800x600 points at scale 2 give 1600x1200 for both.
    hints.minWidth = hints.maxWidth = uint32_t(std::lround(content.width * scale));
    hints.minHeight = hints.maxHeight = uint32_t(std::lround(content.height * scale));
  }
  xWindow_->setSizeHints(hints);
}

// Doesn't note the size in requestedSizes_. A caller whose resize should not count as the user's
// calls noteRequestedSize first.
void PimGraphicsWindow::setContentSize(double width, double height) {
  if (!xWindow_) return;
  // X sizes are 16-bit and never 0.
  width = std::clamp(width, minimumContentSize, 32767.);
  height = std::clamp(height, minimumContentSize, 32767.);
  float scale = backingScaleFactor();
  uint32_t pixelWidth = uint32_t(std::lround(width * scale)), pixelHeight = uint32_t(std::lround(height * scale));
  {
    std::lock_guard lock(rectMutex_);
    // Recorded before the request goes out, so that the answer can't arrive first and leave a size
    // that is waited for in vain.
    sizeUnderWay_ = {pixelWidth, pixelHeight};
  }
  xWindow_->setContentSize(pixelWidth, pixelHeight);
}

// Only the size is replaced; the position is the one last cached. The pending size is kept in
// pixels and converted with the present scale.
PimGraphicsRect PimGraphicsWindow::contentRectAsAsked() const {
  float scale = backingScaleFactor();  // before the lock: it takes the display layer's
  std::lock_guard lock(rectMutex_);
  PimGraphicsRect content = contentRectCached_;
  if (sizeUnderWay_) {
    content.width = sizeUnderWay_->first / double(scale);
    content.height = sizeUnderWay_->second / double(scale);
  }
  return content;
}

// Sizes are kept in rounded pixels because Configured events report pixels and are compared for
// exact equality.
void PimGraphicsWindow::noteRequestedSize(double width, double height) {
  float scale = backingScaleFactor();
  std::lock_guard lock(rectMutex_);
  requestedSizes_.emplace_back(uint32_t(std::lround(width * scale)), uint32_t(std::lround(height * scale)));
  // X may skip a size when requests follow each other quickly: don't keep them forever.
  if (requestedSizes_.size() > 16) requestedSizes_.pop_front();
}

void PimGraphicsWindow::setProperties(PimList_PimWindowProperty properties) {
  if (!properties) return;
  PimListForeach_PimWindowProperty(properties, [this](PimWindowProperty property) {
    applyProperty(property);
    return true;
  });
}

void PimGraphicsWindow::applyProperty(const PimWindowProperty &property) {
  if (PimIsDebugEnabled()) {
    char *summary = PimWindowProperty_getSummary(property);
    PIM_LOG("%s", summary ? summary : "");
    std::free(summary);
  }
  switch (property.type) {
    case PimWindowProperty_Title:
      setTitle(property.title ? property.title : "");
      fireUpdatedWindow();
      break;
    case PimWindowProperty_FullScreen: {
      std::optional<pim::display::Output> target = PimScreen_getOutput(property.screen);
      // Full screen can't be entered without an output to fill, but leaving it needs none.
      if (property.fullScreen && !target) break;
      std::optional<pim::display::Output> current = currentScreen();
      uint64_t targetId = target ? target->id : 0, currentId = current ? current->id : 0;
      bool f = isFullScreen(), w = property.fullScreen;
      // Full screen moves if it is wanted on another output and starts or ends if the state
      // differs. A window that stays windowed is centred on the given screen. Full screen already
      // on the right output needs nothing.
      if (f && w && targetId != currentId) {
        fullScreen_->moveToScreen(target);
      } else if (f != w) {
        setFullScreen(w, target);
      } else if (!f && target) {
        centreOnWorkArea(*target);
      }
      break;
    }
    case PimWindowProperty_Position: {
      // In points from the primary output's top-left corner; pixels are converted.
      float scale = backingScaleFactor();
      double left = property.left, top = property.top;
      // At scale 2, 200 pixels become 100 points.
      if (property.unit == PimCoordinateUnit_Pixels) {
        left /= scale;
        top /= scale;
      }
      int32_t x = 0, y = 0;
      pim::display::Window::primaryOrigin(&x, &y);
      if (isFullScreen()) {
        // The screen-filling window stays where it is; the position is kept for when full screen
        // ends.
        fullScreen_->setWindowedPosition(x / double(scale) + left, y / double(scale) + top);
        break;
      }
      // The origin is in pixels and the offset in points: an origin of 1920 and a left of 100 at
      // scale 2 give 2120.
      if (xWindow_) xWindow_->setPosition(int32_t(std::lround(x + left * scale)), int32_t(std::lround(y + top * scale)));
      break;
    }
    case PimWindowProperty_Size: {
      // Remembered for scale changes: a size given in pixels keeps its pixels, one given in points
      // keeps its points.
      maintainsPixelSizeWhenBackingChanges_ = property.unit == PimCoordinateUnit_Pixels;
      double perUnit = property.unit == PimCoordinateUnit_Pixels ? backingScaleFactor() : 1;
      if (isFullScreen()) {
        // setContentSize isn't called on this path, so its limits are applied here.
        fullScreen_->setWindowedSize(std::clamp(property.width / perUnit, minimumContentSize, 32767.),
                                     std::clamp(property.height / perUnit, minimumContentSize, 32767.));
        break;
      }
      // X keeps the content's top-left corner on a resize. The configure event that follows is
      // handled as a user resize, as the window's size is the composition's choice.
      // Sizes below the minimum (a missing height is 0) take the minimum, as X refuses 0.
      setContentSize(property.width / perUnit, property.height / perUnit);
      break;
    }
    case PimWindowProperty_AspectRatio: {
      double r = property.aspectRatio;
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!(r >= 0.0001 && r <= 10000)) {
        PIM_LOG("Error: Couldn't change window aspect ratio to %g since it's unrealistically narrow.", r);
        break;
      }
      PimGraphicsRect content = contentRectCached();
      // The ratio is turned into whole numbers based on the current width: 1024 points with a
      // ratio of 2 give 1024:512. Width and height can then double as a size in points.
      setAspectRatio(uint32_t(std::trunc(content.width)), uint32_t(std::trunc(content.width / r)));
      break;
    }
    case PimWindowProperty_AspectRatioReset:
      unlockAspectRatio();
      break;
    case PimWindowProperty_Resizable:
      resizable_ = property.resizable;
      applySizeHints();
      break;
    case PimWindowProperty_Cursor:
      cursor_ = property.cursor;
      contentView_->applyCursor();
      break;
    case PimWindowProperty_Level: {
      bool known = false;
      pim::display::WindowLevel level = levelFor(property.level, &known);
      // A closed window or an unknown level leaves everything as it was.
      if (known && xWindow_) xWindow_->setLevel(level);
      break;
    }
    default:  // interactions aren't the window's
      break;
  }
}

void PimGraphicsWindow::setAspectRatio(uint32_t width, uint32_t height) {
  // The lower limit keeps both numbers above zero, so that 0 and 0 can mean no ratio and the
  // division below is defined.
  uint32_t w = std::max<uint32_t>(width, 5), h = std::max<uint32_t>(height, 5);
  if (w == aspectWidth_ && h == aspectHeight_) return;
  aspectWidth_ = w;
  aspectHeight_ = h;
  // The hints go out before the resize, so that the window manager doesn't hold the new size to
  // the old ratio.
  applySizeHints();
  if (isFullScreen()) {
    // The frame stays; the drawing layer letterboxes.
    fireUpdatedWindow();
    fireShowedWindow();
    return;
  }
  PimGraphicsRect live = contentRectCached();
  double a = double(w) / double(h);
  double tw = w, th = h;
  // After a resize by the user the width is kept and the height follows: 1000 points at 2:1 become
  // 1000x500. Otherwise the ratio's own numbers are the size.
  if (userResizedWindow_) {
    tw = live.width;
    th = live.width / a;
  }
  // The largest content that fits the visible part of the window's screen, less the frame.
  std::optional<pim::display::Output> screen = currentScreen();
  // The window's centre may lie on no output at all; the first one listed is used then.
  if (!screen) {
    pim::display::OutputList outputs = pim::display::getOutputs();
    if (outputs.ok && !outputs.outputs.empty()) screen = outputs.outputs.front();
  }
  if (screen) {
    pim::display::Area visible = pim::display::visibleArea(*screen);
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (xWindow_) xWindow_->frameExtents(&left, &right, &top, &bottom);
    float scale = backingScaleFactor();
    // The frame is subtracted in pixels before converting to points. The result is held at zero,
    // as the frame may be larger than the room there is.
    double mw = std::max(0., double(visible.width) - left - right) / scale;
    double mh = std::max(0., double(visible.height) - top - bottom) / scale;
    if (mw < tw || mh < th) {
      // The side that runs out first sets the size. With 1600x800 wanted and room for 1200x700,
      // the ratio 2 exceeds 1.71, so the width limits and the result is 1200x600.
      if (a >= mw / mh) {
        tw = mw;
        th = mw / a;
      } else {
        tw = a * mh;
        th = mh;
      }
    }
  }
  // Whole points, and at least the minimum even if the screen leaves no room.
  tw = std::max(std::trunc(tw), minimumContentSize);
  th = std::max(std::trunc(th), minimumContentSize);
  // Must come before setContentSize, so that the event that answers it finds the size in the list.
  noteRequestedSize(tw, th);
  {
    // The composition hears of the new size now, as the server may apply it later.
    std::lock_guard lock(rectMutex_);
    contentRectCached_.width = tw;
    contentRectCached_.height = th;
  }
  setContentSize(tw, th);
  contentView_->setFrameSize(tw, th);
  fireUpdatedWindow();
  fireShowedWindow();
}

void PimGraphicsWindow::centreOnWorkArea(const pim::display::Output &screen) {
  if (!xWindow_) return;
  // The frame is centred on the part of the screen that the window manager leaves to windows.
  pim::display::Area visible = pim::display::visibleArea(screen);
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  xWindow_->frameExtents(&left, &right, &top, &bottom);
  // Uses the size asked for, so that a resize still under way is centred with its final size.
  PimGraphicsRect content = contentRectAsAsked();
  float scale = backingScaleFactor();
  double frameWidth = content.width * scale + left + right, frameHeight = content.height * scale + top + bottom;
  // The frame is centred and its left and top borders are then added to get the content's corner.
  // For a visible width of 1920 from x 0, content 800 wide and borders of 2, the frame starts at
  // 558 and the content at 560.
  xWindow_->setPosition(int32_t(std::trunc(visible.x + visible.width * 0.5 - frameWidth * 0.5)) + int32_t(left),
                        int32_t(std::trunc(visible.y + visible.height * 0.5 - frameHeight * 0.5)) + int32_t(top));
}

void PimGraphicsWindow::unlockAspectRatio() {
  aspectWidth_ = aspectHeight_ = 0;
  applySizeHints();
}

void PimGraphicsWindow::scheduleResize(double width, double height) {
  if (PimIsDebugEnabled()) PIM_LOG("Requested to resize to %gx%g points.", width, height);
  if (leftMouseDown_) {
    if (PimIsDebugEnabled()) PIM_LOG("    The window is being dragged; deferring the resize.");
    std::lock_guard lock(rectMutex_);
    // A later request replaces an earlier one, so the release of the button performs just the
    // last.
    pendingResize_ = {0, 0, width, height};
    return;
  }
  if (PimIsDebugEnabled()) PIM_LOG("    The window is not being dragged; resizing now.");
  setContentSize(width, height);
}

void PimGraphicsWindow::onEvent(const pim::display::WindowEvent &event) {
  using Kind = pim::display::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::Configured: {
      float scale = backingScaleFactor();
      // Events report pixels; everything kept or compared as a rectangle is in points.
      PimGraphicsRect rect{event.x / double(scale), event.y / double(scale), event.width / double(scale),
                           event.height / double(scale)};
      PimGraphicsRect old;
      bool programmatic;
      {
        std::lock_guard lock(rectMutex_);
        old = contentRectCached_;
        contentRectCached_ = rect;
        // Only the exact size ends the wait. An event for an earlier request leaves the newer size
        // pending.
        if (sizeUnderWay_ == std::pair{uint32_t(event.width), uint32_t(event.height)}) sizeUnderWay_.reset();
        auto request = std::find(requestedSizes_.begin(), requestedSizes_.end(),
                                 std::pair{uint32_t(event.width), uint32_t(event.height)});
        programmatic = request != requestedSizes_.end();
        // Entries before the match belong to older requests that the server skipped, so they go
        // too. With 800x600, 900x600 and 1000x700 noted, an event for 900x600 leaves just
        // 1000x700.
        if (programmatic) requestedSizes_.erase(requestedSizes_.begin(), request + 1);
      }
      // Full-screen transitions resize the window themselves.
      PimGraphicsWindowDelegate::Outcome outcome =
          PimGraphicsWindowDelegate::configured({old, rect, programmatic, fullScreen_->isResizingWindow()});
      if (outcome.userResizedWindow) userResizedWindow_ = true;
      // The view is resized before the triggers fire, so that whoever they call finds the layer
      // with its new bounds.
      contentView_->setFrameSize(rect.width, rect.height);
      if (outcome.fireUpdatedWindow) fireUpdatedWindow();
      if (outcome.fireShowedWindow) fireShowedWindow();
      break;
    }
    case Kind::Exposed:
      // The window's pixels may be lost, so this goes past the throttle of draw().
      if (contentView_->layer()) contentView_->layer()->setNeedsDisplay();
      break;
    case Kind::ButtonPressed:
      if (event.button == 1) leftMouseDown_ = true;
      if (event.button == 3) rightMouseDown(event.x, event.y);
      break;
    case Kind::KeyPressed:
      onKeyDown(event.keysym, event.modifiers);
      break;
    case Kind::Focused:
      becomeMainWindow();
      break;
    case Kind::ButtonReleased: {
      if (event.button != 1) break;
      leftMouseDown_ = false;
      PimGraphicsRect pending = pendingResize();
      if (pending.width != 0 || pending.height != 0) {
        if (PimIsDebugEnabled()) PIM_LOG("The window drag has concluded; performing the deferred resize.");
        // Called before the lock below is taken, as setContentSize takes the same lock itself.
        setContentSize(pending.width, pending.height);
        std::lock_guard lock(rectMutex_);
        pendingResize_ = {};
      }
      break;
    }
    case Kind::StateChanged:
      // The window manager can change the state on its own, so the full-screen object follows what
      // is reported as well as what it asked for.
      fullScreen_->windowManagerReported(event.fullScreen);
      break;
    case Kind::CloseRequested:
      // Window managers give every window a close button; it ends the program the way SIGTERM
      // does, and the owner closes the window as the composition stops.
      requestClose();
      break;
    case Kind::Destroyed:
      // Another client destroyed it: nothing is left to draw into, so drawing stops now and
      // the window is closed.
      PIM_LOG("The window was destroyed by another program: closing it.");
      // The later close of the window calls this again, which does nothing the second time.
      if (contentView_->layer()) contentView_->layer()->close();
      requestClose();
      break;
  }
}

float PimGraphicsWindow::backingScaleFactor() const { return pim::display::backingScale(); }

// Called by the layer once the new scale is stored. Either the pixels stay and the points change,
// or the points stay and a new pixel size is requested.
void PimGraphicsWindow::backingScaleChanged(float old, float current) {
  PimGraphicsRect content = contentRectCached();
  if (maintainsPixelSizeWhenBackingChanges_) {
    // The X window keeps its pixels, so its size in points follows the scale.
    std::lock_guard lock(rectMutex_);
    // Going from scale 1 to 2 gives a ratio of 0.5, so 800x600 points become 400x300 and the
    // position halves as well.
    double ratio = double(old) / double(current);
    contentRectCached_ = {content.x * ratio, content.y * ratio, content.width * ratio, content.height * ratio};
  } else {
    // The size in points is unchanged but its pixels are not, so the resulting event must be
    // recognised as the program's own.
    noteRequestedSize(content.width, content.height);
    setContentSize(content.width, content.height);
  }
  // The hints are in pixels and therefore depend on the scale, even when the window's size does
  // not.
  applySizeHints();
}

void PimGraphicsWindow::keyDown(uint32_t keysym) {
  // Outside full screen the key has no effect here.
  if (keysym == escapeKeysym && isFullScreen()) leaveFullScreen();
}

std::optional<pim::display::Output> PimGraphicsWindow::currentScreen() const {
  PimGraphicsRect content = contentRectCached();
  float scale = backingScaleFactor();
  // The centre decides which output counts. Left and top edges belong to an output and right and
  // bottom edges don't, so a centre on the border of two neighbours matches one of them. A centre
  // outside every output gives no result.
  double cx = (content.x + content.width * 0.5) * scale, cy = (content.y + content.height * 0.5) * scale;
  for (pim::display::Output &output : pim::display::getOutputs().outputs)
    if (cx >= output.x && cx < output.x + double(output.width) && cy >= output.y &&
        cy < output.y + double(output.height))
      return output;
  return std::nullopt;
}

void PimGraphicsWindow::setFrame(const PimGraphicsRect &content) {
  {
    // The composition hears of the new frame now, as the server may apply it later.
    std::lock_guard lock(rectMutex_);
    contentRectCached_ = content;
    // A size still under way belongs to an older request and would otherwise override the new
    // frame in contentRectAsAsked.
    sizeUnderWay_.reset();
  }
  float scale = backingScaleFactor();
  // Width and height are held to at least one pixel after rounding, as X refuses a size of 0.
  if (xWindow_)
    xWindow_->setFrame(int32_t(std::lround(content.x * scale)), int32_t(std::lround(content.y * scale)),
                       uint32_t(std::max(std::lround(content.width * scale), 1L)),
                       uint32_t(std::max(std::lround(content.height * scale), 1L)));
  // The layer follows at once and doesn't wait for the Configured event, whose equal size then
  // causes no further redraw.
  contentView_->setFrameSize(content.width, content.height);
}
