#pragma once
// The elastic pool of workers that runs global-queue blocks and drains serial queues.
//
//   dispatch::detail::Pool::shared().submit([] { work(); });
//   { dispatch::ScopedBlocking blocked; waitForSomething(); }  // another worker may take over
//
// A worker that blocks stops counting as active: while tasks wait and fewer than `target`
// workers are active, an idle worker is woken or a new one spawned. A watchdog adds a worker
// when queued tasks have waited a whole period with no worker taking any (workers stuck in
// locks this layer can't see). Idle workers beyond the target exit after a few seconds.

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
  void grow(Growth growth);
  void work();
  void watch();

  const std::size_t target_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable watchdogWake_;
  std::deque<Block> tasks_;
  std::size_t workers_ = 0;  // threads alive or about to start
  std::size_t idle_ = 0;     // workers waiting for a task
  std::size_t blocked_ = 0;  // workers inside a task but blocked
  std::uint64_t pickups_ = 0;
  bool watchdogParked_ = false;
  bool capLogged_ = false;
};

}  // namespace dispatch::detail
