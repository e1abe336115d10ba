// The graphics window's File, View and Window menus, and movie recording.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "library/PimGraphicsWindow.h"
#include "platform/app/PimAppMenus.h"
#include "platform/app/PimAppPanels.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimLog.h"

namespace {

// updateFullScreenMenu finds its item by this pair of tags, so installMenus has to put the same
// two on the View menu and its item.
constexpr int viewMenuTag = 1000;
constexpr int fullScreenItemTag = 1001;
constexpr uint32_t f11Keysym = 0xffc8;

// Built at first use, so it doesn't depend on the order in which other static objects start. The
// pointers are bare, and their order is the one cycleWindows follows.
std::vector<PimGraphicsWindow *> &windows() {
  static std::vector<PimGraphicsWindow *> list;  // main thread only
  return list;
}

std::mutex temporaryDirectoryMutex;
std::optional<std::string> temporaryDirectoryOverride;

// The fallback is also fetched under the lock, which isn't recursive: it mustn't lead back to
// setTemporaryDirectory.
std::string temporaryDirectory() {
  std::lock_guard lock(temporaryDirectoryMutex);
  return temporaryDirectoryOverride ? *temporaryDirectoryOverride : PimApp_temporaryDirectory();
}

// The name is a heap string that the caller frees; a missing one becomes empty text.
std::string applicationName() {
  char *name = PimApp_getName();
  std::string text = name ? name : "";
  std::free(name);
  return text;
}

}  // namespace

const std::vector<PimGraphicsWindow *> &PimGraphicsWindow::allWindows() { return windows(); }

void PimGraphicsWindow_addToWindowList(PimGraphicsWindow *window) { windows().push_back(window); }

// Removes each entry equal to the window, and does nothing when there is none.
void PimGraphicsWindow_removeFromWindowList(PimGraphicsWindow *window) { std::erase(windows(), window); }

// Null once the window has left the list, which makes a late menu choice do nothing instead of
// reaching a dead object.
PimGraphicsWindow *PimGraphicsWindow::withSerial(uint64_t serial) {
  for (PimGraphicsWindow *window : windows())
    if (window->serial_ == serial) return window;
  return nullptr;
}

// No value brings back the application's own directory. A recording under way keeps the path it
// started with.
void PimGraphicsWindow::setTemporaryDirectory(std::optional<std::string> directory) {
  std::lock_guard lock(temporaryDirectoryMutex);
  temporaryDirectoryOverride = std::move(directory);
}

// Menus.

void PimGraphicsWindow::becomeMainWindow() {
  if (isClosed_) return;
  // Repeated calls, such as one per right click, leave the menus as they are. Comparing with the
  // application's current menu notices when something else has replaced this window's.
  if (isMain_ && installedMenu_ && PimApp_getMenu() == installedMenu_) return;
  // The others resign first, so that their saved menu is back before this window saves the current
  // one. With A main over menu M, B's turn restores M and then keeps M; otherwise B would later
  // bring back A's menus.
  for (PimGraphicsWindow *other : windows())
    if (other != this && other->isMain_) other->resignMainWindow();
  if (isMain_) forgetMenus();
  isMain_ = true;
  if (!isInSystemFullScreenMode()) setFullScreenPresentation(isFullScreen());
  installMenus();
  // installMenus leaves the full-screen and recording titles empty; these two calls fill them, so
  // they have to follow it.
  updateFullScreenMenu();
  updateUI();
}

// Does nothing for a window that isn't main, so it can't put its old menu over another window's.
void PimGraphicsWindow::resignMainWindow() {
  if (!isMain_) return;
  isMain_ = false;
  forgetMenus();
}

bool PimGraphicsWindow::isMainWindow() const { return isMain_; }

// Clearing installedMenu_ makes a second call harmless. fileMenu_ stays, so the recording title
// can still be updated and read.
void PimGraphicsWindow::forgetMenus() {
  if (installedMenu_) PimApp_setMenu(std::move(oldMenu_));
  oldMenu_ = nullptr;
  installedMenu_ = nullptr;
}

// Overwrites oldMenu_, so an earlier installation has to be undone by forgetMenus first.
void PimGraphicsWindow::installMenus() {
  // The actions may run after the window has gone (a popup's choice is queued).
  auto action = [serial = serial_](void (PimGraphicsWindow::*method)()) {
    return [serial, method] {
      if (PimGraphicsWindow *window = withSerial(serial)) (window->*method)();
    };
  };
  fileMenu_ = std::make_shared<PimMenu>();
  fileMenu_->title = "File";
  // This item has to stay first: updateUI and recordMenuItemTitle take the front of the list.
  fileMenu_->items.push_back(PimMenuItem{"", "e", true, true, action(&PimGraphicsWindow::toggleRecording), nullptr});

  auto viewMenu = std::make_shared<PimMenu>();
  viewMenu->title = "View";
  viewMenu->items.push_back(
      PimMenuItem{"", "f", true, false, action(&PimGraphicsWindow::toggleFullScreen), nullptr, fullScreenItemTag});

  auto windowMenu = std::make_shared<PimMenu>();
  windowMenu->title = "Window";
  windowMenu->items.push_back(PimMenuItem{"Minimize", "m", true, false, action(&PimGraphicsWindow::iconify), nullptr});
  windowMenu->items.push_back(
      PimMenuItem{"Zoom", "", false, false, action(&PimGraphicsWindow::toggleMaximized), nullptr});
  windowMenu->items.push_back(
      PimMenuItem{"Cycle Through Windows", "`", true, false, action(&PimGraphicsWindow::cycleWindows), nullptr});

  std::vector<PimMenuItem> items;
  items.push_back(PimMenuItem{"", "", false, false, {}, fileMenu_});
  items.push_back(PimMenuItem{"", "", false, false, {}, viewMenu, viewMenuTag});
  items.push_back(PimMenuItem{"", "", false, false, {}, windowMenu});
  oldMenu_ = PimApp_setMenuItems(std::move(items));
  // Kept for comparison with the application's current menu in becomeMainWindow, and as the sign
  // that there is something to restore.
  installedMenu_ = std::const_pointer_cast<PimMenu>(PimApp_getMenu());
}

void PimGraphicsWindow::updateFullScreenMenu() {
  PimApp_setMenuItemTitle(viewMenuTag, fullScreenItemTag, isFullScreen() ? "Exit Full Screen" : "Enter Full Screen");
}

// Has to run after each change of recorder_, since the title is not worked out when the menu
// opens.
void PimGraphicsWindow::updateUI() {
  if (!fileMenu_ || fileMenu_->items.empty()) return;
  fileMenu_->items.front().title = recorder() ? "Stop Recording\u2026" : "Start Recording";
}

std::string PimGraphicsWindow::recordMenuItemTitle() const {
  return fileMenu_ && !fileMenu_->items.empty() ? fileMenu_->items.front().title : "";
}

void PimGraphicsWindow::iconify() {
  if (xWindow_) xWindow_->minimize();
}

void PimGraphicsWindow::toggleMaximized() {
  if (xWindow_) xWindow_->toggleMaximized();
}

// Tries the windows after this one, wrapping round: from index 2 of three it tries 0, then 1.
// Closed windows are passed over, and a lone window finds no successor.
void PimGraphicsWindow::cycleWindows() {
  const std::vector<PimGraphicsWindow *> &list = windows();
  auto at = std::find(list.begin(), list.end(), this);
  if (at == list.end()) return;
  for (std::size_t step = 1; step < list.size(); ++step) {
    PimGraphicsWindow *next = list[(std::size_t(at - list.begin()) + step) % list.size()];
    if (next->isClosed_ || !next->xWindow_) continue;
    next->xWindow_->activate();
    next->becomeMainWindow();
    return;
  }
}

// A key goes to the first taker: an open panel, the menus' key equivalents, F11, Control+Q, an Alt
// mnemonic, and last the window's own keyDown.
void PimGraphicsWindow::onKeyDown(uint32_t keysym, uint32_t modifiers) {
  using namespace pim::display;
  if (PimApp_isModalShowing()) return;  // the panel takes the keys
  // Latin-1 keysyms are their characters: the key equivalents are written as those.
  std::string key = keysym >= 0x20 && keysym < 0x7f ? std::string(1, char(keysym)) : std::string();
  // As separate flags they let the tests below ask for exact combinations: Control+Shift+Q doesn't
  // close.
  const bool control = modifiers & Modifier_Control, alternate = modifiers & Modifier_Alt,
             shift = modifiers & Modifier_Shift;
  if (PimApp_performKeyEquivalent(key, control, alternate, shift)) return;
  // Linux habits beside the menus' own keys.
  if (keysym == f11Keysym && !control && !alternate && !shift) {
    toggleFullScreen();
    return;
  }
  if (key == "q" && control && !alternate && !shift) {
    requestClose();
    return;
  }
  if (alternate && !control && !shift && key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    // The grab is given up before the popup is tried, so it is gone even when no menu has the
    // mnemonic and the key goes on to keyDown.
    if (xWindow_) xWindow_->releasePointerGrab();
    if (PimApp_popUpMenuWithMnemonic(xWindowId_, key[0])) return;
  }
  keyDown(keysym);
}

void PimGraphicsWindow::requestClose() {
  if (PimApp_isModalShowing()) return;  // answered by the panel first
  // The recording is stopped as the File item stops it, so the user can save it before the
  // window goes.
  if (recorder()) stopRecording();
  // stopRecording returns after its save panel is done, so the termination can't overtake the
  // saving.
  PimEventLoop_requestTermination();
}

void PimGraphicsWindow::rightMouseDown(int32_t x, int32_t y) {
  if (!xWindow_ || PimApp_isModalShowing()) return;
  // Becoming main first makes the popup show this window's menus rather than another's.
  becomeMainWindow();
  xWindow_->releasePointerGrab();
  PimApp_popUpMenu(xWindowId_, x, y);
}

// Recording.

std::shared_ptr<PimWindowRecorder> PimGraphicsWindow::recorder() const {
  // The copy keeps the recorder alive for the caller even if stopRecording clears the field
  // meanwhile.
  std::lock_guard lock(recordingMutex_);
  return recorder_;
}

std::string PimGraphicsWindow::temporaryMovieURL() const {
  std::lock_guard lock(recordingMutex_);
  return temporaryMovieURL_;
}

void PimGraphicsWindow::toggleRecording() {
  if (PimApp_isModalShowing()) return;  // one panel at a time; a popup's choice may come late
  if (recorder()) {
    stopRecording();
    return;
  }
  std::string path = temporaryDirectory() + "/" + PimApp_globallyUniqueString() + ".mov";
  // Points become whole pixels by cutting off the fraction: 640.5 points at a scale of 1.5 are
  // 960.75, so 960.
  PimGraphicsRect content = contentRectCached();
  float scale = backingScaleFactor();
  int width = int(std::trunc(content.width * scale)), height = int(std::trunc(content.height * scale));
  std::shared_ptr<PimWindowRecorder> made;
  // Without a layer nothing is made, and the call ends in the alert below.
  if (auto layer = contentView_->layer())
    layer->withCurrentSurface([&](PimIoSurface surface) { made = PimWindowRecorder::make(path, width, height, surface); });
  {
    // Recorder and path change under one lock. After a failure the path is empty, which
    // promptToSaveMovie takes as nothing to save.
    std::lock_guard lock(recordingMutex_);
    recorder_ = made;
    temporaryMovieURL_ = made ? path : std::string();
  }
  updateUI();
  if (!made) {
    // The window goes on as it was; the user hears why nothing is being recorded.
    PimApp_runAlert("Couldn't start recording.",
                    "The movie couldn't be made in the temporary folder \"" + temporaryDirectory() + "\".", xWindowId_);
  }
}

void PimGraphicsWindow::stopRecording() {
  std::shared_ptr<PimWindowRecorder> stopped;
  {
    // Taking the recorder out under the lock lets just one caller finish it; a second finds null
    // and returns. The finishing itself runs unlocked, so recorder() isn't held up by it.
    std::lock_guard lock(recordingMutex_);
    stopped = std::move(recorder_);
    recorder_ = nullptr;
  }
  if (!stopped) return;
  movie::Error error = stopped->finish();
  stopped.reset();
  updateUI();
  setFullScreen(false, std::nullopt);
  // The window manager leaves full screen in its own time: the panel shows once it has.
  // A transition that is never answered ends at its time limit; this wake-up bounds the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  // processEvent sleeps until something arrives, and the deadline is checked between events.
  // Without this empty block a silent window manager could keep the loop asleep past it.
  dispatch::asyncAfter(dispatch::mainQueue(), std::chrono::seconds(6), [] {});
  while ((fullScreen_->isTransitioning() || fullScreen_->isWindowManagerFullScreen()) && !isClosed_ &&
         std::chrono::steady_clock::now() < deadline)
    PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  // A movie whose finish failed is still offered: what was written before may well play.
  if (error) PimApp_runAlert("Couldn't complete the movie.", error.message, xWindowId_);
  promptToSaveMovie();
}

void PimGraphicsWindow::promptToSaveMovie() {
  // Works on a copy of the path, so the lock isn't held while the panel is open.
  std::string from = temporaryMovieURL();
  if (from.empty()) return;
  // With an error code the check doesn't throw; a path that can't be examined counts as gone.
  std::error_code missing;
  if (!std::filesystem::exists(from, missing)) {
    PIM_LOG("Error: The movie \"%s\" is gone: there is nothing to save.", from.c_str());
  } else {
    saveMovieFrom(from);
  }
  // The path is forgotten even when the user cancels: the file stays on disk and the log names it.
  std::lock_guard lock(recordingMutex_);
  temporaryMovieURL_.clear();
}

// Asks again only after a failed replacement; a save, a cancel or another failure ends the loop.
void PimGraphicsWindow::saveMovieFrom(const std::string &from) {
  for (;;) {
    std::optional<std::string> chosen =
        PimApp_runSavePanel({"Save Movie", "Save", "Save Movie To:", "mov", applicationName(), xWindowId_});
    if (!chosen) {
      PIM_LOG("The movie wasn't saved: it stays at \"%s\".", from.c_str());
      return;
    }
    std::string error;
    // The first try refuses to replace, which tells an existing file from other failures. Only
    // then does a second try replace it.
    PimFileMoveResult moved = PimApp_moveFile(from, *chosen, false, &error);
    if (moved == PimFileMove_Done) return;
    if (moved == PimFileMove_Exists) {
      if (PimApp_moveFile(from, *chosen, true, &error) == PimFileMove_Done) return;
      PimApp_runAlert("The movie couldn't replace \"" + *chosen + "\".", error, xWindowId_);
      continue;  // ask again
    }
    PimApp_runAlert("The movie couldn't be saved as \"" + *chosen + "\".", error + " It stays at \"" + from + "\".",
                    xWindowId_);
    return;
  }
}
