/*
 * Checks the counting semaphore and the run-once guard. The semaphore must hand out exactly as
 * many successful waits as its initial count plus its signals, whether the waiter polls, times out
 * or blocks. The guard must run its block a single time and hold back concurrent callers until
 * that run has finished.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/PimDispatch.h"
#include "tests/platform/dispatch/PimDispatchTesting.h"

namespace {

using namespace dispatch::testing;
using namespace std::chrono_literals;

// successfulTries is the initial count plus the signals: 1 initial and 1 signal allow two tries,
// and the third fails.
struct CountCase {
  long initial;
  int signals;
  int successfulTries;
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter instead
// of dumping its bytes.
void PrintTo(const CountCase &c, std::ostream *os) {
  *os << c.initial << " initial, " << c.signals << " signals";
}

class SemaphoreCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(SemaphoreCount, NowTakesOnlyWhatIsThere) {
  dispatch::Semaphore semaphore(GetParam().initial);
  for (int i = 0; i < GetParam().signals; ++i) semaphore.signal();
  for (int i = 0; i < GetParam().successfulTries; ++i) EXPECT_TRUE(semaphore.wait(dispatch::now)) << i;
  EXPECT_FALSE(semaphore.wait(dispatch::now));
}

INSTANTIATE_TEST_SUITE_P(Counts, SemaphoreCount,
                         ::testing::Values(CountCase{0, 0, 0}, CountCase{2, 0, 2}, CountCase{0, 3, 3},
                                           CountCase{1, 1, 2}),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores, so the case
                           // {0, 3, 3} becomes Initial0Signals3.
                           return "Initial" + std::to_string(info.param.initial) + "Signals" +
                                  std::to_string(info.param.signals);
                         });

TEST(Semaphore, WaitTimesOutAfterAtLeastTheTimeout) {
  dispatch::Semaphore semaphore;
  auto start = dispatch::Clock::now();
  EXPECT_FALSE(semaphore.wait(30ms));
  // Only the lower bound is checked, since a busy machine can wake the thread much later.
  EXPECT_GE(dispatch::Clock::now() - start, 30ms);
}

TEST(Semaphore, SignalFromAnotherThreadWakesEachWaiterOnce) {
  constexpr int waiters = 8;
  dispatch::Semaphore semaphore;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i)
    threads.emplace_back([&, i] {
      // Odd waiters use a timeout and even ones wait without limit, so both forms compete for the
      // same signals.
      if (semaphore.wait(i % 2 ? patience : dispatch::forever)) ++woken;
    });
  // There is one signal per waiter. One that arrives before its waiter stays in the count, so the
  // start order of the threads doesn't matter.
  for (int i = 0; i < waiters; ++i) dispatch::async(dispatch::globalQueue(), [&] { semaphore.signal(); });
  for (auto &t : threads) t.join();
  EXPECT_EQ(woken, waiters);
  EXPECT_FALSE(semaphore.wait(dispatch::now));
}

TEST(Once, RunsOnceAndEveryCallerReturnsAfterIt) {
  constexpr int callers = 16;
  dispatch::Once once;
  std::atomic<int> runs{0}, ready{0};
  std::atomic<bool> done{false}, sawUnfinished{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&] {
      ++ready;
      while (ready < callers) std::this_thread::yield();  // arrive together
      once([&] {
        ++runs;
        // Keeps the block running while the other callers arrive; one let through too soon would
        // find done still false.
        std::this_thread::sleep_for(10ms);
        done = true;
      });
      if (!done) sawUnfinished = true;
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(sawUnfinished);
}

}  // namespace
