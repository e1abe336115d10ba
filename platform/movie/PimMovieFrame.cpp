/*
 * Lends out pixel buffers for movie frames and takes them back. Pool::take counts a frame as out
 * and gives it a returned buffer or a new one; dropping or overwriting the Frame passes the buffer
 * to giveBack. Each frame shares ownership of its pool, so the pool outlives the frames it lent.
 */
#include <cstring>

#include "platform/base/PimLog.h"
#include "platform/movie/PimMoviePool.h"

namespace movie {

namespace detail {

// A padded width of 642 needs 2568 bytes, rounded up to 2624 per row; 640 needs 2560, already a
// multiple of 64.
std::shared_ptr<Pool> Pool::make(int width, int height, int paddedWidth, int paddedHeight, int capacity) {
  auto pool = std::make_shared<Pool>();
  pool->width = width;
  pool->height = height;
  pool->paddedWidth = paddedWidth;
  pool->paddedHeight = paddedHeight;
  // Rows start on 64-byte boundaries, as the colour converter reads them fastest.
  pool->bytesPerRow = (static_cast<std::size_t>(paddedWidth) * 4 + 63) & ~std::size_t(63);
  pool->capacity = capacity;
  return pool;
}

Result<Frame> Pool::take(const std::shared_ptr<Pool> &pool) {
  std::unique_ptr<Buffer> buffer;
  {
    std::lock_guard lock(pool->mutex);
    if (pool->out == pool->capacity) {
      Result<Frame> result;
      result.error = {Error::Kind::PoolExhausted,
                      "Error: All " + std::to_string(pool->capacity) + " movie frames are in use."};
      PIM_LOG("%s", result.error.message.c_str());
      return result;
    }
    ++pool->out;
    if (!pool->free.empty()) {
      buffer = std::move(pool->free.back());
      pool->free.pop_back();
    }
  }
  // A new buffer is allocated outside the lock; the count above already reserved it.
  if (!buffer) {
    buffer = std::make_unique<Buffer>();
    buffer->bytes.resize(pool->bytesPerRow * static_cast<std::size_t>(pool->paddedHeight));
  }
  Result<Frame> result;
  result.value.pool_ = pool;
  result.value.buffer_ = std::move(buffer);
  return result;
}

// Stores the buffer and lowers the count under one lock, so buffers held and lent together stay
// within the capacity.
void Pool::giveBack(std::unique_ptr<Buffer> buffer) {
  std::lock_guard lock(mutex);
  free.push_back(std::move(buffer));
  --out;
}

}  // namespace detail

Frame::Frame() = default;

Frame::~Frame() {
  if (buffer_) pool_->giveBack(std::move(buffer_));
}

// The moved-from frame has a null buffer, so its destructor gives nothing back.
Frame::Frame(Frame &&other) noexcept = default;

Frame &Frame::operator=(Frame &&other) noexcept {
  if (this != &other) {
    // The old buffer must go back before pool_ is replaced, as the two frames may come from
    // different pools.
    if (buffer_) pool_->giveBack(std::move(buffer_));
    pool_ = std::move(other.pool_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

int Frame::width() const { return buffer_ ? pool_->width : 0; }
int Frame::height() const { return buffer_ ? pool_->height : 0; }
std::size_t Frame::bytesPerRow() const { return buffer_ ? pool_->bytesPerRow : 0; }
uint8_t *Frame::data() { return buffer_ ? buffer_->bytes.data() : nullptr; }
const uint8_t *Frame::data() const { return buffer_ ? buffer_->bytes.data() : nullptr; }

// Copies width * 4 bytes per row and leaves the padding as it was.
void Frame::copyFrom(const void *pixels, std::size_t sourceBytesPerRow, RowOrder order) {
  if (!buffer_ || !pixels) return;
  const auto *source = static_cast<const uint8_t *>(pixels);
  const int rows = pool_->height;
  const std::size_t rowBytes = static_cast<std::size_t>(pool_->width) * 4;
  for (int y = 0; y < rows; ++y) {
    // With 480 rows bottom first, source row 0 lands in row 479.
    int target = order == RowOrder::TopFirst ? y : rows - 1 - y;
    std::memcpy(buffer_->bytes.data() + static_cast<std::size_t>(target) * pool_->bytesPerRow,
                source + static_cast<std::size_t>(y) * sourceBytesPerRow, rowBytes);
  }
}

}  // namespace movie
