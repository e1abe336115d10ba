#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/PimDispatch.h"
#include "tests/platform/dispatch/PimDispatchTesting.h"

namespace {

using namespace dispatch::testing;

bool wakeDescriptorReadable(int timeoutMs = 0) {
  pollfd watch{dispatch::mainQueueWakeDescriptor(), POLLIN, 0};
  return poll(&watch, 1, timeoutMs) == 1 && (watch.revents & POLLIN);
}

// The test body runs on the thread that ran static initialisation: the main thread.
TEST(MainQueue, TheTestBodyIsTheMainThreadAndOthersAreNot) {
  EXPECT_TRUE(dispatch::isMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = dispatch::isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(dispatch::label(dispatch::mainQueue()), "main");
}

TEST(MainQueue, DrainRunsTheBlocksQueuedBeforeItInOrderOnTheCallingThread) {
  dispatch::drainMainQueue();
  EXPECT_FALSE(wakeDescriptorReadable());

  std::vector<int> order;
  std::vector<std::thread::id> threads;
  bool onMain = false;
  std::thread([&] {
    for (int i = 0; i < 3; ++i)
      dispatch::async(dispatch::mainQueue(), [&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        onMain = dispatch::isRunningOn(dispatch::mainQueue()) && dispatch::currentQueueLabel() == "main";
      });
  }).join();
  EXPECT_TRUE(wakeDescriptorReadable());

  EXPECT_EQ(dispatch::drainMainQueue(), 3u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(wakeDescriptorReadable());

  // A block queued by a draining block waits for the next drain.
  bool second = false;
  dispatch::async(dispatch::mainQueue(), [&] { dispatch::async(dispatch::mainQueue(), [&] { second = true; }); });
  EXPECT_EQ(dispatch::drainMainQueue(), 1u);
  EXPECT_FALSE(second);
  EXPECT_TRUE(wakeDescriptorReadable());
  EXPECT_EQ(dispatch::drainMainQueue(), 1u);
  EXPECT_TRUE(second);
}

// The loop here drains only once every caller is waiting, so none may hold up the others
// or the pool: 64 callers, some on pool workers, all blocked in sync at once.
TEST(MainQueue, SyncFromOtherThreadsAndWorkersWaitsForTheLoop) {
  constexpr int threadCallers = 8, workerCallers = 56;
  std::atomic<int> waiting{0}, ranOnMain{0};
  auto call = [&] {
    ++waiting;
    dispatch::sync(dispatch::mainQueue(), [&] {
      if (dispatch::isMainThread()) ++ranOnMain;
    });
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < threadCallers; ++i) threads.emplace_back(call);
  dispatch::Group workers;
  for (int i = 0; i < workerCallers; ++i) workers.async(dispatch::globalQueue(), call);

  ASSERT_TRUE(eventually([&] { return waiting == threadCallers + workerCallers; }));
  auto deadline = dispatch::Clock::now() + patience;
  while (ranOnMain < threadCallers + workerCallers && dispatch::Clock::now() < deadline)
    if (wakeDescriptorReadable(100)) dispatch::drainMainQueue();
  for (auto &t : threads) t.join();
  EXPECT_TRUE(workers.wait(patience));
  EXPECT_EQ(ranOnMain, threadCallers + workerCallers);
}

}  // namespace
