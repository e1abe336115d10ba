// Audio sample buffers and device descriptions: JSON and string forms, summaries, comparison,
// and what their lists hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimAudioInputDevice.h"
#include "type/PimAudioOutputDevice.h"
#include "type/PimAudioSamples.h"
#include "type/list/PimList_PimAudioInputDevice.h"
#include "type/list/PimList_PimAudioOutputDevice.h"
#include "type/list/PimList_PimAudioSamples.h"

using pim::typetest::jsonText;
using pim::typetest::taken;

namespace {

// A value's heap parts held for the scope.
template <class T, void (*Retain)(T), void (*Release)(T)>
using Held = pim::Held<T, pim::CountedBy<Retain, Release>>;
using HeldSamples = Held<PimAudioSamples, PimAudioSamples_retain, PimAudioSamples_release>;
using HeldInput = Held<PimAudioInputDevice, PimAudioInputDevice_retain, PimAudioInputDevice_release>;
using HeldOutput = Held<PimAudioOutputDevice, PimAudioOutputDevice_retain, PimAudioOutputDevice_release>;

// Held keeps one reference on the parsed value's heap parts until the end of the scope. The list
// test below counts on it being exactly one.
HeldSamples heldSamples(const char *json) { return HeldSamples(PimAudioSamples_makeFromString(json)); }
HeldInput heldInput(const char *json) { return HeldInput(PimAudioInputDevice_makeFromString(json)); }
HeldOutput heldOutput(const char *json) { return HeldOutput(PimAudioOutputDevice_makeFromString(json)); }

}  // namespace

// The rate goes in as the integer 44100 and comes out as 44100.0, because it is stored as a
// floating-point number. Both samples are exact binary fractions, so plain equality holds.
TEST(PimAudioSamples, JsonRoundTrip) {
  auto s = heldSamples("{\"samples\":[0.5,-0.25],\"samplesPerSecond\":44100}");
  // This stops the test on a wrong count, since the next lines index the buffer and would read
  // past the end of a shorter one.
  ASSERT_EQ(s->sampleCount, 2);
  EXPECT_EQ(s->samples[0], 0.5);
  EXPECT_EQ(s->samples[1], -0.25);
  EXPECT_EQ(s->samplesPerSecond, 44100);
  EXPECT_EQ(taken(PimAudioSamples_getString(s)), "{\"samples\":[0.5,-0.25],\"samplesPerSecond\":44100.0}");
  // The summary gives the rate in thousands: 44100 / 1000 = 44.1 kHz.
  EXPECT_EQ(taken(PimAudioSamples_getSummary(s)), "2 samples @ 44.1 kHz");
}

TEST(PimAudioSamples, MissingOrEmptyPartsReadAsNothing) {
  // The parts are read independently: an empty sample list still keeps its rate of 48000, and
  // samples without a rate get rate 0. A wrong type for the samples, or JSON that is no object,
  // reads as nothing instead of failing.
  struct {
    const char *json;
    double rate;
  } cases[] = {{"{\"samples\":[],\"samplesPerSecond\":48000}", 48000}, {"{\"samples\":[1]}", 0}, {"null", 0},
               {"{\"samples\":\"nope\"}", 0}, {"[1,2]", 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.json);
    auto s = heldSamples(c.json);
    EXPECT_EQ(s->samplesPerSecond, c.rate);
    // The one case with a usable sample is picked out by its exact text, so a change to that text
    // in the table has to be made here too.
    if (std::string(c.json) == "{\"samples\":[1]}") {
      EXPECT_EQ(s->sampleCount, 1);
    } else {
      EXPECT_EQ(s->sampleCount, 0);
      // No samples means a null pointer, not a zero-length block, so there is nothing to retain or
      // release.
      EXPECT_EQ(s->samples, nullptr);
    }
  }
}

// isEmpty judges how loud the samples are, while isPopulated asks only whether there are some.
// Three samples of at most 0.00009 in size are therefore both empty and populated. A single sample
// of 0.0001 is enough to make the buffer not empty, which puts the limit above 0.00009 and no
// higher than 0.0001.
TEST(PimAudioSamples, EmptinessThreshold) {
  PimAudioSamples none{0, nullptr, 0};
  EXPECT_TRUE(PimAudioSamples_isEmpty(none));
  EXPECT_FALSE(PimAudioSamples_isPopulated(none));
  auto quiet = heldSamples("{\"samples\":[0.00009,-0.00009,0]}");
  EXPECT_TRUE(PimAudioSamples_isEmpty(quiet));
  EXPECT_TRUE(PimAudioSamples_isPopulated(quiet));
  auto audible = heldSamples("{\"samples\":[0,0.0001]}");
  EXPECT_FALSE(PimAudioSamples_isEmpty(audible));
}

TEST(PimAudioSamples, AllocRegistersAnUnheldBuffer) {
  // A new buffer is registered with a count of 0, so the caller has to retain it before a release
  // can dispose of it. The count goes 0, 1, and then the release frees the block.
  PimAudioSamples s = PimAudioSamples_alloc(PimAudioSamples_bufferSize);
  ASSERT_NE(s.samples, nullptr);
  EXPECT_EQ(s.sampleCount, 512);
  EXPECT_EQ(PimHeap_getReferenceCount(s.samples), 0);
  PimAudioSamples_retain(s);
  EXPECT_EQ(PimHeap_getReferenceCount(s.samples), 1);
  PimAudioSamples_release(s);
  // The pointer dangles from here on: its address may be looked up in the heap's records, but the
  // samples must not be read.
  EXPECT_FALSE(PimHeap_isLive(s.samples));
  // A negative count is treated as a request for no samples, giving count 0 and a null pointer.
  PimAudioSamples nothing = PimAudioSamples_alloc(-3);
  EXPECT_EQ(nothing.sampleCount, 0);
  EXPECT_EQ(nothing.samples, nullptr);
}

// A missing string is null and is left out of the JSON, but an empty one is kept and written back
// as "". A missing id reads as -1 and a missing channel count as 0, and neither is written.
TEST(PimAudioDevice, JsonKeepsOnlyWhatIsSet) {
  auto d = heldInput("{\"modelUid\":\"\",\"name\":\"Mic\"}");
  EXPECT_EQ(d->id, -1);
  ASSERT_NE(d->modelUid, nullptr);
  EXPECT_STREQ(d->modelUid, "");
  EXPECT_STREQ(d->name, "Mic");
  EXPECT_EQ(d->channelCount, 0);
  EXPECT_EQ(taken(PimAudioInputDevice_getString(d)), "{\"modelUid\":\"\",\"name\":\"Mic\"}");
  // An empty model counts as none here, so the device is described by its name alone, although the
  // JSON above still carries the empty string.
  EXPECT_EQ(taken(PimAudioInputDevice_getSummary(d)), "The first audio input device whose name contains \"Mic\"");

  auto full = heldOutput("{\"id\":3,\"modelUid\":7,\"name\":\"Out\",\"channelCount\":2}");
  EXPECT_EQ(full->modelUid, nullptr);  // not a string
  EXPECT_EQ(taken(PimAudioOutputDevice_getString(full)), "{\"id\":3,\"name\":\"Out\",\"channelCount\":2}");

  // Null text gives the same defaults as an object with no keys, and the value's JSON is an empty
  // object, not null.
  auto none = heldInput(nullptr);
  EXPECT_EQ(none->id, -1);
  EXPECT_EQ(jsonText(PimAudioInputDevice_getJson(none)), "{}");
}

TEST(PimAudioDevice, Summaries) {
  // The rows walk through what describes a device: an id comes first, then model and name
  // together, then either one alone, and otherwise the default device. Extra details follow an id
  // on lines of their own. The short summary prefers the name, even over an id, as the third row
  // shows with "N" and not "Device #2". Empty strings count as missing.
  struct {
    const char *json;
    const char *input;
    const char *output;
    const char *shortSummary;
  } cases[] = {
      {"{}", "The default audio input device", "The default audio output device", "Default"},
      {"{\"id\":2}", "Audio input device #2", "Audio output device #2", "Device #2"},
      {"{\"id\":2,\"modelUid\":\"M\",\"name\":\"N\",\"channelCount\":4}",
       "Audio input device #2<br>Name: \"N\"<br>Model: \"M\"<br>4 input channels",
       "Audio output device #2<br>Name: \"N\"<br>Model: \"M\"<br>4 output channels", "N"},
      {"{\"modelUid\":\"M\"}", "The first audio input device whose model contains \"M\"",
       "The first audio output device whose model contains \"M\"", "M"},
      {"{\"modelUid\":\"M\",\"name\":\"N\"}", "The first audio input device of the same model as \"N\"",
       "The first audio output device of the same model as \"N\"", "N"},
      {"{\"modelUid\":\"\",\"name\":\"\"}", "The default audio input device", "The default audio output device",
       "Default"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.json);
    auto in = heldInput(c.json);
    auto out = heldOutput(c.json);
    EXPECT_EQ(taken(PimAudioInputDevice_getSummary(in)), c.input);
    EXPECT_EQ(taken(PimAudioOutputDevice_getSummary(out)), c.output);
    EXPECT_EQ(taken(PimAudioInputDevice_getShortSummary(in)), c.shortSummary);
    EXPECT_EQ(taken(PimAudioOutputDevice_getShortSummary(out)), c.shortSummary);
  }
}

// The first two devices differ only in channel count, which is enough to make them unequal. In the
// ordering, id 2 comes before id 5 although name "Z" sorts after "A", so the id is compared before
// the name.
TEST(PimAudioDevice, EqualityAndOrder) {
  auto a = heldInput("{\"id\":2,\"name\":\"Z\",\"channelCount\":1}");
  auto b = heldInput("{\"id\":2,\"name\":\"Z\",\"channelCount\":2}");
  auto c = heldInput("{\"id\":5,\"name\":\"A\",\"channelCount\":1}");
  auto a2 = heldInput("{\"id\":2,\"name\":\"Z\",\"channelCount\":1}");
  EXPECT_FALSE(PimAudioInputDevice_areEqual(a, b));
  EXPECT_TRUE(PimAudioInputDevice_areEqual(a, a2));
  EXPECT_TRUE(PimAudioInputDevice_isLessThan(a, c));
  EXPECT_FALSE(PimAudioInputDevice_isLessThan(c, a));
  auto missing = heldInput("{}");
  auto missing2 = heldInput("{}");
  EXPECT_TRUE(PimAudioInputDevice_areEqual(missing, missing2));
  // Null and empty names are different values to areEqual, though the summaries treat them alike.
  auto emptyName = heldInput("{\"name\":\"\"}");
  EXPECT_FALSE(PimAudioInputDevice_areEqual(missing, emptyName));
}

TEST(PimAudioLists, HoldTheirElementsHeapParts) {
  auto d = heldInput("{\"id\":1,\"modelUid\":\"M\",\"name\":\"N\",\"channelCount\":2}");
  PimList_PimAudioInputDevice devices = PimListCreate_PimAudioInputDevice();
  // The list is retained so that the release below is its last one and makes it let go of its
  // elements.
  PimList_PimAudioInputDevice_retain(devices);
  PimListAppendValue_PimAudioInputDevice(devices, d);
  // One reference belongs to the scope's holder and one to the list. Releasing the list brings the
  // count back to 1.
  EXPECT_EQ(PimHeap_getReferenceCount(d->name), 2);
  EXPECT_EQ(PimHeap_getReferenceCount(d->modelUid), 2);
  EXPECT_EQ(taken(PimList_PimAudioInputDevice_getString(devices)),
            "[{\"id\":1,\"modelUid\":\"M\",\"name\":\"N\",\"channelCount\":2}]");
  PimList_PimAudioInputDevice_release(devices);
  EXPECT_EQ(PimHeap_getReferenceCount(d->name), 1);

  // Nobody holds this buffer but the list, so it must disappear together with the list.
  PimAudioSamples s = PimAudioSamples_alloc(4);
  PimList_PimAudioSamples channels = PimListCreate_PimAudioSamples();
  PimList_PimAudioSamples_retain(channels);
  PimListAppendValue_PimAudioSamples(channels, s);
  EXPECT_EQ(PimHeap_getReferenceCount(s.samples), 1);
  PimList_PimAudioSamples_release(channels);
  EXPECT_FALSE(PimHeap_isLive(s.samples));
  // A lookup in an empty list gives the default: no samples.
  EXPECT_EQ(PimListGetValue_PimAudioSamples(nullptr, 1).samples, nullptr);
  // The default device has id -1, the same as one read without an id, and not the 0 of a zeroed
  // struct.
  EXPECT_EQ(PimListGetValue_PimAudioOutputDevice(nullptr, 1).id, -1);
}

TEST(PimAudioTypes, ModuleDetailsParse) {
  for (const char *details : {PimAudioSamples__moduleDetails, PimAudioInputDevice__moduleDetails,
                              PimAudioOutputDevice__moduleDetails}) {
    // json-c returns null for text it can't parse, so this catches a broken quote or bracket in
    // the embedded description. The parsed object is then given back with json_object_put.
    json_object *js = json_tokener_parse(details);
    ASSERT_NE(js, nullptr) << details;
    json_object_put(js);
  }
  EXPECT_NE(std::string(PimAudioSamples__moduleDetails).find("\"title\" : \"Audio Samples\""), std::string::npos);
  EXPECT_NE(std::string(PimAudioOutputDevice__moduleDetails).find("Information about an audio output device."),
            std::string::npos);
}
