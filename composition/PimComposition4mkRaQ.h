#pragma once
// The compiled composition's named functions: the entry points and data the runtime core finds
// by name, the trigger callbacks, and the composition-wide functions behind them.
//
//   pimSetup(); pimInstanceInit(); pimInstanceTriggerStart();    // as the runtime core starts it
//   setPublishedInputPortValue((char *)"AudioGain", (char *)"0.8");

#include <cstdint>

#include "composition/PimCompositionGraph.h"
#include "composition/PimCompositionServices.h"
#include "platform/core/PimRuntimeCore.h"

#define PIM_EXPORT __attribute__((visibility("default")))

extern "C" {

PIM_EXPORT extern const char *PimComposition4mkRaQ__moduleDetails;
PIM_EXPORT extern const char *const pimTopLevelCompositionIdentifier;

// ---- lifecycle
PIM_EXPORT void pimSetup(void);
PIM_EXPORT void pimCleanup(void);
PIM_EXPORT void pimInstanceInit(void);
PIM_EXPORT void pimInstanceFini(void);
PIM_EXPORT void pimInstanceTriggerStart(void);
PIM_EXPORT void pimInstanceTriggerStop(void);
void PimComposition4mkRaQ__nodeInstanceInit(PimCompositionState *state);
void PimComposition4mkRaQ__nodeInstanceFini(PimCompositionState *state);
void PimComposition4mkRaQ__nodeInstanceTriggerStart(PimCompositionState *state);
void PimComposition4mkRaQ__nodeInstanceTriggerStop(PimCompositionState *state);

// ---- the graph
void PimComposition4mkRaQ__compositionAddNodeMetadata(PimCompositionState *state);
PimNodeContext *PimComposition4mkRaQ__compositionCreateContextForNode(unsigned long nodeIndex);

// ---- port values
void PimComposition4mkRaQ__compositionSetPortValue(PimCompositionState *state, const char *portIdentifier,
                                                   const char *valueText, int lock, int propagate, int report,
                                                   int releaseOld, int storeNew);
char *PimComposition4mkRaQ__compositionGetPortValue(PimCompositionState *state, const char *portIdentifier, int form,
                                                    int lock);
void PimComposition4mkRaQ__compositionFireTriggerPortEvent(PimCompositionState *state, const char *portIdentifier);
void PimComposition4mkRaQ__compositionReleasePortData(void *slot, unsigned long typeIndex);
void PimComposition4mkRaQ__compositionPerformDataOnlyTransmissions(PimCompositionState *state);
PIM_EXPORT void pimSetInputPortValue(char *portIdentifier, char *valueText);

// ---- published ports
PIM_EXPORT int getPublishedInputPortCount(void);
PIM_EXPORT int getPublishedOutputPortCount(void);
PIM_EXPORT char **getPublishedInputPortNames(void);
PIM_EXPORT char **getPublishedInputPortTypes(void);
PIM_EXPORT char **getPublishedInputPortDetails(void);
PIM_EXPORT char **getPublishedOutputPortNames(void);
PIM_EXPORT char **getPublishedOutputPortTypes(void);
PIM_EXPORT char **getPublishedOutputPortDetails(void);
PIM_EXPORT char *getPublishedInputPortValue(char *portName, int flag);
PIM_EXPORT char *getPublishedOutputPortValue(char *portName, int flag);
PIM_EXPORT void setPublishedInputPortValue(char *portName, char *valueText);
PIM_EXPORT void firePublishedInputPortEvent(char **portNames, int count);
void PimComposition4mkRaQ__compositionSetPublishedInputPortValue(PimCompositionState *state, const char *portName,
                                                                 const char *valueText, int flag);
void pim_in__setWorker(void *context);

// ---- trigger callbacks and workers, one of each per row of the trigger table
// What a callback takes, by the type its trigger carries: nothing for an event alone.
#define PIM_TRIGGER_VALUE_event
#define PIM_TRIGGER_VALUE_PimReal PimReal
#define PIM_TRIGGER_VALUE_PimList_PimAudioSamples PimList_PimAudioSamples
#define PIM_TRIGGER_VALUE_PimRenderedLayers PimRenderedLayers
#define PIM_TRIGGER_CALLBACK(node, port, ...) void Top__PimComposition4mkRaQ__##node##__##port(__VA_ARGS__);
#define PIM_TRIGGER_FUNCTIONS(trigger, node, port, value, ...)          \
  PIM_CALL(PIM_TRIGGER_CALLBACK, node, port, PIM_TRIGGER_VALUE_##value) \
  void PimComposition4mkRaQ__##node##__##port(void *context);
PIM_TRIGGERS(PIM_TRIGGER_FUNCTIONS)
#undef PIM_TRIGGER_FUNCTIONS
#undef PIM_TRIGGER_CALLBACK

// ---- nodes: one execute and one transmit function per node that has them
#define PIM_NODE_FUNCTIONS(node)                                         \
  bool node##__execute(PimCompositionState *compositionState);           \
  void node##__transmit(PimCompositionState *compositionState, bool ran);
PIM_NODES(PIM_NODE_WITH_FUNCTIONS)
#undef PIM_NODE_FUNCTIONS
bool PublishedOutputs__execute(PimCompositionState *compositionState, uint64_t eventId);
void PublishedOutputs__transmit(PimCompositionState *compositionState, bool ran);
}
