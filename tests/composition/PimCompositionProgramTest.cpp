// The compiled composition with the test doubles as a program, driven over the runtime core's
// control and telemetry channels as a controlling host drives it.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/core/PimControlClient.h"
#include "tests/support/PimControlMessages.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

using pim::test::typeOf;

}  // namespace

TEST(CompositionProgram, AHostSetsReadsAndFiresThePublishedInputThenStopsIt) {
  // mkdtemp writes the folder's name over the six X's, so this has to be a writable array. A
  // folder for each run keeps parallel runs off each other's sockets.
  char pattern[] = "/tmp/pim-composition-program-XXXXXX";
  std::filesystem::path folder = mkdtemp(pattern);
  std::string control = "ipc://" + folder.string() + "/control", telemetry = "ipc://" + folder.string() + "/telemetry";
  std::string controlOption = "--pim-control=" + control, telemetryOption = "--pim-telemetry=" + telemetry;
  std::string program = PIM_COMPOSITION_PROGRAM;
  // The pointers lead into the strings above, which must stay unchanged until the program is
  // spawned. The list ends with a null.
  char *argv[] = {program.data(), controlOption.data(), telemetryOption.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

  PimTelemetryListener listener(telemetry);
  // Waits until telemetry is coming through before any event is fired, as messages sent earlier
  // could be missed.
  ASSERT_TRUE(listener.waitForWelcome(20s));
  PimControlClient client(control, 20s);
  EXPECT_EQ(client.request(R"({"request":"getPublishedInputValue","name":"AudioGain"})"),
            R"({"ok":true,"value":"0.46000000000000002"})");
  EXPECT_EQ(client.request(R"({"request":"setPublishedInputValue","name":"AudioGain","value":"0.25"})"),
            R"({"ok":true})");
  // Reads a port further on, which shows that the set had travelled through the composition by the
  // time it was answered.
  EXPECT_EQ(client.request(R"({"request":"getPortValue","port":"AllowFirstValue_Driver:value"})"),
            R"({"ok":true,"value":"0.25"})");
  EXPECT_EQ(client.request(R"({"request":"getPortValue","port":"Nowhere:nothing"})"),
            R"({"ok":false,"error":"Error: No port named 'Nowhere:nothing'."})");

  // Start and reload, then the published input's event and a display refresh.
  EXPECT_EQ(client.request(R"({"request":"firePublishedInputs","names":["AudioGain"]})"), R"({"ok":true})");
  EXPECT_EQ(client.request(R"({"request":"fireTriggerPort","port":"FireOnDisplayRefresh:requestedFrame"})"),
            R"({"ok":true})");
  // Several events may finish here, in no fixed order. The loop needs any two of them and skips
  // all other messages.
  int finished = 0;
  while (finished < 2) {
    auto message = listener.next(20s);
    ASSERT_TRUE(message.has_value()) << "telemetry went quiet after " << finished << " finished events";
    finished += typeOf(*message) == "eventFinished";
  }

  EXPECT_EQ(client.request(R"({"request":"stop"})"), R"({"ok":true})");
  int status = -1;
  // Collects the program's exit status. It has to end by itself with 0, not by a signal.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::filesystem::remove_all(folder);
}
