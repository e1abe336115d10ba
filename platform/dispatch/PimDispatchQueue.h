#pragma once
// What a queue is inside this layer, and which queues each thread is running.
//
//   detail::runBlock(*queue, block);  // isRunningOn(queue) holds meanwhile; a throw is logged
//   if (detail::isRunning(*queue)) detail::dieOfSyncDeadlock(*queue);

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/dispatch/PimDispatch.h"

namespace dispatch {

class Queue {
 public:
  explicit Queue(std::string label) : label_(std::move(label)) {}
  virtual ~Queue() = default;
  Queue(const Queue &) = delete;
  Queue &operator=(const Queue &) = delete;

  const std::string &label() const { return label_; }
  virtual void async(Block block) = 0;
  virtual void sync(const std::function<void()> &block) = 0;

 private:
  const std::string label_;
};

namespace detail {

// Marks the calling thread as running the queue while it lives; scopes nest (sync in sync) and
// link up on the stack, innermost first.
class RunningScope {
 public:
  explicit RunningScope(const Queue &queue);
  ~RunningScope();
  RunningScope(const RunningScope &) = delete;
  RunningScope &operator=(const RunningScope &) = delete;

  static const RunningScope *innermost();

  const Queue &queue;
  const RunningScope *const outer;
};

bool isRunning(const Queue &queue);

// Calls the block, logging what it throws; the caller holds a RunningScope.
void invoke(const Queue &queue, const std::function<void()> &block);

// A RunningScope around invoke().
void runBlock(const Queue &queue, const std::function<void()> &block);

[[noreturn]] void dieOfSyncDeadlock(const Queue &queue);

// A one-time signal from one thread to another. The waiter spins briefly (handoffs are often
// quick), then sleeps as a blocked worker. set() notifies under the lock and wait() always takes
// the lock before returning, so the waiter can't destroy it before set() is done with it.
class Handoff {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    done_.store(true, std::memory_order_release);
    ready_.notify_one();
  }

  void wait() {
    auto until = Clock::now() + std::chrono::microseconds(50);
    while (!done_.load(std::memory_order_acquire) && Clock::now() < until) std::this_thread::yield();
    std::optional<ScopedBlocking> blocked;
    if (!done_.load(std::memory_order_acquire)) blocked.emplace();
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return done_.load(std::memory_order_relaxed); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::atomic<bool> done_{false};
};

// from + delay without overflowing (`forever` and other huge delays saturate).
inline Clock::time_point deadlineAfter(Duration delay, Clock::time_point from = Clock::now()) {
  return delay >= Clock::time_point::max() - from ? Clock::time_point::max() : from + delay;
}

}  // namespace detail
}  // namespace dispatch
