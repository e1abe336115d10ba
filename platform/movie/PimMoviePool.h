#pragma once
// The frame pool shared by a writer and the frames it has handed out: the last of them frees it.

#include <mutex>
#include <vector>

#include "platform/movie/PimMovie.h"

namespace movie::detail {

struct Buffer {
  std::vector<uint8_t> bytes;
};

// Buffers hold the padded (even) size, so that the writer can fill the padding in place and
// convert whole 2x2 blocks; frames show only the caller's size.
struct Pool {
  int width = 0;
  int height = 0;
  int paddedWidth = 0;
  int paddedHeight = 0;
  std::size_t bytesPerRow = 0;
  int capacity = 0;

  std::mutex mutex;  // guards the two below
  std::vector<std::unique_ptr<Buffer>> free;
  int out = 0;

  static std::shared_ptr<Pool> make(int width, int height, int paddedWidth, int paddedHeight, int capacity);
  static Result<Frame> take(const std::shared_ptr<Pool> &pool);
  void giveBack(std::unique_ptr<Buffer> buffer);
};

}  // namespace movie::detail
