/*
 * Talks to a running composition over ZeroMQ, with a request socket for control and a subscriber
 * socket for telemetry. Both set up CURVE keys before connecting and wait by polling, so a silent
 * peer costs at most a timeout rather than a hang. The control client replaces its socket after a
 * failed exchange, because a request socket must strictly alternate sending and receiving.
 * Failures to connect, send or get a reply surface as PimControlError, whereas the listener
 * reports silence as an empty result.
 */
#include "platform/core/PimControlClient.h"

#include <zmq.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/core/PimCurveKeys.h"

namespace {

// A tcp endpoint is reached with the user's CURVE keys only, as the composition serves it.
void secure(void *socket, const std::string &endpoint) {
  if (endpoint.rfind("tcp://", 0) != 0) return;
  std::string reason;
  std::optional<PimCurveKeys> keys = PimCurveKeys_load(&reason);
  if (!keys)
    throw PimControlError("Error: Couldn't connect to '" + endpoint + "': a tcp endpoint needs CURVE keys, and " +
                          reason + ".");
  // The sizes count the closing NUL: ZeroMQ takes a 40-character text key as 41 bytes. The options
  // must be set before zmq_connect, as they don't affect existing connections.
  zmq_setsockopt(socket, ZMQ_CURVE_SERVERKEY, keys->server.publicKey.c_str(), keys->server.publicKey.size() + 1);
  zmq_setsockopt(socket, ZMQ_CURVE_PUBLICKEY, keys->client.publicKey.c_str(), keys->client.publicKey.size() + 1);
  zmq_setsockopt(socket, ZMQ_CURVE_SECRETKEY, keys->client.secretKey.c_str(), keys->client.secretKey.size() + 1);
}

}  // namespace

PimControlClient::PimControlClient(std::string endpoint, std::chrono::milliseconds timeout)
    : endpoint_(std::move(endpoint)), timeout_(timeout), context_(zmq_ctx_new()) {
  connect();
}

PimControlClient::~PimControlClient() {
  // The socket is null after a failed reconnect. It must be closed first, since zmq_ctx_term waits
  // for open sockets.
  if (socket_) zmq_close(socket_);
  zmq_ctx_term(context_);
}

void PimControlClient::connect() {
  if (socket_) zmq_close(socket_);
  socket_ = zmq_socket(context_, ZMQ_REQ);
  // Without linger, closing drops unsent requests at once, so neither a reconnect nor the
  // destructor waits for an absent peer.
  int linger = 0;
  zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
  try {
    secure(socket_, endpoint_);
  } catch (const PimControlError &) {
    zmq_close(socket_);
    socket_ = nullptr;
    throw;
  }
  if (zmq_connect(socket_, endpoint_.c_str()) != 0) {
    std::string reason = zmq_strerror(zmq_errno());
    zmq_close(socket_);
    socket_ = nullptr;
    throw PimControlError("Error: Couldn't connect to '" + endpoint_ + "': " + reason + ".");
  }
}

std::string PimControlClient::request(const std::string &requestText) {
  if (!socket_) connect();
  if (zmq_send(socket_, requestText.data(), requestText.size(), 0) < 0) {
    // The reason is saved before connect, whose own ZeroMQ calls could overwrite the error number.
    std::string reason = zmq_strerror(zmq_errno());
    connect();
    throw PimControlError("Error: Couldn't send to '" + endpoint_ + "': " + reason + ".");
  }
  zmq_pollitem_t item = {socket_, 0, ZMQ_POLLIN, 0};
  int ready;
  do {
    ready = zmq_poll(&item, 1, static_cast<long>(timeout_.count()));
  } while (ready < 0 && zmq_errno() == EINTR);
  if (ready <= 0) {
    // A request socket that missed its reply can't send again: start over.
    connect();
    char seconds[32];
    // %g drops needless zeros: 10000 ms reads "10" and 1500 ms reads "1.5".
    std::snprintf(seconds, sizeof seconds, "%g", timeout_.count() / 1000.0);
    throw PimControlError("Error: No reply from '" + endpoint_ + "' within " + seconds + " seconds.");
  }
  zmq_msg_t reply;
  zmq_msg_init(&reply);
  zmq_msg_recv(&reply, socket_, 0);
  std::string text(static_cast<char *>(zmq_msg_data(&reply)), zmq_msg_size(&reply));
  zmq_msg_close(&reply);
  return text;
}

PimTelemetryListener::PimTelemetryListener(const std::string &endpoint)
    : context_(zmq_ctx_new()), socket_(zmq_socket(context_, ZMQ_SUB)) {
  int linger = 0;
  zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(socket_, ZMQ_SUBSCRIBE, "", 0);
  try {
    secure(socket_, endpoint);
  } catch (const PimControlError &) {
    // The destructor doesn't run when a constructor throws, so both handles are released here.
    zmq_close(socket_);
    zmq_ctx_term(context_);
    throw;
  }
  if (zmq_connect(socket_, endpoint.c_str()) != 0) {
    std::string reason = zmq_strerror(zmq_errno());
    zmq_close(socket_);
    zmq_ctx_term(context_);
    throw PimControlError("Error: Couldn't connect to '" + endpoint + "': " + reason + ".");
  }
}

PimTelemetryListener::~PimTelemetryListener() {
  zmq_close(socket_);
  zmq_ctx_term(context_);
}

std::optional<std::string> PimTelemetryListener::next(std::chrono::milliseconds timeout) {
  zmq_pollitem_t item = {socket_, 0, ZMQ_POLLIN, 0};
  int ready;
  do {
    ready = zmq_poll(&item, 1, static_cast<long>(timeout.count()));
  } while (ready < 0 && zmq_errno() == EINTR);
  if (ready <= 0) return std::nullopt;
  zmq_msg_t message;
  zmq_msg_init(&message);
  zmq_msg_recv(&message, socket_, 0);
  std::string text(static_cast<char *>(zmq_msg_data(&message)), zmq_msg_size(&message));
  zmq_msg_close(&message);
  return text;
}

bool PimTelemetryListener::waitForWelcome(std::chrono::milliseconds timeout) {
  // One fixed deadline covers all skipped messages: with 10 seconds and a first message after 4,
  // the next wait gets about 6.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // This also keeps a negative timeout from zmq_poll, which would wait without end.
    if (left.count() <= 0) return false;
    auto message = next(left);
    if (!message) return false;
    if (*message == R"({"type":"welcome"})") return true;
  }
}
