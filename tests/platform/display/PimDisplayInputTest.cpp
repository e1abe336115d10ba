// The translation of XInput 2 events, fed events the server can't make: touches, pinches,
// swipes, smooth scrolling and tablet pressure; clicks counted by time and place; and the
// parsing of XSETTINGS and of dropped URI lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/display/PimDisplayDrop.h"
#include "platform/display/PimDisplayInputTranslator.h"

namespace {

using pim::display::GestureEvent;
using pim::display::InputEventType;
using pim::display::InputTranslator;

// The id that the events carry and the translator is told about; an event with a different one is
// ignored.
constexpr uint64_t window = 0x400001;

// An XInput 2 device event with the given valuators set.
struct DeviceEvent {
  XIDeviceEvent event{};
  unsigned char mask[4] = {0};
  std::vector<double> values;
  // Source 9 is the id under which the tests register a device with its axes; without a
  // registration the event acts as a plain mouse. Root and window coordinates are the same, as if
  // the window sat at the root's origin.
  DeviceEvent(int detail, double x, double y, std::vector<std::pair<int, double>> valuators = {}, int source = 9) {
    event.event = window;
    event.sourceid = source;
    event.deviceid = 2;
    event.detail = detail;
    event.event_x = event.root_x = x;
    event.event_y = event.root_y = y;
    for (auto [axis, value] : valuators) XISetMask(mask, axis);
    // Values are packed in mask order.
    std::sort(valuators.begin(), valuators.end());
    for (auto [axis, value] : valuators) values.push_back(value);
    event.valuators.mask_len = sizeof mask;
    event.valuators.mask = mask;
    // Set after the last push_back, since a growing vector may move its storage and leave the
    // event with a stale pointer.
    event.valuators.values = values.data();
  }
  // The event points into this object's own mask and values, so a copy would still refer to the
  // original's. Deleting the copy also rules out moves.
  DeviceEvent(const DeviceEvent &) = delete;
  XIDeviceEvent *get() { return &event; }
};

class PimDisplayInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These sizes are what the y flips work with: an event at y 20 is at 300 - 20 = 280 in the
    // window and at 800 - 20 = 780 on the screen.
    translator.setWindow(window, 400, 300);
    translator.setScreenOrigin(0, 800);
  }
  InputTranslator translator;
  // Translations append to it, so tests either count on from earlier events or reset it before the
  // step they check.
  InputTranslator::Output out;
};

TEST_F(PimDisplayInputTest, PointerEventsGetWindowAndScreenCoordinatesWithYUp) {
  DeviceEvent move(0, 10, 20);
  // The server's Mod4 is reported as Command, and Shift as itself.
  move.event.mods.effective = ShiftMask | Mod4Mask;
  translator.translate(XI_Motion, move.get(), out);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].type, InputEventType::Moved);
  EXPECT_EQ(out.events[0].windowX, 10);
  EXPECT_EQ(out.events[0].windowY, 280);
  EXPECT_EQ(out.events[0].screenY, 780);
  EXPECT_TRUE(out.events[0].inContent);
  EXPECT_EQ(out.events[0].modifierFlags, uint64_t(pim::display::EventFlag_Shift | pim::display::EventFlag_Command));

  DeviceEvent press(1, 12, 20);
  translator.translate(XI_ButtonPress, press.get(), out);
  // From the press at (12, 20) to (15, 24) the move is 3 and 4. Unlike the positions, the deltas
  // keep the server's direction for y. With button 1 held, the motion is a drag and not a move.
  DeviceEvent drag(0, 15, 24);
  translator.translate(XI_Motion, drag.get(), out);
  ASSERT_EQ(out.events.size(), 3u);
  EXPECT_EQ(out.events[1].type, InputEventType::LeftDown);
  EXPECT_EQ(out.events[2].type, InputEventType::LeftDragged);
  EXPECT_EQ(out.events[2].deltaX, 3);
  EXPECT_EQ(out.events[2].deltaY, 4);  // down is positive
  ASSERT_EQ(out.coreButtons.size(), 1u);  // the window's own handler still hears of the press
  EXPECT_EQ(out.coreButtons[0].xbutton.button, 1u);
}

TEST_F(PimDisplayInputTest, ClicksCountWithinTheIntervalAndNearby) {
  translator.setDoubleClickInterval(0.25);
  struct Case {
    Time time;
    double x;
    int64_t count;
  } cases[] = {{1000, 50, 1}, {1200, 51, 2}, {1400, 52, 3}, {1700, 52, 1}, {1800, 70, 1}, {1900, 70, 2}};
  // The interval of 250 ms runs from one press to the next, not from the first: the press at 1400
  // is 400 ms after the one at 1000 and still counts 3. At 1700 the gap is 300 ms, so counting
  // restarts; at 1800 the gap is only 100 ms, but the pointer has jumped 18 pixels, which restarts
  // it too. The release repeats its press's count.
  for (const Case &c : cases) {
    DeviceEvent press(1, c.x, 50), release(1, c.x, 50);
    press.event.time = release.event.time = c.time;
    out = {};
    translator.translate(XI_ButtonPress, press.get(), out);
    translator.translate(XI_ButtonRelease, release.get(), out);
    ASSERT_EQ(out.events.size(), 2u);
    EXPECT_EQ(out.events[0].clickCount, c.count) << c.time;
    EXPECT_EQ(out.events[1].type, InputEventType::LeftUp);
    EXPECT_EQ(out.events[1].clickCount, c.count) << c.time;
  }
}

TEST_F(PimDisplayInputTest, WheelButtonsAndSmoothScrollAxesScroll) {
  InputTranslator::Device device;
  // Each entry starts with the axis number and whether it is the vertical one, followed by the
  // size of one increment. Axis 3 going from 100 to 130 is 30 / 15 = 2 increments, reported as -2;
  // axis 2 going from 100 to 85 is one increment back, reported as +1.
  device.scrolls = {{2, false, 15, {}}, {3, true, 15, {}}};
  translator.setDevice(9, device);
  // The first value of an axis is where it starts; scrolling is its change, in increments.
  DeviceEvent first(0, 5, 5, {{2, 100}, {3, 100}}), second(0, 5, 5, {{3, 130}}), third(0, 5, 5, {{2, 85}});
  translator.translate(XI_Motion, first.get(), out);
  // Drops whatever the first event produced. The two that follow stay at the same place, so they
  // yield scrolling and no moves.
  out = {};
  translator.translate(XI_Motion, second.get(), out);
  // This event carries axis 2 alone. The one before it lacked that axis, so its starting value
  // must have been kept at 100.
  translator.translate(XI_Motion, third.get(), out);
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(out.events[0].type, InputEventType::ScrollWheel);
  EXPECT_EQ(out.events[0].deltaY, -2);  // two increments down
  EXPECT_EQ(out.events[1].deltaX, 1);   // one to the left

  // Buttons the server made from those axes don't scroll twice.
  DeviceEvent emulated(5, 5, 5);
  emulated.event.flags = XIPointerEmulated;
  out = {};
  translator.translate(XI_ButtonPress, emulated.get(), out);
  EXPECT_TRUE(out.events.empty());
  // Button 7 is a real wheel click to the right, without the emulated flag, and has the sign that
  // a rising horizontal axis would give. It scrolls and is not passed on as a core button.
  DeviceEvent wheel(7, 5, 5);
  translator.translate(XI_ButtonPress, wheel.get(), out);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].deltaX, -1);
  EXPECT_TRUE(out.coreButtons.empty());
}

TEST_F(PimDisplayInputTest, TabletPressureFollowsThePress) {
  InputTranslator::Device tablet;
  // Pressure is scaled to the axis's range, so 250 of 0 to 1000 becomes 0.25. The stage is 1 while
  // the button is down and 0 on its release.
  tablet.pressureAxis = 2;
  tablet.pressureMin = 0;
  tablet.pressureMax = 1000;
  translator.setDevice(9, tablet);
  DeviceEvent press(1, 5, 5, {{2, 250}}), harder(0, 5, 5, {{2, 750}}), release(1, 5, 5, {{2, 0}});
  translator.translate(XI_ButtonPress, press.get(), out);
  translator.translate(XI_Motion, harder.get(), out);
  translator.translate(XI_ButtonRelease, release.get(), out);
  // The output also holds the press, drag and release themselves, so the pressure events are
  // picked out in order.
  std::vector<std::pair<float, int>> pressures;
  for (auto &e : out.events)
    if (e.type == InputEventType::Pressure) pressures.emplace_back(e.pressure, e.stage);
  EXPECT_EQ(pressures, (std::vector<std::pair<float, int>>{{0.25f, 1}, {0.75f, 1}, {0.f, 0}}));
  // A plain mouse has no pressure axis: no pressure events.
  InputTranslator plain;
  // A translator of its own, since device 9 is already registered as a tablet in the fixture's
  // one.
  plain.setWindow(window, 400, 300);
  InputTranslator::Output none;
  DeviceEvent click(1, 5, 5);
  plain.translate(XI_ButtonPress, click.get(), none);
  for (auto &e : none.events) EXPECT_NE(e.type, InputEventType::Pressure);
}

TEST_F(PimDisplayInputTest, TouchesAreAllOfTheDevicesTouchesNormalised) {
  InputTranslator::Device pad;
  // Minimum, maximum and units per unit of length: 2000 / 20 gives the width of 100, and 1000 / 20
  // the height of 50.
  pad.touchX = {0, 2000, 20};  // 100 wide
  pad.touchY = {0, 1000, 20};  // 50 high
  translator.setDevice(9, pad);
  // The detail is the touch's id. Touch 1 lies at 500 / 2000 = 0.25 across and 1 - 250 / 1000 =
  // 0.75 up; touch 2 is at the device's far y edge, which becomes 0 after the flip.
  DeviceEvent a(1, 0, 0, {{0, 500}, {1, 250}}), b(2, 0, 0, {{0, 1500}, {1, 1000}}), end(1, 0, 0, {{0, 500}, {1, 250}});
  translator.translate(XI_TouchBegin, a.get(), out);
  translator.translate(XI_TouchBegin, b.get(), out);
  translator.translate(XI_TouchEnd, end.get(), out);
  ASSERT_EQ(out.gestures.size(), 3u);
  // The second begin reports both fingers, though its event carries only the new one: the
  // translator remembers the touches that are still down.
  const GestureEvent &both = out.gestures[1].second;
  ASSERT_EQ(both.touches.size(), 2u);
  EXPECT_FLOAT_EQ(both.touches[0].normalizedX, 0.25f);
  EXPECT_FLOAT_EQ(both.touches[0].normalizedY, 0.75f);  // y up
  EXPECT_FLOAT_EQ(both.touches[1].normalizedY, 0.f);
  EXPECT_FLOAT_EQ(both.touches[0].deviceWidth, 100);
  EXPECT_FLOAT_EQ(both.touches[0].deviceHeight, 50);
  // The event that ends a touch still carries it; the next one doesn't.
  const GestureEvent &ended = out.gestures[2].second;
  ASSERT_EQ(ended.touches.size(), 2u);
  EXPECT_TRUE(ended.touches[0].ended);
  DeviceEvent move(2, 0, 0, {{0, 1600}});
  out = {};
  // Touch 1 was forgotten once its end had been reported, so only touch 2 is left in the list.
  translator.translate(XI_TouchUpdate, move.get(), out);
  ASSERT_EQ(out.gestures[0].second.touches.size(), 1u);
  EXPECT_EQ(out.gestures[0].second.touches[0].id, 2u);
}

TEST_F(PimDisplayInputTest, PinchesMagnifyBySteps) {
  XIGesturePinchEvent pinch{};
  pinch.event = window;
  pinch.scale = 1;
  translator.translate(XI_GesturePinchBegin, &pinch, out);
  // The scale is relative to the start of the pinch, and each event reports its change since the
  // previous one: 1.5 - 1 = 0.5, then 1.25 - 1.5 = -0.25. The begin reports nothing, hence two
  // gestures from three events.
  pinch.scale = 1.5;
  translator.translate(XI_GesturePinchUpdate, &pinch, out);
  pinch.scale = 1.25;
  translator.translate(XI_GesturePinchEnd, &pinch, out);
  ASSERT_EQ(out.gestures.size(), 2u);
  EXPECT_DOUBLE_EQ(out.gestures[0].second.magnification, 0.5);
  EXPECT_DOUBLE_EQ(out.gestures[1].second.magnification, -0.25);
  pinch.flags = XIGesturePinchEventCancelled;  // a cancelled end changes nothing
  translator.translate(XI_GesturePinchBegin, &pinch, out);
  translator.translate(XI_GesturePinchEnd, &pinch, out);
  EXPECT_EQ(out.gestures.size(), 2u);
}

TEST_F(PimDisplayInputTest, SwipesFireOnceAtTheirEndByTheirDirection) {
  struct Case {
    double dx, dy;
    int flags;
    std::optional<double> deltaX;
  } cases[] = {{-30, 5, 0, 1}, {40, -2, 0, -1}, {5, 30, 0, std::nullopt}, {-30, 0, XIGestureSwipeEventCancelled, std::nullopt}};
  for (const Case &c : cases) {
    XIGestureSwipeEvent swipe{};
    swipe.event = window;
    InputTranslator::Output o;
    translator.translate(XI_GestureSwipeBegin, &swipe, o);
    swipe.delta_x = c.dx;
    swipe.delta_y = c.dy;
    translator.translate(XI_GestureSwipeUpdate, &swipe, o);
    // The end itself carries no movement, so the direction has to come from what the updates added
    // up to.
    swipe.delta_x = swipe.delta_y = 0;
    swipe.flags = c.flags;
    translator.translate(XI_GestureSwipeEnd, &swipe, o);
    if (!c.deltaX) {
      EXPECT_TRUE(o.gestures.empty()) << c.dx;
      continue;
    }
    ASSERT_EQ(o.gestures.size(), 1u);
    EXPECT_EQ(o.gestures[0].second.swipeDeltaX, *c.deltaX);
  }
}

TEST_F(PimDisplayInputTest, EventsOfOtherWindowsAreNotOurs) {
  DeviceEvent move(0, 10, 20);
  // An id that was never given to the translator.
  move.event.event = 0x999;
  translator.translate(XI_Motion, move.get(), out);
  EXPECT_TRUE(out.events.empty());
}

// Outside our windows the pointer is followed from the root window's raw motion: a move of no
// window, as long as no window of ours gets the motion itself.
TEST_F(PimDisplayInputTest, MovesElsewhereAreOfNoWindowWhileNoWindowOfOursGetsThem) {
  DeviceEvent inside(0, 10, 20);
  translator.translate(XI_Motion, inside.get(), out);
  EXPECT_FALSE(translator.isPointerElsewhere());
  translator.pointerElsewhere(10, 21, 0, out);  // its raw event: the window reports it
  ASSERT_EQ(out.events.size(), 1u);

  XIEnterEvent leave{};
  leave.event = window;
  leave.root_x = 500;
  leave.root_y = 100;
  leave.mods.effective = ShiftMask;
  // The leave itself makes the first move outside. It is measured from the last position inside,
  // 500 - 10 = 490, and the screen's y is 800 - 100 = 700.
  translator.translate(XI_Leave, &leave, out);
  ASSERT_EQ(out.events.size(), 2u);
  const auto &left = out.events.back();
  EXPECT_EQ(left.type, InputEventType::Moved);
  EXPECT_EQ(left.window, 0u);
  EXPECT_FALSE(left.inContent);
  EXPECT_EQ(left.screenX, 500);
  EXPECT_EQ(left.screenY, 700);
  EXPECT_EQ(left.deltaX, 490);
  EXPECT_EQ(left.modifierFlags, uint64_t(pim::display::EventFlag_Shift));

  EXPECT_TRUE(translator.isPointerElsewhere());
  translator.pointerElsewhere(500, 100, 0, out);  // not moved: nothing
  // Measured from the previous outside position: 520 - 500 = 20 and 90 - 100 = -10, negative as
  // the pointer went up.
  translator.pointerElsewhere(520, 90, 0, out);
  ASSERT_EQ(out.events.size(), 3u);
  EXPECT_EQ(out.events.back().window, 0u);
  EXPECT_EQ(out.events.back().deltaX, 20);
  EXPECT_EQ(out.events.back().deltaY, -10);

  XIEnterEvent enter{};
  enter.event = window;
  translator.translate(XI_Enter, &enter, out);
  EXPECT_FALSE(translator.isPointerElsewhere());
  // After the enter the window gets the motion itself, so reporting the raw event too would count
  // the move twice.
  translator.pointerElsewhere(30, 30, 0, out);
  EXPECT_EQ(out.events.size(), 3u);

  // A button held on the window: it keeps the pointer's motion wherever it goes.
  DeviceEvent press(1, 30, 30);
  translator.translate(XI_ButtonPress, press.get(), out);
  // The held button makes the server keep sending motion to the window, so this leave must neither
  // switch to raw motion nor add a move; the press stays the last event.
  translator.translate(XI_Leave, &leave, out);
  EXPECT_FALSE(translator.isPointerElsewhere());
  EXPECT_EQ(out.events.back().type, InputEventType::LeftDown);
}

TEST(PimXSettingsTest, ReadsTheDoubleClickTime) {
  // LSB first: serial 0, two settings: a string and the integer.
  std::vector<uint8_t> p = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  auto add32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back(uint8_t(v >> (8 * i)));
  };
  // Type, a pad byte, the name's length in 16 bits, the name padded to four bytes, then a serial.
  // The high length byte is fixed at 0, so names must stay under 256 characters. Padding by the
  // whole buffer's size works because the header is 12 bytes.
  auto addName = [&](uint8_t type, const std::string &name) {
    p.push_back(type);
    p.push_back(0);
    p.push_back(uint8_t(name.size()));
    p.push_back(0);
    p.insert(p.end(), name.begin(), name.end());
    while (p.size() % 4) p.push_back(0);
    add32(0);  // last change
  };
  addName(1, "Net/ThemeName");
  // A length of 5 leaves three pad bytes after the string. A reader that doesn't skip them misses
  // the start of the next setting.
  add32(5);
  for (char c : std::string("Adwai")) p.push_back(uint8_t(c));
  while (p.size() % 4) p.push_back(0);
  addName(0, "Net/DoubleClickTime");
  add32(250);
  EXPECT_EQ(pim::display::xsettingsInteger(p, "Net/DoubleClickTime"), 250);
  EXPECT_EQ(pim::display::xsettingsInteger(p, "Net/Missing"), std::nullopt);
  // Leaves one byte of the four byte value, which must give no result and not a partial number.
  std::vector<uint8_t> cut(p.begin(), p.end() - 3);
  EXPECT_EQ(pim::display::xsettingsInteger(cut, "Net/DoubleClickTime"), std::nullopt);
  EXPECT_EQ(pim::display::xsettingsInteger({}, "Net/DoubleClickTime"), std::nullopt);
}

TEST(PimUriListTest, KeepsLocalFilesInOrder) {
  // Kept are an escaped space, the host localhost, the single slash form ended by a bare newline,
  // and a last line without an ending, with hex digits in either case. Dropped are the comment,
  // the other scheme, the other host and the path with an escaped zero byte, which would cut a C
  // string short.
  EXPECT_EQ(pim::display::pathsFromUriList("file:///tmp/a%20b.txt\r\n# comment\r\nhttp://x/y\r\nfile://localhost/c\r\n"
                                           "file://other/d\r\nfile:/e\nfile:///bad%00nul\r\nfile:///%41%4a"),
            (std::vector<std::string>{"/tmp/a b.txt", "/c", "/e", "/AJ"}));
  EXPECT_TRUE(pim::display::pathsFromUriList("").empty());
}

}  // namespace
