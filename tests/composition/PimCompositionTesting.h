#pragma once
// The compiled composition started in this process as the runtime core starts it, with the
// test doubles of graphics, windows and audio, for tests that look inside it.
//
//   TEST_F(RunningComposition, X) { fireDisplayRefresh(); EXPECT_EQ(value("Divide:b"), "2"); }

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "composition/PimCompositionGraph.h"
#include "platform/core/PimRuntimeCore.h"
#include "platform/core/PimRuntimeState.h"
#include "tests/composition/PimTelemetryRecorder.h"
#include "tests/composition/doubles/PimDoubles.h"

namespace pim::test {

class RunningComposition : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Setup and instance init without starting the triggers (SetUp does all three).
  void setUpComposition(bool startTriggers = true);
  void tearDownComposition();

  // A composition state for direct calls, freed with the fixture.
  PimCompositionState *state() const { return state_; }
  PimRuntimeState &runtime() const { return *runtime_; }

  // A port's value as text: form 0 the summary, 1 the string form, 2 the interprocess form.
  std::string value(const char *portIdentifier, int form = 1) const;
  bool event(const char *portIdentifier) const;
  PimPortContext *portContext(std::size_t node, std::size_t port) const;
  uint64_t cell(std::size_t node) const;

  // Runs an event of the trigger (fired as its node class would; the published input's with an
  // event at AudioGain) and waits until it finished.
  void fireAndWait(composition::TriggerIndex trigger);
  // Waits until no event holds any node.
  void drain();
  // The heap's live count once it reached `expected`, or after half a minute.
  static std::size_t liveCountSettled(std::size_t expected);
  // Whether any node is locked by any event.
  bool anyNodeLocked() const;

  std::size_t heapLiveBefore_ = 0;
  bool running_ = false;

 private:
  PimRuntimeState *runtime_ = nullptr;
  PimCompositionState *state_ = nullptr;
};

// A started composition whose start and reload events have finished, with nothing recorded yet.
class StartedComposition : public RunningComposition {
 protected:
  void SetUp() override;
};

}  // namespace pim::test
