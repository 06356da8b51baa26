// SPDX-License-Identifier: Apache-2.0
// PNG through the program: every kind of PNG read, the same pixels as the
// same picture in a TIFF, alpha and chunks kept in a PNG output, bad files
// given up one by one while the batch goes on.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png_support.h"

namespace pipeline_test {
namespace {

// Runs the converter on generated pictures in a scratch directory and checks its outputs against
// pixels computed here, against other runs of the program, or against the chunks put into the
// input. The sample pattern below yields numbers wider than a sample, so its users keep the low
// bits that the depth allows; the 16-bit TIFF writer uses it too, which lets a PNG and a TIFF hold
// the same picture. The readers flatten PNG, TIFF, BMP and PPM files into one list of samples, row
// by row, so that different formats compare directly. Output names come from the input's stem, so
// a test must read, rename or re-suffix an output before another run writes the same name. The
// chunk helpers near the end assemble PNG files byte by byte, to damage them at known offsets.
unsigned defaultSample(std::uint32_t x, std::uint32_t y, unsigned c) {
  return x * 1777u + y * 2903u + c * 21011u + x * y * 37u;
}

// The 8-bit RGB of the fixture's pixel: low depths scaled to 0-255, 16-bit
// samples rounded to the nearest 8-bit code, palettes looked up.
Rgb8 eightBitRgb(const PngFixture& fx, std::uint32_t x, std::uint32_t y) {
  // The expectation holds only if writePng fills a fixture without a `sample` with this same
  // pattern; a change to one needs the same change in the other.
  const auto sample = fx.sample ? fx.sample : defaultSample;
  // Serves as both the mask and the largest code: depth 2 gives 3, depth 16 gives 65535.
  const unsigned maxValue = (1u << fx.bitDepth) - 1;
  const auto s = [&](unsigned c) {
    const unsigned v = sample(x, y, c) & maxValue;
    // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662 /
    // 65535 = 1. The largest sum, 16744192, fits in 32 bits.
    if (fx.bitDepth == 16) return static_cast<unsigned char>((v * 255 + 32767) / 65535);
    // Exact for depths 1, 2, 4 and 8, since 1, 3, 15 and 255 all divide 255: at depth 2, the code
    // 2 becomes 2 * 255 / 3 = 170.
    return static_cast<unsigned char>(v * 255 / maxValue);
  };
  switch (fx.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      // A palette sample is an index and must not be scaled, so the raw masked value is used
      // rather than s(0).
      return paletteEntry(sample(x, y, 0) & maxValue);
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // Gray fills all three channels. The alpha of a gray-alpha fixture, sample 1, is left out,
      // as sample 3 is for RGBA below: the expected BMP colours do not depend on alpha.
      return {s(0), s(0), s(0)};
    default:
      return {s(0), s(1), s(2)};
  }
}

Picture eightBitPicture(const PngFixture& fx) {
  Picture p{fx.width, fx.height, {}};
  // Rows outside, columns inside: the pixels are appended top row first.
  for (std::uint32_t y = 0; y < fx.height; ++y)
    for (std::uint32_t x = 0; x < fx.width; ++x) p.pixels.push_back(eightBitRgb(fx, x, y));
  return p;
}

// One picture kind of the parameterised test; `name` becomes the last part of the test's name.
struct KindCase {
  const char* name;
  int colourType, bitDepth;
  bool interlaced, trns;
};

class PngKinds : public ::testing::TestWithParam<KindCase> {};

// The converter's BMP must equal the test's own conversion of the pixels reduced to 8 bits. That
// pins the order of the steps: reduce to 8 bits first, convert the colours afterwards.
TEST_P(PngKinds, ConvertLikeTheirEightBitPixels) {
  const KindCase k = GetParam();
  PngFixture fx;
  fx.colourType = k.colourType;
  fx.bitDepth = k.bitDepth;
  fx.interlaced = k.interlaced;
  fx.trns = k.trns;
  ScratchDir dir;
  writePng(dir / "in.png", fx);
  // The 8-bit reading: without --depth 8 a 16-bit picture is read at 16 bits.
  const RunResult run = runTinctora({"-v0", "-a1", "--depth", "8", "in.png"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const Picture out = readBmp(dir / "in_fixed.bmp");
  // The expected picture never passes through a PNG reader: it is computed from the fixture's
  // samples, so a decoding error cannot appear on both sides.
  const Picture expected = convertWithBuiltInSpaces(eightBitPicture(fx));
  // The sizes are checked first because the pixels are compared as one flat list, which says
  // nothing about where the rows end.
  ASSERT_EQ(out.width, fx.width);
  ASSERT_EQ(out.height, fx.height);
  EXPECT_TRUE(out.pixels == expected.pixels);
}

// The cases with `trns` set expect the same colours as those without it, as eightBitRgb does not
// look at that flag. The closing lambda supplies the test names, which GoogleTest requires to be
// unique and free of spaces and punctuation such as dashes.
INSTANTIATE_TEST_SUITE_P(
    EveryColourTypeAndDepth, PngKinds,
    ::testing::Values(KindCase{"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      KindCase{"gray2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      KindCase{"gray4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                      KindCase{"gray8", PNG_COLOR_TYPE_GRAY, 8, false, true},
                      KindCase{"gray16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      KindCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      KindCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, true},
                      KindCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      KindCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, true},
                      KindCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
                      KindCase{"palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, false, true},
                      KindCase{"grayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      KindCase{"grayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                      KindCase{"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false},
                      KindCase{"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false},
                      KindCase{"rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
                      KindCase{"gray2Interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false},
                      KindCase{"rgba16Interlaced", PNG_COLOR_TYPE_RGBA, 16, true, false}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// A 16-bit RGB TIFF, uncompressed, of the same samples as a 16-bit PNG fixture.
void writeSixteenBitTiff(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  // The function returns void because the fatal ASSERT macros can only be used in such functions.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Eight rows to a strip spreads the picture over several strips: 150 rows make 19, the last with
  // 6 rows.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  // Samples are handed over in the machine's own byte order, which is what libtiff expects from
  // its caller.
  std::vector<std::uint16_t> row(3 * width);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x)
      for (unsigned c = 0; c < 3; ++c) row[3 * x + c] = static_cast<std::uint16_t>(defaultSample(x, y, c));
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
  }
  TIFFClose(tif);
}

// Flattens an 8-bit or 16-bit TIFF with interleaved samples into one value per sample, in the
// order DecodedPng::samples uses. A file that cannot be opened records a failure and gives an
// empty list.
std::vector<unsigned> tiffSamples(const fs::path& path) {
  std::vector<unsigned> samples;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return samples;
  }
  std::uint32_t height = 0;
  std::uint16_t bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  std::vector<unsigned char> row(TIFFScanlineSize(tif));
  for (std::uint32_t y = 0; y < height; ++y) {
    TIFFReadScanline(tif, row.data(), y, 0);
    // The step is the sample's size in bytes, 1 or 2, so `i` is a byte offset and not a sample
    // number.
    for (std::size_t i = 0; i < row.size(); i += bits / 8) {
      std::uint16_t v = row[i];
      // libtiff has already put the samples into the machine's byte order, so copying two bytes
      // gives the value; memcpy needs no alignment of the byte buffer.
      if (bits == 16) std::memcpy(&v, &row[i], 2);
      samples.push_back(v);
    }
  }
  TIFFClose(tif);
  return samples;
}

// Compares the two readers through their results: the same picture as PNG and as TIFF must come
// out the same, from 8-bit and 16-bit sources, at the default depth and at 16 bits.
TEST(PngAsTiff, TheSamePictureGivesTheSameBmpBytes) {
  ScratchDir dir;
  PngFixture fx;
  fx.width = 301;  // more than a band's worth of rows and an odd width
  fx.height = 150;
  fx.sample = [](std::uint32_t x, std::uint32_t y, unsigned c) {
    const Rgb8 p = gradient(x, y);
    return static_cast<unsigned>(c == 0 ? p.r : c == 1 ? p.g : p.b);
  };
  writePng(dir / "eight.png", fx);
  writeRgbTiff(dir / "eight.tif", fx.width, fx.height, gradient);
  // The same fixture is reused at 16 bits with the pattern that writeSixteenBitTiff also stores;
  // the gradient served the 8-bit pair.
  fx.bitDepth = 16;
  fx.sample = defaultSample;
  writePng(dir / "sixteen.png", fx);
  writeSixteenBitTiff(dir / "sixteen.tif", fx.width, fx.height);

  const std::vector<std::vector<std::string>> runs = {{"-v0", "-a1"}, {"-v0", "-a1", "--depth", "16"}};
  for (const auto& options : runs) {
    for (const char* stem : {"eight", "sixteen"}) {
      for (const char* ending : {".png", ".tif"}) {
        std::vector<std::string> args = options;
        args.push_back(std::string(stem) + ending);
        const RunResult run = runTinctora(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // Both inputs of a pair write the same name, such as eight_fixed.bmp. Renaming it to
        // eight.png.bmp or eight.tif.bmp keeps the second run from replacing the first result.
        fs::rename(dir / (std::string(stem) + "_fixed.bmp"), dir / (std::string(stem) + ending + ".bmp"));
      }
      const std::string s = stem;
      // The number of options tells the runs apart in a failure message: 2 is the default depth, 4
      // the run with --depth 16.
      EXPECT_EQ(readFile(dir / (s + ".png.bmp")), readFile(dir / (s + ".tif.bmp"))) << s << " " << options.size();
    }
  }
  // At 16 bits the PNG output holds the samples of the TIFF output.
  for (const char* input : {"sixteen.png", "eight.png"}) {
    // The PNG input goes to a PNG and its TIFF twin to a TIFF. The two outputs share a stem but
    // differ in their ending, so both can be read afterwards.
    ASSERT_EQ(runTinctora({"-v0", "-a3", "--depth", "16", input}, dir.path()).status, 0);
    const std::string stem = std::string(input).substr(0, std::string(input).find('.'));
    ASSERT_EQ(runTinctora({"-v0", "-a2", "--depth", "16", stem + ".tif"}, dir.path()).status, 0);
    const DecodedPng png = readPng(dir / (stem + "_fixed.png"));
    // This holds for eight.png as well: with --depth 16 the output depth follows the option, not
    // the input.
    EXPECT_EQ(png.bitDepth, 16);
    EXPECT_EQ(png.samples, tiffSamples(dir / (stem + "_fixed.tif"))) << input;
  }
}

// A TIFF's samples as stored, row by row, with its samples per pixel, bits
// and extra samples.
struct StoredTiff {
  // extraSamples stays empty when the file has no such tag, so a comparison with an expected list
  // also catches a missing alpha marking.
  std::uint16_t samplesPerPixel = 0, bits = 0;
  std::vector<std::uint16_t> extraSamples;
  std::vector<unsigned> samples;
};

StoredTiff readStoredTiff(const fs::path& path) {
  StoredTiff stored;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    ADD_FAILURE() << "libtiff cannot open " << path;
    return stored;
  }
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &stored.samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &stored.bits);
  std::uint16_t extraCount = 0;
  // libtiff sets this pointer to memory that belongs to the open file. The values are therefore
  // copied into the result before TIFFClose.
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1) stored.extraSamples.assign(extra, extra + extraCount);
  std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  // Counts samples, not bytes; at 16 bits the byte offset of sample i is 2 * i.
  const std::size_t perRow = static_cast<std::size_t>(width) * stored.samplesPerPixel;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
      // A row that cannot be read fails the test but still leads to TIFFClose; the caller then
      // gets the rows read so far.
      ADD_FAILURE() << "row " << y << " of " << path;
      break;
    }
    for (std::size_t i = 0; i < perRow; ++i) {
      std::uint16_t v = line[i];
      if (stored.bits == 16) std::memcpy(&v, &line[2 * i], 2);
      stored.samples.push_back(v);
    }
  }
  TIFFClose(tif);
  return stored;
}

// Without --depth the depth follows the input: a 16-bit TIFF or PNG is
// converted as with --depth 16, an 8-bit one as with --depth 8, into every
// output format; TIFF and PNG outputs keep the input's depth.
TEST(DepthFollowsTheInput, AsTheMatchingDepthOptionGives) {
  // Each input is converted once without --depth and once with the depth it should imply, and the
  // two files must match byte for byte. The letter after -f takes the place of \"_fixed\" in the
  // output name, which keeps both results: p16D.bmp beside p16O.bmp.
  ScratchDir dir;
  PngFixture fx;
  fx.width = 67;
  fx.height = 41;
  fx.bitDepth = 16;
  writePng(dir / "p16.png", fx);
  writeSixteenBitTiff(dir / "t16.tif", fx.width, fx.height);
  // Only the depth changes; the size and the default pattern stay. t8.tif holds the gradient
  // instead, which does no harm because results are compared only between runs of the same input.
  fx.bitDepth = 8;
  writePng(dir / "p8.png", fx);
  writeRgbTiff(dir / "t8.tif", fx.width, fx.height, gradient);
  struct Case {
    const char* input;
    const char* depth;  // the option the default must equal
  };
  const Case cases[] = {{"p16.png", "16"}, {"t16.tif", "16"}, {"p8.png", "8"}, {"t8.tif", "8"}};
  const struct {
    const char* option;
    const char* ending;
  } formats[] = {{"-a1", ".bmp"}, {"-a2", ".tif"}, {"-a3", ".png"}, {"-a0", ".jpg"}};
  for (const Case& c : cases) {
    for (const auto& format : formats) {
      SCOPED_TRACE(std::string(c.input) + " " + format.option);
      const std::string stem = std::string(c.input).substr(0, std::string(c.input).find('.'));
      ASSERT_EQ(runTinctora({"-v0", format.option, "-fD", c.input}, dir.path()).status, 0);
      ASSERT_EQ(runTinctora({"-v0", format.option, "-fO", "--depth", c.depth, c.input}, dir.path()).status, 0);
      const fs::path byDefault = dir / (stem + "D" + format.ending), byOption = dir / (stem + "O" + format.ending);
      EXPECT_EQ(readFile(byDefault), readFile(byOption));
      const unsigned bits = std::string(c.depth) == "16" ? 16 : 8;
      // The byte comparison alone would pass if both runs stored the wrong depth, so the depth is
      // read from the file for the two formats that keep it.
      if (std::string(format.ending) == ".png") {
        EXPECT_EQ(readPng(byDefault).bitDepth, static_cast<int>(bits));
      }
      if (std::string(format.ending) == ".tif") {
        TIFF* tif = TIFFOpen(byDefault.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint16_t stored = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &stored);
        TIFFClose(tif);
        EXPECT_EQ(stored, bits);
      }
      // Removing both files means that the later runs which use the suffix D again cannot be
      // judged by leftovers.
      fs::remove(byDefault);
      fs::remove(byOption);
    }
  }
  // A batch, whose helpers take files ahead of their turn, gives each file
  // what a run of that file alone gives.
  for (const char* format : {"-a1", "-a2"}) {
    SCOPED_TRACE(format);
    const std::string ending = std::string(format) == "-a1" ? ".bmp" : ".tif";
    // The batch mixes 16-bit and 8-bit inputs in one run, so a depth carried over from one file to
    // another would show against the single runs with suffix A.
    std::vector<std::string> batch = {"-v0", format, "-fB"};
    for (const Case& c : cases) batch.push_back(c.input);
    ASSERT_EQ(runTinctora(batch, dir.path()).status, 0);
    for (const Case& c : cases) {
      const std::string stem = std::string(c.input).substr(0, std::string(c.input).find('.'));
      ASSERT_EQ(runTinctora({"-v0", format, "-fA", c.input}, dir.path()).status, 0);
      EXPECT_EQ(readFile(dir / (stem + "B" + ending)), readFile(dir / (stem + "A" + ending))) << c.input;
    }
  }
  // --depth 8 reads a 16-bit picture at 8 bits: not what the default gives.
  ASSERT_EQ(runTinctora({"-v0", "-a1", "-fD", "p16.png"}, dir.path()).status, 0);
  ASSERT_EQ(runTinctora({"-v0", "-a1", "-fE", "--depth", "8", "p16.png"}, dir.path()).status, 0);
  // Guards the comparisons above: if --depth had no effect, they would all hold without proving
  // anything.
  EXPECT_NE(readFile(dir / "p16D.bmp"), readFile(dir / "p16E.bmp"));
}

// Alpha must arrive in the output unchanged, while the colours must equal those of the BMP, which
// has been through the same conversion.
TEST(PngAlpha, IsKeptWhileTheColoursAreConverted) {
  struct Case {
    int colourType, bitDepth;
    std::vector<std::string> options;
  };
  const Case cases[] = {{PNG_COLOR_TYPE_RGBA, 8, {}},
                        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {}},
                        {PNG_COLOR_TYPE_PALETTE, 8, {}},
                        {PNG_COLOR_TYPE_RGBA, 16, {"--depth", "16"}}};
  for (const Case& c : cases) {
    // Packs the case into one number for the failure message: 8-bit RGBA, colour type 6, shows as
    // 608 and the 8-bit palette as 308.
    SCOPED_TRACE(c.colourType * 100 + c.bitDepth);
    ScratchDir dir;
    PngFixture fx;
    fx.colourType = c.colourType;
    fx.bitDepth = c.bitDepth;
    // A palette picture has no alpha channel of its own; its alpha can only come from the tRNS
    // chunk.
    fx.trns = c.colourType == PNG_COLOR_TYPE_PALETTE;
    writePng(dir / "in.png", fx);
    std::vector<std::string> args = {"-v0", "-a3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.png");
    ASSERT_EQ(runTinctora(args, dir.path()).status, 0);
    // The BMP serves as the colour reference and is made without the case's options. It is
    // compared only for the 8-bit cases.
    ASSERT_EQ(runTinctora({"-v0", "-a1", "in.png"}, dir.path()).status, 0);
    // The format option has to stay at index 1, since it is swapped here for a second run with
    // otherwise equal arguments.
    args[1] = "-a2";
    ASSERT_EQ(runTinctora(args, dir.path()).status, 0);
    const DecodedPng out = readPng(dir / "in_fixed.png");
    // A TIFF output holds what the PNG output holds, its alpha marked as
    // unassociated (the colours not multiplied by it).
    const StoredTiff tiff = readStoredTiff(dir / "in_fixed.tif");
    EXPECT_EQ(tiff.samplesPerPixel, 4);
    EXPECT_EQ(tiff.bits, c.bitDepth);
    EXPECT_EQ(tiff.extraSamples, std::vector<std::uint16_t>{EXTRASAMPLE_UNASSALPHA});
    EXPECT_TRUE(tiff.samples == out.samples) << "TIFF and PNG outputs differ";
    // Four channels are expected for gray-alpha and palette inputs too: the output is RGBA
    // whatever the input's layout. The check also guards the indexing by 4 below.
    ASSERT_EQ(out.channels, 4);
    ASSERT_EQ(out.bitDepth, c.bitDepth);
    const Picture colours = readBmp(dir / "in_fixed.bmp");
    for (std::uint32_t y = 0; y < fx.height; ++y) {
      for (std::uint32_t x = 0; x < fx.width; ++x) {
        // Index of the pixel's first sample: with width 37, pixel (2, 1) starts at 4 * (37 + 2) =
        // 156 and has its alpha at 159.
        const std::size_t i = 4 * (static_cast<std::size_t>(y) * fx.width + x);
        const unsigned maxValue = (1u << c.bitDepth) - 1;
        // Where the input's alpha comes from: the table entry the index points to for a palette,
        // sample 1 for gray-alpha, sample 3 for RGBA.
        const unsigned alphaIn = c.colourType == PNG_COLOR_TYPE_PALETTE ? paletteAlpha(defaultSample(x, y, 0) & 0xFF)
                                 : c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? defaultSample(x, y, 1) & maxValue
                                                                             : defaultSample(x, y, 3) & maxValue;
        ASSERT_EQ(out.samples[i + 3], alphaIn) << x << "," << y;
        // The 16-bit case has no 16-bit colour reference here; its colours are only checked for
        // being equal in the PNG and the TIFF.
        if (c.bitDepth == 8) {
          const Rgb8 expected = colours.at(x, y);
          ASSERT_EQ((Rgb8{static_cast<unsigned char>(out.samples[i]), static_cast<unsigned char>(out.samples[i + 1]),
                          static_cast<unsigned char>(out.samples[i + 2])}),
                    expected)
              << x << "," << y;
        }
      }
    }
  }
}

// A real ICC profile, made by littleCMS.
Bytes srgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only reports the size needed; the second fills a buffer of
  // that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Chunks that do not depend on the colour values must survive. Those that describe the input's
// colours must not, as the pixels have been converted and the old description would be wrong for
// them.
TEST(PngChunks, AreCarriedDroppedOrReplacedAsTheyDescribeTheOutput) {
  ScratchDir dir;
  PngFixture fx;
  // One text of each kind, with a long repetitive one for zTXt and a non-ASCII one for iTXt.
  fx.texts = {{0, "Title", "a lake"}, {1, "Comment", std::string(300, 'z')}, {2, "Author", "Åsa"}};
  // A minimal Exif block: a big-endian TIFF header whose first directory, at offset 8, has no
  // entries.
  fx.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  fx.phys = true;
  fx.iccProfile = srgbProfile();
  fx.srgb = true;
  fx.gama = true;
  fx.chrm = true;
  writePng(dir / "in.png", fx);
  const RunResult run = runTinctora({"-v0", "-a3", "in.png"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const DecodedPng out = readPng(dir / "in_fixed.png");

  struct Expectation {
    const char* chunk;
    bool holds;
  };
  // The size test comes first in each text row so that && stops before a missing element is
  // indexed. The rows also fix the order of the texts and that each keeps its kind of chunk.
  const Expectation table[] = {
      {"tEXt carried", out.texts.size() == 3 && out.texts[0] == std::make_pair(std::string("Title"), std::string("a lake"))},
      {"zTXt carried", out.texts.size() == 3 && out.texts[1].second == std::string(300, 'z') && out.textKinds[1] == 0 + PNG_TEXT_COMPRESSION_zTXt},
      {"iTXt carried", out.texts.size() == 3 && out.texts[2].second == "Åsa" && out.textKinds[2] == PNG_ITXT_COMPRESSION_NONE},
      {"eXIf carried", out.exif == fx.exif},
      {"pHYs carried", out.phys},
      {"iCCP replaced", !out.iccProfile.empty() && out.iccProfile != fx.iccProfile},
      {"sRGB dropped", !out.srgb},
      {"gAMA dropped", !out.gama},
      {"cHRM dropped", !out.chrm},
  };
  for (const Expectation& e : table) EXPECT_TRUE(e.holds) << e.chunk;

  // Without a profile in the input none is added unless asked for.
  PngFixture plain;
  writePng(dir / "plain.png", plain);
  ASSERT_EQ(runTinctora({"-v0", "-a3", "plain.png"}, dir.path()).status, 0);
  EXPECT_TRUE(readPng(dir / "plain_fixed.png").iccProfile.empty());
  // This run writes plain_fixed.png again, so the result without a profile has to be checked
  // before it.
  ASSERT_EQ(runTinctora({"-v0", "-a3", "--embed-profile", "plain.png"}, dir.path()).status, 0);
  EXPECT_FALSE(readPng(dir / "plain_fixed.png").iccProfile.empty());
}

// A chunk of `type` with `data`, its CRC right.
Bytes chunk(const char* type, const Bytes& data) {
  // The length is big-endian and counts the data only, so {'k', 0, 'v'} gives 0, 0, 0, 3 and a
  // chunk of 15 bytes in all.
  Bytes out = {static_cast<unsigned char>(data.size() >> 24), static_cast<unsigned char>(data.size() >> 16),
               static_cast<unsigned char>(data.size() >> 8), static_cast<unsigned char>(data.size())};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(type[i]));
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length, as the PNG format defines it.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));  // a null buffer would restart it
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(crc >> s));
  return out;
}

Bytes deflated(const Bytes& data) {
  // Starts as the upper bound used to size the buffer; compress2 replaces it with the real length,
  // to which the result is then cut.
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress2(out.data(), &size, data.data(), data.size(), 9);
  out.resize(size);
  return out;
}

// An 8-bit RGB PNG of width x height whose data is `idat`, whose header is
// followed by `extra` chunks and whose data is followed by `after` chunks.
Bytes handMadePng(std::uint32_t width, std::uint32_t height, const Bytes& extra, const Bytes& idat,
                  const Bytes& after = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 13 header bytes: width and height big-endian, then bit depth 8, colour type 2 (RGB) and
  // zeros for compression, filter and no interlacing.
  Bytes ihdr = {static_cast<unsigned char>(width >> 24), static_cast<unsigned char>(width >> 16),
                static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
                static_cast<unsigned char>(height >> 24), static_cast<unsigned char>(height >> 16),
                static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height), 8, 2, 0, 0, 0};
  // `extra` and `after` are inserted as they are, so they must be complete chunks; each may hold
  // none, one or thousands.
  for (const Bytes& part : {chunk("IHDR", ihdr), extra, chunk("IDAT", idat), after, chunk("IEND", {})})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Each bad file carries one kind of damage, and all go into one run between two good files. The
// last good file is what shows that the batch went on.
TEST(PngBadInput, EachFileIsGivenUpAndTheBatchGoesOn) {
  ScratchDir dir;
  const std::uint32_t w = 40, h = 30;
  // Each row is a filter byte and 3 bytes per pixel, here 30 * (1 + 120) = 3630 bytes. All zeros
  // means no filter and black pixels.
  const Bytes rows(static_cast<std::size_t>(h) * (1 + 3 * w), 0);
  const Bytes goodData = deflated(rows);
  Bytes manyTexts;
  for (int i = 0; i < 3000; ++i) {
    const Bytes t = chunk("tEXt", {'k', 0, 'v'});
    manyTexts.insert(manyTexts.end(), t.begin(), t.end());
  }
  // The start of an iCCP chunk: the name \"p\", its closing zero and compression method 0. The
  // deflated data that follows is small but expands to 20 MiB.
  Bytes iccBomb = {'p', 0, 0};
  const Bytes bomb = deflated(Bytes(20u << 20, 0));
  iccBomb.insert(iccBomb.end(), bomb.begin(), bomb.end());
  Bytes badCrc = handMadePng(w, h, {}, goodData);
  // IEND takes the last 12 bytes of the file (length, type and CRC, no data), so the byte before
  // them ends the IDAT chunk.
  badCrc[badCrc.size() - 12 - 1] ^= 0xFF;  // the last byte of IDAT's CRC
  Bytes longChunk = handMadePng(w, h, chunk("tEXt", {'k', 0, 'v'}), goodData);
  // The signature and IHDR take 8 + 25 = 33 bytes, so the length field of tEXt starts there.
  // Setting its third byte turns 3 into 0x7F03, or 32515, far more than the file holds.
  longChunk[33 + 2] = 0x7F;  // the tEXt chunk's length now runs past the end
  // Only the compressed stream is cut: chunk() gives the shortened IDAT a matching length and CRC,
  // so the damage shows only when the data is inflated.
  const Bytes truncated = handMadePng(w, h, {}, Bytes(goodData.begin(), goodData.begin() + goodData.size() / 2));
  // Few bytes that claim a picture of 10^10 pixels.
  const Bytes huge = handMadePng(100000, 100000, {}, deflated(Bytes(1 << 20, 0)));

  writeFile(dir / "a_good.png", handMadePng(w, h, {}, goodData));
  writeFile(dir / "b_crc.png", badCrc);
  writeFile(dir / "c_long.png", longChunk);
  writeFile(dir / "d_texts.png", handMadePng(w, h, manyTexts, goodData));
  writeFile(dir / "e_icc.png", handMadePng(w, h, chunk("iCCP", iccBomb), goodData));
  writeFile(dir / "f_truncated.png", truncated);
  writeFile(dir / "g_huge.png", huge);
  // The same kinds of damage in text chunks after the picture's data.
  Bytes textBomb = {'k', 0, 0};
  textBomb.insert(textBomb.end(), bomb.begin(), bomb.end());
  Bytes badCrcAfter = chunk("tEXt", {'k', 0, 'v'});
  // The last byte of a chunk built by chunk() belongs to its CRC, so the data itself stays intact.
  badCrcAfter.back() ^= 0xFF;
  writeFile(dir / "i_texts_after.png", handMadePng(w, h, {}, goodData, manyTexts));
  writeFile(dir / "j_ztxt_after.png", handMadePng(w, h, {}, goodData, chunk("zTXt", textBomb)));
  writeFile(dir / "k_crc_after.png", handMadePng(w, h, {}, goodData, badCrcAfter));
  writeFile(dir / "h_good.png", handMadePng(w, h, {}, goodData));
  const std::vector<std::string> bad = {"b_crc.png",       "c_long.png",       "d_texts.png",
                                        "e_icc.png",       "f_truncated.png",  "g_huge.png",
                                        "i_texts_after.png", "j_ztxt_after.png", "k_crc_after.png"};
  for (const char* format : {"-a3", "-a1", "-a0", "-a2"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"-v1", format, "a_good.png"};
    args.insert(args.end(), bad.begin(), bad.end());
    args.push_back("h_good.png");
    const RunResult run = runTinctora(args, dir.path());
    // One bad file is enough for a failing exit status, although the good files are still
    // converted.
    EXPECT_NE(run.status, 0);
    const std::string text = run.out + run.err;
    // Every bad file must be named in a message; the two output streams are joined, so either may
    // carry it.
    for (const std::string& name : bad) EXPECT_NE(text.find(name + ": "), std::string::npos) << name << "\n" << text;
    const std::string ending = std::string(format) == "-a3"   ? ".png"
                               : std::string(format) == "-a1" ? ".bmp"
                               : std::string(format) == "-a0" ? ".jpg"
                                                              : ".tif";
    EXPECT_TRUE(fs::exists(dir / ("a_good_fixed" + ending)));
    EXPECT_TRUE(fs::exists(dir / ("h_good_fixed" + ending)));
    for (const std::string& name : bad)
      EXPECT_FALSE(fs::exists(dir / (name.substr(0, name.size() - 4) + "_fixed" + ending))) << name;
  }
  // Nothing half-written is left behind: the inputs and the good files' outputs only.
  for (const std::string& entry : dir.entries())
    EXPECT_TRUE((entry.ends_with(".png") && entry.find("_fixed") == std::string::npos) || entry.starts_with("a_good_fixed.") ||
                entry.starts_with("h_good_fixed."))
        << entry;
}

// Gives three values per pixel, so a match with a PNG's samples also proves that the PNG has no
// alpha channel.
std::vector<unsigned> samplesOf(const Picture& picture) {
  std::vector<unsigned> samples;
  for (const Rgb8& p : picture.pixels) samples.insert(samples.end(), {p.r, p.g, p.b});
  return samples;
}

// Reads a PPM of 8 or 16 bits, plain or binary.
std::vector<unsigned> ppmSamples(const fs::path& path) {
  // Reads the header field by field, with the magic number as the first, then the samples in the
  // form that the magic number announces.
  const Bytes b = readFile(path);
  std::vector<unsigned> samples;
  std::size_t at = 0;
  int fields = 0;
  unsigned maxValue = 0;
  std::string field;
  // "P6", width, height, maxval (comments between), then one whitespace byte.
  while (at < b.size() && fields < 4) {
    const char c = static_cast<char>(b[at++]);
    // The newline that ends the comment is left for the next round, where it counts as whitespace
    // with no field open.
    if (c == '#' && field.empty()) {  // a comment up to the end of its line
      while (at < b.size() && b[at] != '\n') ++at;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      if (!field.empty()) {
        // The fourth field ends the loop with `at` just past a single whitespace byte. More must
        // not be skipped, since a first sample of 10 or 32 looks like whitespace.
        if (++fields == 4) maxValue = static_cast<unsigned>(std::stoul(field));
        field.clear();
      }
    } else {
      field += c;
    }
  }
  if (b.size() > 1 && b[1] == '3') {  // plain: decimal numbers
    for (; at < b.size(); ++at) {
      if (b[at] >= '0' && b[at] <= '9') {
        field += static_cast<char>(b[at]);
      } else if (!field.empty()) {
        samples.push_back(static_cast<unsigned>(std::stoul(field)));
        field.clear();
      }
    }
    // The last number may end with the file instead of whitespace.
    if (!field.empty()) samples.push_back(static_cast<unsigned>(std::stoul(field)));
    return samples;
  }
  // A maxval above 255 means two bytes per sample, high byte first: 0x12, 0x34 gives 4660.
  for (; at < b.size(); at += maxValue > 255 ? 2 : 1)
    samples.push_back(maxValue > 255 ? (b[at] << 8 | b[at + 1]) : b[at]);
  return samples;
}

TEST(PngOutput, DecodesWithLibpngAndVipsToTheConvertedPixels) {
  // The shell returns 0 only if vips can be run; without it the test is skipped, not failed.
  if (std::system("vips --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "vips is not installed";
  ScratchDir dir;
  // Rows of about 900 KB: several blocks of the compressor, on the run's pool.
  writeRgbTiff(dir / "in.tif", 640, 480, gradient);
  // These options may change only how the data is packed, so each choice must decode to the same
  // pixels as the BMP.
  const std::vector<std::vector<std::string>> choices = {
      {}, {"--png-level", "0"}, {"--png-level", "9"}, {"--png-filter", "none", "--png-level", "6"}};
  for (const std::vector<std::string>& choice : choices) {
    SCOPED_TRACE(choice.size());
    std::vector<std::string> args = {"-v0", "-a3"};
    args.insert(args.end(), choice.begin(), choice.end());
    args.push_back("in.tif");
    ASSERT_EQ(runTinctora(args, dir.path()).status, 0);
    ASSERT_EQ(runTinctora({"-v0", "-a1", "in.tif"}, dir.path()).status, 0);
    const std::vector<unsigned> expectedSamples = samplesOf(readBmp(dir / "in_fixed.bmp"));
    EXPECT_EQ(readPng(dir / "in_fixed.png").samples, expectedSamples);
    const std::string command = "cd '" + dir.path().string() + "' && vips copy in_fixed.png out.ppm";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A second decoder, independent of libpng, has to agree on the samples.
    EXPECT_EQ(ppmSamples(dir / "out.ppm"), expectedSamples);
  }
}

// Runs JPEG, TIFF and PNG inputs together, once to PNG and once to BMP, and compares the two
// outputs of each input.
TEST(PngOutput, ABatchOfEveryInputGivesThePixelsOfItsBmp) {
  ScratchDir dir;
  JpegFixture jpeg;
  writeFile(dir / "one.jpg", makeJpeg(jpeg));
  jpeg.width = 130;
  jpeg.height = 90;
  writeFile(dir / "two.jpg", makeJpeg(jpeg));
  writeRgbTiff(dir / "three.tif", 70, 40, gradient);
  PngFixture fx;
  writePng(dir / "four.jpg.png", fx);
  fs::copy_file(dir / "four.jpg.png", dir / "four.jpg");  // known by its content, not its name
  // The stems up to the first dot must differ, because the outputs are named after them and would
  // otherwise overwrite each other.
  const std::vector<std::string> inputs = {"one.jpg", "two.jpg", "three.tif", "four.jpg"};
  std::vector<std::string> args = {"-v0", "-a3"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(runTinctora(args, dir.path()).status, 0);
  args[1] = "-a1";
  ASSERT_EQ(runTinctora(args, dir.path()).status, 0);
  for (const std::string& input : inputs) {
    const std::string stem = input.substr(0, input.find('.'));
    EXPECT_EQ(readPng(dir / (stem + "_fixed.png")).samples, samplesOf(readBmp(dir / (stem + "_fixed.bmp")))) << input;
  }
}

}  // namespace
}  // namespace pipeline_test
