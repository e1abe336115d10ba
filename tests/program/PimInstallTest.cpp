// The application installed as a desktop program: by `cmake --install` under a prefix of the
// test's own, and as the Debian package of tools/package on this machine. Each copy runs from a
// folder that holds nothing of the program, hearing a private PulseAudio server, on an Xvfb of
// the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/PimPrivateDisplay.h"
#include "tests/support/PimReactingProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pim::test::RunningProgram;

auto *privateDisplay = pim::test::addPrivateDisplay({});

// The two names must agree with the installed files: the id names the desktop entry, metainfo and
// icons, the package name the executable and the manual page. Together they form the window's
// class.
const char *const applicationId = "org.pim.Composition4mkRaQ";
const char *const packageName = "pim-composition-4mk-ra-q";

struct Output {
  // Stays -1 when the command couldn't be started or was ended by a signal, so it can't be taken
  // for an exit status.
  int status = -1;
  std::string text;  // standard output and standard error
};

// The shell runs the command, so callers must quote paths themselves. In a pipeline, both the
// status and the added 2>&1 belong to the last command.
Output run(const std::string &command) {
  Output output;
  if (FILE *pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.text.append(buffer, n);
    // Comes only after the output was read to its end: closing the pipe earlier would cut the
    // command off while it still writes.
    int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return output;
}

std::string quoted(const std::string &text) {
  std::string out = "'";
  // Inside single quotes only the quote itself is special: it closes the string, adds an escaped
  // quote and opens it again, so it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A PNG's width and height, from its header.
std::pair<uint32_t, uint32_t> pngSize(const fs::path &path) {
  std::string bytes = pim::test::readText(path);
  // The width and height end at byte 24, so anything shorter, or without the PNG signature, gives
  // 0 by 0, which no expected size equals.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto at = [&](std::size_t i) {
    // PNG stores numbers with the highest byte first: 0, 0, 1, 0 is 256. Each char passes through
    // uint8_t because a signed char of 0x80 or more would otherwise fill the upper bits with ones.
    return uint32_t(uint8_t(bytes[i])) << 24 | uint32_t(uint8_t(bytes[i + 1])) << 16 |
           uint32_t(uint8_t(bytes[i + 2])) << 8 | uint32_t(uint8_t(bytes[i + 3]));
  };
  return {at(16), at(20)};
}

// Each test has its own sound server, display connection and folder, and the prefix and the built
// package lie inside that folder, so TearDown removes them with it.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(privateDisplay->ok()) << privateDisplay->error();
    sound_ = std::make_unique<pim::test::SoundServer>(PIM_PULSE_FIXTURE);
    ASSERT_FALSE(sound_->server().empty()) << "The private PulseAudio server didn't start: " << sound_->startLog();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    char pattern[] = "/tmp/pim-install-XXXXXX";
    folder_ = mkdtemp(pattern);
    fs::create_directory(folder_ / "elsewhere");
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    sound_.reset();
    fs::remove_all(folder_);
  }

  // The installed program, run from an empty folder: its picture reacts, its window names the
  // desktop entry's class and carries an icon.
  void expectItRuns(const std::string &program) {
    // Declared before the program, so it is destroyed after it and the tone player outlasts the
    // program that hears it.
    pim::test::TonePlayer tone(*sound_);
    RunningProgram running(program, {}, *sound_, display_, (folder_ / "elsewhere").string());
    ASSERT_TRUE(pim::test::eventually([&] { return running.window() != 0; }, 60s)) << running.log();
    const std::string expectedClass = std::string(packageName) + "/" + applicationId;
    EXPECT_EQ(running.windowClass(), expectedClass);
    std::vector<std::string> classes;
    // The assignment keeps the latest list, so the loop below checks the windows found even when
    // the second one never appears.
    EXPECT_TRUE(pim::test::eventually([&] { return (classes = running.windowClasses()).size() >= 2; }))
        << "GTK's leader window is missing";
    for (const std::string &c : classes) EXPECT_EQ(c, expectedClass);
    std::vector<unsigned long> icon = running.cardinals(running.window(), "_NET_WM_ICON");
    // The property holds width, height and then one value per pixel: a 48 by 48 icon needs 2 +
    // 2304 values. Further sizes may follow, hence "at least". Fewer than two values must stop
    // here, because the next line reads both.
    ASSERT_GE(icon.size(), 2u);
    EXPECT_GE(icon.size(), 2 + icon[0] * icon[1]);
    EXPECT_GE(icon[0], 16u);
    EXPECT_EQ(pim::test::checkReactsToTone(running, tone), "") << running.log();
  }

  std::unique_ptr<pim::test::SoundServer> sound_;
  Display *display_ = nullptr;
  fs::path folder_;
};

}  // namespace

TEST_F(Installed, UnderAnyPrefixItRunsFromAnyFolderWithAValidDesktopEntryMetainfoAndIcons) {
  const fs::path prefix = folder_ / "prefix";
  // Installs from the existing build folder, which must have been built already.
  Output install = run(std::string(PIM_CMAKE) + " --install " + quoted(PIM_BUILD_DIR) + " --prefix " + quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.text;

  const fs::path desktop = prefix / "share/applications" / (std::string(applicationId) + ".desktop");
  const fs::path metainfo = prefix / "share/metainfo" / (std::string(applicationId) + ".metainfo.xml");
  for (const fs::path &file : {prefix / "bin" / packageName, prefix / "bin/pim-control", desktop, metainfo,
                               prefix / "share/man/man1/pim-composition-4mk-ra-q.1",
                               prefix / "share/icons/hicolor/scalable/apps" / (std::string(applicationId) + ".svg")})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  for (uint32_t size : {48u, 128u, 256u}) {
    std::string folder = std::to_string(size) + "x" + std::to_string(size);
    fs::path png = prefix / "share/icons/hicolor" / folder / "apps" / (std::string(applicationId) + ".png");
    // An icon's real pixel size must be the one its folder promises, not merely some readable
    // image.
    EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png;
  }
  std::string svg = pim::test::readText(prefix / "share/icons/hicolor/scalable/apps" / (std::string(applicationId) + ".svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);

  Output validDesktop = run("desktop-file-validate " + quoted(desktop));
  EXPECT_EQ(validDesktop.status, 0) << validDesktop.text;
  // The output must be empty as well, so a remark that leaves the status at 0 still fails the
  // test.
  EXPECT_EQ(validDesktop.text, "");
  const std::string entry = pim::test::readText(desktop);
  // The newlines on both sides make this match a whole line, not part of a longer value. The Exec
  // line must likewise name the program by its full path under this prefix.
  EXPECT_NE(entry.find(std::string("\nStartupWMClass=") + applicationId + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=" + (prefix / "bin" / packageName).string() + "\n"), std::string::npos) << entry;
  Output validMetainfo = run("appstreamcli validate --no-net " + quoted(metainfo));
  EXPECT_EQ(validMetainfo.status, 0) << validMetainfo.text;
  Output manual = run("man -l " + quoted(prefix / "share/man/man1/pim-composition-4mk-ra-q.1"));
  EXPECT_NE(manual.text.find("--list-audio-inputs"), std::string::npos) << manual.text;

  const std::string program = (prefix / "bin" / packageName).string();
  // Starts from the root folder, so the license texts can't be found through the current folder.
  Output licenses = run("cd / && " + quoted(program) + " --pim-licenses");
  EXPECT_EQ(licenses.status, 0);
  EXPECT_NE(licenses.text.find("=== libc6 ==="), std::string::npos) << licenses.text.substr(0, 2000);
  expectItRuns(program);
}

// Installs the package on this machine (root, or sudo without a password), so it runs alone.
TEST_F(Installed, AsADebianPackageItRunsAndRemovingItLeavesNoFileBehind) {
  std::string asRoot;
  if (geteuid() != 0) {
    // With -n sudo fails instead of asking for a password, so the test can't hang at a prompt.
    ASSERT_EQ(run("sudo -n true").status, 0)
        << "Error: the package test installs a package: it needs root, or sudo without a password.";
    asRoot = "sudo -n ";
  }
  // env sets the variable on sudo's far side, since sudo may drop it from the caller's
  // environment. The timeout waits up to 600 seconds for another process to release the package
  // lock.
  const std::string apt = asRoot + "env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 ";

  Output made = run(std::string(PIM_PACKAGE_TOOL) + " " + quoted(PIM_BUILD_DIR) + " " + quoted(folder_ / "deb"));
  ASSERT_EQ(made.status, 0) << made.text;
  std::vector<fs::path> packages;
  for (const auto &entry : fs::directory_iterator(folder_ / "deb"))
    if (entry.path().extension() == ".deb") packages.push_back(entry.path());
  ASSERT_EQ(packages.size(), 1u) << made.text;
  const fs::path deb = packages[0];

  Output depends = run("dpkg-deb -f " + quoted(deb) + " Depends");
  for (const char *dependency : {"libc6", "libgtk-3-0", "libegl-mesa0", "fonts-liberation2", "fonts-dejavu-core"})
    EXPECT_NE(depends.text.find(dependency), std::string::npos) << depends.text;

  // What the package holds, and which of it the machine has already (the shared folders).
  Output contents = run("dpkg-deb --fsys-tarfile " + quoted(deb) + " | tar -t");
  ASSERT_EQ(contents.status, 0) << contents.text;
  std::vector<fs::path> paths;
  std::set<fs::path> there;
  std::istringstream lines(contents.text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("./", 0) != 0 || line == "./") continue;
    fs::path path = "/" + line.substr(2);
    // A folder is listed with a slash at its end, and parent_path takes it off: "./usr/bin/"
    // becomes "/usr/bin/" and then "/usr/bin".
    if (!line.empty() && line.back() == '/') path = path.parent_path();
    paths.push_back(path);
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // present.
    if (fs::exists(fs::symlink_status(path))) there.insert(path);
  }
  ASSERT_FALSE(paths.empty());
  // The single quotes keep the shell from expanding ${Status}, which is meant for dpkg-query.
  if (run("dpkg-query -W -f='${Status}' " + std::string(packageName)).text.find("ok installed") != std::string::npos) {
    run(apt + "remove " + packageName);  // left by a run that was cut short
    // The first look counted the old package's own files as the machine's, which would excuse them
    // from the check for leftovers; so it is taken again after the removal.
    there.clear();
    for (const fs::path &path : paths)
      if (fs::exists(fs::symlink_status(path))) there.insert(path);
  }
  for (const fs::path &path : paths) {
    // Folders may be shared with other packages, but a file that exists already would be
    // overwritten by the installation and skipped by the check at the end.
    if (!fs::is_directory(path)) {
      EXPECT_FALSE(there.count(path)) << path << " is there before the package";
    }
  }

  // Leaving out recommended packages shows that the declared dependencies are enough to run the
  // program.
  Output installed = run(apt + "install --no-install-recommends " + quoted(deb));
  ASSERT_EQ(installed.status, 0) << installed.text;
  EXPECT_TRUE(fs::is_regular_file("/usr/bin/pim-composition-4mk-ra-q"));
  EXPECT_TRUE(fs::is_regular_file("/usr/bin/pim-control"));
  EXPECT_TRUE(fs::is_regular_file(std::string("/usr/share/applications/") + applicationId + ".desktop"));
  // A fatal failure in there returns only from that method, so the package is still removed below.
  expectItRuns("/usr/bin/pim-composition-4mk-ra-q");

  Output removed = run(apt + "remove " + packageName);
  ASSERT_EQ(removed.status, 0) << removed.text;
  for (const fs::path &path : paths) {
    // What was there before the installation belongs to the machine and may stay.
    if (!there.count(path)) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " is left behind";
    }
  }
  Output status = run("dpkg-query -W -f='${Status}' " + std::string(packageName));
  EXPECT_EQ(status.text.find("ok installed"), std::string::npos) << status.text;
  // dpkg keeps a removed package in this state while it still has configuration files, so a plain
  // remove, without purge, must leave none.
  EXPECT_EQ(status.text.find("config-files"), std::string::npos) << status.text;
}
