#include "platform/core/PimEndpoint.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/PimCurveAuthenticator.h"
#include "platform/core/PimCurveKeys.h"
#include "platform/core/PimException.h"
#include "platform/base/PimLog.h"

namespace {

// Whether something accepts connections on the socket file.
bool isServed(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool served = connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  ::close(probe);
  return served;
}

using Accept = int (*)(int, sockaddr *, socklen_t *);
using Accept4 = int (*)(int, sockaddr *, socklen_t *, int);

// The C library's accept calls, behind ours.
Accept realAccept() {
  static const auto real = reinterpret_cast<Accept>(dlsym(RTLD_NEXT, "accept"));
  return real;
}
Accept4 realAccept4() {
  static const auto real = reinterpret_cast<Accept4>(dlsym(RTLD_NEXT, "accept4"));
  return real;
}

// Whether a socket's local address is the endpoint's: its socket file or abstract name ("@..."),
// or its tcp port.
bool isAt(int descriptor, const std::string &path, int port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) return false;
  if (address.ss_family == AF_UNIX) {
    const auto &local = reinterpret_cast<const sockaddr_un &>(address);
    if (path.empty()) return false;
    if (path[0] == '@')
      return local.sun_path[0] == '\0' &&
             std::strncmp(local.sun_path + 1, path.c_str() + 1, sizeof local.sun_path - 1) == 0;
    return std::strncmp(local.sun_path, path.c_str(), sizeof local.sun_path) == 0;
  }
  if (address.ss_family == AF_INET)
    return port && ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port) == port;
  if (address.ss_family == AF_INET6)
    return port && ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port) == port;
  return false;
}

// The addresses of the bound endpoints, for the accept below to know their listeners.
std::mutex boundMutex;
std::map<const void *, std::pair<std::string, int>> boundAddresses;  // guarded by boundMutex

bool isEndpointListener(int listener) {
  std::lock_guard lock(boundMutex);
  for (const auto &[endpoint, address] : boundAddresses)
    if (isAt(listener, address.first, address.second)) return true;
  return false;
}

// One descriptor held back, so that a connection can still be taken and hung up when the
// process has none left: libzmq's ipc listener aborts the process when accept fails with EMFILE.
std::mutex reserveMutex;
int reserveDescriptor = -1;  // guarded by reserveMutex

void keepReserve() {
  std::lock_guard lock(reserveMutex);
  if (reserveDescriptor < 0) reserveDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Takes one pending connection with the reserve and hangs it up; false when there is no reserve.
bool hangUpWithReserve(int listener) {
  std::lock_guard lock(reserveMutex);
  if (reserveDescriptor < 0) return false;
  ::close(reserveDescriptor);
  int taken = realAccept4() ? realAccept4()(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (taken >= 0) ::close(taken);
  reserveDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);  // -1 when another thread took the slot
  return taken >= 0;
}

void warnOutOfDescriptors() {
  static std::atomic<time_t> lastWarning{0};
  time_t now = time(nullptr), last = lastWarning.load();
  if (now - last >= 10 && lastWarning.compare_exchange_strong(last, now))
    PIM_LOG("Warning: The process is out of open files: new connections to its endpoints are hung up.");
}

// The descriptors of all endpoints together stay within half of the limit of open files.
std::size_t shareOfDescriptors(std::size_t most) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
  return std::max<std::size_t>(1, std::min<std::size_t>(most, std::size_t(limit.rlim_cur) / 4));
}

// The port of a tcp endpoint as bound ("tcp://127.0.0.1:5555", "tcp://[::1]:5555"); 0 for others.
int tcpPort(void *socket) {
  char endpoint[256] = {};
  size_t size = sizeof endpoint;
  if (zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, endpoint, &size) != 0 || std::strncmp(endpoint, "tcp://", 6) != 0)
    return 0;
  const char *colon = std::strrchr(endpoint, ':');
  return colon ? std::atoi(colon + 1) : 0;
}

// What an accept that failed gives its caller: when the process is out of descriptors, an
// endpoint's next connection is taken with the reserve and hung up, and its listener hears
// "nothing to accept" instead of EMFILE.
int acceptFailed(int listener) {
  const int error = errno;
  if ((error != EMFILE && error != ENFILE) || !isEndpointListener(listener)) {
    errno = error;
    return -1;
  }
  hangUpWithReserve(listener);
  warnOutOfDescriptors();
  errno = EAGAIN;
  return -1;
}

}  // namespace

// Every accept of the process passes here; only an endpoint's listener is treated otherwise.
extern "C" int accept(int listener, sockaddr *address, socklen_t *length) {
  Accept real = realAccept();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  int accepted = real(listener, address, length);
  return accepted >= 0 ? accepted : acceptFailed(listener);
}

extern "C" int accept4(int listener, sockaddr *address, socklen_t *length, int flags) {
  Accept4 real = realAccept4();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  int accepted = real(listener, address, length, flags);
  return accepted >= 0 ? accepted : acceptFailed(listener);
}

PimEndpoint::~PimEndpoint() { close(); }

void PimEndpoint::raiseDescriptorLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      PIM_LOG("Warning: Couldn't raise the limit of open files: %s.", std::strerror(errno));
  });
}

void PimEndpoint::bind(void *zmqContext, void *socket, const std::string &endpoint) {
  auto fail = [&](const std::string &reason) {
    throw PimException(std::string("Error: Couldn't open the ") + what_ + " endpoint '" + endpoint + "': " + reason +
                       ".");
  };
  raiseDescriptorLimit();
  keepReserve();
  limit_ = shareOfDescriptors(maxConnections_);
  const std::string scheme = "ipc://";
  std::string path = endpoint.compare(0, scheme.size(), scheme) == 0 ? endpoint.substr(scheme.size()) : "";
  if (!path.empty() && path[0] != '@') {  // a file, not the abstract namespace
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      // Binding would replace the file: never another kind of file, never a live process's socket.
      if (!S_ISSOCK(st.st_mode)) fail("'" + path + "' exists and isn't a socket");
      if (isServed(path)) fail("another process is serving it");
      unlink(path.c_str());  // left behind by a process that has gone
    }
  } else {
    path.clear();
  }
  // Every transport is kept to this user: ipc by the peer's credentials, tcp by CURVE keys.
  auto isScheme = [&](const char *name) { return endpoint.rfind(name, 0) == 0; };
  if (isScheme("ipc://")) {
    int uid = int(geteuid());
    zmq_setsockopt(socket, ZMQ_IPC_FILTER_UID, &uid, sizeof uid);
  } else if (isScheme("tcp://")) {
    std::string reason;
    std::optional<PimCurveKeys> keys = PimCurveKeys_load(&reason);
    if (!keys) fail("a tcp endpoint needs CURVE keys, and " + reason);
    authenticator_ = PimCurveAuthenticator::forContext(zmqContext, keys->client.publicKey);
    int server = 1;
    zmq_setsockopt(socket, ZMQ_CURVE_SERVER, &server, sizeof server);
    zmq_setsockopt(socket, ZMQ_CURVE_SECRETKEY, keys->server.secretKey.c_str(), keys->server.secretKey.size() + 1);
    zmq_setsockopt(socket, ZMQ_ZAP_DOMAIN, PimCurveAuthenticator::domain, std::strlen(PimCurveAuthenticator::domain));
  } else {
    // The transports that reach other users or machines with no way to tell them apart.
    for (const char *open : {"pgm://", "epgm://", "norm://", "tipc://", "vmci://", "udp://", "ws://", "wss://"})
      if (isScheme(open)) fail("only ipc, tcp (with CURVE keys) and inproc endpoints can be kept to this user");
  }
  // The file takes the umask at bind: owner-only from the start, not chmod-ed afterwards.
  mode_t previous = umask(077);
  int bound = zmq_bind(socket, endpoint.c_str());
  int bindError = zmq_errno();
  umask(previous);
  if (bound != 0) fail(zmq_strerror(bindError));
  port_ = tcpPort(socket);
  if (isScheme("ipc://")) address_ = endpoint.substr(6);
  if (!path.empty()) {
    chmod(path.c_str(), 0600);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      path_ = path;
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }

  {
    std::lock_guard lock(boundMutex);
    boundAddresses[this] = {address_, port_};
  }

  char name[64];
  std::snprintf(name, sizeof name, "inproc://pim-endpoint-monitor-%p", static_cast<void *>(this));
  if (zmq_socket_monitor(socket, name, ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CLOSED) == 0) {
    monitor_ = zmq_socket(zmqContext, ZMQ_PAIR);
    if (monitor_ && zmq_connect(monitor_, name) != 0) {
      zmq_close(monitor_);
      monitor_ = nullptr;
    }
  }
  if (!monitor_) PIM_LOG("Warning: The %s endpoint's connections can't be counted: %s.", what_, zmq_strerror(zmq_errno()));
}

void PimEndpoint::hangUp(int descriptor) const {
  // Only a connection of this endpoint: by the time the event is read the descriptor may have
  // been closed and reused for something else.
  if (!isAt(descriptor, address_, port_)) return;
  // The socket's own machinery then sees the end and closes the descriptor itself.
  shutdown(descriptor, SHUT_RDWR);
}

void PimEndpoint::handleEvents() {
  if (!monitor_) return;
  for (;;) {
    zmq_msg_t event;
    zmq_msg_init(&event);
    if (zmq_msg_recv(&event, monitor_, ZMQ_DONTWAIT) < 0) {
      zmq_msg_close(&event);
      return;
    }
    uint16_t kind = 0;
    uint32_t value = 0;
    if (zmq_msg_size(&event) >= 6) {
      std::memcpy(&kind, zmq_msg_data(&event), sizeof kind);
      std::memcpy(&value, static_cast<uint8_t *>(zmq_msg_data(&event)) + 2, sizeof value);
    }
    bool more = zmq_msg_more(&event);
    zmq_msg_close(&event);
    while (more) {  // the endpoint's address follows
      zmq_msg_t part;
      zmq_msg_init(&part);
      if (zmq_msg_recv(&part, monitor_, 0) < 0) more = false;
      else more = zmq_msg_more(&part);
      zmq_msg_close(&part);
    }
    const int descriptor = int(value);
    if (kind == ZMQ_EVENT_ACCEPTED) {
      if (connections_.size() >= limit_) {
        hangUp(descriptor);
      } else {
        connections_.insert(descriptor);
        ++newConnections_;
      }
    } else if (kind == ZMQ_EVENT_DISCONNECTED || kind == ZMQ_EVENT_CLOSED) {
      connections_.erase(descriptor);
    }
  }
}

std::size_t PimEndpoint::takeNewConnections() {
  std::size_t count = newConnections_;
  newConnections_ = 0;
  return count;
}

void PimEndpoint::stopMonitoring(void *socket) {
  if (!monitor_) return;
  zmq_socket_monitor(socket, nullptr, 0);
  // Events left unread in the monitor's pipe would never be freed.
  handleEvents();
  int linger = 0;
  zmq_setsockopt(monitor_, ZMQ_LINGER, &linger, sizeof linger);
  zmq_close(monitor_);
  monitor_ = nullptr;
}

void PimEndpoint::close() {
  if (monitor_) {
    int linger = 0;
    zmq_setsockopt(monitor_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(monitor_);
  }
  monitor_ = nullptr;
  connections_.clear();
  authenticator_.reset();
  {
    std::lock_guard lock(boundMutex);
    boundAddresses.erase(this);
  }
  port_ = 0;
  address_.clear();
  if (path_.empty()) return;
  // Only the file this endpoint made: a later process may already have bound the path again.
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) unlink(path_.c_str());
  path_.clear();
}
