/*
 * Opens a movie, records what the container and its single stream say, then reads the packets to
 * the end for their times. If asked, it also decodes them and converts each picture to BGRA. A
 * failure returns early with the error set and the fields read so far filled in. The libav objects
 * are held by unique_ptr, so every return frees them.
 */
#include "tests/platform/movie/PimMovieProbe.h"

#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// The caller keeps x and y inside the picture. At width 64, pixel 3,2 starts at byte (2 * 64 + 3)
// * 4 = 524.
std::array<int, 4> DecodedFrame::pixel(int x, int y) const {
  const uint8_t *p = bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

namespace {

// One deleter for all the libav types. The free functions that take a pointer's address clear the
// local copy.
struct Closer {
  void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
  void operator()(AVFrame *f) const { av_frame_free(&f); }
  void operator()(AVPacket *p) const { av_packet_free(&p); }
  void operator()(SwsContext *s) const { sws_freeContext(s); }
};

DecodedFrame toBgra(const AVFrame *frame) {
  DecodedFrame out;
  out.width = frame->width;
  out.height = frame->height;
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  std::unique_ptr<SwsContext, Closer> converter(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                     frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Source range 0 is limited video range and target range 1 is full. Brightness is 0, and
  // contrast and saturation are 1.0 in 16.16 fixed point. Without this call swscale would assume
  // BT.601 and shift the colours.
  sws_setColorspaceDetails(converter.get(), bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
  uint8_t *target[1] = {out.bgra.data()};
  int stride[1] = {out.width * 4};
  sws_scale(converter.get(), frame->data, frame->linesize, 0, frame->height, target, stride);
  return out;
}

}  // namespace

MovieProbe probeMovie(const std::string &path, bool decode) {
  MovieProbe probe;
  AVFormatContext *raw = nullptr;
  // The "file:" prefix keeps a path with a colon from being read as a protocol. On failure
  // libavformat frees the context itself.
  if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) {
    probe.error = "can't open";
    return probe;
  }
  std::unique_ptr<AVFormatContext, Closer> format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0 || format->nb_streams != 1) {
    probe.error = "no single stream";
    return probe;
  }
  probe.format = format->iformat->name;
  if (auto *brand = av_dict_get(format->metadata, "major_brand", nullptr, 0)) probe.majorBrand = brand->value;
  // An unknown duration is a negative marker, reported as 0.
  probe.duration = format->duration > 0 ? format->duration / double(AV_TIME_BASE) : 0;
  AVStream *stream = format->streams[0];
  probe.codec = avcodec_get_name(stream->codecpar->codec_id);
  probe.width = stream->codecpar->width;
  probe.height = stream->codecpar->height;

  std::unique_ptr<AVCodecContext, Closer> decoder;
  if (decode) {
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
      probe.error = "no decoder";
      return probe;
    }
  }
  std::unique_ptr<AVPacket, Closer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, Closer> frame(av_frame_alloc());
  // A packet may yield no frame or several, so this takes frames until the decoder has none ready.
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      probe.frames.push_back(toBgra(frame.get()));
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    probe.times.push_back(packet->pts * av_q2d(stream->time_base));
    if (decode && avcodec_send_packet(decoder.get(), packet.get()) == 0) drain();
    av_packet_unref(packet.get());
  }
  if (decode) {
    // A null packet tells the decoder that the input has ended. It then releases the frames it was
    // holding back.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
  }
  return probe;
}

// Searches the raw bytes, not the box structure. A file that can't be opened reads as empty and
// gives false.
bool fileContains(const std::string &path, const std::string &fourCC) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return bytes.find(fourCC) != std::string::npos;
}
