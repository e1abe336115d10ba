// One node's execution and transmission, called as a chain calls them.
#include "composition/PimComposition4mkRaQ.h"
#include "composition/PimCompositionExecution.h"
#include "platform/base/PimHeap.h"
#include "tests/composition/PimCompositionTesting.h"

using namespace pim::composition;
namespace Recorder = pim::test::Recorder;
using pim::test::RunningComposition;

namespace {

// Runs single nodes by hand in place of a whole chain. A test marks input ports as having received
// an event, calls execute, which decides whether the node runs and which outputs get an event, and
// hands the result to transmit, which carries values and events along the cables. Event flags stay
// set on nodes that are never run, so each test clears what it leaves behind.
class Execution : public pim::test::StartedComposition {
 protected:
  // Sets the event flag alone. The port's value stays as it was.
  void mark(std::size_t node, std::size_t port) { pimSetPortContextEvent(portContext(node, port), true); }
  bool flag(std::size_t node, std::size_t port) const { return pimGetPortContextEvent(portContext(node, port)); }
  void set(const char *port, const char *text) {
    PimComposition4mkRaQ__compositionSetPortValue(state(), port, text, 0, 0, 0, 1, 1);
  }
  void clearFlags(std::size_t node) { pimResetNodeContextEvents(pimGetNodeContext(state(), node)); }
};

}  // namespace

TEST_F(Execution, OutputEventsFollowTheInputsRoles) {
  // Each row marks some inputs and says whether the output then gets an event. In the first, a
  // held value arrives without an update: the node runs, but output 3 stays silent. With input 1
  // marked as well, it passes the value on.
  struct Case {
    const char *name;
    NodeIndex node;
    std::vector<std::size_t> inputs;  // ports given an event
    std::size_t output;
    bool outputEvent;
  } cases[] = {
      {"hold: value only", HoldValue_Driver, {2}, 3, false},
      {"hold: value and update", HoldValue_Driver, {1, 2}, 3, true},
      {"first value: reset only", AllowFirstValue_Driver, {2}, 3, false},
      {"select: only the option not chosen", SelectInput, {3}, 4, false},
      {"select: the chosen option", SelectInput, {2}, 4, true},
      {"select: which", SelectInput, {1}, 4, true},
      {"dimensions: unit only", GetWindowDimensions_Driver, {2}, 5, false},
      {"list: whatever the class says", MakeList3, {2}, 3, true},
      {"distortion: whatever the class says", AddAnalogImageDistortion, {5}, 13, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t p : c.inputs) mark(c.node, p);
    // The node counts as run in every row, also where its output gets no event. The two results
    // are separate.
    EXPECT_TRUE(execute(state(), c.node));
    EXPECT_EQ(flag(c.node, c.output), c.outputEvent);
    // Several rows use the same node, and a flag left from one row would count as an input or an
    // output event in the next.
    clearFlags(c.node);
  }
}

TEST_F(Execution, AllowChangesOnlyPassesAChangeUnlessRefreshCame) {
  set("AllowChanges_Driver:value", "5");
  mark(AllowChanges_Driver, 1);
  EXPECT_TRUE(execute(state(), AllowChanges_Driver));
  EXPECT_TRUE(flag(AllowChanges_Driver, 2));  // the first value
  clearFlags(AllowChanges_Driver);
  // The value is still 5, the same as in the run before, so the output gets no event.
  mark(AllowChanges_Driver, 1);
  execute(state(), AllowChanges_Driver);
  EXPECT_FALSE(flag(AllowChanges_Driver, 2));
  clearFlags(AllowChanges_Driver);
  // Input 0 makes the node pass the value although it is 5 for the third time.
  mark(AllowChanges_Driver, 0);
  mark(AllowChanges_Driver, 1);
  execute(state(), AllowChanges_Driver);
  EXPECT_TRUE(flag(AllowChanges_Driver, 2));
  clearFlags(AllowChanges_Driver);
}

TEST_F(Execution, ANodeWithoutInputEventsDoesNothing) {
  // With no input marked, execute returns false, and transmit given false must report nothing and
  // carry nothing.
  EXPECT_FALSE(IsGreaterThan__execute(state()));
  IsGreaterThan__transmit(state(), false);
  EXPECT_TRUE(Recorder::reports().empty());
  mark(IsGreaterThan, 3);  // an output's flag is left as it is by a node that didn't run
  IsGreaterThan__transmit(state(), false);
  EXPECT_TRUE(flag(IsGreaterThan, 3));
  clearFlags(IsGreaterThan);
}

TEST_F(Execution, ARunIsReportedAndCarriedToEveryDestinationInOrder) {
  set("SelectInput:falseOption", "0.25");
  mark(SelectInput, 0);
  EXPECT_TRUE(SelectInput__execute(state()));
  SelectInput__transmit(state(), true);
  std::vector<std::string> seen;
  // No port is watched, so no report may carry a summary.
  for (const auto &r : Recorder::reports()) {
    seen.push_back(r.type + " " + r.subject);
    EXPECT_FALSE(r.summary.has_value());
  }
  // The order is fixed: the node starts and finishes, its output is reported, and then each
  // destination follows in turn.
  EXPECT_EQ(seen, (std::vector<std::string>{"nodeExecutionStarted SelectInput", "nodeExecutionFinished SelectInput",
                                             "outputPortUpdated SelectInput:out", "inputPortUpdated MakeList3:1",
                                             "inputPortUpdated Divide2:a", "inputPortUpdated SummarizeValue:value"}));
  for (const char *p : {"MakeList3:1", "Divide2:a", "SummarizeValue:value"}) {
    EXPECT_TRUE(event(p)) << p;
    EXPECT_EQ(value(p), "0.25") << p;
  }
  // transmit clears the flags of the node that ran, input and output alike. Those of the
  // destinations stay set until these nodes run, which never happens here.
  EXPECT_FALSE(flag(SelectInput, 0));
  EXPECT_FALSE(flag(SelectInput, 4));
  for (NodeIndex n : {MakeList3, Divide2, SummarizeValue}) clearFlags(n);
}

TEST_F(Execution, SummariesAreMadeOnlyForWatchedPorts) {
  Recorder::watch("Divide2:a");
  mark(SelectInput, 0);
  // execute is an argument of transmit, so it is finished before transmit begins.
  SelectInput__transmit(state(), SelectInput__execute(state()));
  for (const auto &r : Recorder::reports()) {
    // The source is summarized too, although only the destination is watched, because the data
    // that reaches the destination comes from it.
    bool summarized = r.subject == "SelectInput:out" || r.subject == "Divide2:a";
    EXPECT_EQ(r.summary.has_value(), summarized) << r.subject;
    if (r.type == "inputPortUpdated") {
      EXPECT_EQ(r.data, r.subject == "Divide2:a") << r.subject;
    }
  }
  for (NodeIndex n : {MakeList3, Divide2, SummarizeValue}) clearFlags(n);

  // An event-only cable: the watched destination shows its own value, as no data came.
  Recorder::unwatchAll();
  Recorder::watch("IsGreaterThan:b");
  Recorder::clear();
  mark(AllowFirstValue_Driver, 0);
  AllowFirstValue_Driver__transmit(state(), AllowFirstValue_Driver__execute(state()));
  auto reports = Recorder::reports();
  // The four reports are started, finished, the output and one input, so index 2 is the source and
  // index 3 the destination. ASSERT stops the test before a shorter list is indexed.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_FALSE(reports[2].summary.has_value());  // the source isn't watched
  EXPECT_EQ(reports[3].subject, "IsGreaterThan:b");
  EXPECT_FALSE(reports[3].data);
  EXPECT_EQ(reports[3].summary, "0.46");
  clearFlags(IsGreaterThan);
}

TEST_F(Execution, AValueWrittenAgainKeepsItsCount) {
  fireAndWait(TriggerIndex::reload);  // an image in ResizeImage:image
  set("ResizeImage:width", "0");
  set("ResizeImage:height", "0");
  mark(ResizeImage, 0);
  ResizeImage__transmit(state(), ResizeImage__execute(state()));
  PimImage image = *static_cast<PimImage *>(pimGetPortContextData(portContext(ResizeImage, 5)));
  ASSERT_NE(image, nullptr);
  // The second run writes the same image over itself. One retain too many would raise this count,
  // and one release too many would lower it or free an image still in use.
  int64_t count = PimHeap_getReferenceCount(image);
  mark(ResizeImage, 0);
  ResizeImage__transmit(state(), ResizeImage__execute(state()));
  EXPECT_EQ(*static_cast<PimImage *>(pimGetPortContextData(portContext(ResizeImage, 5))), image);
  EXPECT_EQ(PimHeap_getReferenceCount(image), count);
  clearFlags(RenderImageToWindow_Driver);
}

TEST_F(Execution, PublishedOutputsReportsTheEventFinishedWhateverReachedIt) {
  // No input has an event, so the node doesn't run, yet event 77 must be reported finished.
  // Otherwise whoever waits for it would wait for good.
  EXPECT_FALSE(PublishedOutputs__execute(state(), 77));
  PublishedOutputs__transmit(state(), false);
  mark(PublishedOutputs, 1);
  EXPECT_TRUE(PublishedOutputs__execute(state(), 78));
  PublishedOutputs__transmit(state(), true);
  mark(PublishedOutputs, 0);
  PublishedOutputs__transmit(state(), PublishedOutputs__execute(state(), 79));
  // Events 77, 78 and 79 each count once, whether no input, input 1 or input 0 was marked. Only
  // one of these runs publishes 'refresh'.
  EXPECT_EQ(Recorder::count("eventFinished"), 3u);
  EXPECT_EQ(Recorder::count("publishedOutputPortUpdated", "refresh"), 1u);
  EXPECT_FALSE(flag(PublishedOutputs, 0));
  EXPECT_FALSE(flag(PublishedOutputs, 1));
}

TEST_F(Execution, ThePublishedInputsNodeRunsUnreported) {
  mark(PublishedInputs, 1);
  PublishedInputs__transmit(state(), PublishedInputs__execute(state()));
  EXPECT_EQ(Recorder::count("nodeExecutionStarted"), 0u);
  EXPECT_EQ(Recorder::count("outputPortUpdated"), 0u);
  // The two destinations are reported as usual. Only the node's own start and its output are left
  // out, unlike with SelectInput above.
  EXPECT_EQ(Recorder::count("inputPortUpdated"), 2u);
  clearFlags(IsGreaterThan);
  clearFlags(AllowFirstValue_Driver);
}
