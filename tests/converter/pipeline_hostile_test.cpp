// SPDX-License-Identifier: Apache-2.0
// Files that ask for far more work than a photo: headers that claim pictures
// over the pixel limit or too large for memory, progressive JPEGs with
// thousands of scans. They are refused before the work starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardening_support.h"

namespace pipeline_test {
namespace {

using hardening_test::Conditions;
using hardening_test::HostileRun;
using hardening_test::runHostile;

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A little-endian RGB TIFF whose directory claims width x height pixels but
// holds eight bytes of pixel data.
Bytes tiffClaiming(std::uint32_t width, std::uint32_t height) {
  Bytes b = {'I', 'I', 42, 0};
  put32(b, 16);  // first directory
  for (int i = 0; i < 8; ++i) b.push_back(0x55);
  const struct {
    std::uint16_t tag, type;
    std::uint32_t value;
  } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2},
                 {273, 4, 8},     {277, 3, 3},      {278, 4, height}, {279, 4, 8}};
  put16(b, static_cast<std::uint16_t>(std::size(entries)));
  for (const auto& e : entries) {
    put16(b, e.tag);
    put16(b, e.type);
    put32(b, 1);
    if (e.type == 3) {
      put16(b, static_cast<std::uint16_t>(e.value));
      put16(b, 0);
    } else {
      put32(b, e.value);
    }
  }
  put32(b, 0);
  return b;
}

TEST(HostileHeaders, TiffTooLargeForMemoryIsRefusedBeforeAllocating) {
  // Without the pixel limit, and so wide that not even the band pipeline's
  // few rows fit: the picture would be read whole.
  ScratchDir dir;
  writeFile(dir / "huge.tif", tiffClaiming(2000000000, 1000000000));
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    const RunResult run = runTinctora({"-v0", "--max-pixels=0", format, "huge.tif", "later.jpg"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.find("Error: \n\nCan't allocate storage space for input TIFF file\n\n") != std::string::npos) << run.err;
    EXPECT_TRUE(run.err.find("huge.tif: too large to convert - skipped\n\n1 of 2 files failed\n  huge.tif\n") != std::string::npos)
        << run.err;
    // The file after it is still converted.
    const std::string later = std::string("later_fixed") + (format[2] == '0' ? ".jpg" : format[2] == '1' ? ".bmp" : ".tif");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.tif", "later.jpg", later}));
    fs::remove(dir / later);
  }
}

TEST(HostileHeaders, JpegTooLargeForMemoryIsSkippedWhereTheWholePictureIsHeld) {
  // The largest picture libjpeg accepts needs 6 bytes a pixel here: input and output.
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (memory >= 65500.0 * 65500.0 * 6.0) GTEST_SKIP() << "this machine could hold a 65500 x 65500 picture";
  Bytes jpeg = makeJpeg(JpegFixture{});
  // Patch the frame header's height and width (SOF0: FF C0, length, precision, H, W).
  std::size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) sof += 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
  for (std::size_t at : {sof + 5, sof + 7}) {
    jpeg[at] = 0xFF;
    jpeg[at + 1] = 0xDC;  // 65500
  }
  // A comment between the scan and the end of the image keeps the file off
  // the band pipeline, which holds only a few rows.
  jpeg.insert(jpeg.end() - 2, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'});
  ScratchDir dir;
  writeFile(dir / "huge.jpg", jpeg);
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  const RunResult run = runTinctora({"-v0", "--max-pixels", "0", "huge.jpg", "later.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Image too large to convert in memory: 65500 x 65500 pixels\n"
                     "huge.jpg: too large to convert - skipped\n\n1 of 2 files failed\n  huge.jpg\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.jpg", "later.jpg", "later_fixed.jpg"}));
}

// --- The pixel limit ---------------------------------------------------------

// A small JPEG whose frame header claims width x height pixels.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
  Bytes jpeg = makeJpeg(JpegFixture{});
  std::size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) sof += 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
  jpeg[sof + 5] = static_cast<unsigned char>(height >> 8);
  jpeg[sof + 6] = static_cast<unsigned char>(height);
  jpeg[sof + 7] = static_cast<unsigned char>(width >> 8);
  jpeg[sof + 8] = static_cast<unsigned char>(width);
  return jpeg;
}

std::string overLimit(const std::string& name, const std::string& pixels, const std::string& size,
                      const std::string& limit) {
  return name + ": the picture has " + pixels + " pixels (" + size + "), more than the limit of " + limit +
         " (raise it with --max-pixels N, or 0 for no limit) - skipped\n";
}

const char* outputName(const char* stem, const char* format) {
  static std::string name;
  name = std::string(stem) + (format[2] == '0' ? ".jpg" : format[2] == '1' ? ".bmp" : ".tif");
  return name.c_str();
}

TEST(PixelLimit, PicturesOverTheDefaultLimitAreSkippedAtOnceAndTheBatchGoesOn) {
  ScratchDir dir;
  writeFile(dir / "a30000.jpg", jpegClaiming(30000, 30000));
  writeFile(dir / "b60000.jpg", jpegClaiming(60000, 60000));
  writeFile(dir / "c30000.tif", tiffClaiming(30000, 30000));
  writeFile(dir / "d2000000.tif", tiffClaiming(2000000, 2000000));
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    Conditions c;
    c.timeoutSeconds = 60;  // refused before any work: far less than that
    const HostileRun run =
        runHostile({"-v0", format, "a30000.jpg", "b60000.jpg", "c30000.tif", "d2000000.tif", "later.jpg"}, dir.path(), c);
    ASSERT_FALSE(run.timedOut) << format;
    EXPECT_EQ(run.status, 1) << format;
    // libtiff's own word on the fixture's short strip comes first.
    const std::string stripWarning =
        "TIFFReadDirectory: Warning, Bogus \"StripByteCounts\" field, ignoring and calculating from imagelength.\n";
    EXPECT_EQ(run.err, overLimit("a30000.jpg", "900,000,000", "30000 x 30000", "300,000,000") +
                           overLimit("b60000.jpg", "3,600,000,000", "60000 x 60000", "300,000,000") + stripWarning +
                           overLimit("c30000.tif", "900,000,000", "30000 x 30000", "300,000,000") + stripWarning +
                           overLimit("d2000000.tif", "4,000,000,000,000", "2000000 x 2000000", "300,000,000") +
                           "\n4 of 5 files failed\n  a30000.jpg\n  b60000.jpg\n  c30000.tif\n  d2000000.tif\n")
        << format;
    const std::string later = outputName("later_fixed", format);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a30000.jpg", "b60000.jpg", "c30000.tif", "d2000000.tif",
                                                       "later.jpg", later}));
    fs::remove(dir / later);
  }
}

TEST(PixelLimit, MaxPixelsSetsTheLimitAndZeroLiftsIt) {
  ScratchDir dir;
  JpegFixture big;
  big.width = big.height = 20;
  JpegFixture small;
  small.width = small.height = 10;
  writeFile(dir / "big.jpg", makeJpeg(big));
  writeFile(dir / "small.jpg", makeJpeg(small));
  writeRgbTiff(dir / "scan.tif", 20, 20, gradient);
  struct Case {
    std::vector<std::string> limit;
    const char* limitText;  // empty: the 400-pixel pictures are within it
  };
  for (const Case& c : {Case{{"--max-pixels", "100"}, "100"}, Case{{"--max-pixels=399"}, "399"},
                        Case{{"--max-pixels=400"}, ""}, Case{{"--max-pixels", "0"}, ""}}) {
    // JPEG output with helpers making files ahead, and TIFF output.
    for (const char* format : {"-a0", "-a2"}) {
      std::vector<std::string> args = {"-v0", format};
      args.insert(args.end(), c.limit.begin(), c.limit.end());
      args.insert(args.end(), {"big.jpg", "small.jpg", "scan.tif"});
      const RunResult run = runTinctora(args, dir.path());
      std::vector<std::string> want = {"big.jpg", "scan.tif", "small.jpg", outputName("small_fixed", format)};
      if (*c.limitText == '\0') {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        want.push_back(outputName("big_fixed", format));
        want.push_back(outputName("scan_fixed", format));
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, overLimit("big.jpg", "400", "20 x 20", c.limitText) +
                               overLimit("scan.tif", "400", "20 x 20", c.limitText) +
                               "\n2 of 3 files failed\n  big.jpg\n  scan.tif\n");
      }
      std::sort(want.begin(), want.end());
      EXPECT_EQ(dir.entries(), want) << c.limit.back() << " " << format;
      for (const std::string& name : dir.entries())
        if (name.find("_fixed") != std::string::npos) fs::remove(dir / name);
    }
  }
}

// --- The limit on progressive scans ------------------------------------------

// Start-of-scan markers; entropy-coded data never holds FF DA.
int scanCount(const Bytes& jpeg) {
  int scans = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) scans += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
  return scans;
}

// A progressive scan script of `count` scans, each of one component and as
// small as the format allows: every DC bit, then every AC coefficient bit by
// bit. The whole script has 3 x 11 x 64 = 2112 scans; any start of it that
// covers the DC scans is a valid file.
std::vector<jpeg_scan_info> tinyScans(std::size_t count) {
  std::vector<jpeg_scan_info> scans;
  const auto add = [&](int component, int coefficient) {
    scans.push_back({1, {component}, coefficient, coefficient, 0, 10});
    for (int bit = 9; bit >= 0; --bit) scans.push_back({1, {component}, coefficient, coefficient, bit + 1, bit});
  };
  for (int coefficient = 0; coefficient < 64; ++coefficient)
    for (int component = 0; component < 3; ++component) add(component, coefficient);
  scans.resize(count);
  return scans;
}

Bytes progressiveJpeg(std::size_t scans) {
  const std::vector<jpeg_scan_info> script = tinyScans(scans);
  JpegFixture fixture;
  fixture.width = 16;
  fixture.height = 16;
  fixture.configure = [&](j_compress_ptr cinfo) {
    cinfo->scan_info = script.data();
    cinfo->num_scans = static_cast<int>(script.size());
  };
  Bytes jpeg = makeJpeg(fixture);
  EXPECT_EQ(scanCount(jpeg), static_cast<int>(scans));
  return jpeg;
}

TEST(ScanLimit, JpegWithMoreThan500ScansIsSkippedAtOnceAndTheBatchGoesOn) {
  ScratchDir dir;
  writeFile(dir / "scans501.jpg", progressiveJpeg(501));
  writeFile(dir / "scans2112.jpg", progressiveJpeg(2112));
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  const std::string limitText = "Too many scans: more than 500 in a progressive JPEG";
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    Conditions c;
    c.timeoutSeconds = 60;
    const HostileRun run = runHostile({"-v0", format, "scans501.jpg", "scans2112.jpg", "later.jpg"}, dir.path(), c);
    ASSERT_FALSE(run.timedOut) << format;
    EXPECT_EQ(run.status, 1) << format;
    EXPECT_EQ(run.err, limitText + "\nscans501.jpg: " + limitText + " - skipped\n" + limitText +
                           "\nscans2112.jpg: " + limitText + " - skipped\n" +
                           "\n2 of 3 files failed\n  scans501.jpg\n  scans2112.jpg\n")
        << format;
    const std::string later = outputName("later_fixed", format);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"later.jpg", later, "scans2112.jpg", "scans501.jpg"}));
    fs::remove(dir / later);
  }
}

TEST(ScanLimit, ProgressiveJpegsWithinTheLimitConvertAsTheirBaselineTwin) {
  ScratchDir dir;
  JpegFixture baseline;
  baseline.width = 40;
  baseline.height = 24;
  JpegFixture progressive = baseline;
  progressive.configure = [](j_compress_ptr cinfo) { jpeg_simple_progression(cinfo); };
  writeFile(dir / "baseline.jpg", makeJpeg(baseline));
  writeFile(dir / "progressive.jpg", makeJpeg(progressive));
  writeFile(dir / "scans500.jpg", progressiveJpeg(500));
  ASSERT_EQ(scanCount(readFile(dir / "progressive.jpg")), 10);
  for (const char* format : {"-a0", "-a2"}) {
    const RunResult run = runTinctora({"-v0", format, "baseline.jpg", "progressive.jpg", "scans500.jpg"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto decode = format[2] == '0' ? decodeJpeg : decodeTiffRgba;
    const Picture fromBaseline = decode(dir / outputName("baseline_fixed", format));
    const Picture fromProgressive = decode(dir / outputName("progressive_fixed", format));
    EXPECT_EQ(fromProgressive.width, 40u);
    EXPECT_TRUE(fromProgressive.pixels == fromBaseline.pixels) << format;
    EXPECT_EQ(decode(dir / outputName("scans500_fixed", format)).width, 16u);
  }
}

}  // namespace
}  // namespace pipeline_test
