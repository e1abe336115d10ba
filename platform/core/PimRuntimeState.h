#pragma once
// The runtime state: one composition's run, from the command line's values to its stop.
//
//   auto *state = new PimRuntimeState;
//   state->init(nullptr, control, telemetry, paused, runnerPid, runnerPipe, keepGoing, "", dlopen(nullptr, RTLD_NOW));
//   state->startComposition();  while (!state->isStopped()) PimEventLoop_processEvent(0);  state->fini();
//
// Start and stop run on a lifecycle queue of their own, never on the main thread, so the
// composition's set-up and clean-up may wait for the main queue while the main thread serves it.
// Start finds pimSetup, pimInstanceInit and pimInstanceTriggerStart by name; stop calls
// pimInstanceTriggerStop, pimInstanceFini and pimCleanup, then the fini callbacks, then reports
// the composition stopped and wakes the main loop. Signals, the control channel and the runner's
// end stop it the same way.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PimControlServer.h"
#include "platform/core/PimRuntimeComposition.h"
#include "platform/core/PimScheduler.h"
#include "platform/core/PimTelemetry.h"
#include "platform/dispatch/PimDispatch.h"

// What outlives one start of the composition: a stop asked for early, stop-time functions and
// the working directory.
class PimRuntimePersistentState {
 public:
  bool isStopRequested() const;
  void setStopRequested();
  void addFiniCallback(void (*function)(void));
  std::vector<void (*)(void)> takeFiniCallbacks();
  void setWorkingDirectory(std::string directory);
  // The directory given at init, else the process's current working directory.
  std::string getWorkingDirectory() const;

 private:
  mutable std::mutex mutex_;
  bool stopRequested_ = false;
  std::vector<void (*)(void)> finiCallbacks_;
  std::string workingDirectory_;
};

class PimRuntimeState {
 public:
  PimRuntimeState();
  ~PimRuntimeState();
  PimRuntimeState(const PimRuntimeState &) = delete;
  PimRuntimeState &operator=(const PimRuntimeState &) = delete;

  // Throws PimException when an endpoint can't be opened.
  void init(void *context, const char *controlEndpoint, const char *telemetryEndpoint, bool isPaused, pid_t runnerPid,
            int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory, void *executableHandle);
  void startComposition();
  void stopCompositionAsOrderedByComposition();
  // Closes the channels. A composition still running is stopped first.
  void fini();
  bool isStopped() const;
  pid_t getRunnerPid() const { return runnerPid_; }
  // While termination is off, stops asked for from outside (signals, the runner's end, the
  // control channel) wait until it is on again.
  void disableTermination();
  void enableTermination();
  PimRuntimePersistentState *getPersistentState() { return &persistent_; }

  static std::string getCurrentWorkingDirectory();
  // pimRuntimeState: the state initialised last and not yet destroyed, for callers outside any event.
  static PimRuntimeState *getCurrent();

  PimRuntimeComposition &composition() { return composition_; }
  PimScheduler &scheduler() { return scheduler_; }
  PimTelemetry &telemetry() { return telemetry_; }
  bool isPaused() const { return paused_.load(std::memory_order_relaxed); }
  void setPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }

 private:
  enum class Phase { idle, starting, running, stopping, stopped };
  using EntryPoint = void (*)(void);

  void requestStopFromOutside();
  void runStart();
  void runStop();
  void finishStopped();
  std::string handleControlRequest(const std::string &request);
  // Brackets a control request that reaches into the composition; false once it is stopping.
  bool beginCompositionRequest();
  void endCompositionRequest();

  void *executableHandle_ = nullptr;
  pid_t runnerPid_ = 0;
  int runnerPipe_ = -1;
  bool continueIfRunnerDies_ = false;
  std::atomic<bool> paused_{false};
  void *zmqContext_ = nullptr;
  bool finished_ = false;

  PimRuntimePersistentState persistent_;
  PimRuntimeComposition composition_;
  PimScheduler scheduler_;
  PimTelemetry telemetry_;
  PimControlServer control_;
  dispatch::QueueRef lifecycle_;

  EntryPoint setup_ = nullptr, instanceInit_ = nullptr, triggerStart_ = nullptr;
  EntryPoint triggerStop_ = nullptr, instanceFini_ = nullptr, cleanup_ = nullptr;

  mutable std::mutex phaseMutex_;
  std::condition_variable phaseChanged_;
  Phase phase_ = Phase::idle;
  bool stopOrdered_ = false;
  int activeRequests_ = 0;
  int terminationDisabled_ = 0;
  bool stopDeferred_ = false;
};
