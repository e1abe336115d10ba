#include "platform/core/PimEndpoint.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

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

}  // namespace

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

void PimEndpoint::bind(void *zmqContext, void *socket, const std::string &endpoint, bool sameUserOnly) {
  auto fail = [&](const std::string &reason) {
    throw PimException(std::string("Error: Couldn't open the ") + what_ + " endpoint '" + endpoint + "': " + reason +
                       ".");
  };
  raiseDescriptorLimit();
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
  if (sameUserOnly) {
    int uid = int(geteuid());
    zmq_setsockopt(socket, ZMQ_IPC_FILTER_UID, &uid, sizeof uid);
  }
  // The file takes the umask at bind: owner-only from the start, not chmod-ed afterwards.
  mode_t previous = umask(077);
  int bound = zmq_bind(socket, endpoint.c_str());
  int bindError = zmq_errno();
  umask(previous);
  if (bound != 0) fail(zmq_strerror(bindError));
  if (!path.empty()) {
    chmod(path.c_str(), 0600);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      path_ = path;
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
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
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (path_.empty() || getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      address.sun_family != AF_UNIX || std::strncmp(address.sun_path, path_.c_str(), sizeof address.sun_path) != 0)
    return;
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
      if (connections_.size() >= maxConnections_) {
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
  if (path_.empty()) return;
  // Only the file this endpoint made: a later process may already have bound the path again.
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) unlink(path_.c_str());
  path_.clear();
}
