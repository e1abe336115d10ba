// The published input AudioGain as a controlling host sees it: listed, described, read, set
// and fired. Sets and events of it meet on the serial queue of PublishedInputsTrigger:spunOff.
#include <cstdlib>
#include <cstring>

#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionTriggers.h"
#include "composition/PimPublishedPorts.h"
#include "platform/core/PimLog.h"
#include "runtime/PimRuntime.h"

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
         "Error: The published input can't be set or fired from its own trigger's queue; the call was skipped.");
  return false;
}

struct EntryState {
  PimCompositionState *state = pimCreateCompositionState(pimRuntimeState, "Top");
  ~EntryState() { pimFreeCompositionState(state); }
  EntryState() = default;
  EntryState(const EntryState &) = delete;
  EntryState &operator=(const EntryState &) = delete;
};

constexpr const NodeList &publishedInputLocks = triggers[publishedInput].lockList;

struct FireRequest {
  PimCompositionState *state;
  char **portNames;
  unsigned int count;
};

void lockAndFire(void *pointer) {
  auto *request = static_cast<FireRequest *>(pointer);
  PimCompositionState *state = request->state;
  uint64_t eventId = pimGetNextEventId(state);
  pimLockNodes(state, publishedInputLocks.data(), publishedInputLocks.size(), eventId);
  pimStartedExecutingEvent(pimGetCompositionContext(state), eventId);
  PimPortContext *audioGain = pimGetNodeContextPortContext(pimGetNodeContext(state, PublishedInputs), 1);
  for (unsigned int i = 0; i < request->count; ++i)
    if (isAudioGain(request->portNames[i])) pimSetPortContextEvent(audioGain, true);
  // The worker is queued here, ahead of any set that comes after this block.
  auto spunOff = reinterpret_cast<void (*)()>(pimGetPortContextTriggerFunction(triggerPortContext(state, publishedInput)));
  if (spunOff) spunOff();
}

}  // namespace

void pim::composition::firePublishedInputEvent(PimCompositionState *state, char **portNames, unsigned int count) {
  const dispatch::QueueRef &queue = publishedInputQueue(state);
  if (!mayWaitFor(queue, __func__)) return;
  FireRequest request{state, portNames, count};
  dispatch::sync(queue, &request, lockAndFire);
}

extern "C" void pim_in__setWorker(void *pointer) {
  auto *context = static_cast<PimPublishedInputWorkerContext *>(pointer);
  int flag = static_cast<int>(context->flag);
  // The texts may live in the context's own block: it is freed after the set has used them.
  PimComposition4mkRaQ__compositionSetPortValue(context->compositionState, context->portIdentifier,
                                                context->valueText, flag, flag, flag, 1, 1);
  std::free(context);
}

extern "C" void PimComposition4mkRaQ__compositionSetPublishedInputPortValue(PimCompositionState *state,
                                                                            const char *portName,
                                                                            const char *valueText, int flag) {
  if (!isAudioGain(portName)) return;
  const dispatch::QueueRef &queue = publishedInputQueue(state);
  if (!mayWaitFor(queue, __func__)) return;
  PimPublishedInputWorkerContext *context = pimCreatePublishedInputWorkerContext(state, audioGainPort, valueText, flag);
  dispatch::sync(queue, context, pim_in__setWorker);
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
