#include "platform/core/PimEventLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/PimLog.h"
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

EventLoop &loop() {
  static EventLoop instance;
  return instance;
}

extern "C" void onTerminationSignal(int signal) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal);
  int descriptor = signalWrite.load(std::memory_order_relaxed);
  if (descriptor >= 0) (void)!write(descriptor, &byte, 1);
  errno = saved;
}

void serveSignals(int descriptor) {
  unsigned char bytes[64];
  bool received = false;
  while (read(descriptor, bytes, sizeof bytes) > 0) received = true;
  if (!received) return;
  std::function<void()> handler;
  {
    std::lock_guard guard(loop().mutex);
    handler = loop().terminationHandler;
  }
  if (handler) handler();
}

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
  if (poll(descriptors.data(), descriptors.size(), timeout) < 0 && errno != EINTR) {
    PIM_LOG("Error: Couldn't wait for main-thread events: %s.", strerror(errno));
    return;
  }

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
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  });
}

extern "C" void PimEventLoop_disableAppNap(void) {}

extern "C" void *PimEventLoop_getDispatchInteractiveAttribute(void) { return nullptr; }

void PimEventLoop_requestTermination() {
  int descriptor = signalWrite.load();
  unsigned char byte = SIGTERM;
  if (descriptor >= 0 && write(descriptor, &byte, 1) == 1) return;
  // No signal pipe (the handlers aren't installed): the same handler, through the main queue.
  dispatch::async(dispatch::mainQueue(), [] {
    std::function<void()> handler;
    {
      std::lock_guard guard(loop().mutex);
      handler = loop().terminationHandler;
    }
    if (handler) handler();
  });
}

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
