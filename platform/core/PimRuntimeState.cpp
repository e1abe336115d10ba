/*
 * Moves one composition through the phases idle, starting, running, stopping and stopped.
 * startComposition and the stop calls change the state under phaseMutex_ and queue the long work,
 * which runStart and runStop do one after the other on the serial lifecycle queue. Control
 * requests are counted in and out under the same mutex, so that a stop can wait for them. init
 * comes before startComposition, since it sets the handle the entry points are looked up in, and
 * fini comes last.
 */
#include "platform/core/PimRuntimeState.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/core/PimCompositionState.h"
#include "platform/core/PimEventLoop.h"
#include "platform/core/PimException.h"
#include "platform/base/PimLog.h"

__attribute__((visibility("default"))) std::atomic<PimRuntimeState *> pimRuntimeState{nullptr};

// ---- persistent state

bool PimRuntimePersistentState::isStopRequested() const {
  std::lock_guard guard(mutex_);
  return stopRequested_;
}

void PimRuntimePersistentState::setStopRequested() {
  std::lock_guard guard(mutex_);
  stopRequested_ = true;
}

void PimRuntimePersistentState::addFiniCallback(void (*function)(void)) {
  if (!function) return;
  std::lock_guard guard(mutex_);
  finiCallbacks_.push_back(function);
}

// Empties the list while handing it over, so a function doesn't run twice, and lets runStop call
// them with mutex_ free: one of them may call addFiniCallback without a deadlock.
std::vector<void (*)(void)> PimRuntimePersistentState::takeFiniCallbacks() {
  std::lock_guard guard(mutex_);
  return std::exchange(finiCallbacks_, {});
}

void PimRuntimePersistentState::setWorkingDirectory(std::string directory) {
  std::lock_guard guard(mutex_);
  workingDirectory_ = std::move(directory);
}

std::string PimRuntimePersistentState::getWorkingDirectory() const {
  {
    std::lock_guard guard(mutex_);
    if (!workingDirectory_.empty()) return workingDirectory_;
  }
  return PimRuntimeState::getCurrentWorkingDirectory();
}

// ---- runtime state

PimRuntimeState::PimRuntimeState() : lifecycle_(dispatch::makeSerialQueue("org.pim.runtime.lifecycle")) {}

// Clears the global pointer only while it still points here: if a second state was initialised
// after this one, the exchange fails and the second stays current.
PimRuntimeState::~PimRuntimeState() {
  fini();
  PimRuntimeState *self = this;
  pimRuntimeState.compare_exchange_strong(self, nullptr);
}

// Doubles the buffer while getcwd finds it too small, say from 4096 to 8192 bytes, then cuts it at
// the terminating zero. Another failure gives an empty string.
std::string PimRuntimeState::getCurrentWorkingDirectory() {
  std::string directory(PATH_MAX, '\0');
  while (!getcwd(directory.data(), directory.size())) {
    if (errno != ERANGE) return "";
    directory.resize(directory.size() * 2);
  }
  directory.resize(std::char_traits<char>::length(directory.c_str()));
  return directory;
}

PimRuntimeState *PimRuntimeState::getCurrent() { return pimRuntimeState.load(std::memory_order_acquire); }

void PimRuntimeState::init(void *context, const char *controlEndpoint, const char *telemetryEndpoint,
                           bool isPaused, pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies,
                           const char *workingDirectory, void *executableHandle) {
  executableHandle_ = executableHandle;
  runnerPid_ = runnerPid;
  runnerPipe_ = runnerPipe;
  continueIfRunnerDies_ = continueIfRunnerDies;
  setPaused(isPaused);
  persistent_.setWorkingDirectory(workingDirectory ? workingDirectory : "");

  bool hasControl = controlEndpoint && *controlEndpoint;
  bool hasTelemetry = telemetryEndpoint && *telemetryEndpoint;
  if (hasControl || hasTelemetry) {
    zmqContext_ = zmq_ctx_new();
    // The runtime core makes six sockets; a bounded context answers EMFILE for more instead of
    // letting libzmq abort on a descriptor it can't make.
    zmq_ctx_set(zmqContext_, ZMQ_MAX_SOCKETS, 16);
    // Whichever channel fails, both are closed before zmq_ctx_term, which blocks while a socket of
    // the context is open.
    try {
      if (hasTelemetry) telemetry_.open(zmqContext_, telemetryEndpoint);
      if (hasControl) control_.open(zmqContext_, controlEndpoint);
    } catch (const PimException &) {
      telemetry_.close();
      control_.close();
      zmq_ctx_term(zmqContext_);
      zmqContext_ = nullptr;
      throw;
    }
  }
  control_.start([this](const std::string &request) { return handleControlRequest(request); },
                 continueIfRunnerDies ? 0 : runnerPid, [this] { requestStopFromOutside(); });
  PimEventLoop_setTerminationHandler([this] { requestStopFromOutside(); });
  // Published last: the release store pairs with the acquire load in getCurrent, so whoever sees
  // the pointer also sees the fields set above.
  pimRuntimeState.store(this, std::memory_order_release);
}

void PimRuntimeState::startComposition() {
  {
    std::lock_guard guard(phaseMutex_);
    if (phase_ != Phase::idle) {
      PIM_LOG("Error: The composition has already been started.");
      return;
    }
    phase_ = Phase::starting;
  }
  dispatch::async(lifecycle_, [this] { runStart(); });
}

void PimRuntimeState::runStart() {
  struct Entry {
    const char *name;
    EntryPoint *slot;
  };
  const Entry entries[] = {{"pimSetup", &setup_},           {"pimInstanceInit", &instanceInit_},
                           {"pimInstanceTriggerStart", &triggerStart_}, {"pimInstanceTriggerStop", &triggerStop_},
                           {"pimInstanceFini", &instanceFini_}, {"pimCleanup", &cleanup_}};
  void *handle = executableHandle_ ? executableHandle_ : RTLD_DEFAULT;
  // All six are looked up before the first is called: if pimCleanup is missing, pimSetup never
  // runs and the phase goes straight from starting to stopped.
  for (const Entry &entry : entries) {
    *entry.slot = reinterpret_cast<EntryPoint>(dlsym(handle, entry.name));
    if (!*entry.slot) {
      PIM_LOG("Error: The composition couldn't be started: its entry point '%s' wasn't found.", entry.name);
      finishStopped();
      return;
    }
  }

  setup_();
  instanceInit_();
  triggerStart_();

  {
    std::lock_guard guard(phaseMutex_);
    phase_ = Phase::running;
  }
  phaseChanged_.notify_all();
  telemetry_.started();
}

// The request is recorded even when idle, where no stop is queued. stopOrdered_ lets runStop be
// queued only once, and an order given during starting waits behind runStart on the serial queue.
void PimRuntimeState::stopCompositionAsOrderedByComposition() {
  persistent_.setStopRequested();
  {
    std::lock_guard guard(phaseMutex_);
    // Before the start, pimInitInProcess sees the request and orders the stop after starting.
    if (phase_ == Phase::idle || stopOrdered_) return;
    stopOrdered_ = true;
  }
  dispatch::async(lifecycle_, [this] { runStop(); });
}

void PimRuntimeState::requestStopFromOutside() {
  {
    std::lock_guard guard(phaseMutex_);
    if (terminationDisabled_ > 0) {
      stopDeferred_ = true;
      return;
    }
  }
  stopCompositionAsOrderedByComposition();
}

void PimRuntimeState::disableTermination() {
  std::lock_guard guard(phaseMutex_);
  ++terminationDisabled_;
}

// Calls nest: after two disables the first enable takes the count from 2 to 1 and the second to 0,
// which releases a deferred stop. The stop is ordered after the block because it locks phaseMutex_
// again.
void PimRuntimeState::enableTermination() {
  bool stopNow = false;
  {
    std::lock_guard guard(phaseMutex_);
    if (terminationDisabled_ == 0) {
      PIM_LOG("Warning: Termination was enabled more often than it was disabled.");
      return;
    }
    if (--terminationDisabled_ == 0) stopNow = std::exchange(stopDeferred_, false);
  }
  if (stopNow) stopCompositionAsOrderedByComposition();
}

void PimRuntimeState::runStop() {
  {
    std::unique_lock guard(phaseMutex_);
    if (phase_ == Phase::stopped) return;  // the start failed
    // From here beginCompositionRequest refuses new requests, so the count can only fall while the
    // wait below lets go of the mutex.
    phase_ = Phase::stopping;
    // Control requests already inside the composition finish first.
    phaseChanged_.wait(guard, [&] { return activeRequests_ == 0; });
  }
  triggerStop_();
  instanceFini_();
  cleanup_();
  for (auto function : persistent_.takeFiniCallbacks()) function();
  finishStopped();
}

void PimRuntimeState::finishStopped() {
  {
    // The phase must be stopped before the main loop is woken, or the loop could look, find it
    // unfinished and sleep again.
    std::lock_guard guard(phaseMutex_);
    phase_ = Phase::stopped;
  }
  phaseChanged_.notify_all();
  telemetry_.stopped();
  // Wakes the main loop, which then sees isStopped().
  dispatch::async(dispatch::mainQueue(), [] {});
}

bool PimRuntimeState::isStopped() const {
  std::lock_guard guard(phaseMutex_);
  return phase_ == Phase::idle || phase_ == Phase::stopped;
}

// Waits out idle and starting, then lets a request in only while running. A true result must be
// followed by one endCompositionRequest, or runStop waits for ever.
bool PimRuntimeState::beginCompositionRequest() {
  std::unique_lock guard(phaseMutex_);
  phaseChanged_.wait(guard, [&] { return phase_ != Phase::idle && phase_ != Phase::starting; });
  if (phase_ != Phase::running) return false;
  ++activeRequests_;
  return true;
}

void PimRuntimeState::endCompositionRequest() {
  {
    std::lock_guard guard(phaseMutex_);
    --activeRequests_;
  }
  phaseChanged_.notify_all();
}

// Works once; the destructor's call after an explicit one does nothing. Not for use on the
// lifecycle queue: it waits for a phase that this queue has to set.
void PimRuntimeState::fini() {
  if (finished_) return;
  finished_ = true;
  bool running;
  {
    std::lock_guard guard(phaseMutex_);
    running = phase_ == Phase::starting || phase_ == Phase::running || phase_ == Phase::stopping;
  }
  if (running) {
    PIM_LOG("Warning: The runtime state was finished while its composition ran: stopping it first.");
    // Ordered directly, so a disabled termination doesn't hold it back.
    stopCompositionAsOrderedByComposition();
    // On the main thread the stop may need the main queue, so keep serving it.
    while (!isStopped()) {
      if (dispatch::isMainThread()) {
        PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
      } else {
        std::unique_lock guard(phaseMutex_);
        phaseChanged_.wait(guard, [&] { return phase_ == Phase::stopped; });
      }
    }
  }
  // The lifecycle queue may still be leaving runStop: wait for it.
  dispatch::sync(lifecycle_, [] {});
  PimEventLoop_setTerminationHandler({});
  control_.close();
  telemetry_.close();
  if (zmqContext_) zmq_ctx_term(zmqContext_);
  zmqContext_ = nullptr;
}
