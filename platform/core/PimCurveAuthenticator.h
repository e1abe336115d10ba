#pragma once
// The ZeroMQ authentication handler (ZAP) of one context: CURVE peers get in only with the
// client key given, on a thread of its own.
//
//   auto authenticator = PimCurveAuthenticator::forContext(zmqContext, clientPublicKey);  // throws PimException
//   ... bind CURVE server sockets with ZMQ_ZAP_DOMAIN "pim" while it is held ...
//   authenticator.reset();  // the last holder stops the thread and closes the handler's socket
//
// The endpoints of one context share it: libzmq asks the one handler bound in the context.
// Peers of the NULL mechanism are let through (they are the ipc sockets, which filter by user
// themselves); any other mechanism, another domain or another key is refused.

#include <memory>
#include <string>
#include <thread>

class PimCurveAuthenticator {
 public:
  static constexpr const char *domain = "pim";

  // The context's handler, started now when it has none.
  static std::shared_ptr<PimCurveAuthenticator> forContext(void *zmqContext, const std::string &clientPublicKey);

  ~PimCurveAuthenticator();
  PimCurveAuthenticator(const PimCurveAuthenticator &) = delete;
  PimCurveAuthenticator &operator=(const PimCurveAuthenticator &) = delete;

 private:
  PimCurveAuthenticator(void *zmqContext, const std::string &clientPublicKey);
  void run();
  void answer();

  void *socket_ = nullptr;
  int wake_ = -1;  // eventfd: stop
  std::string clientKey_;  // 32 bytes, as CURVE peers send it
  std::thread thread_;
};
