/*
 * Serves the control channel from one background thread and watches the process that runs the
 * composition. Call open first, which binds the reply socket, then start, which launches the
 * thread if there is a socket or a runner to watch, and close to end it. The thread sleeps in a
 * single poll over a wake descriptor, the socket, the endpoint's monitor and the runner. Requests
 * go to the handler one at a time, and its text is sent back as the reply.
 */
#include "platform/core/PimControlServer.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/core/PimException.h"
#include "platform/base/PimLog.h"

namespace {

constexpr int probeMilliseconds = 250;  // how often a runner without a pidfd is probed

std::string tooLarge() {
  return "{\"ok\":false,\"error\":\"Error: The request is larger than " +
         std::to_string(PimControlServer::maxRequestBytes) + " bytes.\"}";
}

}  // namespace

PimControlServer::~PimControlServer() { close(); }

void PimControlServer::open(void *zmqContext, const std::string &endpoint) {
  void *socket = zmq_socket(zmqContext, ZMQ_REP);
  // A last reply still gets up to 2000 ms to leave after the socket is closed.
  int linger = 2000;
  int64_t maxSize = int64_t(maxMessageBytes);
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  // ZeroMQ disconnects a peer that exceeds this size, without a reply; maxRequestBytes is checked
  // in `run`, which answers with an error.
  zmq_setsockopt(socket, ZMQ_MAXMSGSIZE, &maxSize, sizeof maxSize);
  try {
    endpoint_.bind(zmqContext, socket, endpoint);
  } catch (const PimException &) {
    zmq_close(socket);
    endpoint_.close();
    throw;
  }
  socket_ = socket;
}

void PimControlServer::start(Handler handler, pid_t runnerPid, std::function<void()> onRunnerDied) {
  handler_ = std::move(handler);
  onRunnerDied_ = std::move(onRunnerDied);
  runnerPid_ = runnerPid > 0 ? runnerPid : 0;
  // If pidfd_open fails the descriptor is -1, and `run` falls back to probing the process at
  // intervals.
  if (runnerPid_) runnerDescriptor_ = static_cast<int>(syscall(SYS_pidfd_open, runnerPid_, 0));
  if (!socket_ && !runnerPid_) return;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

// The thread is woken and joined before anything is closed, because it uses these handles and a
// ZeroMQ socket mustn't be shared between threads. Handles are reset afterwards, so the destructor
// can follow an explicit close.
void PimControlServer::close() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (socket_) {
    endpoint_.stopMonitoring(socket_);
    zmq_close(socket_);
  }
  socket_ = nullptr;
  endpoint_.close();
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
  if (runnerDescriptor_ >= 0) ::close(runnerDescriptor_);
  runnerDescriptor_ = -1;
}

bool PimControlServer::runnerIsGone() {
  // A zombie still answers kill(), so only a pidfd sees a runner that nobody has reaped yet.
  return kill(runnerPid_, 0) != 0 && errno == ESRCH;
}

void PimControlServer::run() {
  bool watchingRunner = runnerPid_ != 0;
  for (;;) {
    // The list is rebuilt each round, as the runner's entry disappears once it has ended.
    zmq_pollitem_t items[4];
    int count = 0;
    items[count++] = {nullptr, wake_, ZMQ_POLLIN, 0};
    int socketItem = -1, runnerItem = -1, monitorItem = -1;
    if (socket_) {
      socketItem = count;
      items[count++] = {socket_, 0, ZMQ_POLLIN, 0};
    }
    if (endpoint_.monitor()) {
      monitorItem = count;
      items[count++] = {endpoint_.monitor(), 0, ZMQ_POLLIN, 0};
    }
    if (watchingRunner && runnerDescriptor_ >= 0) {
      runnerItem = count;
      items[count++] = {nullptr, runnerDescriptor_, ZMQ_POLLIN, 0};
    }
    long timeout = (watchingRunner && runnerDescriptor_ < 0) ? probeMilliseconds : -1;
    if (zmq_poll(items, count, timeout) < 0) {
      if (zmq_errno() == EINTR) continue;
      PIM_LOG("Error: The control channel stopped: %s.", zmq_strerror(zmq_errno()));
      return;
    }
    if (items[0].revents & ZMQ_POLLIN) return;
    if (monitorItem >= 0 && (items[monitorItem].revents & ZMQ_POLLIN)) endpoint_.handleEvents();

    if (watchingRunner) {
      bool gone = runnerItem >= 0 ? (items[runnerItem].revents & ZMQ_POLLIN) != 0 : runnerIsGone();
      if (gone) {
        // An ended runner's pidfd stays readable, so watching on would spin the loop and repeat
        // the callback.
        watchingRunner = false;
        PIM_LOG("The runner (process %d) has ended: stopping the composition.", runnerPid_);
        if (onRunnerDied_) onRunnerDied_();
      }
    }

    if (socketItem >= 0 && (items[socketItem].revents & ZMQ_POLLIN)) {
      zmq_msg_t request;
      zmq_msg_init(&request);
      if (zmq_msg_recv(&request, socket_, ZMQ_DONTWAIT) < 0) {
        zmq_msg_close(&request);
        continue;
      }
      std::string text(static_cast<char *>(zmq_msg_data(&request)), zmq_msg_size(&request));
      zmq_msg_close(&request);
      // A multipart request is read whole; only its first part counts.
      int more = 0;
      size_t moreSize = sizeof more;
      // A reply socket can answer only after the whole request has been received.
      while (zmq_getsockopt(socket_, ZMQ_RCVMORE, &more, &moreSize) == 0 && more) {
        zmq_msg_t part;
        zmq_msg_init(&part);
        zmq_msg_recv(&part, socket_, 0);
        zmq_msg_close(&part);
      }
      std::string reply = text.size() > maxRequestBytes ? tooLarge() : handler_(text);
      zmq_send(socket_, reply.data(), reply.size(), 0);
    }
  }
}
