// The audio engine, device matching and the receive node against the private PulseAudio server
// of tools/test: a null sink "pim_test_sink" whose monitor is remapped to the default source
// "pim_test_mic" (model "PimTestMicModel"). A known float32 signal played into the sink comes
// back through the engine's input.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "node/pim.audio/PimAudio.h"
#include "node/pim.audio/pim.audio.h"
#include "platform/base/PimHeap.h"
#include "tests/support/PimLogCapture.h"

namespace {

constexpr const char *micName = "PimTestMic";
constexpr const char *micModel = "PimTestMicModel";
constexpr const char *sinkName = "PimTestSink";

// Generous: the machine may be loaded.
bool eventually(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class PimAudioServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *server = std::getenv("PULSE_SERVER");
    ASSERT_TRUE(server && *server) << "The audio tests need the private PulseAudio server: run them through "
                                      "tools/test, which starts it and sets PULSE_SERVER.";
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    pa_simple *probe = pa_simple_new(nullptr, "pim audio tests", PA_STREAM_PLAYBACK, "pim_test_sink", "probe", &spec,
                                     nullptr, nullptr, &error);
    ASSERT_NE(probe, nullptr) << "The private PulseAudio server at " << server
                              << " doesn't answer or has no sink pim_test_sink: " << pa_strerror(error);
    pa_simple_free(probe);
  }
};

// Plays a stereo float32 square wave into the null sink until stopped: left ±left, right ±right,
// 32 frames per half period, so any whole block of 512 frames has the amplitude as its RMS.
class SignalPlayer {
 public:
  SignalPlayer(float left, float right, std::string sink = "pim_test_sink")
      : thread_([this, left, right, sink] { play(left, right, sink); }) {}
  ~SignalPlayer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void play(float left, float right, const std::string &sink) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_simple *s = pa_simple_new(nullptr, "pim audio tests", PA_STREAM_PLAYBACK, sink.c_str(), "signal", &spec,
                                 nullptr, nullptr, nullptr);
    if (!s) return;
    std::vector<float> chunk(2 * 1024);
    for (std::size_t f = 0; f < 1024; ++f) {
      float sign = (f / 32) % 2 ? -1.f : 1.f;
      chunk[2 * f] = sign * left;
      chunk[2 * f + 1] = sign * right;
    }
    while (!stop_)
      if (pa_simple_write(s, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) break;
    pa_simple_free(s);
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the receive node's trigger delivered, per block: channel count, frames, rate, the mix's loudness.
struct Delivery {
  uint64_t channels;
  int64_t frames;
  double rate;
  double loudness;
  double leftRms;
};
struct Deliveries {
  std::mutex mutex;
  std::vector<Delivery> blocks;
};
Deliveries &deliveries() {
  static Deliveries d;
  return d;
}

double rmsOf(PimAudioSamples s) {
  double sum = 0;
  for (int64_t i = 0; i < s.sampleCount; ++i) sum += s.samples[i] * s.samples[i];
  return s.sampleCount ? std::sqrt(sum / static_cast<double>(s.sampleCount)) : 0;
}

// As the composition would: mix the channels, measure the mix.
void receivedChannels(PimList_PimAudioSamples channels) {
  PimAudioSamples mixed;
  pim_audio_mix__nodeEvent(channels, &mixed);
  PimAudioSamples_retain(mixed);
  double loudness;
  pim_audio_analyze_loudness__nodeEvent(mixed, &loudness);
  PimAudioSamples_release(mixed);
  PimAudioSamples first = PimListGetValue_PimAudioSamples(channels, 1);
  std::lock_guard guard(deliveries().mutex);
  deliveries().blocks.push_back({PimListGetCount_PimAudioSamples(channels), first.sampleCount,
                                 first.samplesPerSecond, loudness, rmsOf(first)});
}

std::vector<Delivery> deliveredSoFar() {
  std::lock_guard guard(deliveries().mutex);
  return deliveries().blocks;
}

void clearDeliveries() {
  std::lock_guard guard(deliveries().mutex);
  deliveries().blocks.clear();
}

PimAudioInputDevice inputFrom(const char *json) { return PimAudioInputDevice_makeFromString(json); }

}  // namespace

TEST_F(PimAudioServerTest, ListsTheServersDevicesWithTheirModels) {
  PimList_PimAudioInputDevice inputs = PimAudio_getInputDevices();
  PimList_PimAudioInputDevice_retain(inputs);
  bool foundMic = false;
  for (uint64_t i = 1; i <= PimListGetCount_PimAudioInputDevice(inputs); ++i) {
    PimAudioInputDevice d = PimListGetValue_PimAudioInputDevice(inputs, i);
    EXPECT_GE(d.channelCount, 1);
    EXPECT_STRNE(d.name, sinkName) << "an output-only device is no input device";
    if (std::string(d.name) == micName) {
      foundMic = true;
      EXPECT_STREQ(d.modelUid, micModel);
      EXPECT_EQ(d.channelCount, 2);
    }
  }
  EXPECT_TRUE(foundMic);
  PimList_PimAudioInputDevice_release(inputs);

  PimList_PimAudioOutputDevice outputs = PimAudio_getOutputDevices();
  PimList_PimAudioOutputDevice_retain(outputs);
  bool foundSink = false;
  for (uint64_t i = 1; i <= PimListGetCount_PimAudioOutputDevice(outputs); ++i)
    if (std::string(PimListGetValue_PimAudioOutputDevice(outputs, i).name) == sinkName) foundSink = true;
  EXPECT_TRUE(foundSink);
  PimList_PimAudioOutputDevice_release(outputs);
}

TEST_F(PimAudioServerTest, RealizesStoredDescriptions) {
  // The mic's index in this server's numbering.
  PimAudioInputDevice mic;
  ASSERT_TRUE(PimAudioInputDevice_realize(inputFrom("{\"name\":\"PimTestMic\"}"), &mic));
  PimAudioInputDevice_retain(mic);
  std::string micId = std::to_string(mic.id);

  struct {
    std::string json;
    bool matches;
    const char *name;  // of the match
  } cases[] = {
      {"{}", true, micName},                                          // the default source
      {"{\"modelUid\":\"PimTestMic\",\"name\":\"Monitor\"}", true, micName},  // model wins over a later name
      {"{\"modelUid\":\"Nope\",\"name\":\"Monitor\"}", true, "Monitor of PimTestSink"},
      {"{\"name\":\"pimtestmic\"}", false, nullptr},                   // case-sensitive
      {"{\"id\":" + micId + ",\"name\":\"Monitor\"}", true, micName},  // a present id wins
      {"{\"id\":999,\"name\":\"Monitor\"}", true, "Monitor of PimTestSink"},  // an absent id falls through
      {"{\"id\":999}", false, nullptr},
      {"{\"name\":\"PimTestSink\"}", true, "Monitor of PimTestSink"},  // the sink itself records nothing
      {"{\"id\":7,\"name\":\"Kept\",\"channelCount\":2}", true, "Kept"},  // already realized
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.json);
    PimAudioInputDevice requested = inputFrom(c.json.c_str());
    PimAudioInputDevice_retain(requested);
    PimAudioInputDevice found{-1, nullptr, nullptr, 0};
    bool matched = PimAudioInputDevice_realize(requested, &found);
    EXPECT_EQ(matched, c.matches);
    if (matched) {
      PimAudioInputDevice_retain(found);
      EXPECT_STREQ(found.name, c.name);
      EXPECT_GE(found.channelCount, 1);
      PimAudioInputDevice_release(found);
    }
    PimAudioInputDevice_release(requested);
  }
  PimAudioInputDevice_release(mic);
}

TEST_F(PimAudioServerTest, ReceiveNodeDeliversTheSignalAndTheLoudnessFollowsIt) {
  SignalPlayer player(0.5f, 0.25f);
  clearDeliveries();
  PimAudioInputDevice device = inputFrom("{\"modelUid\":\"PimTestMicModel\",\"name\":\"PimTestMic\"}");
  PimAudioInputDevice_retain(device);
  void *instance = pim_audio_receive__nodeInstanceInit(device);
  PimRetain(instance);
  pim_audio_receive__nodeInstanceTriggerStart(&instance, receivedChannels);

  // Left and right squares are in phase: the mix is a ±0.75 square.
  const double expected = std::pow(0.75, 0.25);
  EXPECT_TRUE(eventually([&] {
    for (const Delivery &d : deliveredSoFar())
      if (std::fabs(d.loudness - expected) < 1e-3 && std::fabs(d.leftRms - 0.5) < 1e-3) return true;
    return false;
  })) << "no block measured the played signal";
  for (const Delivery &d : deliveredSoFar()) {
    EXPECT_EQ(d.channels, 2u);
    EXPECT_GT(d.frames, 0);
    EXPECT_EQ(d.rate, 48000);
  }

  pim_audio_receive__nodeInstanceTriggerStop(&instance, receivedChannels);
  std::size_t afterStop = deliveredSoFar().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(deliveredSoFar().size(), afterStop) << "the trigger fired after trigger stop";
  pim_audio_receive__nodeInstanceFini(&instance);
  PimRelease(instance);
  PimAudioInputDevice_release(device);
}

TEST_F(PimAudioServerTest, RebindingFollowsTheDeviceOnlyWhenItChanges) {
  PimAudioInputDevice first = inputFrom("{\"name\":\"PimTestMic\"}");
  PimAudioInputDevice same = inputFrom("{\"name\":\"PimTestMic\"}");
  PimAudioInputDevice other = inputFrom("{\"name\":\"Monitor of PimTestSink\"}");
  for (PimAudioInputDevice d : {first, same, other}) PimAudioInputDevice_retain(d);
  // Our own reference to the mic's engine shows how many others the node keeps.
  PimAudioIn micEngine = PimAudioIn_getShared(first);
  ASSERT_NE(micEngine, nullptr);
  void *instance = pim_audio_receive__nodeInstanceInit(first);
  PimRetain(instance);
  EXPECT_EQ(PimHeap_getReferenceCount(micEngine), 2);

  // Triggers stopped: an event changes nothing; an equal device in a trigger update neither.
  pim_audio_receive__nodeInstanceEvent(&instance, receivedChannels, other);
  EXPECT_EQ(PimHeap_getReferenceCount(micEngine), 2);
  pim_audio_receive__nodeInstanceTriggerStart(&instance, receivedChannels);
  pim_audio_receive__nodeInstanceTriggerUpdate(&instance, receivedChannels, same);
  EXPECT_EQ(PimHeap_getReferenceCount(micEngine), 2);

  // A different device: the node lets go of the mic and listens to the monitor instead.
  pim_audio_receive__nodeInstanceEvent(&instance, receivedChannels, other);
  EXPECT_EQ(PimHeap_getReferenceCount(micEngine), 1);
  clearDeliveries();
  EXPECT_TRUE(eventually([] { return !deliveredSoFar().empty(); })) << "the new engine doesn't deliver";

  pim_audio_receive__nodeInstanceTriggerStop(&instance, receivedChannels);
  pim_audio_receive__nodeInstanceFini(&instance);
  PimRelease(instance);
  PimRelease(micEngine);
  EXPECT_FALSE(PimHeap_isLive(micEngine));
  for (PimAudioInputDevice d : {first, same, other}) PimAudioInputDevice_release(d);
}

TEST_F(PimAudioServerTest, UsersOfOneDeviceShareAnEngineThatClosesWithTheLast) {
  PimAudioInputDevice mic = inputFrom("{\"name\":\"PimTestMic\"}");
  PimAudioInputDevice_retain(mic);
  PimAudioIn a = PimAudioIn_getShared(mic);
  PimAudioIn b = PimAudioIn_getShared(mic);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(PimHeap_getReferenceCount(a), 2);
  PimRelease(b);
  PimRelease(a);
  EXPECT_FALSE(PimHeap_isLive(a));
  PimAudioIn again = PimAudioIn_getShared(mic);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(PimHeap_isLive(again));
  EXPECT_EQ(PimHeap_getReferenceCount(again), 1);
  PimRelease(again);

  PimAudioInputDevice nowhere = inputFrom("{\"id\":999}");
  EXPECT_EQ(PimAudioIn_getShared(nowhere), nullptr);
  PimAudioInputDevice already = inputFrom("{\"id\":999,\"channelCount\":2}");  // realized, but absent
  {
    PimLogCapture log;
    EXPECT_EQ(PimAudioIn_getShared(already), nullptr);
    EXPECT_TRUE(log.contains("Failed to open the audio device (999): "));
    // A failed open isn't remembered: the next request tries the device again.
    log.clear();
    EXPECT_EQ(PimAudioIn_getShared(already), nullptr);
    EXPECT_TRUE(log.contains("Failed to open the audio device (999): "));
  }
  PimAudioIn_addTrigger(nullptr, receivedChannels);  // no engine: nothing happens
  PimAudioInputDevice_release(mic);
}

TEST_F(PimAudioServerTest, OutputIsMixedIntoTheDeviceAndHeardOnItsMonitor) {
  PimAudioOutputDevice sink = PimAudioOutputDevice_makeFromString("{\"name\":\"PimTestSink\"}");
  PimAudioOutputDevice_retain(sink);
  PimAudioOut out = PimAudioOut_getShared(sink);
  ASSERT_NE(out, nullptr);
  clearDeliveries();
  PimAudioInputDevice mic = inputFrom("{\"name\":\"PimTestMic\"}");
  PimAudioInputDevice_retain(mic);
  PimAudioIn in = PimAudioIn_getShared(mic);
  ASSERT_NE(in, nullptr);
  PimAudioIn_addTrigger(in, receivedChannels);

  // A mono ±0.25 square, sent well ahead: it plays on both channels, so the mix is ±0.5.
  int source;
  for (int k = 0; k < 400; ++k) {
    PimAudioSamples s = PimAudioSamples_alloc(512);
    for (int64_t i = 0; i < 512; ++i) s.samples[i] = (i / 32) % 2 ? -0.25 : 0.25;
    s.samplesPerSecond = 48000;
    PimList_PimAudioSamples list = PimListCreate_PimAudioSamples();
    PimListAppendValue_PimAudioSamples(list, s);
    PimAudioOut_sendChannels(out, list, &source);
  }
  const double expected = std::pow(0.5, 0.25);
  EXPECT_TRUE(eventually([&] {
    for (const Delivery &d : deliveredSoFar())
      if (std::fabs(d.loudness - expected) < 1e-3) return true;
    return false;
  })) << "the queued output never came back through the monitor";

  PimAudioIn_removeTrigger(in, receivedChannels);
  PimRelease(in);
  PimRelease(out);
  PimAudioOutputDevice_release(sink);
  PimAudioInputDevice_release(mic);
}

namespace {
// The first line a command printed, without its line feed.
std::string commandOutput(const char *command) {
  std::string text;
  if (FILE *pipe = popen(command, "r")) {
    char line[256];
    if (fgets(line, sizeof line, pipe)) text = line;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct DeviceLists {
  std::mutex mutex;
  std::vector<std::vector<std::string>> outputs;
  int inputCalls = 0;
};
DeviceLists &deviceLists() {
  static DeviceLists d;
  return d;
}
void inputDevicesChanged(PimList_PimAudioInputDevice) {
  std::lock_guard guard(deviceLists().mutex);
  ++deviceLists().inputCalls;
}
void outputDevicesChanged(PimList_PimAudioOutputDevice devices) {
  std::vector<std::string> names;
  for (uint64_t i = 1; i <= PimListGetCount_PimAudioOutputDevice(devices); ++i)
    names.push_back(PimListGetValue_PimAudioOutputDevice(devices, i).name);
  std::lock_guard guard(deviceLists().mutex);
  deviceLists().outputs.push_back(names);
}
bool lastOutputsHave(const std::string &name) {
  std::lock_guard guard(deviceLists().mutex);
  if (deviceLists().outputs.empty()) return false;
  for (const std::string &n : deviceLists().outputs.back())
    if (n == name) return true;
  return false;
}
}  // namespace

TEST_F(PimAudioServerTest, DeviceListChangesReachTheTriggers) {
  PimAudio_use();
  PimAudio_use();
  PimAudio_addDevicesChangedTriggers(inputDevicesChanged, outputDevicesChanged);
  {
    std::lock_guard guard(deviceLists().mutex);
    EXPECT_EQ(deviceLists().inputCalls, 1);
    ASSERT_EQ(deviceLists().outputs.size(), 1u);
  }
  EXPECT_TRUE(lastOutputsHave(sinkName));

  std::string module = commandOutput(
      "pactl load-module module-null-sink sink_name=pim_test_extra sink_properties=device.description=PimTestExtra");
  ASSERT_FALSE(module.empty()) << "pactl couldn't add a sink";
  EXPECT_TRUE(eventually([] { return lastOutputsHave("PimTestExtra"); })) << "no notice of the new sink";
  ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
  EXPECT_TRUE(eventually([] { return !lastOutputsHave("PimTestExtra") && lastOutputsHave(sinkName); }))
      << "no notice of the sink's removal";

  PimAudio_removeDevicesChangedTriggers(inputDevicesChanged, outputDevicesChanged);
  PimLogCapture log;
  PimAudio_disuse();
  PimAudio_disuse();
  EXPECT_FALSE(log.contains("Unbalanced"));
  PimAudio_disuse();
  EXPECT_TRUE(log.contains("Error: Unbalanced PimAudio_use() / _disuse() calls."));
}

namespace {
std::string loggedText(const PimLogCapture &log) {
  std::string text;
  for (const PimLogRecord &r : log.records()) text += r.message + "\n";
  return text;
}

bool recentlyHeard(double rms) {
  std::vector<Delivery> blocks = deliveredSoFar();
  std::size_t from = blocks.size() > 20 ? blocks.size() - 20 : 0;
  for (std::size_t i = from; i < blocks.size(); ++i)
    if (std::fabs(blocks[i].leftRms - rms) < 1e-3) return true;
  return false;
}
}  // namespace

// A stored device that nothing present matches: the node listens to the default input, says so,
// and moves to the stored device when it appears, and back when it goes.
TEST_F(PimAudioServerTest, AnAbsentDeviceFallsBackToTheDefaultInputUntilItAppears) {
  SignalPlayer defaultSignal(0.5f, 0.5f);
  clearDeliveries();
  PimLogCapture log;
  PimAudioInputDevice stored = inputFrom("{\"modelUid\":\"Digital Mic\",\"name\":\"PimStoredMic\"}");
  PimAudioInputDevice_retain(stored);
  void *instance = pim_audio_receive__nodeInstanceInit(stored);
  PimRetain(instance);
  pim_audio_receive__nodeInstanceTriggerStart(&instance, receivedChannels);
  EXPECT_TRUE(log.contains("Warning: No audio input device matches "
                           "{\"modelUid\":\"Digital Mic\",\"name\":\"PimStoredMic\"}; listening to the default "
                           "input \"PimTestMic\" instead."));
  EXPECT_TRUE(eventually([] { return recentlyHeard(0.5); })) << "the default input isn't heard";

  std::string sink = commandOutput(
      "pactl load-module module-null-sink sink_name=pim_stored_sink format=float32le rate=48000 channels=2 "
      "sink_properties=device.description=PimStoredSink");
  ASSERT_FALSE(sink.empty());
  std::string source = commandOutput(
      "pactl load-module module-remap-source source_name=pim_stored_mic master=pim_stored_sink.monitor "
      "source_properties=device.description=PimStoredMic");
  ASSERT_FALSE(source.empty());
  {
    SignalPlayer storedSignal(0.125f, 0.125f, "pim_stored_sink");
    EXPECT_TRUE(eventually([] { return recentlyHeard(0.125); })) << "the stored device wasn't taken up";
    EXPECT_TRUE(eventually([&] { return log.contains("Audio input device \"PimStoredMic\" is present; listening to it."); }));
    log.clear();
    ASSERT_EQ(std::system(("pactl unload-module " + source).c_str()), 0);
  }
  ASSERT_EQ(std::system(("pactl unload-module " + sink).c_str()), 0);
  EXPECT_TRUE(eventually([] { return recentlyHeard(0.5); })) << "no way back to the default input";
  // The server may move the stream to the default source itself; the notice comes in any case.
  EXPECT_TRUE(eventually([&] { return log.contains("Warning: No audio input device matches "); }));

  pim_audio_receive__nodeInstanceTriggerStop(&instance, receivedChannels);
  pim_audio_receive__nodeInstanceFini(&instance);
  PimRelease(instance);
  PimAudioInputDevice_release(stored);
}

namespace {
// A PulseAudio server of the test's own, in place of the fixture's while it lives, that can be
// stopped, killed and started again under a running node.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const char *name) {
    std::string pattern = std::string("/tmp/pim-audio-") + name + "-XXXXXX";
    dir_ = mkdtemp(pattern.data());
    const char *previous = std::getenv("PULSE_SERVER");
    previous_ = previous ? previous : "";
    started_ = start();
    if (started_) setenv("PULSE_SERVER", server_.c_str(), 1);
  }
  ~PrivateSoundServer() {
    stop();
    setenv("PULSE_SERVER", previous_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  PrivateSoundServer(const PrivateSoundServer &) = delete;
  PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

  bool started() const { return started_; }
  bool start() {
    server_ = commandOutput((fixture() + " start " + dir_).c_str());
    return !server_.empty();
  }
  bool stop() { return std::system((fixture() + " stop " + dir_).c_str()) == 0; }
  // Gone at once, as a crashed server is.
  bool kill() {
    std::ifstream pidFile(dir_ + "/pid");
    pid_t pid = 0;
    pidFile >> pid;
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
  }

 private:
  static std::string fixture() { return PIM_PULSE_FIXTURE; }
  std::string dir_, server_, previous_;
  bool started_ = false;
};

// A receive node started on an input, delivering to receivedChannels until it goes.
class StartedReceiver {
 public:
  explicit StartedReceiver(PimAudioInputDevice device) : device_(device) {
    PimAudioInputDevice_retain(device_);
    instance_ = pim_audio_receive__nodeInstanceInit(device_);
    PimRetain(instance_);
    pim_audio_receive__nodeInstanceTriggerStart(&instance_, receivedChannels);
  }
  ~StartedReceiver() {
    pim_audio_receive__nodeInstanceTriggerStop(&instance_, receivedChannels);
    pim_audio_receive__nodeInstanceFini(&instance_);
    PimRelease(instance_);
    PimAudioInputDevice_release(device_);
  }
  StartedReceiver(const StartedReceiver &) = delete;
  StartedReceiver &operator=(const StartedReceiver &) = delete;

  void listenTo(PimAudioInputDevice device) { pim_audio_receive__nodeInstanceEvent(&instance_, receivedChannels, device); }

 private:
  PimAudioInputDevice device_;
  void *instance_ = nullptr;
};
}  // namespace

// The sound server goes away under a running node and comes back: the loss is logged, and the
// node listens again once the server is back, to a stream opened anew.
TEST_F(PimAudioServerTest, ASoundServerThatDiesAndComesBackIsHeardAgain) {
  PrivateSoundServer server("restart");
  ASSERT_TRUE(server.started()) << "no private server";

  PimLogCapture log;
  clearDeliveries();
  StartedReceiver receiver(inputFrom("{\"name\":\"PimTestMic\"}"));
  {
    SignalPlayer before(0.5f, 0.5f);
    EXPECT_TRUE(eventually([] { return recentlyHeard(0.5); })) << "not heard at first";
  }
  ASSERT_TRUE(server.stop());
  EXPECT_TRUE(eventually([&] { return log.contains("Error: Lost the connection to the sound server"); }));

  ASSERT_TRUE(server.start()) << "the server didn't start again";
  {
    SignalPlayer after(0.25f, 0.25f);
    EXPECT_TRUE(eventually([&] { return log.contains("The sound server is back."); }));
    EXPECT_TRUE(eventually([] { return recentlyHeard(0.25); })) << "not heard after the server came back:\n"
                                                                 << loggedText(log);
  }
}

// Each switch closes one stream and opens another. Under AddressSanitizer, LeakSanitizer checks
// at exit that the audio library kept nothing of the closed ones.
namespace {
// A started receive node switched between the fixture's microphone and the sink's monitor, both
// hearing the player's tone.
class SwitchedReceiver {
 public:
  SwitchedReceiver()
      : a_(inputFrom("{\"name\":\"PimTestMic\"}")), b_(inputFrom("{\"name\":\"Monitor of PimTestSink\"}")), receiver_(a_) {
    PimAudioInputDevice_retain(b_);
  }
  ~SwitchedReceiver() { PimAudioInputDevice_release(b_); }
  SwitchedReceiver(const SwitchedReceiver &) = delete;
  SwitchedReceiver &operator=(const SwitchedReceiver &) = delete;

  // The i-th switch: to the monitor for even i, back to the microphone for odd i.
  void switchFor(int i) { receiver_.listenTo(i % 2 ? a_ : b_); }

 private:
  PimAudioInputDevice a_, b_;
  StartedReceiver receiver_;
};
}  // namespace

TEST_F(PimAudioServerTest, SwitchingDevicesBackAndForthKeepsDelivering) {
  SignalPlayer player(0.5f, 0.5f);
  SwitchedReceiver receiver;
  for (int i = 0; i < 10; ++i) {
    receiver.switchFor(i);
    clearDeliveries();
    EXPECT_TRUE(eventually([] { return recentlyHeard(0.5); })) << "switch " << i;
  }
}

// Each switch lists the devices and opens a stream, and the audio library lists them again for
// itself. Under AddressSanitizer, nothing of 200 switches is lost.
TEST_F(PimAudioServerTest, TwoHundredSwitchesLoseNothing) {
  SignalPlayer player(0.5f, 0.5f);
  {
    SwitchedReceiver receiver;
    for (int i = 0; i < 200; ++i) receiver.switchFor(i);
    clearDeliveries();
    EXPECT_TRUE(eventually([] { return recentlyHeard(0.5); })) << "nothing heard after the switches";
  }
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see LeakSanitizer's report above";
#endif
}

namespace {
// What is written to the standard error descriptor while it lives.
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    std::fflush(stderr);
    std::cerr.flush();
    saved_ = dup(2);
    int file = mkstemp(path_);
    dup2(file, 2);
    close(file);
  }
  ~StandardErrorCapture() {
    restore();
    unlink(path_);
  }
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    std::cerr.flush();
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  char path_[64] = "/tmp/pim-audio-stderr-XXXXXX";
  int saved_ = -1;
};

std::size_t occurrences(const std::string &text, const std::string &fragment) {
  std::size_t count = 0;
  for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
  return count;
}

bool lastBlockIsSilent() {
  std::vector<Delivery> blocks = deliveredSoFar();
  return !blocks.empty() && blocks.back().loudness == 0 && blocks.back().leftRms == 0;
}
}  // namespace

// A sound server that dies under a loud input: the node delivers silence, so that the loudness
// falls instead of keeping its last value, and the audio library's complaints reach the log
// once per outage instead of hundreds of times on standard error.
TEST_F(PimAudioServerTest, WhileTheSoundServerIsGoneTheNodeDeliversSilence) {
  PrivateSoundServer server("outage");
  ASSERT_TRUE(server.started()) << "no private server";
  auto libraryMessages = [](const PimLogCapture &log) {
    std::size_t count = 0;
    for (const PimLogRecord &r : log.records()) count += r.message.find("The audio library: ") != std::string::npos;
    return count;
  };

  PimLogCapture log;
  StandardErrorCapture standardError;
  clearDeliveries();
  StartedReceiver receiver(inputFrom("{\"name\":\"PimTestMic\"}"));
  for (int outage = 1; outage <= 2; ++outage) {
    SCOPED_TRACE("outage " + std::to_string(outage));
    {
      SignalPlayer loud(0.5f, 0.5f);
      ASSERT_TRUE(eventually([] { return recentlyHeard(0.5); })) << "not heard:\n" << loggedText(log);
      ASSERT_TRUE(server.kill());
    }
    EXPECT_TRUE(eventually([&] { return log.contains("Error: Lost the connection to the sound server"); }));
    EXPECT_TRUE(eventually(lastBlockIsSilent)) << "the last block heard is loud";
    EXPECT_TRUE(eventually([&] { return libraryMessages(log) >= 1; }));
    EXPECT_EQ(libraryMessages(log), 1u) << loggedText(log);

    log.clear();
    ASSERT_TRUE(server.start()) << "the server didn't start again";
    EXPECT_TRUE(eventually([&] { return log.contains("The sound server is back."); }));
  }
  EXPECT_EQ(occurrences(standardError.text(), "audio read error"), 0u);
}
