#include <cstdlib>

#include "node/pim.audio/PimAudio.h"
#include "node/pim.audio/pim.audio.h"
#include "platform/core/PimHeap.h"

const char *pim_audio_receive__moduleDetails =
    "{ \"title\" : \"Receive Live Audio\", "
    "\"keywords\" : [ \"sound\", \"microphone\", \"music\", \"listen\", \"device\" ], "
    "\"version\" : \"1.0.1\", \"dependencies\" : [ \"PimAudio\" ], \"node\" : { } }";

namespace {

struct Instance {
  PimAudioInputDevice device;  // texts retained
  PimAudioIn audioIn;          // retained; null when the device has no engine
  bool triggersEnabled;
};

// The old engine goes first, so that the node that was its only user closes and reopens the stream.
void bind(Instance *instance, PimAudioInputDevice device) {
  PimAudioInputDevice_release(instance->device);
  instance->device = device;
  PimAudioInputDevice_retain(instance->device);
  PimRelease(instance->audioIn);
  instance->audioIn = PimAudioIn_getShared(device);  // already retained for us
}

void rebind(Instance *instance, void (*receivedChannels)(PimList_PimAudioSamples), PimAudioInputDevice device) {
  PimAudioIn_removeTrigger(instance->audioIn, receivedChannels);
  bind(instance, device);
  PimAudioIn_addTrigger(instance->audioIn, receivedChannels);
}

Instance *instanceIn(void **cell) { return cell ? static_cast<Instance *>(*cell) : nullptr; }

}  // namespace

void *pim_audio_receive__nodeInstanceInit(PimAudioInputDevice device) {
  auto *context = static_cast<Instance *>(std::calloc(1, sizeof(Instance)));
  context->device = {-1, nullptr, nullptr, 0};
  PimRegister(context, std::free);
  bind(context, device);
  return context;
}

void pim_audio_receive__nodeInstanceTriggerStart(void **instance, void (*receivedChannels)(PimList_PimAudioSamples)) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  i->triggersEnabled = true;
  PimAudioIn_addTrigger(i->audioIn, receivedChannels);
}

void pim_audio_receive__nodeInstanceTriggerUpdate(void **instance,
                                                  void (*receivedChannels)(PimList_PimAudioSamples),
                                                  PimAudioInputDevice device) {
  Instance *i = instanceIn(instance);
  if (!i || PimAudioInputDevice_areEqual(device, i->device)) return;
  rebind(i, receivedChannels, device);
}

void pim_audio_receive__nodeInstanceEvent(void **instance, void (*receivedChannels)(PimList_PimAudioSamples),
                                          PimAudioInputDevice device) {
  Instance *i = instanceIn(instance);
  if (!i || !i->triggersEnabled || PimAudioInputDevice_areEqual(device, i->device)) return;
  rebind(i, receivedChannels, device);
}

void pim_audio_receive__nodeInstanceTriggerStop(void **instance, void (*receivedChannels)(PimList_PimAudioSamples)) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  PimAudioIn_removeTrigger(i->audioIn, receivedChannels);
  i->triggersEnabled = false;
}

void pim_audio_receive__nodeInstanceFini(void **instance) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  PimAudioInputDevice_release(i->device);
  i->device = {-1, nullptr, nullptr, 0};
  PimRelease(i->audioIn);
  i->audioIn = nullptr;
}
