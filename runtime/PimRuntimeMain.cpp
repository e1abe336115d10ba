// The process entry: start the runtime, then serve main-thread events until the composition stops.
#include <pthread.h>
#include <sched.h>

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
  pimInit(argc, argv);
  while (!pimIsCurrentCompositionStopped()) PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  pimFini();
  return pimDidInitFail() ? 1 : 0;
}
