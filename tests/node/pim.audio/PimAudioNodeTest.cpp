// The mix and loudness node classes and the engine's output mixer, without any device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "node/pim.audio/PimAudioMixer.h"
#include "node/pim.audio/pim.audio.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"

namespace {

// The buffer comes back with no reference held, so whoever receives it must retain it or put it in
// a list that does.
PimAudioSamples samplesOf(std::vector<double> values, double rate = 48000) {
  PimAudioSamples s = PimAudioSamples_alloc(static_cast<PimInteger>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) s.samples[i] = values[i];
  s.samplesPerSecond = rate;
  return s;
}

PimAudioSamples constant(int64_t count, double value) { return samplesOf(std::vector<double>(count, value)); }

// A new list of the channels, retained once (as the mixer takes it over).
PimList_PimAudioSamples channelsOf(std::initializer_list<PimAudioSamples> channels) {
  PimList_PimAudioSamples list = PimListCreate_PimAudioSamples();
  PimList_PimAudioSamples_retain(list);
  // Appending takes a reference on each buffer, so releasing the list frees those that nobody else
  // holds.
  for (PimAudioSamples s : channels) PimListAppendValue_PimAudioSamples(list, s);
  return list;
}

using Mixed = pim::Held<PimAudioSamples, pim::CountedBy<PimAudioSamples_retain, PimAudioSamples_release>>;

Mixed mix(std::initializer_list<PimAudioSamples> channels) {
  PimList_PimAudioSamples list = channelsOf(channels);
  PimAudioSamples mixed{0, nullptr, 0};
  pim_audio_mix__nodeEvent(list, &mixed);
  Mixed m(mixed);
  // The list goes only after the event has read the channels it keeps alive.
  PimList_PimAudioSamples_release(list);
  return m;
}

double loudnessOf(PimAudioSamples s) {
  // No case expects -1, so an event that left its output unwritten would fail the comparison.
  double l = -1;
  pim_audio_analyze_loudness__nodeEvent(s, &l);
  return l;
}

}  // namespace

// Sample 99 is 99 + 0.5. At 100 the short channel has ended and the ramp is alone. The ramp's
// second half is ignored.
TEST(PimAudioMix, SumsTheFirst512SamplesOfEachChannel) {
  std::vector<double> ramp(1024);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
  Mixed m = mix({samplesOf(ramp, 44100), constant(100, 0.5)});
  ASSERT_EQ(m->sampleCount, 512);
  // The first channel's 44100 isn't taken over, and its samples aren't resampled either: sample
  // 511 is still 511.
  EXPECT_EQ(m->samplesPerSecond, 48000);
  EXPECT_EQ(m->samples[0], 0.5);
  EXPECT_EQ(m->samples[99], 99.5);
  EXPECT_EQ(m->samples[100], 100);
  EXPECT_EQ(m->samples[511], 511);

  // Without channels the result is still a full block, of silence.
  Mixed none = mix({});
  ASSERT_EQ(none->sampleCount, 512);
  for (int64_t i = 0; i < 512; ++i) ASSERT_EQ(none->samples[i], 0);

  // A channel with a null pointer and no samples must be passed over without ending the sum.
  PimAudioSamples nothing{0, nullptr, 0};
  Mixed withNothing = mix({nothing, constant(512, 0.25)});
  EXPECT_EQ(withNothing->samples[511], 0.25);
}

// For 0.0625 the root mean square is 0.0625, and 0.5 to the fourth power is 0.0625. Squaring drops
// the sign, the three-sample case needs division by the real count, and an empty buffer must give
// 0 instead of 0 / 0.
TEST(PimAudioLoudness, FourthRootOfTheRootMeanSquare) {
  std::vector<double> square(512);
  // Eight samples of -1, then eight of 1: the mean is 0 but the root mean square is 1.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 ? 1 : -1;
  struct {
    PimAudioSamples samples;
    double expected;
  } cases[] = {{samplesOf(square), 1}, {constant(512, 0), 0}, {constant(512, 0.0625), 0.5},
               {constant(3, -0.0625), 0.5}, {PimAudioSamples{0, nullptr, 0}, 0}};
  for (auto &c : cases) {
    PimAudioSamples_retain(c.samples);
    EXPECT_DOUBLE_EQ(loudnessOf(c.samples), c.expected) << c.samples.sampleCount << " samples";
    PimAudioSamples_release(c.samples);
  }
}

TEST(PimAudioNodes, ModuleDetails) {
  struct {
    const char *details;
    const char *fragment;
  } cases[] = {{pim_audio_receive__moduleDetails, "\"title\" : \"Receive Live Audio\""},
               {pim_audio_receive__moduleDetails, "\"dependencies\" : [ \"PimAudio\" ]"},
               {pim_audio_mix__moduleDetails, "\"version\" : \"2.0.0\""},
               {pim_audio_analyze_loudness__moduleDetails, "\"root mean square\", \"decibel\""}};
  for (auto &c : cases) {
    EXPECT_NE(std::string(c.details).find(c.fragment), std::string::npos) << c.details;
    json_object *js = json_tokener_parse(c.details);
    // A failed parse gives null, which json_object_put accepts, so the loop can go on to the next
    // case.
    EXPECT_NE(js, nullptr) << c.details;
    json_object_put(js);
  }
}

// ---- the output mixer

namespace {

constexpr unsigned int frames = 512;

// Channels lie one after another, each `frames` long: sample 10 of channel 1 is at 522. The zero
// fill makes an untouched position read as silence.
struct Block {
  std::vector<double> out;
  explicit Block(int64_t channels) : out(static_cast<std::size_t>(channels) * frames, 0) {}
  double at(int64_t channel, unsigned int i) const { return out[static_cast<std::size_t>(channel) * frames + i]; }
};

Block mixBlock(PimAudioMixer &mixer, int64_t channels) {
  Block b(channels);
  mixer.mix(b.out.data(), channels, frames);
  return b;
}

// Computed in float and widened only by the callers, because the tests compare with the mixer's
// gain exactly.
float fadeIn(unsigned int i) { return static_cast<float>(i) / static_cast<float>(frames); }

}  // namespace

TEST(PimAudioMixer, PreBuffersEightBlocksThenFadesIn) {
  PimAudioMixer mixer;
  // Only the address is used, as the key of the source's queue, so the value is never set.
  int source;
  for (int k = 0; k < 7; ++k) mixer.append(&source, channelsOf({constant(frames, 0.5)}));
  Block silent = mixBlock(mixer, 1);
  EXPECT_EQ(silent.at(0, 100), 0);
  // Mixing while still below eight blocks consumes nothing.
  EXPECT_EQ(mixer.queuedCount(&source), 7u);
  EXPECT_FALSE(mixer.isPlaying(&source));

  mixer.append(&source, channelsOf({constant(frames, 0.5)}));
  Block first = mixBlock(mixer, 1);
  EXPECT_EQ(first.at(0, 0), 0);
  // The gain at 256 of 512 is 0.5, so the sample is 0.25.
  EXPECT_EQ(first.at(0, 256), 0.5 * static_cast<double>(fadeIn(256)));
  EXPECT_TRUE(mixer.isPlaying(&source));
  Block second = mixBlock(mixer, 1);
  EXPECT_EQ(second.at(0, 0), 0.5);
  // Eight queued less the two blocks played.
  EXPECT_EQ(mixer.queuedCount(&source), 6u);
}

TEST(PimAudioMixer, RunningDryRampsTheLastSampleToZeroOverOneBlock) {
  PimAudioMixer mixer;
  int source;
  for (int k = 0; k < 8; ++k) mixer.append(&source, channelsOf({samplesOf(std::vector<double>(frames, 0.25))}));
  // These use up all eight blocks, so the next call finds the queue empty.
  for (int k = 0; k < 8; ++k) mixBlock(mixer, 2);
  Block ramp = mixBlock(mixer, 2);
  for (int64_t e : {0, 1}) {  // the mono list played on both channels, and ramps on both
    EXPECT_EQ(ramp.at(e, 0), 0.25);
    // A quarter into the ramp the gain is 0.75, which gives 0.1875.
    EXPECT_EQ(ramp.at(e, 128), 0.25 * static_cast<double>(1.f - fadeIn(128)));
  }
  EXPECT_FALSE(mixer.isPlaying(&source));
  EXPECT_EQ(mixBlock(mixer, 2).at(0, 0), 0);
  // Idle again: the next block waits for a full pre-buffer.
  mixer.append(&source, channelsOf({constant(frames, 0.25)}));
  // Looks at 300 because a block that did start would also be 0 at its first sample, where the
  // fade-in begins.
  EXPECT_EQ(mixBlock(mixer, 2).at(0, 300), 0);
}

TEST(PimAudioMixer, SourcesAddAndEmptyChannelsAreSkipped) {
  PimAudioMixer mixer;
  int a, b;
  PimAudioSamples nothing{0, nullptr, 0};
  for (int k = 0; k < 9; ++k) {
    mixer.append(&a, channelsOf({constant(frames, 0.25), constant(frames, 0.125)}));
    mixer.append(&b, channelsOf({constant(frames, 0.5), nothing}));
  }
  // The first block is the fade-in; the sums are checked in the second, at full gain.
  mixBlock(mixer, 2);
  Block both = mixBlock(mixer, 2);
  EXPECT_EQ(both.at(0, 10), 0.75);
  EXPECT_EQ(both.at(1, 10), 0.125);  // b's empty second channel adds nothing and doesn't start
}

// A 100-sample buffer counts as a whole block for the pre-buffer, and the rest of its block stays
// silent instead of being filled from the next buffer.
TEST(PimAudioMixer, ShortBuffersPlayOnlyTheirOwnSamples) {
  PimAudioMixer mixer;
  int source;
  for (int k = 0; k < 9; ++k) mixer.append(&source, channelsOf({constant(100, 0.5)}));
  mixBlock(mixer, 1);
  Block b = mixBlock(mixer, 1);
  EXPECT_EQ(b.at(0, 99), 0.5);
  EXPECT_EQ(b.at(0, 100), 0);
}

TEST(PimAudioMixer, DropsAndReleasesWhatIsQueued) {
  PimAudioSamples s = constant(frames, 1);
  // The test's own reference keeps the buffer alive, so its count can still be read after the
  // mixer lets go.
  PimAudioSamples_retain(s);
  {
    PimAudioMixer mixer;
    int source;
    mixer.append(&source, channelsOf({s}));
    EXPECT_EQ(PimHeap_getReferenceCount(s.samples), 2);
    // The result tells whether anything was queued, hence false the second time.
    EXPECT_TRUE(mixer.dropAll());
    EXPECT_FALSE(mixer.dropAll());
    EXPECT_EQ(PimHeap_getReferenceCount(s.samples), 1);
    mixer.append(&source, channelsOf({s}));
  }
  EXPECT_EQ(PimHeap_getReferenceCount(s.samples), 1);  // the mixer's own end released it
  PimAudioSamples_release(s);
}
