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
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/PimFullScreen.h"
#include "library/PimGraphicsLayer.h"
#include "library/PimGraphicsRect.h"
#include "library/PimGraphicsView.h"
#include "library/PimRenderedLayers.h"
#include "library/PimTriggerSet.h"
#include "library/PimWindowRecorder.h"
#include "platform/app/PimApp.h"
#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayDrop.h"
#include "platform/display/PimDisplayWindow.h"
#include "type/PimDragEvent.h"
#include "type/PimCursor.h"
#include "type/PimReal.h"
#include "type/PimWindowReference.h"
#include "type/list/PimList_PimWindowProperty.h"

// The heap deallocator of windows: deletes the window on the main thread.
void PimGraphicsWindow_destroy(void *window);

class PimGraphicsWindow;
// The process's list of windows, main thread; kept by the window itself.
void PimGraphicsWindow_addToWindowList(PimGraphicsWindow *window);
void PimGraphicsWindow_removeFromWindowList(PimGraphicsWindow *window);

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

  // Full screen (PimFullScreen.h). isFullScreen may be called from any thread; the rest run on
  // the main thread. The window manager's full-screen state is the system's mode; a borderless
  // window covering its screen is the kiosk mode. Without a screen, the window's current one.
  bool isFullScreen() const { return fullScreen_->isFullScreen(); }
  void setFullScreen(bool wantFullScreen, std::optional<pim::display::Output> screen) {
    fullScreen_->set(wantFullScreen, std::move(screen));
  }
  void toggleFullScreen() { setFullScreen(!isFullScreen(), std::nullopt); }
  void leaveFullScreen() { setFullScreen(false, std::nullopt); }
  // Escape (X keysym 0xff1b) leaves full screen; other keys do nothing.
  void keyDown(uint32_t keysym);
  // The application's presentation options (PimApp.h): recorded only, nothing to hide on Linux.
  void setFullScreenPresentation(bool fullScreen) { PimFullScreen::setPresentation(fullScreen); }
  static uint32_t presentationOptions() { return PimApp_getPresentationOptions(); }
  static void setSystemFullScreenMode(std::optional<bool> system) { PimFullScreen::setSystemMode(system); }
  static void setFullScreenTransitionTimeout(std::chrono::milliseconds timeout) {
    PimFullScreen::setTransitionTimeout(timeout);
  }
  bool isInSystemFullScreenMode() const { return fullScreen_->isInSystemMode(); }
  bool isTransitioningFullScreen() const { return fullScreen_->isTransitioning(); }
  PimGraphicsRect contentRectWhenWindowed() const { return fullScreen_->contentRectWhenWindowed(); }

  // Menus and recording (PimGraphicsWindowMenus.cpp), on the main thread unless noted. While
  // the window is main its File, View and Window menus are the application's; they give the
  // previous menu back when it resigns or closes.
  void becomeMainWindow();
  void resignMainWindow();
  bool isMainWindow() const;
  void updateFullScreenMenu();
  void updateUI();
  void toggleRecording();
  void stopRecording();
  void promptToSaveMovie();
  // The close button, Ctrl+Q, or another client destroying the window: a recording is stopped
  // and offered for saving first, then the program ends. Nothing while a panel shows.
  void requestClose();
  void iconify();
  void toggleMaximized();
  void cycleWindows();  // makes the next graphics window of the process main
  // The running recorder, or null; any thread (the drawing layer hands it each frame).
  std::shared_ptr<PimWindowRecorder> recorder() const;
  // Where the running or last recording is written; empty when none.
  std::string temporaryMovieURL() const;
  // The recording item's and the full-screen item's titles as they read now.
  std::string recordMenuItemTitle() const;
  // Where temporary movies go; the system's temporary folder unless set (tests).
  static void setTemporaryDirectory(std::optional<std::string> directory);
  // The windows of the process, in the order they were made; main thread.
  static const std::vector<PimGraphicsWindow *> &allWindows();

  PimGraphicsView &contentView() { return *contentView_; }
  uint64_t xWindow() const { return xWindowId_; }
  pim::display::Window *nativeWindow() { return xWindow_.get(); }  // null once closed
  PimCursor cursor() const { return cursor_; }
  // Pixels per point: the display's, from the X resources' Xft.dpi.
  float backingScaleFactor() const;
  float backingScaleFactorCached() const { return backingScaleFactorCached_; }
  void setBackingScaleFactorCached(float factor) { backingScaleFactorCached_ = factor; }
  // The display's scale went from old to current: the window keeps its size in points, or in
  // pixels when its last size was given in pixels.
  void backingScaleChanged(float old, float current);
  bool maintainsPixelSizeWhenBackingChanges() const { return maintainsPixelSizeWhenBackingChanges_; }
  bool userResizedWindow() const { return userResizedWindow_; }
  // The locked content aspect ratio, (0, 0) when none; main thread.
  std::pair<uint32_t, uint32_t> contentAspectRatio() const { return {aspectWidth_, aspectHeight_}; }
  // Whether the windowed window is resizable (the style mask's resizable bit when windowed).
  bool resizableWhenWindowed() const { return isFullScreen() ? fullScreen_->resizableWhenWindowed() : resizable_; }
  bool leftMouseDown() const { return leftMouseDown_; }
  // Content in points, root-window coordinates; read from any thread.
  PimGraphicsRect contentRectCached() const;
  PimGraphicsRect pendingResize() const;

  // Fire the triggers on the calling thread.
  void fireUpdatedWindow();
  void fireShowedWindow();

  // File drags (PimGraphicsWindowDrag.cpp). The four sets are always added and removed
  // together; without any, the window takes no drags. The sets fire on the main thread.
  using DragCallback = void (*)(PimDragEvent);
  void addDragCallbacks(DragCallback entered, DragCallback movedTo, DragCallback completed, DragCallback exited);
  void removeDragCallbacks(DragCallback entered, DragCallback movedTo, DragCallback completed, DragCallback exited);
  // Main thread: the event for a drag now over the window; false when there is nothing to report.
  bool makeDragEvent(PimDragEvent *event, const pim::display::DropEvent &sender);
  // The window reference's queries that the window's input answers.
  static void addInputQueries(struct PimWindowQueries &queries);

 private:
  PimGraphicsWindow() = default;
  void onEvent(const pim::display::WindowEvent &event);
  void applyProperty(const struct PimWindowProperty &property);
  void applySizeHints();
  void setContentSize(double width, double height);
  std::optional<pim::display::Output> currentScreen() const;
  void setFrame(const PimGraphicsRect &content);
  void centreOnWorkArea(const pim::display::Output &screen);
  // The content as it will be once the size last asked for has come: the size hints and full
  // screen go by it.
  PimGraphicsRect contentRectAsAsked() const;
  void initDrag();
  void closeDrag();
  int draggingEntered(const pim::display::DropEvent &sender);
  int draggingUpdated(const pim::display::DropEvent &sender);
  bool performDragOperation(const pim::display::DropEvent &sender);
  void draggingExited(const pim::display::DropEvent &sender);
  void onKeyDown(uint32_t keysym, uint32_t modifiers);
  void rightMouseDown(int32_t x, int32_t y);
  void installMenus();
  void forgetMenus();
  void saveMovieFrom(const std::string &from);

  // Full screen: the machine and what it does to this window; they go last.
  class FullScreenHost;
  std::unique_ptr<FullScreenHost> fullScreenHost_;
  std::shared_ptr<PimFullScreen> fullScreen_;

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
  void noteRequestedSize(double width, double height);  // points

  // Tells this window from a later one at the same address: blocks queued for later find the
  // window by this number, null once it has gone.
  uint64_t serial_ = 0;
  static PimGraphicsWindow *withSerial(uint64_t serial);

  std::atomic<UpdatedWindowTrigger> updatedWindow_{nullptr};
  std::atomic<ShowedWindowTrigger> showedWindow_{nullptr};
  std::atomic<RequestedFrameTrigger> requestedFrame_{nullptr};

  using DragTriggerSet = PimTriggerSet<PimDragEvent, void *>;
  std::unique_ptr<DragTriggerSet> dragEntered_, dragMovedTo_, dragCompleted_, dragExited_;
  // Menus: main thread only.
  std::shared_ptr<PimMenu> oldMenu_;
  std::shared_ptr<PimMenu> installedMenu_;  // ours, while installed
  std::shared_ptr<PimMenu> fileMenu_;       // holds the recording item, its first
  bool isMain_ = false;
  // Recording: written on the main thread, read by the drawing layer's queue.
  mutable std::mutex recordingMutex_;
  std::shared_ptr<PimWindowRecorder> recorder_;
  std::string temporaryMovieURL_;

  mutable std::mutex rectMutex_;  // the rectangles are read from other threads
  PimGraphicsRect contentRectCached_;
  PimGraphicsRect pendingResize_;
  // The pixel size last asked of the server, until a configure event brings it.
  std::optional<std::pair<uint32_t, uint32_t>> sizeUnderWay_;
};
