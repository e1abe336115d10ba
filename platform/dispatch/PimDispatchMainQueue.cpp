// The main queue: blocks wait until the event loop drains them on the main thread, which it
// learns of by polling an eventfd.
//
//   pollfd watch{dispatch::mainQueueWakeDescriptor(), POLLIN, 0};
//   if (poll(&watch, 1, timeout) > 0) dispatch::drainMainQueue();

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatchQueue.h"

namespace dispatch {

namespace {

const std::thread::id &mainThreadId() {
  static const std::thread::id id = std::this_thread::get_id();
  return id;
}
// Static initialisation runs on the main thread, before any other thread can ask.
[[maybe_unused]] const std::thread::id &mainThreadTouched = mainThreadId();

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue("main"), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_ < 0) PIM_LOG("Error: Couldn't create the main queue's eventfd: %s", std::strerror(errno));
  }

  void async(Block block) override { push({std::move(block), nullptr, nullptr}); }

  // Only another thread can wait for the main thread; from the main thread it would never return.
  void sync(const std::function<void()> &block) override {
    if (isMainThread() || detail::isRunning(*this)) detail::dieOfSyncDeadlock(*this);
    detail::Handoff done;
    push({nullptr, &block, &done});
    done.wait();
  }

  std::size_t drain() {
    std::deque<Item> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(items_);
      std::uint64_t count;
      if (wake_ >= 0 && read(wake_, &count, sizeof count) < 0 && errno != EAGAIN)
        PIM_LOG("Error: Couldn't reset the main queue's eventfd: %s", std::strerror(errno));
    }
    detail::RunningScope running(*this);
    for (Item &item : batch) {
      if (item.syncBlock) {
        detail::invoke(*this, *item.syncBlock);
        item.syncCaller->set();
      } else {
        detail::invoke(*this, item.block);
        item.block = nullptr;  // its captures go now, not at the end of the batch
      }
    }
    return batch.size();
  }

  int wakeDescriptor() const { return wake_; }

 private:
  struct Item {
    Block block;
    const std::function<void()> *syncBlock;  // a sync caller's, alive until syncCaller is set
    detail::Handoff *syncCaller;
  };

  // The descriptor turns readable with the first block and stays so until the next drain.
  void push(Item item) {
    std::lock_guard lock(mutex_);
    bool first = items_.empty();
    items_.push_back(std::move(item));
    std::uint64_t one = 1;
    if (first && wake_ >= 0 && write(wake_, &one, sizeof one) < 0)
      PIM_LOG("Error: Couldn't signal the main queue's eventfd: %s", std::strerror(errno));
  }

  std::mutex mutex_;
  std::deque<Item> items_;
  const int wake_;
};

MainQueue &theMainQueue() { return static_cast<MainQueue &>(*mainQueue()); }

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

const QueueRef &mainQueue() {
  static const QueueRef *queue = new QueueRef(std::make_shared<MainQueue>());
  return *queue;
}

int mainQueueWakeDescriptor() { return theMainQueue().wakeDescriptor(); }

std::size_t drainMainQueue() { return theMainQueue().drain(); }

}  // namespace dispatch
