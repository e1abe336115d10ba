#pragma once
// Records what a graphics window shows into an H.264 QuickTime movie, one surface per frame.
//
//   auto recorder = PimWindowRecorder::make(path, pixelsWide, pixelsHigh, layerSurface);
//   recorder->saveSurface(surface);          // the drawing layer, after each frame it draws
//   if (movie::Error e = recorder->finish()) ...;  // the movie is at path only when no error
//
// Each surface is copied (or fitted to the movie's size) on the GPU on the caller's thread,
// which waits only for that copy, never for the frames queued before it; read-back and encoding
// run later on the recorder's serial queue, in arrival order. While the movie's frame pool is
// out (the encoder is behind), new frames are dropped. The movie keeps the size it started
// with. Frames that arrive once finish or cancel has begun are ignored. Dropping a recorder
// that wasn't finished cancels its movie.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "library/PimImageResize.h"
#include "platform/dispatch/PimDispatch.h"
#include "platform/gl/PimGlPool.h"
#include "platform/movie/PimMovie.h"

class PimWindowRecorder {
 public:
  // A recorder writing a new movie at the path, of the window's content size in pixels, that
  // begins with the surface the window shows now; null (logged) when the movie can't be started.
  static std::shared_ptr<PimWindowRecorder> make(const std::string &path, int pixelsWide, int pixelsHigh,
                                                 PimIoSurface currentSurface);

  ~PimWindowRecorder();
  PimWindowRecorder(const PimWindowRecorder &) = delete;
  PimWindowRecorder &operator=(const PimWindowRecorder &) = delete;

  // Queues the surface as the next frame. The caller may reuse the surface once this returns.
  void saveSurface(PimIoSurface surface);

  // Waits for the queued frames and completes the movie. On failure the error says why and the
  // file keeps what was written. Only the first finish or cancel does anything.
  movie::Error finish();

  // Waits for the queued frames and removes the movie.
  void cancel();

  // Completes the movie with the frames already encoded, waiting for none (a quick exit runs
  // this for every recorder still writing). Only the first finish or cancel does anything.
  void finishEncoded();

  const std::string &path() const { return path_; }
  int originalWidth() const { return originalWidth_; }
  int originalHeight() const { return originalHeight_; }
  int priorWidth() const;
  int priorHeight() const;
  int frameCount() const;  // frames appended to the movie so far

  // The queue's label.
  static const char *queueLabel();

 private:
  struct Token {};

 public:
  PimWindowRecorder(Token, const std::string &path, int width, int height, movie::Writer writer);

 private:
  void readBack(PimImage copy, movie::Frame frame);
  void appendFrame(movie::Frame frame);

  const std::string path_;
  const int originalWidth_;
  const int originalHeight_;
  dispatch::QueueRef queue_;
  movie::Writer writer_;  // serialised inside
  std::atomic<bool> ended_{false};       // finish or cancel has run
  std::atomic<bool> discarding_{false};  // cancel: queued frames are dropped unread

  // Guards the copies: held while a surface is copied and its read-back queued.
  mutable std::mutex copyMutex_;
  bool stopping_ = false;  // no more frames are taken
  PimImageResize resize_ = nullptr;  // retained
  int priorWidth_;
  int priorHeight_;
  double totalSyncTime_ = 0;

  // Read and written on queue_ only.
  bool first_ = true;
  int frameCount_ = 0;
  double startTime_ = 0;
  double totalAsyncTime_ = 0;
  movie::Time priorFrameTime_{-1, 60};
};
