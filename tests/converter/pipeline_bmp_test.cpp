// SPDX-License-Identifier: Apache-2.0
// The BMP writer: header layout, row stride and order, failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "bitmap.h"
#include "output_file.h"
#include "pipeline_support.h"

namespace pipeline_test {
namespace {

struct StrideCase {
  unsigned width;
  std::uint32_t stride;
};

class BmpStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(BmpStride, RowsArePaddedToFourBytesWithZeros) {
  const StrideCase c = GetParam();
  EXPECT_EQ(bmpRowStride(c.width), c.stride);
  ScratchDir dir;
  const std::vector<unsigned char> pixels(3 * c.width * 2, 0x7F);
  ASSERT_EQ(write24BitBmpFile((dir / "s.bmp").c_str(), c.width, 2, pixels.data(), 0), 1);
  const Bytes file = readFile(dir / "s.bmp");
  ASSERT_EQ(file.size(), 54 + 2 * c.stride);
  for (int row = 0; row < 2; ++row) {
    for (std::uint32_t i = 0; i < c.stride; ++i)
      EXPECT_EQ(file[54 + row * c.stride + i], i < 3 * c.width ? 0x7F : 0) << "row " << row << " byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, BmpStride,
                         ::testing::Values(StrideCase{1, 4}, StrideCase{2, 8}, StrideCase{3, 12}, StrideCase{4, 12},
                                           StrideCase{5, 16}));

TEST(BmpWriter, TwoByTwoPictureMatchesTheFileLayoutByteForByte) {
  // Source rows bottom first: bottom row green, blue; top row red, white.
  const unsigned char source[] = {0, 255, 0, 0, 0, 255, 255, 0, 0, 255, 255, 255};
  const Bytes expected = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,            // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,          // size, width, height, planes, bits
      0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // compression, image size, resolution
      0, 0, 0, 0, 0, 0, 0, 0,                                    // colours
      0, 255, 0, 255, 0, 0, 0, 0,                                // bottom row, blue-green-red, 2 pad bytes
      0, 0, 255, 255, 255, 255, 0, 0,                            // top row starts with red as 0, 0, 255
  };
  ScratchDir dir;
  ASSERT_EQ(write24BitBmpFile((dir / "p.bmp").c_str(), 2, 2, source, 0), 1);
  EXPECT_EQ(readFile(dir / "p.bmp"), expected);

  // The flip flag takes the first source row as the top row.
  const unsigned char topFirst[] = {255, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255};
  ASSERT_EQ(write24BitBmpFile((dir / "f.bmp").c_str(), 2, 2, topFirst, 1), 1);
  EXPECT_EQ(readFile(dir / "f.bmp"), expected);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f.bmp", "p.bmp"}));
}

TEST(BmpWriter, MissingFolderIsReportedToTheCallerAndCreatesNothing) {
  ScratchDir dir;
  const std::string name = (dir / "no-such-folder" / "x.bmp").string();
  const unsigned char pixel[3] = {1, 2, 3};
  std::string messages;
  testing::internal::CaptureStdout();
  EXPECT_EQ(write24BitBmpFile(name.c_str(), 1, 1, pixel, 0, ExistingOutput::Replace, &messages), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the caller prints the text";
  EXPECT_EQ(messages, "Error opening file " + name + "\n");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(BmpWriter, PictureTooLargeForTheHeaderFieldsIsRefused) {
  ScratchDir dir;
  const unsigned char pixel[3] = {};
  std::string messages;
  // 3 * 65536 * 30000 bytes do not fit the 32-bit size fields; no data is read.
  EXPECT_EQ(write24BitBmpFile((dir / "big.bmp").c_str(), 65536, 30000, pixel, 0, ExistingOutput::Replace, &messages),
            0);
  EXPECT_EQ(messages, "Image too large for a BMP file\n");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(BmpWriter, ExistingFileIsReplacedWhole) {
  ScratchDir dir;
  writeFile(dir / "o.bmp", Bytes(500, 'x'));
  const unsigned char pixel[3] = {10, 20, 30};
  ASSERT_EQ(write24BitBmpFile((dir / "o.bmp").c_str(), 1, 1, pixel, 0), 1);
  const Bytes file = readFile(dir / "o.bmp");
  ASSERT_EQ(file.size(), 58u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{30, 20, 10, 0}));
}

}  // namespace
}  // namespace pipeline_test

namespace pipeline_test {
namespace {

// A sink whose file fails part-way through (the descriptor refuses the second
// band, as a disk that fills up does): it says so, and neither a partial file
// nor its temporary is left; an older file of the output's name is untouched.
TEST(BmpSinkFailure, AFailurePartWayLeavesNoPartialOutput) {
  ScratchDir dir;
  const Bytes older = {'o', 'l', 'd'};
  writeFile(dir / "out.bmp", older);
  std::string messages;
  {
    OutputFile output((dir / "out.bmp").string());
    BmpSink sink(output, 8, 4);
    ASSERT_FALSE(sink.failed());
    std::vector<unsigned char> row(3 * 8, 7);
    JSAMPROW rows[2] = {row.data(), row.data()};
    sink.write(rows, 0, 2);
    ASSERT_FALSE(sink.failed());
    const int readOnly = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(dup2(readOnly, sink.descriptor()), 0);
    close(readOnly);
    sink.write(rows, 2, 2);
    EXPECT_TRUE(sink.failed());
    EXPECT_FALSE(sink.close());
    messages = sink.messages();
  }
  EXPECT_EQ(messages, "Error writing bitmap data\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bmp"});
  EXPECT_EQ(readFile(dir / "out.bmp"), older);
}

}  // namespace
}  // namespace pipeline_test
