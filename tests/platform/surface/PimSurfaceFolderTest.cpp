// The folder of a user's shared surfaces, as a process of that user finds it at start. The
// user here is the second local user, so that what root leaves under its folder's name plays
// the part of a third party.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/PimOtherUser.h"

namespace {

namespace fs = std::filesystem;

struct ProbeResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

// Runs the probe as `uid` from a copy that any user may run.
ProbeResult probeAs(uid_t uid, const fs::path &scratch) {
  const fs::path probe = scratch / "probe", log = scratch / "log";
  // Copied anew for each case; the 0755 below lets a user other than its owner run it.
  fs::copy_file(PIM_SURFACE_FOLDER_PROBE, probe, fs::copy_options::overwrite_existing);
  chmod(probe.c_str(), 0755);
  pid_t child = fork();
  if (child == 0) {
    // Opened while still root, so the probe can write through the descriptor whatever its user may
    // do with the file. O_TRUNC drops the output of the case before.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(fd, 1);
    dup2(fd, 2);
    // The group goes first, because after setuid has given up root setgid would be refused. 126
    // (the user wasn't switched) and 127 (the probe didn't start) stay apart from the probe's own
    // 0 and 1.
    if (setgid(65534) != 0 || setuid(uid) != 0) _exit(126);
    execl(probe.c_str(), probe.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProbeResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  result.output = text.str();
  return result;
}

TEST(PimSurfaceFolder, IsTheUsersAloneOrNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "playing a second user needs root";
  const uid_t other = pim::test::otherUser();
  if (other == 0) GTEST_SKIP() << "couldn't make a second local user with useradd";
  const fs::path folder = "/dev/shm/pim-" + std::to_string(other);
  char pattern[] = "/tmp/pim-surface-folder-XXXXXX";
  const fs::path scratch = mkdtemp(pattern);
  // mkdtemp makes the folder 0700, which would keep the other user from reaching the probe.
  chmod(scratch.c_str(), 0777);

  struct Case {
    const char *what;
    std::function<void()> prepare;  // as root, with nothing under the folder's name
    bool works;
    const char *logged;  // "" for nothing
  };
  const fs::path planted = folder / "pim-surface-00000002";
  const Case cases[] = {
      {"nothing there yet", [] {}, true, ""},
      {"a folder of root's open to all",
       [&] {
         fs::create_directory(folder);
         // Set apart from the creation, since the umask would take bits from the mode given there.
         chmod(folder.c_str(), 0777);
       },
       false, "belongs to another user (uid 0)"},
      {"root's link to a folder of the user's",
       [&] {
         fs::create_directory(scratch / "elsewhere");
         chown((scratch / "elsewhere").c_str(), other, 0);
         // The target is the user's but the link is root's, so the refusal has to rest on the
         // owner of the link itself.
         fs::create_directory_symlink(scratch / "elsewhere", folder);
       },
       false, "belongs to another user (uid 0)"},
      {"the user's own link", [&] {
         fs::create_directory_symlink(scratch, folder);
         // lchown changes the link; chown would follow it and give away scratch instead.
         lchown(folder.c_str(), other, 0);
       },
       true, "wasn't a folder: replacing it"},
      {"the user's own file", [&] {
         std::ofstream(folder.string()) << "x";
         chown(folder.c_str(), other, 0);
       },
       true, "wasn't a folder: replacing it"},
      {"the user's folder left open, with root's and the user's files in it",
       [&] {
         fs::create_directory(folder);
         chown(folder.c_str(), other, 0);
         chmod(folder.c_str(), 0777);
         std::ofstream(planted.string()) << "x";
         // Root's as well, but a FIFO: clearing the folder has to cope with more than regular
         // files.
         mkfifo((folder / "pim-surface-00000003").c_str(), 0666);
         std::ofstream((folder / "kept").string()) << "x";
         chown((folder / "kept").c_str(), other, 0);
       },
       true, "was open to others (mode 777)"},
  };
  for (const Case &c : cases) {
    // remove_all doesn't follow links, so when the folder's name is a link only the link goes and
    // its target stays.
    fs::remove_all(folder);
    c.prepare();
    ProbeResult result = probeAs(other, scratch);
    EXPECT_EQ(result.exitCode, c.works ? 0 : 1) << c.what << "\n" << result.output;
    if (*c.logged) {
      EXPECT_NE(result.output.find(c.logged), std::string::npos) << c.what << "\n" << result.output;
    }
    // A refused case ends here, because what root planted is still in place and has neither the
    // owner nor the mode checked below.
    if (!c.works) continue;
    struct stat st {};
    // lstat looks at the entry itself, so a link left in place would fail the folder check even if
    // it led to a folder.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_uid, other) << c.what;
    // The mask takes in the setuid, setgid and sticky bits too, so the mode must be 0700 and
    // nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
    // The probe prints its shared folder on a line of its own, which shows that it used this path
    // and not another one.
    EXPECT_NE(result.output.find(folder.string() + "\n"), std::string::npos) << c.what << "\n" << result.output;
  }
  // The last case: what others put there is gone, the user's own file stays.
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "pim-surface-00000003")));
  EXPECT_TRUE(fs::exists(folder / "kept"));
  EXPECT_TRUE(fs::exists(scratch / "probe")) << "the user's own link was followed when it was replaced";

  fs::remove_all(folder);
  fs::remove_all(scratch);
}

}  // namespace
