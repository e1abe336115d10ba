// Serial queues, the global queue, and the per-thread record of which queues are running.

#include "platform/dispatch/PimDispatchQueue.h"

#include <cstdlib>
#include <deque>
#include <exception>

#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatchPool.h"

namespace dispatch {

namespace detail {

namespace {

// A plain pointer, so that it still works in static destructors after thread_local objects are gone.
thread_local const RunningScope *innermostScope = nullptr;

}  // namespace

RunningScope::RunningScope(const Queue &q) : queue(q), outer(innermostScope) { innermostScope = this; }
RunningScope::~RunningScope() { innermostScope = outer; }

const RunningScope *RunningScope::innermost() { return innermostScope; }

bool isRunning(const Queue &queue) {
  for (const RunningScope *scope = innermostScope; scope; scope = scope->outer)
    if (&scope->queue == &queue) return true;
  return false;
}

void invoke(const Queue &queue, const std::function<void()> &block) {
  try {
    block();
  } catch (const std::exception &e) {
    PIM_LOG("Error: A block on queue '%s' threw: %s", queue.label().c_str(), e.what());
  } catch (...) {
    PIM_LOG("Error: A block on queue '%s' threw something that isn't a std::exception.", queue.label().c_str());
  }
}

void runBlock(const Queue &queue, const std::function<void()> &block) {
  RunningScope running(queue);
  invoke(queue, block);
}

void dieOfSyncDeadlock(const Queue &queue) {
  PIM_LOG("Error: sync onto queue '%s' from a thread already running it would never return.", queue.label().c_str());
  PimLog_backtrace();
  std::abort();
}

namespace {

// Blocks run one at a time, FIFO, on a pool worker borrowed by a drain task, or on a sync caller's
// own thread when the drain reaches that caller's marker.
class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
 public:
  using Queue::Queue;

  void async(Block block) override {
    bool schedule;
    {
      std::lock_guard lock(mutex_);
      items_.push_back({std::move(block), nullptr});
      schedule = !held_;
      held_ = true;
    }
    if (schedule) scheduleDrain();
  }

  void sync(const std::function<void()> &block) override {
    if (isRunning(*this)) dieOfSyncDeadlock(*this);
    Handoff turn;
    bool idle;
    {
      std::lock_guard lock(mutex_);
      idle = !held_;
      held_ = true;
      if (!idle) items_.push_back({nullptr, &turn});
    }
    if (!idle) turn.wait();
    runBlock(*this, block);
    release();
  }

 private:
  struct Item {
    Block block;
    Handoff *syncCaller;  // a marker: that caller runs its block now, holding the queue
  };

  static constexpr int batch = 64;  // blocks per drain task, so that other tasks get workers too

  void scheduleDrain() {
    Pool::shared().submit([self = shared_from_this()] { self->drain(); });
  }

  void drain() {
    RunningScope running(*this);
    for (int n = 0; n < batch; ++n) {
      Item item;
      {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
          held_ = false;
          return;
        }
        item = std::move(items_.front());
        items_.pop_front();
      }
      if (item.syncCaller) {
        item.syncCaller->set();  // the hold passes to the caller, who releases it
        return;
      }
      invoke(*this, item.block);
    }
    scheduleDrain();
  }

  // After a sync block: the queue goes back to its pending blocks.
  void release() {
    bool more;
    {
      std::lock_guard lock(mutex_);
      more = !items_.empty();
      held_ = more;
    }
    if (more) scheduleDrain();
  }

  std::mutex mutex_;
  std::deque<Item> items_;
  bool held_ = false;  // a drain task or a sync caller owns the queue; always true while items wait
};

class GlobalQueue final : public Queue {
 public:
  GlobalQueue() : Queue("global") {}

  void async(Block block) override {
    Pool::shared().submit([this, block = std::move(block)] { runBlock(*this, block); });
  }

  void sync(const std::function<void()> &block) override { runBlock(*this, block); }
};

}  // namespace
}  // namespace detail

QueueRef makeSerialQueue(std::string label) { return std::make_shared<detail::SerialQueue>(std::move(label)); }

const QueueRef &globalQueue() {
  static const QueueRef *queue = new QueueRef(std::make_shared<detail::GlobalQueue>());
  return *queue;
}

const std::string &label(const QueueRef &queue) {
  static const std::string none;
  return queue ? queue->label() : none;
}

std::string currentQueueLabel() {
  const detail::RunningScope *scope = detail::RunningScope::innermost();
  return scope ? scope->queue.label() : std::string();
}

bool isRunningOn(const QueueRef &queue) { return queue && detail::isRunning(*queue); }

void async(const QueueRef &queue, Block block) {
  if (!queue) {
    PIM_LOG("Error: async onto a null queue; the block is dropped.");
    return;
  }
  queue->async(std::move(block));
}

void sync(const QueueRef &queue, const std::function<void()> &block) {
  if (!queue) {
    PIM_LOG("Error: sync onto a null queue; the block is dropped.");
    return;
  }
  queue->sync(block);
}

void sync(const QueueRef &queue, void *context, void (*function)(void *)) {
  sync(queue, [context, function] { function(context); });
}

ScopedBlocking::ScopedBlocking() : counted_(detail::Pool::beginBlocking()) {}

ScopedBlocking::~ScopedBlocking() {
  if (counted_) detail::Pool::endBlocking();
}

}  // namespace dispatch
