// The screen library without any display (DISPLAY is empty here); the x11 tests cover displays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "library/PimPnpId.h"
#include "library/PimScreenCommon.h"
#include "platform/display/PimEdid.h"
#include "tests/support/PimLogCapture.h"
#include "tests/support/PimTestSupport.h"

namespace {

using pim::test::taken;

TEST(PimScreenCommon, DisplayNames) {
  // A serial or year of 0 counts as absent and drops its part, and the brackets go when both are
  // absent. The colon appears only between two names that are both present. The week is padded to
  // two digits, so 5 reads W05.
  struct Case {
    const char *vendor, *product;
    uint32_t serial;
    int32_t year, week;
    const char *name;
  } cases[] = {
      {"V", "P", 1234, 2016, 5, "V: P (1234, 2016-W05)"},
      {"V", "P", 0, 2016, 7, "V: P (2016-W07)"},
      {"V", "P", 1234, 0, 0, "V: P (1234)"},
      {"V", "P", 0, 0, 0, "V: P"},
      {"", "P", 0, 0, 0, "P"},
      {"V", "", 0, 0, 0, "V"},
      {"", "", 0, 0, 0, ""},
      {"V", "P", 0xffffffff, 2016, 12, "V: P (-1, 2016-W12)"},  // the serial reads as signed
  };
  for (const Case &c : cases)
    EXPECT_EQ(pim::screen::displayName(c.vendor, c.product, c.serial, c.year, c.week), c.name) << c.name;
}

// The ratio of pixels to points is cut to a whole number and multiplied by 72: 2880 / 1440 = 2
// gives 144, while 2880 / 1680 = 1.71 counts as 1 and gives 72. Zero points must not be divided by
// and falls back to 72.
TEST(PimScreenCommon, DpiCountsWholePixelsPerPoint) {
  EXPECT_EQ(pim::screen::dpi(2880, 1440), 144);
  EXPECT_EQ(pim::screen::dpi(2880, 1680), 72);
  EXPECT_EQ(pim::screen::dpi(1280, 1280), 72);
  EXPECT_EQ(pim::screen::dpi(1280, 0), 72);
}

TEST(PimPnpId, RegistryNamesAndLetterFallback) {
  ASSERT_TRUE(pim::display::systemPnpRegistry().loaded())
      << "hwdata's " << pim::display::systemPnpRegistryPath << " is missing (tools/deps installs hwdata)";
  // The low 15 bits hold three letters of five bits, each added to 64. 0x10ac splits into 4, 5 and
  // 12, which is DEL, the key looked up in the registry.
  EXPECT_EQ(taken(PimPnpId_getString(0x10ac)), "Dell Inc.");
  EXPECT_EQ(taken(PimPnpId_getString(0x90ac)), "Dell Inc.");  // bit 15 is ignored
  // An id that the registry lacks gives its raw letters, even outside A to Z: 0 becomes @, 31
  // becomes _ and 27 becomes [. In the last case the groups are 27, 0 and 27.
  EXPECT_EQ(taken(PimPnpId_getString(0x0000)), "@@@");
  EXPECT_EQ(taken(PimPnpId_getString(0x7fff)), "___");
  EXPECT_EQ(taken(PimPnpId_getString(0x6c00 | 27)), "[@[");
}

TEST(PimScreenCommon, WithoutDisplayEveryQueryFailsClearly) {
  PimLogCapture log;
  PimList_PimScreen screens = PimScreen_getList();
  EXPECT_EQ(PimListGetCount_PimScreen(screens), 0u);
  EXPECT_TRUE(log.contains("Error: Couldn't get display info: "));

  PimScreen primary = PimScreen_getPrimary();
  EXPECT_FALSE(primary.isRealized);
  EXPECT_EQ(primary.type, PimScreenType_Primary);
  PimScreen secondary = PimScreen_getSecondary();
  EXPECT_FALSE(secondary.isRealized);
  EXPECT_EQ(secondary.type, PimScreenType_Primary);  // the primary screen stands in
  EXPECT_FALSE(PimScreen_getActive().isRealized);
  EXPECT_FALSE(PimScreen_makeFromOutputId(5).isRealized);

  for (const char *selector : {"{\"type\":\"secondary\"}", "{\"type\":\"match-id\",\"id\":5}",
                               "{\"type\":\"match-name\"}"}) {
    PimScreen s = PimScreen_makeFromString(selector), out;
    PimScreen_retain(s);
    // A selector that finds no screen makes realizing fail, and out is then neither read nor
    // released.
    EXPECT_FALSE(PimScreen_realize(s, &out)) << selector;
    EXPECT_FALSE(PimScreen_getOutput(s)) << selector;
    PimScreen_release(s);
  }
  // The active and primary selectors always realize, here to an unrealized screen.
  for (const char *selector : {"{\"type\":\"active\"}", "{\"type\":\"primary\"}"}) {
    PimScreen s = PimScreen_makeFromString(selector), out{};
    PimScreen_retain(s);
    // True means that the selector was resolved, not that a screen was found, so callers have to
    // look at isRealized as well. Since the call succeeded, out is released.
    EXPECT_TRUE(PimScreen_realize(s, &out)) << selector;
    EXPECT_FALSE(out.isRealized) << selector;
    PimScreen_release(out);
    EXPECT_FALSE(PimScreen_getOutput(s)) << selector;
    PimScreen_release(s);
  }
}

TEST(PimScreenCommon, RealizingARealizedScreenCopiesIt) {
  PimScreen s{};
  s.type = PimScreenType_MatchId;
  s.id = 3;
  s.name = PimText_make("Panel");
  s.isRealized = true;
  s.width = 800;
  PimScreen_retain(s);
  PimScreen out;
  ASSERT_TRUE(PimScreen_realize(s, &out));
  PimScreen_retain(out);
  // Equality goes by content: the two names are separate text objects, as the next check shows,
  // and still compare equal.
  EXPECT_TRUE(PimScreen_areEqual(s, out));
  EXPECT_NE(out.name, s.name);
  PimScreen_release(out);
  PimScreen_release(s);
  EXPECT_FALSE(PimScreen_realize(s, nullptr));
}

TEST(PimScreenCommon, UnbalancedDisuseIsLogged) {
  PimLogCapture log;
  // A disuse without a use is reported but must not leave the count below zero; otherwise the
  // balanced pair that follows would be reported too.
  PimScreen_disuse();
  EXPECT_TRUE(log.contains("Error: Unbalanced PimScreen_use() / _disuse() calls."));
  PimScreen_use();  // without a display it only counts
  log.clear();
  PimScreen_disuse();
  EXPECT_FALSE(log.contains("Unbalanced"));
}

// Atomic because the trigger may run on another thread than the test. The count starts at 99 so
// that a 0 read later must have been written by the trigger.
std::atomic<int> notifications{0};
std::atomic<uint64_t> lastCount{99};
void onScreens(PimList_PimScreen screens) {
  // Stored before the counter goes up, so whoever sees the new notification also sees its count.
  lastCount = PimListGetCount_PimScreen(screens);
  ++notifications;
}

// Polls every 5 ms and gives up after 20 seconds with false, so a missing notification fails the
// test instead of hanging it.
bool waitFor(const std::function<bool()> &condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(PimScreenCommon, ChangesInABurstGiveOneNotificationAfterTheLast) {
  PimLogCapture log;  // each list read logs that there is no display
  PimScreen_addDevicesChangedTriggers(onScreens);
  // The totals in this test are absolute and never reset, so nothing else in the process may call
  // onScreens before it.
  EXPECT_EQ(notifications.load(), 1);  // called at once on adding
  EXPECT_EQ(lastCount.load(), 0u);

  pim::screen::displaysChanged(0, 0x1);  // a change beginning: nothing yet
  pim::screen::displaysChanged(0, 0x8);
  pim::screen::displaysChanged(0, 0x2);
  pim::screen::displaysChanged(0, 0x10);
  // Taken after the last change of the burst: the wait is measured from there, so each change has
  // to restart the delay.
  auto last = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([] { return notifications.load() == 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(200));
  // Twice the 200 ms checked above, which gives a second, unwanted notification time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(notifications.load(), 2);

  // A change during or after the notification is never lost.
  pim::screen::displaysChanged(0, 0x8);
  ASSERT_TRUE(waitFor([] { return notifications.load() == 3; }));

  // Once removed, the trigger must stay silent. The change below is followed by the same 400 ms
  // wait, so a late call would still be counted.
  PimScreen_removeDevicesChangedTriggers(onScreens);
  pim::screen::displaysChanged(0, 0x8);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(notifications.load(), 3);
}

}  // namespace
