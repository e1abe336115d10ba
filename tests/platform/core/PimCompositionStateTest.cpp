/*
 * Checks the composition state, a single allocation with its own copy of the identifier, and the
 * stack of states that each thread keeps. The stack only borrows what is put on it, so the test
 * frees both states itself after removing them.
 */
#include "platform/core/PimCompositionState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

TEST(PimCompositionState, IsOneBlockThatFreeReleases) {
  // The address is only compared by the test, so no real runtime state is needed.
  auto *runtime = reinterpret_cast<PimRuntimeState *>(0x10);
  char identifier[] = "Top";
  PimCompositionState *state = pimCreateCompositionState(runtime, identifier);
  // Changing the caller's buffer afterwards shows that the identifier was copied.
  identifier[0] = 'X';
  EXPECT_EQ(state->runtimeState, runtime);
  EXPECT_STREQ(state->compositionIdentifier, "Top");
  std::free(state);
}

TEST(PimCompositionState, ThreadLocalStorageNestsAndStaysWithItsThread) {
  PimCompositionState *outer = pimCreateCompositionState(nullptr, "outer");
  PimCompositionState *inner = pimCreateCompositionState(nullptr, "inner");
  EXPECT_EQ(pimGetCompositionStateFromThreadLocalStorage(), nullptr);
  pimAddCompositionStateToThreadLocalStorage(outer);
  pimAddCompositionStateToThreadLocalStorage(inner);
  EXPECT_EQ(pimGetCompositionStateFromThreadLocalStorage(), inner);
  std::thread([] { EXPECT_EQ(pimGetCompositionStateFromThreadLocalStorage(), nullptr); }).join();
  PimCompositionState *copy = pimCopyCompositionStateFromThreadLocalStorage();
  EXPECT_NE(copy, inner);
  EXPECT_STREQ(copy->compositionIdentifier, "inner");
  pimFreeCompositionState(copy);
  pimRemoveCompositionStateFromThreadLocalStorage();
  EXPECT_EQ(pimGetCompositionStateFromThreadLocalStorage(), outer);
  pimRemoveCompositionStateFromThreadLocalStorage();
  // With the stack empty again, a copy gives null.
  EXPECT_EQ(pimCopyCompositionStateFromThreadLocalStorage(), nullptr);
  pimFreeCompositionState(outer);
  pimFreeCompositionState(inner);
}
