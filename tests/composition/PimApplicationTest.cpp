// The real program as a user meets it: on the Xvfb of tools/test, hearing a private PulseAudio
// server whose only microphone is described like a laptop's (not like the composition's stored
// device), its picture read back from the X server.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/PimControlClient.h"
#include "tests/support/PimReactingProgram.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto stopLimit = 6s;  // the sanitizers slow tearing down
#else
constexpr auto stopLimit = 2s;
#endif

using pim::test::eventually;
using pim::test::isBlack;
using pim::test::SoundServer;
using pim::test::TonePlayer;

// Asks a window to close as a window manager's close button does.
void sendClose(Display *display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// One run of the program, with its control channel, and its window on the test display.
class Program {
 public:
  // `extraEnvironment` entries ("NAME=value") are added; with any, standard error goes to log().
  Program(const SoundServer &sound, Display *display, std::vector<std::string> extraEnvironment = {})
      : display_(display) {
    char pattern[] = "/tmp/pim-application-XXXXXX";
    folder_ = mkdtemp(pattern);
    control_ = "ipc://" + folder_ + "/control";
    std::string option = "--pim-control=" + control_;
    std::string path = PIM_APPLICATION_PROGRAM;
    std::vector<std::string> environment = pim::test::programEnvironment(sound, display, extraEnvironment);
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char *argv[] = {path.data(), option.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!extraEnvironment.empty())
      posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }

  std::string log() const { return pim::test::readText(folder_ + "/stderr"); }
  const std::string &folder() const { return folder_; }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }

  const std::string &control() const { return control_; }

  // The program's window: the shown window of its process that isn't GTK's (GTK has hidden ones
  // of its own, and its panels have titles), searched through the tree, as a window manager
  // may have put it in a frame.
  Window window() {
    if (window_) return window_;
    XSync(display_, False);
    window_ = find(DefaultRootWindow(display_));
    return window_;
  }

  // Whether the program's shown window with this title exists (a panel).
  Window windowTitled(const std::string &title) { return find(DefaultRootWindow(display_), &title); }

  // The window's content, 0xRRGGBB per pixel; empty while there is no window.
  std::vector<uint32_t> frame() { return pim::test::windowPixels(display_, window()); }

  // Asks it to close as a window manager's close button does.
  void requestClose() { sendClose(display_, window()); }

  // The exit status once it has ended within the limit; -1 otherwise.
  int exitWithin(std::chrono::milliseconds limit) { return pim::test::exitStatusWithin(pid_, limit); }

  pid_t pid() const { return pid_; }

 private:
  Window find(Window under, const std::string *title = nullptr) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char *value = nullptr;
      bool ours = false;
      if (XGetWindowProperty(display_, children[i], XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                             XA_CARDINAL, &type, &format, &items, &after, &value) == Success &&
          value) {
        ours = format == 32 && items == 1 && pid_t(*reinterpret_cast<unsigned long *>(value)) == pid_;
        XFree(value);
      }
      XWindowAttributes attributes;
      if (ours && XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.width > 100) {
        char *name = nullptr;
        XFetchName(display_, children[i], &name);
        std::string shown = name ? name : "";
        if (name) XFree(name);
        if (title ? shown == *title : shown.find("Save") == std::string::npos) found = children[i];
      }
      if (!found) found = find(children[i], title);
    }
    if (children) XFree(children);
    return found;
  }

  Display *display_;
  std::string folder_, control_;
  pid_t pid_ = 0;
  Window window_ = 0;
};

// A Wayland desktop of the test's own: weston's headless backend with Xwayland, on a private
// runtime folder and socket. Xwayland's display number is read from weston's log.
class WaylandDesktop {
 public:
  WaylandDesktop() {
    char pattern[] = "/tmp/pim-wayland-XXXXXX";  // mode 0700, as a runtime folder must be
    dir_ = mkdtemp(pattern);
    socket_ = "pim-test-wayland-" + std::to_string(getpid());
    const std::string log = dir_ + "/weston.log", socketOption = "--socket=" + socket_;
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execlp("weston", "weston", "--backend=headless-backend.so", "--xwayland", "--no-config", socketOption.c_str(),
             "--width=1280", "--height=800", "--idle-time=0", nullptr);
      _exit(127);
    }
    const std::string marker = "xserver listening on display ";
    eventually([&] {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::size_t at = text.find(marker);
      if (at != std::string::npos) {
        std::size_t end = text.find('\n', at);
        if (end != std::string::npos) display_ = text.substr(at + marker.size(), end - at - marker.size());
      }
      int status = 0;
      if (!display_.empty() || waitpid(pid_, &status, WNOHANG) == pid_) {
        if (display_.empty()) {
          pid_ = 0;
          error_ = "weston ended: " + text;
        }
        return true;
      }
      return false;
    });
    if (display_.empty() && error_.empty()) error_ = "weston didn't start Xwayland's display in time";
  }
  ~WaylandDesktop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    std::filesystem::remove_all(dir_);
  }
  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  const std::string &display() const { return display_; }
  // What a program on this desktop finds in its environment, as on a Wayland session.
  std::vector<std::string> environment() const {
    return {"DISPLAY=" + display_, "WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + dir_,
            "XDG_SESSION_TYPE=wayland", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"};
  }

 private:
  std::string dir_, socket_, display_, error_;
  pid_t pid_ = 0;
};

// Input sent to a window as events (Xwayland without a seat has no XTest devices to drive).
void sendKey(Display *display, Window window, KeySym keysym, unsigned int state) {
  XEvent event = {};
  event.xkey.type = KeyPress;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.time = CurrentTime;
  event.xkey.state = state;
  event.xkey.keycode = XKeysymToKeycode(display, keysym);
  event.xkey.same_screen = True;
  XSendEvent(display, window, True, KeyPressMask, &event);
  event.xkey.type = KeyRelease;
  XSendEvent(display, window, True, KeyReleaseMask, &event);
  XFlush(display);
}

void sendClick(Display *display, Window window, int x, int y, unsigned int button) {
  XEvent event = {};
  event.xbutton.type = ButtonPress;
  event.xbutton.display = display;
  event.xbutton.window = window;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.time = CurrentTime;
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.button = button;
  event.xbutton.same_screen = True;
  XSendEvent(display, window, True, ButtonPressMask, &event);
  event.xbutton.type = ButtonRelease;
  event.xbutton.state = Button3Mask;
  XSendEvent(display, window, True, ButtonReleaseMask, &event);
  XFlush(display);
}

// A viewable override-redirect window (a popup menu); 0 when none.
Window findPopup(Display *display) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.override_redirect && attributes.width > 20 && attributes.height > 20)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Frames over a while, once the window shows.
bool allBlackFor(Program &program, std::chrono::milliseconds span) {
  auto deadline = Clock::now() + span;
  while (Clock::now() < deadline) {
    std::vector<uint32_t> pixels = program.frame();
    if (!pixels.empty() && !isBlack(pixels)) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class Application : public ::testing::Test {
 protected:
  // The only microphone is described like a laptop's, not like the composition's stored device.
  static void SetUpTestSuite() {
    // The tests walk the program's windows while it makes and drops them (menus, panels): a
    // window gone between two requests is no reason to end the test process.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    sound_ = new SoundServer(PIM_PULSE_FIXTURE,
                             "PIM_MIC_DESCRIPTION='Built-in Audio Analog Stereo' PIM_MIC_MODEL='Built-in Audio'");
  }
  static void TearDownTestSuite() {
    delete sound_;
    sound_ = nullptr;
  }

  void SetUp() override {
    const char *name = std::getenv("PIM_TEST_DISPLAY");
    ASSERT_TRUE(name && *name) << "The e2e tests need the Xvfb of tools/test (PIM_TEST_DISPLAY).";
    display_ = XOpenDisplay(name);
    ASSERT_NE(display_, nullptr) << "Can't open the test display " << name;
    ASSERT_FALSE(sound_->server().empty()) << "The private PulseAudio server didn't start.";
    player_ = std::make_unique<TonePlayer>(*sound_);
  }
  void TearDown() override {
    player_.reset();
    if (display_) XCloseDisplay(display_);
  }

  static SoundServer *sound_;
  Display *display_ = nullptr;
  std::unique_ptr<TonePlayer> player_;
};

SoundServer *Application::sound_ = nullptr;

}  // namespace

TEST_F(Application, ALoudToneDrawsAPictureThatMovesAndSilenceKeepsItBlack) {
  player_->setAmplitude(0.5f);  // a loudness of about 0.77, above the default gate of 0.46
  Program program(*sound_, display_);
  ASSERT_TRUE(eventually([&] { return program.window() != 0; })) << "no window";
  std::vector<uint32_t> first;
  ASSERT_TRUE(eventually([&] {
    first = program.frame();
    return !first.empty() && !isBlack(first);
  })) << "the window stays black under a loud tone";
  EXPECT_TRUE(eventually([&] {
    std::vector<uint32_t> next = program.frame();
    return !next.empty() && !isBlack(next) && next != first;
  })) << "the picture doesn't change";

  player_->setAmplitude(0);
  EXPECT_TRUE(eventually([&] { return allBlackFor(program, 2s); })) << "silence doesn't shut the gate";
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.exitWithin(stopLimit), 0);
}

TEST_F(Application, AudioGainSetOverTheControlChannelOpensTheGateForAQuietTone) {
  player_->setAmplitude(0.01f);  // a loudness of about 0.29
  Program program(*sound_, display_);
  ASSERT_TRUE(eventually([&] { return program.window() != 0 && !program.frame().empty(); })) << "no window";
  EXPECT_TRUE(allBlackFor(program, 3s)) << "a quiet tone opened the default gate";

  PimControlClient client(program.control(), 20s);
  EXPECT_EQ(client.request(R"({"request":"setPublishedInputValue","name":"AudioGain","value":"0.1"})"),
            R"({"ok":true})");
  EXPECT_TRUE(eventually([&] { return !isBlack(program.frame()); })) << "the lowered gate stays shut";
  program.requestClose();
  EXPECT_EQ(program.exitWithin(stopLimit), 0) << "the close button didn't end the program";
}

// On a Wayland desktop the program's windows are X windows through Xwayland, and GTK's menus and
// panels must be too: the reacting picture, the right-click menu and the save panel all show,
// and GTK has nothing to complain of.
TEST_F(Application, OnAWaylandDesktopThePictureTheMenuAndTheSavePanelShow) {
  WaylandDesktop desktop;
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  Display *xwayland = XOpenDisplay(desktop.display().c_str());
  ASSERT_NE(xwayland, nullptr) << "Can't open Xwayland's display " << desktop.display();
  player_->setAmplitude(0.5f);
  std::vector<std::string> environment = desktop.environment();
  char pattern[] = "/tmp/pim-wayland-movies-XXXXXX";
  const std::string movies = mkdtemp(pattern);
  environment.push_back("TMPDIR=" + movies);
  {
    Program program(*sound_, xwayland, environment);
    ASSERT_TRUE(eventually([&] { return program.window() != 0; })) << "no window\n" << program.log();
    std::vector<uint32_t> first;
    ASSERT_TRUE(eventually([&] {
      first = program.frame();
      return !first.empty() && !isBlack(first);
    })) << "the window stays black under a loud tone\n" << program.log();
    EXPECT_TRUE(eventually([&] {
      std::vector<uint32_t> next = program.frame();
      return !next.empty() && !isBlack(next) && next != first;
    })) << "the picture doesn't change";

    Window window = program.window();
    sendClick(xwayland, window, 60, 40, 3);
    // GTK reads its input through XInput 2, which sent events don't reach: the menu stays up
    // (holding its grab) while the keys below, sent to the window, go on.
    EXPECT_TRUE(eventually([&] { return findPopup(xwayland) != 0; })) << "no menu\n" << program.log();

    sendKey(xwayland, window, XK_e, ControlMask | Mod1Mask);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::is_empty(movies); })) << "no recording\n" << program.log();
    std::this_thread::sleep_for(1s);
    sendKey(xwayland, window, XK_e, ControlMask | Mod1Mask);
    Window panel = 0;
    EXPECT_TRUE(eventually([&] { return (panel = program.windowTitled("Save Movie")) != 0; }))
        << "no save panel\n" << program.log();
    if (panel) {
      Window owner = 0;
      XGetTransientForHint(xwayland, panel, &owner);
      EXPECT_EQ(owner, window);
      sendClose(xwayland, panel);
      EXPECT_TRUE(eventually([&] { return program.log().find("it stays at") != std::string::npos; }))
          << program.log();
    }
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.exitWithin(10s), 0) << program.log();
    const std::string log = program.log();
    for (const char *complaint : {"CRITICAL", "Gtk-WARNING", "Gdk-WARNING", "invalid cast"})
      EXPECT_EQ(log.find(complaint), std::string::npos) << complaint << " in\n" << log;
  }
  XCloseDisplay(xwayland);
  std::filesystem::remove_all(movies);
}
