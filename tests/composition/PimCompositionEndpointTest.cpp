// The program's control and telemetry endpoints under misuse: other users, floods of
// connections and subscriptions, a second instance, and requests that are malformed or huge.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <json-c/json.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/PimControlClient.h"
#include "platform/core/PimCurveKeys.h"
#include "tests/support/PimControlMessages.h"
#include "tests/support/PimOtherUser.h"
#include "tests/support/PimUnixSocket.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether the text is one JSON object, whole, in valid UTF-8.
bool isStrictJson(const std::string &text) {
  // The parser stops at the end of the first value, so success alone doesn't prove that the text
  // was one object. The result must be an object, and the parse must end at the text's last byte.
  // For `{} {}`, text is left after the first object and the answer is false. A failed parse
  // leaves null, which json_object_put accepts.
  json_tokener *tokener = json_tokener_new();
  json_tokener_set_flags(tokener, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
  json_object *object = json_tokener_parse_ex(tokener, text.data(), int(text.size()));
  bool ok = object && json_object_is_type(object, json_type_object) &&
            json_tokener_get_parse_end(tokener) == text.size();
  json_object_put(object);
  json_tokener_free(tokener);
  return ok;
}

using pim::test::typeOf;

using pim::test::otherUser;

// Each test gets a new folder with two ipc endpoints and runs the real program as a child process.
// A test starts it, waits for a telemetry welcome, misuses an endpoint, and then asks for a normal
// request and a clean stop, which shows that the misuse did no lasting harm. Children are listed
// in started_ until waitFor has reaped them, and TearDown kills the rest, so a failed ASSERT
// leaves no program running.
class Endpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pim-endpoints-XXXXXX";
    // mkdtemp writes the chosen name into the array, so the pattern can't be a string literal. It
    // makes the folder with mode 0700, which would hide the sockets from the second user.
    folder_ = mkdtemp(pattern);
    chmod(folder_.c_str(), 0755);  // the folder doesn't protect the sockets: they must do it themselves
    controlPath_ = folder_ / "control";
    telemetryPath_ = folder_ / "telemetry";
    control_ = "ipc://" + controlPath_.string();
    telemetry_ = "ipc://" + telemetryPath_.string();
  }
  void TearDown() override {
    // What is still listed wasn't reaped by waitFor. The blocking waitpid makes sure that the
    // program has ended before its sockets' folder is removed.
    for (pid_t pid : started_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder_);
  }

  // Starts the program with the endpoints; `limit` (soft, hard) of open files when given.
  pid_t start(rlim_t soft = 0, rlim_t hard = 0, const std::string &log = "") {
    // startOn takes the log before the limits, so the arguments change places here.
    return startOn(control_, telemetry_, log, soft, hard);
  }

  // Returns as soon as the child is forked, before any endpoint exists. Callers follow it with
  // waitUntilServing when the program should run, or with waitFor when it should refuse to start.
  pid_t startOn(const std::string &control, const std::string &telemetry, const std::string &log = "",
                rlim_t soft = 0, rlim_t hard = 0) {
    std::string program = PIM_COMPOSITION_PROGRAM;
    std::string controlOption = "--pim-control=" + control, telemetryOption = "--pim-telemetry=" + telemetry;
    pid_t pid = fork();
    if (pid == 0) {
      umask(0);  // the sockets must not depend on the umask
      // A hard limit of 0 stands for no limit given, and the child keeps the limits it inherits
      // from the test process.
      if (hard) {
        rlimit limit{soft, hard};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      // Standard error goes to the file, so that a test can look for the program's message once it
      // has ended. It is truncated first, so a log reused by several cases holds the last one
      // alone.
      if (!log.empty()) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
      }
      char *argv[] = {program.data(), controlOption.data(), telemetryOption.data(), nullptr};
      execv(program.c_str(), argv);
      // Reached only when execv failed. _exit leaves without flushing the buffers or running the
      // exit handlers copied from the test process, and waitFor then reports 127, which no test
      // takes for success or for a refusal with status 1.
      _exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  // A welcome shows that the telemetry endpoint is bound and answering. Each call uses a new
  // listener on telemetry_, so it also serves later in a test to check that newcomers are still
  // let in. A test with other endpoints needs a listener of its own.
  bool waitUntilServing() {
    PimTelemetryListener listener(telemetry_);
    return listener.waitForWelcome(20s);
  }

  std::string request(const std::string &text) {
    PimControlClient client(control_, 20s);
    return client.request(text);
  }

  // Stops the program through the control channel; its exit status, -1 when it didn't end.
  int stop(pid_t pid) {
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. After
    // a wrong reply the wait still runs and tells whether the program ended.
    EXPECT_EQ(request(R"({"request":"stop"})"), R"({"ok":true})");
    return waitFor(pid, 20s);
  }

  // Polls without blocking and returns the exit status, 128 plus the signal number, or -1 when the
  // time runs out. An abort, signal 6, gives 134. A short timeout serves to check that the program
  // still lives: with 10 ms it looks once, sleeps 20 ms and returns -1.
  int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // Once reaped, the pid may be given to another process, so it must leave the list before
        // TearDown sends its signals.
        std::erase(started_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  fs::path folder_, controlPath_, telemetryPath_;
  std::string control_, telemetry_;
  std::vector<pid_t> started_;
};

TEST_F(Endpoints, TheSocketsAreTheOwnersAloneAndAnotherUserIsRefused) {
  pid_t pid = start();
  ASSERT_TRUE(waitUntilServing());
  struct stat st {};
  ASSERT_EQ(stat(controlPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "under umask 000";
  ASSERT_EQ(stat(telemetryPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "under umask 000";

  // The file modes are checked by now, whoever runs the test. The rest needs root to change user,
  // and TearDown ends the program after a skip.
  if (geteuid() != 0) GTEST_SKIP() << "a request as another user needs root";
  const uid_t other = otherUser();
  if (other == 0) GTEST_SKIP() << "couldn't make a second local user with useradd";
  // Even with the file opened up, the peer's credentials keep the other user out.
  ASSERT_EQ(chmod(controlPath_.c_str(), 0666), 0);
  pid_t child = fork();
  if (child == 0) {
    // The group must change first, because after setuid the process no longer has the right to
    // change it. Status 10 keeps a failed change of user apart from 0 for refused and 1 for
    // answered.
    if (setgid(65534) != 0 || setuid(other) != 0) _exit(10);
    try {
      PimControlClient client(control_, 2s);
      client.request(R"({"request":"stop"})");
      _exit(1);  // answered
    } catch (const PimControlError &) {
      _exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user's stop was answered";
  // Half a second gives a stop that was obeyed without a reply time to show. The -1 means that the
  // program is still running.
  EXPECT_EQ(waitFor(pid, 500ms), -1) << "another user stopped the composition";

  // Nor does another user hear the telemetry.
  ASSERT_EQ(chmod(telemetryPath_.c_str(), 0666), 0);
  child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(other) != 0) _exit(10);
    PimTelemetryListener listener(telemetry_);
    _exit(listener.waitForWelcome(2s) ? 1 : 0);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user was welcomed to the telemetry";
  EXPECT_EQ(stop(pid), 0);
}

// A port nobody listens on just now.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, so the kernel picks a free one, and getsockname reads back
  // which. Closing the socket frees the port for the program to bind.
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The user's configuration folder for the calls of this test process, while it lives.
class ConfigHome {
 public:
  // Programs started while the object lives inherit the variable, so it must be made before
  // startOn if the program and the test's clients are to share keys. Nested objects put back the
  // outer folder when they end.
  explicit ConfigHome(const fs::path &path) {
    if (const char *old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
    fs::create_directories(path);
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  }
  ~ConfigHome() {
    // An earlier value that was empty is kept no differently from none, so the variable is removed
    // in both cases.
    if (previous_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
  }

 private:
  std::string previous_;
};

// Whether a request over a socket without CURVE gets any reply.
bool answersWithoutCurve(const std::string &endpoint) {
  void *context = zmq_ctx_new();
  void *socket = zmq_socket(context, ZMQ_REQ);
  // Without a linger of 0, zmq_ctx_term would wait for a request that could never be delivered.
  int linger = 0;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_connect(socket, endpoint.c_str());
  const std::string stop = R"({"request":"stop"})";
  // The send is queued without blocking, so a server that refuses the connection costs the two
  // seconds of the poll and no more.
  zmq_send(socket, stop.data(), stop.size(), ZMQ_DONTWAIT);
  zmq_pollitem_t item{socket, 0, ZMQ_POLLIN, 0};
  bool answered = zmq_poll(&item, 1, 2000) == 1;
  zmq_close(socket);
  zmq_ctx_term(context);
  return answered;
}

TEST_F(Endpoints, TcpEndpointsLetInOnlyTheUsersCurveClient) {
  ASSERT_TRUE(zmq_has("curve")) << "this libzmq has no CURVE security";
  // Must come before startOn: the program inherits this folder and finds the same keys as the
  // clients made here.
  ConfigHome home(folder_ / "config");
  const std::string control = "tcp://127.0.0.1:" + std::to_string(freePort());
  const std::string telemetry = "tcp://127.0.0.1:" + std::to_string(freePort());
  std::string log = (folder_ / "program.log").string();
  pid_t pid = startOn(control, telemetry, log);
  {
    // waitUntilServing listens on the ipc endpoint, which this program doesn't have, so the test
    // makes its own listener.
    PimTelemetryListener listener(telemetry);
    ASSERT_TRUE(listener.waitForWelcome(20s)) << "the user's own client isn't welcomed";
  }
  // The keys were made on first use, the user's alone.
  const fs::path keys = folder_ / "config" / "pim-control";
  struct stat st {};
  ASSERT_EQ(stat(keys.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char *file : {"server.key", "client.key"}) {
    ASSERT_EQ(stat((keys / file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file << " under umask 000";
  }
  EXPECT_EQ(PimControlClient(control, 20s).request(R"({"request":"pause"})"), R"({"ok":true})");

  // Neither a client without CURVE nor one with keys of its own is answered or welcomed.
  EXPECT_FALSE(answersWithoutCurve(control)) << "a client without CURVE was answered";
  {
    // Changes the folder for this process alone. The running program keeps the environment it
    // started with, so the two sides now hold different keys.
    ConfigHome elsewhere(folder_ / "other-config");
    EXPECT_THROW(PimControlClient(control, 2s).request(R"({"request":"stop"})"), PimControlError);
    PimTelemetryListener listener(telemetry);
    EXPECT_FALSE(listener.waitForWelcome(2s)) << "a client with other keys was welcomed";
  }
  // Another user can't read the keys, and hears why.
  if (geteuid() == 0 && otherUser() != 0) {
    const uid_t other = otherUser();
    pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(other) != 0) _exit(10);
      try {
        PimControlClient(control, 2s).request(R"({"request":"stop"})");
        _exit(1);
      } catch (const PimControlError &error) {
        // Status 0 needs the message about the keys. A client that failed for another reason, such
        // as a timeout, exits with 2 and fails the test.
        _exit(std::string(error.what()).find("a tcp endpoint needs CURVE keys") != std::string::npos ? 0 : 2);
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user's client wasn't refused its keys";
  }
  // Three stops may have been sent by now: without CURVE, with other keys and as another user.
  // None may have ended the program.
  EXPECT_EQ(waitFor(pid, 10ms), -1) << "a stop from outside was obeyed";
  EXPECT_EQ(PimControlClient(control, 20s).request(R"({"request":"stop"})"), R"({"ok":true})");
  EXPECT_EQ(waitFor(pid, 20s), 0);
}

TEST_F(Endpoints, AnEndpointThatCantBeKeptToTheUserDoesntStart) {
  const fs::path config = folder_ / "config", keys = config / "pim-control";
  ConfigHome home(config);
  ASSERT_TRUE(PimCurveKeys_load(nullptr).has_value());  // made as the program would
  const std::string server = (keys / "server.key").string();
  // One way to make the control endpoint unfit: spoil damages a newly made server key, and logged
  // is text that the program must write before it exits with 1.
  struct Case {
    const char *what;
    std::function<void()> spoil;
    std::string endpoint;
    std::string logged;
  };
  const std::string tcp = "tcp://127.0.0.1:" + std::to_string(freePort());
  const std::string needsKeys =
      "Error: Couldn't open the control endpoint '" + tcp + "': a tcp endpoint needs CURVE keys, and ";
  const Case cases[] = {
      {"keys that others can read", [&] { chmod(server.c_str(), 0644); }, tcp,
       needsKeys + "the keys in '" + server + "' can be read by other users (mode 644)."},
      {"keys that aren't a pair", [&] { std::ofstream(server) << "public x\nsecret y\n"; }, tcp,
       needsKeys + "the keys in '" + server + "' aren't a CURVE key pair."},
      {"keys that are a link", [&] {
         // The old file has to go first, as a link can't be made over an existing name. The link
         // leads to an existing key file, so the case turns on the link itself.
         fs::remove(server);
         fs::create_symlink(keys / "client.key", server);
       },
       tcp,
       needsKeys + "the keys in '" + server + "' are a symbolic link."},
      {"a multicast endpoint", [] {}, "epgm://127.0.0.1;239.192.1.1:5555",
       "only ipc, tcp (with CURVE keys) and inproc endpoints can be kept to this user."},
  };
  for (const Case &c : cases) {
    // Takes away what the previous case damaged, so that the load makes a new pair. For a link,
    // remove deletes the link and not the client key behind it. Without this step a later case
    // could fail for an earlier one's reason.
    fs::remove(server);
    ASSERT_TRUE(PimCurveKeys_load(nullptr).has_value());
    c.spoil();
    std::string log = (folder_ / "program.log").string();
    // The telemetry endpoint stays an ordinary ipc one, so the refusal can come only from the
    // control endpoint.
    pid_t pid = startOn(c.endpoint, telemetry_, log);
    // The exit is awaited before the log is read, so the text is complete.
    EXPECT_EQ(waitFor(pid, 20s), 1) << c.what;
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
  }
}

TEST_F(Endpoints, AFloodOfConnectionsDoesntUseUpTheDescriptors) {
  // More connections than the hard limit allows descriptors: the raised soft limit gives room,
  // the cap on connections keeps them from using it up.
  pid_t pid = start(160, 1024);
  ASSERT_TRUE(waitUntilServing());
  // The test process needs room for its own ends of the connections, so it raises its soft limit
  // as far as it may. Connections that still fail are left out of the flood.
  rlimit mine{};
  getrlimit(RLIMIT_NOFILE, &mine);
  mine.rlim_cur = mine.rlim_max;
  setrlimit(RLIMIT_NOFILE, &mine);
  std::vector<int> flood;
  for (int i = 0; i < 3000; ++i) {
    int fd = pim::test::connectToUnixSocket(controlPath_);
    if (fd >= 0) flood.push_back(fd);
  }
  // Gives the program time to take the waiting connections before the check that it survived them.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(waitFor(pid, 10ms), -1) << "the program ended during the flood";
  for (int fd : flood) close(fd);
  EXPECT_EQ(request(R"({"request":"pause"})"), R"({"ok":true})");
  EXPECT_EQ(stop(pid), 0);
}

// A connection that doesn't block the test when the backlog is full; -1 when it wasn't taken.
int connectWithoutWaiting(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // A Unix socket that doesn't block connects at once or fails, for example when the backlog is
  // full. Unlike TCP, no connection stays in progress, so any failure here means not taken.
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Until the server has answered the connection: its greeting, or the end when it hung up.
bool waitUntilAnswered(int fd, std::chrono::milliseconds timeout) {
  pollfd item{fd, POLLIN, 0};
  // poll also returns 1 for a hang-up or an error, which it reports without being asked, so both a
  // greeting and a closed connection count as an answer. A timeout gives 0 and so false.
  return poll(&item, 1, int(timeout.count())) == 1;
}

TEST_F(Endpoints, ClientsBeyondTheLimitOfOpenFilesAreHungUpAndNothingAborts) {
  rlimit mine{};
  getrlimit(RLIMIT_NOFILE, &mine);
  mine.rlim_cur = mine.rlim_max;
  setrlimit(RLIMIT_NOFILE, &mine);
  for (rlim_t limit : {rlim_t(40), rlim_t(64), rlim_t(128)}) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " open files");
    // The soft and hard limits are equal, so the program can't raise its way out. Every round uses
    // the same two paths, which is why each must end with a clean stop.
    pid_t pid = start(limit, limit);
    ASSERT_TRUE(waitUntilServing());
    // As many clients on each endpoint as the program may have descriptors, all at once.
    std::vector<int> clients;
    for (rlim_t i = 0; i < limit; ++i)
      for (const fs::path &path : {controlPath_, telemetryPath_})
        if (int fd = connectWithoutWaiting(path); fd >= 0) clients.push_back(fd);
    // With a limit of 40 there are 80 attempts over the two endpoints, and at least 40 must have
    // been taken. Fewer wouldn't bring the program to its limit.
    EXPECT_GE(clients.size(), std::size_t(limit));
    for (int fd : clients) EXPECT_TRUE(waitUntilAnswered(fd, 20s)) << "a client was neither served nor hung up";
    EXPECT_EQ(waitFor(pid, 10ms), -1) << "the program ended (134 is libzmq's abort)";
    for (int fd : clients) close(fd);
    // Once they are gone, the channels serve again.
    EXPECT_TRUE(waitUntilServing());
    EXPECT_EQ(stop(pid), 0);
  }
}

TEST_F(Endpoints, TheSoftLimitOfOpenFilesIsRaisedToTheHardOne) {
  pid_t pid = start(100, 3000);
  ASSERT_TRUE(waitUntilServing());
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line, soft, hard;
  // The label "Max open files" is 14 characters long, so reading from there yields the soft limit
  // and then the hard one. The file is read after the welcome, when the program has finished
  // starting.
  while (std::getline(limits, line))
    if (line.rfind("Max open files", 0) == 0) std::istringstream(line.substr(14)) >> soft >> hard;
  EXPECT_EQ(soft, "3000");
  EXPECT_EQ(hard, "3000");
  EXPECT_EQ(stop(pid), 0);
}

TEST_F(Endpoints, ASecondInstanceOnTheEndpointRefusesToStart) {
  pid_t first = start();
  // The first must own both sockets before the second starts, or the two would race for them.
  ASSERT_TRUE(waitUntilServing());
  std::string log = (folder_ / "second.log").string();
  pid_t second = start(0, 0, log);
  EXPECT_EQ(waitFor(second, 20s), 1);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text stops before the endpoint's name, so the test doesn't depend on which of the two is
  // opened first.
  EXPECT_NE(text.find("Error: Couldn't open the"), std::string::npos) << text;
  EXPECT_NE(text.find("another process is serving it"), std::string::npos) << text;
  // The first still owns both sockets.
  EXPECT_EQ(request(R"({"request":"pause"})"), R"({"ok":true})");
  EXPECT_TRUE(waitUntilServing());
  EXPECT_EQ(stop(first), 0);
  EXPECT_FALSE(fs::exists(controlPath_)) << "left behind after a clean exit";
  EXPECT_FALSE(fs::exists(telemetryPath_)) << "left behind after a clean exit";
}

TEST_F(Endpoints, AStaleSocketFileIsReplaced) {
  for (const fs::path &path : {controlPath_, telemetryPath_}) {
    // Bound but never listening, the socket leaves a file behind on which a connection is refused.
    // The program must tell this from the live instance of the test before, where it has to give
    // up.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(fd);  // the file stays, nobody listens
  }
  pid_t pid = start();
  ASSERT_TRUE(waitUntilServing());
  EXPECT_EQ(stop(pid), 0);
}

TEST_F(Endpoints, MalformedRequestsGetAClearErrorInValidJson) {
  pid_t pid = start();
  ASSERT_TRUE(waitUntilServing());
  using namespace std::string_literals;
  struct Case {
    std::string request, reply;
  };
  // The requests with a NUL would read as a plain 'stop' or a known port if they were cut there as
  // C strings. The s suffix keeps the raw NUL and the x after it in the request. The last row
  // shows that white space after the object is allowed.
  const Case cases[] = {
      {R"({"request":"stop\u0000x"})", R"({"ok":false,"error":"Error: The text 'request' holds a NUL character."})"},
      {R"({"request":"getPortValue","port":"AllowFirstValue_Driver:value\u0000x"})",
       R"({"ok":false,"error":"Error: The text 'port' holds a NUL character."})"},
      {"{\"request\":\"stop\"}\0x"s, R"({"ok":false,"error":"Error: The request has more after its JSON object."})"},
      {R"({"request":"stop"} {"request":"stop"})",
       R"({"ok":false,"error":"Error: The request has more after its JSON object."})"},
      {R"({"request":"getPortValue","port":"AllowFirstValue_Driver:value","form":2})",
       R"({"ok":false,"error":"Error: The 'form' of 'getPortValue' must be a text: summary, string or interprocess."})"},
      {"{\"request\":\"getPortValue\",\"port\":\"A\xff\xfe\"}",
       R"({"ok":false,"error":"Error: The request isn't valid UTF-8."})"},
      {R"({"request":"getPortValue","port":"AllowFirstValue_Driver:value"} )", R"({"ok":true,"value":"0.46000000000000002"})"},
  };
  for (const Case &c : cases) {
    std::string reply = request(c.request);
    EXPECT_EQ(reply, c.reply) << c.request;
    EXPECT_TRUE(isStrictJson(reply)) << reply;
  }

  // A long name is echoed in part; a huge request isn't answered with itself.
  std::string longName(100000, 'n');
  // The name has 100000 characters, yet the reply must stay below 400 bytes and still be valid
  // JSON, so the cut can't damage the quoting.
  std::string reply = request(R"({"request":"getPortValue","port":")" + longName + "\"}");
  EXPECT_LT(reply.size(), 400u);
  EXPECT_EQ(reply.rfind(R"({"ok":false,"error":"Error: No port named 'nnn)", 0), 0u) << reply.substr(0, 100);
  EXPECT_TRUE(isStrictJson(reply));
  // 3 << 20 is 3145728 bytes, three times the limit of 1048576 that the reply names.
  reply = request(R"({"request":"getPortValue","port":")" + std::string(3 << 20, 'n') + "\"}");
  EXPECT_EQ(reply, R"({"ok":false,"error":"Error: The request is larger than 1048576 bytes."})");

  EXPECT_EQ(waitFor(pid, 10ms), -1) << "a request with a NUL after 'stop' stopped it";
  EXPECT_EQ(stop(pid), 0);
}

TEST_F(Endpoints, ASubscriptionFloodGivesOtherSubscribersNoWelcomes) {
  pid_t pid = start();
  ASSERT_TRUE(waitUntilServing());
  PimTelemetryListener listener(telemetry_);
  // The listener's own welcome is used up here, so those counted later come from the flood.
  ASSERT_TRUE(listener.waitForWelcome(20s));

  void *context = zmq_ctx_new();
  // An XSUB socket sends subscriptions as ordinary messages: a byte 1 followed by the topic. The
  // byte alone subscribes to everything, so one connection can repeat it 500 times.
  void *flooder = zmq_socket(context, ZMQ_XSUB);
  ASSERT_EQ(zmq_connect(flooder, telemetry_.c_str()), 0);
  const char subscribe = 1;
  for (int i = 0; i < 500; ++i) zmq_send(flooder, &subscribe, 1, 0);
  int welcomes = 0;
  auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end)
    if (auto message = listener.next(100ms)) welcomes += typeOf(*message) == "welcome";
  EXPECT_LE(welcomes, 3) << "500 subscriptions on one connection";

  // A newcomer is still welcomed at once.
  PimTelemetryListener newcomer(telemetry_);
  EXPECT_TRUE(newcomer.waitForWelcome(5s));
  int linger = 0;
  // Subscriptions still unsent are thrown away, so that ending the context doesn't wait for them.
  zmq_setsockopt(flooder, ZMQ_LINGER, &linger, sizeof linger);
  zmq_close(flooder);
  zmq_ctx_term(context);
  EXPECT_EQ(stop(pid), 0);
}

}  // namespace
