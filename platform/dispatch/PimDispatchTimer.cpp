// Timers and asyncAfter: one thread keeps every deadline and queues handlers when they are due.
//
//   auto tick = dispatch::Timer::make(queue, 0s, 16ms, 1ms, [] { step(); });
//   tick->resume();

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/PimDispatchQueue.h"

namespace dispatch {

struct Timer::State {
  std::mutex mutex;
  const QueueRef queue;
  const Duration start, interval, leeway;
  Block handler;
  Block cancelHandler;
  bool resumed = false;
  bool cancelled = false;
  bool pending = false;  // a firing is queued or running, so the next one is skipped, not piled up
  bool running = false;  // the handler is running, so the cancel handler must wait for it

  State(QueueRef q, Duration s, Duration i, Duration l, Block h)
      : queue(std::move(q)), start(s), interval(i), leeway(l), handler(std::move(h)) {}
};

namespace {

using TimerState = std::shared_ptr<Timer::State>;

// Runs on the timer's queue for one firing.
void runHandler(const TimerState &timer) {
  {
    std::lock_guard lock(timer->mutex);
    if (timer->cancelled) {
      timer->pending = false;
      return;
    }
    timer->running = true;
  }
  // Also when the handler throws: the queue logs the throw, and the timer must go on.
  struct Finish {
    const TimerState &timer;
    ~Finish() {
      Block cancelHandler, handler;
      {
        std::lock_guard lock(timer->mutex);
        timer->running = false;
        timer->pending = false;
        if (timer->cancelled) {
          cancelHandler = std::move(timer->cancelHandler);
          handler = std::move(timer->handler);
        }
      }
      if (cancelHandler) dispatch::async(timer->queue, std::move(cancelHandler));
    }
  } finish{timer};
  timer->handler();
}

class TimerThread {
 public:
  static TimerThread &shared() {
    static TimerThread *thread = new TimerThread;
    return *thread;
  }

  // Arms a resumed timer for its first deadline, unless it was cancelled meanwhile.
  void arm(const TimerState &timer) {
    std::lock_guard lock(mutex_);
    std::lock_guard timerLock(timer->mutex);
    if (timer->cancelled) return;
    Clock::time_point deadline = detail::deadlineAfter(timer->start);
    push({deadline, detail::deadlineAfter(timer->leeway, deadline), timer, nullptr, nullptr});
  }

  void add(Clock::time_point deadline, QueueRef queue, Block block) {
    std::lock_guard lock(mutex_);
    push({deadline, deadline, nullptr, std::move(queue), std::move(block)});
  }

  void remove(const Timer::State *timer) {
    std::vector<Entry> removed;  // destroyed outside the lock: captures may use timers too
    std::lock_guard lock(mutex_);
    auto end =
        std::partition(entries_.begin(), entries_.end(), [timer](const Entry &e) { return e.timer.get() != timer; });
    std::move(end, entries_.end(), std::back_inserter(removed));
    entries_.erase(end, entries_.end());
    std::make_heap(entries_.begin(), entries_.end(), laterLatest);
  }

 private:
  struct Entry {
    Clock::time_point deadline;
    Clock::time_point latest;  // deadline + leeway: the thread wakes by then
    TimerState timer;          // or a one-off block for asyncAfter:
    QueueRef queue;
    Block block;
  };

  // A min-heap on `latest`.
  static bool laterLatest(const Entry &a, const Entry &b) { return a.latest > b.latest; }

  TimerThread() {
    std::thread([this] { run(); }).detach();
  }

  // Under mutex_.
  void push(Entry entry) {
    bool earliest = entries_.empty() || entry.latest < entries_.front().latest;
    entries_.push_back(std::move(entry));
    std::push_heap(entries_.begin(), entries_.end(), laterLatest);
    if (earliest) changed_.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (entries_.empty()) {
        changed_.wait(lock);
        continue;
      }
      Clock::time_point wake = entries_.front().latest;
      if (Clock::now() < wake) {
        changed_.wait_until(lock, wake);
        continue;
      }
      // Everything whose deadline has passed fires now, so that nearby deadlines share a wake-up.
      Clock::time_point time = Clock::now();
      auto end = std::partition(entries_.begin(), entries_.end(), [time](const Entry &e) { return e.deadline > time; });
      std::vector<Entry> due(std::make_move_iterator(end), std::make_move_iterator(entries_.end()));
      entries_.erase(end, entries_.end());
      std::make_heap(entries_.begin(), entries_.end(), laterLatest);
      std::sort(due.begin(), due.end(), [](const Entry &a, const Entry &b) { return a.deadline < b.deadline; });

      std::vector<std::pair<QueueRef, Block>> firings;
      for (Entry &entry : due) fire(entry, time, firings);
      lock.unlock();
      for (auto &[queue, block] : firings) dispatch::async(queue, std::move(block));
      firings.clear();
      due.clear();
      lock.lock();
    }
  }

  // Under mutex_: queues the firing unless the previous one is still pending; re-arms a
  // repeating timer at its next deadline after `time`, skipping the ones it missed.
  void fire(Entry &entry, Clock::time_point time, std::vector<std::pair<QueueRef, Block>> &firings) {
    if (!entry.timer) {
      firings.emplace_back(std::move(entry.queue), std::move(entry.block));
      return;
    }
    Timer::State &timer = *entry.timer;
    std::lock_guard lock(timer.mutex);
    if (timer.cancelled) return;
    if (!timer.pending) {
      timer.pending = true;
      firings.emplace_back(timer.queue, [state = entry.timer] { runHandler(state); });
    }
    if (timer.interval <= Duration::zero()) return;
    auto missed = (time - entry.deadline) / timer.interval;
    Clock::time_point next = detail::deadlineAfter(timer.interval * (missed + 1), entry.deadline);
    if (next == Clock::time_point::max()) return;
    push({next, detail::deadlineAfter(timer.leeway, next), entry.timer, nullptr, nullptr});
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

}  // namespace

std::shared_ptr<Timer> Timer::make(QueueRef queue, Duration start, Duration interval, Duration leeway, Block handler) {
  return std::shared_ptr<Timer>(new Timer(std::make_shared<State>(
      std::move(queue), start, interval, std::max(leeway, Duration::zero()), std::move(handler))));
}

Timer::Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

Timer::~Timer() { cancel(); }

void Timer::setCancelHandler(Block handler) {
  std::lock_guard lock(state_->mutex);
  if (!state_->cancelled) state_->cancelHandler = std::move(handler);
}

void Timer::resume() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->resumed || state_->cancelled) return;
    state_->resumed = true;
  }
  TimerThread::shared().arm(state_);
}

void Timer::cancel() {
  Block cancelHandler, handler;  // released outside the lock
  bool armed;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    armed = state_->resumed;
    if (!state_->running) {
      cancelHandler = std::move(state_->cancelHandler);
      handler = std::move(state_->handler);
    }
  }
  if (armed) TimerThread::shared().remove(state_.get());
  if (cancelHandler) dispatch::async(state_->queue, std::move(cancelHandler));
}

bool Timer::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

void asyncAfter(const QueueRef &queue, Duration delay, Block block) {
  if (delay <= Duration::zero()) {
    async(queue, std::move(block));
    return;
  }
  TimerThread::shared().add(detail::deadlineAfter(delay), queue, std::move(block));
}

}  // namespace dispatch
