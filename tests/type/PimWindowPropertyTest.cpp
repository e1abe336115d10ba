/*
 * Pins down the JSON forms, summaries and ownership rules of coordinate units, cursors, window
 * levels, window properties and window descriptions. Units and cursors are numbers written as
 * quoted names, and anything unreadable falls back to the value 0. A window property is one record
 * whose type tells which fields get written, and a window description is a list of such records.
 * Tests about shared texts note the live heap count, work in an inner block so that the holders
 * let go, and then expect the same count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimCoordinateUnit.h"
#include "type/PimCursor.h"
#include "type/PimWindowDescription.h"
#include "type/PimWindowProperty.h"
#include "type/list/PimList_PimCoordinateUnit.h"
#include "type/list/PimList_PimCursor.h"
#include "type/list/PimList_PimWindowProperty.h"

namespace {

using pim::typetest::HeldList;
using pim::typetest::taken;

// One allowed value with its two texts: the string is JSON and includes the quotes, the summary is
// plain text for people.
struct Named {
  int32_t value;
  const char *string;
  const char *summary;
};

// Fixes the numbers as well as the names, and the order in which the allowed values are listed.
TEST(PimCoordinateUnit, AllowedValuesRoundTrip) {
  HeldList<PimList_PimCoordinateUnit> values(PimCoordinateUnit_getAllowedValues());
  const std::vector<Named> rows = {
      {0, "\"points\"", "Points"}, {1, "\"pixels\"", "Pixels"}, {2, "\"pim\"", "Pim Coordinates"}};
  ASSERT_EQ(PimListGetCount_PimCoordinateUnit(values), rows.size());
  for (uint64_t i = 0; i < rows.size(); ++i) {
    // Rows count from 0 but list positions from 1, hence i + 1.
    PimCoordinateUnit unit = PimListGetValue_PimCoordinateUnit(values, i + 1);
    SCOPED_TRACE(rows[i].string);
    EXPECT_EQ(unit, rows[i].value);
    EXPECT_EQ(taken(PimCoordinateUnit_getString(unit)), rows[i].string);
    EXPECT_EQ(taken(PimCoordinateUnit_getSummary(unit)), rows[i].summary);
    EXPECT_EQ(PimCoordinateUnit_makeFromString(rows[i].string), unit);
  }
  // Values outside the range, above or below, are written as points, so the output is a name that
  // can be read back.
  EXPECT_EQ(taken(PimCoordinateUnit_getString(PimCoordinateUnit(3))), "\"points\"");
  EXPECT_EQ(taken(PimCoordinateUnit_getSummary(PimCoordinateUnit(-1))), "Points");
}

// Names must match exactly, including case. The numbers behind the units are not accepted, so "1"
// gives points and not pixels, and a name inside an object is not searched for.
TEST(PimCoordinateUnit, ReadsOnlyItsNames) {
  struct Case {
    const char *text;
    PimCoordinateUnit unit;
  } cases[] = {
      {"1", PimCoordinateUnit_Points},        {"2", PimCoordinateUnit_Points},
      {"\"pixels\"", PimCoordinateUnit_Pixels}, {"\"pim\"", PimCoordinateUnit_Pim},
      {"\"Pixels\"", PimCoordinateUnit_Points}, {"null", PimCoordinateUnit_Points},
      {"{\"unit\":\"pixels\"}", PimCoordinateUnit_Points}, {"not json", PimCoordinateUnit_Points},
  };
  for (const Case &c : cases) EXPECT_EQ(PimCoordinateUnit_makeFromString(c.text), c.unit) << c.text;
  EXPECT_EQ(PimCoordinateUnit_makeFromString(nullptr), PimCoordinateUnit_Points);
}

TEST(PimCoordinateUnit, OrdersAsUnsignedNumbers) {
  EXPECT_TRUE(PimCoordinateUnit_isLessThan(PimCoordinateUnit_Points, PimCoordinateUnit_Pim));
  EXPECT_FALSE(PimCoordinateUnit_isLessThan(PimCoordinateUnit_Pim, PimCoordinateUnit_Pim));
  // Compared as unsigned, -1 becomes a very large number and so comes after Pim, which is 2.
  EXPECT_TRUE(PimCoordinateUnit_isLessThan(PimCoordinateUnit_Pim, PimCoordinateUnit(-1)));
  EXPECT_TRUE(PimCoordinateUnit_areEqual(PimCoordinateUnit_Pixels, PimCoordinateUnit_Pixels));
  EXPECT_FALSE(PimCoordinateUnit_areEqual(PimCoordinateUnit_Pixels, PimCoordinateUnit_Pim));

  auto list = HELD_LIST(PimCoordinateUnit, {PimCoordinateUnit_Pim, PimCoordinateUnit_Points, PimCoordinateUnit_Pim});
  // Sorts in place by number: 2, 0, 2 becomes 0, 2, 2, and duplicates stay.
  PimListSort_PimCoordinateUnit(list);
  EXPECT_EQ(taken(PimList_PimCoordinateUnit_getString(list)), "[\"points\",\"pim\",\"pim\"]");
  auto same = HELD_LIST(PimCoordinateUnit, {PimCoordinateUnit_Points, PimCoordinateUnit_Pim, PimCoordinateUnit_Pim});
  EXPECT_TRUE(PimList_PimCoordinateUnit_areEqual(list, same));
}

TEST(PimCursor, AllowedValuesRoundTrip) {
  HeldList<PimList_PimCursor> values(PimCursor_getAllowedValues());
  const std::vector<Named> rows = {
      {0, "\"none\"", "No cursor"},       {1, "\"pointer\"", "Pointer"},
      {2, "\"crosshair\"", "Crosshair"},  {3, "\"hand-open\"", "Hand (open)"},
      {4, "\"hand-closed\"", "Hand (closed)"}, {5, "\"i-beam\"", "I-beam"},
      {6, "\"circle\"", "Circle"},
  };
  ASSERT_EQ(PimListGetCount_PimCursor(values), rows.size());
  for (uint64_t i = 0; i < rows.size(); ++i) {
    PimCursor cursor = PimListGetValue_PimCursor(values, i + 1);
    SCOPED_TRACE(rows[i].string);
    EXPECT_EQ(cursor, rows[i].value);
    EXPECT_EQ(taken(PimCursor_getString(cursor)), rows[i].string);
    EXPECT_EQ(taken(PimCursor_getSummary(cursor)), rows[i].summary);
    EXPECT_EQ(PimCursor_makeFromString(rows[i].string), cursor);
    // Only the value 0, no cursor, counts as not populated.
    EXPECT_EQ(PimCursor_isPopulated(cursor), i != 0);
  }
  // Just below the range, just above it (the last cursor is 6), and far away.
  for (int32_t outside : {-1, 7, 1000}) {
    EXPECT_EQ(taken(PimCursor_getString(PimCursor(outside))), "\"none\"") << outside;
    EXPECT_EQ(taken(PimCursor_getSummary(PimCursor(outside))), "No cursor") << outside;
  }
}

// As with units, case matters and neither a number nor a name inside an array is accepted.
TEST(PimCursor, ReadsExactNamesOnly) {
  struct Case {
    const char *text;
    PimCursor cursor;
  } cases[] = {
      {"\"hand-open\"", PimCursor_HandOpen}, {"\"Hand-Open\"", PimCursor_None}, {"\"HAND-OPEN\"", PimCursor_None},
      {"3", PimCursor_None},                {"\"i-beam\"", PimCursor_IBeam}, {"null", PimCursor_None},
      {"[\"circle\"]", PimCursor_None},
  };
  for (const Case &c : cases) EXPECT_EQ(PimCursor_makeFromString(c.text), c.cursor) << c.text;
}

TEST(PimCursor, ListRoundTrip) {
  // The unknown name keeps its place as "none" instead of being dropped, so later entries do not
  // move.
  HeldList<PimList_PimCursor> list(PimList_PimCursor_makeFromString("[\"crosshair\",\"bogus\",\"circle\"]"));
  EXPECT_EQ(taken(PimList_PimCursor_getString(list)), "[\"crosshair\",\"none\",\"circle\"]");
  EXPECT_EQ(taken(PimList_PimCursor_getSummary(list)),
            "List containing 3 items: <ul><li>Crosshair</li><li>No cursor</li><li>Circle</li></ul>");
}

// Levels have no fallback to 0: a number outside 0 to 2 is labelled "Unknown".
TEST(PimWindowLevel, Labels) {
  struct Case {
    int32_t level;
    const char *label;
  } cases[] = {{0, "Background"}, {1, "Normal"}, {2, "Floating"}, {3, "Unknown"}, {-1, "Unknown"}};
  for (const Case &c : cases) EXPECT_STREQ(PimWindowLevel_getLabel(PimWindowLevel(c.level)), c.label);
}

// Reads a property, checks its string form, and releases what it read.
struct ReadCase {
  const char *in;
  PimWindowPropertyType type;
  // May differ from the input, since defaults are filled in and keys of other kinds are left out.
  const char *out;
};

TEST(PimWindowProperty, ReadsTheFirstKeyPresentAndWritesItsKind) {
  // "First" refers to the reader's own order, not the order in the text: width comes before title
  // in the third row, yet the result is a title. A missing partner becomes 0 and a missing unit
  // becomes points, so "left" alone is a full position. For aspectRatioReset the key's presence is
  // enough; even false is written as true. A height or unit alone names no kind. 4294967298 is
  // 2^32 + 2, which leaves 2 in 32 bits.
  const ReadCase cases[] = {
      {"{\"title\":\"Hello\"}", PimWindowProperty_Title, "{\"title\":\"Hello\"}"},
      {"{\"title\":null}", PimWindowProperty_Title, "{\"title\":null}"},
      {"{\"width\":640,\"title\":\"T\"}", PimWindowProperty_Title, "{\"title\":\"T\"}"},
      {"{\"fullScreen\":true}", PimWindowProperty_FullScreen, "{\"fullScreen\":true,\"screen\":{\"type\":\"active\"}}"},
      {"{\"screen\":{\"type\":\"match-name\",\"name\":\"DELL\"},\"fullScreen\":false}", PimWindowProperty_FullScreen,
       "{\"fullScreen\":false,\"screen\":{\"type\":\"match-name\",\"name\":\"DELL\"}}"},
      {"{\"left\":10,\"top\":20,\"unit\":\"pixels\"}", PimWindowProperty_Position,
       "{\"left\":10,\"top\":20,\"unit\":\"pixels\"}"},
      {"{\"left\":-5}", PimWindowProperty_Position, "{\"left\":-5,\"top\":0,\"unit\":\"points\"}"},
      {"{\"width\":640}", PimWindowProperty_Size, "{\"width\":640,\"height\":0,\"unit\":\"points\"}"},
      {"{\"unit\":\"pim\",\"height\":480,\"width\":640}", PimWindowProperty_Size,
       "{\"width\":640,\"height\":480,\"unit\":\"pim\"}"},
      {"{\"aspectRatio\":1.5}", PimWindowProperty_AspectRatio, "{\"aspectRatio\":1.5}"},
      {"{\"aspectRatioReset\":false}", PimWindowProperty_AspectRatioReset, "{\"aspectRatioReset\":true}"},
      {"{\"resizable\":false}", PimWindowProperty_Resizable, "{\"resizable\":false}"},
      {"{\"cursor\":\"hand-closed\"}", PimWindowProperty_Cursor, "{\"cursor\":\"hand-closed\"}"},
      {"{\"cursor\":\"Hand-Closed\"}", PimWindowProperty_Cursor, "{\"cursor\":\"none\"}"},
      {"{\"level\":2}", PimWindowProperty_Level, "{\"level\":2}"},
      {"{\"level\":4294967298}", PimWindowProperty_Level, "{\"level\":2}"},  // kept in 32 bits
      {"{}", PimWindowProperty_Unknown, "{}"},
      {"{\"unit\":\"pixels\",\"height\":3}", PimWindowProperty_Unknown, "{}"},
      {"null", PimWindowProperty_Unknown, "{}"},
      {"[{\"title\":\"x\"}]", PimWindowProperty_Unknown, "{}"},
      {"\"title\"", PimWindowProperty_Unknown, "{}"},
      {"{\"title\":", PimWindowProperty_Unknown, "{}"},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.in);
    PimWindowProperty p = PimWindowProperty_makeFromString(c.in);
    // Texts in a property just read have no counted reference yet. Retaining the property takes
    // one, and the release at the end of the round frees them.
    PimWindowProperty_retain(p);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(taken(PimWindowProperty_getString(p)), c.out);
    // Reads the output as a second property with texts of its own, which need their own retain and
    // release.
    PimWindowProperty p2 = PimWindowProperty_makeFromString(c.out);
    PimWindowProperty_retain(p2);
    EXPECT_EQ(taken(PimWindowProperty_getString(p2)), c.out);  // the written form reads back as itself
    PimWindowProperty_release(p2);
    PimWindowProperty_release(p);
  }
}

// The values read here carry no title or screen name, so there is nothing to retain or release.
TEST(PimWindowProperty, FieldsOfTheKindOthersZero) {
  PimWindowProperty size = PimWindowProperty_makeFromString("{\"width\":640}");
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 0);
  EXPECT_EQ(size.unit, PimCoordinateUnit_Points);
  EXPECT_EQ(size.title, nullptr);
  EXPECT_EQ(size.screen.name, nullptr);

  PimWindowProperty position = PimWindowProperty_makeFromString("{\"left\":10,\"top\":20,\"unit\":\"pixels\"}");
  EXPECT_EQ(position.left, 10);
  EXPECT_EQ(position.top, 20);
  EXPECT_EQ(position.unit, PimCoordinateUnit_Pixels);

  // The unit is kept for every kind, though only position and size write it.
  PimWindowProperty ratio = PimWindowProperty_makeFromString("{\"unit\":\"pim\",\"aspectRatio\":2}");
  // The unit is stored although the written form of an aspect ratio leaves it out.
  EXPECT_EQ(ratio.unit, PimCoordinateUnit_Pim);
  EXPECT_EQ(ratio.aspectRatio, 2.0);

  // Without a screen, full screen goes to the active screen: a zero-filled screen value.
  PimWindowProperty full = PimWindowProperty_makeFromString("{\"fullScreen\":\"no\"}");
  // The text "no" gives 0; it does not count as true merely for not being empty.
  EXPECT_EQ(full.fullScreen, 0u);
  EXPECT_EQ(full.screen.type, PimScreenType_Active);
  EXPECT_EQ(full.screen.id, 0);
  EXPECT_EQ(full.screen.name, nullptr);

  // A null JSON value gives a property of unknown kind whose other fields can still be read as
  // zeros.
  PimWindowProperty none = PimWindowProperty_makeFromJson(nullptr);
  EXPECT_EQ(none.type, PimWindowProperty_Unknown);
  EXPECT_EQ(none.interaction.clickCount, 0);
  EXPECT_EQ(none.interaction.timestamp, 0.0);
}

TEST(PimWindowProperty, InteractionRoundTrips) {
  // Written with the keys in the writer's order and with fractions that binary numbers hold
  // exactly, so the output can be compared with this same text.
  const char *in =
      "{\"interaction\":{\"uuid\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16],\"position\":{\"x\":0.5,\"y\":-0.25},"
      "\"isPressed\":true,\"type\":\"press\",\"origin\":{\"x\":0.5,\"y\":-0.25},\"timestamp\":3.5,\"clickCount\":1}}";
  PimWindowProperty p = PimWindowProperty_makeFromString(in);
  EXPECT_EQ(p.type, PimWindowProperty_Interaction);
  EXPECT_EQ(p.interaction.type, PimInteractionType_Press);
  EXPECT_EQ(taken(PimWindowProperty_getString(p)), in);
  // The summary is the interaction's own, with no heading added.
  EXPECT_EQ(taken(PimWindowProperty_getSummary(p)), taken(PimInteraction_getSummary(p.interaction)));
}

TEST(PimWindowProperty, Summaries) {
  // The summaries show the defaults filled in by reading: a width alone gives "640x0 Points", and
  // full screen without a screen names the one with the active window. A null title appears as
  // empty quotes. Level 7 is kept but has no label, so it reads "Unknown".
  struct Case {
    const char *json, *summary;
  } cases[] = {
      {"{\"title\":\"Hello\"}", "Change Window Title: \"Hello\""},
      {"{\"title\":null}", "Change Window Title: \"\""},
      {"{\"fullScreen\":true}", "<div>Change to Fullscreen</div><div>The screen with the active window.</div>"},
      {"{\"fullScreen\":false,\"screen\":{\"type\":\"match-id\",\"id\":4}}",
       "<div>Change to Windowed</div><div>Screen #4</div>"},
      {"{\"left\":10,\"top\":20,\"unit\":\"pixels\"}", "Change Window Position: (10, 20) Pixels"},
      {"{\"width\":640,\"height\":480,\"unit\":\"pim\"}", "Change Window Size: 640x480 Pim Coordinates"},
      {"{\"width\":640}", "Change Window Size: 640x0 Points"},
      {"{\"aspectRatio\":1.5}", "Change Window Aspect Ratio: 1.5"},
      {"{\"aspectRatioReset\":0}", "Reset Window Aspect Ratio"},
      {"{\"resizable\":true}", "Enable Window Resizing"},
      {"{\"resizable\":false}", "Disable Window Resizing"},
      {"{\"cursor\":\"hand-open\"}", "Change mouse cursor to Hand (open)"},
      {"{\"level\":0}", "Change Window Level: Background"},
      {"{\"level\":7}", "Change Window Level: Unknown"},
      {"{}", "Unknown window property"},
      {"{\"foo\":1}", "Unknown window property"},
  };
  for (const Case &c : cases) {
    PimWindowProperty p = PimWindowProperty_makeFromString(c.json);
    // Takes the references to the title or screen name that the release after the check gives up.
    PimWindowProperty_retain(p);
    EXPECT_EQ(taken(PimWindowProperty_getSummary(p)), c.summary) << c.json;
    PimWindowProperty_release(p);
  }
  // A kind that reading never gives, set by hand, must be treated like the unknown kind.
  PimWindowProperty odd{};
  odd.type = PimWindowPropertyType(42);
  EXPECT_EQ(taken(PimWindowProperty_getSummary(odd)), "Unknown window property");
  EXPECT_EQ(taken(PimWindowProperty_getString(odd)), "{}");
}

// Follows the reference count of one title: 0 when made, 1 for the giver, 2 once the list has the
// property, 1 when the giver lets go, and 0 when the list is released, which frees it.
TEST(PimWindowProperty, HoldsItsTitleAfterTheGiverLetsGo) {
  // Taken before the title is made, so that the last line would show a title or list left behind.
  std::size_t live = PimHeap_getLiveCount();
  PimText title = PimText_make("Kept");
  PimText_retain(title);  // the port that gave the title
  PimWindowProperty p{};
  p.type = PimWindowProperty_Title;
  p.title = title;
  {
    // A description is created as a plain list of window properties; the holder's reference is the
    // one that ends with the block.
    HeldList<PimWindowDescription> description(PimListCreate_PimWindowProperty());
    // The list must take its own reference to the title here. Without it the giver's release below
    // would free a text the list still points to.
    PimWindowDescription_setProperty(description, p);
    PimText_release(title);  // the port moves on
    ASSERT_EQ(PimHeap_getReferenceCount(title), 1);
    EXPECT_EQ(taken(PimWindowDescription_getString(description)), "[{\"title\":\"Kept\"}]");
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

// Covers both kinds of text that a property can own here, a title and a screen name, next to
// properties that own none.
TEST(PimWindowProperty, ReadTextsAreFreedWithTheirList) {
  std::size_t live = PimHeap_getLiveCount();
  const char *text =
      "[{\"title\":\"A\"},{\"fullScreen\":true,\"screen\":{\"type\":\"match-name\",\"name\":\"LG\"}},"
      "{\"fullScreen\":true,\"screen\":{\"type\":\"primary\"}},{\"width\":1,\"height\":2}]";
  {
    HeldList<PimWindowDescription> description(PimWindowDescription_makeFromString(text));
    EXPECT_EQ(PimListGetCount_PimWindowProperty(description), 4u);
    HeldList<PimWindowDescription> copy(PimWindowDescription_copy(description));
    // The copy is a separate list but shares the title, so each list holds one reference. Both
    // holders leave with the block, which brings the count to 0.
    EXPECT_EQ(PimHeap_getReferenceCount(PimListGetValue_PimWindowProperty(description, 1).title), 2);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

// The filter gives a new list in the original order and leaves the description as it was, so the
// same one serves each row.
TEST(PimWindowProperty, PropertiesWithType) {
  std::size_t live = PimHeap_getLiveCount();
  {
    HeldList<PimWindowDescription> description(PimWindowDescription_makeFromString(
        "[{\"title\":\"A\"},{\"width\":1},{\"title\":\"B\"},{\"cursor\":\"circle\"},{\"title\":\"C\"}]"));
    struct Case {
      PimWindowPropertyType type;
      const char *out;
    } cases[] = {
        {PimWindowProperty_Title, "[{\"title\":\"A\"},{\"title\":\"B\"},{\"title\":\"C\"}]"},
        {PimWindowProperty_Size, "[{\"width\":1,\"height\":0,\"unit\":\"points\"}]"},
        {PimWindowProperty_Level, "[]"},
    };
    for (const Case &c : cases) {
      // The result belongs to the caller. Its holder releases it every round, along with its share
      // of the titles.
      HeldList<PimList_PimWindowProperty> matching(PimWindowProperty_getPropertiesWithType(description, c.type));
      EXPECT_EQ(taken(PimList_PimWindowProperty_getString(matching)), c.out);
    }
    HeldList<PimList_PimWindowProperty> fromNone(
        PimWindowProperty_getPropertiesWithType(nullptr, PimWindowProperty_Title));
    // A null description gives an empty list and not null, the same as when nothing matches.
    ASSERT_NE(fromNone.get(), nullptr);
    EXPECT_EQ(PimListGetCount_PimWindowProperty(fromNone), 0u);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST(PimWindowDescription, CopyAppendAndForms) {
  std::size_t live = PimHeap_getLiveCount();
  {
    // Copying nothing gives a new empty list, so a caller can add to the result without a check.
    HeldList<PimWindowDescription> empty(PimWindowDescription_copy(nullptr));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(taken(PimWindowDescription_getString(empty)), "[]");
    EXPECT_EQ(taken(PimWindowDescription_getSummary(empty)), "Empty list");

    HeldList<PimWindowDescription> input(
        PimWindowDescription_makeFromString("[{\"title\":\"A\"},{\"width\":1,\"height\":2}]"));
    // Appending to the copy must not show in the input, which is why the input is written out
    // again after the change.
    HeldList<PimWindowDescription> extended(PimWindowDescription_copy(input));
    PimWindowProperty reset{};
    reset.type = PimWindowProperty_AspectRatioReset;
    PimWindowDescription_setProperty(extended, reset);
    EXPECT_EQ(taken(PimWindowDescription_getString(input)),
              "[{\"title\":\"A\"},{\"width\":1,\"height\":2,\"unit\":\"points\"}]");
    EXPECT_EQ(taken(PimWindowDescription_getString(extended)),
              "[{\"title\":\"A\"},{\"width\":1,\"height\":2,\"unit\":\"points\"},{\"aspectRatioReset\":true}]");
    EXPECT_EQ(taken(PimWindowDescription_getSummary(extended)),
              "List containing 3 items: <ul><li>Change Window Title: \"A\"</li><li>Change Window Size: 1x2 "
              "Points</li><li>Reset Window Aspect Ratio</li></ul>");
    // Returns the very same list, so it must not get a second release of its own.
    EXPECT_EQ(PimWindowDescription_getWindowProperties(extended), extended.get());

    PimWindowDescription_setProperty(nullptr, reset);  // nothing to append to
    // A null description and an empty one stay apart in text: null is written as "null" and read
    // back as null, while the empty list is written as "[]".
    EXPECT_EQ(taken(PimWindowDescription_getString(nullptr)), "null");
    EXPECT_EQ(PimWindowDescription_makeFromString("null"), nullptr);
    // Reading from a null list gives a property of unknown kind, so the call needs no check
    // beforehand.
    EXPECT_EQ(PimListGetValue_PimWindowProperty(nullptr, 1).type, PimWindowProperty_Unknown);
  }
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST(PimWindowTypes, MetadataIsJson) {
  struct Case {
    const char *details, *title;
  } cases[] = {
      {PimCoordinateUnit__moduleDetails, "Coordinate Unit"}, {PimCursor__moduleDetails, "Cursor"},
      {PimWindowProperty__moduleDetails, "Window Property"}, {PimWindowDescription__moduleDetails, "Window Description"},
      {PimList_PimWindowProperty__moduleDetails, "List of PimWindowProperty elements"},
  };
  for (const Case &c : cases) {
    // Parsing shows that the details are valid JSON; only the title is compared.
    json_object *js = json_tokener_parse(c.details);
    json_object *title = nullptr;
    // The title found here is borrowed from the parsed object, so it is read before that object is
    // released and is not released itself. The test stops if it is missing, as the next line needs
    // it.
    ASSERT_TRUE(json_object_object_get_ex(js, "title", &title)) << c.details;
    EXPECT_STREQ(json_object_get_string(title), c.title);
    json_object_put(js);
  }
}

}  // namespace
