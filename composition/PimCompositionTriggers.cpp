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
  PimRegisterF(state, free, nullptr, 0, nullptr, nullptr);
  PimRetain(state);
  PimPortContext *portContext = triggerPortContext(state, trigger);
  const TypeOps *ops = typeOps(triggerPort(trigger).type);

  if (t.drops && (stopping.load() || !pimGetPortContextTriggerSemaphore(portContext)->wait(dispatch::now))) {
    // A value that nobody else holds goes with the dropped event.
    if (ops) {
      ops->retain(value);
      ops->release(value);
    }
    pimSendEventDropped(state, triggerPort(trigger).identifier);
    PimRelease(state);
    return;
  }

  eventsInFlight::begin();
  pimGetTriggerWorkersScheduled(state)->enter();
  uint64_t eventId;
  if (t.eventId == Trigger::executing) {
    eventId = pimGetOneExecutingEvent(pimGetCompositionContext(state));
  } else {
    eventId = pimGetNextEventId(state);
    if (t.eventId == Trigger::spunOff) pimSpunOffExecutingEvent(pimGetCompositionContext(state), eventId);
  }

  void *valueCell = nullptr;
  if (ops) {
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
  if (unlockNode) pimUnlockNode(state, triggers[trigger].port.node);
  if (triggers[trigger].drops) pimGetPortContextTriggerSemaphore(triggerPortContext(state, trigger))->signal();
  pimGetTriggerWorkersScheduled(state)->leave();
}

// The end of an event that runs no chain.
void finishWorker(PimCompositionState *state, PimTriggerWorkerContext *context, uint64_t eventId) {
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
  if (t.locks == Trigger::heldByCaller) {
    pimSendEventFinished(state, eventId);
    pimUnlockNodes(state, t.lockList.data(), t.lockList.size());
    pimGetTriggerWorkersScheduled(state)->leave();
  } else {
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
  if (pimIsPaused(state)) return runPaused(trigger, context);

  // Every node the event can reach is held before any of them runs.
  if (t.locks == Trigger::wholeList) pimLockNodes(state, t.lockList.data(), t.lockList.size(), eventId);
  if (t.locks == Trigger::triggerNodeOnly) pimLockNode(state, t.port.node, eventId);

  if (t.locks != Trigger::heldByCaller) sendFromTrigger(state, trigger, context->data);
  if (t.chains.empty()) {
    pimUnlockNode(state, t.port.node);
    reportFinishedNow(state, eventId);
    pimGetTriggerWorkersScheduled(state)->leave();
    return finishWorker(state, context, eventId);
  }
  releaseTrigger(state, trigger, true);

  ChainWorkerContext *chains = makeChainWorkerContext(state, eventId);
  int own = ownChain(t);
  pimGrantThreadsToChain(state, 1, 1, eventId, own);
  scheduleFirstChains(trigger, chains);
  runChain(trigger, own, chains);

  pimFreeTriggerWorkerContext(context);
  PimRelease(state);
}

template <TriggerIndex Trigger>
void worker(void *context) {
  runWorker(Trigger, context);
}

}  // namespace

void setStopping(bool value) { stopping = value; }

PimPortContext *triggerPortContext(PimCompositionState *state, TriggerIndex trigger) {
  return pimGetNodeContextPortContext(pimGetNodeContext(state, triggers[trigger].port.node), triggers[trigger].port.port);
}

void *triggerCallback(TriggerIndex trigger) {
  static void *const callbacks[triggerCount] = {
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame),
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__ReceiveLiveAudio2__receivedChannels),
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__FireOnDisplayRefresh_Driver__requestedFrame),
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__FireOnLiveEditingReload_Driver__reloaded),
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__FireOnStart_Driver__started),
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__RenderImageToWindow_Driver__updatedWindow),
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__PublishedInputsTrigger__spunOff),
      reinterpret_cast<void *>(Top__PimComposition4mkRaQ__ManuallyFirableTrigger__spunOff),
  };
  return callbacks[trigger];
}

}  // namespace pim::composition

using namespace pim::composition;

// ---- the exported callbacks and workers

extern "C" {

void PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame(void *context) { runWorker(displayRefresh, context); }
void PimComposition4mkRaQ__ReceiveLiveAudio2__receivedChannels(void *context) { runWorker(liveAudio, context); }
void PimComposition4mkRaQ__FireOnDisplayRefresh_Driver__requestedFrame(void *context) {
  runWorker(displayRefreshDriver, context);
}
void PimComposition4mkRaQ__FireOnLiveEditingReload_Driver__reloaded(void *context) { runWorker(reload, context); }
void PimComposition4mkRaQ__FireOnStart_Driver__started(void *context) { runWorker(start, context); }
void PimComposition4mkRaQ__RenderImageToWindow_Driver__updatedWindow(void *context) { runWorker(updatedWindow, context); }
void PimComposition4mkRaQ__PublishedInputsTrigger__spunOff(void *context) { runWorker(publishedInput, context); }
void PimComposition4mkRaQ__ManuallyFirableTrigger__spunOff(void *context) { runWorker(manual, context); }

void Top__PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame(PimReal requestedFrame) {
  fire(displayRefresh, &requestedFrame, PimComposition4mkRaQ__FireOnDisplayRefresh__requestedFrame);
}
void Top__PimComposition4mkRaQ__FireOnDisplayRefresh_Driver__requestedFrame(PimReal requestedFrame) {
  fire(displayRefreshDriver, &requestedFrame, PimComposition4mkRaQ__FireOnDisplayRefresh_Driver__requestedFrame);
}
void Top__PimComposition4mkRaQ__ReceiveLiveAudio2__receivedChannels(PimList_PimAudioSamples receivedChannels) {
  fire(liveAudio, &receivedChannels, PimComposition4mkRaQ__ReceiveLiveAudio2__receivedChannels);
}
void Top__PimComposition4mkRaQ__RenderImageToWindow_Driver__updatedWindow(PimRenderedLayers window) {
  fire(TriggerIndex::updatedWindow, &window, PimComposition4mkRaQ__RenderImageToWindow_Driver__updatedWindow);
}
void Top__PimComposition4mkRaQ__FireOnLiveEditingReload_Driver__reloaded(void) {
  fire(reload, nullptr, PimComposition4mkRaQ__FireOnLiveEditingReload_Driver__reloaded);
}
void Top__PimComposition4mkRaQ__FireOnStart_Driver__started(void) {
  fire(start, nullptr, PimComposition4mkRaQ__FireOnStart_Driver__started);
}
void Top__PimComposition4mkRaQ__PublishedInputsTrigger__spunOff(void) {
  fire(publishedInput, nullptr, PimComposition4mkRaQ__PublishedInputsTrigger__spunOff);
}
void Top__PimComposition4mkRaQ__ManuallyFirableTrigger__spunOff(void) {
  fire(manual, nullptr, PimComposition4mkRaQ__ManuallyFirableTrigger__spunOff);
}
}
