// SPDX-License-Identifier: Apache-2.0
// PNG fixtures written with libpng and PNG outputs read back with it: the
// converter reads with another library and writes its files itself, so each
// checks the other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pipeline_support.h"

namespace pipeline_test {

struct PngTextFixture {
  int kind = 0;  // 0 tEXt, 1 zTXt, 2 iTXt
  std::string key, text;
};

struct PngFixture {
  std::uint32_t width = 37;
  std::uint32_t height = 29;
  int colourType = 2;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  bool trns = false;  // a tRNS chunk (palette: an alpha per entry; gray, RGB: one key colour)
  // The stored sample `c` of pixel (x, y) (a palette index for palette pictures).
  std::function<unsigned(std::uint32_t x, std::uint32_t y, unsigned c)> sample;
  std::vector<PngTextFixture> texts;
  Bytes exif;
  bool phys = false;           // 2835 x 2835 per metre
  Bytes iccProfile;            // iCCP when not empty
  bool srgb = false, gama = false, chrm = false;
};

// The palette of the fixtures: entry i and its alpha in tRNS.
Rgb8 paletteEntry(unsigned i);
unsigned paletteAlpha(unsigned i);

// Writes the fixture; an empty `sample` uses a pattern that reaches every code.
void writePng(const fs::path& path, const PngFixture& fixture);

// A PNG read back with libpng: samples of 8 or 16 bits, as stored.
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, channels = 0;
  std::vector<unsigned> samples;  // channels per pixel, top row first
  std::vector<std::pair<std::string, std::string>> texts;  // key, text
  std::vector<int> textKinds;
  Bytes exif;
  bool phys = false, srgb = false, gama = false, chrm = false;
  Bytes iccProfile;
};
DecodedPng readPng(const fs::path& path);

}  // namespace pipeline_test
