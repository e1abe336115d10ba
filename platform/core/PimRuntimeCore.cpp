/*
 * Gives the composition its C-style entry points into the runtime core. Most of them take the
 * composition state, find the runtime state through it and pass the call on to the composition,
 * the scheduler or the telemetry; without a runtime they log an error and return a neutral value.
 * The event bookkeeping calls take the composition context instead. Nodes and ports are registered
 * first, then the contexts are made, and only then can nodes be locked, since the locks are
 * created along with the contexts.
 */
#include "platform/core/PimRuntimeCore.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/PimLog.h"
#include "platform/core/PimRuntimeState.h"

namespace {

// A null state and a state with no runtime attached are treated alike. The caller's name is passed
// in so that the log names the entry point that was called, not this helper.
PimRuntimeState *runtimeOf(PimCompositionState *state, const char *function) {
  if (state && state->runtimeState) return state->runtimeState;
  PimLog(__FILE__, __LINE__, function, "Error: Called without a composition state.");
  return nullptr;
}

// Declares `runtime` in the calling function and leaves that function early when there is none. It
// relies on a parameter called `state`, and has to stand at function level, as it expands to
// several statements. In a void function the argument is left empty, which gives a plain return.
#define RUNTIME_OR(value)                                   \
  PimRuntimeState *runtime = runtimeOf(state, __func__);    \
  if (!runtime) return value

// The null check comes first because a string_view can't be built from a null pointer. An unknown
// identifier gives null too, so callers have one case to handle.
const PimRuntimeComposition::PortAddress *findPort(PimRuntimeState *runtime, const char *portIdentifier) {
  return portIdentifier ? runtime->composition().findPort(portIdentifier) : nullptr;
}

}  // namespace

// ---- graph and contexts

extern "C" void pimAddNodeMetadata(PimCompositionState *state, const char *nodeIdentifier,
                                   PimNodeContext *(*createContextForNode)(unsigned long),
                                   void (*setPortValue)(PimCompositionState *, const char *, const char *, int, int,
                                                        int, int, int),
                                   char *(*getPortValue)(PimCompositionState *, const char *, int, int),
                                   void (*fireTriggerPortEvent)(PimCompositionState *, const char *),
                                   void (*releasePortData)(void *, unsigned long)) {
  RUNTIME_OR();
  // The braces fill PimNodeCallbacks by position, so this order has to match the order of its
  // fields. Ports registered after this call belong to this node until the next one is added.
  runtime->composition().addNode(nodeIdentifier,
                                 {createContextForNode, setPortValue, getPortValue, fireTriggerPortEvent, releasePortData});
}

extern "C" void pimAddPortMetadata(PimCompositionState *state, const char *portIdentifier, const char *portName,
                                   unsigned long typeIndex, const char *initialValue) {
  RUNTIME_OR();
  runtime->composition().addPort(portIdentifier, portName, typeIndex, initialValue);
}

extern "C" void pimInitContextForTopLevelComposition(PimCompositionState *state, bool isComposition,
                                                     unsigned long publishedOutputPortCount) {
  RUNTIME_OR();
  // The state goes along because the composition hands it to each setPortValue callback while it
  // fills the slots.
  runtime->composition().initContexts(state);
}

extern "C" void pimFiniContextForTopLevelComposition(PimCompositionState *state) {
  RUNTIME_OR();
  // This drops the registered graph as well as the contexts and locks, so nodes and ports have to
  // be registered again before another init.
  runtime->composition().finiContexts();
}

extern "C" PimNodeContext *pimGetNodeContext(PimCompositionState *state, unsigned long nodeIndex) {
  RUNTIME_OR(nullptr);
  return runtime->composition().nodeContext(nodeIndex);
}

extern "C" void *pimGetDataForPort(PimCompositionState *state, const char *portIdentifier) {
  RUNTIME_OR(nullptr);
  const PimRuntimeComposition::PortAddress *address = findPort(runtime, portIdentifier);
  return address ? runtime->composition().portData(*address) : nullptr;
}

extern "C" unsigned long pimGetTypeIndexForPort(PimCompositionState *state, const char *portIdentifier) {
  RUNTIME_OR(0);
  const PimRuntimeComposition::PortAddress *address = findPort(runtime, portIdentifier);
  return address ? runtime->composition().port(*address)->typeIndex : 0;
}

extern "C" unsigned long pimGetNodeIndexForPort(PimCompositionState *state, const char *portIdentifier) {
  RUNTIME_OR(0);
  const PimRuntimeComposition::PortAddress *address = findPort(runtime, portIdentifier);
  // 0 is also the index of the first node, so the result alone doesn't tell an unknown port from a
  // port of that node.
  return address ? address->node : 0;
}

extern "C" char *pimGetInputPortString(PimCompositionState *state, const char *portIdentifier, int flag) {
  RUNTIME_OR(nullptr);
  const PimRuntimeComposition::PortAddress *address = findPort(runtime, portIdentifier);
  // Asks for the slot first, so the callback is only called for a port whose node has a context
  // and which carries data. The node pointer needs no check after that, as the address came from
  // the lookup.
  if (!address || !runtime->composition().portData(*address)) return nullptr;
  const PimRuntimeComposition::Node *node = runtime->composition().node(address->node);
  if (!node->callbacks.getPortValue) return nullptr;
  return node->callbacks.getPortValue(state, portIdentifier, flag ? 2 : 1, 1);
}

// The answer is 1 for every node, with no details; `details` is cleared so that the caller never
// reads a stale pointer.
extern "C" int pimIsNodeBeingAddedOrReplaced(PimCompositionState *state, const char *nodeIdentifier,
                                             json_object **details) {
  if (details) *details = nullptr;
  return 1;
}

extern "C" int pimIsNodeBeingRemovedOrReplaced(PimCompositionState *state, const char *nodeIdentifier,
                                               json_object **details) {
  if (details) *details = nullptr;
  return 1;
}

extern "C" PimCompositionContext *pimGetCompositionContext(PimCompositionState *state) {
  RUNTIME_OR(nullptr);
  // The handle is the runtime's own composition object, not a copy, so the caller must not free
  // it.
  return &runtime->composition();
}

// These calls have no state to look a runtime up with, so a null context is passed over without a
// log entry.
extern "C" void pimStartedExecutingEvent(PimCompositionContext *compositionContext, uint64_t eventId) {
  if (compositionContext) compositionContext->startedExecutingEvent(eventId);
}

extern "C" void pimSpunOffExecutingEvent(PimCompositionContext *compositionContext, uint64_t eventId) {
  if (compositionContext) compositionContext->spunOffExecutingEvent(eventId);
}

extern "C" uint64_t pimGetOneExecutingEvent(PimCompositionContext *compositionContext) {
  return compositionContext ? compositionContext->getOneExecutingEvent() : 0;
}

// ---- scheduling

extern "C" uint64_t pimGetNextEventId(PimCompositionState *state) {
  // 0 can't be mistaken for an event here: the node locks use it for "free", so real ids start at
  // 1.
  RUNTIME_OR(0);
  return runtime->scheduler().nextEventId();
}

extern "C" dispatch::Group *pimGetTriggerWorkersScheduled(PimCompositionState *state) {
  RUNTIME_OR(nullptr);
  return &runtime->scheduler().triggerWorkersScheduled();
}

extern "C" PimTriggerWorkerContext *pimCreateTriggerWorkerContext(PimCompositionState *state, void *data,
                                                                  uint64_t *eventIdCell) {
  // Stores both pointers as they are, without copying what they point to. The context takes them
  // over: pimFreeTriggerWorkerContext frees them with it, so each has to come from malloc or be
  // null, and the caller mustn't free them as well.
  auto *context = static_cast<PimTriggerWorkerContext *>(std::malloc(sizeof(PimTriggerWorkerContext)));
  *context = {state, data, eventIdCell};
  return context;
}

extern "C" void pimFreeTriggerWorkerContext(PimTriggerWorkerContext *context) {
  if (!context) return;
  // Frees just the block itself; anything that the data refers to has to be released before this.
  std::free(context->data);
  std::free(context->eventIdCell);
  std::free(context);
}

extern "C" PimPublishedInputWorkerContext *pimCreatePublishedInputWorkerContext(PimCompositionState *state,
                                                                                const char *portIdentifier,
                                                                                const char *valueText, int flag) {
  const char *port = portIdentifier ? portIdentifier : "";
  const char *value = valueText ? valueText : "";
  // Each length includes the terminating zero. For port "Count:increment" and value "1" they are
  // 16 and 2, so 18 bytes follow the struct and the value starts 16 bytes into them.
  std::size_t portLength = std::strlen(port) + 1, valueLength = std::strlen(value) + 1;
  auto *context = static_cast<PimPublishedInputWorkerContext *>(
      std::malloc(sizeof(PimPublishedInputWorkerContext) + portLength + valueLength));
  // The texts sit right behind the struct in the same allocation. The caller's strings may
  // therefore go away after this call, and a single free of the context releases everything.
  char *texts = reinterpret_cast<char *>(context + 1);
  std::memcpy(texts, port, portLength);
  std::memcpy(texts + portLength, value, valueLength);
  *context = {state, texts, texts + portLength, flag};
  return context;
}

void pimScheduleTriggerWorker(PimCompositionState *state, const dispatch::QueueRef &queue, void *context,
                              void (*worker)(void *), int minThreadsNeeded, int maxThreadsNeeded, uint64_t eventId,
                              uint64_t chainCount) {
  RUNTIME_OR();
  runtime->scheduler().scheduleTriggerWorker(queue, context, worker, eventId, chainCount);
}

void pimScheduleChainWorker(PimCompositionState *state, const dispatch::QueueRef &queue, void *context,
                            void (*worker)(void *), int minThreadsNeeded, int maxThreadsNeeded, uint64_t eventId,
                            uint64_t chainIndex, uint64_t *upstreamChainIndices, uint64_t upstreamChainCount) {
  RUNTIME_OR();
  runtime->scheduler().scheduleChainWorker(queue, context, worker, eventId, chainIndex, upstreamChainIndices,
                                           upstreamChainCount);
}

extern "C" void pimReturnThreadsForTriggerWorker(PimCompositionState *state, uint64_t eventId) {
  RUNTIME_OR();
  runtime->scheduler().returnThreadsForTriggerWorker(eventId);
}

extern "C" void pimReturnThreadsForChainWorker(PimCompositionState *state, uint64_t eventId, uint64_t chainIndex) {
  RUNTIME_OR();
  // A chain worker is told apart by event and chain index together, while a trigger worker goes by
  // its event alone.
  runtime->scheduler().returnThreadsForChainWorker(eventId, chainIndex);
}

extern "C" bool pimIsPaused(PimCompositionState *state) {
  RUNTIME_OR(false);
  return runtime->isPaused();
}

// ---- node locks

extern "C" void pimLockNodes(PimCompositionState *state, unsigned long *nodeIndices, unsigned long nodeCount,
                             uint64_t eventId) {
  RUNTIME_OR();
  // The list may come in any order: {5, 2, 3} is locked as 2, 3, 5, which keeps two events from
  // waiting on each other. The event id must not be 0, and a node that this event already holds is
  // granted at once.
  runtime->composition().locks().lock(nodeIndices, nodeCount, eventId);
}

extern "C" void pimLockNode(PimCompositionState *state, unsigned long nodeIndex, uint64_t eventId) {
  RUNTIME_OR();
  runtime->composition().locks().lock(nodeIndex, eventId);
}

extern "C" void pimUnlockNodes(PimCompositionState *state, unsigned long *nodeIndices, unsigned long nodeCount) {
  RUNTIME_OR();
  runtime->composition().locks().unlock(nodeIndices, nodeCount);
}

extern "C" void pimUnlockNode(PimCompositionState *state, unsigned long nodeIndex) {
  RUNTIME_OR();
  // No event id is checked: the node is freed whoever holds it, and one call undoes repeated locks
  // by the same event. Only the event that holds the node may call this.
  runtime->composition().locks().unlock(nodeIndex);
}

// ---- telemetry

extern "C" void pimSendEventFinished(PimCompositionState *state, uint64_t eventId) {
  RUNTIME_OR();
  // The event leaves the executing list before the telemetry hears of it, so
  // pimGetOneExecutingEvent no longer offers its id when the finish is reported.
  runtime->composition().finishedExecutingEvent(eventId);
  runtime->telemetry().eventFinished(eventId);
}

extern "C" void pimSendEventDropped(PimCompositionState *state, const char *portIdentifier) {
  RUNTIME_OR();
  runtime->telemetry().eventDropped(portIdentifier);
}

extern "C" void pimSendNodeExecutionStarted(PimCompositionState *state, const char *nodeIdentifier) {
  RUNTIME_OR();
  runtime->telemetry().nodeExecutionStarted(nodeIdentifier);
}

extern "C" void pimSendNodeExecutionFinished(PimCompositionState *state, const char *nodeIdentifier) {
  RUNTIME_OR();
  runtime->telemetry().nodeExecutionFinished(nodeIdentifier);
}

extern "C" void pimSendInputPortsUpdated(PimCompositionState *state, const char *portIdentifier, bool receivedEvent,
                                         bool receivedData, const char *summary) {
  RUNTIME_OR();
  runtime->telemetry().inputPortUpdated(portIdentifier, receivedEvent, receivedData, summary);
}

extern "C" void pimSendOutputPortsUpdated(PimCompositionState *state, const char *portIdentifier, bool sentEvent,
                                          bool sentData, const char *summary) {
  RUNTIME_OR();
  runtime->telemetry().outputPortUpdated(portIdentifier, sentEvent, sentData, summary);
}

extern "C" void pimSendPublishedOutputPortsUpdated(PimCompositionState *state, const char *portName, bool sentData,
                                                   const char *summary) {
  RUNTIME_OR();
  // Published outputs are reported by port name, where the calls above pass a port identifier.
  runtime->telemetry().publishedOutputPortUpdated(portName, sentData, summary);
}

extern "C" bool pimShouldSendPortDataTelemetry(PimCompositionState *state, const char *portIdentifier) {
  RUNTIME_OR(false);
  // Without a runtime the answer is false, the same as for a port that isn't watched.
  return runtime->telemetry().isWatched(portIdentifier);
}
