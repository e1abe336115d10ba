#pragma once
// What tests and benchmarks may reach in the test composition directly.

#include <atomic>
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) extern const char *const pimTopLevelCompositionIdentifier;
__attribute__((visibility("default"))) extern std::atomic<uint64_t> PimTestComposition_finishedEvents;
__attribute__((visibility("default"))) extern std::atomic<bool> PimTestComposition_triggersStarted;
void Top__TestComposition__FireOnRequest__fired(int64_t value);
}
