/*
 * Runs the window reference functions against a fake window, so no real graphics window is needed.
 * The fixture registers a FakeWindow on the reference-counted heap and installs a table of queries
 * that answer from its fields. Tests change those fields, call the public functions and compare
 * the results, while two shared counters show whether the fake was reached and whether it was
 * destroyed. Each fixture test has to end with the heap's live count where it began, so every
 * object a test registers must also be released.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimWindowReference.h"

namespace {

using pim::typetest::taken;

// What the graphics window would answer about one window.
struct FakeWindow {
  // May be null, which stands for a window that has no title to give.
  const char *title = "Main";
  double widthPoints = 400, heightPoints = 300;
  float scale = 2;
  PimPoint2d position{12, 34};
  bool focused = true, fullscreen = false;
  int64_t screenId = 7;
  // Each call replaces the whole list, in argument order, so a test can check the order as well as
  // the values.
  std::vector<PimWindowReference_DragCallback> added, removed;
};

int calls = 0;  // queries that reached the fake
// Counts runs of destroyFake, for every FakeWindow and not just the fixture's own.
int destroyed = 0;

// Every entry in the table that reads or changes a window comes through here once, which is what
// makes the counter reliable. The cast is valid only for an object created as a FakeWindow.
FakeWindow &fake(PimWindowReference window) {
  ++calls;
  return *static_cast<FakeWindow *>(window);
}

// Serves both as the destroyer given to PimRegister and as the first entry of fakeQueries. An
// object registered with a different destroyer is expected not to be taken for a window.
void destroyFake(void *window) {
  ++destroyed;
  delete static_cast<FakeWindow *>(window);
}

// Pairs with calloc; memory from there must not go to delete.
void destroyOther(void *object) { std::free(object); }

// Entries are matched to the members of PimWindowQueries by position, so a change of order there
// has to be repeated here.
const PimWindowQueries fakeQueries = {
    destroyFake,
    [](PimWindowReference w) -> char * {
      const char *title = fake(w).title;
      // strdup must not be given null, so a missing title is passed on as null. Otherwise the
      // answer is a fresh copy that doesn't point into the fake.
      return title ? strdup(title) : nullptr;
    },
    [](PimWindowReference w, double *width, double *height, float *scale) {
      FakeWindow &f = fake(w);
      *width = f.widthPoints;
      *height = f.heightPoints;
      *scale = f.scale;
    },
    [](PimWindowReference w) { return fake(w).position; },
    [](PimWindowReference w) { return fake(w).focused; },
    [](PimWindowReference w) { return fake(w).fullscreen; },
    [](PimWindowReference w) {
      // Zeroed first, so the fields not set below have known values. The realized flag and the
      // match by id set this answer apart from the one expected when there is no window.
      PimScreen screen{};
      screen.type = PimScreenType_MatchId;
      screen.id = fake(w).screenId;
      screen.isRealized = true;
      return screen;
    },
    [](PimWindowReference w, PimWindowReference_DragCallback a, PimWindowReference_DragCallback b,
       PimWindowReference_DragCallback c, PimWindowReference_DragCallback d) { fake(w).added = {a, b, c, d}; },
    [](PimWindowReference w, PimWindowReference_DragCallback a, PimWindowReference_DragCallback b,
       PimWindowReference_DragCallback c, PimWindowReference_DragCallback d) { fake(w).removed = {a, b, c, d}; },
};

// Distinct callback values; the fake only records them, nothing calls them.
void dragA() {}
void dragB() {}
void dragC() {}
void dragD() {}
// The cast result may be stored and compared, but must not be called through the callback type
// unless the signatures agree.
PimWindowReference_DragCallback asCallback(void (*f)()) { return reinterpret_cast<PimWindowReference_DragCallback>(f); }

// A registered fake window, held for the test, and the fake queries installed.
class PimWindowReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the window is registered, so that TearDown expects the window to be gone again.
    live = PimHeap_getLiveCount();
    calls = destroyed = 0;
    window = new FakeWindow;
    PimRegister(window, destroyFake);
    // Registering leaves the count at zero; this brings it to the one reference that the fixture
    // owns.
    PimWindowReference_retain(window);
    PimWindowReference_installQueries(&fakeQueries);
  }
  void TearDown() override {
    // The installed table is shared by the whole process, so it is taken out before the next test
    // can see it. Releasing the window afterwards still works, because its destroyer was given at
    // registration.
    PimWindowReference_installQueries(nullptr);
    if (window) PimWindowReference_release(window);
    EXPECT_EQ(PimHeap_getLiveCount(), live);
  }
  FakeWindow &state() { return *window; }

  std::size_t live = 0;
  // A test that drops the last reference itself must set this to null, or TearDown would release a
  // freed window.
  FakeWindow *window = nullptr;
};

TEST_F(PimWindowReferenceTest, StringFormRoundTripsWithinTheProcess) {
  PimWindowReference reference = PimWindowReference_make(window);
  std::string text = taken(PimWindowReference_getString(reference));
  // The text holds the address in decimal: a window at 0x1000 gives {"pointer":4096}. It therefore
  // means something only while that window lives in this process.
  EXPECT_EQ(text, "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(window)) + "}");
  EXPECT_EQ(taken(PimWindowReference_getInterprocessString(reference)), text);
  EXPECT_EQ(PimWindowReference_makeFromString(text.c_str()), reference);
  EXPECT_EQ(taken(PimWindowReference_getString(nullptr)), "null");
  EXPECT_EQ(PimWindowReference_getJson(nullptr), nullptr);
}

TEST_F(PimWindowReferenceTest, ReadsOnlyLiveWindows) {
  void *other = std::calloc(1, 8);  // live on the heap, but not a window
  PimRegister(other, destroyOther);
  PimRetain(other);
  FakeWindow *gone = new FakeWindow;
  PimRegister(gone, destroyFake);
  PimRetain(gone);
  // Written while the window is still alive; the release below drops its only reference and leaves
  // the address stale.
  std::string goneText = taken(PimWindowReference_getString(gone));
  PimRelease(gone);

  // Covers absent and zero pointers, a live object of another kind, a destroyed window, an address
  // that was never registered, a value of the wrong type, JSON that isn't an object, and text that
  // isn't JSON. All have to come back as null rather than as a reference that would crash on use.
  std::string texts[] = {
      "null",
      "{}",
      "{\"pointer\":0}",
      "{\"pointer\":" + std::to_string(reinterpret_cast<intptr_t>(other)) + "}",
      goneText,
      "{\"pointer\":12345}",
      "{\"pointer\":\"x\"}",
      "[1]",
      "not json",
  };
  for (const std::string &text : texts) EXPECT_EQ(PimWindowReference_makeFromString(text.c_str()), nullptr) << text;
  EXPECT_EQ(PimWindowReference_makeFromString(nullptr), nullptr);
  // Held until here so that the object was still registered while its text was tried.
  PimRelease(other);
}

TEST_F(PimWindowReferenceTest, ContentSizeInBackingPixels) {
  // In the third case 100.75 × 1.5 = 151.125 gives 151 and 50.5 × 1.5 = 75.75 gives 75, where
  // rounding would give 76. The ratio is taken from these whole pixels, 151 / 75, and not from the
  // sizes in points.
  struct Case {
    double width, height;
    float scale;
    PimInteger pixelsWide, pixelsHigh;
    double aspect;
  } cases[] = {
      {400, 300, 2, 800, 600, 800.0 / 600},
      {1024, 768, 1, 1024, 768, 1024.0 / 768},
      {100.75, 50.5, 1.5, 151, 75, 151.0 / 75},  // truncated
      {640, 0, 1, 640, 0, 0},                    // no height has no ratio
  };
  for (const Case &c : cases) {
    state().widthPoints = c.width;
    state().heightPoints = c.height;
    state().scale = c.scale;
    // Starting from -1, which no case expects, shows up an output that was never written.
    PimInteger width = -1, height = -1;
    float scale = -1;
    PimWindowReference_getContentSize(window, &width, &height, &scale);
    EXPECT_EQ(width, c.pixelsWide) << c.width;
    EXPECT_EQ(height, c.pixelsHigh) << c.height;
    EXPECT_EQ(scale, c.scale);
    EXPECT_DOUBLE_EQ(PimWindowReference_getAspectRatio(window), c.aspect);
  }
  PimWindowReference_getContentSize(window, nullptr, nullptr, nullptr);  // each output may be left out
}

TEST_F(PimWindowReferenceTest, QueriesPassTheWindowsAnswers) {
  EXPECT_EQ(taken(PimWindowReference_getSummary(window)), "Title: “Main”");
  // A null title is summarized like an empty one, not like a missing window.
  state().title = nullptr;
  EXPECT_EQ(taken(PimWindowReference_getSummary(window)), "Title: “”");
  PimPoint2d position = PimWindowReference_getPosition(window);
  EXPECT_EQ(position.x, 12);
  EXPECT_EQ(position.y, 34);
  EXPECT_TRUE(PimWindowReference_isFocused(window));
  EXPECT_FALSE(PimWindowReference_isFullscreen(window));
  state().fullscreen = true;
  EXPECT_TRUE(PimWindowReference_isFullscreen(window));
  PimScreen screen = PimWindowReference_getScreen(window);
  EXPECT_TRUE(screen.isRealized);
  EXPECT_EQ(screen.id, 7);

  PimWindowReference_addDragCallbacks(window, asCallback(dragA), asCallback(dragB), asCallback(dragC),
                                      asCallback(dragD));
  // Passed in reverse order to the add call, so that swapped arguments or a mix-up of the two
  // queries would show.
  PimWindowReference_removeDragCallbacks(window, asCallback(dragD), asCallback(dragC), asCallback(dragB),
                                         asCallback(dragA));
  std::vector<PimWindowReference_DragCallback> inOrder = {asCallback(dragA), asCallback(dragB), asCallback(dragC),
                                                          asCallback(dragD)};
  EXPECT_EQ(state().added, inOrder);
  EXPECT_EQ(state().removed, std::vector<PimWindowReference_DragCallback>(inOrder.rbegin(), inOrder.rend()));
}

// No window, or no graphics window installed: the same answers either way, and nothing is asked.
void expectNoWindowAnswers(PimWindowReference window) {
  // Compared at the end, because the right answers alone wouldn't prove that the fake was left
  // alone.
  int before = calls;
  PimInteger width = -1, height = -1;
  float scale = -1;
  PimWindowReference_getContentSize(window, &width, &height, &scale);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // The scale falls back to 1, the factor that changes nothing, while the sizes fall back to 0.
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(PimWindowReference_getAspectRatio(window), 0);
  PimPoint2d position = PimWindowReference_getPosition(window);
  EXPECT_EQ(position.x, 0);
  EXPECT_EQ(position.y, 0);
  EXPECT_FALSE(PimWindowReference_isFocused(window));
  EXPECT_FALSE(PimWindowReference_isFullscreen(window));
  PimScreen screen = PimWindowReference_getScreen(window);
  EXPECT_EQ(screen.type, PimScreenType_Active);
  EXPECT_FALSE(screen.isRealized);
  EXPECT_EQ(screen.name, nullptr);
  PimWindowReference_addDragCallbacks(window, asCallback(dragA), asCallback(dragB), asCallback(dragC),
                                      asCallback(dragD));
  PimWindowReference_removeDragCallbacks(window, asCallback(dragA), asCallback(dragB), asCallback(dragC),
                                         asCallback(dragD));
  EXPECT_EQ(calls, before);
}

TEST_F(PimWindowReferenceTest, NoWindowAnswers) {
  EXPECT_EQ(taken(PimWindowReference_getSummary(nullptr)), "No window");
  expectNoWindowAnswers(nullptr);
  // The queries are still installed in this test, so the callbacks could have reached the
  // fixture's window by mistake.
  EXPECT_TRUE(state().added.empty());
}

TEST_F(PimWindowReferenceTest, WithoutTheGraphicsWindowNothingIsAWindow) {
  // Valid text of a live window, so the null result below can come only from the missing queries.
  std::string text = taken(PimWindowReference_getString(window));
  PimWindowReference_installQueries(nullptr);
  EXPECT_EQ(PimWindowReference_makeFromString(text.c_str()), nullptr);
  // The summary is checked outside the shared helper because it differs: a null reference gives
  // "No window", but a window that can't be asked gives an empty title.
  EXPECT_EQ(taken(PimWindowReference_getSummary(window)), "Title: “”");
  expectNoWindowAnswers(window);
}

TEST_F(PimWindowReferenceTest, RetainAndReleaseCountTheWindow) {
  EXPECT_EQ(PimHeap_getReferenceCount(window), 1);
  PimWindowReference_retain(window);
  EXPECT_EQ(PimHeap_getReferenceCount(window), 2);
  PimWindowReference_release(window);
  PimWindowReference_retain(nullptr);
  PimWindowReference_release(nullptr);
  // The extra retain and release cancel out and the calls with null change nothing, so the
  // fixture's one reference still keeps the window alive.
  EXPECT_EQ(destroyed, 0);
  PimWindowReference_release(window);
  // The window is already deleted; null keeps TearDown from releasing it again.
  window = nullptr;
  EXPECT_EQ(destroyed, 1);
}

// Needs no window, hence no fixture. The text is compared exactly, since the commas before ] and }
// mean that a strict JSON parser would refuse it.
TEST(PimWindowReference, MetadataKeepsItsTrailingCommas) {
  EXPECT_STREQ(PimWindowReference__moduleDetails,
               "{ \"title\": \"Window\", \"version\": \"1.0.0\", \"dependencies\": [ \"PimApp\", "
               "\"PimGraphicsWindow\", \"PimGraphicsWindowDrag\", \"PimInteger\", \"PimReal\", \"PimScreenCommon\", "
               "\"PimText\", \"AppKit.framework\", ], }");
}

}  // namespace
