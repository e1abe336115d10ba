/*
 * Decides for libzmq which connecting peers may come in, on a thread owned by each authenticator.
 * forContext hands out one shared object for a context; its constructor binds the request socket
 * and then starts run, which waits for a request or the stop event and lets answer read, judge and
 * reply. The registry keeps weak references, so the callers' pointers set the lifetime, and the
 * destructor ends the thread before it closes what the thread uses.
 */
#include "platform/core/PimCurveAuthenticator.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/PimLog.h"
#include "platform/core/PimException.h"

namespace {

std::mutex registryMutex;
std::map<void *, std::weak_ptr<PimCurveAuthenticator>> registry;  // guarded by registryMutex

void sendFrame(void *socket, const std::string &frame, bool more) {
  zmq_send(socket, frame.data(), frame.size(), more ? ZMQ_SNDMORE : 0);
}

}  // namespace

std::shared_ptr<PimCurveAuthenticator> PimCurveAuthenticator::forContext(void *zmqContext,
                                                                         const std::string &clientPublicKey) {
  std::lock_guard lock(registryMutex);
  // An authenticator still held keeps the key it was made with: clientPublicKey counts only when a
  // new one is made.
  if (auto existing = registry[zmqContext].lock()) return existing;
  std::shared_ptr<PimCurveAuthenticator> made(new PimCurveAuthenticator(zmqContext, clientPublicKey));
  registry[zmqContext] = made;
  return made;
}

PimCurveAuthenticator::PimCurveAuthenticator(void *zmqContext, const std::string &clientPublicKey) {
  clientKey_.resize(32);
  if (!zmq_z85_decode(reinterpret_cast<uint8_t *>(clientKey_.data()), clientPublicKey.c_str()))
    throw PimException("Error: The client's CURVE key isn't a key.");
  socket_ = zmq_socket(zmqContext, ZMQ_REP);
  int linger = 0;
  if (socket_) zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
  if (!socket_ || zmq_bind(socket_, "inproc://zeromq.zap.01") != 0) {
    // The text is copied first, as zmq_close may change the error number.
    std::string reason = zmq_strerror(zmq_errno());
    if (socket_) zmq_close(socket_);
    throw PimException("Error: Couldn't start the CURVE authentication: " + reason + ".");
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

PimCurveAuthenticator::~PimCurveAuthenticator() {
  {
    std::lock_guard lock(registryMutex);
    // This object's own weak pointer has already expired here, so the sweep drops its entry too.
    for (auto it = registry.begin(); it != registry.end();)
      it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  // A ZeroMQ socket may not be used by two threads at once, so run must have returned before the
  // close.
  thread_.join();
  zmq_close(socket_);
  close(wake_);
}

void PimCurveAuthenticator::run() {
  for (;;) {
    zmq_pollitem_t items[2] = {{socket_, 0, ZMQ_POLLIN, 0}, {nullptr, wake_, ZMQ_POLLIN, 0}};
    if (zmq_poll(items, 2, -1) < 0) {
      if (zmq_errno() == EINTR) continue;
      PIM_LOG("Error: The CURVE authentication stopped: %s.", zmq_strerror(zmq_errno()));
      return;
    }
    if (items[1].revents & ZMQ_POLLIN) return;
    if (items[0].revents & ZMQ_POLLIN) answer();
  }
}

// One request (RFC 27): version, request id, domain, address, routing id, mechanism, credentials.
void PimCurveAuthenticator::answer() {
  std::vector<std::string> frames;
  int more = 1;
  // All parts are taken before replying: a REP socket sends only after a whole request.
  while (more) {
    zmq_msg_t part;
    zmq_msg_init(&part);
    if (zmq_msg_recv(&part, socket_, 0) < 0) {
      zmq_msg_close(&part);
      return;
    }
    frames.emplace_back(static_cast<char *>(zmq_msg_data(&part)), zmq_msg_size(&part));
    more = zmq_msg_more(&part);
    zmq_msg_close(&part);
  }
  const std::string requestId = frames.size() > 1 ? frames[1] : "";
  bool allowed = false;
  // A NULL request carries no credentials and ends at six frames; CURVE adds the peer's 32-byte
  // key as the seventh.
  if (frames.size() >= 6 && frames[0] == "1.0") {
    const std::string &domain = frames[2], &mechanism = frames[5];
    if (mechanism == "NULL") allowed = true;
    if (mechanism == "CURVE")
      allowed = domain == PimCurveAuthenticator::domain && frames.size() == 7 && frames[6] == clientKey_;
  }
  sendFrame(socket_, "1.0", true);
  sendFrame(socket_, requestId, true);
  sendFrame(socket_, allowed ? "200" : "400", true);
  sendFrame(socket_, allowed ? "OK" : "Not this user's client", true);
  sendFrame(socket_, "", true);  // user id
  sendFrame(socket_, "", false);  // metadata
}
