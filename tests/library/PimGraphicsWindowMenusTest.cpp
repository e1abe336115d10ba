// The graphics window's menus, keys and movie recording on the private Xvfb, driven as a user
// would: keys and clicks through XTest, the GTK popup, save panel and alerts answered from a
// helper thread while the test's thread (the main thread) serves the event loop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/PimGraphicsWindow.h"
#include "platform/app/PimApp.h"
#include "platform/app/PimAppMenus.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/gl/PimGl.h"
#include <gtk/gtk.h>
#include "platform/gl/PimGlContext.h"
#include "platform/gl/PimGlPool.h"
#include "tests/fixtures/PimMainLoop.h"
#include "tests/fixtures/PimSolidSurface.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/fixtures/PimShownWindow.h"
#include "tests/platform/movie/PimMovieProbe.h"
#include "tests/support/PimCommandOutput.h"
#include "tests/support/PimLogCapture.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include "tests/fixtures/PimXTest.h"

namespace {

namespace fs = std::filesystem;
using pim::test::commandOutput;

// Keys and clicks need a display that no other test's windows share.
pim::test::PrivateDisplay *privateDisplay = pim::test::addPrivateDisplay({});

// The owner's frames: one flat colour at the size the layer last asked for.
struct Owner {
  // Both stay 0 until the layer first calls resize, and drawFrame gives no picture while either is
  // 0. They are atomic because the callbacks write and read them while the test reads them too,
  // with no lock between.
  std::atomic<uint32_t> width{0}, height{0};
  // Red 0x20, green 0x80, blue 0xc0. The recording test recognises this colour as "start", so
  // changing it here means changing colourOf there.
  std::atomic<uint32_t> rgb{0x2080c0};
};

PimIoSurface drawFrame(void *userData) {
  auto *owner = static_cast<Owner *>(userData);
  // Each atomic is read once into a local, so the size that passes the zero check is the size the
  // surface is made with, even if a resize comes in between.
  uint32_t width = owner->width, height = owner->height, rgb = owner->rgb;
  if (!width || !height) return nullptr;
  return PimTest_makeSolidSurface(width, height, rgb);
}

// These are globals because the trigger callbacks are plain functions with no user data. They are
// never reset, so a test has to compare against the values it read beforehand.
std::atomic<int> updatedCount{0}, showedCount{0};
void onUpdated(PimRenderedLayers layers) {
  PimRenderedLayers_retain(layers);  // a new, unheld record: holding and dropping it frees it
  PimRenderedLayers_release(layers);
  ++updatedCount;
}
void onShowed(PimWindowReference) { ++showedCount; }
// The showed-window trigger takes this second callback along with onShowed. No test here counts
// its calls, so it does nothing.
void onRequestedFrame(PimReal) {}

// The callbacks keep the owner's address, so the owner must outlive the window made with them. The
// fixture's owner does, being a member; a test with an owner of its own has to close that window
// before the owner goes out of scope.
PimGraphicsLayer::Callbacks callbacksFor(Owner &owner) {
  PimGraphicsLayer::Callbacks callbacks;
  callbacks.resize = [](void *userData, uint32_t width, uint32_t height) {
    static_cast<Owner *>(userData)->width = width;
    static_cast<Owner *>(userData)->height = height;
  };
  callbacks.draw = drawFrame;
  callbacks.userData = &owner;
  return callbacks;
}

// Counts the four letters anywhere in the raw bytes without parsing the movie's boxes. A file that
// can't be opened reads as empty and counts 0, which lets a caller poll for a movie that isn't
// there yet.
int countOf(const std::string &path, const std::string &fourCC) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int count = 0;
  for (std::size_t at = bytes.find(fourCC); at != std::string::npos; at = bytes.find(fourCC, at + 1)) ++count;
  return count;
}

// Asks the X server for the window's state list and looks for the named atom in it. A window
// without the property reports format 0, fails the format test and so answers false.
bool hasNetWmState(Display *display, ::Window window, const char *state) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char *data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &remaining, &data) == Success &&
      data && format == 32) {
    Atom wanted = XInternAtom(display, state, False);
    // Xlib hands back format 32 data as an array of longs, not of 32-bit words, so the items are
    // read as Atom. Stepping through them as uint32_t would go wrong wherever a long has 64 bits.
    for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<Atom *>(data)[i] == wanted;
  }
  // The buffer has to be freed whenever Xlib returned one, including when its format was not the
  // expected one.
  if (data) XFree(data);
  return found;
}

// What the save panel showed.
struct PanelSeen {
  // Set last by the main thread and polled by the user's thread. The plain strings and vectors
  // below are filled before it, so they are ready to read once it is true.
  std::atomic<bool> done{false};
  std::string name;
  std::string folder;
  std::vector<std::string> types;
  std::vector<std::string> labels;
};

// Walks the widget tree depth first and adds the text of each label. gtk_container_forall also
// visits a container's internal children, which gtk_container_foreach would leave out. The lambda
// captures nothing because GTK takes a C function, so the list travels as its data argument.
void collectLabels(GtkWidget *widget, std::vector<std::string> *labels) {
  if (GTK_IS_LABEL(widget)) labels->push_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget *child, gpointer data) { collectLabels(child, static_cast<std::vector<std::string> *>(data)); },
        labels);
}

// What the panel offers, read in the panel itself on the main thread; from the user's thread.
void readPanel(PanelSeen &seen) {
  // GTK may only be used from the main thread, while readPanel runs on the user's. The idle
  // callback is run by the main loop, which keeps turning while the modal panel waits for its
  // answer.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto *seen = static_cast<PanelSeen *>(data);
        GList *windows = gtk_window_list_toplevels();
        for (GList *w = windows; w; w = w->next) {
          if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data)) continue;
          GtkFileChooser *chooser = GTK_FILE_CHOOSER(w->data);
          // The chooser returns a newly allocated string here, and again for the folder below, so
          // each is copied and then freed. Null means there is none, and the field stays empty.
          if (char *name = gtk_file_chooser_get_current_name(chooser)) {
            seen->name = name;
            g_free(name);
          }
          if (char *folder = gtk_file_chooser_get_current_folder(chooser)) {
            seen->folder = folder;
            g_free(folder);
          }
          GSList *filters = gtk_file_chooser_list_filters(chooser);
          for (GSList *f = filters; f; f = f->next) seen->types.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
          // Only the list belongs to the caller; the filters in it still belong to the chooser and
          // must not be unreferenced here.
          g_slist_free(filters);
          collectLabels(GTK_WIDGET(w->data), &seen->labels);
        }
        g_list_free(windows);
        seen->done = true;
        // Runs once. If the source stayed installed it would add the same types and labels again
        // on each idle turn.
        return G_SOURCE_REMOVE;
      },
      &seen);
  // Waits at most 200 times 20 ms, about 4 s, for the main thread to do the reading.
  for (int i = 0; i < 200 && !seen.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Gives each test a fresh temporary folder and a window to drive. The test's thread serves the
// event loop through eventually, whileUser and drawFor; whatever has to happen while a modal panel
// or popup holds that loop goes into the helper passed to whileUser. open must come before the
// methods that use the window.
class PimGraphicsWindowMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    PimApp_init(true);
    ASSERT_TRUE(PimApp_useGtk());
    // The process id keeps this folder apart from that of the child process the last test starts,
    // which runs this same SetUp and would otherwise remove its parent's files.
    folder = fs::temp_directory_path() / ("pim-menus-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "temporary");
    PimGraphicsWindow::setTemporaryDirectory((folder / "temporary").string());
    PimGraphicsWindow::setSystemFullScreenMode(false);
    // Taken before any window becomes main. The window's menus are appended after these items, so
    // with n items here File is at n, View at n + 1 and Window at n + 2.
    ownMenu = PimApp_getMenu();
  }
  void TearDown() override {
    pim::test::closeWindow(window);
    // Gives events still queued by the closing a chance to be handled before the settings go back
    // and the folder is removed.
    for (int i = 0; i < 20; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
    PimGraphicsWindow::setTemporaryDirectory(std::nullopt);
    PimGraphicsWindow::setSystemFullScreenMode(std::nullopt);
    fs::remove_all(folder);
  }

  // Serves the main loop while it waits for the condition, so it belongs on the test's thread; the
  // helper threads poll and sleep instead.
  static bool eventually(const std::function<bool()> &condition) { return pim::test::serveMainLoopUntil(condition); }

  void open() {
    window = PimGraphicsWindow::make(callbacksFor(owner));
    ASSERT_NE(window, nullptr);
    // A hold of the test's own keeps the pointer usable after the window closes itself: the Ctrl+Q
    // test still asks for its recorder afterwards.
    PimRetain(window);
    ASSERT_TRUE(pim::test::showUntilMapped(window, user.display()));
    window->contentView().layer()->setNeedsDisplay();
    // A frame count alone isn't enough, since drawFrame returns nothing until a resize has come.
    // Both together mean that the owner knows its size and the layer has drawn.
    ASSERT_TRUE(eventually([&] { return window->contentView().layer()->framesDrawn() > 0 && owner.width > 0; }));
    // Keys sent through XTest go to whichever window has the input focus, so the tests can press
    // keys straight after open.
    user.focus(xid());
  }

  ::Window xid() const { return ::Window(window->xWindow()); }

  // Serves the loop while the helper, on a thread of its own, acts as the user would. A modal
  // panel left open would hold the loop for good: then the test ends the program, saying so.
  void whileUser(const std::function<void()> &helper, const std::function<bool()> &until) {
    // done says that the helper has returned, finished that the main thread has stopped waiting.
    // They run in opposite directions between the two threads.
    std::atomic<bool> done{false}, finished{false};
    std::thread other([&] {
      helper();
      done = true;
      // Up to 600 waits of 100 ms, so the window has about a minute after the helper's last step
      // to get free.
      for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!finished) {
        std::fprintf(stderr, "The user's part ended, but the window still waits (a panel left open?).\n");
        // A modal panel runs its own loop inside the call below, so that call might never return
        // to report a failure. Ending the process from this thread is the way out left.
        std::abort();
      }
    });
    // The condition counts only once the helper is done, so it isn't evaluated halfway through the
    // user's steps. A failed ASSERT in the helper merely returns from it, and done is still set.
    EXPECT_TRUE(eventually([&] { return done && until(); }));
    // Must come before the join, or the thread would sleep out its minute and then abort the
    // program.
    finished = true;
    other.join();
  }

  // Redraws for a while, so that the movie gets frames.
  void drawFor(std::chrono::milliseconds span) {
    // Each turn asks for a redraw, serves the loop once and sleeps 15 ms, so 300 ms gives at most
    // about 20 redraws. The time is a lower bound, as the last turn may run past it.
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      window->contentView().layer()->setNeedsDisplay();
      PimEventLoop_processEvent(PimEventLoop_RunOnce);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }

  std::vector<fs::path> temporaryMovies() {
    std::vector<fs::path> movies;
    for (auto &entry : fs::directory_iterator(folder / "temporary")) movies.push_back(entry.path());
    return movies;
  }

  // Asks for the menu anew on each call, because titles change with the window's state. An index
  // out of range throws from at(), which GoogleTest reports as a failure.
  const std::string &menuTitle(std::size_t top, std::size_t item) {
    return PimApp_getMenu()->items.at(top).submenu->items.at(item).title;
  }

  Owner owner;
  PimGraphicsWindow *window = nullptr;
  pim::test::XUser user;
  fs::path folder;
  std::shared_ptr<const PimMenu> ownMenu;
};

TEST_F(PimGraphicsWindowMenusTest, BecomingMainInstallsFileViewAndWindowAndResigningGivesTheMenuBack) {
  open();
  EXPECT_TRUE(window->isMainWindow());
  auto menu = PimApp_getMenu();
  ASSERT_EQ(menu->items.size(), ownMenu->items.size() + 3);
  std::size_t first = ownMenu->items.size();
  struct Expected {
    std::size_t top, item;
    const char *menu, *title, *key;
    bool control, alternate;
  };
  // The first number is an offset past the application's own items, the second the place within
  // that submenu. Zoom has an empty key, meaning no shortcut.
  for (const Expected &e : {Expected{0, 0, "File", "Start Recording", "e", true, true},
                            Expected{1, 0, "View", "Enter Full Screen", "f", true, false},
                            Expected{2, 0, "Window", "Minimize", "m", true, false},
                            Expected{2, 1, "Window", "Zoom", "", false, false},
                            Expected{2, 2, "Window", "Cycle Through Windows", "`", true, false}}) {
    const PimMenuItem &top = menu->items[first + e.top];
    // The top item itself has no title; the visible name is held by its submenu.
    EXPECT_EQ(top.title, "");
    EXPECT_EQ(top.submenu->title, e.menu);
    const PimMenuItem &item = top.submenu->items.at(e.item);
    EXPECT_EQ(item.title, e.title);
    EXPECT_EQ(item.keyEquivalent, e.key) << e.title;
    EXPECT_EQ(item.control, e.control) << e.title;
    EXPECT_EQ(item.alternate, e.alternate) << e.title;
  }
  EXPECT_EQ(menu->items[first + 1].tag, 1000);
  EXPECT_EQ(menu->items[first + 1].submenu->items[0].tag, 1001);

  window->resignMainWindow();
  // This compares shared pointers, so the very menu object from before has to come back, not an
  // equal copy.
  EXPECT_EQ(PimApp_getMenu(), ownMenu);
  window->becomeMainWindow();
  EXPECT_EQ(PimApp_getMenu()->items.size(), ownMenu->items.size() + 3);
  // The window is main again at this point, so closing it has to give the menu back without a
  // separate resign.
  window->close();
  EXPECT_EQ(PimApp_getMenu(), ownMenu);
}

TEST_F(PimGraphicsWindowMenusTest, CtrlGraveCyclesToTheProcesssNextWindow) {
  open();
  Owner otherOwner;
  PimGraphicsWindow *other = PimGraphicsWindow::make(callbacksFor(otherOwner));
  ASSERT_NE(other, nullptr);
  PimRetain(other);
  other->show();
  // Checked without a turn of the loop: show makes the new window main, and the first one stops
  // being main, within the call.
  EXPECT_TRUE(other->isMainWindow());
  EXPECT_FALSE(window->isMainWindow());
  // X refuses the input focus to a window that isn't viewable yet, so the mapping has to be seen
  // before focus is called.
  ASSERT_TRUE(eventually([&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(user.display(), ::Window(other->xWindow()), &attributes) &&
           attributes.map_state == IsViewable;
  }));
  user.focus(::Window(other->xWindow()));
  user.key(XK_grave, {XK_Control_L});
  EXPECT_TRUE(eventually([&] { return window->isMainWindow() && !other->isMainWindow(); }));
  ::Window focused = 0;
  int revert = 0;
  // isMainWindow is the program's own view of things. The server is asked as well, because keys
  // follow its focus.
  EXPECT_TRUE(eventually([&] {
    XGetInputFocus(user.display(), &focused, &revert);
    return focused == xid();
  }));
  // otherOwner is a local that this window's callbacks point to, so the window is closed and
  // released and the loop turned before the test returns.
  other->close();
  PimRelease(other);
  for (int i = 0; i < 10; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
}

TEST_F(PimGraphicsWindowMenusTest, CtrlFTogglesFullScreenAndEscapeLeavesIt) {
  open();
  std::size_t view = ownMenu->items.size() + 1;
  user.key(XK_f, {XK_Control_L});
  ASSERT_TRUE(eventually([&] { return window->isFullScreen(); }));
  EXPECT_EQ(menuTitle(view, 0), "Exit Full Screen");
  user.key(XK_f, {XK_Control_L});
  ASSERT_TRUE(eventually([&] { return !window->isFullScreen(); }));
  EXPECT_EQ(menuTitle(view, 0), "Enter Full Screen");

  // Escape while windowed and other keys do nothing; Escape in full screen leaves it.
  user.key(XK_Escape);
  user.key(XK_f);
  user.key(XK_e, {XK_Control_L});
  // There is no event to wait for when nothing should happen, so a fixed 30 turns give the keys
  // time to arrive and have their wrong effect, if any.
  for (int i = 0; i < 30; ++i) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  EXPECT_FALSE(window->isFullScreen());
  // Ctrl+E without Alt must not start a recording.
  EXPECT_EQ(window->recorder(), nullptr);
  window->toggleFullScreen();
  ASSERT_TRUE(window->isFullScreen());
  user.focus(xid());
  user.key(XK_Escape);
  ASSERT_TRUE(eventually([&] { return !window->isFullScreen(); }));
  EXPECT_EQ(menuTitle(view, 0), "Enter Full Screen");
}

TEST_F(PimGraphicsWindowMenusTest, ARightClickPopsUpTheMenusAndAChosenItemRuns) {
  open();
  // Down selects File, Right opens it on its first item, Return chooses "Start Recording".
  whileUser(
      [&] {
        user.click(xid(), 60, 40, 3);
        ASSERT_NE(user.waitForPopup(), 0u);
        // Off the popup, which opened under the pointer: a late hover would select an item of
        // its own before the keys arrive.
        user.move(xid(), 5, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // With this variable set to a file name, the popup is captured there and the opened File
        // menu in the same name plus ".file.png". Unset, the test takes no pictures.
        if (const char *shot = std::getenv("PIM_TEST_SCREENSHOT"))
          commandOutput(std::string("xwd -root -silent | convert xwd:- ") + shot);
        user.key(XK_Down);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        user.key(XK_Right);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (const char *shot = std::getenv("PIM_TEST_SCREENSHOT"))
          commandOutput(std::string("xwd -root -silent | convert xwd:- ") + shot + ".file.png");
        user.key(XK_Return);
      },
      [&] { return window->recorder() != nullptr; });
  EXPECT_FALSE(PimApp_isMenuShowing());
  EXPECT_EQ(menuTitle(ownMenu->items.size(), 0), "Stop Recording\u2026");

  // A second popup is dismissed with Escape and runs nothing.
  whileUser(
      [&] {
        user.click(xid(), 30, 30, 3);
        ASSERT_NE(user.waitForPopup(), 0u);
        user.key(XK_Escape);
      },
      [&] { return !PimApp_isMenuShowing(); });
  // The recording begun through the first popup has to survive the second one being dismissed.
  EXPECT_NE(window->recorder(), nullptr);
}

// Linux habits: F11 as Ctrl+F, Alt and a menu's underlined letter opens it, Ctrl+Q closes as the
// close button does (a recording offered for saving first).
TEST_F(PimGraphicsWindowMenusTest, F11TogglesFullScreenAltFOpensFileAndCtrlQClosesAfterTheRecording) {
  open();
  user.key(XK_F11);
  ASSERT_TRUE(eventually([&] { return window->isFullScreen(); }));
  user.key(XK_F11);
  ASSERT_TRUE(eventually([&] { return !window->isFullScreen(); }));

  // Alt+F pops File up with its first item ready: Return chooses "Start Recording".
  std::vector<std::string> shown;
  whileUser(
      [&] {
        user.key(XK_f, {XK_Alt_L});
        ASSERT_NE(user.waitForPopup(), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.key(XK_Down);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        user.key(XK_Return);
      },
      [&] { return window->recorder() != nullptr; });
  // Collects the letters already used as mnemonics in one menu, so that two items don't share one.
  // It is cleared below because the next titles belong to another menu than "File".
  std::string taken;
  EXPECT_EQ(PimApp_mnemonicLabel("File", &taken), "_File");
  taken.clear();
  for (const char *title : {"Minimize", "Zoom", "Cycle Through Windows", "Stop Recording\u2026"})
    shown.push_back(PimApp_mnemonicLabel(title, &taken));
  EXPECT_EQ(shown, (std::vector<std::string>{"_Minimize", "_Zoom", "_Cycle Through Windows", "_Stop Recording\u2026"}));
  std::string underscores;
  // GTK reads one underscore as the mark before the mnemonic, so an underscore in the title itself
  // is doubled: "a_b" becomes "_a__b".
  EXPECT_EQ(PimApp_mnemonicLabel("a_b", &underscores), "_a__b");

  int terminations = 0;
  // With a handler in place the request to terminate is counted, so the test can go on and check
  // what happened.
  PimEventLoop_setTerminationHandler([&] { ++terminations; });
  bool recordingWhenPanelShowed = false;
  whileUser(
      [&] {
        user.focus(xid());
        user.key(XK_q, {XK_Control_L});
        ::Window panel = user.waitForWindow("Save Movie");
        ASSERT_NE(panel, 0u);
        // Closing has to wait for the panel's answer, so no termination may have been asked for
        // while the panel is up.
        recordingWhenPanelShowed = terminations == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.focus(panel);
        user.key(XK_Escape);
      },
      [&] { return terminations > 0; });
  // The handler refers to the local counter, so it is taken out before that goes out of scope.
  PimEventLoop_setTerminationHandler({});
  EXPECT_TRUE(recordingWhenPanelShowed) << "the program ended before the movie was offered";
  EXPECT_EQ(window->recorder(), nullptr);
  // Exactly one: the close that was put off for the panel must not ask for termination a second
  // time.
  EXPECT_EQ(terminations, 1);
}

// A movie whose finish fails (the disk is full) is reported and still offered for saving.
TEST_F(PimGraphicsWindowMenusTest, AMovieThatCouldntBeCompletedIsStillOffered) {
  open();
  window->toggleRecording();
  ASSERT_NE(window->recorder(), nullptr);
  // Kept now because the window clears its own copy once the panel has been answered, and the
  // checks at the end need the path.
  std::string movie = window->temporaryMovieURL();
  drawFor(std::chrono::milliseconds(300));
  PimLogCapture log;
  ::Window panel = 0;
  std::string alertTitle;
  {
    // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // Leaves room for one more byte: a movie of 5000 bytes gets a limit of 5001, so finishing it
    // fails. Only the soft limit is lowered, which lets an ordinary process raise it again
    // afterwards.
    limit.rlim_cur = std::min<rlim_t>(fs::file_size(movie) + 1, saved.rlim_cur);
    setrlimit(RLIMIT_FSIZE, &limit);
    whileUser(
        [&] {
          // The toggle is queued to the main thread because it touches the window and then waits
          // in the alert and the panel; this thread has to stay free to answer them. The window's
          // own id is passed to the search below because its title is the application's name too.
          dispatch::async(dispatch::mainQueue(), [this] { window->toggleRecording(); });
          ::Window alert = user.waitForWindow("library_graphics_window_menus_tests", xid());
          ASSERT_NE(alert, 0u);
          alertTitle = user.title(alert);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          user.focus(alert);
          user.key(XK_Return);
          panel = user.waitForWindow("Save Movie");
          ASSERT_NE(panel, 0u);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          user.focus(panel);
          user.key(XK_Escape);
        },
        [&] { return window->temporaryMovieURL().empty(); });
    // The limit holds for the whole process, so it is lifted before anything else is written. The
    // signal's handler goes back only after it, since a write past the limit would otherwise raise
    // SIGXFSZ and could end the program.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  EXPECT_TRUE(log.contains("Error: Couldn't complete the movie.")) << "no alert";
  EXPECT_NE(panel, 0u) << "the movie wasn't offered";
  // Cancelling the panel must not delete the movie, even an incomplete one.
  EXPECT_TRUE(fs::exists(movie));
  EXPECT_TRUE(log.contains("it stays at \"" + movie + "\""));
}

// Another client moving or resizing the window stands for the user doing it.
TEST_F(PimGraphicsWindowMenusTest, AUserMoveOrResizeAlsoFiresTheShowedWindowTrigger) {
  open();
  EXPECT_EQ(window->backingScaleFactor(), 1);  // no Xft.dpi
  window->enableUpdatedWindowTrigger(onUpdated);
  window->enableShowedWindowTrigger(onShowed, onRequestedFrame);
  // Lets the opening size settle first, so that its events aren't counted as the user's.
  ASSERT_TRUE(eventually([&] { return window->contentRectCached().width == 1024; }));
  int updated = updatedCount, showed = showedCount;
  XMoveWindow(user.display(), xid(), 40, 30);
  // Sends the request on the user's own connection to the server at once; otherwise it could stay
  // in Xlib's buffer while the test waits for its effect.
  XSync(user.display(), False);
  EXPECT_TRUE(eventually([&] { return showedCount == showed + 1 && updatedCount == updated + 1; }));
  // A move alone must not count as a resize; the flag turns true only after the next step.
  EXPECT_FALSE(window->userResizedWindow());
  XResizeWindow(user.display(), xid(), 640, 360);
  XSync(user.display(), False);
  EXPECT_TRUE(eventually([&] { return showedCount == showed + 2 && updatedCount == updated + 2; }));
  EXPECT_TRUE(window->userResizedWindow());
  window->disableTriggers();
}

// The movie a user records and then keeps in the temporary folder by cancelling the panel.
TEST_F(PimGraphicsWindowMenusTest, CtrlAltERecordsAndCancellingThePanelLeavesTheMovieInTheTemporaryFolder) {
  open();
  // Changes only the colour for later draws. No redraw is asked for, so the window still shows the
  // start colour when recording begins, and the movie's first frame is expected to have it.
  owner.rgb = 0xff0000;
  user.key(XK_e, {XK_Control_L, XK_Alt_L});
  ASSERT_TRUE(eventually([&] { return window->recorder() != nullptr; }));
  EXPECT_EQ(menuTitle(ownMenu->items.size(), 0), "Stop Recording\u2026");
  std::string movie = window->temporaryMovieURL();
  EXPECT_EQ(fs::path(movie).parent_path(), folder / "temporary");
  EXPECT_EQ(fs::path(movie).extension(), ".mov");
  drawFor(std::chrono::milliseconds(600));
  owner.rgb = 0x0000ff;
  drawFor(std::chrono::milliseconds(600));

  std::string panelTitle;
  PanelSeen seen;
  ::Window transientFor = 0, secondPanel = 0;
  bool modal = false;
  PimLogCapture log;
  whileUser(
      [&] {
        // The same keys that started the recording now stop it, which brings up the panel.
        user.key(XK_e, {XK_Control_L, XK_Alt_L});
        ::Window panel = user.waitForWindow("Save Movie");
        ASSERT_NE(panel, 0u);
        panelTitle = user.title(panel);
        XGetTransientForHint(user.display(), panel, &transientFor);
        modal = hasNetWmState(user.display(), panel, "_NET_WM_STATE_MODAL");
        // The window waits while the panel shows: its key makes no second panel.
        user.focus(xid());
        user.key(XK_e, {XK_Control_L, XK_Alt_L});
        // A panel that must not come can't be waited for, so it gets half a second to show up. The
        // search then leaves out the first panel.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        secondPanel = user.findWindow("Save Movie", panel);
        readPanel(seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The focus was moved to the window above, so it has to return to the panel or Escape
        // wouldn't reach it.
        user.focus(panel);
        user.key(XK_Escape);
      },
      [&] { return window->temporaryMovieURL().empty(); });
  EXPECT_EQ(panelTitle, "Save Movie");
  EXPECT_EQ(transientFor, xid()) << "the panel isn't the window's";
  EXPECT_TRUE(modal);
  EXPECT_EQ(secondPanel, 0u) << "a second panel came up";
  // Never the working directory: the Videos folder, or home when there is none.
  const char *videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
  // GLib returns null when no Videos folder is configured, and a configured one may not exist on
  // disk; both cases expect the home folder.
  EXPECT_EQ(seen.folder, videos && fs::is_directory(videos) ? std::string(videos) : std::string(g_get_home_dir()));
  EXPECT_TRUE(log.contains("it stays at \"" + movie + "\"")) << "the cancel didn't say where the movie is";
  EXPECT_EQ(seen.name, "library_graphics_window_menus_tests.mov");
  EXPECT_EQ(seen.types, std::vector<std::string>{"mov"});
  EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "Save Movie To:"), seen.labels.end());
  EXPECT_EQ(window->recorder(), nullptr);
  EXPECT_EQ(menuTitle(ownMenu->items.size(), 0), "Start Recording");
  // Exactly one file: neither the cancel nor the ignored second key press may leave another.
  ASSERT_EQ(temporaryMovies(), std::vector<fs::path>{fs::path(movie)});

  // What ffprobe says of it: H.264, 1/60 s ticks, presentation times strictly increasing.
  std::string stream = commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,time_base -of "
      "default=noprint_wrappers=1 '" +
      movie + "'");
  EXPECT_NE(stream.find("codec_name=h264"), std::string::npos) << stream;
  EXPECT_NE(stream.find("time_base=1/60"), std::string::npos) << stream;
  std::istringstream packets(
      commandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + movie + "'"));
  std::vector<long> pts;
  for (long value; packets >> value;) pts.push_back(value);
  // Packets are listed in the order they are stored, which for H.264 may differ from the order of
  // presentation. After sorting, the strict comparison below still catches two frames with the
  // same time.
  std::sort(pts.begin(), pts.end());
  ASSERT_GE(pts.size(), 4u);
  EXPECT_EQ(pts.front(), 0);
  for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_LT(pts[i - 1], pts[i]);
  // Two spans of 600 ms make about 72 ticks of 1/60 s. Asking for 40, or 0.67 s, leaves room for a
  // slow start and slow drawing.
  EXPECT_GE(pts.back(), 40);  // about 1.2 s of 1/60 s ticks, less the start

  // The frames are the window's at its size in pixels: the picture shown when recording began,
  // then red, then blue.
  MovieProbe probe = probeMovie(movie, true);
  ASSERT_TRUE(probe.error.empty()) << probe.error;
  EXPECT_EQ(probe.width, int(owner.width));
  EXPECT_EQ(probe.height, int(owner.height));
  ASSERT_GE(probe.frames.size(), 3u);
  // Names the colour of a frame's middle pixel. H.264 and its colour conversion lose a little, so
  // each channel may be off by up to 24: a red of 240 still passes for 0xff. An unknown colour
  // comes back as its red, green and blue numbers, which then show in the failure message.
  auto colourOf = [&](const DecodedFrame &frame) {
    auto p = frame.pixel(probe.width / 2, probe.height / 2);  // blue, green, red
    auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
    if (near(p[2], 0x20) && near(p[1], 0x80) && near(p[0], 0xc0)) return std::string("start");
    if (near(p[2], 0xff) && near(p[1], 0) && near(p[0], 0)) return std::string("red");
    if (near(p[2], 0) && near(p[1], 0) && near(p[0], 0xff)) return std::string("blue");
    return std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
  };
  EXPECT_EQ(colourOf(probe.frames.front()), "start");
  // The second frame must already be red, so the start picture is recorded once and not repeated.
  EXPECT_EQ(colourOf(probe.frames[1]), "red");
  EXPECT_EQ(colourOf(probe.frames.back()), "blue");
}

TEST_F(PimGraphicsWindowMenusTest, SavingMovesTheMovieAndSavingOverAMovieReplacesIt) {
  open();
  fs::path target = folder / "kept.mov";
  {
    // The inner block closes the file, so the old contents are on disk before the save replaces
    // them.
    std::ofstream existing(target);
    existing << "an older movie";
  }
  window->toggleRecording();
  ASSERT_NE(window->recorder(), nullptr);
  std::string movie = window->temporaryMovieURL();
  drawFor(std::chrono::milliseconds(400));
  // Recording goes on in full screen; stopping leaves it before the panel shows.
  window->toggleFullScreen();
  ASSERT_TRUE(window->isFullScreen());
  drawFor(std::chrono::milliseconds(300));
  int widthWithPanel = 0;
  whileUser(
      [&] {
        dispatch::async(dispatch::mainQueue(), [this] { window->toggleRecording(); });
        ::Window panel = user.waitForWindow("Save Movie");
        ASSERT_NE(panel, 0u);
        XWindowAttributes attributes{};
        // Read while the panel is up, to show that the window was already back at its normal width
        // of 1024 by then and not only after the answer.
        XGetWindowAttributes(user.display(), xid(), &attributes);
        widthWithPanel = attributes.width;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.focus(panel);
        // The user picks the folder and the name in the panel; then Save, by Return.
        struct Choice {
          std::string folder, name;
        };
        // As in readPanel, GTK is touched only by the main thread. The choice lives on the heap
        // because the idle callback runs later, and the callback deletes it.
        g_idle_add(
            [](gpointer data) -> gboolean {
              auto *choice = static_cast<Choice *>(data);
              GList *windows = gtk_window_list_toplevels();
              for (GList *w = windows; w; w = w->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(w->data)) {
                  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(w->data), choice->folder.c_str());
                  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(w->data), choice->name.c_str());
                }
              g_list_free(windows);
              delete choice;
              return G_SOURCE_REMOVE;
            },
            new Choice{target.parent_path().string(), target.filename().string()});
        // Gives the idle callback time to run and the chooser time to load the new folder before
        // Save is pressed.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The list is taken before Return, so that the question about replacing is recognised as
        // the window that isn't in it.
        std::vector<::Window> known = user.topLevels();
        user.focus(panel);
        user.key(XK_Return);
        // The panel asks before replacing; Return accepts.
        ::Window confirm = user.waitForNewWindow(known);
        ASSERT_NE(confirm, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.focus(confirm);
        user.key(XK_Return);
      },
      [&] { return window->temporaryMovieURL().empty(); });
  EXPECT_EQ(widthWithPanel, 1024);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_FALSE(fs::exists(movie));
  ASSERT_TRUE(fs::exists(target));
  // The old file held the 14 bytes "an older movie", so more than 100 shows that its contents were
  // replaced.
  EXPECT_GT(fs::file_size(target), 100u);
  MovieProbe probe = probeMovie(target.string(), false);
  EXPECT_EQ(probe.codec, "h264") << probe.error;
  EXPECT_TRUE(temporaryMovies().empty());

  // The next panel starts in the folder the last movie went to.
  window->toggleRecording();
  drawFor(std::chrono::milliseconds(300));
  PanelSeen seen;
  whileUser(
      [&] {
        dispatch::async(dispatch::mainQueue(), [this] { window->toggleRecording(); });
        ::Window panel = user.waitForWindow("Save Movie");
        ASSERT_NE(panel, 0u);
        readPanel(seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.focus(panel);
        user.key(XK_Escape);
      },
      [&] { return window->temporaryMovieURL().empty(); });
  // The target was folder / "kept.mov", so the panel must open in its parent and no longer in the
  // Videos or home folder.
  EXPECT_EQ(seen.folder, folder.string());
}

TEST_F(PimGraphicsWindowMenusTest, ARecordingThatCantStartIsReportedAndTheWindowGoesOn) {
  open();
  // Neither "missing" nor "folder" below it exists, so the movie file can't be created there.
  // TearDown takes the setting back.
  PimGraphicsWindow::setTemporaryDirectory((folder / "missing" / "folder").string());
  PimLogCapture log;
  std::string alertSeen;
  whileUser(
      [&] {
        dispatch::async(dispatch::mainQueue(), [this] { window->toggleRecording(); });
        // The alert carries the application's name, as the window does.
        ::Window alert = user.waitForWindow("library_graphics_window_menus_tests", xid());
        ASSERT_NE(alert, 0u);
        alertSeen = user.title(alert);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.focus(alert);
        user.key(XK_Return);
      },
      [&] { return log.contains("Error: Couldn't start recording."); });
  EXPECT_FALSE(alertSeen.empty());
  EXPECT_EQ(window->recorder(), nullptr);
  EXPECT_EQ(menuTitle(ownMenu->items.size(), 0), "Start Recording");
  EXPECT_TRUE(window->temporaryMovieURL().empty());
  // The count is read before the redraw is asked for, so only a frame drawn after the failed start
  // can satisfy the wait.
  uint64_t drawn = window->contentView().layer()->framesDrawn();
  window->contentView().layer()->setNeedsDisplay();
  EXPECT_TRUE(eventually([&] { return window->contentView().layer()->framesDrawn() > drawn; }));
}

TEST_F(PimGraphicsWindowMenusTest, ARecordingPastTenSecondsIsWrittenInFragments) {
  open();
  window->toggleRecording();
  ASSERT_NE(window->recorder(), nullptr);
  std::string movie = window->temporaryMovieURL();
  // 11.5 s takes the recording past the ten-second mark, so that something is left over for a
  // second part.
  drawFor(std::chrono::milliseconds(11500));
  whileUser(
      [&] {
        dispatch::async(dispatch::mainQueue(), [this] { window->toggleRecording(); });
        ::Window panel = user.waitForWindow("Save Movie");
        ASSERT_NE(panel, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.focus(panel);
        user.key(XK_Escape);
      },
      [&] { return window->temporaryMovieURL().empty(); });
  // The first ten seconds come with the movie box, the rest in a fragment after it.
  EXPECT_EQ(countOf(movie, "moov"), 1);
  // With exactly one "moov" already checked, a sum of 2 needs at least one "moof".
  EXPECT_GE(countOf(movie, "moov") + countOf(movie, "moof"), 2);
  std::istringstream packets(
      commandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + movie + "'"));
  double last = 0;
  // Stored order may differ from presentation order, so the latest time is searched for and not
  // taken from the last line.
  for (double value; packets >> value;) last = std::max(last, value);
  // Above 10 s, so packets from after the first part must be readable; a second below the 11.5 s
  // recorded, to allow for slow drawing.
  EXPECT_GT(last, 10.5);
}

// Run (though disabled in the list) by the next test in a process of its own, which it kills in
// the middle of a recording.
TEST_F(PimGraphicsWindowMenusTest, DISABLED_ChildRecordsUntilKilled) {
  const char *ready = std::getenv("PIM_RECORDING_CHILD");
  // Without the variable, someone running the disabled tests by hand would end up in the endless
  // loop below.
  if (!ready) GTEST_SKIP() << "runs as the child of KilledRecordingStillPlaysUpToItsLastFragment";
  open();
  window->toggleRecording();
  ASSERT_NE(window->recorder(), nullptr);
  { std::ofstream(ready) << window->temporaryMovieURL(); }
  // Never returns, so neither the movie's finish nor TearDown runs in this process. The parent
  // ends it.
  for (;;) drawFor(std::chrono::seconds(1));
}

TEST_F(PimGraphicsWindowMenusTest, AKilledRecordingStillPlaysUpToItsLastFragment) {
  fs::path ready = folder / "ready";
  // Set before the fork so that the child inherits it, and unset in the parent right after.
  setenv("PIM_RECORDING_CHILD", ready.c_str(), 1);
  setenv("PIM_TEST_INHERIT_DISPLAY", "1", 1);
  pid_t child = fork();
  if (child == 0) {
    // Starts the same test program afresh. A forked copy going on by itself would share the
    // parent's X connections and GTK state, which can't be used from two processes.
    execl("/proc/self/exe", "recording-child", "--gtest_also_run_disabled_tests",
          "--gtest_filter=PimGraphicsWindowMenusTest.DISABLED_ChildRecordsUntilKilled", nullptr);
    // Reached only if the exec fails. _exit skips the exit handlers and buffered output copied
    // from the parent, and keeps the copy from running on through the tests.
    _exit(127);
  }
  unsetenv("PIM_RECORDING_CHILD");
  unsetenv("PIM_TEST_INHERIT_DISPLAY");
  ASSERT_GE(child, 0);
  std::string movie;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The child writes the movie's path only once it is recording. Until then the file is missing or
  // empty, getline leaves the string empty and the loop goes round again.
  while (movie.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(ready);
    std::getline(in, movie);
  }
  ASSERT_FALSE(movie.empty()) << "the child didn't start recording";
  // Past 10 s the movie has its first fragment, with the movie box, on disk.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The movie's name is known before any movie box is written, so its bytes are polled. A box that
  // never comes ends the wait after 30 s, and the count below fails.
  while (countOf(movie, "moov") < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // SIGKILL can't be caught, so the child gets no chance to finish the file.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // True only if a signal ended the child; had it exited earlier by itself, the movie might have
  // been finished in the normal way.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(countOf(movie, "moov"), 1);

  std::string stream = commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of "
      "default=noprint_wrappers=1 '" +
      movie + "' 2>&1");
  EXPECT_NE(stream.find("codec_name=h264"), std::string::npos) << stream;
  MovieProbe probe = probeMovie(movie, true);
  ASSERT_TRUE(probe.error.empty()) << probe.error;
  ASSERT_FALSE(probe.times.empty());
  // The first fragment covers about ten seconds, so its last frame should lie beyond 9 s; what
  // came after it may be lost.
  EXPECT_GE(*std::max_element(probe.times.begin(), probe.times.end()), 9.0);
  EXPECT_FALSE(probe.frames.empty());
  // The movie lies in the child's folder / "temporary", so two steps up is the child's whole
  // folder, which its TearDown never got to remove.
  fs::remove_all(fs::path(movie).parent_path().parent_path());  // the child's folder
}

}  // namespace
