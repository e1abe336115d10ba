// The general-purpose node classes, called as the composition calls them.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "composition/PimPublishedPortNodes.h"
#include "node/pim.data/pim.data.h"
#include "node/pim.event/pim.event.h"
#include "node/pim.list/pim.list.h"
#include "node/pim.math/pim.math.h"
#include "node/pim.noise/pim.noise.h"
#include "node/pim.point/pim.point.h"
#include "node/pim.select/pim.select.h"
#include "platform/base/PimHeap.h"

namespace {

// Gives a member of a JSON object as JSON text, so a string keeps its quotes: a title comes back
// as "\"Divide\"", not as Divide. A missing key gives "(none)".
std::string member(const char *json, const char *key) {
  json_object *object = json_tokener_parse(json);
  json_object *value = nullptr;
  // The serialised text belongs to the JSON object, so it is copied into a std::string before
  // json_object_put() frees it.
  std::string text = json_object_object_get_ex(object, key, &value)
                         ? json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN)
                         : "(none)";
  json_object_put(object);
  return text;
}

}  // namespace

TEST(PimNodeClasses, MetadataNamesTitleVersionAndKeywords) {
  struct Case {
    const char *details, *title, *version, *firstKeyword;
  } cases[] = {
      {pim_event_fireOnDisplayRefresh__moduleDetails, "\"Fire on Display Refresh\"", "\"1.0.0\"", "frame"},
      {pim_event_fireOnReload__moduleDetails, "\"Fire on Live-Editing Reload\"", "\"1.0.0\"", nullptr},
      {pim_event_fireOnStart__moduleDetails, "\"Fire on Start\"", "\"1.0.0\"", "begin"},
      {pim_event_spinOffEvent2__moduleDetails, "\"Spin Off Event\"", "\"1.0.0\"", "scatter"},
      {pim_event_allowChanges2_PimInteger__moduleDetails, "\"Allow Changes\"", "\"2.0.0\"", "pulse"},
      {pim_event_allowFirstValue_PimReal__moduleDetails, "\"Allow First Value\"", "\"1.0.0\"", "filter"},
      {pim_data_summarize_PimReal__moduleDetails, "\"Summarize Value\"", "\"1.0.1\"", "convert"},
      {pim_data_isGreaterThan_PimReal__moduleDetails, "\"Is Greater Than\"", "\"1.0.0\"", "large"},
      {pim_data_hold2_PimInteger__moduleDetails, "\"Hold Value\"", "\"3.0.0\"", "store"},
      {pim_math_divide_PimReal__moduleDetails, "\"Divide\"", "\"2.0.0\"", "quotient"},
      {pim_math_multiply_PimReal__moduleDetails, "\"Multiply\"", "\"2.1.0\"", "product"},
      {pim_math_round__moduleDetails, "\"Round\"", "\"2.0.0\"", "near"},
      {pim_select_in_boolean_PimReal__moduleDetails, "\"Select Input (Boolean)\"", "\"2.0.0\"", "switch"},
      {pim_select_latest_2_PimInteger__moduleDetails, "\"Select Latest (2)\"", "\"1.0.0\"", "coalesce"},
      {pim_point_make_PimPoint2d__moduleDetails, "\"Make 2D Point\"", "\"2.0.0\"", "xy"},
      {pim_noise_random_PimReal__moduleDetails, "\"Make Random Value\"", "\"1.0.0\"", "uncorrelated"},
  };
  // The expected titles and versions carry JSON quotes, to match what member() returns.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(member(c.details, "title"), c.title);
    EXPECT_EQ(member(c.details, "version"), c.version);
    std::string keywords = member(c.details, "keywords");
    // The array's text must begin with this keyword, as in ["frame"; the keywords after it aren't
    // checked here. A null means that the array is empty.
    if (c.firstKeyword) EXPECT_EQ(keywords.find(std::string("[\"") + c.firstKeyword + "\""), 0u) << keywords;
    else EXPECT_EQ(keywords, "[]");
    EXPECT_NE(member(c.details, "node"), "(none)");
  }
  // Compared as a whole string, so the order of the keys counts as well as their values.
  EXPECT_EQ(member(pim_event_fireOnReload__moduleDetails, "node"), R"({"exampleCompositions":[],"isDeprecated":true})");
  EXPECT_EQ(member(pim_event_fireOnDisplayRefresh__moduleDetails, "dependencies"), R"(["PimDisplayRefresh"])");
  EXPECT_EQ(member(pim_data_summarize_PimReal__moduleDetails, "dependencies"), R"(["PimTextHtml"])");
  EXPECT_EQ(member(pim_math_multiply_PimReal__moduleDetails, "genericTypes"),
            R"({"PimReal":{"defaultType":"PimReal","compatibleTypes":["PimInteger","PimReal","PimPoint2d","PimPoint3d","PimPoint4d"]}})");
  EXPECT_EQ(member(pim_math_multiply_PimReal__moduleDetails, "keywords"),
            R"(["product","times","*","•","×","x","arithmetic","calculate","component-wise","element-wise","entrywise","Hadamard product","Schur product","array","vector"])");
  // These nodes carry an empty JSON object, with no title or version to look up.
  for (const char *generated : {pim_list_make_1_PimLayer__moduleDetails, pim_list_make_2_PimLayer__moduleDetails,
                                pim_list_make_2_PimReal__moduleDetails, pim_in_1_AudioGain_PimReal__moduleDetails,
                                pim_out_0__moduleDetails})
    EXPECT_STREQ(generated, "{}");
}

TEST(PimNodeClasses, AllowChangesPassesTheFirstValueAndEachChange) {
  // The node keeps its state between calls in this context, which is passed by address each time.
  auto *context = pim_event_allowChanges2_PimInteger__nodeInstanceInit();
  PimRetain(context);
  std::vector<bool> passed;
  // The first 0 must pass although nothing has changed yet. The second 5 passes because it is
  // compared with the 7 just before it, not with every value seen so far.
  for (PimInteger value : {0, 0, 5, 7, 5, 5}) {
    // No input is -1, so finding it afterwards shows that the output isn't written without an
    // event.
    PimInteger out = -1;
    bool event = false;
    pim_event_allowChanges2_PimInteger__nodeInstanceEvent(&context, value, true, &out, &event);
    passed.push_back(event);
    if (event) EXPECT_EQ(out, value);
    else EXPECT_EQ(out, -1);
  }
  EXPECT_EQ(passed, (std::vector<bool>{true, false, true, true, true, false}));
  // Fini comes before the release, while the context it works on still exists.
  pim_event_allowChanges2_PimInteger__nodeInstanceFini(&context);
  PimRelease(context);
}

TEST(PimNodeClasses, AllowFirstValuePassesOnceUntilReset) {
  uint64_t *received = pim_event_allowFirstValue_PimReal__nodeInstanceInit();
  PimRetain(received);
  // Value 1 passes and 2 is blocked. Step 3 only resets: its value has no event and doesn't pass.
  // Then 4 passes. In step 5 the reset and the value arrive together, and the reset counts first,
  // so 5 passes too and 6 is blocked.
  struct Step {
    double value;
    bool valueEvent, resetEvent, passes;
  } steps[] = {{1, true, false, true}, {2, true, false, false}, {3, false, true, false},
               {4, true, false, true}, {5, true, true, true},   {6, true, false, false}};
  for (const Step &s : steps) {
    double out = 0;
    bool event = false;
    pim_event_allowFirstValue_PimReal__nodeInstanceEvent(&received, s.value, s.valueEvent, s.resetEvent, &out, &event);
    EXPECT_EQ(event, s.passes) << s.value;
    if (s.passes) EXPECT_EQ(out, s.value);
  }
  PimRelease(received);
}

TEST(PimNodeClasses, FireOnStartFiresAtTheFirstTriggerStartOnly) {
  // Static because the lambdas below capture nothing and can reach only such a variable. It is set
  // to 0 separately, so that a repeated run starts afresh.
  static int fired;
  fired = 0;
  bool *hasStarted = pim_event_fireOnStart__nodeInstanceInit();
  PimRetain(hasStarted);
  for (int i = 0; i < 3; ++i) pim_event_fireOnStart__nodeInstanceTriggerStart(&hasStarted, [] { ++fired; });
  EXPECT_EQ(fired, 1);
  void *reload = pim_event_fireOnReload__nodeInstanceInit();
  // This node keeps no state, so there is nothing to retain or release for it.
  EXPECT_EQ(reload, nullptr);
  for (int i = 0; i < 2; ++i) pim_event_fireOnReload__nodeInstanceTriggerStart(&reload, [] { ++fired; });
  // One from the start node and two from the reload node, which fires at each trigger start.
  EXPECT_EQ(fired, 3);
  PimRelease(hasStarted);
}

TEST(PimNodeClasses, DataAndMath) {
  // 7 is neither result, so a node that left its output alone would be noticed.
  PimBoolean greater = 7;
  pim_data_isGreaterThan_PimReal__nodeEvent(1, 1, &greater);
  EXPECT_EQ(greater, 0u);
  pim_data_isGreaterThan_PimReal__nodeEvent(1.000001, 1, &greater);
  EXPECT_EQ(greater, 1u);
  // Every ordered comparison with NaN is false.
  pim_data_isGreaterThan_PimReal__nodeEvent(NAN, 1, &greater);
  EXPECT_EQ(greater, 0u);

  PimInteger held = 3;
  // The new value comes with an event, but without the first argument it isn't taken up: 3 stays
  // held.
  pim_data_hold2_PimInteger__nodeEvent(false, 9, true, &held);
  EXPECT_EQ(held, 3);
  pim_data_hold2_PimInteger__nodeEvent(true, 9, true, &held);
  EXPECT_EQ(held, 9);

  PimReal quotient = 0;
  pim_math_divide_PimReal__nodeEvent(1, 0, &quotient);
  // Dividing by zero isn't treated as an error; floating-point rules give infinity.
  EXPECT_EQ(quotient, std::numeric_limits<double>::infinity());
  pim_math_divide_PimReal__nodeEvent(1, 4, &quotient);
  EXPECT_EQ(quotient, 0.25);

  PimInteger rounded = 0;
  // Halves round away from zero, so -2.5 becomes -3, not -2.
  for (auto [real, expected] : std::vector<std::pair<double, PimInteger>>{{2.5, 3}, {-2.5, -3}, {2.4, 2}, {-0.4, 0}}) {
    pim_math_round__nodeEvent(real, &rounded);
    EXPECT_EQ(rounded, expected) << real;
  }

  PimReal product = 0;
  // A null list counts as empty, and the product of no factors is 1. The empty list below gives
  // the same.
  pim_math_multiply_PimReal__nodeEvent(nullptr, &product);
  EXPECT_EQ(product, 1);
  PimList_PimReal values = PimListCreate_PimReal();
  PimList_PimReal_retain(values);
  pim_math_multiply_PimReal__nodeEvent(values, &product);
  EXPECT_EQ(product, 1);
  // 2 * 3 * 0.5 is exactly 3 in binary floating point, so the result can be compared without a
  // tolerance.
  for (double v : {2.0, 3.0, 0.5}) PimListAppendValue_PimReal(values, v);
  pim_math_multiply_PimReal__nodeEvent(values, &product);
  EXPECT_EQ(product, 3);
  PimList_PimReal_release(values);

  PimText summary = nullptr;
  // The sum is 0.30000000000000004 as a double; the summary shows fewer digits and so reads 0.3.
  pim_data_summarize_PimReal__nodeEvent(0.1 + 0.2, &summary);
  EXPECT_STREQ(summary, "0.3");
  // Taking a reference and giving it back lets the heap free the text.
  PimText_retain(summary);
  PimText_release(summary);
}

TEST(PimNodeClasses, Selection) {
  struct Case {
    // The input chosen by which gives both the value and the event. In the first row input 0 is
    // chosen without an event: its value 1 is still written, and the other input's event is
    // disregarded.
    PimBoolean which;
    bool falseEvent, trueEvent;
    double out;
    bool outEvent;
  } cases[] = {{0, false, true, 1, false}, {0, true, false, 1, true}, {1, true, false, 2, false}, {1, false, true, 2, true}};
  for (const Case &c : cases) {
    double out = 0;
    bool event = false;
    pim_select_in_boolean_PimReal__nodeEvent(c.which, 1, c.falseEvent, 2, c.trueEvent, &out, &event);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(event, c.outEvent);
  }
  // Not reset between the rows below, so the last row, with no event at all, expects the 1 that
  // the row before it left. When both inputs have events the first one wins.
  PimInteger latest = 0;
  for (auto [one, two, expected] : std::vector<std::tuple<bool, bool, PimInteger>>{
           {true, true, 1}, {false, true, 2}, {true, false, 1}, {false, false, 1}}) {
    pim_select_latest_2_PimInteger__nodeEvent(1, one, 2, two, &latest);
    EXPECT_EQ(latest, expected) << one << two;
  }
}

TEST(PimNodeClasses, MakingValues) {
  PimPoint2d point{};
  pim_point_make_PimPoint2d__nodeEvent(0.1, -2, &point);
  // The point holds floats, and 0.1f differs from the double 0.1, so the expected value is a float
  // as well.
  EXPECT_EQ(point.x, 0.1f);
  EXPECT_EQ(point.y, -2.f);

  // The values are random, so many are drawn and only the range is checked, both ends included.
  for (int i = 0; i < 200; ++i) {
    PimReal value = 0;
    pim_noise_random_PimReal__nodeEvent(-0.7, 0.7, &value);
    EXPECT_GE(value, -0.7);
    EXPECT_LE(value, 0.7);
    // With equal bounds only one value is possible.
    pim_noise_random_PimReal__nodeEvent(5, 5, &value);
    EXPECT_EQ(value, 5);
  }

  PimList_PimReal reals = nullptr;
  bool event = false;
  // The second item has no event, yet its value 145 is still put into the list.
  pim_list_make_2_PimReal__nodeEvent(1, true, 145, false, &reals, &event);
  PimList_PimReal_retain(reals);
  char *text = PimList_PimReal_getString(reals);
  EXPECT_STREQ(text, "[1.0,145.0]");
  // The string belongs to the caller and is freed with free().
  std::free(text);
  EXPECT_FALSE(event);  // the composition decides the list's event
  PimList_PimReal_release(reals);

  PimLayer layer = PimLayer_make(3);
  PimLayer_retain(layer);
  PimList_PimLayer layers = nullptr;
  // A null layer takes a place in the list like any other item, so the count is 2.
  pim_list_make_2_PimLayer__nodeEvent(layer, true, nullptr, false, &layers, &event);
  PimList_PimLayer_retain(layers);
  EXPECT_EQ(PimListGetCount_PimLayer(layers), 2u);
  // One reference is the test's own, the other the list's. Releasing the list gives its reference
  // back, which leaves 1.
  EXPECT_EQ(PimHeap_getReferenceCount(layer), 2);  // the list holds its items
  PimList_PimLayer_release(layers);
  EXPECT_EQ(PimHeap_getReferenceCount(layer), 1);
  // The old list has been released, so the variable can take the new one without losing a
  // reference.
  pim_list_make_1_PimLayer__nodeEvent(layer, true, &layers, &event);
  PimList_PimLayer_retain(layers);
  EXPECT_EQ(PimListGetCount_PimLayer(layers), 1u);
  PimList_PimLayer_release(layers);
  PimLayer_release(layer);
}

TEST(PimNodeClasses, PublishedInputPassesOnlyWithAnEvent) {
  PimReal out = 0;
  bool event = false;
  // Without an event the output keeps the 0 it had, although 0.8 is offered.
  pim_in_1_AudioGain_PimReal__nodeEvent(0.8, false, &out, &event);
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(event);
  pim_in_1_AudioGain_PimReal__nodeEvent(0.8, true, &out, &event);
  EXPECT_EQ(out, 0.8);
  EXPECT_TRUE(event);
}
