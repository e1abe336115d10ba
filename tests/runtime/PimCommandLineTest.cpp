/*
 * Feeds argument lists to pimParseCommandLine and compares the fields of the PimCommandLine that
 * comes back. Some results go on to pimIsApplicationLaunch together with a made-up parent process
 * ID, so no real launch is needed. The last test compares the text of pimUsage exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/PimRuntime.h"
#include "tests/support/PimLogCapture.h"

namespace {

PimCommandLine parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "program");
  std::vector<char *> argv;
  // Pointers are taken only after the insertion above: inserting can move the strings, and
  // pointers taken earlier could then dangle.
  for (auto &argument : arguments) argv.push_back(argument.data());
  // The closing null isn't counted: parse({}) passes a count of 1 and an array of "program" and
  // null.
  argv.push_back(nullptr);
  return pimParseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

}  // namespace

TEST(PimCommandLine, ReadsEachOptionAndItsDefault) {
  PimCommandLine none = parse({});
  EXPECT_FALSE(none.controlEndpoint);
  EXPECT_FALSE(none.telemetryEndpoint);
  EXPECT_FALSE(none.isPaused || none.help || none.licenses || none.continueIfRunnerDies || none.isApplicationLaunch);
  EXPECT_EQ(none.runnerPid, 0);
  EXPECT_EQ(none.runnerPipe, -1);

  // Mixes both spellings, "--name=value" and "--name value".
  PimCommandLine all = parse({"--pim-control=ipc://a", "--pim-control", "ipc://b", "--pim-telemetry=ipc://t",
                              "--pim-pause", "--pim-runner-pid=12", "--pim-runner-pipe", "7",
                              "--pim-continue-if-runner-dies", "--pim-loader=x", "--help", "--pim-licenses"});
  EXPECT_EQ(all.controlEndpoint, "ipc://b");  // the last one wins
  EXPECT_EQ(all.telemetryEndpoint, "ipc://t");
  EXPECT_TRUE(all.isPaused && all.continueIfRunnerDies && all.help && all.licenses);
  EXPECT_EQ(all.runnerPid, 12);
  EXPECT_EQ(all.runnerPipe, 7);
}

TEST(PimCommandLine, RejectedArgumentsAreSkippedWithoutAMessageOfOurOwn) {
  PimLogCapture log;
  struct Case {
    std::vector<std::string> arguments;
    int runnerPipe;
    bool paused;
  } cases[] = {
      {{"--pim-runner-pipe=abc"}, 0, false},    // not a number
      {{"--no-such-option", "--pim-pause"}, -1, true},
      {{"--pim-pause", "--pim-loader"}, -1, true},  // missing argument
      {{"-x", "--pim-pause"}, -1, true},
  };
  for (const Case &c : cases) {
    PimCommandLine commandLine = parse(c.arguments);
    // -1 means the option never took effect, while "abc" was accepted as an option and read as 0.
    EXPECT_EQ(commandLine.runnerPipe, c.runnerPipe);
    EXPECT_EQ(commandLine.isPaused, c.paused);
  }
  EXPECT_EQ(log.count(), 0u);
}

TEST(PimCommandLine, PsnArgumentsAreDroppedAndMarkAnApplicationLaunch) {
  PimCommandLine commandLine = parse({"-psn_0_12345", "--pim-pause"});
  EXPECT_TRUE(commandLine.isApplicationLaunch);
  EXPECT_TRUE(commandLine.isPaused);
  // The parent 4242 isn't 1, so the true result must come from the -psn argument.
  EXPECT_TRUE(pimIsApplicationLaunch(commandLine, 4242));
}

TEST(PimCommandLine, WithoutControlAProcessOneParentMeansAnApplicationLaunch) {
  struct Case {
    std::vector<std::string> arguments;
    pid_t parent;
    bool launch;
  } cases[] = {
      {{}, 1, true},
      {{}, 4242, false},
      {{"--pim-control=ipc://x"}, 1, false},
  };
  // The third case has parent 1 too, yet the control endpoint makes it false.
  for (const Case &c : cases) EXPECT_EQ(pimIsApplicationLaunch(parse(c.arguments), c.parent), c.launch);
}

TEST(PimCommandLine, TheUsageTextLinesUpItsDescriptionsInColumn44) {
  EXPECT_EQ(pimUsage("/bin/app"),
            "Usage: /bin/app [options]\nOptions:\n"
            "  --help                                   Display this information.\n"
            "  --pim-licenses                           Display license information.\n");
  std::string usage = pimUsage("x");
  // Offsets count from 0, so 43 characters after the line's start is column 44.
  EXPECT_EQ(usage.find("Display this"), usage.find("  --help") + 43);
}
