/*
 * Calls spunOff directly and returns after it does, so any move to another thread has to happen
 * inside the callback.
 */
#include "node/pim.event/pim.event.h"

const char *pim_event_spinOffEvent2__moduleDetails =
    R"json({"title":"Spin Off Event","keywords":["scatter","fork","spawn","thread","multithread","multicore","parallel","concurrent","asynchronous","background"],"version":"1.0.0","node":{"exampleCompositions":[]}})json";

void pim_event_spinOffEvent2__nodeEvent(bool fireEvent, void (*spunOff)(void)) { spunOff(); }
