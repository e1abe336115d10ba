/*
 * Pins down the numeric values, JSON texts and summaries of three input enumerations, and the
 * behaviour of the interaction record that uses them. The enumeration tests feed expected rows to
 * one template, which walks the allowed-values list and sends each text back through the reader.
 * The interaction tests cover JSON, defaults, equality and ordering. The last ones drive the
 * update function with pointer position, button state and time, carrying one record through a
 * gesture, so each expected step depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/type/PimValueTestSupport.h"
#include "type/PimInteraction.h"
#include "type/PimInteractionType.h"
#include "type/PimModifierKey.h"
#include "type/PimMouseButton.h"
#include "type/list/PimList_PimInteraction.h"
#include "type/list/PimList_PimInteractionType.h"
#include "type/list/PimList_PimModifierKey.h"
#include "type/list/PimList_PimMouseButton.h"

namespace {

using pim::typetest::HeldList;
using pim::typetest::taken;

// One expected table entry. The string is the JSON form, so it carries its own quotes, while the
// summary is plain text.
struct Row {
  int32_t value;
  const char *string;
  const char *summary;
};

// Each allowed value in order writes its string and summary and reads back as itself.
template <class T, class List>
void checkAllowed(List (*allowed)(), uint64_t (*count)(List), T (*at)(List, uint64_t), char *(*getString)(T),
                  char *(*getSummary)(T), T (*fromString)(const char *), const std::vector<Row> &rows) {
  HeldList<List> values(allowed());
  // A wrong count ends this helper at once, so the loop never asks for a position the list doesn't
  // have.
  ASSERT_EQ(count(values), rows.size());
  for (uint64_t i = 0; i < rows.size(); ++i) {
    // List positions start at 1, so row 0 is compared with position 1.
    T value = at(values, i + 1);
    SCOPED_TRACE(rows[i].string);
    EXPECT_EQ(int32_t(value), rows[i].value);
    EXPECT_EQ(taken(getString(value)), rows[i].string);
    EXPECT_EQ(taken(getSummary(value)), rows[i].summary);
    // The text goes back in with its quotes, because the reader takes JSON and not a bare name.
    EXPECT_EQ(int32_t(fromString(taken(getString(value)).c_str())), rows[i].value);
  }
}

TEST(PimInteractionType, AllowedValuesNamesAndSummaries) {
  checkAllowed<PimInteractionType, PimList_PimInteractionType>(
      PimInteractionType_getAllowedValues, PimListGetCount_PimInteractionType, PimListGetValue_PimInteractionType,
      PimInteractionType_getString, PimInteractionType_getSummary, PimInteractionType_makeFromString,
      {{0, "\"none\"", "None"},
       {1, "\"move\"", "Move"},
       {2, "\"press\"", "Press"},
       {3, "\"release\"", "Release"},
       {4, "\"click\"", "Click"},
       {5, "\"dragStart\"", "DragStart"},
       {6, "\"drag\"", "Drag"},
       {7, "\"dragFinish\"", "DragFinish"},
       {8, "\"canceled\"", "Canceled"}});
}

TEST(PimMouseButton, AllowedValuesNamesAndSummaries) {
  checkAllowed<PimMouseButton, PimList_PimMouseButton>(
      PimMouseButton_getAllowedValues, PimListGetCount_PimMouseButton, PimListGetValue_PimMouseButton,
      PimMouseButton_getString, PimMouseButton_getSummary, PimMouseButton_makeFromString,
      {{0, "\"left\"", "Left"}, {1, "\"middle\"", "Middle"}, {2, "\"right\"", "Right"}, {3, "\"any\"", "Any"}});
}

// The rows follow the list's own order, which isn't numeric: 0xFFFF comes first and 0 last.
TEST(PimModifierKey, AllowedValuesNamesAndSummaries) {
  checkAllowed<PimModifierKey, PimList_PimModifierKey>(PimModifierKey_getAllowedValues, PimListGetCount_PimModifierKey,
                                                       PimListGetValue_PimModifierKey, PimModifierKey_getString,
                                                       PimModifierKey_getSummary, PimModifierKey_makeFromString,
                                                       {{0xFFFF, "\"any\"", "Any"},
                                                        {16, "\"command\"", "Command"},
                                                        {8, "\"option\"", "Option"},
                                                        {4, "\"control\"", "Control"},
                                                        {2, "\"shift\"", "Shift"},
                                                        {0, "\"none\"", "None"}});
}

// Texts that aren't names, JSON that isn't a string, and values outside the tables.
TEST(PimEnumerationsOfInput, UnknownNamesAndValues) {
  // Expected fallbacks for each text: 0 for the interaction type, 0 for the mouse button and
  // 0xFFFF for the modifier key. Matching is case-sensitive, so "Right" falls back to 0 while
  // "right" gives mouse button 2 and still means nothing to the other two readers.
  struct Case {
    const char *text;
    int32_t interactionType, mouseButton, modifierKey;
  } cases[] = {
      {"\"Right\"", 0, 0, 0xFFFF}, {"\"Command\"", 0, 0, 0xFFFF}, {"3", 0, 0, 0xFFFF},
      {"null", 0, 0, 0xFFFF},      {"not json", 0, 0, 0xFFFF},    {"\"right\"", 0, 2, 0xFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PimInteractionType_makeFromString(c.text), c.interactionType);
    EXPECT_EQ(PimMouseButton_makeFromString(c.text), c.mouseButton);
    EXPECT_EQ(PimModifierKey_makeFromString(c.text), c.modifierKey);
  }
  // Values outside the tables differ by enumeration: an unknown interaction type writes "none",
  // but an unknown button or key writes an empty JSON string. The summaries are empty.
  EXPECT_EQ(taken(PimInteractionType_getString(PimInteractionType(9))), "\"none\"");
  EXPECT_EQ(taken(PimInteractionType_getSummary(PimInteractionType(-1))), "");
  EXPECT_EQ(taken(PimMouseButton_getString(PimMouseButton(4))), "\"\"");
  EXPECT_EQ(taken(PimMouseButton_getSummary(PimMouseButton(4))), "");
  // Modifier values aren't combined: 1 is no key's bit, and 0x1F has the bits of all four keys
  // plus 1, yet neither finds a name.
  EXPECT_EQ(taken(PimModifierKey_getString(PimModifierKey(1))), "\"\"");
  EXPECT_EQ(taken(PimModifierKey_getSummary(PimModifierKey(0x1F))), "");
}

TEST(PimModifierKey, EventFlagsMatch) {
  // Each mask is the key's enumeration value shifted left by 16 bits: shift 2 gives 0x20000 and
  // command 16 gives 0x100000.
  const unsigned long shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;
  // A single key matches when its own bit is set, whatever the others are: control and option
  // together match Option. None needs all four bits clear, Any matches even 0, and the unknown
  // keys 1 and 0x1F fail although the command bit is set.
  struct Case {
    unsigned long flags;
    PimModifierKey key;
    bool matches;
  } cases[] = {
      {shift, PimModifierKey_None, false},
      {0, PimModifierKey_None, true},
      {0x1, PimModifierKey_None, true},  // bits other than the four don't count
      {command | shift, PimModifierKey_Command, true},
      {shift, PimModifierKey_Command, false},
      {control | option, PimModifierKey_Option, true},
      {control, PimModifierKey_Control, true},
      {shift, PimModifierKey_Shift, true},
      {0, PimModifierKey_Any, true},
      {command, PimModifierKey(1), false},
      {command, PimModifierKey(0x1F), false},
  };
  for (const Case &c : cases) {
    // The hex setting stays on the stream, so the key is printed in hex as well as the flags.
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.key);
    EXPECT_EQ(PimModifierKey_doMacEventFlagsMatch(c.flags, c.key), c.matches);
  }
}

TEST(PimInteraction, JsonWritesAllSevenKeysInOrderAndReadsBack) {
  // Reading null JSON gives a default interaction, which these tests use as their starting point.
  PimInteraction i = PimInteraction_makeFromJson(nullptr);
  i.position = {0.5f, -0.25f};
  i.isPressed = true;
  i.type = PimInteractionType_DragStart;
  i.origin = {0.25f, 0};
  i.timestamp = 12.5;
  i.clickCount = 2;
  std::string text = taken(PimInteraction_getString(i));
  std::vector<std::string> keys;
  json_object *js = json_tokener_parse(text.c_str());
  // json-c visits the keys in the order they were added, so the collected names show the order in
  // which they were written.
  json_object_object_foreach(js, key, value) {
    (void)value;
    keys.push_back(key);
  }
  // The parsed object owns the key texts. They were copied into strings above, so it can be
  // released before the comparison.
  json_object_put(js);
  EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "position", "isPressed", "type", "origin", "timestamp",
                                            "clickCount"}));
  PimInteraction back = PimInteraction_makeFromString(text.c_str());
  EXPECT_TRUE(PimInteraction_areEqual(i, back));
  // Equality ignores the uuid and the click count, as the tests below show, so both are checked
  // separately here.
  EXPECT_EQ(std::memcmp(i.uuid.bytes, back.uuid.bytes, sizeof i.uuid.bytes), 0);
  EXPECT_EQ(back.clickCount, 2);
  EXPECT_EQ(taken(PimInteraction_getSummary(i)),
            "<div>Type: DragStart</div><div>Position: 0.50, -0.25</div><div>Is Pressed: Yes</div>"
            "<div>Click Count: 2</div>");
}

TEST(PimInteraction, ReadingWithoutUuidMakesANewOneEachTime) {
  const char *text = "{\"position\":{\"x\":1,\"y\":2},\"type\":\"click\"}";
  // The same text is read twice, so whatever differs between the two was made by the reader.
  // Equality still holds because it leaves the uuid out.
  PimInteraction a = PimInteraction_makeFromString(text), b = PimInteraction_makeFromString(text);
  EXPECT_NE(std::memcmp(a.uuid.bytes, b.uuid.bytes, sizeof a.uuid.bytes), 0);
  EXPECT_TRUE(PimInteraction_areEqual(a, b));
  EXPECT_EQ(a.type, PimInteractionType_Click);
  // Missing fields take their defaults: timestamp -1, not pressed, click count 0.
  EXPECT_EQ(a.timestamp, -1);
  EXPECT_FALSE(a.isPressed);
  EXPECT_EQ(a.clickCount, 0);
}

TEST(PimInteraction, EmptyListsGiveDifferentDefaults) {
  HeldList<PimList_PimInteraction> list(PimListCreate_PimInteraction());
  // Asking an empty list for a value makes a fresh default on each call, seen from the two
  // different uuids.
  PimInteraction a = PimListGetValue_PimInteraction(list, 1), b = PimListGetValue_PimInteraction(list, 1);
  EXPECT_NE(std::memcmp(a.uuid.bytes, b.uuid.bytes, sizeof a.uuid.bytes), 0);
}

TEST(PimInteraction, OrderingNeverOrdersEqualInteractions) {
  PimInteraction a = PimInteraction_makeFromJson(nullptr), b = a;
  // The shift of 0.000001 lies within the tolerance of equality, and the click count isn't
  // compared. Ordering has to respect the same tolerance, or two equal interactions would also be
  // ordered.
  b.position.x += 0.000001f;
  b.clickCount = 7;
  EXPECT_TRUE(PimInteraction_areEqual(a, b));
  EXPECT_FALSE(PimInteraction_isLessThan(a, b));
  EXPECT_FALSE(PimInteraction_isLessThan(b, a));
  b.position.x = 1;
  EXPECT_TRUE(PimInteraction_isLessThan(a, b));
  EXPECT_FALSE(PimInteraction_isLessThan(b, a));
}

// One step of a gesture: where the pointer is, whether the button is down, when; and what
// the update should find.
struct Step {
  float x;
  bool pressed;
  double time;
  bool changed;
  PimInteractionType type;
  int64_t clickCount;
};

// Plays the steps on a single interaction, so type, origin, time and count carry over from one
// step to the next. Step numbers in failure messages start at 1.
void play(const char *name, const std::vector<Step> &steps) {
  PimInteraction i = PimInteraction_makeFromJson(nullptr);
  for (std::size_t n = 0; n < steps.size(); ++n) {
    const Step &s = steps[n];
    SCOPED_TRACE(testing::Message() << name << ", step " << n + 1);
    // y stays 0, so the distance moved is the difference in x alone.
    EXPECT_EQ(PimInteraction_updateAtTime({s.x, 0}, s.pressed, &i, s.time), s.changed);
    EXPECT_EQ(i.type, s.type);
    EXPECT_EQ(i.clickCount, s.clickCount);
    EXPECT_EQ(i.isPressed, s.pressed);
  }
}

TEST(PimInteraction, UpdateStateMachine) {
  using T = PimInteractionType;
  // An idle pointer at the default position changes nothing, and the update reports false.
  play("unchanged", {{0, false, 1.0, false, T::PimInteractionType_None, 0}});
  // A move with the button down resets the click count to 0. At x 0.1 the pointer has passed the
  // 0.08 distance, so the drag starts after only 0.15 s, and the next update is Drag even without
  // further movement.
  play("drag", {{0, true, 1.0, true, T::PimInteractionType_Press, 1},
                {0.05f, true, 1.1, true, T::PimInteractionType_Move, 0},  // under 0.08, before 0.2 s
                {0.1f, true, 1.15, true, T::PimInteractionType_DragStart, 0},
                {0.1f, true, 1.16, true, T::PimInteractionType_Drag, 0},
                {0.1f, false, 1.2, true, T::PimInteractionType_DragFinish, 0}});
  // Time can start a drag too: a move of only 0.002 is enough 0.3 s after the press.
  play("slow drag", {{0, true, 1.0, true, T::PimInteractionType_Press, 1},
                     {0.002f, true, 1.3, true, T::PimInteractionType_DragStart, 0}});
  // The second press comes 0.2 s after the first release and raises the count to 2. The third
  // comes 0.65 s after the second release and starts again at 1.
  play("double click", {{0, true, 1.0, true, T::PimInteractionType_Press, 1},
                        {0, false, 1.1, true, T::PimInteractionType_Click, 1},
                        {0, true, 1.3, true, T::PimInteractionType_Press, 2},
                        {0, false, 1.35, true, T::PimInteractionType_Click, 2},
                        {0, true, 2.0, true, T::PimInteractionType_Press, 1}});
  // Held for 0.5 s without moving, the button ends in Release instead of Click, and the count
  // stays.
  play("long press", {{0, true, 1.0, true, T::PimInteractionType_Press, 1},
                      {0, false, 1.5, true, T::PimInteractionType_Release, 1}});
  // Here the move and the release arrive in the same update, so the step that would reset the
  // count to 0 never happens.
  play("release after a small move keeps the count", {{0, true, 1.0, true, T::PimInteractionType_Press, 1},
                                                      {0.01f, false, 1.05, true, T::PimInteractionType_Click, 1}});
}

TEST(PimInteraction, APressRaisesEveryCountOfZeroOrBelowAndSaturatesAtTheLargest) {
  // Counts of zero or below go up by one whatever the time. A positive count goes up only when the
  // previous timestamp is recent: 0.1 s ago turns 3 into 4, 0.8 s ago gives 1. The largest value
  // stays, since adding one would overflow a signed integer.
  struct Case {
    int64_t oldCount;
    double oldTimestamp;  // the press comes at 1.0
    int64_t expected;
  } cases[] = {
      {-5, -1, -4},  // read from outside: step by step towards the first click, however long ago
      {-1, 0.9, 0},
      {0, -1, 1},
      {0, 0.9, 1},
      {3, 0.9, 4},  // within the double-click interval
      {3, 0.2, 1},  // after it: a new sequence
      {INT64_MAX, 0.9, INT64_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.oldCount) + " at " + std::to_string(c.oldTimestamp));
    PimInteraction i = PimInteraction_makeFromJson(nullptr);
    i.clickCount = c.oldCount;
    i.timestamp = c.oldTimestamp;
    EXPECT_TRUE(PimInteraction_updateAtTime({0, 0}, true, &i, 1.0));
    EXPECT_EQ(i.clickCount, c.expected);
  }
  // Without an interaction to update, the function reports no change.
  EXPECT_FALSE(PimInteraction_updateAtTime({0, 0}, true, nullptr, 1.0));
}

}  // namespace
