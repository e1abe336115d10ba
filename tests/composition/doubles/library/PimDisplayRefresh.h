#pragma once
// Test double of display-refresh timing: it fires when a test says so (pim::doubles).

#include "type/PimReal.h"

typedef struct PimDisplayRefreshDouble *PimDisplayRefresh;

PimDisplayRefresh PimDisplayRefresh_make(void *context);
void PimDisplayRefresh_enableTriggers(PimDisplayRefresh displayRefresh, void (*requestedFrame)(PimReal),
                                      void (*requestedFrameWithContext)(void *context, PimReal));
void PimDisplayRefresh_disableTriggers(PimDisplayRefresh displayRefresh);
