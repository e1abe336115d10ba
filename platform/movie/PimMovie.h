#pragma once
// Movie writing: H.264 video in a QuickTime (.mov) file, fed with BGRA frames from a pool.
//
//   auto opened = movie::Writer::open("/tmp/take", {.width = 640, .height = 480});
//   if (opened.error) return;                           // already logged as "Error: ..."
//   movie::Writer writer = std::move(opened.value);
//   auto frame = writer.takeFrame();                    // any thread
//   fill(frame.value.data(), frame.value.bytesPerRow());
//   writer.append(std::move(frame.value), {0, 60});     // presentation times strictly increase
//   if (auto error = writer.finish()) ...;              // flushed and closed, or what was written
//
// Every call returns its failure as a value and logs its message; nothing throws. A writer's
// calls are serialised inside, so it can be driven from one serial queue while other threads
// take and fill frames. A writer that is dropped or cancelled leaves no file behind; one that
// fails once it has started keeps what it wrote (every finished fragment plays).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace movie {

// A failure: its kind and its message ("Error: ..."); no kind means success.
struct Error {
  enum class Kind {
    None,
    InvalidArgument,  // bad size, path, time or frame
    Io,               // the file couldn't be made, written or closed
    Codec,            // the encoder or muxer refused
    OutOfOrder,       // a presentation time not later than the previous one
    NotWriting,       // the writer is finished, cancelled, failed or was never opened
    PoolExhausted,    // every frame of the pool is out
  };
  Kind kind = Kind::None;
  std::string message;

  explicit operator bool() const { return kind != Kind::None; }
};

// A value, or the reason there is none.
template <class T>
struct Result {
  T value{};
  Error error;
};

// A presentation time of value / scale seconds.
struct Time {
  int64_t value = 0;
  int32_t scale = 60;
};

struct Settings {
  // The frames' size in pixels, 1 to 8192. H.264 in 4:2:0 holds only even sizes, so an odd
  // width or height is padded by one column or row that repeats the last.
  int width = 0;
  int height = 0;
  int32_t timeScale = 60;  // ticks per second of the video track
  // Fragments let a movie whose writing was cut off be read up to its last fragment; 0 turns
  // them off.
  Time fragmentInterval{600, 60};
  // Encode fast enough to keep up with live frames, at some cost in size.
  bool realTime = true;
  // Frames that may be out of the pool at once: it bounds memory when the encoder falls behind.
  int poolSize = 4;
};

namespace detail {
struct Pool;
struct Buffer;
struct WriterState;
}  // namespace detail

// A BGRA frame of the movie's size, rows top first; it goes back to its pool when dropped.
class Frame {
 public:
  Frame();
  ~Frame();
  Frame(Frame &&) noexcept;
  Frame &operator=(Frame &&) noexcept;

  explicit operator bool() const { return buffer_ != nullptr; }
  int width() const;
  int height() const;
  std::size_t bytesPerRow() const;  // at least width * 4
  uint8_t *data();
  const uint8_t *data() const;

  // Fills the frame from BGRA rows of its size. Read-backs from GL come bottom row first.
  enum class RowOrder { TopFirst, BottomFirst };
  void copyFrom(const void *pixels, std::size_t sourceBytesPerRow, RowOrder order);

 private:
  friend struct detail::Pool;
  friend struct detail::WriterState;
  friend class Writer;
  std::shared_ptr<detail::Pool> pool_;
  std::unique_ptr<detail::Buffer> buffer_;
};

class Writer {
 public:
  // Makes a new file at the path; an existing file is never replaced.
  static Result<Writer> open(const std::string &path, const Settings &settings);

  Writer();  // not open: every call reports NotWriting
  ~Writer();  // cancels an unfinished movie
  Writer(Writer &&) noexcept;
  Writer &operator=(Writer &&) noexcept;

  // A frame from the pool, holding whatever it held last; PoolExhausted while poolSize frames
  // are out.
  // Safe from any thread.
  Result<Frame> takeFrame();

  // Encodes the frame, which must come from this writer's pool, at the time. The first frame
  // is shown at the movie's start, later ones at their times after it. The frame goes back to
  // the pool whatever happens. An encoding or writing failure ends the writer.
  Error append(Frame frame, Time time);

  // Flushes the encoder, completes and closes the file; the last frame shows for one tick.
  // A failure leaves the file as far as it was written.
  Error finish();

  // Stops writing and removes the file. Does nothing once finished or cancelled.
  void cancel();

  bool isWriting() const;
  int64_t framesAppended() const;
  const std::string &path() const;
  int movieWidth() const;  // the frames' size rounded up to even
  int movieHeight() const;

 private:
  std::unique_ptr<detail::WriterState> state_;
};

}  // namespace movie
