// The application's command-line choice of its audio input, on a private PulseAudio server with a
// microphone and the monitor of its sink, and an Xvfb of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/PimControlClient.h"
#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/support/PimCommandOutput.h"
#include "tests/support/PimReactingProgram.h"

namespace {

using namespace std::chrono_literals;
using pim::test::RunningProgram;

// Runs during static initialisation, before any test; SetUp looks at ok() before it opens a
// display.
auto *privateDisplay = pim::test::addPrivateDisplay({});

// What the program prints on standard output with these arguments, in the sound server's sight.
std::string outputOf(const std::string &arguments, const pim::test::SoundServer &sound) {
  // The variables stand before the command, so they reach this one program and not the test
  // itself. The arguments go through the shell unquoted and are split at their spaces; standard
  // error is dropped so that only the printed result is compared.
  std::string command = "PULSE_SERVER='" + sound.server() + "' PULSE_CLIENTCONFIG='" + sound.clientConfig() + "' " +
                        PIM_APPLICATION_PROGRAM + " " + arguments + " 2>/dev/null";
  return pim::test::commandOutput(command);
}

// One sound server serves the whole suite and is static for that reason, while each test gets its
// own display connection and temporary folder.
class AudioInputOption : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sound_ = new pim::test::SoundServer(PIM_PULSE_FIXTURE); }
  static void TearDownTestSuite() {
    delete sound_;
    sound_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    ASSERT_FALSE(sound_->server().empty()) << "The private PulseAudio server didn't start: " << sound_->startLog();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // mkdtemp writes the folder's final name over the X's, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/pim-audio-input-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the display may not have been
    // opened.
    if (display_) XCloseDisplay(display_);
    std::filesystem::remove_all(folder_);
  }

  // The listed index of the device with that name.
  static std::string indexOf(const std::string &name) {
    // A row is index, tab, name, tab, model. Comparing the name together with the tab after it
    // demands the whole name: "Monitor of" alone finds nothing here. The result is empty when no
    // row fits, which the caller must check.
    std::istringstream lines(outputOf("--list-audio-inputs", *sound_));
    for (std::string line; std::getline(lines, line);) {
      std::size_t tab = line.find('\t');
      if (tab != std::string::npos && line.compare(tab + 1, name.size() + 1, name + "\t") == 0)
        return line.substr(0, tab);
    }
    return "";
  }

  static pim::test::SoundServer *sound_;
  Display *display_ = nullptr;
  std::string folder_;
};

pim::test::SoundServer *AudioInputOption::sound_ = nullptr;

}  // namespace

TEST_F(AudioInputOption, ListsEachInputDeviceWithItsIndexNameAndModelAndExits) {
  std::string list = outputOf("--list-audio-inputs", *sound_);
  std::istringstream lines(list);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 2u) << list;  // the microphone and the sink's monitor; the sink has no input
  EXPECT_EQ(rows[0], "0\tPimTestMic\tPimTestMicModel");
  // The search starts at the first tab, so this row's index is left open.
  EXPECT_NE(rows[1].find("\tMonitor of PimTestSink\tpim_test_sink.monitor"), std::string::npos) << rows[1];
}

// The help must stay the same with the audio option before or after --help, in either spelling,
// and it doesn't list that option.
TEST_F(AudioInputOption, HelpStaysTheRuntimesWhateverTheOptions) {
  std::string expected = std::string("Usage: ") + PIM_APPLICATION_PROGRAM +
                         " [options]\nOptions:\n"
                         "  --help                                   Display this information.\n"
                         "  --pim-licenses                           Display license information.\n";
  EXPECT_EQ(outputOf("--help", *sound_), expected);
  EXPECT_EQ(outputOf("--audio-input Monitor --help", *sound_), expected);
  EXPECT_EQ(outputOf("--help --audio-input=Mic", *sound_), expected);
}

// Each way of naming a device picks it, over the device the composition stores, and the
// options are gone before the runtime reads the rest (its control endpoint here).
TEST_F(AudioInputOption, ANameModelOrIndexChoosesTheDeviceAndUnknownTextFallsBackToTheDefault) {
  // The index comes from the program's own list, so the case below doesn't depend on the order of
  // the devices.
  const std::string monitorIndex = indexOf("Monitor of PimTestSink");
  ASSERT_FALSE(monitorIndex.empty());
  struct Case {
    std::vector<std::string> arguments;
    std::string heard;    // the device's name in the debug log's match line
    std::string matched;  // the debug log's label
    std::string port;     // the device port's value
  };
  // A text lands in both modelUid and name, a number in id alone. "TestMicModel" begins inside
  // "PimTestMicModel", so a part of a name or model is enough. The cases use both the separate and
  // the "=" form of the option.
  const Case cases[] = {
      {{"--audio-input", "Monitor of"}, "Monitor of PimTestSink", "Matched by model or name:",
       R"({"modelUid":"Monitor of","name":"Monitor of"})"},
      {{"--audio-input=TestMicModel"}, "PimTestMic", "Matched by model or name:",
       R"({"modelUid":"TestMicModel","name":"TestMicModel"})"},
      {{"--audio-input", monitorIndex}, "Monitor of PimTestSink", "Matched by ID:", "{\"id\":" + monitorIndex + "}"},
      {{"--audio-input", "NoSuchDevice"}, "PimTestMic", "Using default device:",
       R"({"modelUid":"NoSuchDevice","name":"NoSuchDevice"})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::string control = "ipc://" + folder_ + "/control";
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--pim-control=" + control);
    pim::test::TonePlayer tone(*sound_);
    RunningProgram program(PIM_APPLICATION_PROGRAM, arguments, *sound_, display_, folder_, {"PIM_DEBUG=1"});
    std::string value;
    // The program needs time to open its control endpoint, so each attempt makes a new client
    // until one gets an ok answer, for up to 60 seconds. The last answer stays in value for the
    // failure message.
    ASSERT_TRUE(pim::test::eventually([&] {
      PimControlClient client(control, 2s);
      value = client.request(R"({"request":"getPortValue","port":"ReceiveLiveAudio2:device"})");
      return value.find("\"ok\":true") != std::string::npos;
    }, 60s)) << value << program.log();
    // The reply carries the port's value as a string inside JSON, so the expected text is escaped
    // before it is searched for.
    EXPECT_NE(value.find(pim::test::escapedForJson(c.port)), std::string::npos) << value;
    EXPECT_EQ(pim::test::checkReactsToTone(program, tone), "") << program.log();
    std::string log = program.log();
    std::size_t at = log.find(c.matched);
    ASSERT_NE(at, std::string::npos) << log;
    // Only the rest of the matching line is searched, since other lines may name the other device.
    // Without a newline, find gives npos and substr stops at the log's end.
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find("\"name\":\"" + c.heard + "\""), std::string::npos) << log;
    bool warned = log.find("Warning: No audio input device matches") != std::string::npos;
    // The warning must appear exactly when the default device was used, so a successful match that
    // also warns fails.
    EXPECT_EQ(warned, c.matched == "Using default device:") << log;
    if (warned) {
      EXPECT_NE(log.find(R"(Warning: No audio input device matches {"modelUid":"NoSuchDevice","name":"NoSuchDevice"}; )"
                         R"(listening to the default input "PimTestMic" instead.)"),
                std::string::npos)
          << log;
    }
    EXPECT_EQ(log.find("unrecognized option"), std::string::npos) << log;
  }
}

TEST_F(AudioInputOption, AMissingDeviceIsAnErrorAndNothingStarts) {
  // The option comes last and so has no value. Merging standard error and printing the exit status
  // lets a single comparison check the message, the status and that nothing else was printed.
  std::string command = std::string(PIM_APPLICATION_PROGRAM) + " --audio-input 2>&1; echo status=$?";
  EXPECT_EQ(pim::test::commandOutput(command),
            "Error: --audio-input needs a device: a text of its name or model, or its index.\nstatus=1\n");
}
