#pragma once
// The telemetry channel: every report goes out as one JSON message on a ZeroMQ publisher.
//
//   telemetry.open(zmqContext, "ipc:///tmp/run/telemetry");   // throws PimException
//   telemetry.nodeExecutionStarted("Count");                  // any thread; never waits for the socket
//
// One thread owns the socket: reports are queued to it, so callers on the event path only take a
// short lock. Each new subscriber is greeted with {"type":"welcome"} once its subscription has
// reached us, so a listener knows from when on it misses nothing. Subscriptions that come
// without a new connection (repeated ones, a flood) get a welcome at most once a second.
// Without an endpoint every report is dropped at once and no port counts as watched.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/core/PimEndpoint.h"

struct json_object;

class PimTelemetry {
 public:
  PimTelemetry() = default;
  ~PimTelemetry();
  PimTelemetry(const PimTelemetry &) = delete;
  PimTelemetry &operator=(const PimTelemetry &) = delete;

  void open(void *zmqContext, const std::string &endpoint);
  // Sends what is queued, then closes the socket.
  void close();
  bool isOpen() const { return open_.load(std::memory_order_acquire); }

  void started();
  void stopped();
  void eventFinished(uint64_t eventId);
  void eventDropped(const char *portIdentifier);
  void nodeExecutionStarted(const char *nodeIdentifier);
  void nodeExecutionFinished(const char *nodeIdentifier);
  void inputPortUpdated(const char *portIdentifier, bool receivedEvent, bool receivedData, const char *summary);
  void outputPortUpdated(const char *portIdentifier, bool sentEvent, bool sentData, const char *summary);
  void publishedOutputPortUpdated(const char *portName, bool sentData, const char *summary);

  // Watched ports get data summaries in their reports.
  void watch(const std::string &portIdentifier);
  void unwatch(const std::string &portIdentifier);
  bool isWatched(const char *portIdentifier) const;

 private:
  void publish(json_object *message);  // takes the object
  void run();

  static constexpr std::size_t maxSubscribers = 64;

  std::atomic<bool> open_{false};
  void *socket_ = nullptr;
  PimEndpoint endpoint_{"telemetry", maxSubscribers};
  int wake_ = -1;  // eventfd: messages queued or closing
  std::thread thread_;

  std::mutex queueMutex_;
  std::deque<std::string> queue_;
  bool closing_ = false;

  mutable std::mutex watchMutex_;
  std::set<std::string, std::less<>> watched_;
  std::atomic<std::size_t> watchedCount_{0};
};
