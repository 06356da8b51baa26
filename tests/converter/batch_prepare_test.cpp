// SPDX-License-Identifier: Apache-2.0
// Which files the batch helpers make ahead, and which they leave to the run;
// what the libraries say about a file made ahead comes out at its turn.
// (That the run's outcome is the same either way is checked by the batch
// comparisons with the whole-image pipeline.)
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch_prepare.h"
#include "convert_file.h"
#include "worker_pool.h"
#include "cli.h"
#include "pipeline_support.h"

namespace {

using namespace pipeline_test;

// A JPEG cut in half: libjpeg warns "Premature end of JPEG file" while the
// rows are read and makes up the rest.
Bytes truncatedJpeg() {
  JpegFixture fixture;
  fixture.width = 90;
  fixture.height = 40;
  Bytes jpeg = makeJpeg(fixture);
  jpeg.resize(jpeg.size() / 2);
  return jpeg;
}

// A plain TIFF whose directory holds a tag libtiff does not know (the
// planar configuration's entry renumbered; contiguous is the default): libtiff
// warns while it reads the header, and reads the picture as before.
void writeTiffWithUnknownTag(const fs::path& path) {
  writeRgbTiff(path, 30, 20, gradient);
  Bytes tiff = readFile(path);
  ASSERT_EQ(tiff[0], 'I') << "a little-endian TIFF";
  const std::size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<std::size_t>(tiff[7]) << 24;
  const unsigned count = tiff[ifd] | tiff[ifd + 1] << 8;
  bool renumbered = false;
  for (unsigned e = 0; e < count; ++e) {
    unsigned char* entry = &tiff[ifd + 2 + 12 * e];
    if ((entry[0] | entry[1] << 8) == TIFFTAG_PLANARCONFIG) {
      entry[0] = 0xE8;  // 65000
      entry[1] = 0xFD;
      renumbered = true;
    }
  }
  ASSERT_TRUE(renumbered);
  writeFile(path, tiff);
}

class BatchPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) < 2)
      GTEST_SKIP() << "the helpers only run with two usable cores";
    options_ = RunOptions{};
    options_.verbosity = 0;
    setUpParameters(engineSettingsFromOptions(options_), standardEngineMessages(), in_, out_);
    conversion_ = std::make_unique<ColorConversion>(in_, out_, options_.pushFactor);
  }

  // take() for every file, as the run calls it; true where a file was made.
  std::vector<bool> madeAhead(const std::vector<std::string>& files) {
    options_.fileArgs = files;
    std::vector<FileJob> jobs;
    for (std::size_t i = 0; i < files.size(); ++i) jobs.push_back(fileJobFor(options_, i));
    PipelineSettings settings = pipelineSettingsFromOptions(options_);
    WorkerPool workers(BatchPreparer::threadsFor(jobs.size()));
    settings.workers = &workers;
    const Console console(options_.verbosity);
    InputConversions conversions(*conversion_, false);
    BatchPreparer preparer(jobs, settings, conversions, console);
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
  Bytes commentAfterScan = ordinary;
  const Bytes comment = {0xFF, 0xFE, 0x00, 0x03, 'x'};
  commentAfterScan.insert(commentAfterScan.end() - 2, comment.begin(), comment.end());
  writeFile(dir_ / "ordinary.jpg", ordinary);
  writeFile(dir_ / "truncated.jpg", truncatedJpeg());
  writeFile(dir_ / "comment.jpg", commentAfterScan);
  writeRgbTiff(dir_ / "picture.tif", 20, 10, gradient);
  TiffFixture tiled;
  tiled.width = tiled.height = 40;
  tiled.tileWidth = tiled.tileLength = 16;
  tiled.compression = COMPRESSION_LZW;
  writeTiff(dir_ / "tiled.tif", tiled);
  TiffFixture broken;  // libtiff has something to say while the picture is read: read whole
  broken.compression = COMPRESSION_LZW;
  writeTiff(dir_ / "broken.tif", broken);
  spoilTiffStrip(dir_ / "broken.tif", 1);
  const std::vector<std::string> files = {(dir_ / "ordinary.jpg").string(), (dir_ / "truncated.jpg").string(),
                                          (dir_ / "comment.jpg").string(), (dir_ / "picture.tif").string(),
                                          (dir_ / "missing.jpg").string(), (dir_ / "tiled.tif").string(),
                                          (dir_ / "broken.tif").string(), (dir_ / "ordinary.jpg").string()};
  EXPECT_EQ(madeAhead(files), (std::vector<bool>{true, false, false, true, false, true, true, true}));
  // The outputs made ahead and not adopted are gone with the helpers.
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"broken.tif", "comment.jpg", "ordinary.jpg", "picture.tif",
                                                      "tiled.tif", "truncated.jpg"}));

  // A marker after the scan is nothing to a BMP or a TIFF, and the decoder's
  // warning about the truncated file is kept for its turn.
  options_.outputFormat = FORMAT_BMP;
  EXPECT_EQ(madeAhead(files), (std::vector<bool>{true, true, true, true, false, true, true, true})) << "BMP output";
  options_.outputFormat = FORMAT_TIFF;
  EXPECT_EQ(madeAhead(files), (std::vector<bool>{true, true, true, true, false, true, true, true})) << "TIFF output";
  options_.outputFormat = FORMAT_JPEG;
  options_.verbosity = MSG_JPEGINFO;
  EXPECT_EQ(madeAhead(files), std::vector<bool>(files.size(), false)) << "the JPEG parameter report";
  options_.verbosity = 0;
  EXPECT_EQ(madeAhead({files[0]}), std::vector<bool>{false}) << "a single file";
}

// A file whose libraries speak while a helper makes it is kept, not made
// again: the words are recorded at their stage, for the file's turn.
TEST_F(BatchPreparation, LibrariesSpeakingAreRecordedNotRedone) {
  writeFile(dir_ / "ordinary.jpg", makeJpeg(JpegFixture{}));
  writeFile(dir_ / "truncated.jpg", truncatedJpeg());
  writeTiffWithUnknownTag(dir_ / "tagged.tif");
  TiffFixture broken;  // libtiff speaks while the picture is read
  broken.compression = COMPRESSION_LZW;
  writeTiff(dir_ / "broken.tif", broken);
  spoilTiffStrip(dir_ / "broken.tif", 1);
  options_.fileArgs = {(dir_ / "ordinary.jpg").string(), (dir_ / "truncated.jpg").string(),
                       (dir_ / "tagged.tif").string(), (dir_ / "broken.tif").string()};
  for (int format : {FORMAT_JPEG, FORMAT_BMP, FORMAT_TIFF}) {
    options_.outputFormat = format;
    std::vector<FileJob> jobs;
    for (std::size_t i = 0; i < options_.fileArgs.size(); ++i) jobs.push_back(fileJobFor(options_, i));
    PipelineSettings settings = pipelineSettingsFromOptions(options_);
    WorkerPool workers(BatchPreparer::threadsFor(jobs.size()));
    settings.workers = &workers;
    const Console console(options_.verbosity);
    InputConversions conversions(*conversion_, false);
    BatchPreparer preparer(jobs, settings, conversions, console);
    ASSERT_NE(preparer.take(0), nullptr) << format;
    const std::unique_ptr<PreparedFile> truncated = preparer.take(1);
    if (format == FORMAT_JPEG) {
      // A JPEG made from a JPEG in bands needs the file's end in place (see
      // jpegStreamingApplies): the run makes this one the whole-image way.
      EXPECT_EQ(truncated, nullptr);
    } else {
      ASSERT_NE(truncated, nullptr) << format;
      EXPECT_EQ(truncated->header.text(), "") << format;
      EXPECT_EQ(truncated->reading.text(), "Premature end of JPEG file\n") << format;
    }
    const std::unique_ptr<PreparedFile> tagged = preparer.take(2);
    ASSERT_NE(tagged, nullptr) << format;
    EXPECT_EQ(tagged->header.text(),
              "TIFFReadDirectory: Warning, Unknown field with tag 65000 (0xfde8) encountered.\n")
        << format;
    EXPECT_TRUE(tagged->reading.empty() && tagged->finishing.empty()) << format;
    // Read whole, as the run reads it: the damage counted, libtiff's words
    // about the bad strip kept for the file's turn.
    const std::unique_ptr<PreparedFile> damaged = preparer.take(3);
    ASSERT_NE(damaged, nullptr) << format;
    EXPECT_TRUE(damaged->header.empty()) << format;
    EXPECT_NE(damaged->reading.text().find("Using code not yet in table."), std::string::npos)
        << damaged->reading.text();
    EXPECT_NE(damaged->damage, "") << format;
  }
}

// The same batch run with the helpers and without (the plain pipeline makes
// every file on the run's thread): the same console text, in the same order,
// and the same outputs.
TEST_F(BatchPreparation, RecordedWordsComeOutAtTheFilesTurn) {
  writeFile(dir_ / "a.jpg", makeJpeg(JpegFixture{}));
  writeFile(dir_ / "truncated.jpg", truncatedJpeg());
  writeTiffWithUnknownTag(dir_ / "tagged.tif");
  writeFile(dir_ / "z.jpg", makeJpeg(JpegFixture{}));
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    const std::vector<std::string> args = {"-v7", format, "a.jpg", "truncated.jpg", "tagged.tif", "z.jpg"};
    const RunResult helped = runTinctora(args, dir_.path());
    std::vector<Bytes> helpedOutputs;
    for (const std::string& name : dir_.entries())
      if (name.find("_fixed") != std::string::npos) {
        helpedOutputs.push_back(readFile(dir_ / name));
        fs::remove(dir_ / name);
      }
    setenv("TINCTORA_PLAIN_PIPELINE", "1", 1);
    const RunResult plain = runTinctora(args, dir_.path());
    unsetenv("TINCTORA_PLAIN_PIPELINE");
    std::vector<Bytes> plainOutputs;
    for (const std::string& name : dir_.entries())
      if (name.find("_fixed") != std::string::npos) {
        plainOutputs.push_back(readFile(dir_ / name));
        fs::remove(dir_ / name);
      }
    EXPECT_EQ(helped.status, 0) << format;
    EXPECT_EQ(helped.status, plain.status) << format;
    EXPECT_EQ(helped.out, plain.out) << format;
    EXPECT_EQ(helped.err, plain.err) << format;
    EXPECT_EQ(helpedOutputs.size(), 4u) << format;
    EXPECT_TRUE(helpedOutputs == plainOutputs) << format;
    EXPECT_NE(helped.err.find("Premature end of JPEG file\n"), std::string::npos) << helped.err;
    EXPECT_NE(helped.err.find("Unknown field with tag 65000"), std::string::npos) << helped.err;
  }
}

// A console's standard error text, kept for the test.
class ErrorText final : public ConsoleSink {
 public:
  void out(std::string_view) override {}
  void err(std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_ += text;
  }
  std::string text() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

std::atomic<int> processWideCalls{0};
void countProcessWideCall(const char*, const char*, va_list) { ++processWideCalls; }

// Two files converted at once on two threads, each with its own console:
// every word of a file's libraries reaches that file's console, and only
// that one; libtiff's process-wide handlers hear nothing.
TEST_F(BatchPreparation, EachFilesWordsReachItsOwnConsoleOnly) {
  writeFile(dir_ / "truncated.jpg", truncatedJpeg());
  writeTiffWithUnknownTag(dir_ / "tagged.tif");
  TiffFixture broken;
  broken.compression = COMPRESSION_LZW;
  writeTiff(dir_ / "broken.tif", broken);
  spoilTiffStrip(dir_ / "broken.tif", 1);
  struct Case {
    const char* first;
    const char* second;
    const char* firstSays;
    const char* secondSays;
  };
  const Case cases[] = {
      {"tagged.tif", "truncated.jpg", "TIFFReadDirectory: Warning, Unknown field with tag 65000",
       "Premature end of JPEG file\n"},
      {"broken.tif", "tagged.tif", ": Using code not yet in table.\n",
       "TIFFReadDirectory: Warning, Unknown field with tag 65000"},
  };
  const TIFFErrorHandler error = TIFFSetErrorHandler(countProcessWideCall);
  const TIFFErrorHandler warning = TIFFSetWarningHandler(countProcessWideCall);
  for (int format : {FORMAT_JPEG, FORMAT_BMP, FORMAT_TIFF}) {
    options_.outputFormat = format;
    for (const Case& c : cases) {
      options_.fileArgs = {(dir_ / c.first).string(), (dir_ / c.second).string()};
      const PipelineSettings settings = pipelineSettingsFromOptions(options_);
      ErrorText firstText, secondText;
      const Console firstConsole(0, &firstText), secondConsole(0, &secondText);
      std::thread other([&] { convertFile(fileJobFor(options_, 1), settings, *conversion_, secondConsole); });
      convertFile(fileJobFor(options_, 0), settings, *conversion_, firstConsole);
      other.join();
      const std::string first = firstText.text(), second = secondText.text();
      EXPECT_NE(first.find(c.firstSays), std::string::npos) << format << " " << c.first << ": " << first;
      EXPECT_EQ(first.find(c.secondSays), std::string::npos) << format << " " << c.first << ": " << first;
      EXPECT_NE(second.find(c.secondSays), std::string::npos) << format << " " << c.second << ": " << second;
      EXPECT_EQ(second.find(c.firstSays), std::string::npos) << format << " " << c.second << ": " << second;
    }
  }
  TIFFSetErrorHandler(error);
  TIFFSetWarningHandler(warning);
  EXPECT_EQ(processWideCalls.load(), 0);
}

// A TIFF with a strip libtiff cannot decode, made ahead and read whole
// there: the same console text, outcome and output as the run makes with
// the helpers off (the plain pipeline reads every picture whole).
TEST_F(BatchPreparation, DamagedTiffMadeAheadSaysWhatTheRunSays) {
  writeFile(dir_ / "a.jpg", makeJpeg(JpegFixture{}));
  TiffFixture broken;
  broken.compression = COMPRESSION_LZW;
  writeTiff(dir_ / "broken.tif", broken);
  spoilTiffStrip(dir_ / "broken.tif", 1);
  writeFile(dir_ / "z.jpg", makeJpeg(JpegFixture{}));
  const auto outputs = [&] {
    std::vector<Bytes> made;
    for (const std::string& name : dir_.entries())
      if (name.find("_fixed") != std::string::npos) {
        made.push_back(readFile(dir_ / name));
        fs::remove(dir_ / name);
      }
    return made;
  };
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    const std::vector<std::string> args = {"-v7", format, "a.jpg", "broken.tif", "z.jpg"};
    const RunResult helped = runTinctora(args, dir_.path());
    const std::vector<Bytes> helpedOutputs = outputs();
    setenv("TINCTORA_PLAIN_PIPELINE", "1", 1);
    const RunResult plain = runTinctora(args, dir_.path());
    unsetenv("TINCTORA_PLAIN_PIPELINE");
    const std::vector<Bytes> plainOutputs = outputs();
    EXPECT_NE(helped.status, 0) << format << ": a damaged input fails the run";
    EXPECT_EQ(helped.status, plain.status) << format;
    EXPECT_EQ(helped.out, plain.out) << format;
    EXPECT_EQ(helped.err, plain.err) << format;
    EXPECT_EQ(helpedOutputs.size(), 3u) << format;
    EXPECT_TRUE(helpedOutputs == plainOutputs) << format;
    EXPECT_NE(helped.err.find(": Using code not yet in table.\n"), std::string::npos) << helped.err;
  }
}

}  // namespace
