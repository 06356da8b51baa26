// SPDX-License-Identifier: Apache-2.0
// The fast pipeline (rows on both cores, JPEG to JPEG in overlapping bands)
// against the whole-image pipeline (TINCTORA_PLAIN_PIPELINE=1): the same
// files, bytes, console text in the same order, exit status and time stamps,
// for real photos made by others and for fixtures made here.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "hardening_support.h"
#include "stream_checks.h"
#include "pipeline_support.h"
#include "process_runner_test_util.h"

#include <tiffio.h>

namespace {

using namespace pipeline_test;

struct Outcome {
  tinctora_test::ProcessResult merged;  // standard output and error through one pipe
  std::vector<std::string> files;
  std::vector<Bytes> contents;
  std::vector<long long> mtimes;
};

// Every file the run left in `dir` (a temporary one left behind would show).
void collectFiles(const ScratchDir& dir, Outcome& o) {
  o.files = dir.entries();
  for (const std::string& name : o.files) {
    o.contents.push_back(readFile(dir / name));
    struct stat st {};
    stat((dir / name).c_str(), &st);
    o.mtimes.push_back(static_cast<long long>(st.st_mtim.tv_sec));
  }
}

// Runs tinctora on a copy of `input` in a fresh folder.
Outcome runOn(const fs::path& input, const std::vector<std::string>& options, bool plain) {
  ScratchDir dir;
  const fs::path copy = dir / input.filename().string();
  fs::copy_file(input, copy);
  fs::last_write_time(copy, fs::file_time_type(std::chrono::seconds(1234567890)));
  if (plain)
    setenv("TINCTORA_PLAIN_PIPELINE", "1", 1);
  else
    unsetenv("TINCTORA_PLAIN_PIPELINE");
  std::vector<std::string> args = options;
  args.push_back(input.filename().string());
  Outcome o;
  o.merged = tinctora_test::runProcess(TINCTORA_EXE, args, dir.path().string(), true);
  unsetenv("TINCTORA_PLAIN_PIPELINE");
  collectFiles(dir, o);
  return o;
}

void expectSameOutcome(const fs::path& input, const std::vector<std::string>& options) {
  const Outcome plain = runOn(input, options, true);
  const Outcome fast = runOn(input, options, false);
  std::string what = input.filename().string();
  for (const std::string& o : options) what += " " + o;
  EXPECT_EQ(fast.merged.status, plain.merged.status) << what;
  EXPECT_EQ(fast.merged.out, plain.merged.out) << what;
  ASSERT_EQ(fast.files, plain.files) << what;
  for (std::size_t i = 0; i < plain.files.size(); ++i) {
    EXPECT_TRUE(fast.contents[i] == plain.contents[i]) << what << ": " << plain.files[i] << " differs";
    EXPECT_EQ(fast.mtimes[i], plain.mtimes[i]) << what << ": time stamp of " << plain.files[i];
  }
}

const std::vector<std::vector<std::string>> kOutputFormats = {{"-a0", "-e"}, {"-a1", "-e"}, {"-a2", "-e"}};

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FastPipelineOnTestData : public ::testing::TestWithParam<const char*> {};

TEST_P(FastPipelineOnTestData, SameOutcomeAsWholeImagePipeline) {
  if (!haveTestData()) GTEST_SKIP() << "no test images in " << TINCTORA_TESTDATA_DIR;
  for (const fs::path& file : filesIn(testData(GetParam()))) {
    for (const auto& options : kOutputFormats) expectSameOutcome(file, options);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, FastPipelineOnTestData, ::testing::Values("jpeg", "tiff", "bad"));

// A JPEG with `segment` (a whole marker segment) put just before its EOI.
Bytes withTrailingSegment(Bytes file, const Bytes& segment) {
  file.insert(file.end() - 2, segment.begin(), segment.end());
  return file;
}

struct FixtureCase {
  const char* name;
  std::vector<std::string> options;
  std::function<Bytes()> make;
  const char* extension = ".jpg";
};

Rgb8 noisy(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u);
  return {static_cast<unsigned char>((x * 3 + (h & 15)) & 255), static_cast<unsigned char>((y * 5 + (h >> 4 & 15)) & 255),
          static_cast<unsigned char>(((x + y) * 2 + (h >> 8 & 15)) & 255)};
}

JpegFixture picture(std::uint32_t width, std::uint32_t height, PixelFunction pixel = noisy) {
  JpegFixture f;
  f.width = width;
  f.height = height;
  f.pixel = std::move(pixel);
  return f;
}

template <typename Change>
JpegFixture pictureWith(std::uint32_t width, std::uint32_t height, Change change) {
  JpegFixture f = picture(width, height);
  change(f);
  return f;
}

Bytes exifLike() {
  const std::string text = "Exif\0\0MM\0*\0\0\0\x08\0\0";
  return Bytes(text.begin(), text.end());
}

const std::vector<FixtureCase>& fixtureCases() {
  static const std::vector<FixtureCase> cases = {
      // Several bands, a height that is not a multiple of one, 3 dots.
      {"manyBands", {}, [] { return makeJpeg(pictureWith(250, 203, [](JpegFixture& f) { f.quality = 90; })); }},
      {"manyBandsAllOutputs", {"-a2", "-v15"},
       [] { return makeJpeg(pictureWith(250, 203, [](JpegFixture& f) { f.quality = 90; })); }},
      {"pushAndSaturation", {"-pp1", "-sr1.4", "-sg1.4", "-sb1.4", "-bm1.3"},
       [] { return makeJpeg(picture(301, 97)); }},
      {"quality80", {"-q80"}, [] { return makeJpeg(pictureWith(130, 130, [](JpegFixture& f) { f.lumaH = f.lumaV = 1; })); }},
      {"onePixel", {}, [] { return makeJpeg(picture(1, 1, gradient)); }},
      {"oneRow", {}, [] { return makeJpeg(picture(517, 1)); }},
      {"exifFirstWithComment", {"-e"},
       [] {
         return makeJpeg(pictureWith(160, 120, [](JpegFixture& f) {
           f.jfif = false;
           f.markers = {{JPEG_APP0 + 1, exifLike()}, {JPEG_COM, Bytes{'h', 'i'}}};
         }));
       }},
      // A comment after the image data: the whole-image copy of the markers
      // cannot see it; the fast pipeline must not either.
      {"commentAfterScan", {},
       [] {
         return withTrailingSegment(makeJpeg(picture(200, 150)),
                                    {0xFF, 0xFE, 0x00, 0x05, 'e', 'n', 'd'});
       }},
      // Cut short: decoder warnings on standard error, rows filled in.
      {"truncated", {},
       [] {
         Bytes b = makeJpeg(picture(256, 256));
         b.resize(b.size() * 2 / 3);
         return b;
       }},
      // Grayscale without -q: the encoder refuses the colour space after
      // the whole picture has been read; the run ends with status -1.
      {"grayscaleEncoderError", {}, [] { return makeJpeg(pictureWith(120, 100, [](JpegFixture& f) { f.grayscale = true; })); }},
      {"grayscaleWithQuality", {"-q90"}, [] { return makeJpeg(pictureWith(120, 100, [](JpegFixture& f) { f.grayscale = true; })); }},
      {"notAJpeg", {}, [] { return Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}; }},
  };
  return cases;
}

TEST(FastPipelineOnFixtures, SameOutcomeAsWholeImagePipeline) {
  for (const FixtureCase& c : fixtureCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path input = dir / (std::string(c.name) + c.extension);
    writeFile(input, c.make());
    for (const auto& format : kOutputFormats) {
      std::vector<std::string> options = c.options;
      options.insert(options.end(), format.begin(), format.end());
      expectSameOutcome(input, options);
    }
  }
}

TEST(FastPipelineOnFixtures, TiffInputs) {
  ScratchDir dir;
  writeRgbTiff(dir / "picture.tif", 333, 121, noisy);
  writeRgbTiff(dir / "tiny.tif", 1, 2, gradient);
  // More than the streaming writer's 1 MB buffer: the one output strip is
  // written in several pieces.
  writeRgbTiff(dir / "large.tif", 700, 600, noisy);
  for (const char* name : {"picture.tif", "tiny.tif", "large.tif"})
    for (const auto& format : kOutputFormats) expectSameOutcome(dir / name, format);
}

// Read in bands through libtiff's RGBA reader.
TEST(FastPipelineOnFixtures, TiffInputsOfEveryLayout) {
  for (const NamedTiff& layout : tiffLayouts()) {
    SCOPED_TRACE(layout.name);
    ScratchDir dir;
    const fs::path input = dir / (std::string(layout.name) + ".tif");
    writeTiff(input, layout.fixture);
    for (const auto& format : kOutputFormats) expectSameOutcome(input, format);
  }
}

// A strip that cannot be decoded: libtiff's messages, and the pixels the
// whole-image reader leaves where that strip would have gone, come out as
// the whole-image way gives them.
TEST(FastPipelineOnFixtures, TiffInputWithABrokenStrip) {
  TiffFixture f;
  f.width = 120;
  f.height = 150;
  f.compression = COMPRESSION_LZW;
  for (std::uint32_t strip : {0u, 9u, 18u}) {
    SCOPED_TRACE(strip);
    ScratchDir dir;
    writeTiff(dir / "broken.tif", f);
    spoilTiffStrip(dir / "broken.tif", strip);
    for (const auto& format : kOutputFormats) {
      std::vector<std::string> options = format;
      options.push_back("-v15");
      expectSameOutcome(dir / "broken.tif", options);
    }
  }
}

// ---------------------------------------------------------------------------
// Batches: files made ahead on helper threads must leave the run exactly as
// one file after another leaves it.

struct BatchFile {
  std::string name;
  Bytes content;
};

// How a batch is run: the plain pipeline, the fast one, or the fast one on
// one core (no helpers).
enum class BatchRun { Plain, Fast, FastOnOneCore };

Outcome runBatch(const std::vector<BatchFile>& files, const std::vector<std::string>& options, BatchRun run) {
  ScratchDir dir;
  std::vector<std::string> args = options;
  if (run == BatchRun::FastOnOneCore) args.insert(args.begin(), {"-c", "0", TINCTORA_EXE});
  for (const BatchFile& f : files) {
    if (!f.content.empty()) {  // an empty one names no file
      writeFile(dir / f.name, f.content);
      fs::last_write_time(dir / f.name, fs::file_time_type(std::chrono::seconds(1234567890)));
    }
    args.push_back(f.name);
  }
  if (run == BatchRun::Plain)
    setenv("TINCTORA_PLAIN_PIPELINE", "1", 1);
  else
    unsetenv("TINCTORA_PLAIN_PIPELINE");
  Outcome o;
  const std::string program = run == BatchRun::FastOnOneCore ? "/usr/bin/taskset" : TINCTORA_EXE;
  o.merged = tinctora_test::runProcess(program, args, dir.path().string(), true);
  unsetenv("TINCTORA_PLAIN_PIPELINE");
  collectFiles(dir, o);
  return o;
}

void expectSameBatchOutcome(const std::vector<BatchFile>& files, const std::vector<std::string>& options,
                            BatchRun reference = BatchRun::Plain) {
  const Outcome plain = runBatch(files, options, reference);
  const Outcome fast = runBatch(files, options, BatchRun::Fast);
  std::string what = reference == BatchRun::Plain ? "" : "one core: ";
  for (const std::string& o : options) what += o + " ";
  // Without -e an output's time is the time it was written.
  const bool timesCopied = std::find(options.begin(), options.end(), "-e") != options.end();
  EXPECT_EQ(fast.merged.status, plain.merged.status) << what;
  EXPECT_EQ(fast.merged.out, plain.merged.out) << what;
  ASSERT_EQ(fast.files, plain.files) << what;
  for (std::size_t i = 0; i < plain.files.size(); ++i) {
    EXPECT_TRUE(fast.contents[i] == plain.contents[i]) << what << ": " << plain.files[i] << " differs";
    if (timesCopied) {
      EXPECT_EQ(fast.mtimes[i], plain.mtimes[i]) << what << ": time stamp of " << plain.files[i];
    }
  }
}

std::vector<BatchFile> mixedBatch() {
  Bytes truncated = makeJpeg(picture(256, 256));
  truncated.resize(truncated.size() * 2 / 3);
  ScratchDir tiffDir;
  writeRgbTiff(tiffDir / "t.tif", 90, 70, noisy);
  return {
      {"a01.jpg", makeJpeg(pictureWith(250, 203, [](JpegFixture& f) { f.quality = 90; }))},
      {"a02.jpg", truncated},  // decoder warnings: made again at its turn
      {"a03.tif", readFile(tiffDir / "t.tif")},
      {"a04.jpg", withTrailingSegment(makeJpeg(picture(200, 150)), {0xFF, 0xFE, 0x00, 0x05, 'e', 'n', 'd'})},
      {"a05.jpg", makeJpeg(pictureWith(160, 120, [](JpegFixture& f) {
         f.jfif = false;
         f.markers = {{JPEG_APP0 + 1, exifLike()}, {JPEG_COM, Bytes{'h', 'i'}}};
       }))},
      {"a06.jpg", Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}},
      {"a07.jpg", makeJpeg(picture(1, 1, gradient))},
      {"a08.jpg", makeJpeg(pictureWith(130, 130, [](JpegFixture& f) { f.lumaH = f.lumaV = 1; }))},
      {"a09.jpg", makeJpeg(picture(517, 33))},
      {"a10.jpg", makeJpeg(picture(64, 48))},
  };
}

TEST(FastPipelineBatches, SameOutcomeAsOneFileAfterAnother) {
  const std::vector<BatchFile> files = mixedBatch();
  for (const auto& options : std::vector<std::vector<std::string>>{
           {}, {"-v15", "-e"}, {"-v0"}, {"-q80", "-pp1.5"}, {"-a1"}, {"-a2", "-e"}})
    expectSameBatchOutcome(files, options);
}

// TIFF inputs of several layouts, a strip libtiff cannot decode (it speaks:
// made again at its turn) and JPEG inputs, into every output format. The
// console text is also that of the same pipeline on one core, where no
// helper runs.
TEST(FastPipelineBatches, TiffBatches) {
  std::vector<BatchFile> files;
  ScratchDir tiffDir;
  int n = 0;
  for (const NamedTiff& layout : tiffLayouts()) {
    const std::string name = "t" + std::to_string(10 + n++) + ".tif";
    writeTiff(tiffDir / name, layout.fixture);
    files.push_back({name, readFile(tiffDir / name)});
  }
  TiffFixture broken;
  broken.width = 120;
  broken.height = 150;
  broken.compression = COMPRESSION_LZW;
  writeTiff(tiffDir / "broken.tif", broken);
  spoilTiffStrip(tiffDir / "broken.tif", 9);
  files.insert(files.begin() + 2, {"t01.tif", readFile(tiffDir / "broken.tif")});
  writeRgbTiff(tiffDir / "plain.tif", 300, 200, noisy);
  files.insert(files.begin() + 4, {"t02.tif", readFile(tiffDir / "plain.tif")});
  files.insert(files.begin() + 1, {"j01.jpg", makeJpeg(picture(250, 203))});
  files.push_back({"j02.jpg", makeJpeg(picture(64, 48))});
  for (const auto& options : std::vector<std::vector<std::string>>{{"-v15", "-e"}, {"-a1", "-e"}, {"-a2", "-e"}}) {
    expectSameBatchOutcome(files, options);
    expectSameBatchOutcome(files, options, BatchRun::FastOnOneCore);
  }
}

// Odd files in the middle of a batch: a grayscale input (converted as
// colour, never made ahead) and a file argument that names nothing
// (skipped); the files made ahead around them come out as one file after
// another gives them.
TEST(FastPipelineBatches, OddFilesInTheMiddle) {
  std::vector<BatchFile> files = mixedBatch();
  files.insert(files.begin() + 4,
               {"a04b.jpg", makeJpeg(pictureWith(120, 100, [](JpegFixture& f) { f.grayscale = true; }))});
  expectSameBatchOutcome(files, {"-e"});
  files.insert(files.begin() + 2, {"a01b.jpg", {}});
  expectSameBatchOutcome(files, {"-e"});
}

// A run ended in the middle (the front end's Stop sends SIGTERM) while the
// helpers hold files made ahead of their turn: the files before are finished
// exactly as a whole run finishes them, the text is the start of that run's
// text, and the file under way and those made ahead vanish without a trace.
TEST(FastPipelineBatches, RunEndingInTheMiddle) {
  std::vector<BatchFile> files;
  for (const char* name : {"a01.jpg", "a02.jpg", "a03.jpg"}) files.push_back({name, makeJpeg(picture(256, 192))});
  // Long enough to make that the signal comes while it is under way.
  files.push_back({"a04.jpg", makeJpeg(picture(4000, 3000))});
  for (const char* name : {"a05.jpg", "a06.jpg", "a07.jpg", "a08.jpg"})
    files.push_back({name, makeJpeg(picture(1200, 900))});
  std::vector<std::string> args = {"-e"};
  const auto writeBatch = [&](const ScratchDir& dir) {
    for (const BatchFile& f : files) {
      writeFile(dir / f.name, f.content);
      fs::last_write_time(dir / f.name, fs::file_time_type(std::chrono::seconds(1234567890)));
    }
  };
  for (const BatchFile& f : files) args.push_back(f.name);

  ScratchDir whole;
  writeBatch(whole);
  setenv("TINCTORA_PLAIN_PIPELINE", "1", 1);
  const hardening_test::HostileRun reference = hardening_test::runHostile(args, whole.path());
  unsetenv("TINCTORA_PLAIN_PIPELINE");
  ASSERT_EQ(reference.status, 0) << reference.err;

  ScratchDir ended;
  writeBatch(ended);
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const bool helpersRun = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 2;
  const std::size_t wanted = helpersRun ? 2 : 1;
  std::size_t underWay = 0;
  bool sent = false;
  std::chrono::steady_clock::time_point thirdDone{};
  hardening_test::Conditions c;
  c.whileRunning = [&](pid_t pid) {
    if (!fs::exists(ended / "a03_fixed.jpg")) return false;
    const auto now = std::chrono::steady_clock::now();
    if (thirdDone == std::chrono::steady_clock::time_point{}) thirdDone = now;
    underWay = hardening_test::temporaryFiles(ended.path()).size();
    // Two at once: the file at its turn and one made ahead; only the one at
    // its turn where no helper runs (one usable core), or after a while.
    if (underWay < wanted && !(underWay == 1 && now - thirdDone > std::chrono::seconds(2))) return false;
    kill(pid, SIGTERM);
    sent = true;
    return true;
  };
  const hardening_test::HostileRun run = hardening_test::runHostile(args, ended.path(), c);
  ASSERT_TRUE(sent) << "the run ended before it could be interrupted";
  EXPECT_EQ(run.status, -SIGTERM) << run.err;
  EXPECT_TRUE(hardening_test::temporaryFiles(ended.path()).empty());
  EXPECT_EQ(reference.out.compare(0, run.out.size(), run.out), 0) << run.out;
  EXPECT_EQ(reference.err.compare(0, run.err.size(), run.err), 0) << run.err;
  EXPECT_NE(run.out.find("Processing 4 of 8"), std::string::npos) << run.out;
  // The outputs there are those of the first files, each as the whole run made it.
  std::size_t finished = 0;
  for (const BatchFile& f : files) {
    const std::string output = f.name.substr(0, 3) + "_fixed.jpg";
    if (!fs::exists(ended / output)) break;
    EXPECT_TRUE(readFile(ended / output) == readFile(whole / output)) << output;
    ++finished;
  }
  EXPECT_GE(finished, 3u);
  std::vector<std::string> expected;
  for (const BatchFile& f : files) expected.push_back(f.name);
  for (std::size_t i = 0; i < finished; ++i) expected.push_back(files[i].name.substr(0, 3) + "_fixed.jpg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ended.entries(), expected) << "files made ahead are gone";
  if (underWay < 2) std::printf("note: no file was made ahead when the run ended (one usable core?)\n");
}

// The streaming path must really be taken where it may be, or the
// comparisons above would prove little.
class StreamingChoice : public ::testing::Test {
 protected:
  bool applies(const Bytes& file, int verbosity, const PipelineSettings& settings = {}) {
    ScratchDir dir;
    writeFile(dir / "in.jpg", file);
    std::FILE* in = std::fopen((dir / "in.jpg").c_str(), "rb");
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const bool result = jpegStreamingApplies(&cinfo, in, settings, Console(verbosity));
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return result;
  }
};

TEST_F(StreamingChoice, OnlyWhereTheResultCannotChange) {
  const Bytes ordinary = makeJpeg(picture(64, 64, gradient));
  EXPECT_TRUE(applies(ordinary, 3));
  EXPECT_FALSE(applies(ordinary, 8 | 3)) << "the JPEG parameter report is printed by the whole-image order";
  EXPECT_FALSE(applies(withTrailingSegment(ordinary, {0xFF, 0xFE, 0x00, 0x03, 'x'}), 3));
  EXPECT_TRUE(applies(withTrailingSegment(ordinary, {0xFF, 0xFF}), 3)) << "fill bytes before EOI";
  Bytes truncated = ordinary;
  truncated.resize(truncated.size() - 2);
  EXPECT_FALSE(applies(truncated, 3)) << "no end-of-image marker";
  PipelineSettings plain;
  plain.plainPipeline = true;
  EXPECT_FALSE(applies(ordinary, 3, plain));
}

TEST(StreamingChoiceTiff, OnlyPlainUncompressedRgbStrips) {
  ScratchDir dir;
  writeRgbTiff(dir / "plain.tif", 40, 30, noisy);
  auto applies = [&](const fs::path& path, const PipelineSettings& settings = {}) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    const bool result = tiffStreamingApplies(tif, settings);
    TIFFClose(tif);
    return result;
  };
  EXPECT_TRUE(applies(dir / "plain.tif"));
  PipelineSettings plain;
  plain.plainPipeline = true;
  EXPECT_FALSE(applies(dir / "plain.tif", plain));
  // The same file cut short: its strip no longer lies inside the file.
  fs::copy_file(dir / "plain.tif", dir / "cut.tif");
  fs::resize_file(dir / "cut.tif", 8 + 40 * 30 * 3 / 2);
  if (TIFF* tif = TIFFOpen((dir / "cut.tif").c_str(), "r")) {  // the directory may be gone with the cut
    EXPECT_FALSE(tiffStreamingApplies(tif, PipelineSettings{}));
    TIFFClose(tif);
  }
  if (haveTestData()) {
    // LZW-compressed, tiled, 16-bit and palette files take the whole-image way.
    const TIFFErrorHandler error = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler warning = TIFFSetWarningHandler(nullptr);
    int streamed = 0, total = 0;
    for (const fs::path& file : filesIn(testData("tiff"))) {
      if (TIFF* tif = TIFFOpen(file.c_str(), "r")) {
        streamed += tiffStreamingApplies(tif, PipelineSettings{});
        ++total;
        TIFFClose(tif);
      }
    }
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    EXPECT_GT(streamed, 0) << "the uncompressed RGB strips are streamed";
    EXPECT_LT(streamed, total);
  }
}

}  // namespace
