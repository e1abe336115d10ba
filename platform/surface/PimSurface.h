#pragma once
// Surfaces: counted records of a pixel size and a rectangle texture of the GL share group,
// looked up by a 32-bit id that is unique across the processes of this machine.
//
//   PimSurfaceRef s = PimSurface_create(w, h, texture, freeTexture);   // count 1
//   PimSurfaceRef same = PimSurface_lookup(PimSurface_getId(s));       // count 2
//   PimSurface_release(same); PimSurface_release(s);                    // freeTexture(texture)
//
// Between processes a surface travels as a copy in POSIX shared memory, named after its id
// (PimSurface_getSharedMemoryName): a PimSurfaceSharedHeader followed by the pixels as 8-bit
// BGRA rows, bottom row first (the order GL reads them). The owner writes the copy with
// PimSurface_publish; another process maps it with PimSurfaceSharedMapping and tells the owner
// it is done with PimSurface_signalShared.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct PimSurface_struct *PimSurfaceRef;

// Called once, when the last count goes, with the surface's texture name; it may run on any
// thread and outside any GL context.
using PimSurfaceFreeTexture = void (*)(uint32_t textureName);

// A new surface with count 1, registered under a new id; null (logged) for a zero size.
PimSurfaceRef PimSurface_create(uint32_t width, uint32_t height, uint32_t textureName,
                                PimSurfaceFreeTexture freeTexture);

// The live surface with the id, retained; null when there is none in this process.
PimSurfaceRef PimSurface_lookup(uint32_t id);

void PimSurface_retain(PimSurfaceRef surface);   // null is ignored
void PimSurface_release(PimSurfaceRef surface);  // the release that reaches 0 frees it

uint32_t PimSurface_getId(PimSurfaceRef surface);  // 0 for null
uint32_t PimSurface_getWidth(PimSurfaceRef surface);
uint32_t PimSurface_getHeight(PimSurfaceRef surface);
uint32_t PimSurface_getTexture(PimSurfaceRef surface);
int64_t PimSurface_getCount(PimSurfaceRef surface);  // -1 for null

// The number of surfaces alive in this process.
std::size_t PimSurface_getLiveCount();

// --- the interprocess form ---

struct PimSurfaceSharedHeader {
  static constexpr uint32_t Magic = 0x534d4950;  // "PIMS"
  static constexpr uint32_t Version = 1;
  uint32_t magic;
  uint32_t version;
  uint32_t id;
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerRow;          // width * 4
  uint32_t ownerProcess;         // pid of the process whose pool owns the surface
  uint32_t reserved;
  uint64_t pixelOffset;          // from the start of the mapping
  std::atomic<uint32_t> sequence;  // odd while the owner writes, so readers can retry
  std::atomic<uint32_t> signals;   // how often consumers said they are done
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the header is shared between processes");

std::string PimSurface_getSharedMemoryName(uint32_t id);

// Copies the pixels (height rows of width * 4 bytes, bytesPerRow apart) into the surface's
// shared-memory form, made on first use and removed when the surface is freed.
bool PimSurface_publish(PimSurfaceRef surface, const void *pixels, std::size_t bytesPerRow);

// How often consumers have signalled the published form; 0 when the surface isn't published.
uint32_t PimSurface_getSharedSignalCount(PimSurfaceRef surface);

// A consumer, in any process, is done with the surface of this id; false when it isn't published.
bool PimSurface_signalShared(uint32_t id);

// A read-only view of a published surface, from any process; invalid when there is none.
class PimSurfaceSharedMapping {
 public:
  explicit PimSurfaceSharedMapping(uint32_t id);
  ~PimSurfaceSharedMapping();
  PimSurfaceSharedMapping(const PimSurfaceSharedMapping &) = delete;
  PimSurfaceSharedMapping &operator=(const PimSurfaceSharedMapping &) = delete;

  bool isValid() const { return header_ != nullptr; }
  const PimSurfaceSharedHeader *header() const { return header_; }
  const uint8_t *pixels() const;

  // Copies the pixels into a buffer of height * bytesPerRow bytes, retrying while the owner
  // writes; false when the mapping is invalid.
  bool copyPixels(void *destination) const;

 private:
  const PimSurfaceSharedHeader *header_ = nullptr;
  std::size_t size_ = 0;
};
