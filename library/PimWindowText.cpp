/*
 * Moves the work on a console window from the caller's thread to the main thread. Making, changing
 * triggers and closing block on the main queue, so they refuse to run on the main thread, where
 * waiting for its own queue would deadlock; an appended line is queued and the call returns at
 * once. The window lives by its heap count: a queued append and the fade-out each retain it, while
 * the fade-in only checks that it is still live.
 */
#include "library/PimWindowText.h"

#include <chrono>
#include <memory>
#include <string>

#include "library/PimWindowTextInternal.h"
#include "platform/app/PimApp.h"
#include "platform/core/PimCompositionState.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"

namespace {

constexpr int fadeSteps = 10;

bool refuseOnMainThread(const char *function) {
  if (!dispatch::isMainThread()) return false;
  PIM_LOG("Error: %s must not be called on the main thread.", function);
  return true;
}

// Main thread: steps the opacity, then runs the completion; a window already forgotten by the
// heap (and so being deleted) ends the fade unless the fade holds it.
void fade(PimWindowText window, double from, double to, bool held, std::function<void()> completion, int step = 0) {
  if (!held && !PimHeap_isLive(window, PimWindowText_destroy)) return;
  // Linear in step: fading from 1 to 0, step 3 gives 1 + (0 - 1) * 3 / 10 = 0.7, and step 10 lands
  // on the target.
  window->setOpacity(from + (to - from) * step / fadeSteps);
  if (step < fadeSteps) {
    auto delay = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(PimApp_windowFadeSeconds / fadeSteps));
    // Everything is captured by value, since this call has returned by the time the next step
    // runs.
    dispatch::asyncAfter(dispatch::mainQueue(), delay, [=] { fade(window, from, to, held, completion, step + 1); });
  } else if (completion) {
    completion();
  }
}

}  // namespace

PimWindowText PimWindowText_make(void) {
  if (refuseOnMainThread("PimWindowText_make")) return nullptr;
  PimCompositionState *state = pimCopyCompositionStateFromThreadLocalStorage();
  PimWindowText window = nullptr;
  dispatch::sync(dispatch::mainQueue(), [&] {
    // The composition state is per thread, so the main thread borrows the caller's copy for this
    // block and drops it before the copy is freed below.
    if (state) pimAddCompositionStateToThreadLocalStorage(state);
    PimApp_init(true);
    window = PimWindowTextInternal::make();
    if (window) {
      window->setOpacity(0);
      // Registered before the fade, whose first step runs right here and stops if the heap doesn't
      // know the window.
      PimRegister(window, PimWindowText_destroy);
      fade(window, 0, 1, false, nullptr);
    }
    if (state) pimRemoveCompositionStateFromThreadLocalStorage();
  });
  if (state) pimFreeCompositionState(state);
  return window;
}

void PimWindowText_destroy(void *window) {
  PimApp_executeOnMainThread([window] { delete static_cast<PimWindowTextInternal *>(window); });
}

void PimWindowText_enableTriggers(PimWindowText window, void (*typedLine)(PimText), void (*typedWord)(PimText),
                                  void (*typedCharacter)(PimText)) {
  if (!window || refuseOnMainThread("PimWindowText_enableTriggers")) return;
  dispatch::sync(dispatch::mainQueue(), [&] { window->enableTriggers(typedLine, typedWord, typedCharacter); });
}

void PimWindowText_disableTriggers(PimWindowText window) {
  if (!window || refuseOnMainThread("PimWindowText_disableTriggers")) return;
  dispatch::sync(dispatch::mainQueue(), [&] { window->disableTriggers(); });
}

// The block holds the window and its own copy of the text: the caller may let both go.
void PimWindowText_appendLine(PimWindowText window, PimText text) {
  if (!window) return;
  PimRetain(window);
  dispatch::async(dispatch::mainQueue(), [window, line = std::string(text ? text : "")] {
    window->appendLine(line.c_str());
    PimRelease(window);
  });
}

void PimWindowText_clear(PimWindowText window) {
  if (window) PimApp_executeOnMainThread([window] { window->clear(); });
}

void PimWindowText_close(PimWindowText window) {
  if (!window || refuseOnMainThread("PimWindowText_close")) return;
  // Keeps the window alive through the fade, as the caller may release its own count once this
  // returns. closeWindow gives this count back, on either path below.
  PimRetain(window);
  auto closeWindow = [window] {
    window->close();
    PimRelease(window);
  };
  // When fading, this waits for the first step only; the window closes after the last one.
  dispatch::sync(dispatch::mainQueue(), [&] {
    if (window->isFullScreen())
      closeWindow();
    else
      fade(window, 1, 0, true, closeWindow);
  });
}
