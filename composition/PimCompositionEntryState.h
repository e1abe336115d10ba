#pragma once
// The composition state of one entry point that the runtime core or a host calls by name, made
// for the current runtime state and freed when the entry point returns.
//
//   extern "C" void pimInstanceInit(void) {
//     EntryState entry;
//     PimComposition4mkRaQ__nodeInstanceInit(entry.state);
//   }

#include "platform/core/PimRuntimeCore.h"
#include "platform/core/PimCompositionState.h"

namespace pim::composition {

struct EntryState {
  PimCompositionState *state = pimCreateCompositionState(pimRuntimeState, "Top");
  ~EntryState() { pimFreeCompositionState(state); }
  EntryState() = default;
  EntryState(const EntryState &) = delete;
  EntryState &operator=(const EntryState &) = delete;
};

}  // namespace pim::composition
