/*
 * Sends JSON reports to subscribers over a ZeroMQ publishing socket. The report methods build a
 * message, and publish puts its text into queue_ under queueMutex_. The thread started by open is
 * then the only user of the socket until close has joined it: it sleeps in run until a report, a
 * subscription or a connection event wakes it, and sends the queue in order. The set of watched
 * ports is separate and has its own mutex.
 */
#include "platform/core/PimTelemetry.h"

#include <json-c/json.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/core/PimException.h"
#include "platform/base/PimLog.h"

namespace {

json_object *report(const char *type) {
  json_object *message = json_object_new_object();
  json_object_object_add(message, "type", json_object_new_string(type));
  return message;
}

void addText(json_object *message, const char *key, const char *text) {
  json_object_object_add(message, key, json_object_new_string(text ? text : ""));
}

}  // namespace

PimTelemetry::~PimTelemetry() { close(); }

void PimTelemetry::open(void *zmqContext, const std::string &endpoint) {
  void *socket = zmq_socket(zmqContext, ZMQ_XPUB);
  int verbose = 1, linger = 2000;
  // Without the verbose option the socket would pass on only the first subscription to a topic,
  // and a second subscriber with the same one would get no welcome.
  zmq_setsockopt(socket, ZMQ_XPUB_VERBOSE, &verbose, sizeof verbose);
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  try {
    endpoint_.bind(zmqContext, socket, endpoint);
  } catch (const PimException &) {
    zmq_close(socket);
    endpoint_.close();
    throw;
  }
  socket_ = socket;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  open_.store(true, std::memory_order_release);
  thread_ = std::thread([this] { run(); });
}

// Returns at once when open failed or was never called, as there is no thread then. run takes the
// queue and reads closing_ under one lock, so it sends what was queued before this point and then
// leaves.
void PimTelemetry::close() {
  if (!thread_.joinable()) return;
  {
    // Under the queue's lock, so that no report writes to the wake descriptor once it closes.
    std::lock_guard guard(queueMutex_);
    closing_ = true;
    open_.store(false, std::memory_order_release);
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
  thread_.join();
  endpoint_.stopMonitoring(socket_);
  zmq_close(socket_);
  socket_ = nullptr;
  endpoint_.close();
  ::close(wake_);
  wake_ = -1;
}

void PimTelemetry::run() {
  using Clock = std::chrono::steady_clock;
  constexpr auto spareInterval = std::chrono::seconds(1);
  std::size_t unwelcomed = 0;  // new connections whose subscription hasn't come yet
  Clock::time_point lastSpare{};
  bool spareOwed = false;  // a subscription without a new connection waits for the next spare welcome
  // Goes through the queue, so it keeps its place among the reports. Call it without holding
  // queueMutex_.
  auto welcome = [this] {
    std::lock_guard guard(queueMutex_);
    queue_.emplace_back("{\"type\":\"welcome\"}");
  };
  for (;;) {
    zmq_pollitem_t items[3] = {{socket_, 0, ZMQ_POLLIN, 0}, {nullptr, wake_, ZMQ_POLLIN, 0}, {nullptr, -1, 0, 0}};
    int itemCount = 2;
    if (endpoint_.monitor()) items[itemCount++] = {endpoint_.monitor(), 0, ZMQ_POLLIN, 0};
    long timeout = -1;
    if (spareOwed) {
      // With the last spare welcome 400 ms ago, 600 ms are left and the poll waits 601: the extra
      // one makes up for rounding down, which could wake it just too early. An overdue welcome
      // gives 0, no wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastSpare + spareInterval - Clock::now());
      timeout = std::max<long>(0, long(left.count()) + 1);
    }
    if (zmq_poll(items, itemCount, timeout) < 0 && zmq_errno() != EINTR) {
      PIM_LOG("Error: Telemetry stopped: %s.", zmq_strerror(zmq_errno()));
      return;
    }
    // Connections first: a connection is reported before its subscription can arrive.
    endpoint_.handleEvents();
    unwelcomed += endpoint_.takeNewConnections();
    // A subscription has reached the socket: from now on that subscriber gets every report.
    while (items[0].revents & ZMQ_POLLIN) {
      zmq_msg_t subscription;
      zmq_msg_init(&subscription);
      if (zmq_msg_recv(&subscription, socket_, ZMQ_DONTWAIT) < 0) {
        zmq_msg_close(&subscription);
        break;
      }
      // The first byte is 1 for a subscription and 0 for its end.
      bool subscribed = zmq_msg_size(&subscription) > 0 && static_cast<char *>(zmq_msg_data(&subscription))[0] == 1;
      zmq_msg_close(&subscription);
      if (!subscribed) continue;
      // With two new connections and three subscriptions, two are welcomed here and the third
      // waits for the spare welcome.
      if (unwelcomed > 0) {
        --unwelcomed;
        welcome();
      } else {
        // Not from a new connection: a repeated subscription, or one whose connection wasn't
        // counted. Answered too, but with one welcome a second at most, so that a flood of
        // them doesn't reach every subscriber.
        spareOwed = true;
      }
    }
    if (spareOwed && Clock::now() - lastSpare >= spareInterval) {
      spareOwed = false;
      lastSpare = Clock::now();
      welcome();
    }
    // The wake count is cleared before the queue is taken; the other way round, a report queued in
    // between would lose its wake-up. The descriptor doesn't block, so reading it without a wake
    // is harmless.
    uint64_t count;
    (void)!read(wake_, &count, sizeof count);

    std::deque<std::string> batch;
    bool closing;
    {
      std::lock_guard guard(queueMutex_);
      batch.swap(queue_);
      closing = closing_;
    }
    for (const std::string &message : batch) zmq_send(socket_, message.data(), message.size(), 0);
    if (closing) return;
  }
}

void PimTelemetry::publish(json_object *message) {
  // The text belongs to the JSON object, so it is copied before the object is released.
  std::string text = json_object_to_json_string_ext(message, JSON_C_TO_STRING_PLAIN);
  json_object_put(message);
  std::lock_guard guard(queueMutex_);
  // Asked again under the lock, because close may have run since the caller's check and the wake
  // descriptor may be gone.
  if (!isOpen()) return;
  queue_.push_back(std::move(text));
  // Only the report that finds the queue empty wakes the thread: three queued before the swap
  // cause one write, and the swap takes all three.
  if (queue_.size() == 1) {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
}

void PimTelemetry::started() {
  if (isOpen()) publish(report("started"));
}

void PimTelemetry::stopped() {
  if (isOpen()) publish(report("stopped"));
}

void PimTelemetry::eventFinished(uint64_t eventId) {
  if (!isOpen()) return;
  json_object *message = report("eventFinished");
  json_object_object_add(message, "eventId", json_object_new_uint64(eventId));
  publish(message);
}

void PimTelemetry::eventDropped(const char *portIdentifier) {
  if (!isOpen()) return;
  json_object *message = report("eventDropped");
  addText(message, "port", portIdentifier);
  publish(message);
}

void PimTelemetry::nodeExecutionStarted(const char *nodeIdentifier) {
  if (!isOpen()) return;
  json_object *message = report("nodeExecutionStarted");
  addText(message, "node", nodeIdentifier);
  publish(message);
}

void PimTelemetry::nodeExecutionFinished(const char *nodeIdentifier) {
  if (!isOpen()) return;
  json_object *message = report("nodeExecutionFinished");
  addText(message, "node", nodeIdentifier);
  publish(message);
}

void PimTelemetry::inputPortUpdated(const char *portIdentifier, bool receivedEvent, bool receivedData,
                                    const char *summary) {
  if (!isOpen()) return;
  json_object *message = report("inputPortUpdated");
  addText(message, "port", portIdentifier);
  json_object_object_add(message, "event", json_object_new_boolean(receivedEvent));
  json_object_object_add(message, "data", json_object_new_boolean(receivedData));
  // A null summary leaves the key out, unlike a null port, which is sent as an empty text.
  if (summary) addText(message, "summary", summary);
  publish(message);
}

void PimTelemetry::outputPortUpdated(const char *portIdentifier, bool sentEvent, bool sentData,
                                     const char *summary) {
  if (!isOpen()) return;
  json_object *message = report("outputPortUpdated");
  addText(message, "port", portIdentifier);
  json_object_object_add(message, "event", json_object_new_boolean(sentEvent));
  json_object_object_add(message, "data", json_object_new_boolean(sentData));
  if (summary) addText(message, "summary", summary);
  publish(message);
}

void PimTelemetry::publishedOutputPortUpdated(const char *portName, bool sentData, const char *summary) {
  if (!isOpen()) return;
  json_object *message = report("publishedOutputPortUpdated");
  addText(message, "port", portName);
  json_object_object_add(message, "data", json_object_new_boolean(sentData));
  if (summary) addText(message, "summary", summary);
  publish(message);
}

// The count mirrors the set's size, so that isWatched can answer without the lock while no port is
// watched. Watching a port twice adds it once, and one unwatch removes it.
void PimTelemetry::watch(const std::string &portIdentifier) {
  std::lock_guard guard(watchMutex_);
  watched_.insert(portIdentifier);
  watchedCount_.store(watched_.size(), std::memory_order_relaxed);
}

void PimTelemetry::unwatch(const std::string &portIdentifier) {
  std::lock_guard guard(watchMutex_);
  watched_.erase(portIdentifier);
  watchedCount_.store(watched_.size(), std::memory_order_relaxed);
}

bool PimTelemetry::isWatched(const char *portIdentifier) const {
  if (!isOpen() || watchedCount_.load(std::memory_order_relaxed) == 0 || !portIdentifier) return false;
  std::lock_guard guard(watchMutex_);
  return watched_.find(std::string_view(portIdentifier)) != watched_.end();
}
