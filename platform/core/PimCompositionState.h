#pragma once
// A composition state names the runtime state and the composition that a call works for.
//
//   PimCompositionState *s = pimCreateCompositionState(pimRuntimeState, "Top");
//   pimAddCompositionStateToThreadLocalStorage(s); callNodeClass(); pimRemoveCompositionStateFromThreadLocalStorage();
//
// One malloc'd block (the identifier is stored inside it), so `free` may release it.

#include <atomic>

class PimRuntimeState;

struct PimCompositionState {
  PimRuntimeState *runtimeState;
  const char *compositionIdentifier;
};

extern "C" {

// The process's runtime state: set by pimInitInProcess (and by the state's init), null again once
// that state is destroyed. Trigger callbacks make their composition states with it; the runtime
// entry points and the core's callers outside any event use it too.
extern std::atomic<PimRuntimeState *> pimRuntimeState;

PimCompositionState *pimCreateCompositionState(PimRuntimeState *runtimeState, const char *compositionIdentifier);
void pimFreeCompositionState(PimCompositionState *compositionState);

// A stack per thread, so that a node class that fires a trigger inside a call keeps the outer state.
void pimAddCompositionStateToThreadLocalStorage(const PimCompositionState *compositionState);
void pimRemoveCompositionStateFromThreadLocalStorage(void);

// The innermost state of the calling thread, or null; the copy is new and freed with pimFreeCompositionState.
const PimCompositionState *pimGetCompositionStateFromThreadLocalStorage(void);
PimCompositionState *pimCopyCompositionStateFromThreadLocalStorage(void);
}
