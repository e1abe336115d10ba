// A counting semaphore whose waits make room in the pool.
//
//   dispatch::Semaphore slots(4);
//   if (slots.wait(std::chrono::milliseconds(100))) { use(); slots.signal(); }

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/PimDispatchQueue.h"

namespace dispatch {

struct Semaphore::State {
  std::mutex mutex;
  std::condition_variable available;
  long value;
};

Semaphore::Semaphore(long value) : state_(std::make_unique<State>()) { state_->value = value; }

Semaphore::~Semaphore() = default;

bool Semaphore::wait(Duration timeout) {
  State &s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.value > 0) {
      --s.value;
      return true;
    }
  }
  if (timeout <= now) return false;
  ScopedBlocking blocked;  // outside the semaphore's lock, which its destructor must not extend
  std::unique_lock lock(s.mutex);
  auto ready = [&s] { return s.value > 0; };
  if (timeout == forever)
    s.available.wait(lock, ready);
  else if (!s.available.wait_until(lock, detail::deadlineAfter(timeout), ready))
    return false;
  --s.value;
  return true;
}

void Semaphore::signal() {
  State &s = *state_;
  std::lock_guard lock(s.mutex);
  ++s.value;
  s.available.notify_one();  // under the lock: the waiter may destroy the semaphore as soon as it wakes
}

}  // namespace dispatch
