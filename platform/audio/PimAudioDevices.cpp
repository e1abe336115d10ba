#include "platform/audio/PimAudioDevices.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/PimLog.h"
#include "platform/dispatch/PimDispatch.h"

// ---- RtAudio's device enumeration
//
// RtAudio 5.2 lists PulseAudio's devices (at every device count, so at every stream it opens
// and every automatic API choice) with three operations whose references it never gives back:
// 264 bytes lost each time, and libpulse recycles operations, so the lost blocks carry the stack
// of whoever first allocated them. These stand in for libpulse's three functions and give the
// reference back for RtAudio, which never looks at the operation (it uses no pa_operation_*
// function). RtAudio's calls are known by their callback, which is RtAudio's own (one of them
// is a tail call, so the return address isn't). Every other caller gets libpulse's function
// unchanged.

namespace {

bool isRtAudios(const void *callback) {
  Dl_info info{};
  return callback && dladdr(callback, &info) && info.dli_fname && std::strstr(info.dli_fname, "librtaudio");
}

template <class Function>
Function libpulseFunction(const char *name) {
  void *function = dlvsym(RTLD_NEXT, name, "PULSE_0");
  if (!function) function = dlsym(RTLD_NEXT, name);
  return reinterpret_cast<Function>(function);
}

// libpulse's function; RtAudio's reference to the operation goes back at once. The context holds
// the operation until its reply has come, so only the caller's reference goes.
template <class Callback>
pa_operation *forward(pa_operation *(*libpulse)(pa_context *, Callback, void *), pa_context *c, Callback cb,
                      void *userdata) {
  pa_operation *operation = libpulse ? libpulse(c, cb, userdata) : nullptr;
  if (operation && isRtAudios(reinterpret_cast<const void *>(cb))) pa_operation_unref(operation);
  return operation;
}

}  // namespace

extern "C" pa_operation *pa_context_get_server_info(pa_context *c, pa_server_info_cb_t cb, void *userdata) {
  static auto libpulse = libpulseFunction<decltype(&pa_context_get_server_info)>("pa_context_get_server_info");
  return forward(libpulse, c, cb, userdata);
}

extern "C" pa_operation *pa_context_get_sink_info_list(pa_context *c, pa_sink_info_cb_t cb, void *userdata) {
  static auto libpulse = libpulseFunction<decltype(&pa_context_get_sink_info_list)>("pa_context_get_sink_info_list");
  return forward(libpulse, c, cb, userdata);
}

extern "C" pa_operation *pa_context_get_source_info_list(pa_context *c, pa_source_info_cb_t cb, void *userdata) {
  static auto libpulse =
      libpulseFunction<decltype(&pa_context_get_source_info_list)>("pa_context_get_source_info_list");
  return forward(libpulse, c, cb, userdata);
}

namespace pim::audio {
namespace {

// ---- model identifiers: one synchronous introspection of the server per enumeration

struct ServerDevice {
  std::string description;  // what RtAudio's PulseAudio API names the device
  std::string modelUid;
  bool isSource = false;
};

std::string modelOf(const char *serverName, pa_proplist *properties) {
  const char *product = pa_proplist_gets(properties, PA_PROP_DEVICE_PRODUCT_NAME);
  if (product && *product) return product;
  return serverName ? serverName : "";
}

// The server's sources and sinks; none when no server answers within the deadline.
std::vector<ServerDevice> introspectServer() {
  struct Session {
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = nullptr;
    std::vector<ServerDevice> devices;
    int pending = 0;
    ~Session() {
      if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
      }
      if (loop) pa_mainloop_free(loop);
    }
  } session;
  if (!session.loop) return {};
  session.context = pa_context_new(pa_mainloop_get_api(session.loop), "pim audio devices");
  if (!session.context || pa_context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return {};

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto iterateUntil = [&](auto done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (pa_mainloop_iterate(session.loop, 0, nullptr) < 0) return false;
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(session.context))) return false;
      // Nothing ready: wait a little for the server instead of spinning.
      if (pa_mainloop_prepare(session.loop, 20000) >= 0 && pa_mainloop_poll(session.loop) >= 0)
        pa_mainloop_dispatch(session.loop);
    }
    return true;
  };
  if (!iterateUntil([&] { return pa_context_get_state(session.context) == PA_CONTEXT_READY; })) return {};

  auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *user) {
    auto *s = static_cast<Session *>(user);
    if (eol) {
      --s->pending;
      return;
    }
    s->devices.push_back({info->description ? info->description : "", modelOf(info->name, info->proplist), true});
  };
  auto onSink = [](pa_context *, const pa_sink_info *info, int eol, void *user) {
    auto *s = static_cast<Session *>(user);
    if (eol) {
      --s->pending;
      return;
    }
    s->devices.push_back({info->description ? info->description : "", modelOf(info->name, info->proplist), false});
  };
  session.pending = 2;
  pa_operation *sources = pa_context_get_source_info_list(session.context, onSource, &session);
  pa_operation *sinks = pa_context_get_sink_info_list(session.context, onSink, &session);
  bool finished = sources && sinks && iterateUntil([&] { return session.pending <= 0; });
  if (sources) pa_operation_unref(sources);
  if (sinks) pa_operation_unref(sinks);
  return finished ? std::move(session.devices) : std::vector<ServerDevice>{};
}

std::string modelFor(const std::vector<ServerDevice> &server, const RtAudio::DeviceInfo &info) {
  // A source for a device that records, a sink for one that only plays.
  bool wantSource = info.inputChannels > 0;
  for (const ServerDevice &d : server)
    if (d.isSource == wantSource && d.description == info.name) return d.modelUid;
  return "";
}

DeviceInfo describe(unsigned int index, const RtAudio::DeviceInfo &info, const std::vector<ServerDevice> &server) {
  return {index, info.name, modelFor(server, info), info.inputChannels, info.outputChannels};
}

// ---- device-list changes: one subscription to the server while anyone listens

// When the server goes away, every device has gone with it: listeners hear of it at once, the
// loss is logged once, and a new connection is tried every second; once it is made, they hear of
// the devices that came back.
constexpr auto reconnectInterval = std::chrono::seconds(1);

struct Listener {
  std::mutex mutex;  // guards the server objects and the state below; never taken on the server's thread
  pa_threaded_mainloop *loop = nullptr;
  pa_context *context = nullptr;
  bool listening = false;  // between start and stop
  bool lost = false;       // the connection broke and hasn't been made again
  // A new one at each start and stop; stale retries see it and end.
  std::atomic<uint64_t> generation{0};
  // The connection whose loss matters: set once it is ready, cleared before it is closed.
  std::atomic<pa_context *> live{nullptr};
  // Held while onChange runs, so that a stop on another thread waits for a call in progress;
  // recursive, so that onChange itself may stop listening.
  std::recursive_mutex callMutex;
  std::function<void()> onChange;
  dispatch::QueueRef queue = dispatch::makeSerialQueue("PimAudio device changes");

  void closeLocked() {
    live = nullptr;
    if (!loop) return;
    pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
    context = nullptr;
  }
};

Listener &listener() {
  static Listener l;
  return l;
}

std::atomic<uint64_t> losses{0};

void notifyChange() {
  Listener &l = listener();
  std::lock_guard call(l.callMutex);
  if (l.onChange) l.onChange();
}

void onServerEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *) {
  auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
  if (kind != PA_SUBSCRIPTION_EVENT_NEW && kind != PA_SUBSCRIPTION_EVENT_REMOVE) return;
  // On the server's thread: the work is done elsewhere, so that it may enumerate and stop listening.
  dispatch::async(listener().queue, notifyChange);
}

void connectAgain(uint64_t generation);

// On the server's thread, for every state change of the context.
void onContextState(pa_context *context, void *loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
  pa_context_state_t state = pa_context_get_state(context);
  if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) return;
  Listener &l = listener();
  pa_context *expected = context;
  if (!l.live.compare_exchange_strong(expected, nullptr)) return;  // closing, or not yet made
  ++losses;
  uint64_t generation = l.generation.load();
  std::string reason = pa_strerror(pa_context_errno(context));
  dispatch::async(l.queue, [generation, reason] {
    Listener &l = listener();
    {
      std::lock_guard guard(l.mutex);
      if (!l.listening || l.generation != generation) return;
      l.lost = true;
    }
    PIM_LOG("Error: Lost the connection to the sound server (%s); trying again every second.", reason.c_str());
    notifyChange();
    connectAgain(generation);
  });
}

// Connects and subscribes; false (with the reason) when the server doesn't answer. Caller holds l.mutex.
bool connectLocked(Listener &l, std::string *error) {
  l.closeLocked();
  auto fail = [&](std::string reason) {
    if (error) *error = reason;
    l.closeLocked();
    return false;
  };
  l.loop = pa_threaded_mainloop_new();
  if (!l.loop) return fail("no PulseAudio main loop");
  l.context = pa_context_new(pa_threaded_mainloop_get_api(l.loop), "pim audio device changes");
  if (!l.context) return fail("no PulseAudio context");
  pa_context_set_state_callback(l.context, onContextState, l.loop);
  pa_context_set_subscribe_callback(l.context, onServerEvent, nullptr);
  if (pa_context_connect(l.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail(pa_strerror(pa_context_errno(l.context)));
  if (pa_threaded_mainloop_start(l.loop) < 0) return fail("the PulseAudio main loop didn't start");

  pa_threaded_mainloop_lock(l.loop);
  pa_context_state_t state;
  while ((state = pa_context_get_state(l.context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
    pa_threaded_mainloop_wait(l.loop);
  bool ready = state == PA_CONTEXT_READY;
  std::string reason = ready ? "" : pa_strerror(pa_context_errno(l.context));
  if (ready) {
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
    if (pa_operation *o = pa_context_subscribe(l.context, mask, nullptr, nullptr)) pa_operation_unref(o);
  }
  pa_threaded_mainloop_unlock(l.loop);
  if (!ready) return fail(reason);
  l.live = l.context;
  return true;
}

// On the listener's queue, every second until the server answers or listening stops.
void connectAgain(uint64_t generation) {
  dispatch::asyncAfter(listener().queue, reconnectInterval, [generation] {
    Listener &l = listener();
    {
      std::lock_guard guard(l.mutex);
      if (!l.listening || l.generation != generation || !l.lost) return;
      if (!connectLocked(l, nullptr)) {
        connectAgain(generation);
        return;
      }
      l.lost = false;
    }
    PIM_LOG("The sound server is back.");
    notifyChange();
  });
}

}  // namespace

std::vector<DeviceInfo> listDevices(RtAudio &library) {
  unsigned int count = library.getDeviceCount();
  std::vector<ServerDevice> server = introspectServer();
  std::vector<DeviceInfo> devices;
  for (unsigned int i = 0; i < count; ++i) devices.push_back(describe(i, library.getDeviceInfo(i), server));
  return devices;
}

DeviceInfo getDeviceInfo(RtAudio &library, unsigned int index) {
  RtAudio::DeviceInfo info = library.getDeviceInfo(index);
  return describe(index, info, introspectServer());
}

bool startListening(std::function<void()> onChange, std::string *error) {
  Listener &l = listener();
  {
    std::lock_guard call(l.callMutex);
    l.onChange = std::move(onChange);
  }
  std::lock_guard guard(l.mutex);
  if (l.listening) return true;
  ++l.generation;
  l.lost = false;
  if (!connectLocked(l, error)) return false;
  l.listening = true;
  return true;
}

uint64_t serverLosses() { return losses.load(); }

bool isServerLost() {
  Listener &l = listener();
  std::lock_guard guard(l.mutex);
  return l.listening && l.lost;
}

void stopListening() {
  Listener &l = listener();
  {
    std::lock_guard guard(l.mutex);
    l.listening = false;
    l.lost = false;
    ++l.generation;
    l.closeLocked();
  }
  std::lock_guard call(l.callMutex);
  l.onChange = nullptr;
}

}  // namespace pim::audio
