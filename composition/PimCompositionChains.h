#pragma once
// Chains: runs of nodes that one event passes one after the other on one thread. A chain runs
// its nodes, locking what comes next before it lets go of each node, then schedules the chains
// it leads to; a chain that joins others waits in the scheduler until they have all finished.
//
//   ChainWorkerContext *context = makeChainWorkerContext(state, eventId);   // shared by the event's chains
//   runChain(state, displayRefresh, 3, context);                           // then releases its reference

#include <cstdint>

#include "composition/PimCompositionGraph.h"
#include "platform/core/PimRuntimeCore.h"

namespace pim::composition {

// Shared by all chains of one event, counted: each scheduled chain holds one reference.
struct ChainWorkerContext {
  PimCompositionState *compositionState;
  uint64_t *eventIdCell;
};

// Registered, with one reference for the caller and one of the state for the context.
ChainWorkerContext *makeChainWorkerContext(PimCompositionState *state, uint64_t eventId);

// Runs the chain on this thread, schedules the chains it leads to and drops the caller's reference.
void runChain(TriggerIndex trigger, std::size_t chain, ChainWorkerContext *context);

// Schedules the chains of the event's trigger that have no upstream chain, but the last one,
// which the caller runs itself (ownChain).
void scheduleFirstChains(TriggerIndex trigger, ChainWorkerContext *context);

// Accepted events that still have work in the runtime core: an event counts from its callback
// until its last chain (or its worker, without chains) is done, its last unlock included.
namespace eventsInFlight {
void begin();
void end();
// Returns once no event counts; trigger stop waits for this before instance fini may run.
void waitForNone();
}  // namespace eventsInFlight

}  // namespace pim::composition

// Frees the context when its last chain drops it: the end of its event.
extern "C" void pimFreeChainWorkerContext(void *context);
