// The real program as a user meets it: on the Xvfb of tools/test, hearing a private PulseAudio
// server whose only microphone is described like a laptop's (not like the composition's stored
// device), its picture read back from the X server.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/PimControlClient.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto stopLimit = 6s;  // the sanitizers slow tearing down
#else
constexpr auto stopLimit = 2s;
#endif

bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit = 30s) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// A private sound server whose only source is a laptop-like microphone fed from its null sink.
class SoundServer {
 public:
  SoundServer() {
    char pattern[] = "/tmp/pim-application-pulse-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::string command = "PIM_MIC_DESCRIPTION='Built-in Audio Analog Stereo' PIM_MIC_MODEL='Built-in Audio' " +
                          std::string(PIM_PULSE_FIXTURE) + " start " + dir_;
    if (FILE *pipe = popen(command.c_str(), "r")) {
      char line[512] = {};
      if (fgets(line, sizeof line, pipe)) server_ = line;
      pclose(pipe);
    }
    while (!server_.empty() && server_.back() == '\n') server_.pop_back();
  }
  ~SoundServer() {
    std::system((std::string(PIM_PULSE_FIXTURE) + " stop " + dir_).c_str());
    std::filesystem::remove_all(dir_);
  }
  const std::string &server() const { return server_; }
  std::string clientConfig() const { return dir_ + "/client.conf"; }

 private:
  std::string dir_, server_;
};

// A 440 Hz sine into the sink, at an amplitude that can change while it plays.
class TonePlayer {
 public:
  explicit TonePlayer(const SoundServer &sound) : thread_([this, server = sound.server()] { play(server); }) {}
  ~TonePlayer() {
    stop_ = true;
    thread_.join();
  }
  void setAmplitude(float amplitude) { amplitude_ = amplitude; }

 private:
  void play(const std::string &server) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attributes{uint32_t(-1), 4096 * 8, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    pa_simple *s = pa_simple_new(server.c_str(), "pim application tests", PA_STREAM_PLAYBACK, "pim_test_sink", "tone",
                                 &spec, nullptr, &attributes, nullptr);
    if (!s) return;
    std::vector<float> chunk(2 * 512);
    uint64_t frame = 0;
    while (!stop_) {
      float a = amplitude_;
      for (std::size_t i = 0; i < 512; ++i, ++frame)
        chunk[2 * i] = chunk[2 * i + 1] = a * float(std::sin(2 * M_PI * 440 * double(frame) / 48000));
      if (pa_simple_write(s, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) break;
    }
    pa_simple_free(s);
  }
  std::atomic<float> amplitude_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One run of the program, with its control channel, and its window on the test display.
class Program {
 public:
  Program(const SoundServer &sound, Display *display) : display_(display) {
    char pattern[] = "/tmp/pim-application-XXXXXX";
    folder_ = mkdtemp(pattern);
    control_ = "ipc://" + folder_ + "/control";
    std::string option = "--pim-control=" + control_;
    std::string path = PIM_APPLICATION_PROGRAM;
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
      std::string entry = *e;
      for (const char *name : {"DISPLAY=", "PULSE_SERVER=", "PULSE_CLIENTCONFIG=", "LP_NUM_THREADS="})
        if (entry.rfind(name, 0) == 0) entry.clear();
      if (!entry.empty()) environment.push_back(entry);
    }
    environment.push_back(std::string("DISPLAY=") + DisplayString(display));
    environment.push_back("PULSE_SERVER=" + sound.server());
    environment.push_back("PULSE_CLIENTCONFIG=" + sound.clientConfig());
    environment.push_back("LP_NUM_THREADS=4");
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char *argv[] = {path.data(), option.data(), nullptr};
    posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data());
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }

  const std::string &control() const { return control_; }

  // The program's window: the shown top-level window of its process (GTK has hidden ones of its own).
  Window window() {
    if (window_) return window_;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !window_; ++i) {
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
          attributes.width > 100)
        window_ = children[i];
    }
    if (children) XFree(children);
    return window_;
  }

  // The window's content, 0xRRGGBB per pixel; empty while there is no window.
  std::vector<uint32_t> frame() {
    Window w = window();
    if (!w) return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, w, &attributes) || attributes.map_state != IsViewable) return {};
    XImage *image = XGetImage(display_, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < image->height; y += 2)
      for (int x = 0; x < image->width; x += 2) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffff);
    XDestroyImage(image);
    return pixels;
  }

  // Asks it to close as a window manager's close button does.
  void requestClose() {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window();
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window(), False, NoEventMask, &event);
    XFlush(display_);
  }

  // The exit status once it has ended within the limit; -1 otherwise.
  int exitWithin(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  pid_t pid() const { return pid_; }

 private:
  Display *display_;
  std::string folder_, control_;
  pid_t pid_ = 0;
  Window window_ = 0;
};

bool isBlack(const std::vector<uint32_t> &pixels) {
  for (uint32_t p : pixels)
    if (((p >> 16) & 0xff) > 24 || ((p >> 8) & 0xff) > 24 || (p & 0xff) > 24) return false;
  return true;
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
  static void SetUpTestSuite() { sound_ = new SoundServer; }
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
