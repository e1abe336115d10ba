#pragma once
// What the compiled composition calls in the runtime core: graph registration, contexts,
// scheduling, node locks and telemetry. Every call takes the composition state of the caller.
//
//   uint64_t id = pimGetNextEventId(state);
//   pimLockNodes(state, lockList, 6, id);  ...  pimUnlockNode(state, 0);
//
// A null or unknown composition state is logged and the call gives its default.

#include <json-c/json.h>

#include <cstdint>

#include "platform/core/PimCompositionState.h"
#include "platform/core/PimContext.h"
#include "platform/dispatch/PimDispatch.h"

class PimRuntimeComposition;
using PimCompositionContext = PimRuntimeComposition;

// What pimCreateTriggerWorkerContext makes; pimFreeTriggerWorkerContext frees it with its two cells.
struct PimTriggerWorkerContext {
  PimCompositionState *compositionState;
  void *data;             // malloc'd value cell or null
  uint64_t *eventIdCell;  // malloc'd
};

// What pimCreatePublishedInputWorkerContext makes: one malloc'd block (texts inside), freed with free.
struct PimPublishedInputWorkerContext {
  PimCompositionState *compositionState;
  const char *portIdentifier;
  const char *valueText;
  int64_t flag;  // read as a 32-bit integer from the low half
};

extern "C" {

// ---- graph and contexts
void pimAddNodeMetadata(PimCompositionState *state, const char *nodeIdentifier,
                        PimNodeContext *(*createContextForNode)(unsigned long nodeIndex),
                        void (*setPortValue)(PimCompositionState *, const char *, const char *, int, int, int, int, int),
                        char *(*getPortValue)(PimCompositionState *, const char *, int, int),
                        void (*fireTriggerPortEvent)(PimCompositionState *, const char *),
                        void (*releasePortData)(void *, unsigned long));
void pimAddPortMetadata(PimCompositionState *state, const char *portIdentifier, const char *portName,
                        unsigned long typeIndex, const char *initialValue);
// Makes every node context through its registered callback, then fills each data slot with its
// initial value (set port value with store new only).
void pimInitContextForTopLevelComposition(PimCompositionState *state, bool isComposition,
                                          unsigned long publishedOutputPortCount);
// Releases each data slot's value (release port data), frees the contexts and forgets the graph.
void pimFiniContextForTopLevelComposition(PimCompositionState *state);
PimNodeContext *pimGetNodeContext(PimCompositionState *state, unsigned long nodeIndex);
void *pimGetDataForPort(PimCompositionState *state, const char *portIdentifier);
unsigned long pimGetTypeIndexForPort(PimCompositionState *state, const char *portIdentifier);
unsigned long pimGetNodeIndexForPort(PimCompositionState *state, const char *portIdentifier);
// The port's string form (flag 0) or interprocess string form (flag nonzero), read under its node
// lock; malloc'd, the caller frees it. Null for an unknown or event-only port.
char *pimGetInputPortString(PimCompositionState *state, const char *portIdentifier, int flag);
// Without live editing every node is added at start and removed at stop: always 1, no details.
int pimIsNodeBeingAddedOrReplaced(PimCompositionState *state, const char *nodeIdentifier, json_object **details);
int pimIsNodeBeingRemovedOrReplaced(PimCompositionState *state, const char *nodeIdentifier, json_object **details);

PimCompositionContext *pimGetCompositionContext(PimCompositionState *state);
void pimStartedExecutingEvent(PimCompositionContext *compositionContext, uint64_t eventId);
void pimSpunOffExecutingEvent(PimCompositionContext *compositionContext, uint64_t eventId);
uint64_t pimGetOneExecutingEvent(PimCompositionContext *compositionContext);

// ---- scheduling
uint64_t pimGetNextEventId(PimCompositionState *state);
dispatch::Group *pimGetTriggerWorkersScheduled(PimCompositionState *state);
PimTriggerWorkerContext *pimCreateTriggerWorkerContext(PimCompositionState *state, void *data, uint64_t *eventIdCell);
void pimFreeTriggerWorkerContext(PimTriggerWorkerContext *context);
PimPublishedInputWorkerContext *pimCreatePublishedInputWorkerContext(PimCompositionState *state,
                                                                     const char *portIdentifier,
                                                                     const char *valueText, int flag);
// Threads are granted by the dispatch layer's elastic pool, not counted here: these only mark
// a chain's end for the event.
void pimGrantThreadsToChain(PimCompositionState *state, int minThreadsNeeded, int maxThreadsNeeded, uint64_t eventId,
                            uint64_t chainIndex);
void pimReturnThreadsForTriggerWorker(PimCompositionState *state, uint64_t eventId);
void pimReturnThreadsForChainWorker(PimCompositionState *state, uint64_t eventId, uint64_t chainIndex);
bool pimIsPaused(PimCompositionState *state);

// ---- node locks
void pimLockNodes(PimCompositionState *state, unsigned long *nodeIndices, unsigned long nodeCount, uint64_t eventId);
void pimLockNode(PimCompositionState *state, unsigned long nodeIndex, uint64_t eventId);
void pimUnlockNodes(PimCompositionState *state, unsigned long *nodeIndices, unsigned long nodeCount);
void pimUnlockNode(PimCompositionState *state, unsigned long nodeIndex);

// ---- telemetry
void pimSendEventFinished(PimCompositionState *state, uint64_t eventId);
void pimSendEventDropped(PimCompositionState *state, const char *portIdentifier);
void pimSendNodeExecutionStarted(PimCompositionState *state, const char *nodeIdentifier);
void pimSendNodeExecutionFinished(PimCompositionState *state, const char *nodeIdentifier);
void pimSendInputPortsUpdated(PimCompositionState *state, const char *portIdentifier, bool receivedEvent,
                              bool receivedData, const char *summary);
void pimSendOutputPortsUpdated(PimCompositionState *state, const char *portIdentifier, bool sentEvent, bool sentData,
                               const char *summary);
void pimSendPublishedOutputPortsUpdated(PimCompositionState *state, const char *portName, bool sentData,
                                        const char *summary);
bool pimShouldSendPortDataTelemetry(PimCompositionState *state, const char *portIdentifier);
}

// The worker runs later on the queue with the context (threads: see pimGrantThreadsToChain).
void pimScheduleTriggerWorker(PimCompositionState *state, const dispatch::QueueRef &queue, void *context,
                              void (*worker)(void *), int minThreadsNeeded, int maxThreadsNeeded, uint64_t eventId,
                              uint64_t chainCount);
// The chain runs once every chain of the malloc'd upstream list (freed here) has returned.
void pimScheduleChainWorker(PimCompositionState *state, const dispatch::QueueRef &queue, void *context,
                            void (*worker)(void *), int minThreadsNeeded, int maxThreadsNeeded, uint64_t eventId,
                            uint64_t chainIndex, uint64_t *upstreamChainIndices, uint64_t upstreamChainCount);
