#pragma once
// The window in which the composition's frames appear: an X window with its EWMH hints, its
// content view and drawing layer, its triggers and the window settings of a description.
//
//   PimGraphicsWindow *w = PimGraphicsWindow::make(callbacks);   // main thread; heap count 0
//   PimRetain(w);
//   w->enableUpdatedWindowTrigger(onUpdated);                     // fires once at once
//   PimApp_executeOnMainThread([&] { w->setProperties(description); });
//   w->disableTriggers(); PimApp_executeOnMainThread([&] { w->close(); }); PimRelease(w);
//
// Elsewhere the window is a PimWindowReference: the object's own address, registered with the
// heap under PimGraphicsWindow_destroy, whose queries this module installs.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "library/PimGraphicsLayer.h"
#include "library/PimGraphicsView.h"
#include "platform/display/PimDisplayWindow.h"
#include "type/PimCursor.h"
#include "type/PimReal.h"
#include "type/PimWindowReference.h"
#include "type/list/PimList_PimWindowProperty.h"

// Rendered layers belong to their own module; the window only makes an empty one that names it.
typedef struct PimRenderedLayers_struct *PimRenderedLayers;
PimRenderedLayers PimRenderedLayers_makeEmpty(void);
void PimRenderedLayers_setWindow(PimRenderedLayers layers, PimWindowReference window);

// The heap deallocator of windows: deletes the window on the main thread.
void PimGraphicsWindow_destroy(void *window);

struct PimGraphicsRect {
  double x = 0, y = 0, width = 0, height = 0;  // points; origin the content's top-left, y down
  bool operator==(const PimGraphicsRect &) const = default;
};

class PimGraphicsWindow {
 public:
  using UpdatedWindowTrigger = void (*)(PimRenderedLayers);
  using ShowedWindowTrigger = void (*)(PimWindowReference);
  using RequestedFrameTrigger = void (*)(PimReal);

  // Main thread. A new window, not yet shown, registered with the heap at count 0; null
  // (logged) without a display. Calls the init callback before it returns.
  static PimGraphicsWindow *make(const PimGraphicsLayer::Callbacks &callbacks);
  ~PimGraphicsWindow();
  PimGraphicsWindow(const PimGraphicsWindow &) = delete;
  PimGraphicsWindow &operator=(const PimGraphicsWindow &) = delete;

  // Main thread: maps the window.
  void show();
  // Main thread: drawing stops and the X window goes; the object stays for its holders.
  void close();
  bool isClosed() const { return isClosed_; }

  // Any thread.
  void draw();
  void enableUpdatedWindowTrigger(UpdatedWindowTrigger updatedWindow);
  void enableShowedWindowTrigger(ShowedWindowTrigger showedWindow, RequestedFrameTrigger requestedFrame);
  void disableTriggers();
  RequestedFrameTrigger requestedFrame() const { return requestedFrame_; }

  // Main thread.
  void setProperties(PimList_PimWindowProperty properties);
  void setTitle(const std::string &title);
  const std::string &title() const { return titleBackup_; }
  void setAspectRatio(uint32_t width, uint32_t height);
  void unlockAspectRatio();
  void scheduleResize(double width, double height);
  bool isFullScreen() const { return false; }  // full screen comes with its own module

  PimGraphicsView &contentView() { return *contentView_; }
  uint64_t xWindow() const { return xWindowId_; }
  pim::display::Window *nativeWindow() { return xWindow_.get(); }  // null once closed
  PimCursor cursor() const { return cursor_; }
  float backingScaleFactor() const { return 1; }  // X11 has one scale: points are pixels
  float backingScaleFactorCached() const { return backingScaleFactorCached_; }
  void setBackingScaleFactorCached(float factor) { backingScaleFactorCached_ = factor; }
  bool maintainsPixelSizeWhenBackingChanges() const { return maintainsPixelSizeWhenBackingChanges_; }
  bool userResizedWindow() const { return userResizedWindow_; }
  bool leftMouseDown() const { return leftMouseDown_; }
  // Content in points, root-window coordinates; read from any thread.
  PimGraphicsRect contentRectCached() const;
  PimGraphicsRect pendingResize() const;

  // Fire the triggers on the calling thread.
  void fireUpdatedWindow();
  void fireShowedWindow();

 private:
  PimGraphicsWindow() = default;
  void onEvent(const pim::display::WindowEvent &event);
  void applyProperty(const struct PimWindowProperty &property);
  void applySizeHints();
  void setContentSize(double width, double height);

  std::unique_ptr<pim::display::Window> xWindow_;
  uint64_t xWindowId_ = 0;
  std::unique_ptr<PimGraphicsView> contentView_;
  bool isClosed_ = false;
  bool userResizedWindow_ = false;
  bool maintainsPixelSizeWhenBackingChanges_ = false;
  bool leftMouseDown_ = false;
  float backingScaleFactorCached_ = 1;
  PimCursor cursor_ = PimCursor_Pointer;
  std::string titleBackup_;
  pim::display::SizeHints sizeHints_;
  bool resizable_ = true;
  uint32_t aspectWidth_ = 0, aspectHeight_ = 0;
  // The sizes the window gave itself (its first size, the aspect lock's), oldest first, under
  // rectMutex_: their configure events, which may arrive late, aren't user resizes.
  std::deque<std::pair<uint32_t, uint32_t>> requestedSizes_;
  void noteRequestedSize(uint32_t width, uint32_t height);

  std::atomic<UpdatedWindowTrigger> updatedWindow_{nullptr};
  std::atomic<ShowedWindowTrigger> showedWindow_{nullptr};
  std::atomic<RequestedFrameTrigger> requestedFrame_{nullptr};

  mutable std::mutex rectMutex_;  // the rectangles are read from other threads
  PimGraphicsRect contentRectCached_;
  PimGraphicsRect pendingResize_;
};
