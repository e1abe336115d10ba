/*
 * Declares the entry points through which a host drives event nodes. A class with state hands out
 * an instance from init, and every later call takes the address of that instance; a class without
 * state takes just its inputs and a callback. Results leave in one of two ways: sources call a
 * function pointer passed at trigger start, while filters write a value together with a bool that
 * tells whether the output fired.
 */
#pragma once
// The event node classes: display-refresh, reload and start sources, spin-off, and the filters
// that let a value through only when it changed or only the first time.
//
//   uint64_t *received = pim_event_allowFirstValue_PimReal__nodeInstanceInit();
//   pim_event_allowFirstValue_PimReal__nodeInstanceEvent(&received, 2.5, true, false, &out, &outEvent);

#include <cstdint>

#include "type/PimInteger.h"
#include "type/PimReal.h"

#if PIM_SERVICE_DOUBLES  // the tests' double of the display refresh (see composition/PimCompositionServices.h)
#include "tests/composition/doubles/library/PimDisplayRefresh.h"
#else
#include "library/PimDisplayRefresh.h"
#endif

extern const char *pim_event_fireOnDisplayRefresh__moduleDetails;
extern const char *pim_event_fireOnReload__moduleDetails;
extern const char *pim_event_fireOnStart__moduleDetails;
extern const char *pim_event_spinOffEvent2__moduleDetails;
extern const char *pim_event_allowChanges2_PimInteger__moduleDetails;
extern const char *pim_event_allowFirstValue_PimReal__moduleDetails;

PimDisplayRefresh pim_event_fireOnDisplayRefresh__nodeInstanceInit(void);
void pim_event_fireOnDisplayRefresh__nodeInstanceEvent(PimDisplayRefresh *instance);
void pim_event_fireOnDisplayRefresh__nodeInstanceTriggerStart(PimDisplayRefresh *instance,
                                                              void (*requestedFrame)(PimReal));
void pim_event_fireOnDisplayRefresh__nodeInstanceTriggerStop(PimDisplayRefresh *instance);
void pim_event_fireOnDisplayRefresh__nodeInstanceFini(PimDisplayRefresh *instance);

// Returns null, so the instance pointer must not be followed.
void *pim_event_fireOnReload__nodeInstanceInit(void);
void pim_event_fireOnReload__nodeInstanceEvent(void **instance);
void pim_event_fireOnReload__nodeInstanceTriggerStart(void **instance, void (*reloaded)(void));

// The bool starts false and turns true once the first trigger start has fired, so later starts
// with the same instance do nothing.
bool *pim_event_fireOnStart__nodeInstanceInit(void);
void pim_event_fireOnStart__nodeInstanceEvent(bool **instance);
void pim_event_fireOnStart__nodeInstanceTriggerStart(bool **instance, void (*started)(void));
void pim_event_fireOnStart__nodeInstanceFini(bool **instance);

// The callback runs on the caller's thread, before this returns.
void pim_event_spinOffEvent2__nodeEvent(bool fireEvent, void (*spunOff)(void));

struct pim_event_allowChanges2_PimInteger_Context {
  // Kept apart from lastValue because 0 is an ordinary input: lastValue alone can't tell "no value
  // yet" from "the last value was 0".
  bool isFirst = true;
  PimInteger lastValue = 0;
};
pim_event_allowChanges2_PimInteger_Context *pim_event_allowChanges2_PimInteger__nodeInstanceInit(void);
void pim_event_allowChanges2_PimInteger__nodeInstanceEvent(pim_event_allowChanges2_PimInteger_Context **instance,
                                                           PimInteger value, bool valueEvent,
                                                           PimInteger *changedValue, bool *changedValueEvent);
void pim_event_allowChanges2_PimInteger__nodeInstanceFini(pim_event_allowChanges2_PimInteger_Context **instance);

uint64_t *pim_event_allowFirstValue_PimReal__nodeInstanceInit(void);
// The node's state is reached through instance, so the same pointer has to come back on each call.
void pim_event_allowFirstValue_PimReal__nodeInstanceEvent(uint64_t **instance, PimReal value, bool valueEvent,
                                                          bool resetEvent, PimReal *firstValue, bool *firstValueEvent);
void pim_event_allowFirstValue_PimReal__nodeInstanceFini(uint64_t **instance);
