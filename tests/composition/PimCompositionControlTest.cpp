// The composition started by a runtime state as the program starts it, reached through the
// runtime core's control channel the way a controlling host reaches it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/core/PimControlClient.h"
#include "platform/core/PimRuntimeState.h"
#include "runtime/PimRuntime.h"
#include "tests/composition/PimTelemetryRecorder.h"

namespace Recorder = pim::test::Recorder;

namespace {

// Each test gets its own runtime state, socket folder and recorder count, so nothing a test sets
// or fires carries over to the next.
class ControlChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pim-composition-XXXXXX";
    folder_ = mkdtemp(pattern);
    state_ = new PimRuntimeState;
    // The global points at this state from before init until after the delete in TearDown, so code
    // that reads it meanwhile finds the running state.
    pimRuntimeState = state_;
    // Cleared before the composition starts, so the totals that the tests wait for include the two
    // events of SetUp.
    Recorder::clear();
    // A null path makes dlopen return a handle to the test program itself, so no composition
    // library is loaded by name.
    state_->init(nullptr, ("ipc://" + folder_ + "/control").c_str(), nullptr, false, 0, -1, true, "",
                 dlopen(nullptr, RTLD_NOW));
    client_ = std::make_unique<PimControlClient>("ipc://" + folder_ + "/control");
    state_->startComposition();
    ASSERT_TRUE(Recorder::waitForFinished(2));  // start and reload
  }
  void TearDown() override {
    // Stopping is only requested here; the loop waits until it has happened, because fini and the
    // delete must not run under a live composition.
    state_->stopCompositionAsOrderedByComposition();
    while (!state_->isStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state_->fini();
    delete state_;
    pimRuntimeState = nullptr;
    std::filesystem::remove_all(folder_);
  }
  std::string ask(const std::string &request) { return client_->request(request); }

  std::string folder_;
  PimRuntimeState *state_ = nullptr;
  std::unique_ptr<PimControlClient> client_;
};

}  // namespace

TEST_F(ControlChannel, ThePublishedInputIsListedReadSetAndFired) {
  // Values come back with 17 significant digits, so 0.46 reads as 0.46000000000000002.
  EXPECT_EQ(ask(R"({"request":"listPublishedInputs"})"),
            R"({"ok":true,"ports":[{"name":"AudioGain","type":"PimReal","details":"{\"default\":0.46000000000000002,\"suggestedMin\":1,\"suggestedMax\":0}","value":"0.46000000000000002"}]})");
  EXPECT_EQ(ask(R"({"request":"setPublishedInputValue","name":"AudioGain","value":"0.8"})"), R"({"ok":true})");
  EXPECT_EQ(ask(R"({"request":"getPublishedInputValue","name":"AudioGain"})"),
            R"({"ok":true,"value":"0.80000000000000004"})");
  // The new value has already reached this inner port, before anything is fired.
  EXPECT_EQ(ask(R"({"request":"getPortValue","port":"IsGreaterThan:b"})"), R"({"ok":true,"value":"0.80000000000000004"})");
  EXPECT_EQ(ask(R"({"request":"firePublishedInputs","names":["AudioGain"]})"), R"({"ok":true})");
  // Two events from SetUp plus one for this firing.
  ASSERT_TRUE(Recorder::waitForFinished(3));
  EXPECT_EQ(Recorder::count("nodeExecutionStarted", "AllowFirstValue_Driver"), 1u);
}

TEST_F(ControlChannel, PortsAreSetReadAndFired) {
  EXPECT_EQ(ask(R"({"request":"setPortValue","port":"MakeList3:2","value":"10"})"), R"({"ok":true})");
  // The 10 set on one port shows up as the second item of the list downstream, again without a
  // firing.
  EXPECT_EQ(ask(R"({"request":"getPortValue","port":"Multiply2:values"})"), R"({"ok":true,"value":"[0.0,10.0]"})");
  EXPECT_EQ(ask(R"({"request":"getPortValue","port":"Divide:b","form":"summary"})"), R"({"ok":true,"value":"2"})");
  EXPECT_EQ(ask(R"({"request":"fireTriggerPort","port":"FireOnDisplayRefresh:requestedFrame"})"), R"({"ok":true})");
  EXPECT_EQ(ask(R"({"request":"fireTriggerPort","port":"PublishedInputsTrigger:spunOff"})"), R"({"ok":true})");
  // Two events from SetUp and one for each of the two triggers make four.
  ASSERT_TRUE(Recorder::waitForFinished(4));
  EXPECT_EQ(Recorder::count("lockNodes", "26"), 1u);
}
