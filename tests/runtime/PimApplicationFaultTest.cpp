// The application itself on an X server of its own: what it does when that server dies, and
// what it leaves in shared memory.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/PimControlClient.h"
#include "tests/support/PimDisplayNumber.h"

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
  // its own whose /dev/shm is that small.
  void startProgram(const char *sharedMemory = nullptr) {
    std::string program = PIM_APPLICATION, controlOption = "--pim-control=" + control_;
    std::string log = (folder_ / "stderr").string();
    program_ = fork();
    if (program_ == 0) {
      if (sharedMemory) {
        std::string options = std::string("size=") + sharedMemory;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) != 0)
          _exit(126);
      }
      setenv("DISPLAY", display_.c_str(), 1);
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

  fs::path folder_;
  std::string control_, display_;
  pid_t xvfb_ = 0, program_ = 0;
};

TEST_F(ApplicationFaults, ALostDisplayIsLoggedOnceAndStopAndSignalsStillEndIt) {
  for (const char *how : {"stop", "SIGTERM"}) {
    SCOPED_TRACE(how);
    if (!xvfb_) SetUp();
    startProgram();
    ASSERT_EQ(request(R"({"request":"unpause"})"), R"({"ok":true})");
    // The window is up and drawing.
    ASSERT_TRUE(waitForReply(imageRequest("summary"), "pixels", 60s)) << readFile(folder_ / "stderr");
    std::this_thread::sleep_for(1s);
    killXvfb();
    std::this_thread::sleep_for(2s);
    if (std::string(how) == "stop")
      EXPECT_EQ(request(R"({"request":"stop"})"), R"({"ok":true})");
    else
      kill(program_, SIGTERM);
    int status = waitForExit(20s);
    EXPECT_TRUE(status == 0 || status == 1) << "exit status " << status << " (-1: still running)";
    std::string err = readFile(folder_ / "stderr");
    EXPECT_NE(err.find("Error: The connection to the X display was lost"), std::string::npos) << err;
    EXPECT_LE(occurrences(err, "windows stop drawing"), 1u) << err;
  }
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
