#pragma once
// One shared audio engine per device: a duplex stream (48000 Hz, 512 frames, 64-bit float,
// non-interleaved) that hands each block's input channels to input triggers and mixes what
// output users queued into each output block. Also device enumeration, matching of stored
// device descriptions and notice of device-list changes.
//
//   PimAudioIn in = PimAudioIn_getShared(device);   // retained for the caller; null: no engine
//   PimAudioIn_addTrigger(in, receivedChannels);    // called on the audio thread, every block
//   ...  PimAudioIn_removeTrigger(in, receivedChannels); PimRelease(in);   // the last release closes it
//
// Every operation on a null engine does nothing.

#include "type/PimAudioInputDevice.h"
#include "type/PimAudioOutputDevice.h"
#include "type/PimAudioSamples.h"
#include "type/list/PimList_PimAudioInputDevice.h"
#include "type/list/PimList_PimAudioOutputDevice.h"
#include "type/list/PimList_PimAudioSamples.h"

typedef void *PimAudioIn;
typedef void *PimAudioOut;

extern const char *PimAudio__moduleDetails;

// --- engines

// Realizes the device and returns its shared engine, retained for the caller (release it with
// PimRelease); null when no device matches or the device can't be opened.
PimAudioIn PimAudioIn_getShared(PimAudioInputDevice device);
void PimAudioIn_addTrigger(PimAudioIn audioIn, void (*trigger)(PimList_PimAudioSamples));
// False for no engine, and for one whose stream has delivered nothing for two seconds (its sound
// server went away): the next PimAudioIn_getShared of that device opens it anew.
bool PimAudioIn_isStreaming(PimAudioIn audioIn);
void PimAudioIn_removeTrigger(PimAudioIn audioIn, void (*trigger)(PimList_PimAudioSamples));

// Input and output users of one device index share one engine.
PimAudioOut PimAudioOut_getShared(PimAudioOutputDevice device);
// Called on the audio thread with the stream time before each block is mixed.
void PimAudioOut_addTrigger(PimAudioOut audioOut, void (*trigger)(double streamTime));
void PimAudioOut_removeTrigger(PimAudioOut audioOut, void (*trigger)(double streamTime));
// Queues one block per output channel (item k for channel k - 1) from the source; a source is
// heard once 8 blocks are queued, fades in, and fades out over one block when it runs dry.
void PimAudioOut_sendChannels(PimAudioOut audioOut, PimList_PimAudioSamples channels, void *source);

// --- devices

PimList_PimAudioInputDevice PimAudio_getInputDevices(void);
PimList_PimAudioOutputDevice PimAudio_getOutputDevices(void);

// True, with the present device's full description (new, unheld texts), when a device matches.
bool PimAudioInputDevice_realize(PimAudioInputDevice device, PimAudioInputDevice *realizedDevice);
bool PimAudioOutputDevice_realize(PimAudioOutputDevice device, PimAudioOutputDevice *realizedDevice);

// Use-counted listening for changes of the device list.
void PimAudio_use(void);
void PimAudio_disuse(void);
// Adds the callbacks and calls each of them at once with the present devices; afterwards they
// are called with fresh lists whenever the device list changes (while PimAudio_use is in effect).
void PimAudio_addDevicesChangedTriggers(void (*inputDevices)(PimList_PimAudioInputDevice),
                                        void (*outputDevices)(PimList_PimAudioOutputDevice));
void PimAudio_removeDevicesChangedTriggers(void (*inputDevices)(PimList_PimAudioInputDevice),
                                           void (*outputDevices)(PimList_PimAudioOutputDevice));

// --- the stream callback, for tests that drive an engine's block processing themselves

int PimAudio_receivedEvent(void *outputBuffer, void *inputBuffer, unsigned int frameCount, double streamTime,
                           unsigned int status, void *engine);
