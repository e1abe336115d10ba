#pragma once
// The listening end of a ZeroMQ socket of the runtime core (control or telemetry).
//
//   PimEndpoint endpoint("control", 64);
//   endpoint.bind(zmqContext, socket, "ipc:///tmp/run/control");  // throws PimException
//   poll endpoint.monitor() with the socket; on input: endpoint.handleEvents();
//   endpoint.stopMonitoring(socket); zmq_close(socket); endpoint.close(); // removes the socket file
//
// An endpoint is this user's alone. On an ipc endpoint the socket file is the owner's (0600) and
// only processes of the same user get through (the peer's credentials); a tcp endpoint speaks
// CURVE with the user's keys (PimCurveKeys) and lets in only the user's client key; inproc stays
// in the process; the transports that reach other users without telling them apart (pgm, tipc
// and the like) are refused. On ipc, a live process already serving the endpoint makes the bind
// fail rather than lose its socket, and a stale file is removed. At most `maxConnections` peers,
// and no more than a quarter of the limit of open files, stay connected to an endpoint: any
// further one is hung up at once, so that a flood of connections can't use up the process's
// descriptors. Should the process run out all the same, a descriptor kept in reserve takes each
// new connection and hangs it up (libzmq would abort on EMFILE).

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>

class PimCurveAuthenticator;

class PimEndpoint {
 public:
  PimEndpoint(const char *what, std::size_t maxConnections) : what_(what), maxConnections_(maxConnections) {}
  ~PimEndpoint();
  PimEndpoint(const PimEndpoint &) = delete;
  PimEndpoint &operator=(const PimEndpoint &) = delete;

  void bind(void *zmqContext, void *socket, const std::string &endpoint);
  // The monitor socket to poll for input along with the bound socket; null before bind.
  void *monitor() const { return monitor_; }
  // Reads what the monitor has; hangs up connections beyond the limit.
  void handleEvents();
  // Connections accepted since the last call, counting only those kept.
  std::size_t takeNewConnections();
  std::size_t connectionCount() const { return connections_.size(); }
  // How many peers may stay connected, as the limit of open files allows; set by bind.
  std::size_t connectionLimit() const { return limit_; }
  // Before the bound socket closes: its monitor is stopped and drained.
  void stopMonitoring(void *socket);
  void close();

  // The soft limit of open descriptors raised to the hard one, once per process.
  static void raiseDescriptorLimit();

 private:
  void hangUp(int descriptor) const;

  const char *what_;
  const std::size_t maxConnections_;
  std::size_t limit_ = 0;  // maxConnections_, or less where the limit of open files is low
  int port_ = 0;           // the port of a tcp endpoint
  std::shared_ptr<PimCurveAuthenticator> authenticator_;  // held while a tcp endpoint is bound
  std::string path_;     // the socket file of an ipc endpoint, to remove
  std::string address_;  // an ipc endpoint's file or abstract name ("@..."), as its sockets have it
  dev_t device_ = 0;
  ino_t inode_ = 0;
  void *monitor_ = nullptr;
  std::set<int> connections_;
  std::size_t newConnections_ = 0;
};
