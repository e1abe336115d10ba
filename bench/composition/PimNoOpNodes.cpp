// Node classes of graphics, windows and audio that do nothing, and display refresh that fires
// only when the benchmark calls its trigger, so that only the runtime's own work is measured.
#include <cstdlib>

#include "platform/base/PimHeap.h"
#include "tests/composition/doubles/library/PimDisplayRefresh.h"
#include "tests/composition/doubles/node/pim.audio/pim.audio.h"
#include "tests/composition/doubles/node/pim.font/pim.font.h"
#include "tests/composition/doubles/node/pim.image/pim.image.h"
#include "tests/composition/doubles/node/pim.layer/pim.layer.h"
#include "tests/composition/doubles/node/pim.window/pim.window.h"

namespace {
// Gives each caller its own zero-filled 16-byte block as instance state. Nothing in these nodes
// reads or writes it, so the size only has to give a distinct address.
void *record() {
  void *r = std::calloc(1, 16);
  // Registers the block with the heap and names free as its deallocator, so the runtime can count
  // references to it like any other node state. The heap then owns it, and code here must not free
  // it directly.
  PimRegister(r, free);
  return r;
}
}  // namespace

struct PimDisplayRefreshDouble {
  int unused;
};

// Ignores the context and makes a new handle per call, so two refreshes never compare equal while
// both are alive.
PimDisplayRefresh PimDisplayRefresh_make(void *) { return static_cast<PimDisplayRefresh>(record()); }
// Keeps neither callback, so no refresh event can start by itself. The benchmark counts finished
// events of every kind, and a stray one would end its wait for a frame early.
void PimDisplayRefresh_enableTriggers(PimDisplayRefresh, void (*)(PimReal), void (*)(void *, PimReal)) {}
void PimDisplayRefresh_disableTriggers(PimDisplayRefresh) {}

void *pim_image_blend__nodeInstanceInit(void) { return record(); }
// The output image is left as the caller set it, so what later nodes receive depends on the
// caller's initial value. The other event functions here treat their outputs the same way.
void pim_image_blend__nodeInstanceEvent(void **, PimImage, PimImage, PimBlendMode, PimReal, PimBoolean, PimImage *) {}
// Has nothing to release: the record goes when its last heap reference does, and freeing it here
// would free it twice.
void pim_image_blend__nodeInstanceFini(void **) {}
void *pim_image_feedback__nodeInstanceInit(void) { return record(); }
void pim_image_feedback__nodeInstanceEvent(void **, PimImage, PimTransform2d, PimTransform2d, PimReal, PimBlendMode,
                                           PimBoolean, PimBoolean, PimInteger, PimInteger, PimImageColorDepth,
                                           PimImage *) {}
void pim_image_feedback__nodeInstanceFini(void **) {}
void *pim_image_analogDistortion__nodeInstanceInit(void) { return record(); }
// Leaves both outputs alone, the image and the bool after it, so that flag is true only if the
// caller had already set it.
void pim_image_analogDistortion__nodeInstanceEvent(void **, PimImage, bool, PimReal, bool, PimReal, bool, PimReal,
                                                   bool, PimReal, bool, PimReal, bool, PimReal, bool, PimReal, bool,
                                                   PimReal, bool, PimReal, bool, PimReal, bool, PimReal, bool,
                                                   PimImage *, bool *) {}
void *pim_image_scramble__nodeInstanceInit(void) { return record(); }
void pim_image_scramble__nodeInstanceEvent(void **, PimImage, PimReal, PimPoint2d, PimReal, PimReal, PimImage *) {}
void pim_image_scramble__nodeInstanceFini(void **) {}
void *pim_image_resize__nodeInstanceInit(void) { return record(); }
void pim_image_resize__nodeInstanceEvent(void **, PimImage, PimSizingMode, PimInteger, PimInteger, PimImage *) {}
void pim_image_resize__nodeInstanceFini(void **) {}
void *pim_image_render_window2__nodeInstanceInit(void) { return record(); }
// Drops the callback, as the event function below does with its own, so the window never starts an
// event with rendered layers.
void pim_image_render_window2__nodeInstanceTriggerStart(void **, void (*)(PimRenderedLayers)) {}
void pim_image_render_window2__nodeInstanceEvent(void **, PimImage, PimWindowDescription, bool,
                                                 void (*)(PimRenderedLayers)) {}
void pim_image_render_window2__nodeInstanceTriggerStop(void **) {}
void pim_image_render_window2__nodeInstanceFini(void **) {}

// The state is a plain integer held by value, not a heap record, so there is nothing to register
// or finish. Every rectangle instance gets the same 1, every text instance the same 2.
uint64_t pim_layer_make_rect__nodeInstanceInit(void) { return 1; }
void pim_layer_make_rect__nodeInstanceEvent(uint64_t *, PimColor, PimAnchor, PimPoint2d, PimReal, PimReal, PimReal,
                                            PimReal, PimReal, PimReal, PimLayer *) {}
uint64_t pim_layer_make_text2__nodeInstanceInit(void) { return 2; }
void pim_layer_make_text2__nodeInstanceEvent(uint64_t *, PimText, PimFont, PimAnchor, PimPoint2d, PimReal, PimReal,
                                             PimReal, PimLayer *) {}
void *pim_layer_render_image2__nodeInstanceInit(void) { return record(); }
void pim_layer_render_image2__nodeInstanceEvent(void **, PimList_PimLayer, PimInteger, PimInteger,
                                                PimImageColorDepth, PimMultisample, PimImage *) {}
void pim_layer_render_image2__nodeInstanceFini(void **) {}

// Takes no instance pointer: this node keeps no state between events and therefore has no init or
// fini.
void pim_font_make__nodeEvent(PimText, PimReal, PimBoolean, PimColor, PimHorizontalAlignment, PimReal, PimReal,
                              PimFont *) {}

void *pim_window_get_dimensions3__nodeInstanceInit(void) { return record(); }
// None of the five value and flag pairs is written, so no window size is reported from here.
void pim_window_get_dimensions3__nodeInstanceEvent(void **, PimRenderedLayers, bool, PimCoordinateUnit, bool,
                                                   PimPoint2d *, bool *, PimPoint2d *, bool *, PimReal *, bool *,
                                                   PimReal *, bool *, PimReal *, bool *) {}
void pim_window_get_dimensions3__nodeInstanceFini(void **) {}
void pim_window_size2__nodeEvent(PimWindowDescription, PimInteger, PimInteger, PimCoordinateUnit,
                                 PimWindowDescription *) {}

// Ignores the device and opens no input. Start, update and stop below ignore their callback too,
// so no audio event competes with the counted refreshes.
void *pim_audio_receive__nodeInstanceInit(PimAudioInputDevice) { return record(); }
void pim_audio_receive__nodeInstanceTriggerStart(void **, void (*)(PimList_PimAudioSamples)) {}
void pim_audio_receive__nodeInstanceTriggerUpdate(void **, void (*)(PimList_PimAudioSamples), PimAudioInputDevice) {}
void pim_audio_receive__nodeInstanceTriggerStop(void **, void (*)(PimList_PimAudioSamples)) {}
void pim_audio_receive__nodeInstanceFini(void **) {}
void pim_audio_mix__nodeEvent(PimList_PimAudioSamples, PimAudioSamples *) {}
// Computes no loudness; the number keeps whatever value the caller gave it.
void pim_audio_analyze_loudness__nodeEvent(PimAudioSamples, PimReal *) {}
