#include "composition/PimCompositionChains.h"

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "composition/PimCompositionExecution.h"
#include "platform/base/PimHeap.h"

// Every chain that a trigger worker doesn't run itself has a worker of its own, named after the
// trigger's node and port and the chain's first node.
#define PIM_CHAIN_WORKERS(X) \
  X(displayRefresh, 0, FireOnDisplayRefresh__requestedFrame__MixAudioChannels6__worker) \
  X(displayRefresh, 1, FireOnDisplayRefresh__requestedFrame__MakeRandomValue__worker) \
  X(displayRefresh, 2, FireOnDisplayRefresh__requestedFrame__SelectInput__worker) \
  X(displayRefresh, 4, FireOnDisplayRefresh__requestedFrame__SelectInput2__worker) \
  X(displayRefresh, 5, FireOnDisplayRefresh__requestedFrame__Make2DPoint__worker) \
  X(displayRefresh, 6, FireOnDisplayRefresh__requestedFrame__Divide2__worker) \
  X(displayRefresh, 7, FireOnDisplayRefresh__requestedFrame__MakeList3__worker) \
  X(displayRefresh, 8, FireOnDisplayRefresh__requestedFrame__MakeRectangleLayer__worker) \
  X(displayRefresh, 9, FireOnDisplayRefresh__requestedFrame__SummarizeValue__worker) \
  X(displayRefresh, 10, FireOnDisplayRefresh__requestedFrame__MakeFont__worker) \
  X(displayRefresh, 11, FireOnDisplayRefresh__requestedFrame__Divide__worker) \
  X(displayRefresh, 12, FireOnDisplayRefresh__requestedFrame__MakeTextLayer__worker) \
  X(displayRefresh, 13, FireOnDisplayRefresh__requestedFrame__BlendImageWithFeedback__worker) \
  X(displayRefresh, 14, FireOnDisplayRefresh__requestedFrame__AddAnalogImageDistortion__worker) \
  X(displayRefresh, 15, FireOnDisplayRefresh__requestedFrame__BlendImages__worker) \
  X(displayRefresh, 16, FireOnDisplayRefresh__requestedFrame__ScrambleImage__worker) \
  X(displayRefresh, 17, FireOnDisplayRefresh__requestedFrame__PublishedOutputs__worker) \
  X(liveAudio, 1, ReceiveLiveAudio2__receivedChannels__SelectInput__worker) \
  X(liveAudio, 2, ReceiveLiveAudio2__receivedChannels__SelectInput2__worker) \
  X(liveAudio, 3, ReceiveLiveAudio2__receivedChannels__Make2DPoint__worker) \
  X(liveAudio, 4, ReceiveLiveAudio2__receivedChannels__Divide2__worker) \
  X(liveAudio, 5, ReceiveLiveAudio2__receivedChannels__MakeList3__worker) \
  X(liveAudio, 6, ReceiveLiveAudio2__receivedChannels__MakeRectangleLayer__worker) \
  X(liveAudio, 7, ReceiveLiveAudio2__receivedChannels__SummarizeValue__worker) \
  X(liveAudio, 8, ReceiveLiveAudio2__receivedChannels__Divide__worker) \
  X(liveAudio, 9, ReceiveLiveAudio2__receivedChannels__MakeTextLayer__worker) \
  X(liveAudio, 10, ReceiveLiveAudio2__receivedChannels__AddAnalogImageDistortion__worker) \
  X(liveAudio, 11, ReceiveLiveAudio2__receivedChannels__BlendImages__worker) \
  X(liveAudio, 12, ReceiveLiveAudio2__receivedChannels__ScrambleImage__worker) \
  X(liveAudio, 13, ReceiveLiveAudio2__receivedChannels__PublishedOutputs__worker) \
  X(displayRefreshDriver, 0, FireOnDisplayRefresh_Driver__requestedFrame__AllowFirstValue_Driver__worker) \
  X(displayRefreshDriver, 1, FireOnDisplayRefresh_Driver__requestedFrame__SelectInput__worker) \
  X(displayRefreshDriver, 2, FireOnDisplayRefresh_Driver__requestedFrame__SelectInput2__worker) \
  X(displayRefreshDriver, 3, FireOnDisplayRefresh_Driver__requestedFrame__HoldValue_Driver4__worker) \
  X(displayRefreshDriver, 5, FireOnDisplayRefresh_Driver__requestedFrame__Make2DPoint__worker) \
  X(displayRefreshDriver, 6, FireOnDisplayRefresh_Driver__requestedFrame__Divide2__worker) \
  X(displayRefreshDriver, 7, FireOnDisplayRefresh_Driver__requestedFrame__MakeList3__worker) \
  X(displayRefreshDriver, 8, FireOnDisplayRefresh_Driver__requestedFrame__MakeRectangleLayer__worker) \
  X(displayRefreshDriver, 9, FireOnDisplayRefresh_Driver__requestedFrame__SummarizeValue__worker) \
  X(displayRefreshDriver, 10, FireOnDisplayRefresh_Driver__requestedFrame__Divide__worker) \
  X(displayRefreshDriver, 11, FireOnDisplayRefresh_Driver__requestedFrame__MakeTextLayer__worker) \
  X(displayRefreshDriver, 12, FireOnDisplayRefresh_Driver__requestedFrame__RenderLayersToImage__worker) \
  X(displayRefreshDriver, 13, FireOnDisplayRefresh_Driver__requestedFrame__AddAnalogImageDistortion__worker) \
  X(displayRefreshDriver, 14, FireOnDisplayRefresh_Driver__requestedFrame__BlendImages__worker) \
  X(displayRefreshDriver, 15, FireOnDisplayRefresh_Driver__requestedFrame__ScrambleImage__worker) \
  X(displayRefreshDriver, 16, FireOnDisplayRefresh_Driver__requestedFrame__ResizeImage__worker) \
  X(displayRefreshDriver, 17, FireOnDisplayRefresh_Driver__requestedFrame__PublishedOutputs__worker) \
  X(reload, 0, FireOnLiveEditingReload_Driver__reloaded__HoldValue_Driver3__worker) \
  X(reload, 2, FireOnLiveEditingReload_Driver__reloaded__RenderLayersToImage__worker) \
  X(reload, 3, FireOnLiveEditingReload_Driver__reloaded__ResizeImage__worker) \
  X(reload, 4, FireOnLiveEditingReload_Driver__reloaded__PublishedOutputs__worker) \
  X(start, 1, FireOnStart_Driver__started__PublishedOutputs__worker) \
  X(updatedWindow, 1, RenderImageToWindow_Driver__updatedWindow__Round_Driver4__worker) \
  X(updatedWindow, 2, RenderImageToWindow_Driver__updatedWindow__Round_Driver3__worker) \
  X(updatedWindow, 3, RenderImageToWindow_Driver__updatedWindow__Round_Driver2__worker) \
  X(updatedWindow, 4, RenderImageToWindow_Driver__updatedWindow__Round_Driver__worker) \
  X(updatedWindow, 5, RenderImageToWindow_Driver__updatedWindow__PublishedOutputs__worker) \
  X(publishedInput, 1, PublishedInputsTrigger__spunOff__AllowFirstValue_Driver__worker) \
  X(publishedInput, 2, PublishedInputsTrigger__spunOff__IsGreaterThan__worker) \
  X(publishedInput, 3, PublishedInputsTrigger__spunOff__SelectInput__worker) \
  X(publishedInput, 4, PublishedInputsTrigger__spunOff__SelectInput2__worker) \
  X(publishedInput, 5, PublishedInputsTrigger__spunOff__Make2DPoint__worker) \
  X(publishedInput, 6, PublishedInputsTrigger__spunOff__Divide2__worker) \
  X(publishedInput, 7, PublishedInputsTrigger__spunOff__MakeList3__worker) \
  X(publishedInput, 8, PublishedInputsTrigger__spunOff__MakeRectangleLayer__worker) \
  X(publishedInput, 9, PublishedInputsTrigger__spunOff__SummarizeValue__worker) \
  X(publishedInput, 10, PublishedInputsTrigger__spunOff__Divide__worker) \
  X(publishedInput, 11, PublishedInputsTrigger__spunOff__MakeTextLayer__worker) \
  X(publishedInput, 12, PublishedInputsTrigger__spunOff__AddAnalogImageDistortion__worker) \
  X(publishedInput, 13, PublishedInputsTrigger__spunOff__BlendImages__worker) \
  X(publishedInput, 14, PublishedInputsTrigger__spunOff__ScrambleImage__worker) \
  X(publishedInput, 15, PublishedInputsTrigger__spunOff__PublishedOutputs__worker)

namespace pim::composition {
namespace {

using Worker = void (*)(void *);

void runChainWorker(TriggerIndex trigger, std::size_t chain, void *context) {
  runChain(trigger, chain, static_cast<ChainWorkerContext *>(context));
}

}  // namespace
}  // namespace pim::composition

#define PIM_DEFINE_WORKER(trigger, chain, name) \
  extern "C" void name(void *context) { pim::composition::runChainWorker(pim::composition::trigger, chain, context); }
PIM_CHAIN_WORKERS(PIM_DEFINE_WORKER)
#undef PIM_DEFINE_WORKER

extern "C" void pimFreeChainWorkerContext(void *pointer) {
  auto *context = static_cast<pim::composition::ChainWorkerContext *>(pointer);
  PimRelease(context->compositionState);
  std::free(context->eventIdCell);
  std::free(context);
  pim::composition::eventsInFlight::end();
}

namespace pim::composition {
namespace {

struct InFlight {
  std::mutex mutex;
  std::condition_variable none;
  std::size_t count = 0;
};
InFlight &inFlight() {
  static InFlight events;
  return events;
}

}  // namespace

void eventsInFlight::begin() {
  std::lock_guard guard(inFlight().mutex);
  ++inFlight().count;
}

void eventsInFlight::end() {
  std::lock_guard guard(inFlight().mutex);
  if (--inFlight().count == 0) inFlight().none.notify_all();
}

void eventsInFlight::waitForNone() {
  dispatch::ScopedBlocking blocking;
  std::unique_lock guard(inFlight().mutex);
  inFlight().none.wait(guard, [] { return inFlight().count == 0; });
}

namespace {

constexpr std::size_t maxChains = 18;

// The worker of each chain of each trigger; null for the chains the trigger workers run.
const auto workers = [] {
  std::array<std::array<Worker, maxChains>, triggerCount> table{};
#define PIM_TABLE_WORKER(trigger, chain, name) table[trigger][chain] = name;
  PIM_CHAIN_WORKERS(PIM_TABLE_WORKER)
#undef PIM_TABLE_WORKER
  return table;
}();

void schedule(PimCompositionState *state, TriggerIndex trigger, std::size_t chain, ChainWorkerContext *context,
              uint64_t eventId) {
  const IndexList<4> &upstream = triggers[trigger].chains[chain].upstream;
  // The scheduler takes the list; it is allocated even when empty.
  auto *list = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t) * (upstream.size() + 1)));
  for (std::size_t i = 0; i < upstream.size(); ++i) list[i] = upstream[i];
  pimScheduleChainWorker(state, dispatch::globalQueue(), context, workers[trigger][chain], 1, 1, eventId, chain, list,
                         upstream.size());
}

// What the chain holds after its last node ran: the node it feeds, the set it forks into, or
// PublishedOutputs, so that no other event can slip in between.
void lockEnd(PimCompositionState *state, const EndLock &end, uint64_t eventId) {
  if (end.kind == EndLock::one) pimLockNode(state, end.node, eventId);
  if (end.kind == EndLock::downstreamSet) {
    const NodeList &set = downstreamSet(end.node);
    pimLockNodes(state, set.data(), set.size(), eventId);
  }
}

}  // namespace

ChainWorkerContext *makeChainWorkerContext(PimCompositionState *state, uint64_t eventId) {
  auto *context = static_cast<ChainWorkerContext *>(std::malloc(sizeof(ChainWorkerContext)));
  context->compositionState = state;
  context->eventIdCell = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
  *context->eventIdCell = eventId;
  PimRegisterF(context, pimFreeChainWorkerContext, nullptr, 0, nullptr, nullptr);
  PimRetain(state);
  PimRetain(context);
  return context;
}

void runChain(TriggerIndex trigger, std::size_t chainIndex, ChainWorkerContext *context) {
  PimCompositionState *state = context->compositionState;
  uint64_t eventId = *context->eventIdCell;
  const Chain &chain = triggers[trigger].chains[chainIndex];

  for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
    std::size_t node = chain.nodes[i];
    bool ran = node == PublishedOutputs ? executeOutputs(state, eventId) : execute(state, node);
    // The next node is held before this one lets go.
    if (i + 1 < chain.nodes.size()) pimLockNode(state, chain.nodes[i + 1], eventId);
    else lockEnd(state, chain.endLock, eventId);
    if (node == PublishedOutputs) transmitOutputs(state, ran);
    else transmit(state, node, ran);
    pimUnlockNode(state, node);
  }

  const auto &chains = triggers[trigger].chains;
  for (const Chain &next : chains)
    if (next.scheduledBy == static_cast<int>(chainIndex)) PimRetain(context);
  for (std::size_t next = 0; next < chains.size(); ++next)
    if (chains[next].scheduledBy == static_cast<int>(chainIndex)) schedule(state, trigger, next, context, eventId);

  pimReturnThreadsForChainWorker(state, eventId, chainIndex);
  PimRelease(context);
}

void scheduleFirstChains(TriggerIndex trigger, ChainWorkerContext *context) {
  const auto &chains = triggers[trigger].chains;
  int own = ownChain(triggers[trigger]);
  for (std::size_t c = 0; c < chains.size(); ++c)
    if (chains[c].scheduledBy == byTriggerWorker && static_cast<int>(c) != own) PimRetain(context);
  for (std::size_t c = 0; c < chains.size(); ++c)
    if (chains[c].scheduledBy == byTriggerWorker && static_cast<int>(c) != own)
      schedule(context->compositionState, trigger, c, context, *context->eventIdCell);
}

}  // namespace pim::composition
