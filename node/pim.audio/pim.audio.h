#pragma once
// The audio node classes: live input from a device, the mix of a list of channels, loudness.
//
//   void *instance = pim_audio_receive__nodeInstanceInit(device);     // opens or shares the device
//   pim_audio_receive__nodeInstanceTriggerStart(&instance, fired);     // fired on the audio thread

#include "type/PimAudioInputDevice.h"
#include "type/PimAudioSamples.h"
#include "type/PimReal.h"
#include "type/list/PimList_PimAudioSamples.h"

extern "C" {
extern const char *pim_audio_receive__moduleDetails;
extern const char *pim_audio_mix__moduleDetails;
extern const char *pim_audio_analyze_loudness__moduleDetails;
}

void *pim_audio_receive__nodeInstanceInit(PimAudioInputDevice device);
void pim_audio_receive__nodeInstanceTriggerStart(void **instance, void (*receivedChannels)(PimList_PimAudioSamples));
void pim_audio_receive__nodeInstanceTriggerUpdate(void **instance,
                                                  void (*receivedChannels)(PimList_PimAudioSamples),
                                                  PimAudioInputDevice device);
void pim_audio_receive__nodeInstanceEvent(void **instance, void (*receivedChannels)(PimList_PimAudioSamples),
                                          PimAudioInputDevice device);
void pim_audio_receive__nodeInstanceTriggerStop(void **instance, void (*receivedChannels)(PimList_PimAudioSamples));
void pim_audio_receive__nodeInstanceFini(void **instance);

// 512 samples at 48000 Hz: the element-wise sum of the channels' first 512 samples.
void pim_audio_mix__nodeEvent(PimList_PimAudioSamples samples, PimAudioSamples *mixedSamples);

// The fourth root of the root mean square (squares summed in single precision); 0 for no samples.
void pim_audio_analyze_loudness__nodeEvent(PimAudioSamples samples, PimReal *loudness);
