// SPDX-License-Identifier: Apache-2.0
// 16-bit TIFF inputs converted in bands give the very bytes, and the very
// console text, of the picture read whole (TINCTORA_PLAIN_PIPELINE=1), for
// every layout and output; a band that cannot be read sends the file to the
// 8-bit reading that salvages it, as the whole reading does. 8-bit pictures
// widened to 16 bits (--depth 16) in bands match the whole way too.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "picture_writers.h"
#include "pipeline_support.h"

namespace pipeline_test {
namespace {

// Taller than three bands of strips; neither side a multiple of a tile's.
constexpr std::uint32_t kWidth = 45;
constexpr std::uint32_t kHeight = 203;

unsigned sample16(std::uint32_t x, std::uint32_t y, unsigned s) {
  return (x * 1777u + y * 2903u + s * 21011u + (x * y) * 37u + 11u) & 0xFFFFu;
}

struct Layout {
  const char* name;
  bool planar, gray, bigEndian;
  std::uint32_t rowsPerStrip, tileWidth, tileLength;  // tiled when tileWidth is not 0
  std::uint16_t compression;
};

const Layout kLayouts[] = {
    {"ContiguousOneStrip", false, false, false, kHeight, 0, 0, COMPRESSION_NONE},
    {"ContiguousStripsOf7Lzw", false, false, false, 7, 0, 0, COMPRESSION_LZW},
    {"ContiguousStripsBigEndian", false, false, true, 16, 0, 0, COMPRESSION_NONE},
    {"ContiguousStripsBigEndianDeflate", false, false, true, 100, 0, 0, COMPRESSION_ADOBE_DEFLATE},
    {"PlanarStripsOf5", true, false, false, 5, 0, 0, COMPRESSION_NONE},
    {"PlanarOneStripPerPlaneDeflate", true, false, false, kHeight, 0, 0, COMPRESSION_ADOBE_DEFLATE},
    {"PlanarStripsBigEndianLzw", true, false, true, 64, 0, 0, COMPRESSION_LZW},
    {"ContiguousTiles", false, false, false, 0, 16, 32, COMPRESSION_NONE},
    {"ContiguousTilesBigEndianLzw", false, false, true, 0, 32, 16, COMPRESSION_LZW},
    {"PlanarTilesDeflate", true, false, false, 0, 16, 48, COMPRESSION_ADOBE_DEFLATE},
    {"GrayStripsPackBits", false, true, false, 9, 0, 0, COMPRESSION_PACKBITS},
    {"GrayTilesBigEndian", false, true, true, 0, 16, 16, COMPRESSION_NONE},
};

TiffPage pageOf(const Layout& l) {
  TiffPage page;
  page.width = kWidth;
  page.height = kHeight;
  page.bits = 16;
  page.paint = sample16;
  page.planar = l.planar;
  page.writing.compression = l.compression;
  page.writing.rowsPerStrip = l.rowsPerStrip;
  page.writing.bigEndian = l.bigEndian;
  page.tileWidth = l.tileWidth;
  page.tileLength = l.tileLength;
  if (l.gray) {
    page.samples = 1;
    page.photometric = PHOTOMETRIC_MINISBLACK;
  }
  return page;
}

struct Converted {
  RunResult run;
  Bytes output;
};

// One run of the program on the input, the picture read whole or in bands.
Converted convert(const ScratchDir& dir, const std::vector<std::string>& args, const char* output, bool whole) {
  if (whole) setenv("TINCTORA_PLAIN_PIPELINE", "1", 1);
  Converted c{runTinctora(args, dir.path()), {}};
  unsetenv("TINCTORA_PLAIN_PIPELINE");
  c.output = readFile(dir / output);
  fs::remove(dir / output);
  return c;
}

// A successful run whose output, stdout and stderr are the same whether the
// picture is read in bands or whole.
void expectBandsAsWhole(const ScratchDir& dir, const std::vector<std::string>& args, const char* output) {
  const Converted whole = convert(dir, args, output, true);
  const Converted bands = convert(dir, args, output, false);
  ASSERT_EQ(whole.run.status, 0) << whole.run.err;
  ASSERT_EQ(bands.run.status, 0) << bands.run.err;
  ASSERT_FALSE(whole.output.empty());
  EXPECT_TRUE(bands.output == whole.output);
  EXPECT_EQ(bands.run.out, whole.run.out);
  EXPECT_EQ(bands.run.err, whole.run.err);
}

struct Output {
  const char* option;
  const char* name;
};

const Output kOutputs[] = {
    {"-a2", "in_fixed.tif"}, {"-a3", "in_fixed.png"}, {"-a1", "in_fixed.bmp"}, {"-a0", "in_fixed.jpg"}};

class SixteenBitBands : public testing::TestWithParam<Layout> {};

TEST_P(SixteenBitBands, SameBytesAndTextAsThePictureReadWhole) {
  ScratchDir dir;
  ASSERT_TRUE(::writeTiff((dir / "in.tif").c_str(), {pageOf(GetParam())}));
  for (const Output& o : kOutputs) {
    SCOPED_TRACE(o.option);
    expectBandsAsWhole(dir, {o.option, "-v3", "--depth=16", "in.tif"}, o.name);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SixteenBitBands, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// A strip past the first band that libtiff cannot decode: the file is read
// again at 8 bits and salvaged, with the same output and text as when the
// whole reading met it, and no temporary file is left.
TEST(SixteenBitBandsDamaged, AnUnreadableBandIsSalvagedAsTheWholeReadingDoes) {
  for (const std::uint16_t compression : {std::uint16_t{COMPRESSION_LZW}, std::uint16_t{COMPRESSION_NONE}}) {
    SCOPED_TRACE(compression);
    ScratchDir dir;
    Layout layout = kLayouts[1];
    layout.compression = compression;
    ASSERT_TRUE(::writeTiff((dir / "in.tif").c_str(), {pageOf(layout)}));
    // Strip 20 holds rows 140-146, in the third band: its bytes cut short.
    ASSERT_TRUE(setTiffTableEntry((dir / "in.tif").c_str(), 279, 20, 5));
    const std::vector<std::string> args = {"-a2", "-v3", "--depth=16", "in.tif"};
    const Converted whole = convert(dir, args, "in_fixed.tif", true);
    const Converted bands = convert(dir, args, "in_fixed.tif", false);
    EXPECT_EQ(bands.run.status, whole.run.status);
    EXPECT_TRUE(bands.output == whole.output);
    EXPECT_EQ(bands.run.out, whole.run.out);
    EXPECT_EQ(bands.run.err, whole.run.err);
    EXPECT_NE(whole.run.err.find("in.tif"), std::string::npos) << "the damage is told: " << whole.run.err;
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

struct EightBitInput {
  const char* name;
  std::function<void(const fs::path&)> write;
};

const PixelFunction kPixel = [](std::uint32_t x, std::uint32_t y) {
  return Rgb8{static_cast<unsigned char>(x * 5 + y), static_cast<unsigned char>(y * 3 + 7 * x),
              static_cast<unsigned char>(x * y + 40)};
};

const EightBitInput kEightBitInputs[] = {
    {"in.jpg",
     [](const fs::path& path) {
       JpegFixture jpeg;
       jpeg.width = kWidth;
       jpeg.height = kHeight;
       jpeg.pixel = kPixel;
       writeFile(path, makeJpeg(jpeg));
     }},
    {"in.tif", [](const fs::path& path) { writeRgbTiff(path, kWidth, kHeight, kPixel); }},
    // Tiles come through libtiff's RGBA reader.
    {"in.tif",
     [](const fs::path& path) {
       TiffFixture tiff;
       tiff.width = kWidth;
       tiff.height = kHeight;
       tiff.compression = COMPRESSION_LZW;
       tiff.tileWidth = tiff.tileLength = 16;
       tiff.pixel = kPixel;
       writeTiff(path, tiff);
     }},
    // 16-bit samples with an alpha: read at 8 bits, with a note.
    {"in.tif",
     [](const fs::path& path) {
       TiffPage page = pageOf(kLayouts[1]);
       page.samples = 4;
       page.alphaSamples = 1;
       ASSERT_TRUE(::writeTiff(path.c_str(), {page}));
     }},
};

TEST(SixteenBitBandsWidened, EightBitPicturesAsWhenReadWhole) {
  for (const EightBitInput& input : kEightBitInputs) {
    ScratchDir dir;
    input.write(dir / input.name);
    for (const Output& o : {kOutputs[0], kOutputs[1]}) {
      SCOPED_TRACE(std::string(input.name) + " " + o.option);
      expectBandsAsWhole(dir, {o.option, "-v3", "--depth=16", input.name}, o.name);
    }
  }
}

}  // namespace
}  // namespace pipeline_test
