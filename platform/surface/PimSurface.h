#pragma once
// Surfaces: counted records of a pixel size and a rectangle texture of the GL share group,
// looked up by a 32-bit id that is unique across the processes of this user.
//
//   PimSurfaceRef s = PimSurface_create(w, h, texture, freeTexture);   // count 1
//   PimSurfaceRef same = PimSurface_lookup(PimSurface_getId(s));       // count 2
//   PimSurface_release(same); PimSurface_release(s);                    // freeTexture(texture)
//
// Between processes a surface travels as a copy in shared memory, a file named after its id in
// this user's folder /dev/shm/pim-<uid> (PimSurface_getSharedMemoryName): a
// PimSurfaceSharedHeader followed by the pixels as 8-bit BGRA rows, bottom row first (the order
// GL reads them). The owner writes the copy with PimSurface_publish; another process of the same
// user reads it with PimSurfaceSharedReader and tells the owner it is done with
// PimSurface_signalShared.
//
// Other users can plant nothing: the folder is made mode 0700 and, at first use, checked to be
// a folder of this user's with that mode (one of this user's with a wider mode is closed again
// and cleared of what others put there; another user's, or anything else under the name, turns
// the interprocess form off with an error). Every file is opened without following links and
// without blocking (a FIFO under the name is no hang), and used only if it is a regular file of
// this user's with mode 0600. A reader checks the header against the file's size and reads with
// pread, so a file that changes under it gives an error, never a fault; the owner writes through
// a mapping guarded against the file being cut short (the frame is dropped with a warning). What
// this process made is removed when it exits normally.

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

// The path of the shared form of the surface with the id, in this user's folder.
std::string PimSurface_getSharedMemoryName(uint32_t id);
// This user's folder of shared forms; empty when it can't be used (logged once).
std::string PimSurface_getSharedFolder();

// What a reader keeps of a header it has checked.
struct PimSurfaceSharedLayout {
  uint32_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  uint32_t ownerProcess = 0;
  uint64_t pixelOffset = 0;
};

// Checks the first `size` bytes of a shared form of `fileSize` bytes that should hold the
// surface `id`: the magic and version, a nonzero size, rows of at least width * 4 bytes, and
// pixels that lie wholly inside the file. False (nothing logged) for anything else.
bool PimSurface_checkSharedHeader(const void *bytes, std::size_t size, uint32_t id, uint64_t fileSize,
                                  PimSurfaceSharedLayout *layout);

// Copies the pixels (height rows of width * 4 bytes, bytesPerRow apart) into the surface's
// shared-memory form, made on first use and removed when the surface is freed. False (logged)
// when the form can't be made, for instance when the shared memory is full, or when another
// process cut the form short (the frame is dropped, and the next publish makes a new form).
bool PimSurface_publish(PimSurfaceRef surface, const void *pixels, std::size_t bytesPerRow);

// How often consumers have signalled the published form; 0 when the surface isn't published.
uint32_t PimSurface_getSharedSignalCount(PimSurfaceRef surface);

// A consumer, in any process, is done with the surface of this id; false when it isn't published.
bool PimSurface_signalShared(uint32_t id);

// A reader of a published surface, from any process of the same user; invalid when there is
// none, when it belongs to another user (logged) or when its header doesn't hold together.
class PimSurfaceSharedReader {
 public:
  explicit PimSurfaceSharedReader(uint32_t id);
  ~PimSurfaceSharedReader();
  PimSurfaceSharedReader(const PimSurfaceSharedReader &) = delete;
  PimSurfaceSharedReader &operator=(const PimSurfaceSharedReader &) = delete;

  bool isValid() const { return descriptor_ >= 0; }
  const PimSurfaceSharedLayout &layout() const { return layout_; }

  // Copies the pixels into a buffer of height rows of width * 4 bytes, retrying while the owner
  // writes; false (logged) when the reader is invalid or the file no longer holds them.
  bool copyPixels(void *destination) const;

 private:
  int descriptor_ = -1;
  PimSurfaceSharedLayout layout_;
};
