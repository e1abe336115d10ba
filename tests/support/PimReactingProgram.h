#pragma once
// The application run as a user runs it, hearing a tone from a private sound server, its picture
// read back from the X server: for tests of a copy of it wherever it was installed.
//
//   pim::test::SoundServer sound(PIM_PULSE_FIXTURE);          // or the PipeWire fixture
//   pim::test::TonePlayer tone(sound);
//   pim::test::RunningProgram program("/usr/bin/pim-composition-4mk-ra-q", {}, sound, display, "/");
//   EXPECT_EQ(pim::test::checkReactsToTone(program, tone), "");
//
// Needs Xlib and libpulse-simple.
#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace pim::test {

using namespace std::chrono_literals;

inline bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

inline std::string readText(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private sound server started by a fixture script (`SCRIPT start DIR` prints the
// PULSE_SERVER value, `SCRIPT stop DIR` ends it), with a null sink "pim_test_sink" whose monitor
// the default source hears. `settings` ("NAME='value' ...") go before the start command, for
// what the script lets a test choose (PIM_MIC_DESCRIPTION...).
class SoundServer {
 public:
  explicit SoundServer(std::string script, const std::string &settings = {}) : script_(std::move(script)) {
    char pattern[] = "/tmp/pim-sound-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::string start = settings + (settings.empty() ? "" : " ") + script_ + " start " + dir_;
    if (FILE *pipe = popen((start + " 2>" + dir_ + "/start.log").c_str(), "r")) {
      char line[512] = {};
      if (fgets(line, sizeof line, pipe)) server_ = line;
      pclose(pipe);
    }
    while (!server_.empty() && server_.back() == '\n') server_.pop_back();
  }
  ~SoundServer() {
    std::system((script_ + " stop " + dir_).c_str());
    std::filesystem::remove_all(dir_);
  }
  SoundServer(const SoundServer &) = delete;
  SoundServer &operator=(const SoundServer &) = delete;

  const std::string &server() const { return server_; }  // empty: it didn't start
  std::string clientConfig() const { return dir_ + "/client.conf"; }
  std::string startLog() const { return readText(dir_ + "/start.log"); }

 private:
  std::string script_, dir_, server_;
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
    pa_simple *s = pa_simple_new(server.c_str(), "pim tests", PA_STREAM_PLAYBACK, "pim_test_sink", "tone", &spec,
                                 nullptr, &attributes, nullptr);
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

// Text as it stands inside a JSON string.
inline std::string escapedForJson(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The environment of a program on the display, hearing the sound server: the test's own, with
// the extra entries ("NAME=value") in place of any of the same name.
inline std::vector<std::string> programEnvironment(const SoundServer &sound, Display *display,
                                                   const std::vector<std::string> &extraEnvironment) {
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
  for (const std::string &entry : extraEnvironment) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
    environment.push_back(entry);
  }
  return environment;
}

// A window's content, 0xRRGGBB for every other pixel; empty while it isn't shown.
inline std::vector<uint32_t> windowPixels(Display *display, Window w) {
  XWindowAttributes attributes;
  if (!w || !XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable) return {};
  XImage *image = XGetImage(display, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image->height; y += 2)
    for (int x = 0; x < image->width; x += 2) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffff);
  XDestroyImage(image);
  return pixels;
}

// The exit status of the child once it has ended within the limit (and pid is 0 then); -1 otherwise.
inline int exitStatusWithin(pid_t &pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

// One run of a program in a working folder, hearing the sound server, its window on the
// display, its standard error kept.
class RunningProgram {
 public:
  RunningProgram(const std::string &path, std::vector<std::string> arguments, const SoundServer &sound,
                 Display *display, const std::string &workingFolder, std::vector<std::string> extraEnvironment = {})
      : display_(display) {
    char pattern[] = "/tmp/pim-program-XXXXXX";
    log_ = std::string(mkdtemp(pattern)) + "/stderr";
    std::vector<std::string> environment = programEnvironment(sound, display, extraEnvironment);
    std::vector<char *> envp;
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), path);
    std::vector<char *> argv;
    for (std::string &a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err >= 0) dup2(err, 2);
      if (chdir(workingFolder.c_str()) != 0) _exit(126);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }
  ~RunningProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(std::filesystem::path(log_).parent_path());
  }
  RunningProgram(const RunningProgram &) = delete;
  RunningProgram &operator=(const RunningProgram &) = delete;

  std::string log() const { return readText(log_); }
  pid_t pid() const { return pid_; }

  // The program's window: the shown top-level window of its process (GTK has hidden ones of its own).
  Window window() {
    if (window_) return window_;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !window_; ++i) {
      std::vector<unsigned long> pid = cardinals(children[i], "_NET_WM_PID");
      XWindowAttributes attributes;
      if (pid.size() == 1 && pid_t(pid[0]) == pid_ && XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable && attributes.width > 100)
        window_ = children[i];
    }
    if (children) XFree(children);
    return window_;
  }

  // A CARDINAL property of a window, empty when it has none.
  std::vector<unsigned long> cardinals(Window w, const char *property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *value = nullptr;
    std::vector<unsigned long> result;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, property, False), 0, 1 << 20, False, XA_CARDINAL,
                           &type, &format, &items, &after, &value) == Success &&
        value) {
      if (format == 32) {
        auto *longs = reinterpret_cast<unsigned long *>(value);
        result.assign(longs, longs + items);
      }
      XFree(value);
    }
    return result;
  }

  // The WM_CLASS of each top-level window of the process, shown or not (GTK's leader among them).
  std::vector<std::string> windowClasses() {
    std::vector<std::string> classes;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return classes;
    for (unsigned int i = 0; i < count; ++i) {
      std::vector<unsigned long> pid = cardinals(children[i], "_NET_WM_PID");
      if (pid.size() == 1 && pid_t(pid[0]) == pid_) classes.push_back(windowClass(children[i]));
    }
    if (children) XFree(children);
    return classes;
  }

  // The window's WM_CLASS as "res_name/res_class".
  std::string windowClass() { return window() ? windowClass(window()) : ""; }
  std::string windowClass(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display_, w, &hint)) return "";
    std::string text = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return text;
  }

  // The window's content, 0xRRGGBB per pixel (every other one); empty while there is no window.
  std::vector<uint32_t> frame() { return windowPixels(display_, window()); }

  // The exit status once it has ended within the limit; -1 otherwise.
  int exitWithin(std::chrono::milliseconds limit) { return exitStatusWithin(pid_, limit); }

 private:
  Display *display_;
  std::string log_;
  pid_t pid_ = 0;
  Window window_ = 0;
};

inline bool isBlack(const std::vector<uint32_t> &pixels) {
  for (uint32_t p : pixels)
    if (((p >> 16) & 0xff) > 24 || ((p >> 8) & 0xff) > 24 || (p & 0xff) > 24) return false;
  return true;
}

// The picture reacts as it should: a loud tone draws one that moves, silence makes it black,
// and SIGTERM then ends the program with status 0. Empty when it does; else what went wrong.
inline std::string checkReactsToTone(RunningProgram &program, TonePlayer &tone) {
  tone.setAmplitude(0.5f);  // a loudness of about 0.77, above the default gate of 0.46
  if (!eventually([&] { return program.window() != 0; }, 60s)) return "no window";
  std::vector<uint32_t> first;
  if (!eventually([&] {
        first = program.frame();
        return !first.empty() && !isBlack(first);
      }))
    return "the window stays black under a loud tone";
  if (!eventually([&] {
        std::vector<uint32_t> next = program.frame();
        return !next.empty() && !isBlack(next) && next != first;
      }))
    return "the picture doesn't change";
  tone.setAmplitude(0);
  auto blackFor2s = [&] {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<uint32_t> pixels = program.frame();
      if (!pixels.empty() && !isBlack(pixels)) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  };
  if (!eventually(blackFor2s)) return "silence doesn't shut the gate";
  kill(program.pid(), SIGTERM);
  int status = program.exitWithin(20s);
  if (status != 0) return "SIGTERM ended it with status " + std::to_string(status) + " (-1: still running)";
  return "";
}

}  // namespace pim::test
