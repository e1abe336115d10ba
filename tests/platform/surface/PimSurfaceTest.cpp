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
  EXPECT_EQ(PimSurface_getCount(surface), 2);
  PimSurface_release(found);
  EXPECT_FALSE(wasFreed(101));
  PimSurface_release(surface);
  EXPECT_TRUE(wasFreed(101));
  EXPECT_EQ(PimSurface_lookup(id), nullptr);
}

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
  std::vector<std::vector<PimSurfaceRef>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        PimSurfaceRef s = PimSurface_create(1, 1, 0, nullptr);
        made[t].push_back(s);
        // Other threads look up and let go of surfaces while they are being made and freed.
        PimSurfaceRef again = PimSurface_lookup(PimSurface_getId(s));
        PimSurface_release(again);
      }
    });
  for (auto &w : workers) w.join();
  std::set<uint32_t> ids;
  for (auto &list : made)
    for (PimSurfaceRef s : list) ids.insert(PimSurface_getId(s));
  EXPECT_EQ(ids.size(), std::size_t(threads * each));
  EXPECT_EQ(ids.count(0), 0u);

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
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
  if (child < 0 || waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool sharedFormExists(uint32_t id) {
  int fd = shm_open(PimSurface_getSharedMemoryName(id).c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// A header as plain bytes, so that cases can copy and change it.
struct Header {
  alignas(PimSurfaceSharedHeader) unsigned char bytes[sizeof(PimSurfaceSharedHeader)];
  Header() { new (bytes) PimSurfaceSharedHeader{}; }
  PimSurfaceSharedHeader *operator->() { return reinterpret_cast<PimSurfaceSharedHeader *>(bytes); }
};

// Writes a shared form under the id as an owner would, with the header given.
void plant(uint32_t id, const Header &header, std::size_t size) {
  std::string name = PimSurface_getSharedMemoryName(id);
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
  ASSERT_EQ(pwrite(fd, header.bytes, sizeof header.bytes, 0), ssize_t(sizeof header.bytes));
  close(fd);
}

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
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=256k") != 0)
      return 10;
    PimLogCapture log;
    PimSurfaceRef large = PimSurface_create(512, 512, 0, nullptr);  // 1 MB of pixels
    std::vector<uint8_t> pixels(512 * 512 * 4, 7);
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
    uint32_t id = PimSurface_publish(surface, pixels, 16) ? PimSurface_getId(surface) : 0;
    (void)!write(pipeEnds[1], &id, sizeof id);
    std::exit(0);  // a normal exit, with the surface still alive
  }
  uint32_t id = 0;
  ASSERT_EQ(read(pipeEnds[0], &id, sizeof id), ssize_t(sizeof id));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(sharedFormExists(id));
}

TEST(PimSurface, AHeaderIsCheckedWhollyAgainstTheFileSize) {
  const uint32_t id = 77;
  const uint64_t size = 64 + 4 * 4 * 3;
  struct Case {
    const char *what;
    std::function<void(Header &)> change;
    uint64_t fileSize;
    bool valid;
  };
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
    Header header = validHeader(id, 4, 3);
    c.change(header);
    PimSurfaceSharedLayout layout;
    EXPECT_EQ(PimSurface_checkSharedHeader(header.bytes, sizeof header.bytes, id, c.fileSize, &layout), c.valid)
        << c.what;
  }
  Header header = validHeader(id, 4, 3);
  EXPECT_FALSE(PimSurface_checkSharedHeader(header.bytes, sizeof header.bytes - 1, id, size, nullptr))
      << "a short header";
}

TEST(PimSurface, AReaderKeepsTheHeaderItCheckedAndSurvivesTheFileShrinking) {
  const uint32_t id = 0xfffffff0u;  // not one this process hands out
  plant(id, validHeader(id, 16, 16), 64 + 16 * 16 * 4);
  PimSurfaceSharedReader reader(id);
  ASSERT_TRUE(reader.isValid());
  EXPECT_EQ(reader.layout().height, 16u);

  // The owner makes the header claim more and cuts the file short: the reader goes by what it
  // checked and fails the copy instead of faulting.
  std::string name = PimSurface_getSharedMemoryName(id);
  int fd = shm_open(name.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  const uint32_t taller = 1u << 30;
  ASSERT_EQ(pwrite(fd, &taller, sizeof taller, offsetof(PimSurfaceSharedHeader, height)), ssize_t(sizeof taller));
  ASSERT_EQ(ftruncate(fd, 64 + 100), 0);
  close(fd);
  EXPECT_EQ(reader.layout().height, 16u);
  std::vector<uint8_t> pixels(16 * 16 * 4);
  PimLogCapture log;
  EXPECT_FALSE(reader.copyPixels(pixels.data()));
  EXPECT_TRUE(log.contains("Error: Surface"));
  EXPECT_FALSE(PimSurfaceSharedReader(id).isValid());  // the header no longer fits the file
  shm_unlink(name.c_str());
}

using pim::test::otherUser;

TEST(PimSurface, AnotherUsersFilesAreNeitherWrittenNorRead) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of a second user needs root";
  const uid_t other = otherUser();
  if (other == 0) GTEST_SKIP() << "couldn't make a second local user with useradd";

  // The other user plants the name of a surface that this process is about to publish, and a
  // form of its own under another id.
  PimSurfaceRef surface = PimSurface_create(2, 2, 0, nullptr);
  const uint32_t id = PimSurface_getId(surface), foreign = 0xfffffff1u;
  int code = inChild([&] {
    if (setgid(other) != 0 && setgid(65534) != 0) return 10;
    if (setuid(other) != 0) return 11;
    std::string name = PimSurface_getSharedMemoryName(id);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return 12;
    fchmod(fd, 0666);
    close(fd);
    Header header = validHeader(foreign, 1, 1);
    fd = shm_open(PimSurface_getSharedMemoryName(foreign).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, 68) != 0 || pwrite(fd, header.bytes, sizeof header.bytes, 0) != ssize_t(sizeof header.bytes))
      return 13;
    close(fd);
    return 0;
  });
  ASSERT_EQ(code, 0);

  PimLogCapture log;
  uint8_t pixels[16] = {};
  EXPECT_FALSE(PimSurface_publish(surface, pixels, 8));
  EXPECT_TRUE(log.contains("Error: Couldn't make the shared memory for surface"));
  struct stat st {};
  int fd = shm_open(PimSurface_getSharedMemoryName(id).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_size, 0) << "nothing was written into the planted file";

  log.clear();
  EXPECT_FALSE(PimSurfaceSharedReader(foreign).isValid());
  EXPECT_TRUE(log.contains("belongs to another user"));
  EXPECT_FALSE(PimSurface_signalShared(foreign));

  shm_unlink(PimSurface_getSharedMemoryName(id).c_str());
  shm_unlink(PimSurface_getSharedMemoryName(foreign).c_str());
  PimSurface_release(surface);
}

TEST(PimSurface, TheSharedFormIsTheOwnersAlone) {
  PimSurfaceRef surface = PimSurface_create(2, 2, 0, nullptr);
  uint8_t pixels[16] = {};
  ASSERT_TRUE(PimSurface_publish(surface, pixels, 8));
  int fd = shm_open(PimSurface_getSharedMemoryName(PimSurface_getId(surface)).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  PimSurface_release(surface);
}

}  // namespace
