#include "platform/core/PimEventLoop.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"

namespace {

struct Source {
  int id;
  int descriptor;
  std::function<bool()> hasPending;
  std::function<void()> serve;
};

// All of the loop's state. The signal pipe's write end is an atomic so the handler can read it.
struct EventLoop {
  std::mutex mutex;
  std::vector<Source> sources;
  int nextSourceId = 1;
  std::function<void()> terminationHandler;
  std::once_flag signalsInstalled;
  int signalRead = -1;
};

std::atomic<int> signalWrite{-1};
std::atomic<int> exitStatus{0};
std::atomic<bool> terminating{false};

EventLoop &loop() {
  static EventLoop instance;
  return instance;
}

// A termination signal that the main thread never gets to (stuck in a library call on a broken
// display, say) still ends the process after a grace period, through the quick-exit handlers:
// running movies are completed and shared forms removed. Nobody waits on a person after a
// signal, so a normal end takes far less.
constexpr std::chrono::seconds terminationGrace{15};
sem_t graceStarts;  // posted by the signal handler (sem_post is async-signal-safe)
std::atomic<bool> graceArmed{false}, graceWatched{false};

void watchTerminationGrace() {
  sem_init(&graceStarts, 0, 0);
  graceWatched = true;
  std::thread([] {
    while (sem_wait(&graceStarts) != 0) {
    }
    std::this_thread::sleep_for(terminationGrace);
    PIM_LOG("Error: The program didn't end within %lld s of being asked to: ending it now.",
            static_cast<long long>(terminationGrace.count()));
    std::quick_exit(1);
  }).detach();
}

extern "C" void onTerminationSignal(int signal) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal);
  int descriptor = signalWrite.load(std::memory_order_relaxed);
  if (descriptor >= 0) (void)!write(descriptor, &byte, 1);
  if (graceWatched.load(std::memory_order_relaxed) && !graceArmed.exchange(true)) sem_post(&graceStarts);
  errno = saved;
}

void runTerminationHandler() {
  std::function<void()> handler;
  {
    std::lock_guard guard(loop().mutex);
    handler = loop().terminationHandler;
  }
  if (handler) handler();
}

void serveSignals(int descriptor) {
  unsigned char bytes[64];
  bool received = false;
  while (read(descriptor, bytes, sizeof bytes) > 0) received = true;
  if (!received) return;
  terminating = true;
  runTerminationHandler();
}

// GLib's default main context, iterated by hand so that GTK is served on the main thread by the
// same poll as the main queue and the X connection. Its descriptors, wake-up one included, join
// the poll and its timeout bounds the wait: nothing is polled in a loop.
std::atomic<bool> glibServed{true};

class GlibRound {
 public:
  // Prepares the context and adds its descriptors; false when another thread owns it, or when
  // GLib is no longer served.
  bool begin(std::vector<pollfd> &descriptors, int *timeout) {
    if (!glibServed) return false;
    context_ = g_main_context_default();
    if (!g_main_context_acquire(context_)) return false;
    if (g_main_context_prepare(context_, &priority_)) *timeout = 0;  // a source is ready now
    int glibTimeout = -1;
    fds_.resize(8);
    int count;
    while ((count = g_main_context_query(context_, priority_, &glibTimeout, fds_.data(), int(fds_.size()))) >
           int(fds_.size()))
      fds_.resize(std::size_t(count));
    fds_.resize(std::size_t(count));
    if (glibTimeout >= 0 && (*timeout < 0 || glibTimeout < *timeout)) *timeout = glibTimeout;
    first_ = descriptors.size();
    for (const GPollFD &fd : fds_) descriptors.push_back({fd.fd, short(fd.events), 0});
    return true;
  }

  // Hands the poll's answers back and dispatches what is ready.
  void finish(const std::vector<pollfd> &descriptors) {
    for (std::size_t i = 0; i < fds_.size(); ++i) fds_[i].revents = static_cast<gushort>(descriptors[first_ + i].revents);
    if (g_main_context_check(context_, priority_, fds_.data(), int(fds_.size()))) g_main_context_dispatch(context_);
    g_main_context_release(context_);
  }

 private:
  GMainContext *context_ = nullptr;
  gint priority_ = 0;
  std::vector<GPollFD> fds_;
  std::size_t first_ = 0;
};

bool isRegistered(int id) {
  std::lock_guard guard(loop().mutex);
  for (const Source &source : loop().sources)
    if (source.id == id) return true;
  return false;
}

}  // namespace

extern "C" void PimEventLoop_processEvent(int mode) {
  EventLoop &l = loop();
  std::vector<Source> sources;
  int signalRead;
  {
    std::lock_guard guard(l.mutex);
    sources = l.sources;
    signalRead = l.signalRead;
  }

  bool pending = false;
  for (const Source &source : sources)
    if (source.hasPending && source.hasPending()) pending = true;

  std::vector<pollfd> descriptors;
  descriptors.push_back({dispatch::mainQueueWakeDescriptor(), POLLIN, 0});
  descriptors.push_back({signalRead, POLLIN, 0});  // poll ignores -1
  for (const Source &source : sources) descriptors.push_back({source.descriptor, POLLIN, 0});

  int timeout = (mode == PimEventLoop_RunOnce || pending) ? 0 : -1;
  GlibRound glib;
  bool glibAcquired = glib.begin(descriptors, &timeout);
  if (poll(descriptors.data(), descriptors.size(), timeout) < 0) {
    if (errno != EINTR) PIM_LOG("Error: Couldn't wait for main-thread events: %s.", strerror(errno));
    for (pollfd &descriptor : descriptors) descriptor.revents = 0;
  }

  // GLib's round ends before the other work: a block or handler below may run a modal loop
  // that iterates the context again.
  if (glibAcquired) glib.finish(descriptors);
  if (descriptors[0].revents & POLLIN) dispatch::drainMainQueue();
  if (descriptors[1].revents & POLLIN) serveSignals(signalRead);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source &source = sources[i];
    if (!isRegistered(source.id)) continue;  // removed by an earlier callback of this round
    bool ready = descriptors[i + 2].revents & (POLLIN | POLLHUP | POLLERR);
    if (ready || (source.hasPending && source.hasPending())) source.serve();
  }
}

extern "C" void PimEventLoop_installSignalHandlers(void) {
  EventLoop &l = loop();
  std::call_once(l.signalsInstalled, [&] {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
      PIM_LOG("Error: Couldn't install the signal handlers: %s.", strerror(errno));
      return;
    }
    {
      std::lock_guard guard(l.mutex);
      l.signalRead = pipeEnds[0];
    }
    signalWrite.store(pipeEnds[1]);
    watchTerminationGrace();
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) and SIGQUIT end the program as Ctrl-C does, cleaning up the same way.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    // They mean nothing here; by default they would end the process and leave its files behind.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : {SIGUSR1, SIGUSR2}) sigaction(signal, &ignore, nullptr);
  });
}

void PimEventLoop_stopServingGlib() { glibServed = false; }

void PimEventLoop_requestTermination(int status) {
  // The worst status wins: a failure isn't hidden by a later plain close.
  int previous = exitStatus.load();
  while (status > previous && !exitStatus.compare_exchange_weak(previous, status)) {
  }
  int descriptor = signalWrite.load();
  unsigned char byte = SIGTERM;
  if (descriptor >= 0 && write(descriptor, &byte, 1) == 1) return;
  // No signal pipe (the handlers aren't installed): the same handler, through the main queue.
  dispatch::async(dispatch::mainQueue(), [] {
    terminating = true;
    runTerminationHandler();
  });
}

int PimEventLoop_exitStatus() { return exitStatus.load(); }

bool PimEventLoop_isTerminating() { return terminating.load(); }

void PimEventLoop_setTerminationHandler(std::function<void()> handler) {
  std::lock_guard guard(loop().mutex);
  loop().terminationHandler = std::move(handler);
}

int PimEventLoop_addDescriptorSource(int descriptor, std::function<bool()> hasPending, std::function<void()> serve) {
  std::lock_guard guard(loop().mutex);
  int id = loop().nextSourceId++;
  loop().sources.push_back({id, descriptor, std::move(hasPending), std::move(serve)});
  return id;
}

void PimEventLoop_removeDescriptorSource(int id) {
  std::lock_guard guard(loop().mutex);
  auto &sources = loop().sources;
  std::erase_if(sources, [id](const Source &source) { return source.id == id; });
}
