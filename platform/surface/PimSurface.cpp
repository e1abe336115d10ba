#include "platform/surface/PimSurface.h"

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
};

namespace {

constexpr const char *idCounterName = "/pim-surface-ids";

// Opens a shared-memory object that must belong to this user; -1 (logged when it is someone
// else's) otherwise. shm_open doesn't follow symbolic links.
int openOwn(const char *name, int flags, uint64_t *size) {
  int fd = shm_open(name, flags, 0);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (st.st_uid != geteuid()) {
    PIM_LOG("Error: The shared memory '%s' belongs to another user (uid %u): not using it.", name, unsigned(st.st_uid));
    close(fd);
    return -1;
  }
  if (size) *size = uint64_t(st.st_size);
  return fd;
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

// Everything the layer keeps: the registry of this process's surfaces, the names of the shared
// forms it made, and the id counter, which lives in shared memory so that ids stay unique
// across processes.
struct State {
  std::mutex mutex;
  std::unordered_map<uint32_t, PimSurface_struct *> surfaces;
  std::atomic<uint32_t> *sharedCounter = nullptr;
  std::atomic<uint32_t> localCounter{0};

  std::mutex namesMutex;
  std::set<std::string> sharedNames;  // shared forms this process made and hasn't removed

  State() {
    sharedCounter = openCounter();
    if (!sharedCounter) {
      // Ids then stay unique within the process only; spread them by process id.
      PIM_LOG("Warning: Couldn't open the shared surface-id counter; surface ids are unique in this process only.");
      localCounter = static_cast<uint32_t>(getpid()) << 12;
    }
    std::atexit([] { state().removeSharedForms(); });
    std::at_quick_exit([] { state().removeSharedForms(); });
  }

  // The counter made by this user, or made now; another user's is refused.
  static std::atomic<uint32_t> *openCounter() {
    constexpr std::size_t size = sizeof(std::atomic<uint32_t>);
    bool made = false;
    int fd = shm_open(idCounterName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      made = true;
      // Reserved now, so that a full /dev/shm fails here and not as a fault on first use.
      if (posix_fallocate(fd, 0, size) != 0) {
        close(fd);
        shm_unlink(idCounterName);
        return nullptr;
      }
    } else if (errno == EEXIST) {
      uint64_t existing = 0;
      fd = openOwn(idCounterName, O_RDWR, &existing);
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
      if (made) shm_unlink(idCounterName);
      return nullptr;
    }
    return static_cast<std::atomic<uint32_t> *>(p);
  }

  uint32_t nextCandidateId() {
    return sharedCounter ? sharedCounter->fetch_add(1) + 1 : localCounter.fetch_add(1) + 1;
  }

  void removeSharedForms() {
    std::lock_guard lock(namesMutex);
    for (const std::string &name : sharedNames) shm_unlink(name.c_str());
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
  std::string name = PimSurface_getSharedMemoryName(surface->id);
  shm_unlink(name.c_str());
  State &s = state();
  std::lock_guard lock(s.namesMutex);
  s.sharedNames.erase(name);
  surface->shared = nullptr;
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

std::string PimSurface_getSharedMemoryName(uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "/pim-surface-%08x", id);
  return name;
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

bool PimSurface_publish(PimSurfaceRef surface, const void *pixels, std::size_t bytesPerRow) {
  if (!surface || !pixels || bytesPerRow < std::size_t(surface->width) * 4) return false;
  std::lock_guard lock(surface->sharedMutex);
  const std::size_t rowBytes = std::size_t(surface->width) * 4;
  if (!surface->shared) {
    const std::size_t offset = 64;
    static_assert(sizeof(PimSurfaceSharedHeader) <= 64);
    const std::size_t size = offset + rowBytes * surface->height;
    std::string name = PimSurface_getSharedMemoryName(surface->id);
    // Exclusively: a file planted under the name by someone else must not receive our frames.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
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
      shm_unlink(name.c_str());
      return false;
    }
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
      PIM_LOG("Error: Couldn't map the shared memory for surface %u: %s", surface->id, std::strerror(errno));
      shm_unlink(name.c_str());
      return false;
    }
    {
      State &s = state();
      std::lock_guard names(s.namesMutex);
      s.sharedNames.insert(name);
    }
    auto *header = new (p) PimSurfaceSharedHeader{};
    header->id = surface->id;
    header->width = surface->width;
    header->height = surface->height;
    header->bytesPerRow = static_cast<uint32_t>(rowBytes);
    header->ownerProcess = static_cast<uint32_t>(getpid());
    header->pixelOffset = offset;
    header->version = PimSurfaceSharedHeader::Version;
    header->magic = PimSurfaceSharedHeader::Magic;  // last: a reader trusts nothing before it
    surface->shared = header;
    surface->sharedSize = size;
  }
  // The layout is ours: the file can't be changed by anyone else, so it is used as written.
  PimSurfaceSharedHeader *header = surface->shared;
  header->sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: writing
  auto *out = reinterpret_cast<uint8_t *>(header) + 64;
  for (uint32_t row = 0; row < surface->height; ++row)
    std::memcpy(out + row * rowBytes, static_cast<const uint8_t *>(pixels) + row * bytesPerRow, rowBytes);
  header->sequence.fetch_add(1, std::memory_order_release);  // even: complete
  return true;
}

uint32_t PimSurface_getSharedSignalCount(PimSurfaceRef surface) {
  if (!surface) return 0;
  std::lock_guard lock(surface->sharedMutex);
  return surface->shared ? surface->shared->signals.load() : 0;
}

bool PimSurface_signalShared(uint32_t id) {
  std::string name = PimSurface_getSharedMemoryName(id);
  uint64_t size = 0;
  int fd = openOwn(name.c_str(), O_RDWR, &size);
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
  std::string name = PimSurface_getSharedMemoryName(id);
  uint64_t size = 0;
  int fd = openOwn(name.c_str(), O_RDONLY, &size);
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
