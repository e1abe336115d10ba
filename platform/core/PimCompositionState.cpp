/*
 * Keeps a stack of composition states for each thread, where the innermost one added is the
 * current one. Adds and removes must pair up on the same thread. The stack only borrows its
 * pointers, while created and copied states belong to the caller until freed.
 */
#include "platform/core/PimCompositionState.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/PimLog.h"

namespace {

thread_local std::vector<const PimCompositionState *> threadStates;

}  // namespace

extern "C" PimCompositionState *pimCreateCompositionState(PimRuntimeState *runtimeState,
                                                         const char *compositionIdentifier) {
  const char *identifier = compositionIdentifier ? compositionIdentifier : "";
  std::size_t length = std::strlen(identifier);
  // One block holds the struct and, right behind it, the identifier: "ab" adds 3 bytes with its
  // terminator. A single free therefore releases both.
  auto *state = static_cast<PimCompositionState *>(std::malloc(sizeof(PimCompositionState) + length + 1));
  char *text = reinterpret_cast<char *>(state + 1);
  std::memcpy(text, identifier, length + 1);
  state->runtimeState = runtimeState;
  state->compositionIdentifier = text;
  return state;
}

extern "C" void pimFreeCompositionState(PimCompositionState *compositionState) { std::free(compositionState); }

extern "C" void pimAddCompositionStateToThreadLocalStorage(const PimCompositionState *compositionState) {
  threadStates.push_back(compositionState);
}

extern "C" void pimRemoveCompositionStateFromThreadLocalStorage(void) {
  if (threadStates.empty()) {
    PIM_LOG("Error: No composition state to remove from this thread.");
    return;
  }
  threadStates.pop_back();
}

extern "C" const PimCompositionState *pimGetCompositionStateFromThreadLocalStorage(void) {
  // Borrowed: removing it from the stack doesn't free it, but its owner may.
  return threadStates.empty() ? nullptr : threadStates.back();
}

extern "C" PimCompositionState *pimCopyCompositionStateFromThreadLocalStorage(void) {
  const PimCompositionState *state = pimGetCompositionStateFromThreadLocalStorage();
  // The identifier's text is duplicated, whereas the runtime state pointer is shared with the
  // original.
  return state ? pimCreateCompositionState(state->runtimeState, state->compositionIdentifier) : nullptr;
}
