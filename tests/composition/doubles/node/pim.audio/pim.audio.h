/*
 * Declares an audio input node that keeps an instance, and two stateless functions that work on
 * what it delivers. The input hands a list of channels to a callback; the mix function reduces
 * such a list to one PimAudioSamples, and the loudness function turns that into a number.
 */
#pragma once
// Test doubles of the audio node classes the composition runs.

#include "tests/composition/doubles/type/PimAudioInputDevice.h"
#include "tests/composition/doubles/type/PimAudioSamples.h"
#include "tests/composition/doubles/type/list/PimList_PimAudioSamples.h"
#include "type/PimReal.h"

void *pim_audio_receive__nodeInstanceInit(PimAudioInputDevice device);
// The callback gets only the channels, with no instance or context pointer, so the receiver must
// find its own state elsewhere.
void pim_audio_receive__nodeInstanceTriggerStart(void **instance, void (*receivedChannels)(PimList_PimAudioSamples));
void pim_audio_receive__nodeInstanceTriggerUpdate(void **instance,
                                                  void (*receivedChannels)(PimList_PimAudioSamples),
                                                  PimAudioInputDevice device);
void pim_audio_receive__nodeInstanceTriggerStop(void **instance, void (*receivedChannels)(PimList_PimAudioSamples));
void pim_audio_receive__nodeInstanceFini(void **instance);

void pim_audio_mix__nodeEvent(PimList_PimAudioSamples samples, PimAudioSamples *mixedSamples);
void pim_audio_analyze_loudness__nodeEvent(PimAudioSamples samples, PimReal *loudness);
