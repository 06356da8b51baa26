// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the image pipeline tests: a scratch folder, running the
// tinctora program, JPEG and TIFF fixtures made with libjpeg and libtiff, and
// readers for JPEG segments and BMP files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

class Converter16;

namespace pipeline_test {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

struct Rgb8 {
  unsigned char r, g, b;
  bool operator==(const Rgb8&) const = default;
};

// A picture held top row first.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgb8> pixels;
  Rgb8 at(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The colour of a test picture at (x, y).
using PixelFunction = std::function<Rgb8(std::uint32_t x, std::uint32_t y)>;
Rgb8 gradient(std::uint32_t x, std::uint32_t y);

// A fresh, empty folder removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the entries, sorted (hidden ones included).
  std::vector<std::string> entries() const;

 private:
  fs::path path_;
};

struct RunResult {
  int status = 0;  // exit status as the shell sees it: -1 is 255
  std::string out;
  std::string err;
};

// Runs the tinctora program with `args` in folder `cwd`.
RunResult runTinctora(const std::vector<std::string>& args, const fs::path& cwd);

Bytes readFile(const fs::path& path);
void writeFile(const fs::path& path, const Bytes& data);

// A COM or APPn segment: its marker code and its data (without the length).
struct Segment {
  int code = 0;
  Bytes data;
  bool operator==(const Segment&) const = default;
};

struct JpegFixture {
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  int quality = 75;
  int lumaH = 2, lumaV = 2;  // luminance sampling factors (chroma 1x1)
  bool grayscale = false;
  bool jfif = true;                // the encoder's own JFIF APP0
  std::vector<Segment> markers;    // written after the encoder's header markers
  PixelFunction pixel = gradient;
  // Last changes to the encoder's settings before compression starts.
  std::function<void(j_compress_ptr)> configure;
};
Bytes makeJpeg(const JpegFixture& fixture);

// An 8-bit RGB TIFF, rows stored top row first (Orientation 1).
void writeRgbTiff(const fs::path& path, std::uint32_t width, std::uint32_t height, const PixelFunction& pixel);

// A TIFF of any layout libtiff's RGBA reader takes. Stored rows are filled
// from `pixel` in the order they are stored; the orientation only labels them.
struct TiffFixture {
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t photometric = PHOTOMETRIC_RGB;  // RGB, MINISBLACK or PALETTE
  std::uint16_t bits = 8;                       // 8 or 16
  bool alpha = false;                           // a fourth, unassociated alpha sample
  bool planar = false;                          // separate sample planes
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint32_t rowsPerStrip = 8;
  std::uint32_t tileWidth = 0, tileLength = 0;  // tiled when not 0 (multiples of 16)
  PixelFunction pixel = gradient;
};
void writeTiff(const fs::path& path, const TiffFixture& fixture);

// TIFF layouts the RGBA reader takes, by name: compressed strips, tiles,
// separate planes, every orientation, alpha, 16 bits, palette, gray.
struct NamedTiff {
  const char* name;
  TiffFixture fixture;
};
const std::vector<NamedTiff>& tiffLayouts();

// Overwrites the data of strip `strip` with 0xFF bytes, so that decoding it fails.
void spoilTiffStrip(const fs::path& path, std::uint32_t strip);

// What the segments of a JPEG say, up to its first scan.
struct JpegLayout {
  std::vector<int> order;           // every marker code after SOI, in order, up to SOS
  std::vector<Segment> appAndCom;   // COM and APPn segments in order
  std::vector<std::vector<unsigned>> tables{4};  // DQT values by slot, natural order
  struct Component {
    int id, h, v, table;
    bool operator==(const Component&) const = default;
  };
  std::vector<Component> components;
};
JpegLayout parseJpeg(const Bytes& file);

// The natural-order index of each zigzag position.
extern const int kZigzagToNatural[64];

// The example tables of the JPEG standard (Annex K), natural order.
extern const unsigned kStdLuminanceTable[64];
extern const unsigned kStdChrominanceTable[64];
// The IJG scaling of a base table to a quality, limited to 1..255.
std::vector<unsigned> scaledTable(const unsigned* base, int quality);

// Decoders used as references: libjpeg's default RGB output; libtiff's RGBA
// reader turned top row first.
Picture decodeJpeg(const fs::path& path);
Picture decodeTiffRgba(const fs::path& path);
// The pixels of a 24-bit BMP, top row first; checks the headers.
Picture readBmp(const fs::path& path);

bool haveTestData();
fs::path testData(const std::string& relative);

}  // namespace pipeline_test

namespace pipeline_test {

// One pixel converted as the program does with its default options: the
// built-in colour spaces, no adjustments, no push.
Rgb8 convertWithBuiltInSpaces(Rgb8 in);
Picture convertWithBuiltInSpaces(const Picture& in);
// The 16-bit conversion of the same set-up, built once.
const Converter16& builtInConverter16();

}  // namespace pipeline_test
