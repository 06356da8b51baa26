// SPDX-License-Identifier: Apache-2.0
// Writes a sample photograph made in code: a 640x480 JPEG with a colour chart,
// colour and grey ramps, and an Exif block (Make, Model, Software, DateTime,
// Orientation) as a camera would write it. The demo converts it with tinctora.
//
//   make_sample_photo OUTPUT.jpg

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture_writers.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A 6x4 chart of everyday colours (skin tones, sky, foliage, primaries and a
// grey row), as 8-bit sRGB values.
constexpr unsigned char kChart[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
};

// Fully saturated hue at h in [0, 1), value 255.
void hueColour(double h, unsigned char* rgb) {
  const double sector = h * 6.0;
  const int i = static_cast<int>(sector) % 6;
  const double f = sector - std::floor(sector);
  const auto up = static_cast<unsigned char>(std::lround(255.0 * f));
  const auto down = static_cast<unsigned char>(255 - up);
  const unsigned char table[6][3] = {{255, up, 0}, {down, 255, 0}, {0, 255, up},
                                     {0, down, 255}, {up, 0, 255}, {255, 0, down}};
  std::memcpy(rgb, table[i], 3);
}

std::vector<unsigned char> drawScene() {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const int chartBottom = 320;
  const int hueBottom = 400;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      if (y < chartBottom) {
        // Patches of 96x72 with a dark 8-pixel border, on a mid-grey board.
        const int column = (x - 32) / 96;
        const int row = (y - 16) / 76;
        const int inX = (x - 32) % 96;
        const int inY = (y - 16) % 76;
        const bool onPatch = x >= 32 && y >= 16 && column < 6 && row < 4 && inX >= 6 && inX < 90 && inY >= 4 &&
                             inY < 72;
        if (onPatch) {
          std::memcpy(p, kChart[row * 6 + column], 3);
        } else {
          p[0] = p[1] = p[2] = 36;
        }
      } else if (y < hueBottom) {
        // A hue ramp that fades to white towards its bottom edge.
        unsigned char hue[3];
        hueColour(static_cast<double>(x) / kWidth, hue);
        const double fade = static_cast<double>(y - chartBottom) / (hueBottom - chartBottom);
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::lround(hue[c] + (255 - hue[c]) * fade * 0.8));
      } else {
        // A smooth grey ramp from black to white.
        const auto v = static_cast<unsigned char>(std::lround(255.0 * x / (kWidth - 1)));
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  return pixels;
}

// A minimal little-endian Exif block: IFD0 with a few camera tags.
class ExifBuilder {
 public:
  void ascii(std::uint16_t tag, const std::string& text) { entries_.push_back({tag, 2, text + '\0', 0}); }
  void shortValue(std::uint16_t tag, std::uint16_t value) { entries_.push_back({tag, 3, {}, value}); }

  std::vector<unsigned char> build() const {
    std::vector<unsigned char> out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::size_t ifdSize = 2 + entries_.size() * 12 + 4;
    std::size_t dataOffset = 8 + ifdSize;  // from the TIFF header
    std::vector<unsigned char> data;
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    for (const Entry& e : entries_) {  // added in ascending tag order
      put16(out, e.tag);
      put16(out, e.type);
      if (e.type == 3) {
        put32(out, 1);
        put16(out, e.number);
        put16(out, 0);
      } else {
        put32(out, static_cast<std::uint32_t>(e.text.size()));
        if (e.text.size() <= 4) {
          std::string padded = e.text;
          padded.resize(4, '\0');
          out.insert(out.end(), padded.begin(), padded.end());
        } else {
          put32(out, static_cast<std::uint32_t>(dataOffset + data.size()));
          data.insert(data.end(), e.text.begin(), e.text.end());
          if (data.size() % 2) data.push_back(0);  // values start on word boundaries
        }
      }
    }
    put32(out, 0);  // no next IFD
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::string text;
    std::uint16_t number;
  };
  static void put16(std::vector<unsigned char>& v, std::uint16_t x) {
    v.push_back(static_cast<unsigned char>(x));
    v.push_back(static_cast<unsigned char>(x >> 8));
  }
  static void put32(std::vector<unsigned char>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
  }
  std::vector<Entry> entries_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s OUTPUT.jpg\n", argv[0]);
    return 2;
  }
  ExifBuilder exif;
  exif.ascii(0x010F, "Tinctora");                  // Make
  exif.ascii(0x0110, "Sample Chart Camera");       // Model
  exif.shortValue(0x0112, 1);                      // Orientation: top left
  exif.ascii(0x0131, "make_sample_photo");         // Software
  exif.ascii(0x0132, "2001:06:21 12:00:00");       // DateTime
  const std::vector<unsigned char> exifBlock = exif.build();
  std::vector<unsigned char> pixels = drawScene();

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // An Exif file starts with its APP1; a library error ends this small tool.
  JpegWriting writing;
  writing.jfifHeader = false;
  writing.markers.push_back({JPEG_APP0 + 1, exifBlock});
  writeJpeg(file, kWidth, kHeight,
            [&](std::uint32_t y, unsigned char* row) {
              std::memcpy(row, &pixels[static_cast<std::size_t>(y) * kWidth * 3], static_cast<std::size_t>(kWidth) * 3);
            },
            writing);
  if (std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("Sample photo written: %s\n", argv[1]);
  return 0;
}
