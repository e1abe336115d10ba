#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/base/PimLog.h"
#include "platform/movie/PimMoviePool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace movie {

namespace {

constexpr int maximumSize = 8192;
constexpr int maximumPoolSize = 64;

Error makeError(Error::Kind kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
Error makeError(Error::Kind kind, const char *format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  PIM_LOG("%s", text);
  return {kind, text};
}

std::string describe(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

// FFmpeg's own complaints go to our log; its chatter (x264's statistics and so on) doesn't.
void logFromLibrary(void *object, int level, const char *format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int printPrefix = 1;
  av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
  std::size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  PIM_LOG("FFmpeg: %s", line);
}

void routeLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(logFromLibrary); });
}

int roundUpToEven(int n) { return n + (n & 1); }

Error validate(const std::string &path, const Settings &settings) {
  using K = Error::Kind;
  if (path.empty()) return makeError(K::InvalidArgument, "Error: No path given for the movie.");
  if (settings.width < 1 || settings.width > maximumSize || settings.height < 1 ||
      settings.height > maximumSize)
    return makeError(K::InvalidArgument, "Error: Invalid movie size %dx%d (1 to %d pixels each way).",
                     settings.width, settings.height, maximumSize);
  if (settings.timeScale < 1)
    return makeError(K::InvalidArgument, "Error: Invalid movie time scale %d.", settings.timeScale);
  if (settings.fragmentInterval.value < 0 || settings.fragmentInterval.scale < 1)
    return makeError(K::InvalidArgument, "Error: Invalid movie fragment interval %lld/%d.",
                     static_cast<long long>(settings.fragmentInterval.value),
                     settings.fragmentInterval.scale);
  if (settings.poolSize < 1 || settings.poolSize > maximumPoolSize)
    return makeError(K::InvalidArgument, "Error: Invalid movie frame pool size %d (1 to %d).",
                     settings.poolSize, maximumPoolSize);
  return {};
}

// Makes the file, refusing one that exists, so that removing it later removes only our own.
Error createFile(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    int code = errno;
    if (code == EEXIST)
      return makeError(Error::Kind::Io, "Error: Couldn't make the movie '%s': a file is already there.",
                       path.c_str());
    return makeError(Error::Kind::Io, "Error: Couldn't make the movie '%s': %s.", path.c_str(),
                     std::strerror(code));
  }
  ::close(fd);
  return {};
}

}  // namespace

namespace detail {

// Everything one writer owns. Each FFmpeg object has this one owner; release() frees them all.
struct WriterState {
  enum class Phase { Writing, Finished, Cancelled, Failed };

  std::string path;
  Settings settings;
  int movieWidth = 0;  // the encoded size: the frames' size rounded up to even
  int movieHeight = 0;
  std::shared_ptr<Pool> pool;  // immutable once open; frames reach it without the lock

  mutable std::mutex mutex;  // guards everything below
  Phase phase = Phase::Writing;
  Error failure;  // why the phase is Failed
  AVCodecContext *encoder = nullptr;
  AVFormatContext *muxer = nullptr;
  AVStream *stream = nullptr;  // owned by the muxer
  SwsContext *converter = nullptr;
  AVFrame *picture = nullptr;  // the YUV frame handed to the encoder, reused
  AVPacket *packet = nullptr;
  AVPacket *held = nullptr;  // the newest packet, written once the next one tells its duration
  bool holding = false;
  int64_t firstTicks = -1;  // the first frame's time, which the movie shows at 0
  int64_t lastTicks = -1;
  int64_t frames = 0;

  ~WriterState() { release(); }

  void release() {
    if (muxer) {
      if (muxer->pb) avio_closep(&muxer->pb);
      avformat_free_context(muxer);
      muxer = nullptr;
      stream = nullptr;
    }
    avcodec_free_context(&encoder);
    sws_freeContext(converter);
    converter = nullptr;
    av_frame_free(&picture);
    av_packet_free(&packet);
    av_packet_free(&held);
    holding = false;
  }

  // Ends the movie after a failure: nothing more is written. A movie that never started goes;
  // one that did keeps what it wrote (its finished fragments play), as that is the user's take.
  enum class Partial { Remove, Keep };
  Error fail(Error error, Partial partial = Partial::Keep) {
    release();
    if (partial == Partial::Remove) ::unlink(path.c_str());
    phase = Phase::Failed;
    failure = error;
    return error;
  }

  Error notWriting() const {
    if (phase == Phase::Failed)
      return makeError(Error::Kind::NotWriting, "Error: The movie '%s' is no longer being written: it failed (%s).",
                       path.c_str(), failure.message.c_str());
    const char *why = phase == Phase::Finished ? "it is finished" : "it was cancelled";
    return makeError(Error::Kind::NotWriting, "Error: The movie '%s' is no longer being written: %s.",
                     path.c_str(), why);
  }

  Error openEncoder() {
    using K = Error::Kind;
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return makeError(K::Codec, "Error: The H.264 encoder (libx264) isn't available.");
    encoder = avcodec_alloc_context3(codec);
    picture = av_frame_alloc();
    packet = av_packet_alloc();
    held = av_packet_alloc();
    if (!encoder || !picture || !packet || !held) return makeError(K::Codec, "Error: Out of memory.");

    encoder->width = movieWidth;
    encoder->height = movieHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, settings.timeScale};
    encoder->framerate = {settings.timeScale, 1};
    // No reordering: packets leave in presentation order, one per frame.
    encoder->max_b_frames = 0;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the mov muxer keeps SPS and PPS in the header
    av_opt_set(encoder->priv_data, "preset", settings.realTime ? "veryfast" : "medium", 0);
    if (settings.realTime) av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    av_opt_set(encoder->priv_data, "crf", "20", 0);
    int rc = avcodec_open2(encoder, codec, nullptr);
    if (rc < 0) return makeError(K::Codec, "Error: Couldn't start the H.264 encoder: %s.", describe(rc).c_str());

    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = movieWidth;
    picture->height = movieHeight;
    rc = av_frame_get_buffer(picture, 0);
    if (rc < 0) return makeError(K::Codec, "Error: Couldn't allocate a movie picture: %s.", describe(rc).c_str());

    converter = sws_getContext(movieWidth, movieHeight, AV_PIX_FMT_BGRA, movieWidth, movieHeight,
                               AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                               nullptr, nullptr, nullptr);
    if (!converter) return makeError(K::Codec, "Error: Couldn't make the BGRA to YUV converter.");
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return {};
  }

  Error openMuxer() {
    using K = Error::Kind;
    int rc = avformat_alloc_output_context2(&muxer, nullptr, "mov", nullptr);
    if (rc < 0 || !muxer) return makeError(K::Codec, "Error: Couldn't make a QuickTime muxer: %s.", describe(rc).c_str());
    // Each fragment reaches the file as soon as it is complete, not when the output buffer
    // fills: a writer killed mid-movie leaves every finished fragment readable.
    muxer->flush_packets = 1;
    stream = avformat_new_stream(muxer, nullptr);
    if (!stream) return makeError(K::Codec, "Error: Out of memory.");
    rc = avcodec_parameters_from_context(stream->codecpar, encoder);
    if (rc < 0) return makeError(K::Codec, "Error: Couldn't describe the video track: %s.", describe(rc).c_str());
    stream->time_base = encoder->time_base;

    // "file:" keeps a colon in the path from naming another protocol.
    rc = avio_open(&muxer->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return makeError(K::Io, "Error: Couldn't open the movie '%s': %s.", path.c_str(), describe(rc).c_str());

    AVDictionary *options = nullptr;
    // The track keeps the movie's own ticks rather than the muxer's finer default.
    av_dict_set_int(&options, "video_track_timescale", settings.timeScale, 0);
    const Time &fragment = settings.fragmentInterval;
    if (fragment.value > 0)
      av_dict_set_int(&options, "frag_duration", av_rescale(fragment.value, 1000000, fragment.scale), 0);
    rc = avformat_write_header(muxer, &options);
    av_dict_free(&options);
    if (rc < 0) return makeError(K::Io, "Error: Couldn't start the movie '%s': %s.", path.c_str(), describe(rc).c_str());
    return {};
  }

  // Fills an odd size's padding with copies of the last column and row, then converts
  // BGRA to YUV at the even size, so that every 2x2 chroma block is whole.
  void convert(Frame &frame) {
    uint8_t *pixels = frame.data();
    const std::size_t stride = frame.bytesPerRow();
    const int width = settings.width, height = settings.height;
    if (width != movieWidth)
      for (int y = 0; y < height; ++y) std::memcpy(pixels + y * stride + width * 4, pixels + y * stride + (width - 1) * 4, 4);
    if (height != movieHeight) std::memcpy(pixels + height * stride, pixels + (height - 1) * stride, movieWidth * 4);
    const uint8_t *source[1] = {pixels};
    const int sourceStride[1] = {static_cast<int>(stride)};
    sws_scale(converter, source, sourceStride, 0, movieHeight, picture->data, picture->linesize);
  }

  Error writeHeld(int64_t duration) {
    held->duration = duration;
    held->stream_index = stream->index;
    av_packet_rescale_ts(held, encoder->time_base, stream->time_base);
    int rc = av_write_frame(muxer, held);
    av_packet_unref(held);
    holding = false;
    if (rc < 0) return makeError(Error::Kind::Io, "Error: Couldn't write to the movie '%s': %s.", path.c_str(), describe(rc).c_str());
    return {};
  }

  // Sends a picture (null: the end) and writes what the encoder gives back. Each packet waits
  // for the next, which tells how long it shows.
  Error encode(const AVFrame *input) {
    int rc = avcodec_send_frame(encoder, input);
    if (rc < 0) return makeError(Error::Kind::Codec, "Error: The H.264 encoder refused a frame: %s.", describe(rc).c_str());
    for (;;) {
      rc = avcodec_receive_packet(encoder, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return makeError(Error::Kind::Codec, "Error: The H.264 encoder failed: %s.", describe(rc).c_str());
      if (holding)
        if (Error error = writeHeld(packet->pts - held->pts)) return error;
      av_packet_move_ref(held, packet);
      holding = true;
    }
  }
};

}  // namespace detail

Result<Writer> Writer::open(const std::string &path, const Settings &settings) {
  routeLibraryLog();
  Result<Writer> result;
  if ((result.error = validate(path, settings))) return result;
  if ((result.error = createFile(path))) return result;

  auto state = std::make_unique<detail::WriterState>();
  state->path = path;
  state->settings = settings;
  state->movieWidth = roundUpToEven(settings.width);
  state->movieHeight = roundUpToEven(settings.height);
  state->pool = detail::Pool::make(settings.width, settings.height, state->movieWidth, state->movieHeight,
                                    settings.poolSize);
  Error error = state->openEncoder();
  if (!error) error = state->openMuxer();
  if (error) {
    result.error = state->fail(error, detail::WriterState::Partial::Remove);
    return result;
  }
  result.value.state_ = std::move(state);
  return result;
}

Writer::Writer() = default;

Writer::~Writer() { cancel(); }

Writer::Writer(Writer &&) noexcept = default;

Writer &Writer::operator=(Writer &&other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

Result<Frame> Writer::takeFrame() {
  if (!state_) return {{}, makeError(Error::Kind::NotWriting, "Error: The movie writer isn't open.")};
  return detail::Pool::take(state_->pool);
}

Error Writer::append(Frame frame, Time time) {
  using K = Error::Kind;
  if (!state_) return makeError(K::NotWriting, "Error: The movie writer isn't open.");
  detail::WriterState &s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.phase != detail::WriterState::Phase::Writing) return s.notWriting();
  if (!frame || frame.pool_ != s.pool)
    return makeError(K::InvalidArgument, "Error: The frame doesn't come from the pool of the movie '%s'.",
                     s.path.c_str());
  if (time.scale < 1 || time.value < 0)
    return makeError(K::InvalidArgument, "Error: Invalid frame time %lld/%d.",
                     static_cast<long long>(time.value), time.scale);
  const int64_t ticks = av_rescale(time.value, s.settings.timeScale, time.scale);
  if (ticks <= s.lastTicks)
    return makeError(K::OutOfOrder,
                     "Error: Frame time %lld/%d isn't later than the previous frame's (%lld/%d).",
                     static_cast<long long>(time.value), time.scale, static_cast<long long>(s.lastTicks),
                     s.settings.timeScale);

  // The encoder may still hold the picture from the last call.
  int rc = av_frame_make_writable(s.picture);
  if (rc < 0)
    return s.fail(makeError(K::Codec, "Error: Couldn't reuse the movie picture: %s.", describe(rc).c_str()));
  s.convert(frame);
  // Fragmented movies can't start late (no edit list), so every movie starts at its first frame.
  if (s.firstTicks < 0) s.firstTicks = ticks;
  s.picture->pts = ticks - s.firstTicks;
  if (Error error = s.encode(s.picture)) return s.fail(error);
  s.lastTicks = ticks;
  ++s.frames;
  return {};
}

Error Writer::finish() {
  using K = Error::Kind;
  if (!state_) return makeError(K::NotWriting, "Error: The movie writer isn't open.");
  detail::WriterState &s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.phase != detail::WriterState::Phase::Writing) return s.notWriting();

  if (Error error = s.encode(nullptr)) return s.fail(error);
  // The last frame shows for one tick.
  if (s.holding)
    if (Error error = s.writeHeld(1)) return s.fail(error);
  int rc = av_write_trailer(s.muxer);
  if (rc < 0)
    return s.fail(makeError(K::Io, "Error: Couldn't complete the movie '%s': %s.", s.path.c_str(), describe(rc).c_str()));
  // Closing drops a failed last flush silently, so flush and look first.
  avio_flush(s.muxer->pb);
  rc = s.muxer->pb->error;
  if (rc >= 0) rc = avio_closep(&s.muxer->pb);
  if (rc < 0)
    return s.fail(makeError(K::Io, "Error: Couldn't close the movie '%s': %s.", s.path.c_str(), describe(rc).c_str()));
  s.release();
  s.phase = detail::WriterState::Phase::Finished;
  return {};
}

void Writer::cancel() {
  if (!state_) return;
  detail::WriterState &s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.phase != detail::WriterState::Phase::Writing) return;
  s.release();
  ::unlink(s.path.c_str());
  s.phase = detail::WriterState::Phase::Cancelled;
}

bool Writer::isWriting() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->phase == detail::WriterState::Phase::Writing;
}

int64_t Writer::framesAppended() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->frames;
}

const std::string &Writer::path() const {
  static const std::string none;
  return state_ ? state_->path : none;
}

int Writer::movieWidth() const { return state_ ? state_->movieWidth : 0; }
int Writer::movieHeight() const { return state_ ? state_->movieHeight : 0; }

}  // namespace movie
