// SPDX-License-Identifier: Apache-2.0
// Which files the batch helpers make ahead, and which they leave to the run.
// (That the run's outcome is the same either way is checked by the batch
// comparisons with the whole-image pipeline.)
#include <gtest/gtest.h>

#include <sched.h>

#include <memory>
#include <string>
#include <vector>

#include "batch_prepare.h"
#include "cli.h"
#include "pipeline_support.h"

namespace {

using namespace pipeline_test;

class BatchPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) < 2)
      GTEST_SKIP() << "the helpers only run with two usable cores";
    options_ = RunOptions{};
    options_.verbosity = 0;
    setUpParameters(engineSettingsFromOptions(options_), in_, out_);
    conversion_ = std::make_unique<ColorConversion>(in_, out_, options_.pushFactor);
  }

  // take() for every file, as the run calls it; true where a file was made.
  std::vector<bool> madeAhead(const std::vector<std::string>& files) {
    options_.fileArgs = files;
    std::vector<FileJob> jobs;
    for (std::size_t i = 0; i < files.size(); ++i) jobs.push_back(fileJobFor(options_, i));
    const PipelineSettings settings = pipelineSettingsFromOptions(options_);
    const Console console(options_.verbosity);
    BatchPreparer preparer(jobs, settings, *conversion_, console);
    std::vector<bool> made;
    for (int i = 0; i < static_cast<int>(files.size()); ++i) made.push_back(preparer.take(i) != nullptr);
    return made;
  }

  RunOptions options_;
  ColorSpace in_, out_;
  std::unique_ptr<ColorConversion> conversion_;
  ScratchDir dir_;
};

TEST_F(BatchPreparation, OnlySilentFiles) {
  JpegFixture fixture;
  fixture.width = 90;
  fixture.height = 40;
  const Bytes ordinary = makeJpeg(fixture);
  Bytes truncated = ordinary;
  truncated.resize(ordinary.size() / 2);
  Bytes commentAfterScan = ordinary;
  const Bytes comment = {0xFF, 0xFE, 0x00, 0x03, 'x'};
  commentAfterScan.insert(commentAfterScan.end() - 2, comment.begin(), comment.end());
  writeFile(dir_ / "ordinary.jpg", ordinary);
  writeFile(dir_ / "truncated.jpg", truncated);
  writeFile(dir_ / "comment.jpg", commentAfterScan);
  writeRgbTiff(dir_ / "picture.tif", 20, 10, gradient);
  TiffFixture tiled;
  tiled.width = tiled.height = 40;
  tiled.tileWidth = tiled.tileLength = 16;
  tiled.compression = COMPRESSION_LZW;
  writeTiff(dir_ / "tiled.tif", tiled);
  TiffFixture broken;  // libtiff has something to say
  broken.compression = COMPRESSION_LZW;
  writeTiff(dir_ / "broken.tif", broken);
  spoilTiffStrip(dir_ / "broken.tif", 1);
  const std::vector<std::string> files = {(dir_ / "ordinary.jpg").string(), (dir_ / "truncated.jpg").string(),
                                          (dir_ / "comment.jpg").string(), (dir_ / "picture.tif").string(),
                                          (dir_ / "missing.jpg").string(), (dir_ / "tiled.tif").string(),
                                          (dir_ / "broken.tif").string(), (dir_ / "ordinary.jpg").string()};
  EXPECT_EQ(madeAhead(files), (std::vector<bool>{true, false, false, true, false, true, false, true}));
  // The outputs made ahead and not adopted are gone with the helpers.
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"broken.tif", "comment.jpg", "ordinary.jpg", "picture.tif",
                                                      "tiled.tif", "truncated.jpg"}));

  // A marker after the scan is nothing to a BMP or a TIFF.
  options_.outputFormat = FORMAT_BMP;
  EXPECT_EQ(madeAhead(files), (std::vector<bool>{true, false, true, true, false, true, false, true})) << "BMP output";
  options_.outputFormat = FORMAT_TIFF;
  EXPECT_EQ(madeAhead(files), (std::vector<bool>{true, false, true, true, false, true, false, true})) << "TIFF output";
  options_.outputFormat = FORMAT_JPEG;
  options_.verbosity = MSG_JPEGINFO;
  EXPECT_EQ(madeAhead(files), std::vector<bool>(files.size(), false)) << "the JPEG parameter report";
  options_.verbosity = 0;
  EXPECT_EQ(madeAhead({files[0]}), std::vector<bool>{false}) << "a single file";
}

}  // namespace
