#include "platform/dispatch/PimDispatchPool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/base/PimLog.h"

namespace dispatch::detail {

namespace {

constexpr std::size_t maxWorkers = 512;
constexpr auto idleExit = std::chrono::seconds(5);
constexpr auto watchPeriod = std::chrono::milliseconds(5);
constexpr auto spinTime = std::chrono::microseconds(50);
constexpr int quietChecksBeforeParking = 40;  // the watchdog sleeps for good after ~200 ms without tasks

thread_local bool isWorker = false;
thread_local bool isBlocked = false;

}  // namespace

Pool &Pool::shared() {
  static Pool *pool = new Pool;
  return *pool;
}

Pool::Pool() : target_(std::max(1u, std::thread::hardware_concurrency())) {
  std::thread([this] { watch(); }).detach();
}

void Pool::submit(Block task) {
  bool wakeWorker;
  bool wakeWatchdog;
  Growth growth;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size(), std::memory_order_relaxed);
    wakeWorker = shouldWakeLocked();
    wakeWatchdog = watchdogParked_;
    watchdogParked_ = false;
    growth = reserveWorkerLocked(false);
  }
  if (wakeWorker) workAvailable_.notify_one();
  if (wakeWatchdog) watchdogWake_.notify_one();
  grow(growth);
}

// Under mutex_. Wakes one sleeper unless another worker is already on its way to the tasks.
bool Pool::shouldWakeLocked() {
  if (tasks_.empty() || idle_ <= waking_ || waking_ + spinning_ > 0) return false;
  ++waking_;
  return true;
}

bool Pool::beginBlocking() {
  if (!isWorker || isBlocked) return false;
  isBlocked = true;
  Pool &pool = shared();
  Growth growth;
  {
    std::lock_guard lock(pool.mutex_);
    ++pool.blocked_;
    growth = pool.reserveWorkerLocked(false);
  }
  pool.grow(growth);
  return true;
}

void Pool::endBlocking() {
  isBlocked = false;
  Pool &pool = shared();
  std::lock_guard lock(pool.mutex_);
  --pool.blocked_;
}

// Under mutex_. Counts in a new worker when tasks wait that the idle and spinning workers won't
// cover and fewer than target_ workers are unblocked (or unconditionally, for the watchdog).
Pool::Growth Pool::reserveWorkerLocked(bool evenIfEnoughActive) {
  bool covered = tasks_.size() <= idle_ + spinning_;
  if (!evenIfEnoughActive && (covered || workers_ - blocked_ >= target_)) return Growth::none;
  if (workers_ >= maxWorkers) {
    if (capLogged_) return Growth::none;
    capLogged_ = true;
    return Growth::capped;
  }
  capLogged_ = false;
  ++workers_;
  return Growth::spawn;
}

// Outside mutex_: starting a thread is slow, and logging takes the log's lock.
void Pool::grow(Growth growth) {
  if (growth == Growth::capped) {
    PIM_LOG("Error: The dispatch pool reached %zu workers, all busy or blocked; queued blocks wait.", maxWorkers);
    return;
  }
  if (growth != Growth::spawn) return;
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error &e) {
    PIM_LOG("Error: Couldn't start a dispatch worker: %s", e.what());
    std::lock_guard lock(mutex_);
    --workers_;
  }
}

void Pool::work() {
  isWorker = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty() && !spinForTask(lock) && !sleepForTask(lock)) return;
    Block task = std::move(tasks_.front());
    tasks_.pop_front();
    queued_.store(tasks_.size(), std::memory_order_relaxed);
    ++pickups_;
    bool wakeNext = shouldWakeLocked();
    lock.unlock();
    if (wakeNext) workAvailable_.notify_one();
    task();          // queue tasks catch what their blocks throw
    task = nullptr;  // captures are released outside the lock
    lock.lock();
  }
}

// Outside the lock for a moment: the next task often comes right away (a sync round trip, a
// burst), and finding it without sleeping spares the submitter a wake-up.
bool Pool::spinForTask(std::unique_lock<std::mutex> &lock) {
  ++spinning_;
  lock.unlock();
  auto until = Clock::now() + spinTime;
  while (queued_.load(std::memory_order_relaxed) == 0 && Clock::now() < until) std::this_thread::yield();
  lock.lock();
  --spinning_;
  return !tasks_.empty();
}

// False when the worker, idle too long beyond the target, should exit.
bool Pool::sleepForTask(std::unique_lock<std::mutex> &lock) {
  while (tasks_.empty()) {
    ++idle_;
    // One wait per pass, never the predicate form: every wake-up must give back its token.
    bool timedOut = workAvailable_.wait_for(lock, idleExit) == std::cv_status::timeout;
    --idle_;
    if (waking_ > 0) --waking_;
    if (timedOut && tasks_.empty() && workers_ > target_) {
      --workers_;
      return false;
    }
  }
  return true;
}

// Two checks a period apart that both find tasks waiting and no pickup in between mean that
// every worker is stuck: add one (or, should sleepers have missed a wake-up, wake them all).
void Pool::watch() {
  std::unique_lock lock(mutex_);
  bool sawStall = false;
  std::uint64_t seenPickups = 0;
  int quietChecks = 0;
  for (;;) {
    if (quietChecks >= quietChecksBeforeParking) {
      watchdogParked_ = true;
      watchdogWake_.wait(lock, [this] { return !tasks_.empty(); });
      watchdogParked_ = false;
      quietChecks = 0;
      sawStall = false;
    }
    watchdogWake_.wait_for(lock, watchPeriod);
    quietChecks = tasks_.empty() ? quietChecks + 1 : 0;
    bool stalled = !tasks_.empty();
    if (stalled && sawStall && pickups_ == seenPickups) {
      if (idle_ > 0) {
        workAvailable_.notify_all();
      } else {
        Growth growth = reserveWorkerLocked(true);
        lock.unlock();
        grow(growth);
        lock.lock();
      }
      stalled = false;
    }
    sawStall = stalled;
    seenPickups = pickups_;
  }
}

}  // namespace dispatch::detail
