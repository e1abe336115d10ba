// The runtime core's calls that have nothing to do on Linux, kept for their callers.
#include "platform/core/PimEventLoop.h"
#include "platform/core/PimRuntimeCore.h"

// Keeping the operating system from throttling a program in the background: nothing throttles it here.
extern "C" void PimEventLoop_disableAppNap(void) {}

// The interactive quality of service of the main queues: our queues take no attributes.
extern "C" void *PimEventLoop_getDispatchInteractiveAttribute(void) { return nullptr; }

// Counting threads out to a chain: the dispatch layer's elastic pool grants them.
extern "C" void pimGrantThreadsToChain(PimCompositionState *, int, int, uint64_t, uint64_t) {}
