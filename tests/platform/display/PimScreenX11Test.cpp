// Screens on Xvfb: one RandR output without EDID, whose refresh is unknown.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "library/PimScreenCommon.h"
#include "platform/core/PimEventLoop.h"
#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayLink.h"
#include "tests/fixtures/PimX11Fixture.h"

namespace {

class PimScreenX11Test : public PimX11Test {};

// Returns a value, so it can't use the ASSERT macros; on failure it records the error and hands
// back an empty output, which keeps front() off an empty list.
pim::display::Output mainOutput() {
  pim::display::OutputList list = pim::display::getOutputs();
  EXPECT_TRUE(list.ok) << list.error;
  EXPECT_FALSE(list.outputs.empty());
  return list.outputs.empty() ? pim::display::Output{} : list.outputs.front();
}

TEST_F(PimScreenX11Test, ListsTheOutputWithItsGeometry) {
  pim::display::OutputList list = pim::display::getOutputs();
  ASSERT_TRUE(list.ok) << list.error;
  ASSERT_EQ(list.outputs.size(), 1u);
  const pim::display::Output &output = list.outputs.front();
  EXPECT_TRUE(output.primary);
  EXPECT_EQ(output.x, 0);
  EXPECT_EQ(output.y, 0);
  // A connection of the test's own, to compare the output's size with what the server says of its
  // screen.
  Display *display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  EXPECT_EQ(output.width, uint32_t(DisplayWidth(display, DefaultScreen(display))));
  EXPECT_EQ(output.height, uint32_t(DisplayHeight(display, DefaultScreen(display))));
  XCloseDisplay(display);
  EXPECT_TRUE(output.edid.empty());
  EXPECT_FALSE(output.name.empty());
}

TEST_F(PimScreenX11Test, UnknownRefreshPacesAt60Hz) {
  pim::display::Output output = mainOutput();
  // A precondition of the test: with a known rate the fallback of 1/60 s below would not be
  // reached.
  ASSERT_EQ(pim::display::refreshRate(output), 0) << "Xvfb's mode has no dot clock";
  pim::display::Period period = pim::display::mainDisplayPeriod();
  EXPECT_EQ(period.timeValue, 1);
  EXPECT_EQ(period.timeScale, 60);
}

TEST_F(PimScreenX11Test, ScreensOfTheOutput) {
  pim::display::Output output = mainOutput();
  PimList_PimScreen screens = PimScreen_getList();
  // The list is retained before use and released at the end, as are the single screens in these
  // tests.
  PimList_PimScreen_retain(screens);
  ASSERT_EQ(PimListGetCount_PimScreen(screens), 1u);
  // List indices start at 1.
  PimScreen screen = PimListGetValue_PimScreen(screens, 1);
  EXPECT_TRUE(screen.isRealized);
  EXPECT_EQ(screen.type, PimScreenType_MatchId);
  EXPECT_EQ(screen.id, int64_t(output.id));
  EXPECT_EQ(screen.displayMask, 1);
  EXPECT_STREQ(screen.name, output.name.c_str());  // no EDID: the connector's name
  EXPECT_EQ(screen.width, output.width);
  EXPECT_EQ(screen.height, output.height);
  EXPECT_EQ(screen.dpiHorizontal, 72);
  EXPECT_EQ(screen.dpiVertical, 72);
  // A screen is not less than itself, as a strict order requires.
  EXPECT_FALSE(PimScreen_isLessThan(screen, screen));

  PimScreen primary = PimScreen_getPrimary();
  PimScreen_retain(primary);
  EXPECT_TRUE(PimScreen_areEqual(primary, screen));
  PimScreen_release(primary);
  PimList_PimScreen_release(screens);
}

TEST_F(PimScreenX11Test, RealizingSelectors) {
  pim::display::Output output = mainOutput();
  // The first flag is what realize returns, the second whether the result is a real screen. They
  // differ for the secondary selector, which succeeds with a placeholder. A name matches as a part
  // of the output's name: the case with its first character cut off finds it, and so does the
  // empty name.
  struct Case {
    std::string selector;
    bool realizes;
    bool realized;
  } cases[] = {
      {"{\"type\":\"active\"}", true, true},  // no window manager: the primary screen
      {"{\"type\":\"primary\"}", true, true},
      {"{\"type\":\"secondary\"}", true, false},  // one display: the placeholder
      {"{\"type\":\"match-id\",\"id\":" + std::to_string(output.id) + "}", true, true},
      {"{\"type\":\"match-id\",\"id\":123456789}", false, false},
      {"{\"type\":\"match-name\",\"name\":\"\"}", true, true},
      {"{\"type\":\"match-name\",\"name\":\"" + output.name.substr(1) + "\"}", true, true},
      {"{\"type\":\"match-name\",\"name\":\"No Such Display\"}", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selector);
    PimScreen selector = PimScreen_makeFromString(c.selector.c_str()), out{};
    PimScreen_retain(selector);
    EXPECT_EQ(PimScreen_realize(selector, &out), c.realizes);
    if (c.realizes) {
      PimScreen_retain(out);
      EXPECT_EQ(out.isRealized, c.realized);
      if (c.realized) {
        EXPECT_EQ(out.id, int64_t(output.id));
        EXPECT_EQ(out.type, PimScreenType_MatchId);
      } else {
        // The placeholder looks like a name selector without a name, with -1 where a real screen
        // has its output's id.
        EXPECT_EQ(out.type, PimScreenType_MatchName);
        EXPECT_EQ(out.id, -1);
        EXPECT_EQ(out.name, nullptr);
      }
      PimScreen_release(out);
    }
    // Follows the second flag: the placeholder has no output behind it, although realizing it
    // succeeded.
    std::optional<pim::display::Output> system = PimScreen_getOutput(selector);
    EXPECT_EQ(bool(system), c.realized);
    if (system) {
      EXPECT_EQ(system->id, output.id);
    }
    PimScreen_release(selector);
  }
}

// Guards the names, which the callback appends and the test reads.
std::mutex notifiedMutex;
std::vector<std::string> notifiedNames;  // the first screen's name, per notification
void onScreens(PimList_PimScreen screens) {
  PimScreen first = PimListGetValue_PimScreen(screens, 1);
  std::lock_guard lock(notifiedMutex);
  notifiedNames.push_back(first.name ? first.name : "(none)");
}

std::size_t notifiedCount() {
  std::lock_guard lock(notifiedMutex);
  return notifiedNames.size();
}

// Serves the main thread's loop, where the X connection's events arrive, until the condition holds.
bool serveUntil(const std::function<bool()> &condition) {
  // Bounds the wait, so that a notification that never comes makes the caller's check fail instead
  // of hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    PimEventLoop_processEvent(PimEventLoop_RunOnce);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The only test that changes the server: it gives the output an EDID and takes it away again.
TEST_F(PimScreenX11Test, EdidNamesTheDisplayAndItsChangesAreNotified) {
  std::ifstream file(std::string(PIM_TEST_FIXTURES) + "/display/pim-test-24.edid", std::ios::binary);
  std::vector<unsigned char> edid((std::istreambuf_iterator<char>(file)), {});
  ASSERT_EQ(edid.size(), 128u) << "the EDID fixture is missing";
  pim::display::Output output = mainOutput();

  PimScreen_use();
  PimScreen_addDevicesChangedTriggers(onScreens);
  // Adding the trigger already calls it once with the current screens, so the changes below are
  // counted from 2.
  ASSERT_EQ(notifiedCount(), 1u);

  Display *display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, False);
  XRRChangeOutputProperty(display, RROutput(output.id), edidAtom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                          int(edid.size()));
  // Returns once the server has handled the request, so the loop then has only the notification to
  // wait for.
  XSync(display, False);
  // Kept and asserted only after the EDID is removed and the trigger is gone. A failed ASSERT
  // leaves the test at once and would let the changed server reach later tests.
  bool notified = serveUntil([] { return notifiedCount() >= 2; });
  // Vendor, product name, then serial, year and week; week 5 is written with two digits.
  std::string named = "Dell Inc.: PIM TEST 24 (1234, 2016-W05)";
  std::vector<std::string> names;
  {
    // Copied under the lock now, because removing the EDID below appends another name.
    std::lock_guard lock(notifiedMutex);
    names = notifiedNames;
  }
  PimScreen primary = PimScreen_getPrimary();
  PimScreen_retain(primary);
  std::string primaryName = primary.name ? primary.name : "";
  PimScreen_release(primary);

  XRRDeleteOutputProperty(display, RROutput(output.id), edidAtom);
  XSync(display, False);
  bool notifiedAgain = serveUntil([] { return notifiedCount() >= 3; });
  XCloseDisplay(display);
  PimScreen_removeDevicesChangedTriggers(onScreens);
  PimScreen_disuse();

  ASSERT_TRUE(notified) << "no notification after the EDID was set";
  EXPECT_EQ(names.back(), named);
  EXPECT_EQ(primaryName, named);
  ASSERT_TRUE(notifiedAgain) << "no notification after the EDID was removed";
  std::lock_guard lock(notifiedMutex);
  // Without an EDID the name falls back to the connector's.
  EXPECT_EQ(notifiedNames.back(), output.name);
}

}  // namespace
