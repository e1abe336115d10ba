#pragma once
// Queues, semaphores, groups, once and timers: the work-scheduling layer everything runs on.
//
//   auto queue = dispatch::makeSerialQueue("org.example.render");
//   dispatch::async(queue, [] { draw(); });
//   dispatch::sync(queue, [&] { value = read(); });   // on this thread, once the queue is idle
//
// Serial queues run their blocks one at a time in FIFO order. The global queue runs blocks
// concurrently on an elastic pool of workers: a worker that blocks (in a semaphore, group or
// sync wait, or inside a ScopedBlocking) doesn't count against the pool, and a watchdog adds
// workers when queued blocks wait too long, so workers blocked elsewhere never starve it.
// The main queue is drained by the event loop on the main thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace dispatch {

using Block = std::function<void()>;
using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

// Timeouts: `forever` waits without limit, `now` only tries.
inline constexpr Duration forever = Duration::max();
inline constexpr Duration now = Duration::zero();

class Queue;
using QueueRef = std::shared_ptr<Queue>;

// A new serial queue. The label names it in logs and in currentQueueLabel().
QueueRef makeSerialQueue(std::string label);

// The default-priority global concurrent queue.
const QueueRef &globalQueue();

// The main queue: its blocks run on the main thread when the event loop drains it.
const QueueRef &mainQueue();

const std::string &label(const QueueRef &queue);

// The label of the queue whose block the calling thread is running, or "" when none.
std::string currentQueueLabel();

// Whether the calling thread is running a block of this queue (a sync block included).
bool isRunningOn(const QueueRef &queue);

// Runs the block later on the queue.
void async(const QueueRef &queue, Block block);

// Runs the block after the delay on the queue.
void asyncAfter(const QueueRef &queue, Duration delay, Block block);

// Runs the block and returns after it. On a serial queue the block runs on the calling thread
// once every block queued before it has run, and nothing else of the queue runs meanwhile; on
// the global queue it runs at once on the calling thread; on the main queue it runs on the main
// thread. A sync onto a queue that the calling thread is already running on would never return:
// it is logged as an "Error:" and the process aborts.
void sync(const QueueRef &queue, const std::function<void()> &block);
void sync(const QueueRef &queue, void *context, void (*function)(void *));

// The main thread is the thread that initialised this layer (static initialisation).
bool isMainThread();

// Readable (poll for POLLIN) while blocks wait on the main queue; the event loop watches it.
int mainQueueWakeDescriptor();

// Runs the main-queue blocks queued before the call, on the calling thread (the main thread);
// returns how many ran.
std::size_t drainMainQueue();

// Marks the calling thread as blocked while it lives, so that a global-queue worker waiting on
// something outside this layer (a node lock, a condition variable) makes room for another worker.
class ScopedBlocking {
 public:
  ScopedBlocking();
  ~ScopedBlocking();
  ScopedBlocking(const ScopedBlocking &) = delete;
  ScopedBlocking &operator=(const ScopedBlocking &) = delete;

 private:
  bool counted_;
};

// A counting semaphore.
class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  ~Semaphore();
  Semaphore(const Semaphore &) = delete;
  Semaphore &operator=(const Semaphore &) = delete;

  // Takes one count, waiting up to the timeout; false when it timed out.
  bool wait(Duration timeout = forever);
  void signal();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Counts outstanding work; waiters and notifications run when the count returns to 0.
class Group {
 public:
  Group();
  ~Group();
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;

  void enter();
  void leave();  // a leave without an enter is logged as an "Error:" and ignored
  bool wait(Duration timeout = forever);  // false when it timed out
  void notify(const QueueRef &queue, Block block);  // queued once the count is 0 (at once if it is)
  void async(const QueueRef &queue, Block block);  // enter, run the block on the queue, leave

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs a function once per process, however many threads arrive at once.
class Once {
 public:
  template <class F>
  void operator()(F &&function) {
    std::call_once(flag_, std::forward<F>(function));
  }

 private:
  std::once_flag flag_;
};

// A one-shot or repeating timer whose handler runs on a queue.
//
//   auto timer = dispatch::Timer::make(queue, std::chrono::seconds(1), std::chrono::seconds(1),
//                                      std::chrono::milliseconds(10), [] { sweep(); });
//   timer->resume();  ...  timer->cancel();
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  // First fires `start` after resume(), then every `interval` (zero: once). The handler may run
  // up to `leeway` late so that timers can be coalesced.
  static std::shared_ptr<Timer> make(QueueRef queue, Duration start, Duration interval, Duration leeway,
                                     Block handler);
  ~Timer();

  void setCancelHandler(Block handler);  // runs once on the queue after cancel()
  void resume();                         // starts a new timer; later calls do nothing
  // No handler starts after cancel() returns; the cancel handler runs after a running one ends.
  void cancel();
  bool isCancelled() const;

  struct State;

 private:
  explicit Timer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace dispatch
