// SPDX-License-Identifier: Apache-2.0
// Inputs that ended a batch or came out wrong: grayscale JPEGs written as
// JPEG with their own coding, CMYK and YCCK JPEGs, TIFFs with unassociated
// alpha and TIFFs of several pages.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "picture_writers.h"
#include "pipeline_support.h"

namespace {

using namespace pipeline_test;

// A CMYK (or, with `ycck`, YCCK) JPEG of flat inks.
Bytes inkJpeg(bool ycck) {
  JpegWriting writing;
  writing.quality = 75;  // libjpeg's default tables
  writing.configure = [ycck](j_compress_ptr cinfo) {
    // The samples handed in are CMYK in both cases. jpeg_set_colorspace() then picks what the file
    // stores, so with `ycck` libjpeg itself converts them while writing.
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_CMYK;
    jpeg_set_colorspace(cinfo, ycck ? JCS_YCCK : JCS_CMYK);
  };
  // Four inks a pixel make 16 * 4 = 64 bytes a row, all 90.
  return jpegBytes(16, 16, [](std::uint32_t, unsigned char* row) { std::fill(row, row + 16 * 4, 90); }, writing);
}

// An 8-bit RGBA TIFF with unassociated alpha 64, and `pages` pages (each
// later page another colour).
void writeRgbaTiff(const fs::path& path, std::uint32_t width, std::uint32_t height, int pages) {
  std::vector<TiffPage> written(static_cast<std::size_t>(pages));
  for (int page = 0; page < pages; ++page) {
    TiffPage& p = written[static_cast<std::size_t>(page)];
    p.width = width;
    p.height = height;
    p.samples = 4;
    p.alphaSamples = 1;
    p.writing = {0, COMPRESSION_NONE, 0};  // libtiff's strip size, no Orientation tag
    // A file of one page carries no page mark, so the alpha test reads a plain single picture.
    p.markedAsPage = pages > 1;
    p.paint = [page](std::uint32_t x, std::uint32_t y, unsigned s) -> unsigned {
      // Only page 0 holds the gradient. A run that took a later page would fail the comparison
      // with gradientPicture().
      const Rgb8 c = page == 0 ? gradient(x, y) : Rgb8{10, 200, 30};
      // Sample 3 is the alpha, 64 everywhere. If a reader multiplied the colours by it, a stored
      // 200 would come out near 50, so the mistake shows clearly.
      return s == 0 ? c.r : s == 1 ? c.g : s == 2 ? c.b : 64;
    };
  }
  ASSERT_TRUE(writeTiff(path.c_str(), written));
}

// Pixels go in row by row from the top, so (x, y) lies at y * width + x. The vectors are compared
// whole, so this order matters.
Picture gradientPicture(std::uint32_t width, std::uint32_t height) {
  Picture p{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) p.pixels.push_back(gradient(x, y));
  return p;
}

// Both pipelines must give the same, so every case runs in each.
class AwkwardInputs : public ::testing::TestWithParam<const char*> {
 protected:
  // Set before the test body starts the program and removed afterwards, so the choice of pipeline
  // does not carry over into other tests of this process.
  void SetUp() override { setenv("TINCTORA_PLAIN_PIPELINE", GetParam(), 1); }
  void TearDown() override { unsetenv("TINCTORA_PLAIN_PIPELINE"); }
};

// The gray file has one component, while its output needs three. The test checks how the two
// chroma components are stored, where their table comes from, and that the pixels stay close to a
// direct conversion.
TEST_P(AwkwardInputs, GrayscaleJpegBecomesAColourJpegWithItsOwnLuminanceTable) {
  ScratchDir dir;
  JpegFixture gray;
  gray.grayscale = true;
  gray.quality = 60;
  writeFile(dir / "gray.jpg", makeJpeg(gray));
  writeFile(dir / "colour.jpg", makeJpeg(JpegFixture{}));
  const RunResult run = runTinctora({"-v1", "gray.jpg", "colour.jpg"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nNote: grayscale input written as a colour JPEG"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir / "colour_fixed.jpg"));

  const JpegLayout input = parseJpeg(readFile(dir / "gray.jpg"));
  const JpegLayout output = parseJpeg(readFile(dir / "gray_fixed.jpg"));
  // Stops the test here on a wrong count, before components 1 and 2 are indexed.
  ASSERT_EQ(output.components.size(), 3u);
  for (const JpegLayout::Component& c : output.components) {
    // Factors of 1 x 1 on every component mean that chroma is stored at full resolution.
    EXPECT_EQ(c.h, 1);
    EXPECT_EQ(c.v, 1);
  }
  EXPECT_EQ(output.components[0].table, 0);
  EXPECT_EQ(output.components[1].table, 1);
  EXPECT_EQ(output.tables[0], input.tables[0]);
  // At quality 60 both tables are the standard ones scaled alike.
  EXPECT_EQ(output.tables[0], scaledTable(kStdLuminanceTable, 60));
  // The gray input has no chroma table to copy, so this one must match its quality instead. By
  // libjpeg's rule quality 60 scales by 80 percent, so a standard entry of 17 becomes 14.
  EXPECT_EQ(output.tables[1], scaledTable(kStdChrominanceTable, 60));

  // The pixels: the gray picture converted, within what JPEG coding moves them.
  const Picture expected = convertWithBuiltInSpaces(decodeJpeg(dir / "gray.jpg"));
  // The expected picture starts from the decoded gray file, so the loss of its own coding is on
  // both sides and only the output's coding adds a difference.
  const Picture actual = decodeJpeg(dir / "gray_fixed.jpg");
  ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
    // Keeps the largest difference of a single channel: 97, 104, 100 against 100, 100, 100 gives
    // 4. One bad pixel is enough to fail, which an average could hide.
    worst = std::max({worst, std::abs(actual.pixels[i].r - expected.pixels[i].r),
                      std::abs(actual.pixels[i].g - expected.pixels[i].g),
                      std::abs(actual.pixels[i].b - expected.pixels[i].b)});
  }
  EXPECT_LE(worst, 12);
}

TEST_P(AwkwardInputs, CmykAndYcckJpegsAreRefusedByNameAndTheBatchGoesOn) {
  ScratchDir dir;
  writeFile(dir / "cmyk.jpg", inkJpeg(false));
  writeFile(dir / "ycck.jpg", inkJpeg(true));
  writeFile(dir / "photo.jpg", makeJpeg(JpegFixture{}));
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    const RunResult run = runTinctora({"-v0", format, "cmyk.jpg", "ycck.jpg", "photo.jpg"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.err;
    // The whole text is compared, so any extra word on standard error fails too. The summary
    // counts all three files, including the one that was converted.
    EXPECT_EQ(run.err,
              "cmyk.jpg: it is a CMYK JPEG; only RGB, YCbCr and grayscale JPEGs can be converted - skipped\n"
              "ycck.jpg: it is a YCCK JPEG; only RGB, YCbCr and grayscale JPEGs can be converted - skipped\n"
              "\n2 of 3 files failed\n  cmyk.jpg\n  ycck.jpg\n");
  }
  // The three formats leave three outputs of the photo side by side, as their extensions differ.
  // The refused files leave no output, not even an empty one.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cmyk.jpg", "photo.jpg", "photo_fixed.bmp", "photo_fixed.jpg",
                                                      "photo_fixed.tif", "ycck.jpg"}));
}

TEST_P(AwkwardInputs, UnassociatedAlphaTiffKeepsItsStoredColours) {
  ScratchDir dir;
  writeRgbaTiff(dir / "alpha.tif", 20, 12, 1);
  const RunResult run = runTinctora({"-v0", "-a1", "alpha.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // BMP stores the pixels without loss, so the comparison can be exact, unlike the JPEG test's
  // tolerance.
  EXPECT_EQ(readBmp(dir / "alpha_fixed.bmp").pixels, convertWithBuiltInSpaces(gradientPicture(20, 12)).pixels);
}

TEST_P(AwkwardInputs, MultiPageTiffConvertsTheFirstPageWithANote) {
  ScratchDir dir;
  writeRgbaTiff(dir / "pages.tif", 20, 12, 3);
  const RunResult run = runTinctora({"-v1", "-a1", "pages.tif"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nNote: pages.tif has 3 pages; only the first was converted"), std::string::npos)
      << run.out;
  // Equality with the gradient shows that page 0 was the one converted, which the note alone would
  // not prove.
  EXPECT_EQ(readBmp(dir / "pages_fixed.bmp").pixels, convertWithBuiltInSpaces(gradientPicture(20, 12)).pixels);
}

// The value is what SetUp() puts in the environment: "1" is reported as Plain and "0" as Fast, in
// place of gtest's plain index.
INSTANTIATE_TEST_SUITE_P(BothPipelines, AwkwardInputs, ::testing::Values("0", "1"),
                         [](const auto& info) { return std::string(info.param[0] == '1' ? "Plain" : "Fast"); });

}  // namespace
