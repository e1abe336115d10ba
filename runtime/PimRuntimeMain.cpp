// The process entry: start the runtime, then serve main-thread events until the composition stops.
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>

#include "platform/core/PimEventLoop.h"
#include "runtime/PimRuntime.h"

extern "C" __attribute__((visibility("default"))) pthread_t PimRuntimeMain_init(void) {
  pthread_t self = pthread_self();
  sched_yield();
  return self;
}

// Recorded while the program loads, on the thread that loads it.
extern "C" __attribute__((visibility("default"))) const pthread_t PimApp_mainThread = PimRuntimeMain_init();

int main(int argc, char **argv) {
  // Frames make and drop large buffers of sizes that change with the data (text, layers). glibc
  // raises its mmap threshold to the largest block freed, after which such buffers are carved out
  // of the arenas, and what they leave free stays resident and fragmented, growing the process
  // by megabytes a minute. Held at its initial value, large blocks go back to the system. Fixing
  // it also fixes the trim threshold, at 128 KiB unless set: kept where the raised thresholds
  // had put it, so that arena tops are handed back no more eagerly than before.
  if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  if (!std::getenv("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
  // A program's own options go before the runtime reads the command line (the application's
  // audio input); -1 goes on, anything else is the exit status.
  using ProgramInit = int (*)(int *, char **);
  if (auto programInit = reinterpret_cast<ProgramInit>(dlsym(RTLD_DEFAULT, "pimProgramInit"))) {
    int status = programInit(&argc, argv);
    if (status >= 0) return status;
  }
  pimInit(argc, argv);
  while (!pimIsCurrentCompositionStopped()) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  pimFini();
  return pimDidInitFail() ? 1 : PimEventLoop_exitStatus();
}
