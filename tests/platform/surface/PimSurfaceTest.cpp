/*
 * Tests surfaces inside one process, where ids, lookups and reference counts matter, and the
 * shared form that publish writes for other processes to open by id. Cases that change user or
 * mounts, or that could fault or hang, run in a forked child whose exit code tells which check
 * failed. Forms planted under ids near 2^32 stand for files that the surface layer didn't write
 * itself. PimLogCapture then ties a refusal to its logged reason, so a case can't pass by being
 * refused for something else.
 */
#include "platform/surface/PimSurface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/PimLogCapture.h"
#include "tests/support/PimOtherUser.h"

namespace {

// The free callback gets only the texture number, so what it records goes into this global list,
// under the mutex. Entries stay until the process ends, so a test that asks wasFreed needs a
// number that no other test frees.
std::mutex freedMutex;
std::vector<uint32_t> freedTextures;

void recordFree(uint32_t texture) {
  std::lock_guard lock(freedMutex);
  freedTextures.push_back(texture);
}

bool wasFreed(uint32_t texture) {
  std::lock_guard lock(freedMutex);
  for (uint32_t t : freedTextures)
    if (t == texture) return true;
  return false;
}

TEST(PimSurface, LookupRetainsAndTheLastReleaseFreesTheTexture) {
  PimSurfaceRef surface = PimSurface_create(4, 3, 101, recordFree);
  ASSERT_NE(surface, nullptr);
  uint32_t id = PimSurface_getId(surface);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(PimSurface_getWidth(surface), 4u);
  EXPECT_EQ(PimSurface_getHeight(surface), 3u);
  EXPECT_EQ(PimSurface_getTexture(surface), 101u);

  PimSurfaceRef found = PimSurface_lookup(id);
  EXPECT_EQ(found, surface);
  // One reference is from create and one from the lookup, so the first release below must leave
  // the texture alone.
  EXPECT_EQ(PimSurface_getCount(surface), 2);
  PimSurface_release(found);
  EXPECT_FALSE(wasFreed(101));
  PimSurface_release(surface);
  EXPECT_TRUE(wasFreed(101));
  EXPECT_EQ(PimSurface_lookup(id), nullptr);
}

// Id 0 stands for no surface: it is what a null surface gives, and looking it up finds nothing.
TEST(PimSurface, RefusesAZeroSizeAndIgnoresNull) {
  PimLogCapture log;
  EXPECT_EQ(PimSurface_create(0, 5, 1, recordFree), nullptr);
  EXPECT_TRUE(log.contains("Error:"));
  PimSurface_retain(nullptr);
  PimSurface_release(nullptr);
  EXPECT_EQ(PimSurface_getId(nullptr), 0u);
  EXPECT_EQ(PimSurface_lookup(0), nullptr);
}

TEST(PimSurface, IdsAreDistinctAcrossManyThreads) {
  constexpr int threads = 8, each = 200;
  // Sized before the threads start, and each thread touches only its own list, so no lock is
  // needed.
  std::vector<std::vector<PimSurfaceRef>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        PimSurfaceRef s = PimSurface_create(1, 1, 0, nullptr);
        made[t].push_back(s);
        // Other threads look up and let go of surfaces while they are being made and freed.
        PimSurfaceRef again = PimSurface_lookup(PimSurface_getId(s));
        // Gives back the lookup's reference only. The one from create stays in made, so all 1600
        // surfaces are alive when their ids are compared.
        PimSurface_release(again);
      }
    });
  for (auto &w : workers) w.join();
  std::set<uint32_t> ids;
  for (auto &list : made)
    for (PimSurfaceRef s : list) ids.insert(PimSurface_getId(s));
  EXPECT_EQ(ids.size(), std::size_t(threads * each));
  EXPECT_EQ(ids.count(0), 0u);

  // The joined threads must leave the vector, since joining them a second time would throw.
  workers.clear();
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (PimSurfaceRef s : made[t]) PimSurface_release(s);
    });
  for (auto &w : workers) w.join();
  for (uint32_t id : ids) EXPECT_EQ(PimSurface_lookup(id), nullptr);
}

TEST(PimSurface, PublishedPixelsAreReadAndSignalledFromAnotherProcess) {
  PimSurfaceRef surface = PimSurface_create(2, 2, 0, nullptr);
  // Rows 12 bytes apart, of which 8 are pixels.
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE, 9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
  // The stride given is the source's. The shared form packs its rows, so the child expects 8 bytes
  // per row and none of the 0xEE padding.
  ASSERT_TRUE(PimSurface_publish(surface, pixels, 12));
  uint32_t id = PimSurface_getId(surface);
  EXPECT_EQ(PimSurface_getSharedSignalCount(surface), 0u);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PimSurfaceSharedReader mapping(id);
    uint8_t copy[16] = {};
    const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bool ok = mapping.isValid() && mapping.layout().width == 2 && mapping.layout().height == 2 &&
              mapping.layout().bytesPerRow == 8 && mapping.layout().ownerProcess == uint32_t(getppid()) &&
              mapping.copyPixels(copy) && std::memcmp(copy, expected, 16) == 0 && PimSurface_signalShared(id);
    // _exit skips the exit handlers the child inherited, so it ends without running the parent's
    // cleanup.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's signal reaches the owner through the shared memory, taking the count from 0 to 1.
  EXPECT_EQ(PimSurface_getSharedSignalCount(surface), 1u);

  PimSurface_release(surface);
  EXPECT_FALSE(PimSurfaceSharedReader(id).isValid());  // the shared form goes with the surface
  EXPECT_FALSE(PimSurface_signalShared(id));
}

// Runs `body` in a child process and gives its exit code; -1 when a signal (a fault) ended it.
int inChild(const std::function<int()> &body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  // -2 means that the fork or the wait failed, so the body's result is unknown.
  if (child < 0 || waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool sharedFormExists(uint32_t id) {
  // lstat counts whatever holds the name, even a link that leads nowhere.
  struct stat st {};
  return lstat(PimSurface_getSharedMemoryName(id).c_str(), &st) == 0;
}

// A header as plain bytes, so that cases can copy and change it.
struct Header {
  // Aligned like the real header so that it can be built and used in place, while a copy of Header
  // is a plain copy of bytes that can go straight to pwrite or the header check.
  alignas(PimSurfaceSharedHeader) unsigned char bytes[sizeof(PimSurfaceSharedHeader)];
  Header() { new (bytes) PimSurfaceSharedHeader{}; }
  PimSurfaceSharedHeader *operator->() { return reinterpret_cast<PimSurfaceSharedHeader *>(bytes); }
};

// Writes a shared form under the id as an owner would, with the header given.
void plant(uint32_t id, const Header &header, std::size_t size) {
  std::string name = PimSurface_getSharedMemoryName(id);
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The mode given to open counts only when the file is new. fchmod also sets it on a file left
  // from before, so the cases always start from 0600.
  ASSERT_EQ(fchmod(fd, 0600), 0);
  // The file gets its full size here; what lies behind the header reads as zeros.
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
  ASSERT_EQ(pwrite(fd, header.bytes, sizeof header.bytes, 0), ssize_t(sizeof header.bytes));
  close(fd);
}

// Describes packed rows that start at byte 64, so the smallest file that fits is 64 + width x
// height x 4 bytes. A 1 x 1 form takes 68 and a 4 x 3 form 112.
Header validHeader(uint32_t id, uint32_t width, uint32_t height) {
  Header header;
  header->magic = PimSurfaceSharedHeader::Magic;
  header->version = PimSurfaceSharedHeader::Version;
  header->id = id;
  header->width = width;
  header->height = height;
  header->bytesPerRow = width * 4;
  header->pixelOffset = 64;
  return header;
}

TEST(PimSurface, AFullSharedMemoryFailsThePublishWithoutAFault) {
  if (geteuid() != 0) GTEST_SKIP() << "a small private /dev/shm needs root (unshare -m and a tmpfs mount)";
  int code = inChild([] {
    // The child gets a mount namespace of its own, and making the tree private keeps the small
    // tmpfs from spreading to the parent's /dev/shm.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=256k") != 0)
      return 10;
    PimLogCapture log;
    PimSurfaceRef large = PimSurface_create(512, 512, 0, nullptr);  // 1 MB of pixels
    std::vector<uint8_t> pixels(512 * 512 * 4, 7);
    // The pixels need 1,048,576 bytes and the tmpfs has 262,144. Writing through a mapping that
    // tmpfs can't back raises SIGBUS, so the shortage has to come back as a failed publish.
    if (PimSurface_publish(large, pixels.data(), 512 * 4)) return 1;
    if (!log.contains("Error: Couldn't reserve")) return 2;
    if (sharedFormExists(PimSurface_getId(large))) return 3;  // nothing half made is left
    PimSurfaceRef small = PimSurface_create(8, 8, 0, nullptr);
    if (!PimSurface_publish(small, pixels.data(), 8 * 4)) return 4;  // the space is still there
    PimSurface_release(small);
    PimSurface_release(large);
    return 0;
  });
  EXPECT_EQ(code, 0) << (code == 10 ? "couldn't mount a private /dev/shm" : "-1 is a fault");
}

TEST(PimSurface, WhatAProcessPublishedIsRemovedWhenItExits) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PimSurfaceRef surface = PimSurface_create(4, 4, 0, nullptr);
    uint8_t pixels[64] = {};
    // An id of 0 tells the parent that the publish failed. Without it, a form that was never made
    // would look like one that was removed.
    uint32_t id = PimSurface_publish(surface, pixels, 16) ? PimSurface_getId(surface) : 0;
    (void)!write(pipeEnds[1], &id, sizeof id);
    // Unlike _exit, std::exit runs the exit handlers and the destructors of static objects, which
    // is where a process can still clean up.
    std::exit(0);  // a normal exit, with the surface still alive
  }
  uint32_t id = 0;
  ASSERT_EQ(read(pipeEnds[0], &id, sizeof id), ssize_t(sizeof id));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  int status = 0;
  // The id arrives while the child may still be running, so the parent waits for its end before it
  // looks for the form.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(sharedFormExists(id));
}

TEST(PimSurface, AHeaderIsCheckedWhollyAgainstTheFileSize) {
  const uint32_t id = 77;
  // 112 bytes: exactly what the valid 4 x 3 header needs, so one byte less must already fail.
  const uint64_t size = 64 + 4 * 4 * 3;
  struct Case {
    const char *what;
    std::function<void(Header &)> change;
    uint64_t fileSize;
    bool valid;
  };
  // The numbers sit close to the limits. Two rows of 20 bytes take 40 of the 48 and pass, while a
  // fourth row of 16 needs 128 bytes in all and fails. An offset of 2^64 - 9 plus 48 would wrap to
  // 39, and 0x80000000 x 2 would wrap to 0 in 32 bits, so sums done carelessly would let both
  // through.
  const Case cases[] = {
      {"as written", [](auto &) {}, size, true},
      {"wider rows than the pixels", [](auto &h) { h->bytesPerRow = 20; h->height = 2; }, size, true},
      {"wrong magic", [](auto &h) { h->magic = 0; }, size, false},
      {"wrong version", [](auto &h) { h->version = 2; }, size, false},
      {"another id", [](auto &h) { h->id = 78; }, size, false},
      {"no width", [](auto &h) { h->width = 0; }, size, false},
      {"no height", [](auto &h) { h->height = 0; }, size, false},
      {"rows shorter than width x 4", [](auto &h) { h->bytesPerRow = 12; }, size, false},
      {"a pixel offset near 2^64", [](auto &h) { h->pixelOffset = std::numeric_limits<uint64_t>::max() - 8; }, size,
       false},
      {"pixels inside the header", [](auto &h) { h->pixelOffset = 8; }, size, false},
      {"pixels past the end", [](auto &h) { h->height = 4; }, size, false},
      {"a stride x height that overflows 32 bits",
       [](auto &h) { h->bytesPerRow = 0x80000000u; h->height = 2; }, size, false},
      {"a file cut short", [](auto &) {}, size - 1, false},
  };
  for (const Case &c : cases) {
    // Each case changes a fresh valid header, so a refusal comes from that one change.
    Header header = validHeader(id, 4, 3);
    c.change(header);
    PimSurfaceSharedLayout layout;
    EXPECT_EQ(PimSurface_checkSharedHeader(header.bytes, sizeof header.bytes, id, c.fileSize, &layout), c.valid)
        << c.what;
  }
  Header header = validHeader(id, 4, 3);
  // One byte short of a whole header is refused even though the file size given is right.
  EXPECT_FALSE(PimSurface_checkSharedHeader(header.bytes, sizeof header.bytes - 1, id, size, nullptr))
      << "a short header";
}

TEST(PimSurface, AReaderKeepsTheHeaderItCheckedAndSurvivesTheFileShrinking) {
  const uint32_t id = 0xfffffff0u;  // not one this process hands out
  // 1088 bytes: the 64 before the pixels and 16 rows of 64.
  plant(id, validHeader(id, 16, 16), 64 + 16 * 16 * 4);
  PimSurfaceSharedReader reader(id);
  ASSERT_TRUE(reader.isValid());
  EXPECT_EQ(reader.layout().height, 16u);

  // The owner makes the header claim more and cuts the file short: the reader goes by what it
  // checked and fails the copy instead of faulting.
  std::string name = PimSurface_getSharedMemoryName(id);
  int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // 2^30 rows of 64 bytes would be 64 GB, so a reader that looked at the height again would run
  // far past its mapping.
  const uint32_t taller = 1u << 30;
  ASSERT_EQ(pwrite(fd, &taller, sizeof taller, offsetof(PimSurfaceSharedHeader, height)), ssize_t(sizeof taller));
  // Leaves 164 of the 1088 bytes, with 100 of the 1024 that hold pixels.
  ASSERT_EQ(ftruncate(fd, 64 + 100), 0);
  close(fd);
  EXPECT_EQ(reader.layout().height, 16u);
  std::vector<uint8_t> pixels(16 * 16 * 4);
  PimLogCapture log;
  EXPECT_FALSE(reader.copyPixels(pixels.data()));
  EXPECT_TRUE(log.contains("Error: Surface"));
  EXPECT_FALSE(PimSurfaceSharedReader(id).isValid());  // the header no longer fits the file
  unlink(name.c_str());
}

using pim::test::otherUser;

TEST(PimSurface, AnotherUserCanPlantNothingAndAnotherUsersFilesAreNeitherWrittenNorRead) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of a second user needs root";
  const uid_t other = otherUser();
  if (other == 0) GTEST_SKIP() << "couldn't make a second local user with useradd";

  // The other user tries the names of a surface that this process is about to publish.
  PimSurfaceRef surface = PimSurface_create(2, 2, 0, nullptr);
  // The foreign id is far from those handed out here, so the file planted under it later doesn't
  // clash with a surface of this process.
  const uint32_t id = PimSurface_getId(surface), foreign = 0xfffffff1u;
  const std::string folder = PimSurface_getSharedFolder();
  ASSERT_EQ(folder, "/dev/shm/pim-" + std::to_string(geteuid()));
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  int code = inChild([&] {
    // Group before user, as setgid needs the root rights that setuid gives up.
    if (setgid(65534) != 0 || setuid(other) != 0) return 10;
    for (uint32_t name : {id, id + 1, foreign}) {
      int fd = open(PimSurface_getSharedMemoryName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) return 1;
      // EACCES shows that the folder's mode kept the user out. Another error, such as the name
      // being taken, would prove nothing about it.
      if (errno != EACCES) return 2;
    }
    if (mkfifo(PimSurface_getSharedMemoryName(id).c_str(), 0666) == 0) return 3;
    return 0;
  });
  ASSERT_EQ(code, 0) << "another user could make a file in " << folder;

  // Root can still put another user's file there: it isn't read, written or signalled.
  std::string name = PimSurface_getSharedMemoryName(foreign);
  Header header = validHeader(foreign, 1, 1);
  plant(foreign, header, 68);
  // The header, size and mode stay good, so the owner is the only ground left for refusing the
  // file.
  ASSERT_EQ(chown(name.c_str(), other, 0), 0);
  PimLogCapture log;
  EXPECT_FALSE(PimSurfaceSharedReader(foreign).isValid());
  EXPECT_TRUE(log.contains("belongs to another user"));
  EXPECT_FALSE(PimSurface_signalShared(foreign));
  unlink(name.c_str());

  uint8_t pixels[16] = {};
  // After all these attempts, the surface's own publish must still go through.
  EXPECT_TRUE(PimSurface_publish(surface, pixels, 8));
  PimSurface_release(surface);
}

// Runs `body` in a child that must end within a generous deadline: a hang is killed and
// reported as -3.
int inChildWithDeadline(const std::function<int()> &body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  // 3000 polls 10 ms apart allow about 30 seconds. WNOHANG makes waitpid return at once while the
  // child still runs.
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(child, SIGKILL);
  // Collects the killed child so that it doesn't stay behind as a zombie.
  waitpid(child, nullptr, 0);
  return -3;
}

// Opening a FIFO can block until its other end is opened, which is why these cases run against a
// deadline.
TEST(PimSurface, OnlyARegularFileOfTheUsersWithMode0600IsUsed) {
  // Whatever sits under a surface's name, neither a read nor a signal nor a publish waits on it
  // or takes it.
  struct Case {
    const char *what;
    std::function<void(const std::string &path)> plantAt;
    const char *logged;
  };
  // In the same folder as the forms, so the rename below stays within one file system; the pid
  // keeps test processes apart.
  const std::string target = PimSurface_getSharedFolder() + "/pim-test-target-" + std::to_string(getpid());
  const Case cases[] = {
      {"a FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "isn't a regular file"},
      {"a FIFO open to all", [](const std::string &path) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         ASSERT_EQ(chmod(path.c_str(), 0666), 0);
       }, "isn't a regular file"},
      {"a folder", [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "isn't a regular file"},
      {"a form readable by others", [](const std::string &path) {
         const uint32_t id = 0xfffffff2u;
         plant(id, validHeader(id, 1, 1), 68);
         // Only the mode differs from a form that would be accepted.
         ASSERT_EQ(chmod(path.c_str(), 0644), 0);
       }, "isn't the owner's alone"},
      {"a link to a good form", [&](const std::string &path) {
         const uint32_t id = 0xfffffff2u;
         plant(id, validHeader(id, 1, 1), 68);
         // plant writes to the path itself, so the good form is moved aside and a link takes its
         // name. What the link leads to would pass, so the link alone must cause the refusal.
         ASSERT_EQ(rename(path.c_str(), target.c_str()), 0);
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
       }, "is a symbolic link"},
  };
  for (const Case &c : cases) {
    const uint32_t id = 0xfffffff2u;
    const std::string path = PimSurface_getSharedMemoryName(id);
    c.plantAt(path);
    // The exit code tells whether the read (1), the logged reason (2) or the signal (3) was wrong.
    int code = inChildWithDeadline([&] {
      PimLogCapture log;
      if (PimSurfaceSharedReader(id).isValid()) return 1;
      if (!log.contains(c.logged)) return 2;
      if (PimSurface_signalShared(id)) return 3;
      return 0;
    });
    EXPECT_EQ(code, 0) << c.what << (code == -3 ? ": it hung" : "");
    // rmdir removes the planted folder and fails on the other kinds, which unlink then takes. The
    // name must be free for the next case.
    if (rmdir(path.c_str()) != 0) unlink(path.c_str());
    unlink(target.c_str());
  }
}

TEST(PimSurface, APublishedFormCutShortDropsTheFrameAndTheNextOneIsWhole) {
  // A process of the same user truncates the owner's file: the owner lives on.
  int code = inChild([] {
    PimLogCapture log;
    PimSurfaceRef surface = PimSurface_create(64, 64, 0, nullptr);
    std::vector<uint8_t> pixels(64 * 64 * 4, 9);
    if (!PimSurface_publish(surface, pixels.data(), 64 * 4)) return 1;
    const std::string name = PimSurface_getSharedMemoryName(PimSurface_getId(surface));
    // The owner still has the file mapped. With the file empty no page backs the mapping, and
    // touching it raises SIGBUS.
    if (truncate(name.c_str(), 0) != 0) return 2;
    // This frame is lost and reported as a failure with a warning; the publish after it has to
    // start a new form.
    if (PimSurface_publish(surface, pixels.data(), 64 * 4)) return 3;
    if (!log.contains("Warning: The shared memory of surface")) return 4;
    // A new form, read back whole.
    if (!PimSurface_publish(surface, pixels.data(), 64 * 4)) return 5;
    {
      PimSurfaceSharedReader reader(PimSurface_getId(surface));
      std::vector<uint8_t> copy(pixels.size());
      if (!reader.isValid() || !reader.copyPixels(copy.data()) || copy != pixels) return 6;
    }
    // The pool reads the signal count through the mapping too.
    if (truncate(name.c_str(), 0) != 0) return 7;
    // Nothing is left to count from, so the answer is 0 and not a fault.
    if (PimSurface_getSharedSignalCount(surface) != 0) return 8;
    PimSurface_release(surface);
    return 0;
  });
  EXPECT_EQ(code, 0) << (code == -1 ? "a fault (SIGBUS) ended the owner" : "");
}

TEST(PimSurface, AFormCutShortWhileItIsWrittenEndsNoProcess) {
  // Another process keeps cutting the files short while the owner publishes large frames.
  int code = inChild([] {
    // Frames of 4 MB take long enough to write that a cut can land in the middle of one.
    PimSurfaceRef surface = PimSurface_create(1024, 1024, 0, nullptr);
    std::vector<uint8_t> pixels(1024 * 1024 * 4, 3);
    if (!PimSurface_publish(surface, pixels.data(), 1024 * 4)) return 1;
    const std::string name = PimSurface_getSharedMemoryName(PimSurface_getId(surface));
    std::atomic<bool> done{false};
    std::thread cutter([&] {
      while (!done) {
        // Opened by name on each pass, because a publish after a cut can put a new file there. The
        // name may also be missing for a moment, so a failed open is just tried again.
        int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
          (void)!ftruncate(fd, 4096);
          close(fd);
        }
        sched_yield();
      }
    });
    // The results are ignored, as any frame may be lost to a cut. What counts is that the process
    // reaches the end.
    for (int i = 0; i < 200; ++i) PimSurface_publish(surface, pixels.data(), 1024 * 4);
    done = true;
    // Joined before the body returns, since destroying a std::thread that is still joinable ends
    // the process.
    cutter.join();
    PimSurface_release(surface);
    return 0;
  });
  EXPECT_EQ(code, 0) << (code == -1 ? "a fault (SIGBUS) ended the owner" : "");
}

TEST(PimSurface, TheSharedFormIsTheOwnersAlone) {
  PimSurfaceRef surface = PimSurface_create(2, 2, 0, nullptr);
  uint8_t pixels[16] = {};
  ASSERT_TRUE(PimSurface_publish(surface, pixels, 8));
  // Looks at the published file itself, whereas the folder's mode and owner are checked in the
  // test with the second user.
  int fd = open(PimSurface_getSharedMemoryName(PimSurface_getId(surface)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  PimSurface_release(surface);
}

}  // namespace
