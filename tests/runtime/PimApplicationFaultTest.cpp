// The application itself on an X server of its own: what it does when that server dies or was
// never there, every way out while it records, and what it leaves in shared memory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/PimControlClient.h"
#include "tests/support/PimCommandOutput.h"
#include "tests/support/PimDisplayNumber.h"

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include "tests/fixtures/PimXTest.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string readFile(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t occurrences(const std::string &text, const std::string &fragment) {
  std::size_t count = 0;
  for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
  return count;
}

// The shared-memory forms in this user's folder whose header names `pid` as their owner.
std::size_t sharedFormsOf(pid_t pid) {
  std::size_t count = 0;
  std::error_code missing;
  for (const auto &entry : fs::directory_iterator("/dev/shm/pim-" + std::to_string(geteuid()), missing)) {
    if (entry.path().filename().string().rfind("pim-surface-", 0) != 0 ||
        entry.path().filename() == "pim-surface-ids")
      continue;
    int fd = open(entry.path().c_str(), O_RDONLY);
    uint32_t owner = 0;
    if (fd >= 0 && pread(fd, &owner, sizeof owner, 24) == ssize_t(sizeof owner) && owner == uint32_t(pid)) ++count;
    if (fd >= 0) close(fd);
  }
  return count;
}

class ApplicationFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pim-application-XXXXXX";
    folder_ = mkdtemp(pattern);
    control_ = "ipc://" + (folder_ / "control").string();
    // An X server of the test's own, so that it can die.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(ends[0]);
      std::string fd = std::to_string(ends[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset", nullptr);
      _exit(127);
    }
    close(ends[1]);
    const std::string number = pim::test::readDisplayNumber(ends[0]);
    close(ends[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb didn't start";
    display_ = ":" + number;
  }
  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    killXvfb();
    fs::remove_all(folder_);
  }

  void killXvfb() {
    if (xvfb_ <= 0) return;
    kill(xvfb_, SIGKILL);
    waitpid(xvfb_, nullptr, 0);
    xvfb_ = 0;
  }

  // Starts the program; with `sharedMemory` (a tmpfs size such as "4m") in a mount namespace of
  // its own whose /dev/shm is that small; on `display` when given ("" for none). Its temporary
  // folder is the test's.
  void startProgram(const char *sharedMemory = nullptr, std::optional<std::string> display = std::nullopt) {
    std::string program = PIM_APPLICATION, controlOption = "--pim-control=" + control_;
    std::string log = (folder_ / "stderr").string();
    fs::create_directories(temporary());
    program_ = fork();
    if (program_ == 0) {
      if (sharedMemory) {
        std::string options = std::string("size=") + sharedMemory;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) != 0)
          _exit(126);
      }
      std::string shown = display.value_or(display_);
      if (shown.empty())
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", shown.c_str(), 1);
      setenv("TMPDIR", temporary().c_str(), 1);
      setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser: no session bus here
      // No sound server: these tests are about the display and shared memory.
      setenv("PULSE_SERVER", "unix:/nonexistent/pim-no-pulse", 1);
      unsetenv("PULSE_CLIENTCONFIG");
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      char *argv[] = {program.data(), controlOption.data(), nullptr};
      execv(program.c_str(), argv);
      _exit(127);
    }
  }

  std::string request(const std::string &text) {
    PimControlClient client(control_, 30s);
    return client.request(text);
  }

  // A request for the distortion's image in the form ("summary", "interprocess").
  static std::string imageRequest(const std::string &form) {
    return R"({"request":"getPortValue","port":"AddAnalogImageDistortion:distortedImage","form":")" + form + R"("})";
  }

  // Whether a reply to the request has named `marker` within the time.
  bool waitForReply(const std::string &text, const char *marker, std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (request(text).find(marker) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The program's exit status once it has ended, -1 when it hasn't within the time.
  int waitForExit(std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(program_, &status, WNOHANG) == program_) {
        program_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  // CPU seconds the program used over the interval.
  double cpuOver(std::chrono::milliseconds interval) {
    auto ticks = [&] {
      std::istringstream stat(readFile("/proc/" + std::to_string(program_) + "/stat"));
      std::string field;
      long utime = 0, stime = 0;
      for (int i = 1; stat >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
      }
      return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    };
    double before = ticks();
    std::this_thread::sleep_for(interval);
    return ticks() - before;
  }

  fs::path temporary() const { return folder_ / "tmp"; }

  // The movies in the program's temporary folder.
  std::vector<fs::path> movies() {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(temporary(), error))
      if (entry.path().extension() == ".mov") found.push_back(entry.path());
    return found;
  }

  // The program's window: its shown top-level window (GTK has hidden ones of its own); 0 while none.
  ::Window programWindow(pim::test::XUser &user) {
    for (::Window window : user.topLevels()) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char *value = nullptr;
      bool ours = false;
      if (XGetWindowProperty(user.display(), window, XInternAtom(user.display(), "_NET_WM_PID", False), 0, 1, False,
                             XA_CARDINAL, &type, &format, &items, &after, &value) == Success &&
          value) {
        ours = format == 32 && items == 1 && pid_t(*reinterpret_cast<unsigned long *>(value)) == program_;
        XFree(value);
      }
      XWindowAttributes attributes{};
      if (ours && XGetWindowAttributes(user.display(), window, &attributes) && attributes.width > 100) return window;
    }
    return 0;
  }

  // Starts the program and a recording with Ctrl+Alt+E, as a user does, and lets it record a while.
  // The movie being written.
  fs::path startRecording(pim::test::XUser &user) {
    startProgram();
    EXPECT_EQ(request(R"({"request":"unpause"})"), R"({"ok":true})");
    EXPECT_TRUE(waitForReply(imageRequest("summary"), "pixels", 60s)) << readFile(folder_ / "stderr");
    ::Window window = 0;
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!(window = programWindow(user)) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    EXPECT_NE(window, 0u) << "no window";
    // The first key can come before the window has the focus: press again until it records.
    for (int attempt = 0; attempt < 20 && movies().empty(); ++attempt) {
      user.focus(window);
      user.key(XK_e, {XK_Control_L, XK_Alt_L});
      for (int i = 0; i < 20 && movies().empty(); ++i) std::this_thread::sleep_for(50ms);
    }
    std::vector<fs::path> made = movies();
    EXPECT_EQ(made.size(), 1u) << "Ctrl+Alt+E didn't start a recording";
    std::this_thread::sleep_for(2s);
    return made.empty() ? fs::path() : made.front();
  }

  // Whether the movie decodes to its end without an error.
  static std::string decodeErrors(const fs::path &movie) {
    std::string command = "ffmpeg -nostdin -v error -i '" + movie.string() + "' -f null - 2>&1; echo \"status $?\"";
    std::string output = pim::test::commandOutput(command);
    return output == "status 0\n" ? "" : output;
  }

  fs::path folder_;
  std::string control_, display_;
  pid_t xvfb_ = 0, program_ = 0;
};

// Nobody is left to see the picture: the program finishes the movie, says so in one line and
// ends as it does with no display at start.
TEST_F(ApplicationFaults, ALostDisplayFinishesTheRecordingAndEndsWithStatusOne) {
  setenv("DISPLAY", display_.c_str(), 1);
  fs::path movie;
  {
    pim::test::XUser user;
    ASSERT_NE(user.display(), nullptr);
    movie = startRecording(user);
  }
  ASSERT_FALSE(movie.empty());
  killXvfb();
  EXPECT_EQ(waitForExit(30s), 1) << "-1: still running\n" << readFile(folder_ / "stderr");
  std::string err = readFile(folder_ / "stderr");
  // Said once; when the dying server leaves a window's drawing (or any other call) stuck in the X
  // libraries, the program ends anyway and says that instead, or after it.
  std::size_t lost = occurrences(err, "Error: The connection to the X display was lost"),
              stuck = occurrences(err, "stuck on the lost X display");
  EXPECT_GE(lost + stuck, 1u) << err;
  EXPECT_LE(lost, 1u) << err;
  EXPECT_LE(stuck, 1u) << err;
  EXPECT_EQ(occurrences(err, "the movie is at \"" + movie.string() + "\""), 1u) << err;
  EXPECT_EQ(decodeErrors(movie), "");
}

TEST_F(ApplicationFaults, WithoutADisplayItEndsWithStatusOne) {
  for (const char *display : {"", ":31999"}) {
    SCOPED_TRACE(std::string("DISPLAY=") + display);
    startProgram(nullptr, std::string(display));
    EXPECT_EQ(waitForExit(30s), 1) << "-1: still running\n" << readFile(folder_ / "stderr");
    EXPECT_NE(readFile(folder_ / "stderr").find("Error: "), std::string::npos);
  }
}

// A signal or a stop can't wait for a person: the movie is completed in the temporary folder
// and one line says where.
TEST_F(ApplicationFaults, EveryWayOutFinishesTheRecordingAndSaysWhereItIs) {
  setenv("DISPLAY", display_.c_str(), 1);
  pim::test::XUser user;
  ASSERT_NE(user.display(), nullptr);
  for (const char *how : {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "stop"}) {
    SCOPED_TRACE(how);
    fs::remove_all(temporary());
    fs::path movie = startRecording(user);
    ASSERT_FALSE(movie.empty());
    const std::string way = how;
    if (way == "stop")
      EXPECT_EQ(request(R"({"request":"stop"})"), R"({"ok":true})");
    else
      kill(program_, way == "SIGINT" ? SIGINT : way == "SIGTERM" ? SIGTERM : way == "SIGHUP" ? SIGHUP : SIGQUIT);
    EXPECT_EQ(waitForExit(30s), 0) << readFile(folder_ / "stderr");
    std::string err = readFile(folder_ / "stderr");
    EXPECT_EQ(occurrences(err, "the movie is at \"" + movie.string() + "\""), 1u) << err;
    EXPECT_EQ(decodeErrors(movie), "");
  }
}

// The close button stops the recording as the File item does: the save panel, the window's own,
// comes up while the window is still there.
TEST_F(ApplicationFaults, TheCloseButtonOffersTheRecordingBeforeTheWindowGoes) {
  setenv("DISPLAY", display_.c_str(), 1);
  pim::test::XUser user;
  ASSERT_NE(user.display(), nullptr);
  fs::path movie = startRecording(user);
  ASSERT_FALSE(movie.empty());
  ::Window window = programWindow(user);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(user.display(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(user.display(), "WM_DELETE_WINDOW", False));
  XSendEvent(user.display(), window, False, NoEventMask, &event);
  XFlush(user.display());
  ::Window panel = user.waitForWindow("Save Movie", 0, 30s);
  ASSERT_NE(panel, 0u) << readFile(folder_ / "stderr");
  ::Window owner = 0;
  XGetTransientForHint(user.display(), panel, &owner);
  EXPECT_EQ(owner, window);
  EXPECT_EQ(programWindow(user), window) << "the window went before the panel";
  EXPECT_EQ(waitForExit(1s), -1) << "the program ended under the panel";
  std::this_thread::sleep_for(300ms);
  user.focus(panel);
  user.key(XK_Escape);
  EXPECT_EQ(waitForExit(30s), 0) << readFile(folder_ / "stderr");
  std::string err = readFile(folder_ / "stderr");
  EXPECT_NE(err.find("it stays at \"" + movie.string() + "\""), std::string::npos) << err;
  EXPECT_EQ(decodeErrors(movie), "");
}

TEST_F(ApplicationFaults, AWindowDestroyedByAnotherClientIsAClose) {
  setenv("DISPLAY", display_.c_str(), 1);
  pim::test::XUser user;
  ASSERT_NE(user.display(), nullptr);
  startProgram();
  ASSERT_EQ(request(R"({"request":"unpause"})"), R"({"ok":true})");
  ASSERT_TRUE(waitForReply(imageRequest("summary"), "pixels", 60s)) << readFile(folder_ / "stderr");
  ::Window window = 0;
  for (int i = 0; i < 600 && !(window = programWindow(user)); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_NE(window, 0u);
  XDestroyWindow(user.display(), window);  // as xdotool windowclose does
  XSync(user.display(), False);
  EXPECT_EQ(waitForExit(30s), 0) << "-1: still running\n" << readFile(folder_ / "stderr");
  EXPECT_LE(occurrences(readFile(folder_ / "stderr"), "BadWindow"), 4u);
}

// A closed terminal ends the program as SIGTERM does; the user signals mean nothing to it.
TEST_F(ApplicationFaults, UserSignalsAreIgnoredAndAHangUpLeavesNothingBehind) {
  startProgram();
  ASSERT_EQ(request(R"({"request":"unpause"})"), R"({"ok":true})");
  ASSERT_TRUE(waitForReply(imageRequest("interprocess"), "ioSurface", 60s)) << readFile(folder_ / "stderr");
  pid_t pid = program_;
  EXPECT_GT(sharedFormsOf(pid), 0u);
  kill(program_, SIGUSR1);
  kill(program_, SIGUSR2);
  EXPECT_EQ(request(R"({"request":"pause"})"), R"({"ok":true})") << "the program didn't outlive SIGUSR1 and SIGUSR2";
  EXPECT_EQ(waitForExit(1s), -1);
  kill(program_, SIGHUP);
  EXPECT_EQ(waitForExit(30s), 0) << readFile(folder_ / "stderr");
  EXPECT_EQ(sharedFormsOf(pid), 0u) << "left in /dev/shm";
  EXPECT_FALSE(fs::exists(folder_ / "control")) << "the control socket file was left";
}

TEST_F(ApplicationFaults, InterprocessReadsKeepABoundedNumberOfSurfacesAndLeaveNoneAfterExit) {
  startProgram();
  ASSERT_EQ(request(R"({"request":"unpause"})"), R"({"ok":true})");
  const std::string read = imageRequest("interprocess");
  waitForReply(read, "ioSurface", 60s);
  int answered = 0;
  for (int i = 0; i < 60; ++i) {
    answered += request(read).find("ioSurface") != std::string::npos;
  }
  EXPECT_GT(answered, 0) << "no image to read";
  EXPECT_LE(sharedFormsOf(program_), 17u);
  pid_t pid = program_;
  EXPECT_EQ(request(R"({"request":"stop"})"), R"({"ok":true})");
  EXPECT_EQ(waitForExit(30s), 0) << readFile(folder_ / "stderr");
  EXPECT_EQ(sharedFormsOf(pid), 0u) << "left in /dev/shm after a normal exit";
}

TEST_F(ApplicationFaults, AFullSharedMemoryFailsInterprocessReadsWithoutAFault) {
  if (geteuid() != 0) GTEST_SKIP() << "a small private /dev/shm needs root (a mount namespace and a tmpfs)";
  startProgram("4m");
  ASSERT_EQ(request(R"({"request":"unpause"})"), R"({"ok":true})");
  const std::string read = imageRequest("interprocess");
  // The first image takes most of the 4 MB; the ones after it can't have their space.
  waitForReply(read, "ioSurface", 60s);
  for (int i = 0; i < 30; ++i) {
    std::string reply = request(read);
    ASSERT_EQ(reply.rfind(R"({"ok":true)", 0), 0u) << reply;
  }
  EXPECT_EQ(request(R"({"request":"stop"})"), R"({"ok":true})");
  EXPECT_EQ(waitForExit(30s), 0) << "128 + 7 is a SIGBUS\n" << readFile(folder_ / "stderr");
  EXPECT_NE(readFile(folder_ / "stderr").find("Error: Couldn't reserve"), std::string::npos);
}

}  // namespace
