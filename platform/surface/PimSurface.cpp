#include "platform/surface/PimSurface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/core/PimLog.h"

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

// Everything the layer keeps: the registry of this process's surfaces and the id counter,
// which lives in shared memory so that ids stay unique across processes.
struct State {
  std::mutex mutex;
  std::unordered_map<uint32_t, PimSurface_struct *> surfaces;
  std::atomic<uint32_t> *sharedCounter = nullptr;
  std::atomic<uint32_t> localCounter{0};

  State() {
    int fd = shm_open(idCounterName, O_RDWR | O_CREAT, 0600);
    if (fd >= 0 && ftruncate(fd, sizeof(std::atomic<uint32_t>)) == 0) {
      void *p = mmap(nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) sharedCounter = static_cast<std::atomic<uint32_t> *>(p);
    }
    if (fd >= 0) close(fd);
    if (!sharedCounter) {
      // Ids then stay unique within the process only; spread them by process id.
      PIM_LOG("Warning: Couldn't open the shared surface-id counter (%s); surface ids are unique in this process only.",
              std::strerror(errno));
      localCounter = static_cast<uint32_t>(getpid()) << 12;
    }
  }

  uint32_t nextCandidateId() {
    return sharedCounter ? sharedCounter->fetch_add(1) + 1 : localCounter.fetch_add(1) + 1;
  }
};

State &state() {
  static State &s = *new State;  // never destroyed: surfaces may be released during exit
  return s;
}

void unmapShared(PimSurface_struct *surface) {
  if (!surface->shared) return;
  munmap(surface->shared, surface->sharedSize);
  shm_unlink(PimSurface_getSharedMemoryName(surface->id).c_str());
  surface->shared = nullptr;
}

// Maps the shared form of the id for reading and writing, or for reading only; null when absent.
void *mapShared(uint32_t id, bool writable, std::size_t *size) {
  int fd = shm_open(PimSurface_getSharedMemoryName(id).c_str(), writable ? O_RDWR : O_RDONLY, 0);
  if (fd < 0) return nullptr;
  struct stat st {};
  void *p = MAP_FAILED;
  if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= sizeof(PimSurfaceSharedHeader))
    p = mmap(nullptr, static_cast<std::size_t>(st.st_size), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
             fd, 0);
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto *header = static_cast<PimSurfaceSharedHeader *>(p);
  // Whoever wrote the file may have written anything: rows must hold their pixels, and all of
  // them must lie inside the file, without the sums wrapping.
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size), rowBytes = header->bytesPerRow;
  const bool fits = header->width > 0 && header->height > 0 && rowBytes >= uint64_t(header->width) * 4 &&
                    header->pixelOffset <= fileSize && rowBytes * header->height <= fileSize - header->pixelOffset;
  if (header->magic != PimSurfaceSharedHeader::Magic || header->version != PimSurfaceSharedHeader::Version ||
      header->id != id || !fits) {
    munmap(p, static_cast<std::size_t>(st.st_size));
    return nullptr;
  }
  *size = static_cast<std::size_t>(st.st_size);
  return p;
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

bool PimSurface_publish(PimSurfaceRef surface, const void *pixels, std::size_t bytesPerRow) {
  if (!surface || !pixels || bytesPerRow < std::size_t(surface->width) * 4) return false;
  std::lock_guard lock(surface->sharedMutex);
  const std::size_t rowBytes = std::size_t(surface->width) * 4;
  if (!surface->shared) {
    const std::size_t offset = 64;
    static_assert(sizeof(PimSurfaceSharedHeader) <= 64);
    const std::size_t size = offset + rowBytes * surface->height;
    std::string name = PimSurface_getSharedMemoryName(surface->id);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      PIM_LOG("Error: Couldn't make the shared memory for surface %u: %s", surface->id, std::strerror(errno));
      return false;
    }
    void *p = ftruncate(fd, static_cast<off_t>(size)) == 0
                  ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    close(fd);
    if (p == MAP_FAILED) {
      PIM_LOG("Error: Couldn't map the shared memory for surface %u: %s", surface->id, std::strerror(errno));
      shm_unlink(name.c_str());
      return false;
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
  PimSurfaceSharedHeader *header = surface->shared;
  header->sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: writing
  auto *out = reinterpret_cast<uint8_t *>(header) + header->pixelOffset;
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
  std::size_t size = 0;
  void *p = mapShared(id, true, &size);
  if (!p) return false;
  static_cast<PimSurfaceSharedHeader *>(p)->signals.fetch_add(1);
  munmap(p, size);
  return true;
}

PimSurfaceSharedMapping::PimSurfaceSharedMapping(uint32_t id) {
  header_ = static_cast<const PimSurfaceSharedHeader *>(mapShared(id, false, &size_));
}

PimSurfaceSharedMapping::~PimSurfaceSharedMapping() {
  if (header_) munmap(const_cast<PimSurfaceSharedHeader *>(header_), size_);
}

const uint8_t *PimSurfaceSharedMapping::pixels() const {
  return header_ ? reinterpret_cast<const uint8_t *>(header_) + header_->pixelOffset : nullptr;
}

bool PimSurfaceSharedMapping::copyPixels(void *destination) const {
  if (!header_) return false;
  const std::size_t bytes = std::size_t(header_->bytesPerRow) * header_->height;
  // The owner may be writing a new frame: copy until a copy falls between two writes.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    uint32_t before = header_->sequence.load(std::memory_order_acquire);
    if (before & 1) {
      sched_yield();
      continue;
    }
    std::memcpy(destination, pixels(), bytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (header_->sequence.load(std::memory_order_relaxed) == before) return true;
  }
  PIM_LOG("Error: Surface %u kept changing while it was being read.", header_->id);
  return false;
}
