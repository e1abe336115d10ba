// The display refresh paced without a display (DISPLAY is empty here), so at 60 Hz. Rates
// aren't asserted: only that refreshes come, in order, and stop when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "library/PimDisplayRefresh.h"
#include "platform/base/PimHeap.h"
#include "tests/support/PimLogCapture.h"

namespace {

// Written by the triggers on the refresh's thread and read by the test's thread, so each access
// from either side takes the mutex.
struct Recorder {
  std::mutex mutex;
  std::vector<double> times;
  std::vector<void *> contexts;
  void clear() {
    std::lock_guard lock(mutex);
    times.clear();
    contexts.clear();
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return times.size();
  }
  // A copy, so that a test can walk the times without holding up the triggers.
  std::vector<double> snapshot() {
    std::lock_guard lock(mutex);
    return times;
  }
};

// The triggers are plain functions, and onFrame is given only a time, so what they record has to
// be reachable without an argument.
Recorder &recorder() {
  static Recorder r;
  return r;
}

void onFrame(double t) {
  std::lock_guard lock(recorder().mutex);
  recorder().times.push_back(t);
}

void onFrameWithContext(void *context, double) {
  std::lock_guard lock(recorder().mutex);
  recorder().contexts.push_back(context);
}

// Waits for at least this many refreshes, and maybe more. At 60 Hz five take about 67 ms (the
// first comes at 0, the fifth at 4/60 s); the 20 seconds only bound a failing run.
bool waitForCount(std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (recorder().count() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class PimDisplayRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder().clear();
    refresh = PimDisplayRefresh_make(&context);
    // The test's own reference, given back in TearDown. If an ASSERT leaves a test before it
    // disables the triggers, that release stops the link.
    PimRetain(refresh);
  }
  void TearDown() override { PimRelease(refresh); }

  // Only its address counts: it must come back as the context of the second function.
  int context = 0;
  PimDisplayRefresh refresh = nullptr;
};

TEST_F(PimDisplayRefreshTest, FiresFromZeroInIncreasingTimesThenStops) {
  PimDisplayRefresh_enableTriggers(refresh, onFrame, onFrameWithContext);
  ASSERT_TRUE(waitForCount(5));
  // Disabled before the times are read, so that the snapshot, the contexts and the later count all
  // describe the same finished run.
  PimDisplayRefresh_disableTriggers(refresh);
  std::vector<double> times = recorder().snapshot();
  EXPECT_EQ(times.front(), 0.0);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
  {
    std::lock_guard lock(recorder().mutex);
    ASSERT_EQ(recorder().contexts.size(), times.size());  // after the first function, each time
    for (void *c : recorder().contexts) EXPECT_EQ(c, &context);
  }
  // Long enough for about six more refreshes at 60 Hz, had the link gone on.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorder().count(), times.size());  // nothing after disable returned
}

TEST_F(PimDisplayRefreshTest, EnablingAgainContinuesFromTheSameStart) {
  PimDisplayRefresh_enableTriggers(refresh, onFrame, nullptr);
  ASSERT_TRUE(waitForCount(2));
  PimDisplayRefresh_disableTriggers(refresh);
  double last = recorder().snapshot().back();
  std::size_t before = recorder().count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PimDisplayRefresh_enableTriggers(refresh, onFrame, nullptr);
  ASSERT_TRUE(waitForCount(before + 1));
  PimDisplayRefresh_disableTriggers(refresh);
  // The index "before" is that of the first time recorded after the pause. Times go on counting
  // through the pause: if the last was 0.017, the next is about 0.317 or later. The 0.29 leaves 10
  // ms of slack below the 300 ms slept.
  EXPECT_GE(recorder().snapshot()[before] - last, 0.29);
}

TEST_F(PimDisplayRefreshTest, WithoutFunctionsTheLinkRunsAndStops) {
  PimDisplayRefresh_enableTriggers(refresh, nullptr, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PimDisplayRefresh_disableTriggers(refresh);
  EXPECT_EQ(recorder().count(), 0u);
}

TEST_F(PimDisplayRefreshTest, DisableWithoutLinkReturnsAtOnce) {
  PimDisplayRefresh_disableTriggers(refresh);
  PimDisplayRefresh_disableTriggers(nullptr);
}

TEST_F(PimDisplayRefreshTest, EnablingTwiceKeepsOneLink) {
  PimDisplayRefresh_enableTriggers(refresh, onFrame, nullptr);
  PimDisplayRefresh_enableTriggers(refresh, onFrame, nullptr);
  ASSERT_TRUE(waitForCount(4));
  PimDisplayRefresh_disableTriggers(refresh);
  std::vector<double> times = recorder().snapshot();
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);  // no second link interleaves
}

// The trigger gets no context, so it finds its refresh here; set before the triggers are enabled.
PimDisplayRefresh selfDisabling = nullptr;
std::atomic<int> selfDisableCalls{0};
void disableFromTrigger(double) {
  // Only the first call disables, as the increment yields the old value. A further call would
  // still be counted and fail the test.
  if (selfDisableCalls++ == 0) PimDisplayRefresh_disableTriggers(selfDisabling);
}

TEST_F(PimDisplayRefreshTest, DisablingFromItsOwnTriggerDoesNotHang) {
  PimLogCapture log;
  selfDisabling = refresh;
  PimDisplayRefresh_enableTriggers(refresh, disableFromTrigger, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (selfDisableCalls.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // This one comes from outside the link's thread, so it can wait for the link to end, which makes
  // the count below final.
  PimDisplayRefresh_disableTriggers(refresh);
  EXPECT_EQ(selfDisableCalls.load(), 1);  // the link stopped at the next refresh
  EXPECT_TRUE(log.contains("Error: A display refresh can't wait for its own link to stop"));
}

// Without the fixture, whose own reference would keep the refresh alive past the release tested
// here.
TEST(PimDisplayRefresh, LastReleaseWhileEnabledStopsTheLink) {
  recorder().clear();
  PimDisplayRefresh refresh = PimDisplayRefresh_make(nullptr);
  PimRetain(refresh);
  PimDisplayRefresh_enableTriggers(refresh, onFrame, nullptr);
  ASSERT_TRUE(waitForCount(1));
  PimRelease(refresh);
  std::size_t count = recorder().count();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorder().count(), count);
}

}  // namespace
