// Fuzzes the reader of the surfaces' shared-memory form: the input is the whole file another
// process of the user would leave in its folder of shared memory (header, then pixels). The
// header's id is set to the id the reader is asked for, since a reader only ever opens the file
// of the id it was given. The file is read as a mapping, then by the image reader, which takes
// it into a texture on the shared GL context (EGL, headless on llvmpipe) at the size the header claims.
#include <fcntl.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/surface/PimSurface.h"
#include "tests/fuzz/PimFuzzLog.h"
#include "type/PimImage.h"

namespace {

// An id of this process alone, so that fuzzers running side by side never share a file.
uint32_t fuzzedId() {
  static const uint32_t id = 0x70000000u | (static_cast<uint32_t>(getpid()) & 0x0FFFFFFFu);
  return id;
}

void check(bool condition) {
  if (!condition) std::abort();
}

// What another process's image port would send for the surface, with the header's size.
void readAsImage(uint32_t id, const std::vector<uint8_t> &file) {
  auto field = [&](std::size_t offset) {
    uint32_t value = 0;
    if (file.size() >= offset + sizeof value) std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
  };
  json_object *js = json_object_new_object();
  json_object_object_add(js, "ioSurface", json_object_new_int64(id));
  json_object_object_add(js, "pixelsWide", json_object_new_int64(field(offsetof(PimSurfaceSharedHeader, width))));
  json_object_object_add(js, "pixelsHigh", json_object_new_int64(field(offsetof(PimSurfaceSharedHeader, height))));
  PimImage image = PimImage_makeFromJson(js);
  PimImage_retain(image);
  PimImage_release(image);
  json_object_put(js);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  pim::fuzz::dropLogUnlessAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint32_t id = fuzzedId();
  const std::string name = PimSurface_getSharedMemoryName(id);
  std::vector<uint8_t> file(data, data + size);
  if (file.size() >= offsetof(PimSurfaceSharedHeader, id) + sizeof(uint32_t))
    std::memcpy(file.data() + offsetof(PimSurfaceSharedHeader, id), &id, sizeof id);

  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  fchmod(fd, 0600);  // a reader takes nothing else
  bool written = file.empty() || write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  close(fd);
  if (written) {
    PimSurfaceSharedReader reader(id);
    if (reader.isValid()) {
      const PimSurfaceSharedLayout &layout = reader.layout();
      // What the image reader relies on once a reader is valid: rows of at least width * 4 bytes,
      // all of them inside the file.
      const uint64_t rowBytes = uint64_t(layout.bytesPerRow), rows = layout.height;
      check(layout.width > 0 && rows > 0);
      check(rowBytes >= uint64_t(layout.width) * 4);
      check(layout.pixelOffset <= file.size() && rowBytes * rows <= file.size() - layout.pixelOffset);
      std::vector<uint8_t> pixels(uint64_t(layout.width) * 4 * rows);
      reader.copyPixels(pixels.data());
    }
    PimSurface_signalShared(id);
    readAsImage(id, file);
  }
  unlink(name.c_str());
  return 0;
}
