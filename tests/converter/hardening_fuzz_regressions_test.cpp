// Inputs found by the fuzzers that once crashed or hung the converter, made
// again here in code.
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace hardening_test
