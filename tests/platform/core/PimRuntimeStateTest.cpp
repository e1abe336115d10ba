// The runtime state running the test composition in this process, with real channels.
#include "platform/core/PimRuntimeState.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/PimControlClient.h"
#include "platform/core/PimException.h"
#include "runtime/PimRuntime.h"
#include "tests/composition/PimTestComposition.h"
#include "tests/support/PimLogCapture.h"

namespace {

using namespace std::chrono_literals;

// Gives a top-level field of a JSON message as text, so a boolean reads as "true" or "false". A
// missing field, or a message that doesn't parse, such as an empty one, gives an empty string.
std::string field(const std::string &message, const char *key) {
  json_object *object = json_tokener_parse(message.c_str());
  json_object *value = nullptr;
  std::string text = json_object_object_get_ex(object, key, &value) ? json_object_get_string(value) : "";
  // The value belongs to the object, so its text is copied out before the object is released.
  json_object_put(object);
  return text;
}

// Polls every millisecond without a deadline, so the condition has to be one that another thread
// brings about.
template <class Condition>
void waitUntil(Condition condition) {
  while (!condition()) std::this_thread::sleep_for(1ms);
}

// One runtime state with ipc endpoints in a folder of its own, running the test composition.
class RunningComposition : public ::testing::Test {
 protected:
  // A fresh folder for each test keeps its socket paths apart from those of other tests, even when
  // several test programs run at once.
  void SetUp() override {
    char pattern[] = "/tmp/pim-runtime-XXXXXX";
    folder_ = mkdtemp(pattern);
    control_ = "ipc://" + folder_ + "/control";
    telemetry_ = "ipc://" + folder_ + "/telemetry";
  }
  // The order matters: the composition is asked to stop, has to report that it has stopped, and
  // only then is the state finished and deleted. Tests that have stopped the composition
  // themselves pass through the same steps, and state_ stays null in a test that never called
  // start.
  void TearDown() override {
    if (state_) {
      state_->stopCompositionAsOrderedByComposition();
      waitUntil([&] { return state_->isStopped(); });
      state_->fini();
      delete state_;
      pimRuntimeState = nullptr;
    }
    std::filesystem::remove_all(folder_);
  }

  // Brings things up in the order the tests rely on. The listener must have its welcome before the
  // composition starts, or the first telemetry messages could be missed. The request at the end
  // shows that the control channel answers and that the sum begins at 0.
  void start(bool paused = false, pid_t runnerPid = 0) {
    state_ = new PimRuntimeState;
    pimRuntimeState = state_;
    // dlopen with a null path gives a handle to the running program itself, which is where the
    // test composition is linked in.
    state_->init(nullptr, control_.c_str(), telemetry_.c_str(), paused, runnerPid, -1, false, "",
                 dlopen(nullptr, RTLD_NOW));
    listener_ = std::make_unique<PimTelemetryListener>(telemetry_);
    ASSERT_TRUE(listener_->waitForWelcome(10s));
    client_ = std::make_unique<PimControlClient>(control_);
    state_->startComposition();
    EXPECT_EQ(ask(R"({"request":"getPortValue","port":"Add:sum"})"), R"({"ok":true,"value":"0"})");
    // The reply came through the socket, which orders nothing for this thread: the trigger
    // start's flag does.
    waitUntil([] { return PimTestComposition_triggersStarted.load(); });
  }

  std::string ask(const std::string &request) { return client_->request(request); }

  // Fires n events and waits until the composition has finished them.
  void fire(int n) {
    // Read before the first event is fired, so that events which finish while the loop is still
    // firing are counted too.
    uint64_t before = PimTestComposition_finishedEvents;
    // The 1 is the value that the trigger port fires; each event adds it to the count, so three
    // events give a sum of 3.
    for (int i = 0; i < n; ++i) Top__TestComposition__FireOnRequest__fired(1);
    waitUntil([&] { return PimTestComposition_finishedEvents >= before + n; });
  }

  // Telemetry messages until one of the type arrives (included).
  std::vector<std::string> messagesUntil(const std::string &type) {
    std::vector<std::string> messages;
    // The loop also ends when next gives nothing within 10 s, so a type that never arrives shows
    // up as a wrong count rather than as a hang.
    while (auto message = listener_->next(10s)) {
      messages.push_back(*message);
      if (field(*message, "type") == type) break;
    }
    return messages;
  }

  static int countOf(const std::vector<std::string> &messages, const std::string &type) {
    int count = 0;
    for (const auto &message : messages) count += field(message, "type") == type;
    return count;
  }

  std::string folder_, control_, telemetry_;
  PimRuntimeState *state_ = nullptr;
  // The listener and the client live until the fixture is destroyed, after TearDown has deleted
  // the state, so they can still be used once the composition has stopped.
  std::unique_ptr<PimTelemetryListener> listener_;
  std::unique_ptr<PimControlClient> client_;
};

}  // namespace

TEST(PimRuntimeState, ABadEndpointThrowsAndNothingStarts) {
  struct Case {
    const char *control, *telemetry, *message;
  } cases[] = {
      {"bogus://x", nullptr, "Error: Couldn't open the control endpoint 'bogus://x': Protocol not supported."},
      {nullptr, "nonsense", "Error: Couldn't open the telemetry endpoint 'nonsense': Invalid argument."},
  };
  // Each case has one bad endpoint and null for the other, so the message can only be about the
  // one under test.
  for (const Case &c : cases) {
    PimRuntimeState state;
    try {
      state.init(nullptr, c.control, c.telemetry, false, 0, -1, false, "", nullptr);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const PimException &exception) {
      EXPECT_STREQ(exception.what(), c.message);
    }
    // A state whose init threw already counts as stopped, and the test lets it go without a stop
    // or a fini.
    EXPECT_TRUE(state.isStopped());
  }
}

// One pointer names the current state for the core, the runtime's entry points and the
// composition; once the state is destroyed it names nothing, so nobody reaches a freed state.
TEST(PimRuntimeState, IsCurrentFromInitUntilDestroyed) {
  auto *state = new PimRuntimeState;
  state->init(nullptr, nullptr, nullptr, false, 0, -1, true, "", nullptr);
  EXPECT_EQ(pimRuntimeState.load(), state);
  EXPECT_EQ(PimRuntimeState::getCurrent(), state);
  // 0 is the runner's pid given to init. Without a current state the same call gives -1, as the
  // last check shows.
  EXPECT_EQ(pimGetRunnerPid(nullptr), 0);
  // Ending takes two calls: pimFini returns the state, which then goes to pimFiniRuntimeState.
  // After both, nothing is current and pimFini returns null.
  EXPECT_EQ(pimFini(), state);
  pimFiniRuntimeState(state);
  EXPECT_EQ(pimRuntimeState.load(), nullptr);
  EXPECT_EQ(PimRuntimeState::getCurrent(), nullptr);
  EXPECT_TRUE(pimIsCurrentCompositionStopped());
  EXPECT_EQ(pimFini(), nullptr);
  EXPECT_EQ(pimGetRunnerPid(nullptr), -1);
}

TEST(PimRuntimeState, TheWorkingDirectoryIsTheOneGivenElseTheProcesss) {
  PimRuntimePersistentState persistent;
  EXPECT_EQ(persistent.getWorkingDirectory(), std::filesystem::current_path().string());
  persistent.setWorkingDirectory("/somewhere");
  EXPECT_EQ(persistent.getWorkingDirectory(), "/somewhere");
}

TEST_F(RunningComposition, EventsRunThroughTheChainsAndAreReported) {
  start();
  fire(3);
  auto messages = messagesUntil("eventFinished");
  // An empty message has no type, so it adds nothing to the counts below.
  messages.push_back("");
  // messagesUntil stops at the first finished event, so the other two events need a call each.
  for (int i = 0; i < 2; ++i) {
    auto more = messagesUntil("eventFinished");
    messages.insert(messages.end(), more.begin(), more.end());
  }
  EXPECT_EQ(countOf(messages, "eventFinished"), 3);
  // Each event runs four nodes, so three events give 12 starts and 12 finishes.
  EXPECT_EQ(countOf(messages, "nodeExecutionStarted"), 3 * 4);
  EXPECT_EQ(countOf(messages, "nodeExecutionFinished"), 3 * 4);
  EXPECT_EQ(ask(R"({"request":"getPortValue","port":"Add:sum"})"), R"({"ok":true,"value":"3"})");
}

TEST_F(RunningComposition, ControlRequestsSetReadFireAndPublish) {
  start();
  struct Step {
    const char *request, *reply;
  } steps[] = {
      {R"({"request":"setPortValue","port":"Count:increment","value":"5"})", R"({"ok":true})"},
      {R"({"request":"fireTriggerPort","port":"FireOnRequest:fired"})", R"({"ok":true})"},
      {R"({"request":"listPublishedInputs"})",
       R"({"ok":true,"ports":[{"name":"Offset","type":"Integer","details":"{\"default\":0}","value":"0"}]})"},
      {R"({"request":"setPublishedInputValue","name":"Offset","value":"10"})", R"({"ok":true})"},
      {R"({"request":"getPublishedInputValue","name":"Offset"})", R"({"ok":true,"value":"10"})"},
      {R"({"request":"getPortValue","port":"Add:offset","form":"summary"})", R"({"ok":true,"value":"10"})"},
  };
  // The steps run in order, since later ones read what earlier ones set. Replies are compared as
  // whole strings, so the order and spacing of the JSON count as well.
  for (const Step &step : steps) EXPECT_EQ(ask(step.request), step.reply) << step.request;
  // The trigger fired its last value (1), not the 5 set on Count:increment; the second event
  // goes through the published inputs.
  waitUntil([&] { return field(ask(R"({"request":"getPortValue","port":"Count:count"})"), "value") == "1"; });
  uint64_t before = PimTestComposition_finishedEvents;
  EXPECT_EQ(ask(R"({"request":"firePublishedInputs","names":["Offset"]})"), R"({"ok":true})");
  waitUntil([&] { return PimTestComposition_finishedEvents > before; });
  // The published Offset gives 10 and the two events together give 2.
  EXPECT_EQ(ask(R"({"request":"getPortValue","port":"Add:sum"})"), R"({"ok":true,"value":"12"})");
}

TEST_F(RunningComposition, BadRequestsGetAClearError) {
  start();
  struct Case {
    const char *request, *error;
  } cases[] = {
      {"not json", "Error: The request isn't a JSON object."},
      {"[1]", "Error: The request isn't a JSON object."},
      {R"({"port":"Add:sum"})", "Error: The request has no text 'request'."},
      {R"({"request":"explode"})", "Error: Unknown request 'explode'."},
      {R"({"request":"getPortValue"})", "Error: The request 'getPortValue' needs a text 'port'."},
      {R"({"request":"getPortValue","port":"Nope:x"})", "Error: No port named 'Nope:x'."},
      {R"({"request":"getPortValue","port":"Add:refresh"})", "Error: Port 'Add:refresh' carries no data."},
      {R"({"request":"getPortValue","port":"Add:sum","form":"html"})",
       "Error: Unknown form 'html': use summary, string or interprocess."},
      {R"({"request":"setPortValue","port":"Add:a"})", "Error: The request 'setPortValue' needs a text 'value'."},
      {R"({"request":"fireTriggerPort","port":"Add:sum"})", "Error: Port 'Add:sum' isn't a trigger port."},
      {R"({"request":"setPublishedInputValue","name":"Gain","value":"1"})", "Error: No published input named 'Gain'."},
      {R"({"request":"firePublishedInputs","names":"Offset"})",
       "Error: The request 'firePublishedInputs' needs a list 'names'."},
  };
  // All cases go to the same running composition, so each also shows that the bad request before
  // it left the control channel working.
  for (const Case &c : cases) {
    std::string reply = ask(c.request);
    EXPECT_EQ(field(reply, "ok"), "false") << c.request;
    EXPECT_EQ(field(reply, "error"), c.error) << c.request;
  }
}

TEST_F(RunningComposition, OnlyWatchedPortsCarrySummaries) {
  start();
  EXPECT_EQ(ask(R"({"request":"watch","port":"Add:sum"})"), R"({"ok":true})");
  fire(1);
  bool summarised = false, othersBare = true;
  for (const auto &message : messagesUntil("eventFinished")) {
    // After one event the sum is 1, a count of 1 plus an offset of 0. If the port is reported more
    // than once, its last message decides; any message about something else must come without a
    // summary.
    if (field(message, "port") == "Add:sum") summarised = field(message, "summary") == "1";
    else if (!field(message, "summary").empty()) othersBare = false;
  }
  EXPECT_TRUE(summarised);
  EXPECT_TRUE(othersBare);
  EXPECT_EQ(ask(R"({"request":"unwatch","port":"Add:sum"})"), R"({"ok":true})");
  fire(1);
  // With the watch gone, no message carries a summary, not even one about Add:sum.
  for (const auto &message : messagesUntil("eventFinished")) EXPECT_EQ(field(message, "summary"), "") << message;
}

TEST_F(RunningComposition, PausedEventsFinishWithoutRunningNodes) {
  start(true);
  // Paused events still finish and are counted, which is why fire returns here instead of waiting
  // forever.
  fire(2);
  auto paused = messagesUntil("eventFinished");
  auto second = messagesUntil("eventFinished");
  paused.insert(paused.end(), second.begin(), second.end());
  EXPECT_EQ(countOf(paused, "eventFinished"), 2);
  EXPECT_EQ(countOf(paused, "nodeExecutionStarted"), 0);
  EXPECT_EQ(ask(R"({"request":"unpause"})"), R"({"ok":true})");
  fire(1);
  // Exactly four starts, those of the event fired after the unpause: the nodes skipped by the two
  // paused events aren't run late.
  EXPECT_EQ(countOf(messagesUntil("eventFinished"), "nodeExecutionStarted"), 4);
}

TEST_F(RunningComposition, StopRunsTheFiniCallbacksAfterCleanupThenReportsStopped) {
  start();
  // Static, so the callback can reach it without a capture and it outlives the test body.
  static std::atomic<int> finiCalls{0};
  state_->getPersistentState()->addFiniCallback([] { ++finiCalls; });
  EXPECT_EQ(ask(R"({"request":"stop"})"), R"({"ok":true})");
  EXPECT_EQ(countOf(messagesUntil("stopped"), "stopped"), 1);
  // The message came through a socket, which orders nothing for this thread, so the state's own
  // flag is awaited before the counter is read.
  waitUntil([&] { return state_->isStopped(); });
  EXPECT_EQ(finiCalls, 1);
  EXPECT_FALSE(PimTestComposition_triggersStarted);
  // The control channel goes on answering after a stop, because the state itself is finished only
  // in TearDown; requests about ports get an error instead of a value.
  EXPECT_EQ(field(ask(R"({"request":"getPortValue","port":"Add:sum"})"), "error"),
            "Error: The composition isn't running.");
}

TEST_F(RunningComposition, AStopFromOutsideWaitsWhileTerminationIsOff) {
  start();
  state_->disableTermination();
  // The request is answered with ok although the stop is held back: the flag stays false and the
  // composition still gives port values.
  EXPECT_EQ(ask(R"({"request":"stop"})"), R"({"ok":true})");
  EXPECT_FALSE(state_->getPersistentState()->isStopRequested());
  EXPECT_EQ(ask(R"({"request":"getPortValue","port":"Add:sum"})"), R"({"ok":true,"value":"0"})");
  state_->enableTermination();
  // Checked without a wait, because the held-back stop is requested before enableTermination
  // returns.
  EXPECT_TRUE(state_->getPersistentState()->isStopRequested());
  waitUntil([&] { return state_->isStopped(); });
}

TEST_F(RunningComposition, TheRunnersEndStopsTheComposition) {
  // Stands in for the runner and does nothing until it is killed. It is forked before start, so it
  // has no copy of this state's sockets.
  pid_t runner = fork();
  if (runner == 0) {
    pause();
    _exit(0);
  }
  start(false, runner);
  EXPECT_EQ(state_->getRunnerPid(), runner);
  kill(runner, SIGKILL);
  // A killed child keeps its pid as a zombie until its parent waits for it, and could still look
  // alive to a check of the pid, so it is reaped here.
  waitpid(runner, nullptr, 0);
  EXPECT_EQ(countOf(messagesUntil("stopped"), "stopped"), 1);
  waitUntil([&] { return state_->isStopped(); });
}
