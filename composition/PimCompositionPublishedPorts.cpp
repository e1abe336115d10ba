// The published input AudioGain as a controlling host sees it: listed, described, read, set
// and fired. Sets run on the serial queue of PublishedInputsTrigger:spunOff, where that
// trigger's worker runs too; nothing holding that queue ever waits for a node lock, so a set
// and an event of the published input never wait on each other in a circle: an event locks its
// nodes before its worker is queued, and a set locks its nodes before it waits for the queue.
#include <cstdlib>
#include <cstring>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionEntryState.h"
#include "composition/PimCompositionTriggers.h"
#include "composition/PimPublishedPorts.h"
#include "platform/base/PimLog.h"
#include "platform/core/PimCompositionState.h"

using namespace pim::composition;

namespace {

char audioGainName[] = "AudioGain";
char audioGainType[] = "PimReal";
char audioGainDetails[] = R"json({"default":0.46000000000000002,"suggestedMin":1,"suggestedMax":0})json";
char *inputNames[] = {audioGainName};
char *inputTypes[] = {audioGainType};
char *inputDetails[] = {audioGainDetails};
char *noPorts[] = {nullptr};

constexpr const char *audioGainPort = "PublishedInputs:AudioGain";

bool isAudioGain(const char *name) { return name && std::strcmp(name, audioGainName) == 0; }

const dispatch::QueueRef &publishedInputQueue(PimCompositionState *state) {
  return pimGetPortContextTriggerQueue(triggerPortContext(state, publishedInput));
}

// Waiting for the queue from a block of that queue would never end.
bool mayWaitFor(const dispatch::QueueRef &queue, const char *function) {
  if (!dispatch::isRunningOn(queue)) return true;
  PimLog(__FILE__, __LINE__, function,
         "Error: The published input can't be set from its own trigger's queue; the set was skipped.");
  return false;
}

constexpr const NodeList &publishedInputLocks = triggers[publishedInput].lockList;

// What a set with its flag locks besides the published-input node: the nodes its value is carried to.
constexpr const NodeList &setOnwardLocks = dataOnlyTransmissionOf(PublishedInputs)->lockedWhenSet;

}  // namespace

void pim::composition::firePublishedInputEvent(PimCompositionState *state, char **portNames, unsigned int count) {
  uint64_t eventId = pimGetNextEventId(state);
  pimLockNodes(state, publishedInputLocks.data(), publishedInputLocks.size(), eventId);
  pimStartedExecutingEvent(pimGetCompositionContext(state), eventId);
  PimPortContext *audioGain = pimGetNodeContextPortContext(pimGetNodeContext(state, PublishedInputs), 1);
  for (unsigned int i = 0; i < count; ++i)
    if (isAudioGain(portNames[i])) pimSetPortContextEvent(audioGain, true);
  auto spunOff = reinterpret_cast<void (*)()>(pimGetPortContextTriggerFunction(triggerPortContext(state, publishedInput)));
  if (spunOff) spunOff();
}

// Runs on the trigger's queue; with the flag, the caller already holds the set's locks.
extern "C" void pim_in__setWorker(void *pointer) {
  auto *context = static_cast<PimPublishedInputWorkerContext *>(pointer);
  bool flag = static_cast<int>(context->flag) != 0;
  // The texts may live in the context's own block: it is freed after the set has used them.
  setPortValue(context->compositionState, context->portIdentifier, context->valueText,
               flag ? Locking::heldByCaller : Locking::none, flag, flag, true, true);
  std::free(context);
}

extern "C" void PimComposition4mkRaQ__compositionSetPublishedInputPortValue(PimCompositionState *state,
                                                                            const char *portName,
                                                                            const char *valueText, int flag) {
  if (!isAudioGain(portName)) return;
  const dispatch::QueueRef &queue = publishedInputQueue(state);
  if (!mayWaitFor(queue, __func__)) return;
  // Ascending, as events take them: the node itself, then the nodes its value goes on to.
  if (flag) {
    pimLockNode(state, PublishedInputs, pimGetNextEventId(state));
    pimLockNodes(state, setOnwardLocks.data(), setOnwardLocks.size(), pimGetNextEventId(state));
  }
  PimPublishedInputWorkerContext *context = pimCreatePublishedInputWorkerContext(state, audioGainPort, valueText, flag);
  dispatch::sync(queue, context, pim_in__setWorker);
  if (flag) {
    for (std::size_t i = setOnwardLocks.size(); i-- > 0;) pimUnlockNode(state, setOnwardLocks[i]);
    pimUnlockNode(state, PublishedInputs);
  }
}

extern "C" {

int getPublishedInputPortCount(void) { return 1; }
int getPublishedOutputPortCount(void) { return 0; }
char **getPublishedInputPortNames(void) { return inputNames; }
char **getPublishedInputPortTypes(void) { return inputTypes; }
char **getPublishedInputPortDetails(void) { return inputDetails; }
char **getPublishedOutputPortNames(void) { return noPorts; }
char **getPublishedOutputPortTypes(void) { return noPorts; }
char **getPublishedOutputPortDetails(void) { return noPorts; }

char *getPublishedInputPortValue(char *portName, int flag) {
  EntryState entry;
  return isAudioGain(portName) ? pimGetInputPortString(entry.state, audioGainPort, flag) : nullptr;
}

char *getPublishedOutputPortValue(char *portName, int flag) {
  EntryState entry;
  return nullptr;
}

void setPublishedInputPortValue(char *portName, char *valueText) {
  EntryState entry;
  PimComposition4mkRaQ__compositionSetPublishedInputPortValue(entry.state, portName, valueText, 1);
}

void firePublishedInputPortEvent(char **portNames, int count) {
  EntryState entry;
  if (count < 0 || (count > 0 && !portNames)) {
    PimLog(__FILE__, __LINE__, __func__, "Error: %d published input names were given %s; nothing was fired.", count,
           portNames ? "" : "without a list");
    return;
  }
  firePublishedInputEvent(entry.state, portNames, static_cast<unsigned int>(count));
}
}
