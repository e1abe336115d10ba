#pragma once
// Reads a movie back with libavformat and libavcodec, for the tests to check what was written.
//
//   MovieProbe movie = probeMovie(path, /*decode=*/true);
//   EXPECT_EQ(movie.codec, "h264");  movie.frames[0].pixel(x, y) ...

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DecodedFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // rows top first, width * 4 bytes each
  std::array<int, 4> pixel(int x, int y) const;  // blue, green, red, alpha
};

struct MovieProbe {
  std::string error;  // empty when the file could be read
  std::string format;  // libavformat's demuxer name
  std::string majorBrand;  // the file type box's brand
  std::string codec;
  int width = 0;
  int height = 0;
  std::vector<double> times;  // presentation times of the packets, in seconds
  double duration = 0;  // the container's, in seconds
  std::vector<DecodedFrame> frames;  // when decoded, in presentation order
};

MovieProbe probeMovie(const std::string &path, bool decode);

// Whether the file's bytes contain the box type (e.g. "moof").
bool fileContains(const std::string &path, const std::string &fourCC);
