// Draws the program's icon, the look of its picture (a white bar over noise on black), at build
// time: the hicolor PNGs, the SVG, and a header with the ARGB cardinals of _NET_WM_ICON.
//
//   pim-make-icon OUTPUT_FOLDER    writes 48.png 128.png 256.png icon.svg PimAppIcon.h
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int grid = 32;  // noise cells across, at every size, so that the sizes look alike

// The picture on a 1 × 1 square: grey cells, then the white bar, over a black rounded tile.
struct Cell {
  double x, y, size, grey;
};

std::vector<Cell> noise() {
  std::vector<Cell> cells;
  uint32_t seed = 0x2545f491u;
  const double size = 1.0 / grid;
  for (int y = 0; y < grid; ++y)
    for (int x = 0; x < grid; ++x) {
      seed = seed * 1664525u + 1013904223u;
      double level = double(seed >> 8) / double(1u << 24);
      double nearBar = 1 - std::abs((y + 0.5) * size - 0.5) * 1.8;  // brighter towards the bar
      double grey = level * level * level * (0.15 + 0.45 * nearBar);
      if (grey >= 0.04) cells.push_back({x * size, y * size, size, grey});
    }
  return cells;
}

constexpr double corner = 0.14;
// The bar, its lower half shifted sideways as the distortion does: a polygon.
constexpr double bar[][2] = {{0.14, 0.38}, {0.82, 0.38}, {0.82, 0.49}, {0.88, 0.49}, {0.88, 0.60},
                             {0.20, 0.60}, {0.20, 0.49}, {0.14, 0.49}};

void draw(cairo_t *cr) {
  cairo_new_path(cr);
  cairo_arc(cr, 1 - corner, corner, corner, -pi / 2, 0);
  cairo_arc(cr, 1 - corner, 1 - corner, corner, 0, pi / 2);
  cairo_arc(cr, corner, 1 - corner, corner, pi / 2, pi);
  cairo_arc(cr, corner, corner, corner, pi, 3 * pi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  for (const Cell &c : noise()) {
    cairo_set_source_rgb(cr, c.grey, c.grey, c.grey);
    cairo_rectangle(cr, c.x, c.y, c.size, c.size);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (const auto &point : bar) cairo_line_to(cr, point[0], point[1]);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_reset_clip(cr);
}

// The same picture as SVG text, on a 256 × 256 view box.
std::string svg() {
  auto n = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v * 256);
    return std::string(text);
  };
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
      "<defs><clipPath id=\"tile\"><rect width=\"256\" height=\"256\" rx=\"" + n(corner) + "\"/></clipPath></defs>\n"
      "<rect width=\"256\" height=\"256\" rx=\"" + n(corner) + "\" fill=\"#000\"/>\n<g clip-path=\"url(#tile)\">\n";
  for (const Cell &c : noise()) {
    char grey[8];
    int g = int(c.grey * 255 + 0.5);
    std::snprintf(grey, sizeof grey, "#%02x%02x%02x", g, g, g);
    out += "<rect x=\"" + n(c.x) + "\" y=\"" + n(c.y) + "\" width=\"" + n(c.size) + "\" height=\"" + n(c.size) +
           "\" fill=\"" + grey + "\"/>\n";
  }
  out += "<polygon fill=\"#fff\" points=\"";
  for (const auto &point : bar) out += n(point[0]) + "," + n(point[1]) + " ";
  out.back() = '"';
  out += "/>\n</g>\n</svg>\n";
  return out;
}

cairo_surface_t *render(int size) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t *cr = cairo_create(surface);
  cairo_scale(cr, size, size);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

bool writePng(int size, const std::string &path) {
  cairo_surface_t *surface = render(size);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

bool writeSvg(const std::string &path) {
  std::ofstream out(path);
  out << svg();
  return bool(out);
}

// _NET_WM_ICON wants straight (not premultiplied) ARGB, one cardinal a pixel.
void appendCardinals(int size, std::vector<uint32_t> *out) {
  cairo_surface_t *surface = render(size);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  out->push_back(uint32_t(size));
  out->push_back(uint32_t(size));
  for (int y = 0; y < size; ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + y * stride);
    for (int x = 0; x < size; ++x) {
      uint32_t p = row[x], a = p >> 24;
      auto straight = [&](int shift) { return a ? ((p >> shift & 0xff) * 255 + a / 2) / a : 0; };
      out->push_back(a << 24 | straight(16) << 16 | straight(8) << 8 | straight(0));
    }
  }
  cairo_surface_destroy(surface);
}

bool writeHeader(const std::string &path) {
  std::vector<uint32_t> cardinals;
  for (int size : {16, 32, 48, 64}) appendCardinals(size, &cardinals);
  std::ofstream out(path);
  out << "#pragma once\n// Made by pim-make-icon: the program's icon as _NET_WM_ICON cardinals.\n"
         "inline constexpr unsigned long pimAppIcon[] = {\n";
  for (std::size_t i = 0; i < cardinals.size(); ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "0x%08x,", cardinals[i]);
    out << word << ((i % 8 == 7) ? "\n" : " ");
  }
  out << "};\n";
  return bool(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pim-make-icon OUTPUT_FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  bool ok = writePng(48, folder + "/48.png") && writePng(128, folder + "/128.png") &&
            writePng(256, folder + "/256.png") && writeSvg(folder + "/icon.svg") &&
            writeHeader(folder + "/PimAppIcon.h");
  if (!ok) std::fprintf(stderr, "Error: pim-make-icon couldn't write the icon into '%s'.\n", folder.c_str());
  return ok ? 0 : 1;
}
