// SPDX-License-Identifier: Apache-2.0
// One file through the program: console text, row order, outputs that are
// complete or absent, time stamps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <tiffio.h>

#include "pipeline_support.h"

namespace pipeline_test {
namespace {

// Runs the converter on small generated files in a scratch folder and checks what its user sees:
// exit status, console text and the files left behind. Parameterized cases vary the picture width
// and verbosity, the TIFF size, and the output format for undecodable input. Further tests cover
// batches with failing files, output names taken by folders, and copied time stamps. The usual
// order is to write the inputs, call runTinctora with the folder's path, then read the outputs
// back and compare them with values worked out apart from that run.
struct ProgressCase {
  std::uint32_t width;
  const char* verbosity;
  const char* expectedOut;
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, StageMessagesAndOneDotPerHundredColumns) {
  const ProgressCase c = GetParam();
  JpegFixture f;
  f.width = c.width;
  // The height stays at three rows while the width varies, so the number of dots can follow only
  // from the width.
  f.height = 3;
  ScratchDir dir;
  writeFile(dir / "a.jpg", makeJpeg(f));
  const RunResult run = runTinctora({c.verbosity, "a.jpg"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string out = run.out;
  // What the colour engine prints before the file's line is not ours to check.
  const std::string fileLine = "\n\nProcessing 1 of 1: a.jpg -> a_fixed.jpg\n";
  const auto at = out.find(fileLine);
  // An empty expectation means complete silence, so the whole of standard output is compared, with
  // nothing cut off in front.
  if (*c.expectedOut == '\0') {
    EXPECT_EQ(out, "");
  } else {
    // Has to stop the test: npos plus the line's length would wrap to a small offset, and the
    // comparison would use the wrong text.
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at + fileLine.size()), c.expectedOut);
  }
}

// The dots are the width divided by 100, rounded up: 250 gives 3, 100 gives 1, 101 gives 2 and 1
// still gives 1. The pair 100 and 101 pins the place where a new dot starts.
INSTANTIATE_TEST_SUITE_P(
    WidthsAndVerbosities, Progress,
    ::testing::Values(
        ProgressCase{250, "-v3", "\nOpening input image...\nProcessing...\nSaving output file...\n\nFinished"},
        ProgressCase{100, "-v3", "\nOpening input image...\nProcessing.\nSaving output file...\n\nFinished"},
        ProgressCase{101, "-v3", "\nOpening input image...\nProcessing..\nSaving output file...\n\nFinished"},
        ProgressCase{1, "-v3", "\nOpening input image...\nProcessing.\nSaving output file...\n\nFinished"},
        ProgressCase{250, "-v1", "\n\nFinished"}, ProgressCase{250, "-v0", ""}));

// The parameterized tests are registered as WidthsAndVerbosities/Progress, so a plain TEST can use
// the suite name Progress without a clash of fixtures.
TEST(Progress, VerbosityTwoPrintsOnlyTheStagesAfterTheEngineLines) {
  JpegFixture f;
  f.width = 250;
  ScratchDir dir;
  writeFile(dir / "a.jpg", makeJpeg(f));
  const RunResult run = runTinctora({"-v2", "a.jpg"}, dir.path());
  const std::string stages = "\nOpening input image...\nProcessing...\nSaving output file...";
  // Guards the subtraction below, which would wrap for a shorter output. Comparing the tail also
  // shows that no "Finished" follows at this verbosity.
  ASSERT_GE(run.out.size(), stages.size());
  EXPECT_EQ(run.out.substr(run.out.size() - stages.size()), stages);
}

// Only row 0 is red and the rest are blue, so a flipped picture shows the red row at the bottom.
Rgb8 topRowColour(std::uint32_t, std::uint32_t y) { return y == 0 ? Rgb8{250, 20, 10} : Rgb8{10, 40, 200}; }

// The strip count is the height over the rows per strip, rounded up: 10 rows at 6 per strip give
// 2, 7 at 3 give 3, and 12 at 12 give exactly 1.
struct TiffCase {
  std::uint32_t width, height;
  std::uint32_t expectedRowsPerStrip, expectedStrips;
};

class TiffRows : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffRows, FirstStoredRowStaysTheTopRowInEveryOutput) {
  const TiffCase c = GetParam();
  ScratchDir dir;
  writeRgbTiff(dir / "t.tif", c.width, c.height, topRowColour);
  const Rgb8 top = convertWithBuiltInSpaces(Rgb8{250, 20, 10});
  const Rgb8 rest = convertWithBuiltInSpaces(Rgb8{10, 40, 200});
  // If both colours converted to the same value, the pixel checks below would pass for any row
  // order.
  ASSERT_NE(top, rest);

  ASSERT_EQ(runTinctora({"-a1", "t.tif"}, dir.path()).status, 0);
  const Picture bmp = readBmp(dir / "t_fixed.bmp");
  ASSERT_EQ(bmp.width, c.width);
  ASSERT_EQ(bmp.height, c.height);
  // BMP files commonly store the bottom row first, so this format is the likeliest to come out
  // upside down.
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x) EXPECT_EQ(bmp.at(x, y), y == 0 ? top : rest) << x << "," << y;

  ASSERT_EQ(runTinctora({"-a2", "t.tif"}, dir.path()).status, 0);
  TIFF* tif = TIFFOpen((dir / "t_fixed.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  // TIFFGetField leaves its argument alone when it finds no value. None of the expected values is
  // zero, so a tag without a value fails its check.
  std::uint32_t rowsPerStrip = 0;
  std::uint16_t orientation = 0, samples = 0, bits = 0, photometric = 0, compression = 0, planar = 0;
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
  EXPECT_EQ(rowsPerStrip, c.expectedRowsPerStrip);
  EXPECT_EQ(TIFFNumberOfStrips(tif), c.expectedStrips);
  EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
  std::vector<unsigned char> row(TIFFScanlineSize(tif));
  for (std::uint32_t y = 0; y < c.height; ++y) {
    // Scanlines come in stored order whatever the orientation tag says; with ORIENTATION_TOPLEFT
    // checked above, row 0 is the top of the picture.
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
    const Rgb8 expected = y == 0 ? top : rest;
    for (std::uint32_t x = 0; x < c.width; ++x)
      EXPECT_EQ((Rgb8{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), expected) << x << "," << y;
  }
  TIFFClose(tif);
}

// Rows per strip equal the row length in bytes, 3W.
INSTANTIATE_TEST_SUITE_P(Sizes, TiffRows,
                         ::testing::Values(TiffCase{4, 3, 12, 1}, TiffCase{4, 12, 12, 1}, TiffCase{2, 10, 6, 2},
                                           TiffCase{1, 7, 3, 3}));

// A file that is not JPEG data under a .jpg name.
const Bytes kNotJpeg = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0};

struct FormatCase {
  const char* option;
  const char* extension;
};

class DecoderError : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecoderError, FileIsSkippedWithoutOutputAndAnOldOutputStaysUntouched) {
  const FormatCase c = GetParam();
  ScratchDir dir;
  // The bad files differ in one point: bad.jpg has no earlier output and must not gain one, while
  // bad2.jpg has one that must survive. The good file comes last to show that the batch goes on.
  writeFile(dir / "bad.jpg", kNotJpeg);
  writeFile(dir / "bad2.jpg", kNotJpeg);
  writeFile(dir / "good.jpg", makeJpeg(JpegFixture{}));
  const std::string oldOutput = std::string("bad2_fixed") + c.extension;
  writeFile(dir / oldOutput, Bytes{'o', 'l', 'd'});
  const RunResult run = runTinctora({c.option, "-e", "bad.jpg", "bad2.jpg", "good.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Not a JPEG file: starts with 0x47 0x49\nbad.jpg: Not a JPEG file: starts with 0x47 0x49 - skipped\n"
            "Not a JPEG file: starts with 0x47 0x49\nbad2.jpg: Not a JPEG file: starts with 0x47 0x49 - skipped\n"
            "\n2 of 3 files failed\n  bad.jpg\n  bad2.jpg\n");
  EXPECT_NE(run.out.find("\n\nFinished"), std::string::npos);
  // An exact list also rules out leftover temporary files. The names stand in byte order, where
  // '.' comes before '2' and '_'.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.jpg", "bad2.jpg", oldOutput, "good.jpg",
                                                     std::string("good_fixed") + c.extension}));
  EXPECT_EQ(readFile(dir / oldOutput), (Bytes{'o', 'l', 'd'}));
}

INSTANTIATE_TEST_SUITE_P(Outputs, DecoderError,
                         ::testing::Values(FormatCase{"-a0", ".jpg"}, FormatCase{"-a1", ".bmp"},
                                           FormatCase{"-a2", ".tif"}));

TEST(FileFailures, MissingInputFailsAndLaterFilesAreConverted) {
  ScratchDir dir;
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  const RunResult run = runTinctora({"x.jpg", "later.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  // The system's text for the error has to survive until the second message, although the first
  // one is printed in between.
  EXPECT_EQ(run.err, "Error: \n\nCan't open input file: x.jpg\n\nx.jpg: No such file or directory - skipped\n"
                     "\n1 of 2 files failed\n  x.jpg\n");
  EXPECT_NE(run.out.find("Finished"), std::string::npos);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"later.jpg", "later_fixed.jpg"}));
}

TEST(FileFailures, OutputNameTakenByAFolderFailsTheFileForJpegAndTiff) {
  for (const char* ext : {"jpg", "tif"}) {
    ScratchDir dir;
    // The input lies in a subfolder, so the test also shows that the output belongs beside its
    // input and that messages keep the "in/" prefix.
    fs::create_directory(dir / "in");
    writeFile(dir / "in" / "a.jpg", makeJpeg(JpegFixture{}));
    // A folder under the output's name cannot be replaced by a file.
    const std::string output = std::string("a_fixed.") + ext;
    fs::create_directory(dir / "in" / output);
    // The first letter of the extension picks the format: "jpg" runs with -a0 and "tif" with -a2.
    const RunResult run = runTinctora({ext[0] == 'j' ? "-a0" : "-a2", "in/a.jpg"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: \n\nCan't open output file: in/" + output + "\n\nin/" + output +
                           ": Is a directory - skipped\n\n1 of 1 files failed\n  in/a.jpg\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "in")) names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", output}));
  }
}

timespec modificationTime(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mtim;
}

TEST(TimeStamps, DashECopiesTheInputTimesForEveryOutputFormat) {
  ScratchDir dir;
  writeFile(dir / "a.jpg", makeJpeg(JpegFixture{}));
  writeRgbTiff(dir / "b.tif", 20, 10, gradient);
  // Access time comes first and modification time second, as utimensat takes them. They differ in
  // both seconds and nanoseconds, so swapped times or a lost fraction would show.
  const timespec times[2] = {{1000000000, 5}, {999999999, 123456789}};
  for (const char* name : {"a.jpg", "b.tif"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    // Read-only inputs make sure that copying the times asks for no write access to them. The
    // chmod moves only the change time, not the two times just set.
    chmod((dir / name).c_str(), 0444);
  }
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    const RunResult run = runTinctora({"-e", format, "a.jpg", "b.tif"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  // Reading an input may move its access time; the output gets the time the
  // input has when the output is done.
  for (const char* output : {"a_fixed.jpg", "a_fixed.bmp", "a_fixed.tif", "b_fixed.jpg", "b_fixed.bmp", "b_fixed.tif"}) {
    struct stat in {}, out {};
    ASSERT_EQ(stat((dir / (output[0] == 'a' ? "a.jpg" : "b.tif")).c_str(), &in), 0);
    ASSERT_EQ(stat((dir / output).c_str(), &out), 0) << output;
    // Reading does not move the modification time, so it can be compared with the value set above,
    // down to the nanosecond.
    EXPECT_EQ(out.st_mtim.tv_sec, times[1].tv_sec) << output;
    EXPECT_EQ(out.st_mtim.tv_nsec, times[1].tv_nsec) << output;
    EXPECT_EQ(out.st_atim.tv_sec, in.st_atim.tv_sec) << output;
    EXPECT_EQ(out.st_atim.tv_nsec, in.st_atim.tv_nsec) << output;
  }
  // Without -e the output carries the time of its writing.
  ASSERT_EQ(runTinctora({"a.jpg"}, dir.path()).status, 0);
  // This run replaces the a_fixed.jpg that got the old time from the -e run. That time lies in
  // 2001, so the time of a present run cannot equal it.
  EXPECT_NE(modificationTime(dir / "a_fixed.jpg").tv_sec, times[1].tv_sec);
}

}  // namespace
}  // namespace pipeline_test

namespace pipeline_test {
namespace {

// Four different failures stand between two good files: a missing name, foreign data under .jpg, a
// folder, and plain text under .tif. The first output must outlast them and the last must still be
// made.
TEST(FileFailures, EachKindOfBadFileInTheMiddleFailsAloneAndTheBatchGoesOn) {
  ScratchDir dir;
  writeFile(dir / "first.jpg", makeJpeg(JpegFixture{}));
  writeFile(dir / "notjpeg.jpg", kNotJpeg);
  fs::create_directory(dir / "folder.jpg");
  writeFile(dir / "words.tif", Bytes{'w', 'o', 'r', 'd', 's'});
  writeFile(dir / "last.jpg", makeJpeg(JpegFixture{}));
  const RunResult run =
      runTinctora({"first.jpg", "missing.jpg", "notjpeg.jpg", "folder.jpg", "words.tif", "last.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  // The reasons are searched for one by one, because other message lines may stand between them.
  EXPECT_NE(run.err.find("missing.jpg: No such file or directory - skipped\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("notjpeg.jpg: Not a JPEG file: starts with 0x47 0x49 - skipped\n"), std::string::npos);
  EXPECT_NE(run.err.find("folder.jpg: not a regular file - skipped\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("words.tif: not a TIFF file that can be read - skipped\n"), std::string::npos) << run.err;
  const std::string closing = "4 of 6 files failed\n  missing.jpg\n  notjpeg.jpg\n  folder.jpg\n  words.tif\n";
  // The min keeps the start at 0 when the error text is shorter than the summary, where the
  // subtraction would wrap and substr would throw. Comparing the tail makes the summary the last
  // thing printed.
  EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), closing.size())), closing);
  EXPECT_NE(run.out.find("\n\nFinished"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "first_fixed.jpg"));
  EXPECT_TRUE(fs::exists(dir / "last_fixed.jpg"));
}

}  // namespace
}  // namespace pipeline_test
