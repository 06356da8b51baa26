// Headers that claim pictures far too large for memory are refused up front.
#include <gtest/gtest.h>

#include <unistd.h>

#include "pipeline_support.h"

namespace pipeline_test {
namespace {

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

TEST(HostileHeaders, TiffClaimingTerabytesIsRefusedBeforeAllocating) {
  ScratchDir dir;
  writeFile(dir / "huge.tif", tiffClaiming(2000000, 2000000));
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    const RunResult run = runTinctora({"-v0", format, "huge.tif", "later.jpg"}, dir.path());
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

TEST(HostileHeaders, JpegTooLargeForMemoryIsSkippedAndTheBatchGoesOn) {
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
  ScratchDir dir;
  writeFile(dir / "huge.jpg", jpeg);
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  const RunResult run = runTinctora({"-v0", "huge.jpg", "later.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Image too large to convert in memory: 65500 x 65500 pixels\n"
                     "huge.jpg: too large to convert - skipped\n\n1 of 2 files failed\n  huge.jpg\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.jpg", "later.jpg", "later_fixed.jpg"}));
}

}  // namespace
}  // namespace pipeline_test
