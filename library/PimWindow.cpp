#include "library/PimWindow.h"

#include <chrono>
#include <memory>
#include <utility>

#include "platform/app/PimApp.h"
#include "platform/core/PimCompositionState.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/core/PimEventLoop.h"
#include "platform/display/PimDisplay.h"
#include "platform/dispatch/PimDispatch.h"

const char *PimWindow__moduleDetails =
    R"json({"title":"PimWindow","dependencies":["AppKit.framework","PimGraphicsWindow","PimWindowTextInternal"]})json";

namespace {

// Opacity steps of a fade; X has no animator, so the main queue plays it.
constexpr int fadeSteps = 10;

struct Fade {
  PimGraphicsWindow *window;
  double from, to;
  bool held;  // the fade holds a reference; else it checks the window is still live
  std::function<void()> completion;
  int step = 0;
};

void setOpacity(PimGraphicsWindow *window, double opacity) {
  if (auto *native = window->nativeWindow()) native->setOpacity(opacity);
}

// Main thread.
void runFadeStep(const std::shared_ptr<Fade> &fade) {
  // Windows are deleted on the main thread, after the heap forgets them: a live one stays
  // alive for this step.
  if (!fade->held && !PimHeap_isLive(fade->window, PimGraphicsWindow_destroy)) return;
  ++fade->step;
  setOpacity(fade->window, fade->from + (fade->to - fade->from) * fade->step / fadeSteps);
  if (fade->step < fadeSteps) {
    auto delay = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(PimApp_windowFadeSeconds / fadeSteps));
    dispatch::asyncAfter(dispatch::mainQueue(), delay, [fade] { runFadeStep(fade); });
  } else if (fade->completion) {
    fade->completion();
  }
}

void startFade(PimGraphicsWindow *window, double from, double to, bool held, std::function<void()> completion) {
  auto fade = std::make_shared<Fade>(Fade{window, from, to, held, std::move(completion)});
  setOpacity(window, from);
  runFadeStep(fade);
}

// The blocking calls would wait for themselves on the main thread.
bool refuseOnMainThread(const char *function) {
  if (!dispatch::isMainThread()) return false;
  PIM_LOG("Error: %s must not be called on the main thread.", function);
  return true;
}

}  // namespace

PimWindowOpenGl PimWindowOpenGl_make(PimGraphicsLayer_InitCallback initCallback,
                                     PimGraphicsLayer_UpdateBackingCallback updateBackingCallback,
                                     PimGraphicsLayer_ResizeCallback resizeCallback,
                                     PimGraphicsLayer_DrawCallback drawCallback, void *userData) {
  if (refuseOnMainThread("PimWindowOpenGl_make")) return nullptr;
  // Copied here so that the main thread never reads this thread's storage.
  PimCompositionState *state = pimCopyCompositionStateFromThreadLocalStorage();
  PimGraphicsWindow *window = nullptr;
  dispatch::sync(dispatch::mainQueue(), [&] {
    if (state) pimAddCompositionStateToThreadLocalStorage(state);
    PimApp_init(true);
    PimGraphicsLayer::Callbacks callbacks;
    callbacks.init = initCallback;
    callbacks.updateBacking = updateBackingCallback;
    callbacks.resize = resizeCallback;
    callbacks.draw = drawCallback;
    callbacks.userData = userData;
    window = PimGraphicsWindow::make(callbacks);
    if (window) {
      setOpacity(window, 0);
      window->show();
      startFade(window, 0, 1, false, nullptr);
    } else if (pim::display::connectionNumber() < 0) {
      // No display (unset, unreachable or gone; already logged): the window is the program's
      // picture, so the program ends rather than run on for nobody.
      PimEventLoop_requestTermination(1);
    }
    if (state) pimRemoveCompositionStateFromThreadLocalStorage();
  });
  if (state) pimFreeCompositionState(state);
  return window;
}

void PimWindowOpenGl_destroy(void *window) { PimGraphicsWindow_destroy(window); }

void PimWindowOpenGl_enableTriggers(PimWindowOpenGl window, PimGraphicsWindow::UpdatedWindowTrigger updatedWindow) {
  if (window) window->enableUpdatedWindowTrigger(updatedWindow);
}

void PimWindowOpenGl_enableTriggers_deprecated(PimWindowOpenGl window,
                                               PimGraphicsWindow::ShowedWindowTrigger showedWindow,
                                               PimGraphicsWindow::RequestedFrameTrigger requestedFrame) {
  if (window) window->enableShowedWindowTrigger(showedWindow, requestedFrame);
}

void PimWindowOpenGl_disableTriggers(PimWindowOpenGl window) {
  if (window) window->disableTriggers();
}

void PimWindowOpenGl_redraw(PimWindowOpenGl window) {
  if (window) window->draw();
}

void PimWindowOpenGl_setProperties(PimWindowOpenGl window, PimList_PimWindowProperty description) {
  if (!window || refuseOnMainThread("PimWindowOpenGl_setProperties")) return;
  dispatch::sync(dispatch::mainQueue(), [&] { window->setProperties(description); });
}

// The caller may let the window go before the queued block runs: the block holds it.
void PimWindowOpenGl_setAspectRatio(PimWindowOpenGl window, uint32_t width, uint32_t height) {
  if (!window) return;
  PimRetain(window);
  dispatch::async(dispatch::mainQueue(), [window, width, height] {
    window->setAspectRatio(width, height);
    PimRelease(window);
  });
}

void PimWindowOpenGl_unlockAspectRatio(PimWindowOpenGl window) {
  if (!window) return;
  PimRetain(window);
  dispatch::async(dispatch::mainQueue(), [window] {
    window->unlockAspectRatio();
    PimRelease(window);
  });
}

void PimWindowOpenGl_close(PimWindowOpenGl window, std::function<void()> done) {
  if (!window) {
    if (done) done();
    return;
  }
  if (refuseOnMainThread("PimWindowOpenGl_close")) return;
  PimRetain(window);
  auto closeWindow = [window, done = std::move(done)] {
    window->close();
    PimRelease(window);
    if (done) done();
  };
  dispatch::sync(dispatch::mainQueue(), [&] {
    // A recording is finished before this returns: the program may end right after the
    // composition stops, before a fade would have run. A destroyed window can't fade.
    pim::display::Window *native = window->nativeWindow();
    if (window->isFullScreen() || window->recorder() || !native || native->isDestroyed())
      closeWindow();
    else
      startFade(window, 1, 0, true, closeWindow);
  });
}
