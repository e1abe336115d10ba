#pragma once
// The audio devices as the audio library (RtAudio) numbers them, each with the sound server's
// model identifier, and notice of changes to the sound server's device list.
//
//   RtAudio library;                                  // automatic API
//   for (auto &d : pim::audio::listDevices(library)) use(d.id, d.modelUid);   // may throw RtAudioError
//   pim::audio::startListening([] { reenumerate(); }, &error);  ...  pim::audio::stopListening(&error);
//
// RtAudio has no model identifiers: they come from PulseAudio's introspection of the source or
// sink behind each device (its "device.product.name" property, else its server name). Devices
// the server doesn't know, and every device when no server answers, have an empty identifier.

#include <rtaudio/RtAudio.h>

#include <functional>
#include <string>
#include <vector>

namespace pim::audio {

struct DeviceInfo {
  unsigned int id = 0;  // the library's device index
  std::string name;
  std::string modelUid;
  unsigned int inputChannels = 0;
  unsigned int outputChannels = 0;
};

// Every device of the library, in its order. The library's errors (RtAudioError) go to the caller.
std::vector<DeviceInfo> listDevices(RtAudio &library);

// One device; throws RtAudioError for an index the library doesn't have.
DeviceInfo getDeviceInfo(RtAudio &library, unsigned int index);

// Calls onChange (on a serial queue of this layer, never on the caller's thread) each time a
// source or sink appears or goes away. False, with the reason, when the sound server can't be
// reached. A second start replaces the function.
bool startListening(std::function<void()> onChange, std::string *error);
// After it returns, onChange is not called again. Stopping when not listening does nothing.
void stopListening();

// How often the sound server went away while this layer listened. Every stream opened before a
// loss is dead (the library keeps calling back with nothing read), so a stream notes this count
// when it opens and is stale once it has grown.
uint64_t serverLosses();
// Whether the sound server is gone now (lost and not yet back).
bool isServerLost();

}  // namespace pim::audio
