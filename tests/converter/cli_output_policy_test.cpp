// SPDX-License-Identifier: Apache-2.0
// Where outputs go (--output-folder) and what an output name that is already
// taken gets (--if-exists): the program run as a process, and the decision
// against a file that appears after it was made.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "convert_file.h"
#include "output_plan.h"
#include "pipeline_support.h"

namespace pipeline_test {
namespace {

std::string text(const fs::path& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

bool isJpeg(const fs::path& path) {
  const Bytes b = readFile(path);
  return b.size() > 2 && b[0] == 0xFF && b[1] == 0xD8;
}

void writeText(const fs::path& path, const std::string& content) {
  writeFile(path, Bytes(content.begin(), content.end()));
}

// Three inputs; "taken" puts older files under b's output name and its first
// numbered name. Several files, so that helpers make some of them ahead.
struct PolicyCase {
  const char* name;
  std::vector<std::string> options;
  bool taken;
  // What lies under each name afterwards: "jpeg" for a new output, "old" /
  // "older" for the untouched files, "" for nothing.
  std::string bFixed, bFixed1, bFixed2;
  std::string bLine;  // b's line on standard output
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

const std::string kProcessingB = "\nProcessing 2 of 3: b.jpg -> b_fixed.jpg\n";

const std::vector<PolicyCase> kPolicyCases = {
    {"DefaultFree", {}, false, "jpeg", "", "", kProcessingB},
    {"DefaultTaken", {}, true, "jpeg", "older", "", kProcessingB},
    {"OverwriteTaken", {"--if-exists=overwrite"}, true, "jpeg", "older", "", kProcessingB},
    {"SkipFree", {"--if-exists=skip"}, false, "jpeg", "", "", kProcessingB},
    {"SkipTaken", {"--if-exists", "skip"}, true, "old", "older", "",
     "\nSkipping 2 of 3: b.jpg (its output b_fixed.jpg exists)\n"},
    {"UniqueFree", {"--if-exists=unique"}, false, "jpeg", "", "", kProcessingB},
    {"UniqueTaken", {"--if-exists=unique"}, true, "old", "older", "jpeg",
     "\nProcessing 2 of 3: b.jpg -> b_fixed-2.jpg\n"},
};

class IfExistsTest : public testing::TestWithParam<PolicyCase> {};

TEST_P(IfExistsTest, TakenNamesGetWhatWasAskedAndNoFailure) {
  const PolicyCase& c = GetParam();
  ScratchDir dir;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(dir / name, makeJpeg({}));
  if (c.taken) {
    writeText(dir / "b_fixed.jpg", "old");
    writeText(dir / "b_fixed-1.jpg", "older");
  }
  std::vector<std::string> args = {"-v1", "a.jpg", "b.jpg", "c.jpg"};
  args.insert(args.begin(), c.options.begin(), c.options.end());
  const RunResult r = runTinctora(args, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(c.bLine), std::string::npos) << r.out;
  EXPECT_TRUE(isJpeg(dir / "a_fixed.jpg"));
  EXPECT_TRUE(isJpeg(dir / "c_fixed.jpg"));
  const auto expect = [&](const char* name, const std::string& want) {
    SCOPED_TRACE(name);
    if (want.empty())
      EXPECT_FALSE(fs::exists(dir / name));
    else if (want == "jpeg")
      EXPECT_TRUE(isJpeg(dir / name));
    else
      EXPECT_EQ(text(dir / name), want);
  };
  expect("b_fixed.jpg", c.bFixed);
  expect("b_fixed-1.jpg", c.bFixed1);
  expect("b_fixed-2.jpg", c.bFixed2);
  // Nothing else: no temporary file left behind.
  EXPECT_EQ(dir.entries().size(), 6u + (c.taken ? 1u : 0u) + (c.bFixed2.empty() ? 0u : 1u));
}

INSTANTIATE_TEST_SUITE_P(Program, IfExistsTest, testing::ValuesIn(kPolicyCases),
                         [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

// A skip is a file message: silent at -v0, and never in the failure count.
TEST(IfExists, SkipIsQuietBelowFileMessagesAndCountsNoFailure) {
  ScratchDir dir;
  writeFile(dir / "a.jpg", makeJpeg({}));
  writeText(dir / "a_fixed.jpg", "old");
  const RunResult quiet = runTinctora({"-v0", "--if-exists=skip", "a.jpg"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  // A file that fails still fails next to a skipped one, and only it is listed.
  const RunResult mixed = runTinctora({"-v1", "--if-exists=skip", "a.jpg", "broken.jpg"}, dir.path());
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("1 of 2 files failed\n  broken.jpg\n"), std::string::npos) << mixed.err;
  EXPECT_EQ(text(dir / "a_fixed.jpg"), "old");
}

// Two inputs with one output name get two outputs; names an earlier file of
// the batch will write count as taken.
TEST(IfExists, UniqueGivesInputsSharingANameAnOutputEach) {
  ScratchDir dir;
  writeFile(dir / "a.jpg", makeJpeg({}));
  writeRgbTiff(dir / "a.tif", 16, 8, gradient);
  const RunResult r = runTinctora({"-v1", "--if-exists=unique", "a.jpg", "a.tif"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Processing 2 of 2: a.tif -> a_fixed-1.jpg"), std::string::npos) << r.out;
  EXPECT_TRUE(isJpeg(dir / "a_fixed.jpg"));
  EXPECT_TRUE(isJpeg(dir / "a_fixed-1.jpg"));
}

// The numbered name goes before the format's extension, and any entry
// (a folder, a link leading nowhere) takes a name.
TEST(IfExists, UniqueStepsOverEveryKindOfEntry) {
  ScratchDir dir;
  writeRgbTiff(dir / "scan.tiff", 16, 8, gradient);
  fs::create_directory(dir / "scan_x.tif");
  fs::create_symlink("nowhere", dir / "scan_x-1.tif");
  const RunResult r = runTinctora({"-v1", "-a2", "-f_x", "--if-exists=unique", "scan.tiff"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("scan.tiff -> scan_x-2.tif"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "scan_x-2.tif"));
  EXPECT_TRUE(fs::is_symlink(dir / "scan_x-1.tif"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// Outputs into a folder of their own: the picture's name (its folder part
// dropped, a dot in it no matter), the suffix and the format's extension;
// the inputs' folder is only read.
TEST(OutputFolder, TakesEveryOutputUnderItsOwnName) {
  ScratchDir dir;
  fs::create_directories(dir / "card.2001");
  fs::create_directory(dir / "out");
  writeFile(dir / "card.2001" / "a.jpg", makeJpeg({}));
  writeRgbTiff(dir / "card.2001" / "b.tif", 16, 8, gradient);
  chmod((dir / "card.2001").c_str(), 0555);
  const RunResult r =
      runTinctora({"-v1", "-a2", "--output-folder", "out/", "card.2001/a.jpg", "card.2001/b.tif"}, dir.path());
  chmod((dir / "card.2001").c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Processing 1 of 2: card.2001/a.jpg -> out/a_fixed.tif\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "a_fixed.tif"));
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "b_fixed.tif"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "card.2001"), fs::directory_iterator()), 2);
}

struct FolderFault {
  const char* name;
  std::string folder;
  std::string error;
};

void PrintTo(const FolderFault& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class OutputFolderFaultTest : public testing::TestWithParam<FolderFault> {};

// A folder that cannot take the outputs ends the run before anything is
// read, written or created.
TEST_P(OutputFolderFaultTest, EndsTheRunBeforeAnyFile) {
  const FolderFault& c = GetParam();
  ScratchDir dir;
  writeFile(dir / "a.jpg", makeJpeg({}));
  writeText(dir / "plain", "not a folder");
  const RunResult r = runTinctora({"--output-folder=" + c.folder, "a.jpg"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: \n\n" + c.error + "\n\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.jpg", "plain"}));
}

INSTANTIATE_TEST_SUITE_P(Program, OutputFolderFaultTest,
                         testing::Values(FolderFault{"Missing", "archive", "Output folder archive does not exist"},
                                         FolderFault{"MissingParent", "no/archive",
                                                     "Output folder no/archive does not exist"},
                                         FolderFault{"NotAFolder", "plain", "Output folder plain is not a folder"}),
                         [](const testing::TestParamInfo<FolderFault>& info) { return info.param.name; });

// The decision is made once, before any file is written; a file that appears
// under the chosen name after it is never replaced: the conversion fails and
// the newcomer stays as it was.
TEST(IfExists, AFileThatAppearsAfterTheDecisionIsNeverReplaced) {
  for (const IfOutputExists policy : {IfOutputExists::Skip, IfOutputExists::Unique}) {
    for (const int format : {FORMAT_JPEG, FORMAT_BMP, FORMAT_TIFF}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(policy)) + "/" + std::to_string(format));
      ScratchDir dir;
      writeFile(dir / "a.jpg", makeJpeg({}));
      writeText(dir / "a_fixed.jpg", "old");
      RunOptions options;
      options.fileArgs = {(dir / "a.jpg").string(), (dir / "b.jpg").string()};
      options.outputFormat = format;
      options.ifOutputExists = policy;
      const std::vector<PlannedFile> plan = planOutputs(options);
      ASSERT_EQ(plan.size(), 2u);
      const PlannedFile& file = plan[policy == IfOutputExists::Skip ? 1 : 0];
      ASSERT_EQ(file.decision, OutputDecision::Write);
      ASSERT_EQ(file.job.existing, ExistingOutput::Keep);
      if (policy == IfOutputExists::Unique && format == FORMAT_JPEG) {
        EXPECT_EQ(file.job.outputName, (dir / "a_fixed-1.jpg").string());
      }

      FileJob job = file.job;
      if (policy == IfOutputExists::Skip) {  // b's input appears too, so that it can be converted
        writeFile(dir / "b.jpg", makeJpeg({}));
      }
      writeText(job.outputName, "newcomer");
      ColorSpace in, out;
      setUpParameters(engineSettingsFromOptions(options), standardEngineMessages(), in, out);
      const ColorConversion conversion(in, out, 0.0);
      PipelineSettings settings = pipelineSettingsFromOptions(options);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const FileOutcome outcome = convertFile(job, settings, conversion, Console(0));
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(outcome.result, FileResult::Skipped);
      // The BMP writer gives its own words for every failed commit.
      if (format != FORMAT_BMP) {
        EXPECT_NE(outcome.summary().find("File exists"), std::string::npos) << outcome.summary();
      }
      EXPECT_EQ(text(job.outputName), "newcomer");
      for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tinctora-"), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace pipeline_test
