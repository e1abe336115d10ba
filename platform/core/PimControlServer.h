#pragma once
// The control channel and the runner watch, served on one thread of their own.
//
//   server.open(zmqContext, "ipc:///tmp/run/control");              // throws PimException
//   server.start([](const std::string &request) { return reply; }, runnerPid, onRunnerDied);
//
// Requests arrive on a ZeroMQ reply socket and are answered one at a time on that thread. A
// runner pid is watched through a pidfd (or by probing it where pidfds are missing); when the
// runner has gone, `onRunnerDied` runs once on that thread.

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

#include "platform/core/PimEndpoint.h"

class PimControlServer {
 public:
  // Requests larger than this are answered with an error; far larger ones (maxMessageBytes)
  // aren't read at all: the client is hung up.
  static constexpr std::size_t maxRequestBytes = 1 << 20;
  static constexpr std::size_t maxMessageBytes = 64 << 20;
  static constexpr std::size_t maxClients = 64;

  using Handler = std::function<std::string(const std::string &request)>;

  PimControlServer() = default;
  ~PimControlServer();
  PimControlServer(const PimControlServer &) = delete;
  PimControlServer &operator=(const PimControlServer &) = delete;

  void open(void *zmqContext, const std::string &endpoint);
  // Starts the thread when there is a socket or a runner to watch (runnerPid > 0).
  void start(Handler handler, pid_t runnerPid, std::function<void()> onRunnerDied);
  // Answers nothing more; returns once the thread has ended.
  void close();

 private:
  void run();
  bool runnerIsGone();

  void *socket_ = nullptr;
  PimEndpoint endpoint_{"control", maxClients};
  int wake_ = -1;
  pid_t runnerPid_ = 0;
  int runnerDescriptor_ = -1;
  Handler handler_;
  std::function<void()> onRunnerDied_;
  std::thread thread_;
};
