// SPDX-License-Identifier: Apache-2.0
// A batch never writes an output onto one of its own inputs or onto an
// output it wrote from another input, however the names lead there; and a
// disk that fills up while writing leaves no partial file and no damaged
// older one.
#include <gtest/gtest.h>

#include <unistd.h>

#include "hardening_support.h"

namespace hardening_test {
namespace {

Bytes jpegOf(std::uint32_t width, std::uint32_t height, int quality = 75, PixelFunction pixel = gradient) {
  JpegFixture fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.quality = quality;
  fixture.pixel = std::move(pixel);
  return makeJpeg(fixture);
}

// --- Outputs that lead back into the batch ---------------------------------

TEST(HardeningBatch, OutputThatIsALinkToTheInputIsNotWritten) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    ScratchDir dir;
    const Bytes photo = jpegOf(32, 24);
    writeFile(dir / "a.jpg", photo);
    if (symbolic)
      fs::create_symlink("a.jpg", dir / "a_fixed.jpg");
    else
      fs::create_hard_link(dir / "a.jpg", dir / "a_fixed.jpg");
    for (const char* format : {"-a0", "-a1", "-a2"}) {
      const std::string output = std::string("a_fixed") + (format[2] == '0' ? ".jpg" : format[2] == '1' ? ".bmp" : ".tif");
      if (output != "a_fixed.jpg") {
        if (symbolic)
          fs::create_symlink("a.jpg", dir / output);
        else
          fs::create_hard_link(dir / "a.jpg", dir / output);
      }
      const HostileRun run = runHostile({"-v1", format, "a.jpg"}, dir.path());
      EXPECT_EQ(run.status, 1) << format << run.err;
      EXPECT_EQ(run.err, "Skipping a.jpg: its output " + output + " is one of the input files\n" +
                             "\n1 of 1 files failed\n  a.jpg\n");
      EXPECT_TRUE(endsWith(run.out, "\nFinished"));
      EXPECT_EQ(readFile(dir / "a.jpg"), photo) << format;
      EXPECT_EQ(fs::is_symlink(dir / output), symbolic);
    }
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
  }
}

TEST(HardeningBatch, SuffixThatLeadsBackToTheInputIsNotWritten) {
  // "d/a" + "/../a" + ".jpg" names d/a.jpg itself once d/a is a folder.
  ScratchDir dir;
  fs::create_directories(dir / "d" / "a");
  const Bytes photo = jpegOf(16, 16);
  writeFile(dir / "d" / "a.jpg", photo);
  const HostileRun run = runHostile({"-v1", "-f/../a", "d/a.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Skipping d/a.jpg: its output d/a/../a.jpg is one of the input files\n"
                     "\n1 of 1 files failed\n  d/a.jpg\n");
  EXPECT_EQ(readFile(dir / "d" / "a.jpg"), photo);
}

TEST(HardeningBatch, LaterInputIsNotReplacedByAnEarlierOutput) {
  // A photo that happens to be called a_fixed.jpg is an input of this batch.
  ScratchDir dir;
  const Bytes first = jpegOf(16, 16);
  const Bytes second = jpegOf(20, 12);
  writeFile(dir / "a.jpg", first);
  writeFile(dir / "a_fixed.jpg", second);
  const HostileRun run = runHostile({"-v1", "a.jpg", "a_fixed.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Skipping a.jpg: its output a_fixed.jpg is one of the input files\n"
                     "\n1 of 2 files failed\n  a.jpg\n");
  EXPECT_EQ(readFile(dir / "a.jpg"), first);
  EXPECT_EQ(readFile(dir / "a_fixed.jpg"), second);
  EXPECT_EQ(decodeJpeg(dir / "a_fixed_fixed.jpg").width, 20u);
}

TEST(HardeningBatch, SecondInputWithTheSameOutputNameIsSkipped) {
  // a.jpg and a.tif both give a_fixed.jpg; the first one's output stays.
  ScratchDir dir;
  writeFile(dir / "a.jpg", jpegOf(16, 16));
  writeRgbTiff(dir / "a.tif", 40, 10, gradient);
  writeFile(dir / "b.jpeg", jpegOf(8, 8));
  const HostileRun run = runHostile({"-v1", "a.jpg", "a.tif", "b.jpeg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Skipping a.tif: its output a_fixed.jpg was written from another input file in this run\n"
                     "\n1 of 3 files failed\n  a.tif\n");
  EXPECT_EQ(decodeJpeg(dir / "a_fixed.jpg").width, 16u);
  EXPECT_EQ(decodeJpeg(dir / "b_fixed.jpg").width, 8u);
  EXPECT_TRUE(endsWith(run.out, "\nFinished"));
}

TEST(HardeningBatch, AnOlderFileOfTheOutputsNameIsStillReplaced) {
  // Only files of this run are protected: an output left by an earlier run
  // is replaced as before, also when an undecodable file named it first.
  ScratchDir dir;
  writeFile(dir / "a_fixed.jpg", Bytes{'o', 'l', 'd'});
  writeFile(dir / "a.jpeg", Bytes{'n', 'o', 'p', 'e'});
  writeFile(dir / "a.jpg", jpegOf(16, 8));
  const HostileRun run = runHostile({"-v1", "a.jpeg", "a.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "a.jpeg: Not a JPEG file: starts with 0x6e 0x6f - skipped")) << run.err;
  EXPECT_FALSE(contains(run.err, "Skipping")) << run.err;
  EXPECT_EQ(decodeJpeg(dir / "a_fixed.jpg").width, 16u);
}

// --- A full disk ----------------------------------------------------------

struct FullDiskCase {
  const char* format;
  const char* input;  // big.jpg or big.tif
  const char* output;
  int status;
  bool batchGoesOn;
  // The file at fault and the reason, as the writer's step handed them back
  // and the run lists them.
  const char* skipped;
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, LeavesNoPartialFileAndKeepsTheOlderOne) {
  const FullDiskCase& p = GetParam();
  ScratchDir dir;
  // Noise at quality 100 gives a JPEG far larger than the limit below.
  const Bytes big = jpegOf(256, 256, 100, [](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (x * y * 2246822519u);
    return Rgb8{static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h >> 16)};
  });
  writeFile(dir / "big.jpg", big);
  // The picture as a plain TIFF, read in bands as stored.
  const Picture picture = decodeJpeg(dir / "big.jpg");
  writeRgbTiff(dir / "big.tif", picture.width, picture.height,
               [&](std::uint32_t x, std::uint32_t y) { return picture.at(x, y); });
  const Bytes input = readFile(dir / p.input);
  const Bytes older{'o', 'l', 'd', 'e', 'r'};
  writeFile(dir / p.output, older);
  writeFile(dir / "tiny.jpg", jpegOf(2, 2));

  Conditions c;
  c.fileSizeLimit = 16 * 1024;
  const HostileRun run = runHostile({"-v1", p.format, p.input, "tiny.jpg"}, dir.path(), c);
  EXPECT_EQ(run.status, p.status) << run.err << run.out;
  EXPECT_EQ(readFile(dir / p.output), older);
  EXPECT_EQ(readFile(dir / p.input), input);
  EXPECT_TRUE(temporaryFiles(dir.path()).empty());
  const char* const endings[] = {".jpg", ".bmp", ".tif", ".png"};
  const std::string tinyOutput = std::string("tiny_fixed") + endings[p.format[2] - '0'];
  EXPECT_EQ(fs::exists(dir / tinyOutput), p.batchGoesOn);
  EXPECT_EQ(endsWith(run.out, "\nFinished"), p.batchGoesOn);
  EXPECT_TRUE(contains(run.err, std::string(p.skipped) + " - skipped\n")) << run.err;
  EXPECT_TRUE(endsWith(run.err, std::string("1 of 2 files failed\n  ") + p.input + "\n")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Hardening, FullDisk,
    // Each writer reports; the file fails and the batch goes on.
    // The JPEG encoder's own text is the reason, listed under the input.
    ::testing::Values(FullDiskCase{"-a0", "big.jpg", "big_fixed.jpg", 1, true,
                                   "big.jpg: Output file write error --- out of disk space?"},
                      FullDiskCase{"-a1", "big.jpg", "big_fixed.bmp", 1, true,
                                   "big_fixed.bmp: the output could not be written"},
                      FullDiskCase{"-a2", "big.jpg", "big_fixed.tif", 1, true,
                                   "big_fixed.tif: the output could not be written"},
                      FullDiskCase{"-a0", "big.tif", "big_fixed.jpg", 1, true,
                                   "big.tif: Output file write error --- out of disk space?"},
                      FullDiskCase{"-a1", "big.tif", "big_fixed.bmp", 1, true,
                                   "big_fixed.bmp: the output could not be written"},
                      FullDiskCase{"-a2", "big.tif", "big_fixed.tif", 1, true,
                                   "big_fixed.tif: the output could not be written"},
                      // The PNG's header chunks fit; its compressed data does not.
                      FullDiskCase{"-a3", "big.jpg", "big_fixed.png", 1, true, "big_fixed.png: File too large"},
                      FullDiskCase{"-a3", "big.tif", "big_fixed.png", 1, true, "big_fixed.png: File too large"}),
    [](const auto& info) { return std::string("Format") + std::to_string(info.index); });

TEST(HardeningFullDisk, FileSizeLimitSignalEndsTheRunWithoutLeavingAFile) {
  // Under a shell's "ulimit -f" the write past the limit raises SIGXFSZ,
  // which ends the process; the temporary file goes with it.
  ScratchDir dir;
  writeFile(dir / "big.jpg", jpegOf(256, 256, 100, [](std::uint32_t x, std::uint32_t y) {
              const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (x * y * 2246822519u);
              return Rgb8{static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8),
                          static_cast<unsigned char>(h >> 16)};
            }));
  for (const char* format : {"-a0", "-a1", "-a2", "-a3"}) {
    Conditions c;
    c.fileSizeLimit = 16 * 1024;
    c.ignoreFileSizeSignal = false;
    const HostileRun run = runHostile({"-v0", format, "big.jpg"}, dir.path(), c);
    EXPECT_EQ(run.status, -SIGXFSZ) << format;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.jpg"}) << format;
  }
}

}  // namespace
}  // namespace hardening_test
