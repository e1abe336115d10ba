#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "node/pim.audio/PimAudio.h"
#include "node/pim.audio/pim.audio.h"
#include "platform/audio/PimAudioDevices.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"

const char *pim_audio_receive__moduleDetails =
    "{ \"title\" : \"Receive Live Audio\", "
    "\"keywords\" : [ \"sound\", \"microphone\", \"music\", \"listen\", \"device\" ], "
    "\"version\" : \"1.0.1\", \"dependencies\" : [ \"PimAudio\" ], \"node\" : { } }";

// A stored device that matches nothing present would leave the node silent for good, and a
// composition made elsewhere names a device no other machine has. So when the requested device
// is absent the node listens to the default input instead, says so once, and follows the
// device list: the requested device is used as soon as it appears, and an input appears for a
// node that had none.

namespace {

// A device whose texts are held.
using HeldDevice =
    pim::Held<PimAudioInputDevice, pim::CountedBy<PimAudioInputDevice_retain, PimAudioInputDevice_release>>;
constexpr PimAudioInputDevice noDevice{-1, nullptr, nullptr, 0};

struct Instance {
  std::mutex mutex;                                          // guards everything below
  HeldDevice device{noDevice};                               // as requested
  pim::Held<PimAudioIn> audioIn;                             // null when nothing can be heard
  int64_t boundId = -1;                                      // the present device audioIn listens to
  bool triggersEnabled = false;
  void (*receivedChannels)(PimList_PimAudioSamples) = nullptr;  // while triggers are enabled
  enum class Fallback { none, defaultInput, noInput } fallback = Fallback::none;
};

std::string describe(PimAudioInputDevice device) {
  char *summary = PimAudioInputDevice_getString(device);
  std::string text = summary ? summary : "{}";
  free(summary);
  return text;
}

// Which present device the node should listen to now, and why: the requested one when it
// matches, else the default input, else none.
struct Choice {
  bool found = false;
  HeldDevice device{noDevice};  // the present device when found
  Instance::Fallback fallback = Instance::Fallback::none;
};

Choice choose(PimAudioInputDevice requested) {
  Choice choice;
  PimAudioInputDevice realized = noDevice;
  if (pim::audio::isServerLost()) {
    // The library may still list the server's devices, but none of them can be opened.
    choice.fallback = Instance::Fallback::noInput;
  } else if (PimAudioInputDevice_realize(requested, &realized)) {
    choice.found = true;
  } else if (PimAudioInputDevice_realize(noDevice, &realized)) {
    choice.found = true;
    choice.fallback = Instance::Fallback::defaultInput;
  } else {
    choice.fallback = Instance::Fallback::noInput;
  }
  if (choice.found) choice.device.set(realized);
  return choice;
}

// Once per request and per change of circumstance, not each time the device list changes.
void reportChoice(Instance *instance, const Choice &choice, Instance::Fallback before, bool newRequest) {
  if (choice.fallback == before && !newRequest) return;
  if (choice.fallback == Instance::Fallback::defaultInput)
    PIM_LOG("Warning: No audio input device matches %s; listening to the default input \"%s\" instead.",
            describe(instance->device).c_str(), choice.device->name ? choice.device->name : "");
  else if (choice.fallback == Instance::Fallback::noInput)
    PIM_LOG("Warning: There is no audio input device, so %s can't be heard.", describe(instance->device).c_str());
  else if (before != Instance::Fallback::none && !newRequest)
    PIM_LOG("Audio input device \"%s\" is present; listening to it.", choice.device->name ? choice.device->name : "");
}

// Caller holds the instance's mutex. One block of silence, so that what follows the node hears
// the input stop rather than keeping the last loudness it had. The trigger only queues the block
// (or drops it when busy): it never waits.
void deliverSilence(Instance *instance) {
  if (!instance->triggersEnabled || !instance->receivedChannels) return;
  pim::Held<PimList_PimAudioSamples> channels(PimListCreate_PimAudioSamples());
  PimAudioSamples samples = PimAudioSamples_alloc(PimAudioSamples_bufferSize);  // zeroed
  samples.samplesPerSecond = PimAudioSamples_sampleRate;
  PimListAppendValue_PimAudioSamples(channels, samples);
  instance->receivedChannels(channels);
}

// Caller holds the instance's mutex. The old engine goes first, so that the node that was its
// only user closes and reopens the stream.
void listenTo(Instance *instance, const Choice &choice, bool newRequest) {
  if (instance->triggersEnabled) PimAudioIn_removeTrigger(instance->audioIn, instance->receivedChannels);
  const bool wasListening = instance->audioIn;
  instance->audioIn.reset();
  if (wasListening && !choice.found) deliverSilence(instance);
  if (choice.found) instance->audioIn = pim::Held<PimAudioIn>::adopt(PimAudioIn_getShared(choice.device));
  instance->boundId = choice.found ? choice.device->id : -1;
  reportChoice(instance, choice, instance->fallback, newRequest);
  instance->fallback = choice.fallback;
  if (instance->triggersEnabled) PimAudioIn_addTrigger(instance->audioIn, instance->receivedChannels);
}

void bind(Instance *instance, PimAudioInputDevice device) {
  instance->device.set(device);  // the new texts are retained before the old go: they may be the same
  listenTo(instance, choose(device), true);
}

// ---- following the device list

// The living instances. Device-list notices come on the audio layer's queue; an instance leaves
// this list, under its lock, before it is freed.
struct Followers {
  std::mutex mutex;
  std::vector<Instance *> instances;
  std::shared_ptr<dispatch::Timer> streamCheck;  // while there are instances
};

Followers &followers() {
  static Followers f;
  return f;
}

void inputDevicesChanged(PimList_PimAudioInputDevice) {
  std::lock_guard guard(followers().mutex);
  for (Instance *instance : followers().instances) {
    std::lock_guard lock(instance->mutex);
    Choice choice = choose(instance->device);
    bool sameDevice =
        choice.found && choice.device->id == instance->boundId && PimAudioIn_isStreaming(instance->audioIn);
    if (sameDevice || (!choice.found && !instance->audioIn)) continue;
    listenTo(instance, choice, false);
  }
}

void outputDevicesChanged(PimList_PimAudioOutputDevice) {}

// A stream can stop without a notice that its device went (a sound server that died and came
// back under the same devices): each second, an instance whose stream has stopped chooses again.
// While the sound server is gone, each second brings silence, in case a block of it was dropped.
void checkStreams() {
  const bool serverLost = pim::audio::isServerLost();
  std::lock_guard guard(followers().mutex);
  for (Instance *instance : followers().instances) {
    std::lock_guard lock(instance->mutex);
    if (instance->audioIn && !PimAudioIn_isStreaming(instance->audioIn)) listenTo(instance, choose(instance->device), false);
    if (!instance->audioIn && serverLost) deliverSilence(instance);
  }
}

void follow(Instance *instance) {
  bool first;
  {
    std::lock_guard guard(followers().mutex);
    first = followers().instances.empty();
    followers().instances.push_back(instance);
    if (first) {
      auto second = std::chrono::seconds(1);
      followers().streamCheck = dispatch::Timer::make(dispatch::makeSerialQueue("pim.audio.receive streams"), second,
                                                      second, std::chrono::milliseconds(100), checkStreams);
      followers().streamCheck->resume();
    }
  }
  // Outside the list's lock: adding the triggers calls them at once.
  if (first) {
    PimAudio_use();
    PimAudio_addDevicesChangedTriggers(inputDevicesChanged, outputDevicesChanged);
  }
}

void unfollow(Instance *instance) {
  bool last;
  {
    std::lock_guard guard(followers().mutex);
    auto &list = followers().instances;
    auto found = std::find(list.begin(), list.end(), instance);
    if (found == list.end()) return;
    list.erase(found);
    last = list.empty();
    if (last) {
      followers().streamCheck->cancel();
      followers().streamCheck.reset();
    }
  }
  if (last) {
    PimAudio_removeDevicesChangedTriggers(inputDevicesChanged, outputDevicesChanged);
    PimAudio_disuse();
  }
}

Instance *instanceIn(void **cell) { return cell ? static_cast<Instance *>(*cell) : nullptr; }

void destroy(void *instance) {
  auto *i = static_cast<Instance *>(instance);
  unfollow(i);  // fini has done so already, unless it never ran
  delete i;
}

}  // namespace

void *pim_audio_receive__nodeInstanceInit(PimAudioInputDevice device) {
  auto *context = new Instance;
  PimRegister(context, destroy);
  {
    std::lock_guard lock(context->mutex);
    bind(context, device);
  }
  follow(context);
  return context;
}

void pim_audio_receive__nodeInstanceTriggerStart(void **instance, void (*receivedChannels)(PimList_PimAudioSamples)) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  std::lock_guard lock(i->mutex);
  i->triggersEnabled = true;
  i->receivedChannels = receivedChannels;
  PimAudioIn_addTrigger(i->audioIn, receivedChannels);
}

void pim_audio_receive__nodeInstanceTriggerUpdate(void **instance,
                                                  void (*receivedChannels)(PimList_PimAudioSamples),
                                                  PimAudioInputDevice device) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  std::lock_guard lock(i->mutex);
  if (PimAudioInputDevice_areEqual(device, i->device)) return;
  // As an event does, except that the trigger goes on the new engine even before trigger start.
  i->receivedChannels = receivedChannels;
  const bool enabled = std::exchange(i->triggersEnabled, true);
  bind(i, device);
  i->triggersEnabled = enabled;
}

void pim_audio_receive__nodeInstanceEvent(void **instance, void (*receivedChannels)(PimList_PimAudioSamples),
                                          PimAudioInputDevice device) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  std::lock_guard lock(i->mutex);
  if (!i->triggersEnabled || PimAudioInputDevice_areEqual(device, i->device)) return;
  i->receivedChannels = receivedChannels;
  bind(i, device);
}

void pim_audio_receive__nodeInstanceTriggerStop(void **instance, void (*receivedChannels)(PimList_PimAudioSamples)) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  std::lock_guard lock(i->mutex);
  PimAudioIn_removeTrigger(i->audioIn, receivedChannels);
  i->triggersEnabled = false;
  i->receivedChannels = nullptr;
}

void pim_audio_receive__nodeInstanceFini(void **instance) {
  Instance *i = instanceIn(instance);
  if (!i) return;
  unfollow(i);
  std::lock_guard lock(i->mutex);
  i->device.set(noDevice);
  i->audioIn.reset();
  i->boundId = -1;
}
