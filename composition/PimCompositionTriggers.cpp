/*
 * Turns a trigger's call into an event in two halves: fire runs on the calling thread, keeps the
 * value and queues a worker, and runWorker later locks nodes, sends the value on and runs the
 * chains. What fire takes is given back on the worker's side: the reference on the state, the
 * value's reference, the entry in the scheduled-workers group and, for a dropping trigger, its
 * semaphore. A paused composition takes a shorter way out that must balance the same counts. The
 * exported functions at the end are generated from PIM_TRIGGERS, one callback and one worker for
 * each trigger.
 */
#include "composition/PimCompositionTriggers.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionChains.h"
#include "composition/PimCompositionExecution.h"
#include "composition/PimCompositionServices.h"
#include "composition/PimCompositionTypes.h"
#include "platform/base/PimHeap.h"
#include "platform/core/PimCompositionState.h"

namespace pim::composition {
namespace {

using Worker = void (*)(void *);

const Port &triggerPort(TriggerIndex trigger) { return port(triggers[trigger].port); }


// ---- callbacks

std::atomic<bool> stopping{false};

// Runs on the firing thread and never waits: a busy dropping trigger is only tried.
void fire(TriggerIndex trigger, const void *value, Worker worker) {
  const Trigger &t = triggers[trigger];
  PimCompositionState *state = pimCreateCompositionState(pimRuntimeState, "Top");
  // Registered with free as its release function, the state lives by reference count from here.
  // The one reference taken next belongs to the event: a drop releases it at once, otherwise the
  // worker does when it is done.
  PimRegisterF(state, free, nullptr, 0, nullptr, nullptr);
  PimRetain(state);
  PimPortContext *portContext = triggerPortContext(state, trigger);
  const TypeOps *ops = typeOps(triggerPort(trigger).type);

  // Stopping is tested first, so a drop for that reason never takes the semaphore. An accepted
  // event keeps it until releaseTrigger signals it.
  if (t.drops && (stopping.load() || !pimGetPortContextTriggerSemaphore(portContext)->wait(dispatch::now))) {
    // A value that nobody else holds goes with the dropped event.
    if (ops) {
      // A fresh value with a count of 0 goes to 1 and back to 0, which frees it; one with a count
      // of 2 goes to 3 and back to 2.
      ops->retain(value);
      ops->release(value);
    }
    pimSendEventDropped(state, triggerPort(trigger).identifier);
    PimRelease(state);
    return;
  }

  // Both are entered before the worker is queued, so the event is already counted however soon the
  // worker runs.
  eventsInFlight::begin();
  pimGetTriggerWorkersScheduled(state)->enter();
  uint64_t eventId;
  // An executing trigger joins an event that is already under way and takes its id. The others
  // draw a new id, and a spunOff one also records it with the composition's context.
  if (t.eventId == Trigger::executing) {
    eventId = pimGetOneExecutingEvent(pimGetCompositionContext(state));
  } else {
    eventId = pimGetNextEventId(state);
    if (t.eventId == Trigger::spunOff) pimSpunOffExecutingEvent(pimGetCompositionContext(state), eventId);
  }

  void *valueCell = nullptr;
  if (ops) {
    // This reference keeps the value alive until the worker moves it into the port or, when
    // paused, releases it. The cell has room for eight bytes, so a trigger's value type must be no
    // larger.
    ops->retain(value);
    valueCell = std::malloc(sizeof(uint64_t));
    std::memcpy(valueCell, value, ops->size);
  }
  auto *eventIdCell = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
  *eventIdCell = eventId;
  PimTriggerWorkerContext *context = pimCreateTriggerWorkerContext(state, valueCell, eventIdCell);
  pimScheduleTriggerWorker(state, pimGetPortContextTriggerQueue(portContext), context, worker, 1, t.maxThreads, eventId,
                           t.chains.size());
}

// ---- workers

// What a worker does once the trigger node is free again: the trigger and, for a dropping
// trigger, its semaphore, so that the next event is accepted.
void releaseTrigger(PimCompositionState *state, TriggerIndex trigger, bool unlockNode) {
  // The node is freed before the semaphore is signalled, so the next accepted event doesn't find
  // it still held by this one. Pass false for unlockNode when the worker never locked it, as on
  // the paused path.
  if (unlockNode) pimUnlockNode(state, triggers[trigger].port.node);
  if (triggers[trigger].drops) pimGetPortContextTriggerSemaphore(triggerPortContext(state, trigger))->signal();
  pimGetTriggerWorkersScheduled(state)->leave();
}

// The end of an event that runs no chain.
void finishWorker(PimCompositionState *state, PimTriggerWorkerContext *context, uint64_t eventId) {
  // Callers pass the event id as a copy, since the context that holds its cell is freed here.
  pimReturnThreadsForTriggerWorker(state, eventId);
  pimFreeTriggerWorkerContext(context);
  PimRelease(state);
  eventsInFlight::end();
}

// The event is reported finished at once, behind any event still at PublishedOutputs.
void reportFinishedNow(PimCompositionState *state, uint64_t eventId) {
  pimLockNode(state, PublishedOutputs, pimGetNextEventId(state));
  pimSendEventFinished(state, eventId);
  pimUnlockNode(state, PublishedOutputs);
}

void runPaused(TriggerIndex trigger, PimTriggerWorkerContext *context) {
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  const Trigger &t = triggers[trigger];
  // Nodes locked by whoever fired the event must be unlocked here even though nothing runs;
  // otherwise later events would wait for them forever.
  if (t.locks == Trigger::heldByCaller) {
    pimSendEventFinished(state, eventId);
    pimUnlockNodes(state, t.lockList.data(), t.lockList.size());
    pimGetTriggerWorkersScheduled(state)->leave();
  } else {
    // The value never reaches the port, so the reference that fire took is dropped here.
    if (const TypeOps *ops = typeOps(triggerPort(trigger).type)) ops->release(context->data);
    reportFinishedNow(state, eventId);
    releaseTrigger(state, trigger, false);
  }
  finishWorker(state, context, eventId);
}

// Stores the event's value in the trigger port and sends value and event along its cables.
void sendFromTrigger(PimCompositionState *state, TriggerIndex trigger, const void *valueCell) {
  const Port &source = triggerPort(trigger);
  PimPortContext *portContext = triggerPortContext(state, trigger);
  const TypeOps *ops = typeOps(source.type);
  void *value = pimGetPortContextData(portContext);
  if (ops) {
    ValueCopy old;
    // The new bytes are moved in without a retain because fire already took the reference. The old
    // value is released only after the port has stopped pointing at it.
    std::memcpy(old.bytes, value, ops->size);
    std::memcpy(value, valueCell, ops->size);  // the callback's reference now belongs to the port
    ops->release(old.bytes);
  }

  sendAlongCables(state, source, ops, value, cablesFrom(triggers[trigger].port), true);
}

void runWorker(TriggerIndex trigger, void *pointer) {
  auto *context = static_cast<PimTriggerWorkerContext *>(pointer);
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  const Trigger &t = triggers[trigger];
  // Checked before any lock is taken, so the paused path has only the caller's locks to undo.
  if (pimIsPaused(state)) return runPaused(trigger, context);

  // Every node the event can reach is held before any of them runs.
  if (t.locks == Trigger::wholeList) pimLockNodes(state, t.lockList.data(), t.lockList.size(), eventId);
  if (t.locks == Trigger::triggerNodeOnly) pimLockNode(state, t.port.node, eventId);

  // With heldByCaller nothing is stored in the trigger port or sent along its cables here; the
  // event goes straight on to its chains.
  if (t.locks != Trigger::heldByCaller) sendFromTrigger(state, trigger, context->data);
  if (t.chains.empty()) {
    pimUnlockNode(state, t.port.node);
    reportFinishedNow(state, eventId);
    pimGetTriggerWorkersScheduled(state)->leave();
    return finishWorker(state, context, eventId);
  }
  // Lets the trigger go before the chains run, so its next event can be accepted while this one is
  // still working downstream.
  releaseTrigger(state, trigger, true);

  ChainWorkerContext *chains = makeChainWorkerContext(state, eventId);
  int own = ownChain(t);
  // The worker keeps one chain for its own thread. The other first chains are scheduled before
  // that one runs, so they needn't wait for it to end.
  pimGrantThreadsToChain(state, 1, 1, eventId, own);
  scheduleFirstChains(trigger, chains);
  runChain(trigger, own, chains);

  pimFreeTriggerWorkerContext(context);
  PimRelease(state);
}

}  // namespace

// Atomic because fire reads it on other threads. Triggers that don't drop ignore it, and setting
// it back to false lets the dropping ones accept events again.
void setStopping(bool value) { stopping = value; }

PimPortContext *triggerPortContext(PimCompositionState *state, TriggerIndex trigger) {
  return pimGetNodeContextPortContext(pimGetNodeContext(state, triggers[trigger].port.node), triggers[trigger].port.port);
}

// The table follows the order of PIM_TRIGGERS, so the TriggerIndex values must follow that order
// too.
void *triggerCallback(TriggerIndex trigger) {
  static void *const callbacks[triggerCount] = {
#define PIM_CALLBACK_ADDRESS(trigger, node, port, ...) \
  reinterpret_cast<void *>(Top__PimComposition4mkRaQ__##node##__##port),
      PIM_TRIGGERS(PIM_CALLBACK_ADDRESS)
#undef PIM_CALLBACK_ADDRESS
  };
  return callbacks[trigger];
}

}  // namespace pim::composition

using namespace pim::composition;

// ---- the exported callbacks and workers

namespace {
const void *valueAddress() { return nullptr; }  // the callback of a trigger that carries no value
const void *valueAddress(const void *value) { return value; }
}  // namespace

extern "C" {

// With PimReal as the value type this gives a function taking (PimReal value) and passes &value;
// with no type it takes no arguments and passes null. The address is that of a parameter, gone
// when the callback returns, which is why fire copies the bytes.
#define PIM_TRIGGER_CALLBACK(trigger, node, port, ...)                                       \
  void Top__PimComposition4mkRaQ__##node##__##port(__VA_ARGS__ __VA_OPT__(value)) {          \
    fire(trigger, valueAddress(__VA_OPT__(&value)), PimComposition4mkRaQ__##node##__##port); \
  }
#define PIM_TRIGGER_FUNCTIONS(trigger, node, port, value, ...)                                \
  void PimComposition4mkRaQ__##node##__##port(void *context) { runWorker(trigger, context); } \
  PIM_CALL(PIM_TRIGGER_CALLBACK, trigger, node, port, PIM_TRIGGER_VALUE_##value)
PIM_TRIGGERS(PIM_TRIGGER_FUNCTIONS)
#undef PIM_TRIGGER_FUNCTIONS
#undef PIM_TRIGGER_CALLBACK
}
