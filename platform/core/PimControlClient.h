#pragma once
// A client of a running composition's control and telemetry channels.
//
//   PimControlClient control("ipc:///tmp/run/control");
//   std::string reply = control.request(R"({"request":"stop"})");   // throws PimControlError
//
// The requests and replies are JSON texts (README: "Control and telemetry"). A request that
// gets no reply within the timeout fails; the client then opens a new socket for the next one.
// A tcp endpoint is reached with the user's CURVE keys (PimCurveKeys): without them, the
// constructor throws.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

class PimControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PimControlClient {
 public:
  explicit PimControlClient(std::string endpoint, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~PimControlClient();
  PimControlClient(const PimControlClient &) = delete;
  PimControlClient &operator=(const PimControlClient &) = delete;

  // Sends the request text and returns the reply text.
  std::string request(const std::string &requestText);

 private:
  void connect();

  std::string endpoint_;
  std::chrono::milliseconds timeout_;
  void *context_;
  void *socket_ = nullptr;
};

// Receives telemetry messages; the first one is the composition's welcome.
//
//   PimTelemetryListener telemetry("ipc:///tmp/run/telemetry");
//   telemetry.waitForWelcome(std::chrono::seconds(10));
//   while (auto message = telemetry.next(std::chrono::seconds(1))) puts(message->c_str());
class PimTelemetryListener {
 public:
  explicit PimTelemetryListener(const std::string &endpoint);
  ~PimTelemetryListener();
  PimTelemetryListener(const PimTelemetryListener &) = delete;
  PimTelemetryListener &operator=(const PimTelemetryListener &) = delete;

  // The next message, or nothing when none came within the timeout.
  std::optional<std::string> next(std::chrono::milliseconds timeout);
  // Skips messages until the welcome; false when it didn't come within the timeout.
  bool waitForWelcome(std::chrono::milliseconds timeout);

 private:
  void *context_;
  void *socket_;
};
