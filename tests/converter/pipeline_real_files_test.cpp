// SPDX-License-Identifier: Apache-2.0
// Real photographs made by other programs: every file either converts, with
// pixels equal to an independent conversion of the same decoded picture, or is
// skipped or refused as the program promises, never leaving a partial output.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "convert16.h"
#include "pipeline_support.h"
#include "png_support.h"
#include "tiff16.h"
#include "tinctora.h"

namespace pipeline_test {
namespace {

// Salvaged: a damaged file whose output is written, black where it could not
// be read, and which counts as failed.
enum class Outcome { Converts, Skipped, Fatal, Salvaged };

struct RealFile {
  const char* path;     // below the test data folder
  Outcome asBmp;        // -a1
  Outcome asJpeg;       // default output
  const char* fatalEnd = "";  // how standard error ends when fatal; what it says when salvaged
  bool plainSegments = true;  // segments before the first scan parse cleanly
};

constexpr const char* kTiffReadProblem = "Error: \n\nProblem reading TIFF input file\n\n\n";

const RealFile kRealFiles[] = {
    {"jpeg/canon_a5_exif_first_app0_to_app15_com_trailer.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/exif_first_adobe_app14_444_dri25.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/fujifilm_jfif_exif_xmp_icc_adobe.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/go_video001_cmyk_adobe0.jpg", Outcome::Skipped, Outcome::Skipped},
    {"jpeg/go_video001_q50_411.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/go_video001_q50_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/go_video001_q50_422.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/go_video001_q50_440.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/go_video001_q50_444.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/go_video001_rgb_adobe0.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/icc_7_app2_chunks_progressive_444.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/icc_app2_after_sof_gray_10x10.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/ijg_testimgari_arithmetic_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/ijg_testimggray_gray.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/ijg_testimgint_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/ijg_testimgl_lossless_sof3.jpg", Outcome::Skipped, Outcome::Skipped},
    {"jpeg/ijg_testimgp_progressive_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/ijg_testorig12_12bit.jpg", Outcome::Skipped, Outcome::Skipped},
    {"jpeg/ijg_testorig_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/iptc_app13_before_exif_422_640x480.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/jfif_com_after_app0_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/jfif_then_two_exif_app1_gray_1x1.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/jpegsuite_two_com_before_jfif_gray.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/jpegsuite_y2x2_cb2x1_cr1x2_noninterleaved.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/kodak_dx4900_exif_then_5_app2_fpxr.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/minolta_dimage7i_exif_first_mm_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/nikon_d70_jfif_then_exif_71x47.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/no_appn_no_com_8x8.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/peacock_luma_1x3.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/sof1_16bit_quant_tables_420.jpg", Outcome::Converts, Outcome::Converts},
    {"jpeg/ycck_adobe2_exif_first_dri13.jpg", Outcome::Skipped, Outcome::Skipped},
    {"tiff/cmyk_jpeg_strip.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/cmyk_separated_contig_8bit.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/cmyk_separated_planar_8bit.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/float64_gray_unsupported.tif", Outcome::Skipped, Outcome::Skipped},
    {"tiff/g4_multipage_3307x4677.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/g4_orientation1_topleft.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/g4_orientation3_botright.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/g4_orientation4_botleft_bottom_up.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/g4_orientation6_righttop.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/gray_alpha_planar_packbits.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/jpeg_ycbcr_tiled_512x384.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/minisblack_8bit_157x151.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/ojpeg_ycbcr_2x1_multistrip.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/palette_8bit_157x151.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgb_16bit_planar_lzw.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgb_8bit_contig_none_157x151.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgb_strip_contig_deflate.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgb_strip_contig_none.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgb_strip_planar_lzw.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgb_tiled_contig_none.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgb_tiled_planar_lzw.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/rgba_unassoc_alpha_16x16.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/ycbcr_jpeg_2x2_tiled.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/ycbcr_lzw_2x2_250x325.tif", Outcome::Converts, Outcome::Converts},
    {"tiff/ycbcr_none_2x1_camera_exif_ifd.tif", Outcome::Converts, Outcome::Converts},
    {"bad/bigtiff_8x8_btf_extension.btf", Outcome::Skipped, Outcome::Skipped},  // no .tif: read as JPEG
    {"bad/com_length_field_zero.jpg", Outcome::Converts, Outcome::Converts, "", false},
    {"bad/dnl_height_zero.jpg", Outcome::Skipped, Outcome::Skipped},
    {"bad/empty_0_bytes.jpg", Outcome::Skipped, Outcome::Skipped},
    {"bad/extraneous_bytes_before_app1.jpg", Outcome::Converts, Outcome::Converts, "", false},
    {"bad/header_65535x65535.jpg", Outcome::Skipped, Outcome::Skipped},
    {"bad/mpo_two_frames.mpo", Outcome::Converts, Outcome::Converts},
    // A PNG under a .jpg name: read by its content, as a PNG.
    {"bad/png_data_with_jpg_name.jpg", Outcome::Converts, Outcome::Converts, "", false},
    {"bad/soi_eoi_only_4_bytes.jpg", Outcome::Skipped, Outcome::Skipped},
    {"bad/tiff_65535x900_spp65535.tif", Outcome::Fatal, Outcome::Fatal, kTiffReadProblem},
    {"bad/tiff_jpeg_strip_read_error.tif", Outcome::Salvaged, Outcome::Salvaged,
     "tiff_jpeg_strip_read_error.tif: 8 of 8 strips could not be read and are black in the output - written from "
     "a damaged input\n"},
    {"bad/tiff_unreadable_directory.tif", Outcome::Fatal, Outcome::Fatal,
     "Error: \n\nCan't open TIFF input file: tiff_unreadable_directory.tif\n\n"},
    {"bad/truncated_baseline_1024b.jpg", Outcome::Converts, Outcome::Converts},
    {"bad/truncated_progressive.jpg", Outcome::Converts, Outcome::Converts},
};

bool isTiffName(const std::string& name) { return name.find(".tif") != std::string::npos; }

bool startsWith(const Segment& s, int code, const std::string& tag) {
  return s.code == code && s.data.size() >= tag.size() && std::equal(tag.begin(), tag.end(), s.data.begin());
}

// The output must carry every COM/APPn segment of the input in order, except a
// JFIF APP0 or Adobe APP14 of the kind the encoder wrote itself first. An Exif
// input gets no header of the encoder's own.
// The input's profile and Exif blocks change with the pixels (their contents
// are checked in output_colour_metadata_test.cpp): compared here by kind and
// place, the run of ICC markers as one.
std::vector<Segment> byKind(const std::vector<Segment>& segments) {
  std::vector<Segment> kinds;
  for (const Segment& s : segments) {
    if (startsWith(s, 0xE2, std::string("ICC_PROFILE\0", 12))) {
      if (kinds.empty() || kinds.back().data != Bytes{'I', 'C', 'C'}) kinds.push_back({s.code, {'I', 'C', 'C'}});
    } else if (startsWith(s, 0xE1, std::string("Exif\0\0", 6))) {
      kinds.push_back({s.code, {'E', 'x', 'i', 'f'}});
    } else {
      kinds.push_back(s);
    }
  }
  return kinds;
}

void expectMarkersCarriedOver(const JpegLayout& in, const JpegLayout& out) {
  const std::string jfif("JFIF\0", 5);
  const bool exifFirst = !in.appAndCom.empty() && startsWith(in.appAndCom[0], 0xE1, std::string("Exif\0\0", 6));
  if (exifFirst) {
    EXPECT_EQ(byKind(out.appAndCom), byKind(in.appAndCom));
    return;
  }
  ASSERT_FALSE(out.appAndCom.empty());
  const Segment& own = out.appAndCom[0];
  const bool ownJfif = startsWith(own, 0xE0, jfif);
  const bool ownAdobe = startsWith(own, 0xEE, "Adobe");
  ASSERT_TRUE(ownJfif || ownAdobe) << "first marker " << std::hex << own.code;
  std::vector<Segment> expected;
  for (const Segment& s : in.appAndCom) {
    if (ownJfif && startsWith(s, 0xE0, jfif)) continue;
    if (ownAdobe && startsWith(s, 0xEE, "Adobe")) continue;
    expected.push_back(s);
  }
  EXPECT_EQ(byKind(std::vector<Segment>(out.appAndCom.begin() + 1, out.appAndCom.end())), byKind(expected));
}

void expectCodingCopied(const JpegLayout& in, const JpegLayout& out) {
  EXPECT_EQ(out.components, in.components);
  for (const JpegLayout::Component& c : in.components) EXPECT_EQ(out.tables.at(c.table), in.tables.at(c.table));
}

class RealFiles : public ::testing::TestWithParam<RealFile> {
 protected:
  void SetUp() override {
    if (!haveTestData()) GTEST_SKIP() << "test photos not found in " << TINCTORA_TESTDATA_DIR;
  }
};

std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// Runs one conversion of a private copy; checks the outcome and that the
// folder holds nothing but the input and a finished output.
fs::path runOne(const ScratchDir& dir, const RealFile& file, Outcome expected, const char* format,
                const char* extension) {
  const std::string name = fs::path(file.path).filename().string();
  fs::copy_file(testData(file.path), dir / name, fs::copy_options::overwrite_existing);
  fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
  const std::string output = stem(name) + "_fixed" + extension;
  fs::remove(dir / output);
  const RunResult run = runTinctora({"-v0", format, name}, dir.path());
  std::vector<std::string> expectedEntries{name};
  switch (expected) {
    case Outcome::Converts:
      EXPECT_EQ(run.status, 0) << run.err;
      expectedEntries.push_back(output);
      break;
    case Outcome::Skipped:
      EXPECT_EQ(run.status, 1);
      EXPECT_FALSE(run.err.empty());
      break;
    case Outcome::Fatal:
      // One file's fault: the file fails, the run's status says so.
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(file.fatalEnd), std::string::npos) << run.err;
      break;
    case Outcome::Salvaged:
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(file.fatalEnd), std::string::npos) << run.err;
      expectedEntries.push_back(output);
      break;
  }
  std::sort(expectedEntries.begin(), expectedEntries.end());
  EXPECT_EQ(dir.entries(), expectedEntries);
  return dir / output;
}

// The picture as another decoder sees it: TIFF by name, PNG by its signature
// (its colours as stored, the alpha left out as the BMP leaves it), else JPEG.
Picture decodeByContent(const fs::path& input) {
  if (isTiffName(input.string())) return decodeTiffRgba(input);
  const Bytes bytes = readFile(input);
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 || !std::equal(kPngSignature, kPngSignature + 8, bytes.begin())) return decodeJpeg(input);
  const DecodedPng png = readPng(input);
  Picture picture;
  picture.width = png.width;
  picture.height = png.height;
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_GE(png.channels, 3);
  for (std::size_t p = 0; p + png.channels <= png.samples.size(); p += png.channels)
    picture.pixels.push_back({static_cast<unsigned char>(png.samples[p]), static_cast<unsigned char>(png.samples[p + 1]),
                              static_cast<unsigned char>(png.samples[p + 2])});
  return picture;
}

// A TIFF in strips that the program reads at 16 bits when no --depth is
// given: its samples through libtiff's scanline reader, converted at 16 bits
// from the built-in spaces, each code c taken to c / 257 as an 8-bit output
// holds it. None for any other file.
std::optional<Picture> sixteenBitConversion(const fs::path& input) {
  if (!isTiffName(input.string())) return std::nullopt;
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(TIFFOpen(input.c_str(), "r"), &TIFFClose);
  if (!tif || !readsAtSixteenBits(tif.get()) || TIFFIsTiled(tif.get())) return std::nullopt;
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  // Compressed planes are read in order: every row of one plane, then the next.
  const unsigned planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  std::vector<std::uint16_t> line(static_cast<std::size_t>(TIFFScanlineSize64(tif.get())) / 2 + 1);
  std::vector<std::uint16_t> rgb(3 * static_cast<std::size_t>(width) * height);
  for (unsigned plane = 0; plane < planes; ++plane)
    for (std::uint32_t y = 0; y < height; ++y) {
      EXPECT_GE(TIFFReadScanline(tif.get(), line.data(), y, static_cast<std::uint16_t>(plane)), 0);
      std::uint16_t* row = rgb.data() + 3 * static_cast<std::size_t>(width) * y;
      for (std::uint32_t x = 0; x < width; ++x) {
        if (planes > 1)  // one plane of R, G or B
          row[3 * x + plane] = line[x];
        else  // RGB interleaved, or gray repeated into all three
          for (unsigned c = 0; c < 3; ++c) row[3 * x + c] = line[static_cast<std::size_t>(x) * samples + (samples == 1 ? 0 : c)];
      }
    }
  builtInConverter16().convertRow(rgb.data(), rgb.data(), static_cast<std::size_t>(width) * height);
  Picture picture{width, height, {}};
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    picture.pixels.push_back({static_cast<unsigned char>(rgb[i] / 257), static_cast<unsigned char>(rgb[i + 1] / 257),
                              static_cast<unsigned char>(rgb[i + 2] / 257)});
  return picture;
}

TEST_P(RealFiles, BmpOutputEqualsAnIndependentConversionOfTheDecodedPicture) {
  const RealFile& file = GetParam();
  ScratchDir dir;
  const fs::path output = runOne(dir, file, file.asBmp, "-a1", ".bmp");
  if (file.asBmp != Outcome::Converts || HasFailure()) return;
  const fs::path input = dir / fs::path(file.path).filename();
  // The program takes unassociated alpha's colours as stored, where libtiff's
  // reader multiplies them (awkward_inputs_test.cpp checks that file's kind).
  if (file.path == std::string("tiff/rgba_unassoc_alpha_16x16.tif")) return;
  // A 16-bit picture is converted at 16 bits, the depth following the input.
  const std::optional<Picture> deep = sixteenBitConversion(input);
  const Picture expected = deep ? *deep : convertWithBuiltInSpaces(decodeByContent(input));
  const Picture actual = readBmp(output);
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  const auto mismatch = std::mismatch(actual.pixels.begin(), actual.pixels.end(), expected.pixels.begin());
  EXPECT_TRUE(mismatch.first == actual.pixels.end())
      << "first different pixel at index " << (mismatch.first - actual.pixels.begin());
}

TEST_P(RealFiles, JpegOutputKeepsTheInputCodingAndMarkers) {
  const RealFile& file = GetParam();
  ScratchDir dir;
  const fs::path output = runOne(dir, file, file.asJpeg, "-a0", ".jpg");
  if (file.asJpeg != Outcome::Converts || HasFailure()) return;
  const JpegLayout out = parseJpeg(readFile(output));
  EXPECT_EQ(out.components.size(), 3u);
  if (isTiffName(file.path)) {
    // The encoder's JFIF marker, then the output profile for an input with one.
    ASSERT_GE(out.appAndCom.size(), 1u);
    EXPECT_TRUE(startsWith(out.appAndCom[0], 0xE0, std::string("JFIF\0", 5)));
    for (std::size_t i = 1; i < out.appAndCom.size(); ++i)
      EXPECT_TRUE(startsWith(out.appAndCom[i], 0xE2, std::string("ICC_PROFILE\0", 12)));
    return;
  }
  if (!file.plainSegments) return;
  const JpegLayout in = parseJpeg(readFile(testData(file.path)));
  // A grayscale input's coding becomes a colour one (awkward_inputs_test.cpp).
  if (in.components.size() != 1) expectCodingCopied(in, out);
  expectMarkersCarriedOver(in, out);
}

INSTANTIATE_TEST_SUITE_P(TestData, RealFiles, ::testing::ValuesIn(kRealFiles), [](const auto& info) {
  std::string name = fs::path(info.param.path).stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
}  // namespace pipeline_test
