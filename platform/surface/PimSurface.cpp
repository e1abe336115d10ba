#include "platform/surface/PimSurface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/base/PimLog.h"
#include "platform/surface/PimMappingGuard.h"

struct PimSurface_struct {
  uint32_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t texture = 0;
  PimSurfaceFreeTexture freeTexture = nullptr;
  std::atomic<int64_t> count{1};

  std::mutex sharedMutex;  // guards the shared-memory form
  PimSurfaceSharedHeader *shared = nullptr;
  std::size_t sharedSize = 0;
  int sharedDescriptor = -1;  // the mapped file, to see it cut short before writing
};

namespace {

constexpr const char *idCounterName = "pim-surface-ids";
constexpr mode_t fileMode = 0600, folderMode = 0700;

std::string fileName(uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "pim-surface-%08x", id);
  return name;
}

// Opens a file of the folder that must be a regular file of this user's with mode 0600; -1
// otherwise (logged unless it simply isn't there). Never follows a link, never waits on a FIFO.
int openOwn(int folder, const std::string &name, int flags, uint64_t *size) {
  int fd = openat(folder, name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) PIM_LOG("Error: The shared memory '%s' is a symbolic link: not using it.", name.c_str());
    return -1;
  }
  struct stat st {};
  const char *refusal = nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    refusal = "isn't a regular file";
  else if (st.st_uid != geteuid())
    refusal = "belongs to another user";
  else if ((st.st_mode & 07777) != fileMode)
    refusal = "isn't the owner's alone (mode 0600)";
  if (refusal) {
    PIM_LOG("Error: The shared memory '%s' %s (uid %u, mode %o): not using it.", name.c_str(), refusal,
            unsigned(st.st_uid), unsigned(st.st_mode & 07777));
    close(fd);
    return -1;
  }
  if (size) *size = uint64_t(st.st_size);
  return fd;
}

// Makes a new file of the folder, the owner's alone whatever the umask; -1 when the name is taken.
int makeOwn(int folder, const std::string &name) {
  int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
  if (fd >= 0) fchmod(fd, fileMode);
  return fd;
}

// Removes what a folder that others could write to may have been given: anything that isn't
// a regular file of this user's.
void clearForeignEntries(int folder) {
  int listing = dup(folder);
  DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    return;
  }
  rewinddir(dir);
  std::vector<std::string> foreign;
  while (dirent *entry = readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    struct stat st {};
    if (fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) foreign.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string &name : foreign) {
    if (unlinkat(folder, name.c_str(), 0) != 0) unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

// This user's folder, made or checked; -1 (logged) when it can't be trusted.
int openFolder(const std::string &path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool made = mkdir(path.c_str(), folderMode) == 0;
    if (!made && errno != EEXIST) {
      PIM_LOG("Error: Couldn't make the folder of shared surfaces '%s': %s", path.c_str(), std::strerror(errno));
      return -1;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile: make it again
    if (st.st_uid != geteuid()) {
      PIM_LOG("Error: The folder of shared surfaces '%s' belongs to another user (uid %u): surfaces don't "
              "leave this process.", path.c_str(), unsigned(st.st_uid));
      return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
      // Something of ours under the name: the name is needed for the folder.
      PIM_LOG("Warning: '%s' wasn't a folder: replacing it.", path.c_str());
      unlink(path.c_str());
      continue;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISDIR(st.st_mode)) {
      if (fd >= 0) close(fd);
      continue;  // replaced between the look and the open
    }
    if (made || (st.st_mode & 077) == 0) {
      if ((st.st_mode & 07777) != folderMode) fchmod(fd, folderMode);  // only the umask narrowed it
    } else {
      PIM_LOG("Warning: The folder of shared surfaces '%s' was open to others (mode %o): closing it and removing "
              "what others put there.", path.c_str(), unsigned(st.st_mode & 07777));
      if (fchmod(fd, folderMode) != 0) {
        PIM_LOG("Error: Couldn't close the folder of shared surfaces '%s' to others: %s", path.c_str(),
                std::strerror(errno));
        close(fd);
        return -1;
      }
      clearForeignEntries(fd);
    }
    return fd;
  }
  PIM_LOG("Error: The folder of shared surfaces '%s' keeps changing: surfaces don't leave this process.", path.c_str());
  return -1;
}

// Reads exactly `size` bytes at `offset`; false on a short read (the file shrank) or an error.
bool readFully(int fd, void *destination, std::size_t size, uint64_t offset) {
  auto *out = static_cast<uint8_t *>(destination);
  while (size > 0) {
    ssize_t n = pread(fd, out, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n, size -= std::size_t(n), offset += uint64_t(n);
  }
  return true;
}

struct State;
State &state();

// Everything the layer keeps: the registry of this process's surfaces, this user's folder of
// shared forms and the names this process made there, and the id counter, which lives in the
// folder so that ids stay unique across this user's processes.
struct State {
  std::mutex mutex;
  std::unordered_map<uint32_t, PimSurface_struct *> surfaces;
  std::atomic<std::atomic<uint32_t> *> sharedCounter{nullptr};
  std::atomic<uint32_t> localCounter{0};

  std::string folderPath;
  int folder = -1;  // never closed: the forms are removed through it at exit

  std::mutex namesMutex;
  std::set<std::string> sharedNames;  // shared forms this process made and hasn't removed

  State() {
    folderPath = "/dev/shm/pim-" + std::to_string(geteuid());
    folder = openFolder(folderPath);
    sharedCounter = folder >= 0 ? openCounter(folder) : nullptr;
    // Ids then stay unique within the process only; spread them by process id.
    localCounter = static_cast<uint32_t>(getpid()) << 12;
    if (!sharedCounter)
      PIM_LOG("Warning: Couldn't open the shared surface-id counter; surface ids are unique in this process only.");
    std::atexit([] { state().removeSharedForms(); });
    std::at_quick_exit([] { state().removeSharedForms(); });
  }

  // The counter made by this user, or made now.
  static std::atomic<uint32_t> *openCounter(int folder) {
    constexpr std::size_t size = sizeof(std::atomic<uint32_t>);
    bool made = false;
    int fd = makeOwn(folder, idCounterName);
    if (fd >= 0) {
      made = true;
      // Reserved now, so that a full /dev/shm fails here and not as a fault on first use.
      if (posix_fallocate(fd, 0, size) != 0) {
        close(fd);
        unlinkat(folder, idCounterName, 0);
        return nullptr;
      }
    } else if (errno == EEXIST) {
      uint64_t existing = 0;
      fd = openOwn(folder, idCounterName, O_RDWR, &existing);
      if (fd < 0) return nullptr;
      // Another process may have made it a moment ago and not yet reserved its space.
      for (int attempt = 0; existing < size && attempt < 100; ++attempt) {
        usleep(1000);
        struct stat st {};
        if (fstat(fd, &st) == 0) existing = uint64_t(st.st_size);
      }
      if (existing < size) {
        close(fd);
        return nullptr;
      }
    } else {
      return nullptr;
    }
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
      if (made) unlinkat(folder, idCounterName, 0);
      return nullptr;
    }
    return static_cast<std::atomic<uint32_t> *>(p);
  }

  uint32_t nextCandidateId() {
    if (std::atomic<uint32_t> *counter = sharedCounter.load()) {
      // Another process of this user may cut the counter's file short.
      struct Next {
        std::atomic<uint32_t> *counter;
        uint32_t value;
      } next{counter, 0};
      if (PimMappingGuard_run([](void *c) { auto *n = static_cast<Next *>(c); n->value = n->counter->fetch_add(1); },
                              &next))
        return next.value + 1;
      if (sharedCounter.exchange(nullptr))
        PIM_LOG("Warning: The shared surface-id counter was cut short; surface ids are unique in this process only.");
    }
    return localCounter.fetch_add(1) + 1;
  }

  void removeSharedForms() {
    std::lock_guard lock(namesMutex);
    for (const std::string &name : sharedNames) unlinkat(folder, name.c_str(), 0);
    sharedNames.clear();
  }
};

State &state() {
  static State &s = *new State;  // never destroyed: surfaces may be released during exit
  return s;
}

void unmapShared(PimSurface_struct *surface) {
  if (!surface->shared) return;
  munmap(surface->shared, surface->sharedSize);
  close(surface->sharedDescriptor);
  std::string name = fileName(surface->id);
  State &s = state();
  unlinkat(s.folder, name.c_str(), 0);
  std::lock_guard lock(s.namesMutex);
  s.sharedNames.erase(name);
  surface->shared = nullptr;
  surface->sharedSize = 0;
  surface->sharedDescriptor = -1;
}

}  // namespace

PimSurfaceRef PimSurface_create(uint32_t width, uint32_t height, uint32_t textureName, PimSurfaceFreeTexture freeTexture) {
  if (width == 0 || height == 0) {
    PIM_LOG("Error: Can't make a %ux%u surface.", width, height);
    return nullptr;
  }
  auto *surface = new PimSurface_struct;
  surface->width = width;
  surface->height = height;
  surface->texture = textureName;
  surface->freeTexture = freeTexture;

  State &s = state();
  std::lock_guard lock(s.mutex);
  uint32_t id = s.nextCandidateId();
  while (id == 0 || s.surfaces.count(id)) id = s.nextCandidateId();  // after wrapping around
  surface->id = id;
  s.surfaces[id] = surface;
  return surface;
}

PimSurfaceRef PimSurface_lookup(uint32_t id) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.surfaces.find(id);
  if (it == s.surfaces.end()) return nullptr;
  // A surface whose count already reached 0 is on its way out: don't bring it back.
  int64_t count = it->second->count.load();
  while (count > 0 && !it->second->count.compare_exchange_weak(count, count + 1)) {
  }
  return count > 0 ? it->second : nullptr;
}

void PimSurface_retain(PimSurfaceRef surface) {
  if (surface) surface->count.fetch_add(1);
}

void PimSurface_release(PimSurfaceRef surface) {
  if (!surface) return;
  int64_t before = surface->count.fetch_sub(1);
  if (before > 1) return;
  if (before < 1) {
    PIM_LOG("Error: Surface %u released more often than retained.", surface->id);
    return;
  }
  {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.surfaces.erase(surface->id);
  }
  {
    std::lock_guard lock(surface->sharedMutex);
    unmapShared(surface);
  }
  if (surface->freeTexture) surface->freeTexture(surface->texture);
  delete surface;
}

uint32_t PimSurface_getId(PimSurfaceRef surface) { return surface ? surface->id : 0; }
uint32_t PimSurface_getWidth(PimSurfaceRef surface) { return surface ? surface->width : 0; }
uint32_t PimSurface_getHeight(PimSurfaceRef surface) { return surface ? surface->height : 0; }
uint32_t PimSurface_getTexture(PimSurfaceRef surface) { return surface ? surface->texture : 0; }
int64_t PimSurface_getCount(PimSurfaceRef surface) { return surface ? surface->count.load() : -1; }

std::size_t PimSurface_getLiveCount() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return s.surfaces.size();
}

std::string PimSurface_getSharedMemoryName(uint32_t id) { return state().folderPath + "/" + fileName(id); }

std::string PimSurface_getSharedFolder() {
  State &s = state();
  return s.folder >= 0 ? s.folderPath : std::string();
}

bool PimSurface_checkSharedHeader(const void *bytes, std::size_t size, uint32_t id, uint64_t fileSize,
                                  PimSurfaceSharedLayout *layout) {
  if (!bytes || size < sizeof(PimSurfaceSharedHeader)) return false;
  // Field by field out of the bytes: they are a copy, and the owner's atomics are no concern here.
  auto field32 = [&](std::size_t offset) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t *>(bytes) + offset, sizeof value);
    return value;
  };
  PimSurfaceSharedLayout read;
  uint64_t pixelOffset;
  std::memcpy(&pixelOffset, static_cast<const uint8_t *>(bytes) + offsetof(PimSurfaceSharedHeader, pixelOffset),
              sizeof pixelOffset);
  const uint32_t magic = field32(offsetof(PimSurfaceSharedHeader, magic));
  const uint32_t version = field32(offsetof(PimSurfaceSharedHeader, version));
  read.id = field32(offsetof(PimSurfaceSharedHeader, id));
  read.width = field32(offsetof(PimSurfaceSharedHeader, width));
  read.height = field32(offsetof(PimSurfaceSharedHeader, height));
  read.bytesPerRow = field32(offsetof(PimSurfaceSharedHeader, bytesPerRow));
  read.ownerProcess = field32(offsetof(PimSurfaceSharedHeader, ownerProcess));
  read.pixelOffset = pixelOffset;
  if (magic != PimSurfaceSharedHeader::Magic || version != PimSurfaceSharedHeader::Version || read.id != id)
    return false;
  if (read.width == 0 || read.height == 0) return false;
  // 32-bit factors: none of these products can overflow 64 bits.
  if (uint64_t(read.bytesPerRow) < uint64_t(read.width) * 4) return false;
  if (read.pixelOffset < sizeof(PimSurfaceSharedHeader) || read.pixelOffset > fileSize) return false;
  if (uint64_t(read.bytesPerRow) * read.height > fileSize - read.pixelOffset) return false;
  if (layout) *layout = read;
  return true;
}

namespace {

// Makes the surface's shared form and maps it; false (logged) when that can't be done.
bool makeShared(PimSurface_struct *surface) {
  State &s = state();
  if (s.folder < 0) return false;  // logged when the folder was refused
  const std::size_t rowBytes = std::size_t(surface->width) * 4;
  static_assert(sizeof(PimSurfaceSharedHeader) <= 64);
  const std::size_t size = 64 + rowBytes * surface->height;  // the pixels at 64
  const std::string name = fileName(surface->id);
  // Exclusively: a file already under the name must not receive our frames.
  int fd = makeOwn(s.folder, name);
  if (fd < 0) {
    PIM_LOG("Error: Couldn't make the shared memory for surface %u: %s", surface->id, std::strerror(errno));
    return false;
  }
  // The pages are reserved now: a full /dev/shm is an error here, not a fault while copying.
  int reserved = posix_fallocate(fd, 0, off_t(size));
  if (reserved != 0) {
    PIM_LOG("Error: Couldn't reserve %zu bytes of shared memory for surface %u: %s", size, surface->id,
            std::strerror(reserved));
    close(fd);
    unlinkat(s.folder, name.c_str(), 0);
    return false;
  }
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    PIM_LOG("Error: Couldn't map the shared memory for surface %u: %s", surface->id, std::strerror(errno));
    close(fd);
    unlinkat(s.folder, name.c_str(), 0);
    return false;
  }
  {
    std::lock_guard names(s.namesMutex);
    s.sharedNames.insert(name);
  }
  struct Init {
    void *at;
    PimSurface_struct *surface;
  } init{p, surface};
  // Under the guard too: a process of this user may already have cut the new file short.
  bool written = PimMappingGuard_run(
      [](void *c) {
        auto *i = static_cast<Init *>(c);
        auto *header = new (i->at) PimSurfaceSharedHeader{};
        header->id = i->surface->id;
        header->width = i->surface->width;
        header->height = i->surface->height;
        header->bytesPerRow = i->surface->width * 4;
        header->ownerProcess = static_cast<uint32_t>(getpid());
        header->pixelOffset = 64;
        header->version = PimSurfaceSharedHeader::Version;
        header->magic = PimSurfaceSharedHeader::Magic;  // last: a reader trusts nothing before it
      },
      &init);
  auto *header = static_cast<PimSurfaceSharedHeader *>(p);
  surface->shared = header;
  surface->sharedSize = size;
  surface->sharedDescriptor = fd;
  if (!written) {
    PIM_LOG("Warning: The shared memory of surface %u was cut short by another process: the frame is dropped.",
            surface->id);
    unmapShared(surface);
  }
  return written;
}

struct Frame {
  PimSurfaceSharedHeader *header;
  const uint8_t *pixels;
  std::size_t bytesPerRow, rowBytes;
  uint32_t height;
};

void writeFrame(void *context) {
  const Frame &frame = *static_cast<const Frame *>(context);
  frame.header->sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: writing
  // The layout as this process made it: the file's header may have been changed since.
  auto *out = reinterpret_cast<uint8_t *>(frame.header) + 64;
  for (uint32_t row = 0; row < frame.height; ++row)
    std::memcpy(out + row * frame.rowBytes, frame.pixels + row * frame.bytesPerRow, frame.rowBytes);
  frame.header->sequence.fetch_add(1, std::memory_order_release);  // even: complete
}

}  // namespace

bool PimSurface_publish(PimSurfaceRef surface, const void *pixels, std::size_t bytesPerRow) {
  if (!surface || !pixels || bytesPerRow < std::size_t(surface->width) * 4) return false;
  std::lock_guard lock(surface->sharedMutex);
  if (!surface->shared && !makeShared(surface)) return false;
  // Only this user can reach the file, but any of this user's processes can truncate it: a
  // file seen cut short isn't written, and one cut short during the copy faults harmlessly.
  struct stat st {};
  Frame frame{surface->shared, static_cast<const uint8_t *>(pixels), bytesPerRow, std::size_t(surface->width) * 4,
              surface->height};
  bool whole = fstat(surface->sharedDescriptor, &st) == 0 && uint64_t(st.st_size) >= surface->sharedSize;
  if (!whole || !PimMappingGuard_run(writeFrame, &frame)) {
    PIM_LOG("Warning: The shared memory of surface %u was cut short by another process: the frame is dropped.",
            surface->id);
    unmapShared(surface);
    return false;
  }
  return true;
}

uint32_t PimSurface_getSharedSignalCount(PimSurfaceRef surface) {
  if (!surface) return 0;
  std::lock_guard lock(surface->sharedMutex);
  if (!surface->shared) return 0;
  struct Read {
    PimSurfaceSharedHeader *header;
    uint32_t signals;
  } read{surface->shared, 0};
  if (PimMappingGuard_run([](void *c) { auto *r = static_cast<Read *>(c); r->signals = r->header->signals.load(); },
                          &read))
    return read.signals;
  PIM_LOG("Warning: The shared memory of surface %u was cut short by another process.", surface->id);
  unmapShared(surface);
  return 0;
}

bool PimSurface_signalShared(uint32_t id) {
  State &s = state();
  if (s.folder < 0) return false;
  uint64_t size = 0;
  int fd = openOwn(s.folder, fileName(id), O_RDWR, &size);
  if (fd < 0) return false;
  uint8_t header[sizeof(PimSurfaceSharedHeader)];
  bool ok = readFully(fd, header, sizeof header, 0) && PimSurface_checkSharedHeader(header, sizeof header, id, size, nullptr);
  if (ok) {
    // Consumers count under a lock of their own on the field; the owner only reads it. Through
    // the descriptor, not a mapping, so that a file cut short meanwhile is no fault.
    const off_t at = offsetof(PimSurfaceSharedHeader, signals);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = sizeof(uint32_t);
    ok = fcntl(fd, F_OFD_SETLKW, &range) == 0;
    uint32_t signals = 0;
    ok = ok && readFully(fd, &signals, sizeof signals, uint64_t(at));
    ++signals;
    ok = ok && pwrite(fd, &signals, sizeof signals, at) == ssize_t(sizeof signals);
  }
  close(fd);  // also lets go of the lock
  return ok;
}

PimSurfaceSharedReader::PimSurfaceSharedReader(uint32_t id) {
  State &s = state();
  if (s.folder < 0) return;
  uint64_t size = 0;
  int fd = openOwn(s.folder, fileName(id), O_RDONLY, &size);
  if (fd < 0) return;
  uint8_t header[sizeof(PimSurfaceSharedHeader)];
  if (!readFully(fd, header, sizeof header, 0) || !PimSurface_checkSharedHeader(header, sizeof header, id, size, &layout_)) {
    close(fd);
    layout_ = {};
    return;
  }
  descriptor_ = fd;
}

PimSurfaceSharedReader::~PimSurfaceSharedReader() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool PimSurfaceSharedReader::copyPixels(void *destination) const {
  if (descriptor_ < 0) return false;
  const std::size_t rowBytes = std::size_t(layout_.width) * 4;
  const std::size_t bytes = std::size_t(layout_.bytesPerRow) * layout_.height;
  std::vector<uint8_t> rows;
  if (layout_.bytesPerRow != rowBytes) rows.resize(bytes);
  uint8_t *into = rows.empty() ? static_cast<uint8_t *>(destination) : rows.data();
  const uint64_t sequenceAt = offsetof(PimSurfaceSharedHeader, sequence);
  // The owner may be writing a new frame: copy until a copy falls between two writes.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    uint32_t before = 0, after = 0;
    if (!readFully(descriptor_, &before, sizeof before, sequenceAt)) break;
    if (before & 1) {
      sched_yield();
      continue;
    }
    if (!readFully(descriptor_, into, bytes, layout_.pixelOffset)) break;
    if (!readFully(descriptor_, &after, sizeof after, sequenceAt)) break;
    if (after != before) continue;
    if (!rows.empty())
      for (uint32_t row = 0; row < layout_.height; ++row)
        std::memcpy(static_cast<uint8_t *>(destination) + row * rowBytes, rows.data() + row * std::size_t(layout_.bytesPerRow),
                    rowBytes);
    return true;
  }
  PIM_LOG("Error: Surface %u couldn't be read: it changed or shrank while it was being read.", layout_.id);
  return false;
}
