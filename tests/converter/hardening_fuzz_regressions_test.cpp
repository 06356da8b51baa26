// SPDX-License-Identifier: Apache-2.0
// Inputs found by the fuzzers that once crashed or hung the converter, made
// again here in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "hardening_support.h"

namespace hardening_test {
namespace {

// Offsets of the 64 values of each 8-bit DQT table in a JPEG, by slot.
std::vector<std::vector<std::size_t>> quantValueOffsets(const Bytes& jpeg) {
  std::vector<std::vector<std::size_t>> slots(4);
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const std::size_t length = jpeg[i + 2] << 8 | jpeg[i + 3];
    if (jpeg[i + 1] == 0xDB) {
      for (std::size_t t = i + 4; t + 65 <= i + 2 + length; t += 65) {
        if ((jpeg[t] >> 4) != 0) break;  // 16-bit tables are not used here
        for (std::size_t k = 0; k < 64; ++k) slots[jpeg[t] & 3].push_back(t + 1 + k);
      }
    }
    i += 2 + length;
  }
  return slots;
}

TEST(FuzzRegression, QuantisationStepsOfZeroAreCopiedAsOne) {
  // The decoder accepts a table holding zeros; the encoder, handed the same
  // table without -q, divided by them (a floating point exception).
  ScratchDir dir;
  Bytes jpeg = makeJpeg(JpegFixture{});
  const auto offsets = quantValueOffsets(jpeg);
  ASSERT_EQ(offsets[1].size(), 64u);
  for (std::size_t k = 20; k < 64; ++k) jpeg[offsets[1][k]] = 0;  // the high frequencies of the chroma table
  writeFile(dir / "zeros.jpg", jpeg);

  const HostileRun run = runHostile({"-v1", "zeros.jpg"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const JpegLayout in = parseJpeg(jpeg);
  const JpegLayout out = parseJpeg(readFile(dir / "zeros_fixed.jpg"));
  std::vector<unsigned> expected = in.tables[1];
  for (unsigned& step : expected)
    if (step == 0) step = 1;
  EXPECT_EQ(std::count(in.tables[1].begin(), in.tables[1].end(), 0u), 44);
  EXPECT_EQ(out.tables[1], expected);
  EXPECT_EQ(out.tables[0], in.tables[0]);
  EXPECT_EQ(decodeJpeg(dir / "zeros_fixed.jpg").width, 64u);

  // With a quality given the encoder's own tables are used, as before.
  const HostileRun withQuality = runHostile({"-v1", "-q80", "zeros.jpg"}, dir.path());
  EXPECT_EQ(withQuality.status, 0) << withQuality.err;
}

// A 16 x 16 baseline-layout JPEG whose chroma table (slot 1) is written with
// 16-bit steps: all 300, the last one 4000.
Bytes jpegWithWideChromaTable() {
  JpegFixture fixture;
  fixture.width = 16;
  fixture.height = 16;
  fixture.pixel = [](std::uint32_t x, std::uint32_t y) {
    return Rgb8{static_cast<unsigned char>(x * 16), static_cast<unsigned char>(y * 16), 90};
  };
  fixture.configure = [](j_compress_ptr cinfo) {
    unsigned steps[64];
    for (unsigned& s : steps) s = 300;
    steps[63] = 4000;
    jpeg_add_quant_table(cinfo, 1, steps, 100, FALSE);
  };
  return makeJpeg(fixture);
}

TEST(FuzzRegression, QuantisationStepsTheEncoderCannotTakeAreCappedAt8191) {
  // A step that is a multiple of 8192 made libjpeg's integer DCT divide by
  // zero once the table was copied to the encoder.
  ScratchDir dir;
  Bytes jpeg = jpegWithWideChromaTable();
  // The last step of the 16-bit table in slot 1: bytes 0x0F 0xA0 (4000).
  std::size_t at = 0;
  for (std::size_t i = 0; i + 4 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) {
      for (std::size_t t = i + 4; t + 129 <= i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]); t += (jpeg[t] >> 4) ? 129 : 65)
        if (jpeg[t] == 0x11) at = t + 1 + 2 * 63;
    }
  }
  ASSERT_NE(at, 0u);
  ASSERT_EQ(jpeg[at] << 8 | jpeg[at + 1], 4000);
  jpeg[at] = 0x60;  // 24576 = 3 x 8192
  jpeg[at + 1] = 0x00;
  writeFile(dir / "wide.jpg", jpeg);

  const HostileRun run = runHostile({"-v1", "wide.jpg"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const JpegLayout in = parseJpeg(jpeg);
  const JpegLayout out = parseJpeg(readFile(dir / "wide_fixed.jpg"));
  ASSERT_EQ(in.tables[1][63], 24576u);
  std::vector<unsigned> expected = in.tables[1];
  expected[63] = 8191;
  EXPECT_EQ(out.tables[1], expected);
  EXPECT_EQ(out.tables[0], in.tables[0]);
  EXPECT_EQ(decodeJpeg(dir / "wide_fixed.jpg").width, 16u);
}

}  // namespace
}  // namespace hardening_test
