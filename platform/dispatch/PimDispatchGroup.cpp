// Groups: a count of outstanding work, with waiters and notifications for when it reaches 0.
//
//   dispatch::Group loads;
//   for (auto &file : files) loads.async(dispatch::globalQueue(), [&file] { load(file); });
//   loads.notify(dispatch::mainQueue(), [] { showAll(); });

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatchQueue.h"

namespace dispatch {

namespace {

// Shared with the blocks of Group::async, which may leave after the Group itself is gone.
struct Count {
  std::mutex mutex;
  std::condition_variable zero;
  long outstanding = 0;
  std::vector<std::pair<QueueRef, Block>> notifications;

  void enter() {
    std::lock_guard lock(mutex);
    ++outstanding;
  }

  void leave() {
    std::vector<std::pair<QueueRef, Block>> due;
    {
      std::lock_guard lock(mutex);
      if (outstanding == 0) {
        PIM_LOG("Error: Group left more often than entered; the leave is ignored.");
        return;
      }
      if (--outstanding > 0) return;
      due.swap(notifications);
      zero.notify_all();  // under the lock: a waiter may destroy the group as soon as it wakes
    }
    for (auto &[queue, block] : due) dispatch::async(queue, std::move(block));
  }
};

}  // namespace

struct Group::State {
  std::shared_ptr<Count> count = std::make_shared<Count>();
};

Group::Group() : state_(std::make_unique<State>()) {}

Group::~Group() = default;

void Group::enter() { state_->count->enter(); }

void Group::leave() { state_->count->leave(); }

bool Group::wait(Duration timeout) {
  Count &c = *state_->count;
  {
    std::lock_guard lock(c.mutex);
    if (c.outstanding == 0) return true;
  }
  if (timeout <= now) return false;
  ScopedBlocking blocked;
  std::unique_lock lock(c.mutex);
  auto done = [&c] { return c.outstanding == 0; };
  if (timeout == forever) {
    c.zero.wait(lock, done);
    return true;
  }
  return c.zero.wait_until(lock, detail::deadlineAfter(timeout), done);
}

void Group::notify(const QueueRef &queue, Block block) {
  {
    std::lock_guard lock(state_->count->mutex);
    if (state_->count->outstanding > 0) {
      state_->count->notifications.emplace_back(queue, std::move(block));
      return;
    }
  }
  dispatch::async(queue, std::move(block));
}

void Group::async(const QueueRef &queue, Block block) {
  enter();
  // The leave runs even when the block throws (the queue logs the throw).
  struct Leave {
    std::shared_ptr<Count> count;
    ~Leave() { count->leave(); }
  };
  dispatch::async(queue, [leave = std::make_shared<Leave>(state_->count), block = std::move(block)] { block(); });
}

}  // namespace dispatch
