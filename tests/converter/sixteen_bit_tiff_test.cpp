// SPDX-License-Identifier: Apache-2.0
// TIFF inputs of 16 bits per sample through the program: read and converted
// at 16 bits, written at 16 bits as a TIFF, taken to 8 bits (c / 257) for
// 8-bit outputs, and refused or read at 8 bits when they cannot be read so.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert16.h"
#include "picture_writers.h"
#include "pipeline_support.h"
#include "tinctora.h"

namespace pipeline_test {
namespace {

constexpr std::uint32_t kWidth = 37;   // not a multiple of the tile size
constexpr std::uint32_t kHeight = 29;

// Samples that reach every part of the 16-bit range, low bytes included.
unsigned sample16(std::uint32_t x, std::uint32_t y, unsigned s) {
  return (x * 1777u + y * 2903u + s * 21011u + (x * y) * 37u + 11u) & 0xFFFFu;
}

struct StoredPicture {
  std::uint16_t bits = 0, samples = 0, compression = 0;
  float xResolution = 0;
  std::vector<std::uint16_t> rgb;  // 16-bit samples, or 8-bit ones widened
};

// Reads an RGB TIFF output of 8 or 16 bits, contiguous, in strips.
StoredPicture readOutput(const fs::path& path) {
  StoredPicture p;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return p;
  }
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xResolution);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  for (std::uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
      ADD_FAILURE() << "cannot read row " << y;
      break;
    }
    for (std::uint32_t i = 0; i < 3 * w; ++i)
      p.rgb.push_back(p.bits == 16 ? reinterpret_cast<const std::uint16_t*>(line.data())[i] : line[i]);
  }
  TIFFClose(tif);
  return p;
}

// The picture `paint` gives, converted by the rule (gray repeated into R, G
// and B), top row first.
std::vector<std::uint16_t> convertedByTheRule(const SamplePainter& paint, bool gray) {
  std::vector<std::uint16_t> rgb;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (unsigned s = 0; s < 3; ++s) rgb.push_back(static_cast<std::uint16_t>(paint(x, y, gray ? 0 : s)));
  builtInConverter16().convertRow(rgb.data(), rgb.data(), rgb.size() / 3);
  return rgb;
}

TiffPage page16(const SamplePainter& paint) {
  TiffPage page;
  page.width = kWidth;
  page.height = kHeight;
  page.bits = 16;
  page.paint = paint;
  return page;
}

struct Layout {
  const char* name;
  bool planar, tiles, gray;
  std::uint16_t compression;
};

const Layout kLayouts[] = {
    {"ContiguousStrips", false, false, false, COMPRESSION_NONE},
    {"ContiguousStripsLzw", false, false, false, COMPRESSION_LZW},
    {"PlanarStripsDeflate", true, false, false, COMPRESSION_ADOBE_DEFLATE},
    {"ContiguousTiles", false, true, false, COMPRESSION_NONE},
    {"PlanarTilesLzw", true, true, false, COMPRESSION_LZW},
    {"ContiguousTilesDeflate", false, true, false, COMPRESSION_ADOBE_DEFLATE},
    {"GrayStrips", false, false, true, COMPRESSION_NONE},
    {"GrayTilesLzw", false, true, true, COMPRESSION_LZW},
};

class SixteenBitLayouts : public testing::TestWithParam<Layout> {};

TEST_P(SixteenBitLayouts, WrittenAtSixteenBitsCodeForCodeAsTheRuleGives) {
  const Layout& l = GetParam();
  ScratchDir dir;
  TiffPage page = page16(sample16);
  page.planar = l.planar;
  page.writing.compression = l.compression;
  if (l.gray) {
    page.samples = 1;
    page.photometric = PHOTOMETRIC_MINISBLACK;
  }
  if (l.tiles) page.tileWidth = page.tileLength = 16;
  ASSERT_TRUE(::writeTiff((dir / "in.tif").c_str(), {page}));

  const RunResult run = runTinctora({"-a2", "--depth=16", "in.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const StoredPicture out = readOutput(dir / "in_fixed.tif");
  EXPECT_EQ(out.bits, 16);
  EXPECT_EQ(out.samples, 3);
  EXPECT_EQ(out.compression, l.compression) << "the input's compression is kept";
  EXPECT_TRUE(out.rgb == convertedByTheRule(sample16, l.gray));
}

INSTANTIATE_TEST_SUITE_P(Cases, SixteenBitLayouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// For the default spaces (curves that never fall), samples that are
// multiples of 257 give codes c whose c / 257 is the 8-bit output of the
// same picture at 8 bits; 8-bit outputs of the two inputs are the same.
TEST(SixteenBitTiff, MultiplesOf257AgreeWithTheEightBitPicture) {
  ScratchDir dir;
  const auto byte = [](std::uint32_t x, std::uint32_t y, unsigned s) { return (x * 7 + y * 11 + s * 85 + x * y) & 255u; };
  ASSERT_TRUE(::writeTiff((dir / "wide.tif").c_str(),
                        {page16([&](std::uint32_t x, std::uint32_t y, unsigned s) { return 257 * byte(x, y, s); })}));
  TiffPage narrow = page16(byte);
  narrow.bits = 8;
  ASSERT_TRUE(::writeTiff((dir / "narrow.tif").c_str(), {narrow}));

  for (const char* format : {"-a2", "-a1"}) {
    SCOPED_TRACE(format);
    // The 16-bit picture at 16 bits, the 8-bit one as always.
    RunResult run = runTinctora({format, "--depth", "16", "wide.tif"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    run = runTinctora({format, "narrow.tif"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    if (std::string(format) == "-a1") {
      EXPECT_TRUE(readBmp(dir / "wide_fixed.bmp").pixels == readBmp(dir / "narrow_fixed.bmp").pixels);
      continue;
    }
    const StoredPicture wide = readOutput(dir / "wide_fixed.tif");
    const StoredPicture narrowOut = readOutput(dir / "narrow_fixed.tif");
    ASSERT_EQ(wide.bits, 16);
    ASSERT_EQ(narrowOut.bits, 8);
    ASSERT_EQ(wide.rgb.size(), narrowOut.rgb.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < wide.rgb.size(); ++i) differing += wide.rgb[i] / 257 != narrowOut.rgb[i];
    EXPECT_EQ(differing, 0u);
  }
}

// --depth 16 widens an 8-bit picture's samples to v * 257: the same codes as
// the 16-bit picture of those samples.
TEST(SixteenBitTiff, DepthSixteenWidensAnEightBitPicture) {
  ScratchDir dir;
  const auto byte = [](std::uint32_t x, std::uint32_t y, unsigned s) { return (x * 5 + y * 13 + s * 77) & 255u; };
  ASSERT_TRUE(::writeTiff((dir / "wide.tif").c_str(),
                          {page16([&](std::uint32_t x, std::uint32_t y, unsigned s) { return 257 * byte(x, y, s); })}));
  TiffPage narrow = page16(byte);
  narrow.bits = 8;
  ASSERT_TRUE(::writeTiff((dir / "narrow.tif").c_str(), {narrow}));
  const RunResult run = runTinctora({"-a2", "--depth=16", "wide.tif", "narrow.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const StoredPicture narrowOut = readOutput(dir / "narrow_fixed.tif");
  EXPECT_EQ(narrowOut.bits, 16);
  EXPECT_TRUE(narrowOut.rgb == readOutput(dir / "wide_fixed.tif").rgb);
}

// BMP outputs of a 16-bit run take each 16-bit code c as c / 257; with
// --depth 8 the picture is read at 8 bits as before, and without --depth it
// is read at 16 bits as with --depth 16.
TEST(SixteenBitTiff, EightBitOutputsTakeEachCodeDividedBy257) {
  ScratchDir dir;
  ASSERT_TRUE(::writeTiff((dir / "in.tif").c_str(), {page16(sample16)}));
  std::vector<std::uint16_t> expected = convertedByTheRule(sample16, false);
  for (std::uint16_t& c : expected) c = static_cast<std::uint16_t>(c / 257);

  RunResult run = runTinctora({"-a1", "--depth=16", "in.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture bmp = readBmp(dir / "in_fixed.bmp");
  std::vector<std::uint16_t> got;
  for (const Rgb8& p : bmp.pixels) got.insert(got.end(), {p.r, p.g, p.b});
  EXPECT_TRUE(got == expected);

  run = runTinctora({"-a1", "-fB", "in.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir / "inB.bmp"), readFile(dir / "in_fixed.bmp"));

  run = runTinctora({"-a2", "-fE", "--depth=8", "in.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTinctora({"-a2", "-fS", "--depth=16", "in.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTinctora({"-a2", "-fD", "in.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readOutput(dir / "inE.tif").bits, 8);
  EXPECT_EQ(readOutput(dir / "inD.tif").bits, 16);
  EXPECT_EQ(readFile(dir / "inS.tif"), readFile(dir / "inD.tif"));
}

// The input's resolution goes with the 16-bit output.
TEST(SixteenBitTiff, ResolutionKept) {
  ScratchDir dir;
  ASSERT_TRUE(::writeTiff((dir / "in.tif").c_str(), {page16(sample16)}));
  {
    TIFF* tif = TIFFOpen((dir / "in.tif").c_str(), "r+");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFRewriteDirectory(tif);
    TIFFClose(tif);
  }
  const RunResult run = runTinctora({"-a2", "--depth=16", "in.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readOutput(dir / "in_fixed.tif").xResolution, 300.0f);
}

// A 12-bit TIFF written directly: the fixture writers know 8 and 16 bits.
void writeTwelveBitTiff(const fs::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 12);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)), 0x5A);
  for (std::uint32_t y = 0; y < kHeight; ++y) ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
  TIFFClose(tif);
}

// Inputs the 16-bit reading cannot take are refused or read at 8 bits, each
// on its own: the batch goes on, and nothing is left of a refused file.
TEST(SixteenBitTiff, BadInputsInABatchThatGoesOn) {
  ScratchDir dir;
  writeTwelveBitTiff(dir / "twelve.tif");
  TiffPage sign = page16(sample16);
  sign.sampleFormat = SAMPLEFORMAT_INT;
  ASSERT_TRUE(::writeTiff((dir / "signed.tif").c_str(), {sign}));
  TiffPage real = page16(sample16);
  real.sampleFormat = SAMPLEFORMAT_IEEEFP;
  ASSERT_TRUE(::writeTiff((dir / "float.tif").c_str(), {real}));
  TiffPage alpha = page16(sample16);
  alpha.samples = 4;
  alpha.alphaSamples = 1;
  ASSERT_TRUE(::writeTiff((dir / "alpha.tif").c_str(), {alpha}));
  TiffPage turned = page16(sample16);
  turned.writing.orientation = ORIENTATION_BOTRIGHT;
  ASSERT_TRUE(::writeTiff((dir / "turned.tif").c_str(), {turned}));
  ASSERT_TRUE(::writeTiff((dir / "good.tif").c_str(), {page16(sample16)}));

  const RunResult run = runTinctora(
      {"-a2", "-v3", "--depth=16", "twelve.tif", "signed.tif", "float.tif", "alpha.tif", "turned.tif", "good.tif"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("twelve.tif: the picture could not be read - skipped"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Note: alpha.tif has 16-bit samples in a layout the 16-bit reading does not take; it is "
                         "read at 8 bits"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Note: turned.tif has 16-bit samples in a layout"), std::string::npos) << run.out;
  // Read at 8 bits, and widened to the 16 bits --depth 16 asks of the output.
  for (const char* eightBit : {"alpha_fixed.tif", "turned_fixed.tif"}) EXPECT_EQ(readOutput(dir / eightBit).bits, 16);
  EXPECT_NE(run.err.find("\n3 of 6 files failed\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("signed.tif: its 16-bit samples are signed integers"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("float.tif: its 16-bit samples are floating-point numbers"), std::string::npos) << run.err;
  for (const char* refused : {"twelve_fixed.tif", "signed_fixed.tif", "float_fixed.tif"}) EXPECT_FALSE(fs::exists(dir / refused));
  EXPECT_TRUE(readOutput(dir / "good_fixed.tif").rgb == convertedByTheRule(sample16, false));
  for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Without --depth, a 16-bit picture the 16-bit reading refuses is read and
// written at 8 bits, with the note; --depth 8 asks for 8 bits, so no note.
TEST(SixteenBitTiff, RefusedLayoutNotedUnlessEightBitsAreAsked) {
  ScratchDir dir;
  TiffPage alpha = page16(sample16);
  alpha.samples = 4;
  alpha.alphaSamples = 1;
  ASSERT_TRUE(::writeTiff((dir / "alpha.tif").c_str(), {alpha}));
  const std::string note = "Note: alpha.tif has 16-bit samples in a layout the 16-bit reading does not take";

  RunResult run = runTinctora({"-a2", "-v3", "-fD", "alpha.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(note), std::string::npos) << run.out;
  EXPECT_EQ(readOutput(dir / "alphaD.tif").bits, 8);

  run = runTinctora({"-a2", "-v3", "-fE", "--depth", "8", "alpha.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find(note), std::string::npos) << run.out;
  EXPECT_EQ(readFile(dir / "alphaD.tif"), readFile(dir / "alphaE.tif"));
}

}  // namespace
}  // namespace pipeline_test
