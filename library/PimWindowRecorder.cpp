#include "library/PimWindowRecorder.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "type/PimImage.h"
#include "type/PimSizingMode.h"

namespace {

// The movie layer's messages already start with "Error: "; ours put their own prefix first.
std::string reasonOf(const movie::Error &error) {
  std::string_view message = error.message;
  constexpr std::string_view prefix = "Error: ";
  if (message.starts_with(prefix)) message.remove_prefix(prefix.size());
  return std::string(message);
}

// The pool owns the surface's texture: the wrapper must not free it.
void keepTexture(const PimGlTextureDescription *) {}

// The recorders writing now, for the last-resort finish when the program ends at once.
struct LiveRecorders {
  std::mutex mutex;
  std::set<PimWindowRecorder *> recorders;
};

LiveRecorders &liveRecorders() {
  static LiveRecorders live;
  return live;
}

// A quick exit (the display died under a window's drawing, and the main thread with it) skips
// every close: the movies are completed with the frames already encoded.
void finishOnQuickExit() {
  LiveRecorders &live = liveRecorders();
  std::lock_guard lock(live.mutex);
  for (PimWindowRecorder *recorder : live.recorders) recorder->finishEncoded();
}

}  // namespace

const char *PimWindowRecorder::queueLabel() { return "org.pim.PimWindowRecorder"; }

std::shared_ptr<PimWindowRecorder> PimWindowRecorder::make(const std::string &path, int pixelsWide, int pixelsHigh,
                                                           PimIoSurface currentSurface) {
  movie::Settings settings;
  settings.width = pixelsWide;
  settings.height = pixelsHigh;
  settings.timeScale = 60;
  settings.fragmentInterval = {600, 60};
  settings.realTime = true;
  movie::Result<movie::Writer> opened = movie::Writer::open(path, settings);
  if (opened.error) {
    PIM_LOG("Error starting writing: %s", reasonOf(opened.error).c_str());
    return nullptr;
  }
  auto recorder =
      std::make_shared<PimWindowRecorder>(Token{}, path, pixelsWide, pixelsHigh, std::move(opened.value));
  // The movie begins with the picture on screen.
  recorder->saveSurface(currentSurface);
  return recorder;
}

PimWindowRecorder::PimWindowRecorder(Token, const std::string &path, int width, int height, movie::Writer writer)
    : path_(path),
      originalWidth_(width),
      originalHeight_(height),
      queue_(dispatch::makeSerialQueue(queueLabel())),
      writer_(std::move(writer)),
      resize_(PimImageResize_make()),
      priorWidth_(width),
      priorHeight_(height) {
  PimRetain(resize_);
  static std::once_flag once;
  std::call_once(once, [] { std::at_quick_exit(finishOnQuickExit); });
  LiveRecorders &live = liveRecorders();
  std::lock_guard lock(live.mutex);
  live.recorders.insert(this);
}

PimWindowRecorder::~PimWindowRecorder() {
  {
    LiveRecorders &live = liveRecorders();
    std::lock_guard lock(live.mutex);
    live.recorders.erase(this);
  }
  cancel();
}

void PimWindowRecorder::finishEncoded() {
  if (ended_.exchange(true)) return;
  // Frames still queued may wait on a GL that will never answer: they are dropped unread.
  discarding_ = true;
  {
    // A drawing thread stuck in a copy holds the lock; the process ends without it then.
    std::unique_lock lock(copyMutex_, std::try_to_lock);
    if (lock) {
      stopping_ = true;
      PimRelease(resize_);
      resize_ = nullptr;
    }
  }
  if (!writer_.finish())
    PIM_LOG("The program ended while recording: the movie is at \"%s\".", path_.c_str());
}

int PimWindowRecorder::priorWidth() const {
  std::lock_guard lock(copyMutex_);
  return priorWidth_;
}

int PimWindowRecorder::priorHeight() const {
  std::lock_guard lock(copyMutex_);
  return priorHeight_;
}

int PimWindowRecorder::frameCount() const {
  int count = 0;
  dispatch::sync(queue_, [&] { count = frameCount_; });
  return count;
}

void PimWindowRecorder::saveSurface(PimIoSurface surface) {
  if (!surface) {
    PIM_LOG("Error: NULL IOSurface. Skipping frame.");
    return;
  }
  const uint32_t w = PimIoSurfacePool_getWidth(surface);
  const uint32_t h = PimIoSurfacePool_getHeight(surface);
  if (w == 0 || h == 0) {
    PIM_LOG("Error: Invalid viewport size %dx%d. Skipping frame.", int(w), int(h));
    return;
  }
  const double t0 = PimLogGetElapsedTime();
  // A lock rather than a sync on the queue: that would wait for every frame queued before.
  std::lock_guard lock(copyMutex_);
  if (stopping_) return;
  // Taking the movie frame first bounds the copies waiting on the queue to the pool's size.
  movie::Result<movie::Frame> taken = writer_.takeFrame();
  if (taken.error) {
    if (taken.error.kind == movie::Error::Kind::PoolExhausted)
      PIM_LOG("Warning: AVFoundation video encoder isn't keeping up. Dropping this frame.");
    else
      PIM_LOG("Error: Couldn't get buffer from pool: %d", int(taken.error.kind));
    return;
  }

  // The surface goes back to its pool at the layer's next frame, so copy it now.
  PimImage copy = nullptr;
  {
    pim::Held<PimImage> wrapper(PimImage_makeClientOwnedGlTextureRectangle(PimIoSurfacePool_getTexture(surface),
                                                                           GL_RGBA8, w, h, keepTexture, nullptr));
    if (int(w) == originalWidth_ && int(h) == originalHeight_)
      copy = PimImage_makeCopy(wrapper, false, 0, 0, false);
    else
      copy = PimImageResize_resize(wrapper, resize_, PimSizingMode_Fit, originalWidth_, originalHeight_);
    if (!copy) {
      PIM_LOG("Error: Failed to resize image.");
      return;
    }
    PimRetain(copy);  // the read-back block's, released there
  }

  // Blocks must be copyable; the frame is not.
  auto frame = std::make_shared<movie::Frame>(std::move(taken.value));
  dispatch::async(queue_, [this, copy, frame] { readBack(copy, std::move(*frame)); });
  priorWidth_ = int(w);
  priorHeight_ = int(h);
  totalSyncTime_ += PimLogGetElapsedTime() - t0;
}

void PimWindowRecorder::readBack(PimImage copy, movie::Frame frame) {
  // Cancelled, or accepted just as finish completed the movie: nothing to write to.
  if (discarding_ || !writer_.isWriting()) {
    PimRelease(copy);
    return;
  }
  const double t1 = PimLogGetElapsedTime();
  const unsigned char *pixels = PimImage_getBuffer(copy, GL_BGRA);
  if (!pixels) {
    PIM_LOG("Error: Couldn't download image.");
    PimRelease(copy);
    return;
  }
  frame.copyFrom(pixels, std::size_t(originalWidth_) * 4, movie::Frame::RowOrder::BottomFirst);
  PimRelease(copy);
  appendFrame(std::move(frame));
  totalAsyncTime_ += PimLogGetElapsedTime() - t1;
}

void PimWindowRecorder::appendFrame(movie::Frame frame) {
  const double now = PimLogGetTime();
  movie::Time time{0, 60};
  if (first_) {
    first_ = false;
    startTime_ = PimLogGetTime();
  } else {
    time.value = int64_t(std::trunc((now - startTime_) * 60));
  }
  if (discarding_) return;
  // Frames faster than 60 per second go one tick after the prior one, so times strictly increase.
  if (time.value <= priorFrameTime_.value) time.value = priorFrameTime_.value + 1;

  if (movie::Error error = writer_.append(std::move(frame), time))
    PIM_LOG("Error appending buffer: %s", reasonOf(error).c_str());
  else
    ++frameCount_;
  priorFrameTime_ = time;
}

movie::Error PimWindowRecorder::finish() {
  if (ended_.exchange(true)) {
    movie::Error error{movie::Error::Kind::NotWriting, "Error: The recording has already ended."};
    PIM_LOG("%s", error.message.c_str());
    return error;
  }
  double syncTime = 0;
  {
    std::lock_guard lock(copyMutex_);
    stopping_ = true;
    PimRelease(resize_);
    resize_ = nullptr;
    syncTime = totalSyncTime_;
  }
  movie::Error error;
  double asyncTime = 0;
  int count = 0;
  // Behind every frame taken before stopping, so those are in the movie.
  dispatch::sync(queue_, [&] {
    error = writer_.finish();
    if (error) PIM_LOG("Error: %s", reasonOf(error).c_str());
    asyncTime = totalAsyncTime_;
    count = frameCount_;
  });
  PIM_DEBUG_LOG("Average render-blocking record time per frame: %g", count ? syncTime / count : 0.);
  PIM_DEBUG_LOG("Average background      record time per frame: %g", count ? asyncTime / count : 0.);
  return error;
}

void PimWindowRecorder::cancel() {
  if (ended_.exchange(true)) return;
  {
    std::lock_guard lock(copyMutex_);
    stopping_ = true;
    PimRelease(resize_);
    resize_ = nullptr;
  }
  // Frames still queued see this and are dropped unread.
  discarding_ = true;
  writer_.cancel();
  dispatch::sync(queue_, [] {});
}
