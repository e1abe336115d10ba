/*
 * Builds the composition inside the test process, drives its lifecycle calls in order and lets a
 * test fire triggers and read the ports and nodes afterwards. Setup, instance init and trigger
 * start run against one runtime state shared through pimRuntimeState; teardown undoes them in
 * reverse, and the heap's live count is then compared with the one taken before setup. Firing
 * relies on the recorder's finished count to learn that an event is over, then takes every node
 * lock once so that later reads meet a graph at rest.
 */
#include "tests/composition/PimCompositionTesting.h"

#include <cstdlib>
#include <thread>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionTriggers.h"
#include "platform/base/PimHeap.h"
#include "runtime/PimRuntime.h"

namespace pim::test {

using namespace pim::composition;

void RunningComposition::SetUp() { setUpComposition(true); }

void StartedComposition::SetUp() {
  RunningComposition::SetUp();
  // The start and reload events of trigger start.
  ASSERT_TRUE(Recorder::waitForFinished(2));
  // Drained before clearing, so that whatever the two events report while they still hold nodes is
  // wiped as well.
  drain();
  Recorder::clear();
  pim::doubles::resetCounts();
}

void RunningComposition::TearDown() {
  // A test that has already called tearDownComposition leaves running_ false, so neither the
  // teardown nor the leak check runs a second time.
  if (running_) {
    tearDownComposition();
    EXPECT_EQ(liveCountSettled(heapLiveBefore_), heapLiveBefore_) << "values left behind";
  }
  pim::doubles::setJitter(std::chrono::microseconds(0));
  Recorder::unwatchAll();
}

void RunningComposition::setUpComposition(bool startTriggers) {
  // Taken before the runtime state is created, so anything setup allocates and teardown forgets
  // shows up as a difference.
  heapLiveBefore_ = PimHeap_getLiveCount();
  runtime_ = new PimRuntimeState;
  pimRuntimeState = runtime_;
  runtime_->init(nullptr, nullptr, nullptr, false, 0, -1, true, "", nullptr);
  state_ = pimCreateCompositionState(runtime_, "Top");
  Recorder::clear();
  pim::doubles::resetCounts();
  pimSetup();
  pimInstanceInit();
  if (startTriggers) pimInstanceTriggerStart();
  running_ = true;
}

void RunningComposition::tearDownComposition() {
  pimInstanceTriggerStop();
  pimInstanceFini();
  pimCleanup();
  pimFreeCompositionState(state_);
  state_ = nullptr;
  runtime_->fini();
  delete runtime_;
  runtime_ = nullptr;
  pimRuntimeState = nullptr;
  running_ = false;
}

std::string RunningComposition::value(const char *portIdentifier, int form) const {
  char *text = PimComposition4mkRaQ__compositionGetPortValue(state_, portIdentifier, form, 1);
  // The returned text is owned here: it is copied, then freed. Null becomes "(null)", so a
  // comparison fails readably.
  std::string result = text ? text : "(null)";
  std::free(text);
  return result;
}

PimPortContext *RunningComposition::portContext(std::size_t node, std::size_t port) const {
  return pimGetNodeContextPortContext(pimGetNodeContext(state_, node), port);
}

bool RunningComposition::event(const char *portIdentifier) const {
  for (std::size_t n = 0; n < nodeCount; ++n)
    for (std::size_t p = 0; p < nodes[n].portCount; ++p)
      if (std::string(composition::port(n, p).identifier) == portIdentifier)
        return pimGetPortContextEvent(portContext(n, p));
  ADD_FAILURE() << "no port " << portIdentifier;
  return false;
}

uint64_t RunningComposition::cell(std::size_t node) const {
  auto *cell = static_cast<uint64_t *>(pimGetNodeContextInstanceData(pimGetNodeContext(state_, node)));
  return cell ? *cell : 0;
}

void RunningComposition::fireAndWait(TriggerIndex trigger) {
  // Read before firing, because the event may finish before the wait begins. With 3 finished so
  // far, the wait below is for 4.
  std::size_t before = Recorder::count("eventFinished");
  switch (trigger) {
    case displayRefresh: ASSERT_TRUE(pim::doubles::fireDisplayRefresh(0, 1.0)); break;
    case displayRefreshDriver: ASSERT_TRUE(pim::doubles::fireDisplayRefresh(1, 1.0)); break;
    case liveAudio: ASSERT_TRUE(pim::doubles::fireAudio(2, 0.5)); break;
    case updatedWindow: ASSERT_TRUE(pim::doubles::fireWindow(640, 480)); break;
    default: {
      char audioGain[] = "AudioGain";
      char *names[] = {audioGain};
      if (trigger == publishedInput) firePublishedInputPortEvent(names, 1);
      else reinterpret_cast<void (*)()>(triggerCallback(trigger))();
    }
  }
  ASSERT_TRUE(Recorder::waitForFinished(before + 1));
  // A paused event is reported finished before its trigger is given back.
  pimGetTriggerWorkersScheduled(state_)->wait();
  drain();
}

void RunningComposition::drain() {
  // Every node an event holds is let go of before the next lock of all of them is granted.
  std::vector<unsigned long> all(nodeCount);
  for (std::size_t n = 0; n < nodeCount; ++n) all[n] = n;
  uint64_t id = pimGetNextEventId(state_);
  runtime_->composition().locks().lock(all.data(), all.size(), id);
  runtime_->composition().locks().unlock(all.data(), all.size());
}

// Polls up to 30000 times, a millisecond apart, and returns the last count even if it never
// matched, so the caller's failure message shows the real number.
std::size_t RunningComposition::liveCountSettled(std::size_t expected) {
  // The last chain of an event drops the event's state just after it let go of its node.
  for (int i = 0; i < 30000 && PimHeap_getLiveCount() != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return PimHeap_getLiveCount();
}

bool RunningComposition::anyNodeLocked() const {
  // Holder 0 means a free node. Nodes are looked at one after another, so the answer is exact only
  // while no event is running.
  for (std::size_t n = 0; n < nodeCount; ++n)
    if (runtime_->composition().locks().holder(n) != 0) return true;
  return false;
}

}  // namespace pim::test
