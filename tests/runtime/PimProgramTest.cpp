// The test composition as a program: command line, licences, channels and the ways it stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/PimControlClient.h"
#include "tests/support/PimControlMessages.h"

// POSIX leaves this declaration to the program. Both posix_spawn calls pass it on, so the children
// inherit the test's environment.
extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string program = PIM_TEST_COMPOSITION;
const std::string client = PIM_CONTROL;

// A file that can't be opened reads as an empty string, so a missing output file shows up as a
// failed comparison and not as an error here.
std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using pim::test::typeOf;

// Gives each test a fresh folder for its sockets and output files. spawn returns at once and
// finish collects the result, so a test can talk to the running composition in between through
// control and listener_; run does both steps for programs that end by themselves.
class Program : public ::testing::Test {
 protected:
  struct Result {
    std::string out, err;
    int status;
  };

  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pim-program-XXXXXX";
    folder_ = mkdtemp(pattern);
    control_ = "ipc://" + folder_.string() + "/control";
    telemetry_ = "ipc://" + folder_.string() + "/telemetry";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Starts the program with its output going to files in the test's folder.
  pid_t spawn(const std::string &path, const std::vector<std::string> &arguments) {
    // Owns the strings that argv points into, so it must outlive the posix_spawn call.
    std::vector<std::string> all{path};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC matters when a test starts several programs in turn: each result then holds the
    // output of its own run only.
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits before reading, so the files hold what the program wrote up to its end. The status is
  // the raw one from waitpid and needs the WIFEXITED family to decode it.
  Result finish(pid_t pid) {
    int status = -1;
    waitpid(pid, &status, 0);
    return {readFile(folder_ / "out"), readFile(folder_ / "err"), status};
  }

  Result run(const std::string &path, const std::vector<std::string> &arguments) {
    return finish(spawn(path, arguments));
  }

  // Starts the composition with both channels and waits until telemetry reaches us.
  pid_t startComposition(std::vector<std::string> extra = {}) {
    extra.push_back("--pim-control=" + control_);
    extra.push_back("--pim-telemetry=" + telemetry_);
    pid_t pid = spawn(program, extra);
    listener_ = std::make_unique<PimTelemetryListener>(telemetry_);
    // Once the welcome has arrived the listener is known to be connected, so a test can send
    // commands and expect to see their telemetry.
    EXPECT_TRUE(listener_->waitForWelcome(20s));
    return pid;
  }

  // Runs the client to its end while the composition is still running. It writes to "cout" and
  // "cerr" because opening "out" and "err" again would truncate the files the composition is
  // writing to.
  Result control(std::vector<std::string> arguments) {
    // The endpoint goes before the command: control({"stop"}) runs the client with "--control",
    // the endpoint, "stop".
    arguments.insert(arguments.begin(), {"--control", control_});
    pid_t pid;
    std::vector<std::string> all{client};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "cout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "cerr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid, client.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    waitpid(pid, &status, 0);
    return {readFile(folder_ / "cout"), readFile(folder_ / "cerr"), status};
  }

  // Telemetry types up to and including the first of `type`.
  std::vector<std::string> typesUntil(const std::string &type) {
    std::vector<std::string> types;
    // The 20 seconds apply to each message, not to the whole wait. Messages are consumed, so a
    // second call carries on after the one that ended the first.
    while (auto message = listener_->next(20s)) {
      types.push_back(typeOf(*message));
      if (types.back() == type) break;
    }
    return types;
  }

  // WEXITSTATUS means something only after a normal exit, so death by a signal counts as a
  // failure.
  static bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

  fs::path folder_;
  std::string control_, telemetry_;
  std::unique_ptr<PimTelemetryListener> listener_;
};

// Uses program, which is initialised first because it is defined earlier in this same source file.
const std::string usage = "Usage: " + program +
                          " [options]\nOptions:\n"
                          "  --help                                   Display this information.\n"
                          "  --pim-licenses                           Display license information.\n";
const std::string licenseHeader = "This composition may include software licensed under the following terms:\n\n";

// Builds the expected text in the order readdir gives, unsorted, so the match relies on the
// program listing the same folder in that order too.
std::string licenseListing(const fs::path &folder) {
  std::string expected = licenseHeader;
  DIR *directory = opendir(folder.c_str());
  bool any = false;
  // A folder that can't be opened ends the loop at once and leads to the "not found" text.
  while (dirent *entry = directory ? readdir(directory) : nullptr) {
    // Skips "." and ".." as well as hidden files.
    if (entry->d_name[0] == '.') continue;
    expected += std::string("=== ") + entry->d_name + " =====================================================\n\n" +
                readFile(folder / entry->d_name) + "\n\n\n";
    any = true;
  }
  if (directory) closedir(directory);
  return any ? expected : expected + "(No license information found.)\n";
}

fs::path licenseFolder(const fs::path &programFolder) {
  return programFolder / "Frameworks/Pim.framework/Versions/2/Documentation/Licenses";
}

}  // namespace

TEST_F(Program, HelpWinsAndPrintsTheUsageOnly) {
  for (auto arguments : {std::vector<std::string>{"--help"}, {"--pim-licenses", "--help"}}) {
    Result result = run(program, arguments);
    EXPECT_TRUE(exitedCleanly(result.status));
    EXPECT_EQ(result.out, usage);
  }
}

TEST_F(Program, LicencesListTheLibrariesItLinks) {
  fs::path folder = licenseFolder(fs::path(program).parent_path());
  // Without these two checks a missing folder would pass: licenseListing would then expect the
  // "not found" text as well.
  ASSERT_TRUE(fs::exists(folder / "libzmq5"));
  ASSERT_TRUE(fs::exists(folder / "libjson-c5"));
  Result result = run(program, {"--pim-licenses"});
  EXPECT_TRUE(exitedCleanly(result.status));
  EXPECT_EQ(result.out, licenseListing(folder));
}

TEST_F(Program, LicencesOfAnInstallationWithoutTexts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // none: no folder at all
    bool folder;
    std::string expected;
  } cases[] = {
      {{}, false, licenseHeader + "(No license information found.)\n"},
      {{{".hidden", "x"}}, true, licenseHeader + "(No license information found.)\n"},
      {{{"only", "text"}}, true,
       licenseHeader + "=== only =====================================================\n\ntext\n\n\n"},
  };
  for (const Case &c : cases) {
    fs::path copy = folder_ / "install";
    // The cases share one path, so files left by the previous case would otherwise appear in this
    // listing.
    fs::remove_all(copy);
    fs::create_directories(copy);
    // The program is copied because it looks for the licences relative to its own location.
    fs::copy_file(program, copy / "app");
    if (c.folder) {
      fs::create_directories(licenseFolder(copy));
      for (const auto &[name, text] : c.files) std::ofstream(licenseFolder(copy) / name) << text;
    }
    Result result = run((copy / "app").string(), {"--pim-licenses"});
    EXPECT_TRUE(exitedCleanly(result.status));
    EXPECT_EQ(result.out, c.expected);
  }
}

TEST_F(Program, APathLongerThanTheBufferIsRefusedNotCut) {
  // Grows in steps of 101 characters, as a single path component can't be arbitrarily long. From
  // the 23 characters of the test's folder, ten steps give 1033, which ends the loop.
  fs::path deep = folder_;
  while (deep.string().size() <= 1030) deep /= std::string(100, 'd');
  fs::create_directories(deep);
  fs::copy_file(program, deep / "app");
  Result result = run((deep / "app").string(), {"--pim-control=" + control_});
  // The refusal still exits with status 0, so only standard error tells it apart from a normal
  // run.
  EXPECT_TRUE(exitedCleanly(result.status));
  EXPECT_NE(result.err.find("The composition couldn't be started because a handle to the executable couldn't be "
                            "obtained : its path is longer than 1024 bytes"),
            std::string::npos)
      << result.err;
}

TEST_F(Program, ABadEndpointIsLoggedAndTheProgramEndsWithAFailure) {
  Result result = run(program, {"--pim-control=bogus://x"});
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 1);
  EXPECT_NE(result.err.find("Error: Couldn't open the control endpoint 'bogus://x': Protocol not supported."),
            std::string::npos)
      << result.err;
}

// The order of the steps matters: the value is set before it is listed, and the watch is in place
// before the second event is fired.
TEST_F(Program, ObeysTheControlChannelAndReportsOnTelemetry) {
  pid_t pid = startComposition();
  struct Step {
    std::vector<std::string> command;
    std::string out;
  } steps[] = {
      {{"fire", "FireOnRequest:fired"}, ""},
      {{"published-set", "Offset", "5"}, ""},
      {{"published"}, "Offset\tInteger\t5\t{\"default\":0}\n"},
      {{"watch", "Add:sum"}, ""},
      {{"published-fire", "Offset"}, ""},
  };
  for (const Step &step : steps) {
    Result result = control(step.command);
    EXPECT_TRUE(exitedCleanly(result.status)) << step.command[0] << ": " << result.err;
    EXPECT_EQ(result.out, step.out) << step.command[0];
  }
  auto first = typesUntil("eventFinished");
  EXPECT_EQ(std::count(first.begin(), first.end(), "nodeExecutionStarted"), 4);
  // Reads past the second event before asking for the sum, so the value is the one left after both
  // events.
  typesUntil("eventFinished");
  EXPECT_EQ(control({"get", "Add:sum"}).out, "7\n");
  EXPECT_TRUE(exitedCleanly(control({"stop"}).status));
  auto last = typesUntil("stopped");
  EXPECT_EQ(last.back(), "stopped");
  EXPECT_TRUE(exitedCleanly(finish(pid).status));
}

TEST_F(Program, StopsCleanlyOnSigterm) {
  pid_t pid = startComposition();
  // A reply proves that the composition is serving requests before the signal is sent; the sum is
  // still 0 as nothing was fired.
  EXPECT_EQ(control({"get", "Add:sum"}).out, "0\n");
  kill(pid, SIGTERM);
  EXPECT_EQ(typesUntil("stopped").back(), "stopped");
  EXPECT_TRUE(exitedCleanly(finish(pid).status));
}

TEST_F(Program, StopsWhenItsRunnerDiesUnlessToldToContinue) {
  for (bool keepGoing : {false, true}) {
    // The child stands in for the runner and only sleeps. It leaves with _exit so that it never
    // runs the test program's own exit handlers.
    pid_t runner = fork();
    if (runner == 0) {
      pause();
      _exit(0);
    }
    std::vector<std::string> arguments{"--pim-runner-pid=" + std::to_string(runner)};
    if (keepGoing) arguments.push_back("--pim-continue-if-runner-dies");
    pid_t pid = startComposition(arguments);
    EXPECT_EQ(control({"get", "Add:sum"}).out, "0\n");
    kill(runner, SIGKILL);
    // A killed child remains as a zombie until it is reaped, and its process ID still exists for
    // anyone who checks it.
    waitpid(runner, nullptr, 0);
    // Only the continuing composition is told to stop. In the other round no stop is sent, so
    // "stopped" has to follow from the runner's death.
    if (keepGoing) {
      EXPECT_EQ(control({"get", "Add:sum"}).out, "0\n");
      EXPECT_TRUE(exitedCleanly(control({"stop"}).status));
    }
    EXPECT_EQ(typesUntil("stopped").back(), "stopped");
    EXPECT_TRUE(exitedCleanly(finish(pid).status));
  }
}

// No composition is started here, so the last case really waits out its 0.2 seconds. Status 2 goes
// with a malformed command line, 1 with a request that got no reply.
TEST_F(Program, TheClientExplainsBadInput) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;  // the first line of standard error
  } cases[] = {
      {{}, 2, "Error: No command given."},
      {{"get"}, 2, "Error: Wrong number of arguments for get."},
      {{"frobnicate"}, 2, "Error: Unknown command 'frobnicate'."},
      {{"--timeout", "soon", "stop"}, 2, "Error: The timeout must be a positive number of seconds, not 'soon'."},
      {{"--timeout", "0.2", "stop"}, 1, "Error: No reply from '" + control_ + "' within 0.2 seconds."},
  };
  for (const Case &c : cases) {
    Result result = control(c.arguments);
    EXPECT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), c.status);
    // Without a newline, find gives npos and substr keeps the whole text.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.error);
  }
}
