#include "node/pim.audio/PimAudio.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "library/PimKeyedPool.h"
#include "library/PimTriggerSet.h"
#include "node/pim.audio/PimAudioMixer.h"
#include "platform/audio/PimAudioDevices.h"
#include "platform/core/PimEventLoop.h"
#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"

const char *PimAudio__moduleDetails =
    "{ \"title\" : \"PimAudio\", \"dependencies\" : [ \"rtaudio\", \"pulse\", \"PimAudioSamples\", "
    "\"PimAudioInputDevice\", \"PimAudioOutputDevice\", \"PimList_PimAudioSamples\", "
    "\"PimList_PimAudioInputDevice\", \"PimList_PimAudioOutputDevice\" ] }";

struct _PimAudio_internal {
  std::unique_ptr<RtAudio> rtAudio;
  PimAudioInputDevice inputDevice{-1, nullptr, nullptr, 0};
  PimAudioOutputDevice outputDevice{-1, nullptr, nullptr, 0};
  PimTriggerSet<PimList_PimAudioSamples> inputTriggers;
  PimTriggerSet<double> outputTriggers;
  dispatch::QueueRef pendingOutputQueue;
  PimAudioMixer pendingOutput;  // touched only on pendingOutputQueue
  // When the stream started, and when its last block came (steady-clock nanoseconds): a stream
  // whose server went away stops calling back without a word.
  std::atomic<int64_t> startedAt{0}, lastBlockAt{0};
  uint64_t serverLossesAtOpen = 0;  // the sound server went away since, if the count has grown
  // Set by the library's error callback when a read failed: the block it hands on next is the
  // last one read again, not sound.
  std::atomic<bool> readFailed{false};
  // The stream's blocks as the callback hands them on: 64-bit, channel after channel. Touched
  // only on the audio thread.
  std::vector<double> input, output;
};

namespace {

using Engine = _PimAudio_internal;

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Blocks come every 10.7 ms; two seconds without one is a stream that has stopped.
constexpr int64_t stalledAfterNanoseconds = 2'000'000'000;

bool isStalled(const Engine *engine) {
  if (pim::audio::serverLosses() != engine->serverLossesAtOpen) return true;
  int64_t last = std::max(engine->startedAt.load(), engine->lastBlockAt.load());
  return steadyNanoseconds() - last > stalledAfterNanoseconds;
}

Engine *PimAudio_make(unsigned int deviceIndex);
void PimAudio_destroy(void *engine);

PimKeyedPool<unsigned int, Engine *> &PimAudio_internalPool() {
  static PimKeyedPool<unsigned int, Engine *> pool("PimAudio_internal", PimAudio_make);
  return pool;
}

PimTriggerSet<PimList_PimAudioInputDevice> &PimAudio_inputDeviceCallbacks() {
  static PimTriggerSet<PimList_PimAudioInputDevice> set;
  return set;
}

PimTriggerSet<PimList_PimAudioOutputDevice> &PimAudio_outputDeviceCallbacks() {
  static PimTriggerSet<PimList_PimAudioOutputDevice> set;
  return set;
}

std::atomic<int32_t> PimAudio_useCount{0};

// ---- the library's messages

// The library's own messages go to the log, not to standard error: the first of a run of
// failures, then nothing until a stream reads again (a lost sound server fails every read,
// hundreds of times a second).
struct LibraryMessages {
  std::mutex mutex;
  std::atomic<bool> quiet{false};  // a message was logged and no stream has read since
};

LibraryMessages &libraryMessages() {
  static LibraryMessages messages;
  return messages;
}

// The engine whose stream this thread serves: the library reports a failed read on the thread
// that calls the stream back, and its error callback says nothing of the stream.
thread_local Engine *servedEngine = nullptr;

void onLibraryMessage(RtAudioError::Type type, const std::string &text) {
  if (servedEngine) servedEngine->readFailed = true;
  LibraryMessages &m = libraryMessages();
  std::lock_guard lock(m.mutex);
  if (m.quiet.exchange(true)) return;
  PIM_LOG("%s: The audio library: %s", type == RtAudioError::WARNING ? "Warning" : "Error", text.c_str());
}

// Called for each block read well.
void libraryReadAgain() {
  LibraryMessages &m = libraryMessages();
  if (!m.quiet.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(m.mutex);
  m.quiet = false;
}

// An instance of the library that prints nothing itself: its warnings outside a stream are
// dropped, and a stream's go to onLibraryMessage.
std::unique_ptr<RtAudio> makeLibrary() {
  auto library = std::make_unique<RtAudio>();
  library->showWarnings(false);
  return library;
}

// ---- engines

// The library's callback: interleaved 32-bit floats to and from the engine's 64-bit blocks.
int streamCallback(void *outputBuffer, void *inputBuffer, unsigned int frameCount, double streamTime,
                   RtAudioStreamStatus status, void *user) {
  auto *engine = static_cast<Engine *>(user);
  servedEngine = engine;
  const bool stale = engine->readFailed.exchange(false);
  if (!stale) libraryReadAgain();
  const auto inChannels = std::size_t(engine->inputDevice.channelCount);
  const auto outChannels = std::size_t(engine->outputDevice.channelCount);
  double *input = nullptr, *output = nullptr;
  if (inputBuffer && inChannels) {
    engine->input.resize(inChannels * frameCount);  // sized at open; grows only for a longer block
    const auto *in = static_cast<const float *>(inputBuffer);
    if (stale)
      std::fill(engine->input.begin(), engine->input.end(), 0.0);  // silence, not the last block again
    else
      for (std::size_t c = 0; c < inChannels; ++c)
        for (std::size_t i = 0; i < frameCount; ++i) engine->input[c * frameCount + i] = in[i * inChannels + c];
    input = engine->input.data();
  }
  if (outputBuffer && outChannels) {
    engine->output.resize(outChannels * frameCount);
    output = engine->output.data();
  }
  PimAudio_receivedEvent(output, input, frameCount, streamTime, status, engine);
  if (output) {
    auto *out = static_cast<float *>(outputBuffer);
    for (std::size_t c = 0; c < outChannels; ++c)
      for (std::size_t i = 0; i < frameCount; ++i) out[i * outChannels + c] = float(output[c * frameCount + i]);
  }
  return 0;
}

Engine *PimAudio_make(unsigned int deviceIndex) {
  auto engine = std::make_unique<Engine>();
  engine->inputDevice.id = deviceIndex;
  engine->outputDevice.id = deviceIndex;
  engine->pendingOutputQueue = dispatch::makeSerialQueue("PimAudio pending output");
  (void)PimEventLoop_getDispatchInteractiveAttribute();  // our queues take no attributes

  try {
    // Made on the calling thread: the Linux audio APIs have no main-thread requirement, and a
    // hop to the main thread here, inside the pool's serialised lookup, could deadlock with a
    // main thread that waits for the pool.
    engine->rtAudio = makeLibrary();
    RtAudio::DeviceInfo info = engine->rtAudio->getDeviceInfo(deviceIndex);
    engine->inputDevice.name = PimText_make(info.name.c_str());
    PimRetain(engine->inputDevice.name);
    engine->inputDevice.channelCount = info.inputChannels;
    engine->outputDevice.name = PimText_make(info.name.c_str());
    PimRetain(engine->outputDevice.name);
    engine->outputDevice.channelCount = info.outputChannels;

    RtAudio::StreamParameters input, output;
    input.deviceId = output.deviceId = deviceIndex;
    input.nChannels = info.inputChannels;
    output.nChannels = info.outputChannels;
    input.firstChannel = output.firstChannel = 0;
    // The stream is opened interleaved in 32-bit floats, the sound server's own format, and
    // converted here: RtAudio 5.2 leaks the buffer of its own conversion (4 KB) at every close,
    // so each device change used to leak one.
    RtAudio::StreamOptions options;
    options.flags = 0;
    options.numberOfBuffers = 0;
    options.streamName = "";
    options.priority = 0;
    unsigned int bufferFrames = static_cast<unsigned int>(PimAudioSamples_bufferSize);
    engine->input.resize(std::size_t(info.inputChannels) * bufferFrames);
    engine->output.resize(std::size_t(info.outputChannels) * bufferFrames);
    engine->rtAudio->openStream(info.outputChannels ? &output : nullptr, info.inputChannels ? &input : nullptr,
                                RTAUDIO_FLOAT32, static_cast<unsigned int>(PimAudioSamples_sampleRate),
                                &bufferFrames, streamCallback, engine.get(), &options, onLibraryMessage);
    // With an error callback the library reports a failure there instead of throwing.
    if (!engine->rtAudio->isStreamOpen()) throw RtAudioError("the stream didn't open", RtAudioError::DRIVER_ERROR);
    engine->startedAt = steadyNanoseconds();
    engine->serverLossesAtOpen = pim::audio::serverLosses();
    engine->rtAudio->startStream();
    if (!engine->rtAudio->isStreamRunning())
      throw RtAudioError("the stream didn't start", RtAudioError::DRIVER_ERROR);
  } catch (const RtAudioError &e) {
    PIM_LOG("Failed to open the audio device (%d): %s", static_cast<int>(deviceIndex), e.what());
    try {
      if (engine->rtAudio && engine->rtAudio->isStreamOpen()) engine->rtAudio->closeStream();
    } catch (const RtAudioError &) {
      // Already reported the failure to open; the half-open stream goes with the instance.
    }
    engine->rtAudio.reset();
    PimRelease(engine->inputDevice.name);
    PimRelease(engine->outputDevice.name);
    return nullptr;
  }

  Engine *ai = engine.release();
  PimRegister(ai, PimAudio_destroy);
  return ai;
}

void PimAudio_destroy(void *object) {
  auto *engine = static_cast<Engine *>(object);
  PimAudio_internalPool().removeSharedInstance(static_cast<unsigned int>(engine->inputDevice.id), engine);
  try {
    if (engine->rtAudio && engine->rtAudio->isStreamOpen()) {
      if (engine->rtAudio->isStreamRunning()) engine->rtAudio->stopStream();
      engine->rtAudio->closeStream();
    }
  } catch (const RtAudioError &e) {
    PIM_LOG("Failed to close the audio device (%s): %s", engine->inputDevice.name, e.what());
  }
  // The stream has stopped: nothing queues or mixes any more, so the queue can go.
  dispatch::sync(engine->pendingOutputQueue, [engine] { engine->pendingOutput.dropAll(); });
  engine->pendingOutputQueue.reset();
  engine->rtAudio.reset();
  PimRelease(engine->inputDevice.name);
  PimRelease(engine->outputDevice.name);
  delete engine;
}

const char *statusName(unsigned int status) {
  if (status == RTAUDIO_INPUT_OVERFLOW) return "overflow";
  if (status == RTAUDIO_OUTPUT_UNDERFLOW) return "underflow";
  return "error";
}

template <class Device>
Engine *sharedEngine(Device realized) {
  auto deviceIndex = static_cast<unsigned int>(realized.id);
  Engine *engine = PimAudio_internalPool().getSharedInstance(deviceIndex);
  if (engine && isStalled(engine)) {
    // Its users keep it until they let go; new users get a stream opened anew.
    PIM_LOG("The audio stream of %s has stopped; opening the device again.", engine->inputDevice.name);
    PimAudio_internalPool().removeSharedInstance(deviceIndex, engine);
    PimRelease(engine);
    engine = PimAudio_internalPool().getSharedInstance(deviceIndex);
  }
  // A device that failed to open is tried again next time rather than staying failed for good.
  if (!engine) PimAudio_internalPool().removeSharedInstance(deviceIndex, nullptr);
  return engine;
}

}  // namespace

int PimAudio_receivedEvent(void *outputBuffer, void *inputBuffer, unsigned int frameCount, double streamTime,
                           unsigned int status, void *user) {
  auto *engine = static_cast<Engine *>(user);
  engine->lastBlockAt = steadyNanoseconds();
  if (status) PIM_LOG("Stream %s (%d) on %s.", statusName(status), static_cast<int>(status), engine->inputDevice.name);

  engine->outputTriggers.fire(streamTime);

  if (engine->inputTriggers.size() > 0) {
    pim::Held<PimList_PimAudioSamples> channels(PimListCreate_PimAudioSamples());
    double rate = engine->rtAudio ? static_cast<double>(engine->rtAudio->getStreamSampleRate())
                                  : PimAudioSamples_sampleRate;
    const auto *input = static_cast<const double *>(inputBuffer);
    for (int64_t c = 0; input && c < engine->inputDevice.channelCount; ++c) {
      PimAudioSamples samples = PimAudioSamples_alloc(frameCount);
      samples.samplesPerSecond = rate;
      if (samples.samples) std::memcpy(samples.samples, input + c * frameCount, frameCount * sizeof(double));
      PimListAppendValue_PimAudioSamples(channels, samples);
    }
    engine->inputTriggers.fire(channels);
  }

  auto *output = static_cast<double *>(outputBuffer);
  int64_t outputChannels = engine->outputDevice.channelCount;
  if (output) std::memset(output, 0, static_cast<size_t>(outputChannels) * frameCount * sizeof(double));

  dispatch::sync(engine->pendingOutputQueue, [&] {
    if (!output) {
      if (engine->pendingOutput.dropAll())
        PIM_LOG("This audio device (%s) doesn't support output.", engine->outputDevice.name);
      return;
    }
    engine->pendingOutput.mix(output, outputChannels, frameCount);
  });
  return 0;
}

PimAudioIn PimAudioIn_getShared(PimAudioInputDevice device) {
  PimAudioInputDevice realized;
  if (!PimAudioInputDevice_realize(device, &realized)) return nullptr;
  Engine *engine = sharedEngine(realized);
  PimAudioInputDevice_retain(realized);
  PimAudioInputDevice_release(realized);
  return engine;
}

bool PimAudioIn_isStreaming(PimAudioIn audioIn) { return audioIn && !isStalled(static_cast<Engine *>(audioIn)); }

void PimAudioIn_addTrigger(PimAudioIn audioIn, void (*trigger)(PimList_PimAudioSamples)) {
  if (audioIn) static_cast<Engine *>(audioIn)->inputTriggers.addTrigger(trigger);
}

void PimAudioIn_removeTrigger(PimAudioIn audioIn, void (*trigger)(PimList_PimAudioSamples)) {
  if (audioIn) static_cast<Engine *>(audioIn)->inputTriggers.removeTrigger(trigger);
}

PimAudioOut PimAudioOut_getShared(PimAudioOutputDevice device) {
  PimAudioOutputDevice realized;
  if (!PimAudioOutputDevice_realize(device, &realized)) return nullptr;
  Engine *engine = sharedEngine(realized);
  PimAudioOutputDevice_retain(realized);
  PimAudioOutputDevice_release(realized);
  return engine;
}

void PimAudioOut_addTrigger(PimAudioOut audioOut, void (*trigger)(double)) {
  if (audioOut) static_cast<Engine *>(audioOut)->outputTriggers.addTrigger(trigger);
}

void PimAudioOut_removeTrigger(PimAudioOut audioOut, void (*trigger)(double)) {
  if (audioOut) static_cast<Engine *>(audioOut)->outputTriggers.removeTrigger(trigger);
}

void PimAudioOut_sendChannels(PimAudioOut audioOut, PimList_PimAudioSamples channels, void *source) {
  if (!audioOut) return;
  auto *engine = static_cast<Engine *>(audioOut);
  PimList_PimAudioSamples_retain(channels);
  dispatch::async(engine->pendingOutputQueue, [engine, channels, source] { engine->pendingOutput.append(source, channels); });
}

// ---- devices

namespace {

// The input side and the output side differ only in these.
struct InputSide {
  using Device = PimAudioInputDevice;
  using List = PimList_PimAudioInputDevice;
  static unsigned int channels(const pim::audio::DeviceInfo &d) { return d.inputChannels; }
  static unsigned int defaultDevice(RtAudio &library) { return library.getDefaultInputDevice(); }
  static List create() { return PimListCreate_PimAudioInputDevice(); }
  static void append(List l, Device d) { PimListAppendValue_PimAudioInputDevice(l, d); }
  static uint64_t count(List l) { return PimListGetCount_PimAudioInputDevice(l); }
  static Device at(List l, uint64_t i) { return PimListGetValue_PimAudioInputDevice(l, i); }
  static void retain(List l) { PimList_PimAudioInputDevice_retain(l); }
  static void release(List l) { PimList_PimAudioInputDevice_release(l); }
  static char *string(Device d) { return PimAudioInputDevice_getString(d); }
};

struct OutputSide {
  using Device = PimAudioOutputDevice;
  using List = PimList_PimAudioOutputDevice;
  static unsigned int channels(const pim::audio::DeviceInfo &d) { return d.outputChannels; }
  static unsigned int defaultDevice(RtAudio &library) { return library.getDefaultOutputDevice(); }
  static List create() { return PimListCreate_PimAudioOutputDevice(); }
  static void append(List l, Device d) { PimListAppendValue_PimAudioOutputDevice(l, d); }
  static uint64_t count(List l) { return PimListGetCount_PimAudioOutputDevice(l); }
  static Device at(List l, uint64_t i) { return PimListGetValue_PimAudioOutputDevice(l, i); }
  static void retain(List l) { PimList_PimAudioOutputDevice_retain(l); }
  static void release(List l) { PimList_PimAudioOutputDevice_release(l); }
  static char *string(Device d) { return PimAudioOutputDevice_getString(d); }
};

template <class Side>
typename Side::List enumerate() {
  typename Side::List list = Side::create();
  try {
    std::unique_ptr<RtAudio> library = makeLibrary();
    for (const pim::audio::DeviceInfo &d : pim::audio::listDevices(*library)) {
      if (Side::channels(d) == 0) continue;
      Side::append(list, {static_cast<int64_t>(d.id), PimText_make(d.modelUid.c_str()), PimText_make(d.name.c_str()),
                          static_cast<int64_t>(Side::channels(d))});
    }
  } catch (const RtAudioError &e) {
    PIM_LOG("Error: Couldn't enumerate audio devices: %s", e.what());
  }
  return list;
}

template <class Side>
void debugLogDevice(const char *label, typename Side::Device d) {
  if (!PimIsDebugEnabled()) return;
  char *json = Side::string(d);
  PIM_LOG("%-27s%s", label, json);
  free(json);
}

template <class Side>
typename Side::Device copyOf(typename Side::Device d) {
  return {d.id, PimText_make(d.modelUid), PimText_make(d.name), d.channelCount};
}

bool contains(PimText text, PimText pattern) { return PimText_compare(text, pattern, {1, true}); }

template <class Side>
bool realize(typename Side::Device device, typename Side::Device *realized) {
  using Device = typename Side::Device;
  if (device.channelCount >= 1) {
    *realized = copyOf<Side>(device);
    return true;
  }
  debugLogDevice<Side>("Requested device:", device);

  typename Side::List present = enumerate<Side>();
  Side::retain(present);
  std::unique_ptr<void, void (*)(void *)> releaseLater(present, [](void *l) {
    Side::release(static_cast<typename Side::List>(l));
  });

  bool hasModel = !PimText_isEmpty(device.modelUid);
  bool hasName = !PimText_isEmpty(device.name);
  uint64_t count = Side::count(present);
  auto firstWhere = [&](auto matches, const char *label) {
    for (uint64_t i = 1; i <= count; ++i) {
      Device d = Side::at(present, i);
      if (!matches(d)) continue;
      debugLogDevice<Side>(label, d);
      *realized = copyOf<Side>(d);
      return true;
    }
    return false;
  };

  if (device.id != -1 && firstWhere([&](Device d) { return d.id == device.id; }, "Matched by ID:")) return true;
  if (device.id == -1 && hasModel && hasName &&
      firstWhere([&](Device d) { return contains(d.modelUid, device.modelUid) && contains(d.name, device.name); },
                 "Matched by model and name:"))
    return true;
  if (firstWhere(
          [&](Device d) {
            return (hasModel && contains(d.modelUid, device.modelUid)) || (hasName && contains(d.name, device.name));
          },
          "Matched by model or name:"))
    return true;
  if (device.id == -1 && !hasModel && !hasName) {
    try {
      std::unique_ptr<RtAudio> library = makeLibrary();
      auto index = static_cast<int64_t>(Side::defaultDevice(*library));
      if (firstWhere([&](Device d) { return d.id == index; }, "Using default device:")) return true;
    } catch (const RtAudioError &e) {
      PIM_LOG("Error: Couldn't enumerate audio devices: %s", e.what());
    }
  }
  PIM_DEBUG_LOG("No matching device found.");
  return false;
}

void PimAudio_reconfigurationCallback() {
  PimList_PimAudioInputDevice inputs = enumerate<InputSide>();
  InputSide::retain(inputs);
  PimAudio_inputDeviceCallbacks().fire(inputs);
  InputSide::release(inputs);
  PimList_PimAudioOutputDevice outputs = enumerate<OutputSide>();
  OutputSide::retain(outputs);
  PimAudio_outputDeviceCallbacks().fire(outputs);
  OutputSide::release(outputs);
}

}  // namespace

PimList_PimAudioInputDevice PimAudio_getInputDevices(void) { return enumerate<InputSide>(); }

PimList_PimAudioOutputDevice PimAudio_getOutputDevices(void) { return enumerate<OutputSide>(); }

bool PimAudioInputDevice_realize(PimAudioInputDevice device, PimAudioInputDevice *realizedDevice) {
  return realize<InputSide>(device, realizedDevice);
}

bool PimAudioOutputDevice_realize(PimAudioOutputDevice device, PimAudioOutputDevice *realizedDevice) {
  return realize<OutputSide>(device, realizedDevice);
}

void PimAudio_use(void) {
  if (PimAudio_useCount.fetch_add(1) != 0) return;
  std::string error;
  if (!pim::audio::startListening(PimAudio_reconfigurationCallback, &error))
    PIM_LOG("Error: Couldn't register device change listener: %s", error.c_str());
}

void PimAudio_disuse(void) {
  int32_t count = PimAudio_useCount.load();
  do {
    if (count <= 0) {
      PIM_LOG("Error: Unbalanced PimAudio_use() / _disuse() calls.");
      return;
    }
  } while (!PimAudio_useCount.compare_exchange_weak(count, count - 1));
  if (count == 1) pim::audio::stopListening();
}

void PimAudio_addDevicesChangedTriggers(void (*inputDevices)(PimList_PimAudioInputDevice),
                                        void (*outputDevices)(PimList_PimAudioOutputDevice)) {
  PimAudio_inputDeviceCallbacks().addTrigger(inputDevices);
  PimAudio_outputDeviceCallbacks().addTrigger(outputDevices);
  PimList_PimAudioInputDevice inputs = enumerate<InputSide>();
  InputSide::retain(inputs);
  inputDevices(inputs);
  InputSide::release(inputs);
  PimList_PimAudioOutputDevice outputs = enumerate<OutputSide>();
  OutputSide::retain(outputs);
  outputDevices(outputs);
  OutputSide::release(outputs);
}

void PimAudio_removeDevicesChangedTriggers(void (*inputDevices)(PimList_PimAudioInputDevice),
                                           void (*outputDevices)(PimList_PimAudioOutputDevice)) {
  PimAudio_inputDeviceCallbacks().removeTrigger(inputDevices);
  PimAudio_outputDeviceCallbacks().removeTrigger(outputDevices);
}
