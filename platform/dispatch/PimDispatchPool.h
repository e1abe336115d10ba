#pragma once
// The elastic pool of workers that runs global-queue blocks and drains serial queues.
//
//   dispatch::detail::Pool::shared().submit([] { work(); });
//   { dispatch::ScopedBlocking blocked; waitForSomething(); }  // another worker may take over
//
// A worker that blocks stops counting: while tasks wait that no idle worker will take and
// fewer than `target` workers are unblocked, a new one is spawned. A watchdog adds a worker when
// queued tasks have waited a whole period with no worker taking any (workers stuck in locks this
// layer can't see). Idle workers beyond the target exit after a few seconds.
//
// A worker spins briefly before it sleeps, and only one sleeper is woken at a time; each woken
// worker wakes the next while tasks remain, so a burst costs the submitter few wake-ups.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/dispatch/PimDispatch.h"

namespace dispatch::detail {

class Pool {
 public:
  static Pool &shared();  // leaked, so that it outlives static destruction

  void submit(Block task);

  // For the calling thread: counts only on workers, and only the outermost call.
  // beginBlocking() returns whether it counted, and then endBlocking() must follow.
  static bool beginBlocking();
  static void endBlocking();

 private:
  enum class Growth { none, spawn, capped };

  Pool();
  Growth reserveWorkerLocked(bool evenIfEnoughActive);
  bool shouldWakeLocked();
  void grow(Growth growth);
  void work();
  bool spinForTask(std::unique_lock<std::mutex> &lock);
  bool sleepForTask(std::unique_lock<std::mutex> &lock);
  void watch();

  const std::size_t target_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable watchdogWake_;
  std::deque<Block> tasks_;
  std::atomic<std::size_t> queued_{0};  // tasks_.size(), for spinning workers to read unlocked
  std::size_t workers_ = 0;             // threads alive or about to start
  std::size_t idle_ = 0;                // workers asleep, waiting for a task
  std::size_t waking_ = 0;              // sleepers notified but not yet awake
  std::size_t spinning_ = 0;            // workers about to look for a task again
  std::size_t blocked_ = 0;             // workers inside a task but blocked
  std::uint64_t pickups_ = 0;
  bool watchdogParked_ = false;
  bool capLogged_ = false;
};

}  // namespace dispatch::detail
