#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/PimDispatch.h"
#include "tests/platform/dispatch/PimDispatchTesting.h"
#include "tests/support/PimLogCapture.h"

namespace {

using namespace dispatch::testing;

// Opens once; waiting blocks the worker in one of the ways the pool must survive.
struct Gate {
  virtual ~Gate() = default;
  virtual void open() = 0;
  virtual void wait() = 0;
};

struct SemaphoreGate : Gate {
  dispatch::Semaphore semaphore;
  void open() override { semaphore.signal(); }
  void wait() override { semaphore.wait(); }
};

struct GroupGate : Gate {
  dispatch::Group group;
  GroupGate() { group.enter(); }
  void open() override { group.leave(); }
  void wait() override { group.wait(); }
};

// Blocks outside this layer; `marked` says whether the wait is declared with ScopedBlocking.
template <bool marked>
struct ConditionGate : Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool isOpen = false;
  void open() override {
    std::lock_guard lock(mutex);
    isOpen = true;
    opened.notify_all();
  }
  void wait() override {
    std::optional<dispatch::ScopedBlocking> blocking;
    if (marked) blocking.emplace();
    std::unique_lock lock(mutex);
    opened.wait(lock, [this] { return isOpen; });
  }
};

struct GateCase {
  const char *name;
  std::unique_ptr<Gate> (*make)();
};

class BlockedWorkers : public ::testing::TestWithParam<GateCase> {};

// Each block waits for the next one to finish, so the last can only run once all the others
// are blocked on workers at the same time.
TEST_P(BlockedWorkers, NeverStarveTheGlobalQueue) {
  constexpr int blocks = 64;
  PimLogCapture log;
  auto gates = std::make_shared<std::vector<std::unique_ptr<Gate>>>();  // outlives a failed wait
  for (int i = 0; i < blocks; ++i) gates->push_back(GetParam().make());

  dispatch::Group group;
  for (int i = 0; i < blocks; ++i)
    group.async(dispatch::globalQueue(), [gates, i] {
      if (i + 1 < blocks) (*gates)[i + 1]->wait();
      (*gates)[i]->open();
    });
  ASSERT_TRUE(group.wait(patience));
  EXPECT_FALSE(log.contains("Error:"));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BlockedWorkers,
    ::testing::Values(
        GateCase{"Semaphore", []() -> std::unique_ptr<Gate> { return std::make_unique<SemaphoreGate>(); }},
        GateCase{"Group", []() -> std::unique_ptr<Gate> { return std::make_unique<GroupGate>(); }},
        GateCase{"ScopedBlocking", []() -> std::unique_ptr<Gate> { return std::make_unique<ConditionGate<true>>(); }},
        GateCase{"UnmarkedLock", []() -> std::unique_ptr<Gate> { return std::make_unique<ConditionGate<false>>(); }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
