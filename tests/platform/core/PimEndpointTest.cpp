// An endpoint of a process that has no descriptors left: new connections are hung up, and
// nothing aborts.
#include "platform/core/PimEndpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/PimException.h"
#include "tests/support/PimLogCapture.h"
#include "tests/support/PimUnixSocket.h"

namespace {

namespace fs = std::filesystem;

// Whether the server hung up the connection within a generous deadline.
bool hungUp(int fd) {
  // Waits up to 20 s for the socket to become readable. A hang-up counts as readable and makes
  // recv return 0, while data would give 1 and an error -1.
  pollfd item{fd, POLLIN, 0};
  char byte;
  return poll(&item, 1, 20000) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(PimEndpoint, WithNoDescriptorsLeftNewConnectionsAreHungUp) {
  char pattern[] = "/tmp/pim-endpoint-XXXXXX";
  const fs::path folder = mkdtemp(pattern);
  const std::string path = (folder / "control").string();
  // ready tells the parent that the child has used up its descriptors; done tells the child that
  // the parent has finished connecting.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The limit is lowered in a child process, so the test program keeps its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    PimLogCapture log;
    void *context = zmq_ctx_new();
    void *socket = zmq_socket(context, ZMQ_REP);
    PimEndpoint endpoint("control", 64);
    try {
      endpoint.bind(context, socket, "ipc://" + path);
    } catch (const PimException &) {
      _exit(10);
    }
    // Every descriptor left is taken.
    std::vector<int> fillers;
    // open fails once 64 descriptors are in use, which ends the loop.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);  // the parent has connected and been hung up
    // Given back before the shutdown, which then has descriptors to work with again.
    for (int fd : fillers) close(fd);
    bool warned = log.contains("Warning: The process is out of open files");
    endpoint.stopMonitoring(socket);
    zmq_close(socket);
    endpoint.close();
    zmq_ctx_term(context);
    // The exit status is all the parent learns: 0 for success, 10 for a failed bind, 11 for a
    // missing warning.
    _exit(warned ? 0 : 11);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  int hangUps = 0;
  for (int i = 0; i < 5; ++i) {
    int fd = pim::test::connectToUnixSocket(path);
    ASSERT_GE(fd, 0);
    hangUps += hungUp(fd);
    close(fd);
  }
  EXPECT_EQ(hangUps, 5);
  (void)!write(done[1], &byte, 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (6 is libzmq's abort)";
  if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  fs::remove_all(folder);
}

TEST(PimEndpoint, TheConnectionLimitIsAShareOfTheOpenFiles) {
  struct Case {
    rlim_t openFiles;
    std::size_t limit;
  };
  // The limit is a quarter of the open files, capped at the 64 given to the endpoint: 40 / 4 = 10
  // and 128 / 4 = 32, but 1024 / 4 = 256 becomes 64.
  const Case cases[] = {{40, 10}, {64, 16}, {128, 32}, {1024, 64}};
  for (const Case &c : cases) {
    // Each case needs a process of its own, because an unprivileged process can't raise a hard
    // limit that it has lowered.
    pid_t child = fork();
    if (child == 0) {
      rlimit limit{c.openFiles, c.openFiles};
      setrlimit(RLIMIT_NOFILE, &limit);
      void *context = zmq_ctx_new();
      void *socket = zmq_socket(context, ZMQ_PUB);
      PimEndpoint endpoint("telemetry", 64);
      try {
        endpoint.bind(context, socket, "inproc://pim-endpoint-share");
      } catch (const PimException &) {
        // Above every expected limit, so a failed bind can't pass for an answer.
        _exit(100);
      }
      std::size_t answer = endpoint.connectionLimit();
      endpoint.stopMonitoring(socket);
      zmq_close(socket);
      endpoint.close();
      zmq_ctx_term(context);
      // An exit status keeps only 8 bits, which is enough for limits up to 64.
      _exit(int(answer));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(std::size_t(WEXITSTATUS(status)), c.limit) << c.openFiles << " open files";
  }
}

}  // namespace
