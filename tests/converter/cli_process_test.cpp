// SPDX-License-Identifier: Apache-2.0
// The tinctora program run as a process: console text and exit status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "process_runner_test_util.h"

namespace {

using tinctora_test::ProcessResult;
using tinctora_test::readGolden;
using tinctora_test::runProcess;

// Each message starts with a line break and none ends with one, so this text joins directly to
// whatever follows, such as "\n\nFinished". It is expected at -v2, -v3 and the default verbosity,
// and absent at -v0 and -v1.
const std::string kEngineDefaults =
    "\nNo input color space file specified -- using defaults"
    "\nNo output color space file specified -- using defaults";

// Standard output and standard error come back apart. Tests that need the order between the two
// call runProcess with true as its fourth argument, which puts both into out.
ProcessResult run(const std::vector<std::string>& args, const std::string& workDir = {}) {
  return runProcess(TINCTORA_EXE, args, workDir);
}

struct ScreenRun {
  const char* name;
  std::vector<std::string> args;
  // Names a file in the golden folder that standard output must equal byte for byte, so a new
  // wording of a screen has to be made there too.
  const char* golden;
};

// Readable test names in CTest listings.
void PrintTo(const ScreenRun& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// Spellings that share a golden file are thereby shown to be synonyms. In the last row
// -imissing.txt alone would end the run with status 255, so usage text with status 0 shows that
// the screen option wins even from the last place.
const std::vector<ScreenRun> kScreenRuns = {
    {"NoArguments", {}, "usage.txt"},       {"Question", {"-?"}, "usage.txt"},
    {"SlashQuestion", {"/?"}, "usage.txt"}, {"LongHelp", {"--help"}, "usage.txt"},
    {"Version", {"-version"}, "version.txt"}, {"VersionUpper", {"-VERSION"}, "version.txt"},
    {"LongVersion", {"--version"}, "version.txt"}, {"Credits", {"-credits"}, "credits.txt"},
    // A screen ends the run before any file or colour space is looked at.
    {"UsageBeforeFiles", {"missing.jpg", "-imissing.txt", "-?"}, "usage.txt"},
};

class ScreenRunTest : public testing::TestWithParam<ScreenRun> {};

TEST_P(ScreenRunTest, PrintsScreenWithStatusZero) {
  const ProcessResult r = run(GetParam().args);
  EXPECT_EQ(r.out, readGolden(GetParam().golden));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Program, ScreenRunTest, testing::ValuesIn(kScreenRuns),
                         [](const testing::TestParamInfo<ScreenRun>& info) { return info.param.name; });

// Runs without file arguments: set-up, then only the final line.
struct PlainRun {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

void PrintTo(const PlainRun& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// The verbosity is a sum of message classes: 1 prints the closing line and 2 the engine's
// messages, so -v3 prints both, -v2 ends without "Finished" and -v0 prints nothing. The
// UnknownOption row, which gives no -v, expects the same output as -v3. A -p with two numbers
// falls short of the three a pixel test needs, so the ordinary closing line appears.
const std::vector<PlainRun> kPlainRuns = {
    {"DefaultVerbosity", {"-v3"}, kEngineDefaults + "\n\nFinished", ""},
    {"FilesClassOnly", {"-v1"}, "\n\nFinished", ""},
    {"Silent", {"-v0"}, "", ""},
    {"SlashOption", {"/v0"}, "", ""},
    {"ProgressClassOnly", {"-v2"}, kEngineDefaults, ""},
    {"UnknownOption", {"-x"}, kEngineDefaults + "\n\nFinished", "ignoring unknown option -x\n"},
    {"TwoNumbersNoTestMode", {"-p10,20", "-v1"}, "\n\nFinished", ""},
    {"IgnoredOptions", {"-credit", "-b5", "-d", "-v1"}, "\n\nFinished", ""},
};

class PlainRunTest : public testing::TestWithParam<PlainRun> {};

TEST_P(PlainRunTest, PrintsExpectedText) {
  const ProcessResult r = run(GetParam().args);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Program, PlainRunTest, testing::ValuesIn(kPlainRuns),
                         [](const testing::TestParamInfo<PlainRun>& info) { return info.param.name; });

TEST(PixelTestRun, EchoesLowEightBitsWhateverTheVerbosity) {
  // 300 is 256 + 44, so the echo shows 44. The converted values stay open, at one to three digits
  // each. regex_match has to cover the whole output, so one extra line fails the test.
  const std::regex line("\n\nRGB: 44,0,0 --> [0-9]{1,3},[0-9]{1,3},[0-9]{1,3}\n\n");
  const ProcessResult silent = run({"-v0", "-p300,0,0", "ignored.jpg"});
  EXPECT_TRUE(std::regex_match(silent.out, line)) << silent.out;
  EXPECT_EQ(silent.err, "");
  EXPECT_EQ(silent.status, 0);

  // The low eight bits of -1 are 255 and those of 256 are 0, while 7 stays as it is. rfind with
  // position 0 is the starts-with check used throughout these tests.
  const ProcessResult wrapped = run({"-v0", "-p-1,256,7"});
  EXPECT_EQ(wrapped.out.rfind("\n\nRGB: 255,0,7 --> ", 0), 0u) << wrapped.out;

  // At the default verbosity the engine's lines come first; no final line.
  const ProcessResult chatty = run({"-p300,0,0"});
  // This has to stop the test on failure: substr below throws when the output is shorter than the
  // prefix.
  ASSERT_EQ(chatty.out.rfind(kEngineDefaults, 0), 0u) << chatty.out;
  EXPECT_TRUE(std::regex_match(chatty.out.substr(kEngineDefaults.size()), line)) << chatty.out;
}

TEST(PixelTestRun, DiagnosticsComeBeforeTheResult) {
  const ProcessResult r = run({"-v7", "-p128,128,128"});
  EXPECT_EQ(r.status, 0);
  const auto input = r.out.find(" *** Input Color Space: Color Space Information ***");
  const auto output = r.out.find(" *** Output Color Space: Color Space Information ***");
  const auto result = r.out.find("\n\nRGB: 128,128,128 --> ");
  // These three stop the test because npos is the largest size_t, so a missing later text would
  // satisfy the EXPECT_LT that follows.
  ASSERT_NE(input, std::string::npos);
  ASSERT_NE(output, std::string::npos);
  ASSERT_NE(result, std::string::npos);
  EXPECT_LT(input, output);
  EXPECT_LT(output, result);
  EXPECT_EQ(r.out.find("Finished"), std::string::npos);
}

// A scratch working folder, removed afterwards.
class FolderRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so it needs a writable array, not a
    // string literal. Each test gets a new, empty folder of its own.
    char name[] = "/tmp/tinctora-run-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Directory order is unspecified, so tests compare the names themselves only where a single
  // entry is expected, and otherwise just count.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
  std::string dir_;
};

TEST_F(FolderRunTest, UnknownOutputFormatEndsBeforeAnythingIsTouched) {
  // One past the highest format, a negative number and the upper-case option letter. Neither the
  // file nor the pixel test on the same command line may start.
  for (const char* format : {"-a4", "-a-1", "-A99"}) {
    const ProcessResult r = run({format, "a.jpg", "-p1,2,3"}, dir_);
    const std::string number = std::string(format).substr(2);
    EXPECT_EQ(r.out, "") << format;
    EXPECT_EQ(r.err, "Error: \n\nUnknown output format " + number +
                         " (use -a0 for JPEG, -a1 for BMP, -a2 for TIFF or -a3 for PNG)\n\n")
        << format;
    EXPECT_EQ(r.status, 255) << format;
    EXPECT_TRUE(entries().empty()) << format;
  }
}

TEST_F(FolderRunTest, OptionValueThatIsNoNumberEndsBeforeAnythingIsTouched) {
  std::ofstream(dir_ + "/a.jpg") << "not looked at";
  const ProcessResult r = run({"a.jpg", "-gabc"}, dir_);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: \n\nOption -gabc needs a number, not \"abc\"\n\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(entries(), std::vector<std::string>{"a.jpg"});
}

TEST_F(FolderRunTest, OptionValueOutOfRangeWarnsAndTheRunGoesOn) {
  const ProcessResult r = run({"-q101", "-g3", "-v1"}, dir_);
  EXPECT_EQ(r.out, "\n\nFinished");
  EXPECT_EQ(r.err,
            "Warning: -q101 is outside the range 1-100 and is ignored\n"
            "Warning: -g3 is outside the range 0.5-2.0 (used as given)\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FolderRunTest, MissingParameterFileIsFatal) {
  const ProcessResult r = run({"-imissing.txt", "a.jpg"}, dir_);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Error: \n\n", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("Processing"), std::string::npos);
  EXPECT_TRUE(entries().empty());
}

TEST_F(FolderRunTest, UnusableParameterFileEndsBeforeAnyPictureIsTouched) {
  std::ofstream(dir_ + "/a.jpg") << "not looked at";
  std::ofstream(dir_ + "/empty.txt") << "";
  const ProcessResult r = run({"-v1", "-oempty.txt", "a.jpg"}, dir_);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: \n\nParameter file empty.txt cannot be used: the red primary (rXYZ) is missing\n\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(entries().size(), 2u);
}

// The output profile is made, and warned about, only when files will carry
// it: before the first file, as ever, but never in a run without files nor
// for BMP outputs.
TEST_F(FolderRunTest, OutputProfileWarningOnlyWhenAFileNeedsIt) {
  const std::string noProfile =
      "Warning: no ICC profile for the output colour space: the output space's tone curves leave the range 0 to 1\n";
  const std::string outside = "Warning: -g-1 is outside the range 0.5-2.0 (used as given)\n";
  // None of these runs writes a file that can carry a profile: no files, a two-number -p that
  // starts no pixel test, and a BMP output. The first element spells out its type because the type
  // of the whole list is deduced from it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-g-1", "-v1"}, {"-g-1", "-v0", "-p1,2"}, {"-g-1", "-v1", "-a1", "x.jpg"}}) {
    const ProcessResult r = run(args, dir_);
    EXPECT_EQ(r.err.rfind(outside, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("ICC"), std::string::npos) << r.err;
  }
  for (const char* format : {"-a0", "-a2"}) {
    const std::string output = std::string("x_fixed") + (format[2] == '0' ? ".jpg" : ".tif");
    // Both streams are merged here, so the prefix check also proves the order: option warning,
    // profile warning, then the first file. x.jpg does not exist, and the failure that follows is
    // left unchecked.
    const ProcessResult r = runProcess(TINCTORA_EXE, {"-g-1", "-v1", format, "x.jpg"}, dir_, true);
    EXPECT_EQ(r.out.rfind(outside + noProfile + "\n\nProcessing 1 of 1: x.jpg -> " + output + "\n", 0), 0u)
        << r.out;
  }
}

// An option's value is never a wildcard pattern, though a file matches it.
TEST_F(FolderRunTest, MaxPixelsValueIsNoPattern) {
  // The pattern "1?" matches this name. If it were expanded, the option would receive the valid
  // number 12 and the error quoting "1?" would not appear.
  std::ofstream(dir_ + "/12") << "";
  const ProcessResult r = run({"--max-pixels", "1?", "a.jpg"}, dir_);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: \n\nOption --max-pixels needs a whole number of pixels (0 for no limit), not \"1?\"\n\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(entries(), std::vector<std::string>{"12"});
}

const std::string kTypeWarning =
    "\n\n***Warning: Cannot determine file type from file extension \n"
    "(use .jpg or .tif as input).  Assuming that this is a JPEG file***";

TEST_F(FolderRunTest, MissingFilesFailAndTheBatchGoesOn) {
  const ProcessResult r = run({"x.bmp", "y.jpg"}, dir_);
  // The .bmp name gets the file type warning before its own Processing line, while y.jpg gets
  // none. Failed files give status 1, unlike the 255 of a run that ends during set-up.
  EXPECT_EQ(r.out, kEngineDefaults + kTypeWarning + "\n\nProcessing 1 of 2: x.bmp -> x_fixed.jpg\n" +
                       "\n\nProcessing 2 of 2: y.jpg -> y_fixed.jpg\n\n\nFinished");
  EXPECT_EQ(r.err,
            "Error: \n\nCan't open input file: x.bmp\n\nx.bmp: No such file or directory - skipped\n"
            "Error: \n\nCan't open input file: y.jpg\n\ny.jpg: No such file or directory - skipped\n"
            "\n2 of 2 files failed\n  x.bmp\n  y.jpg\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(FolderRunTest, StandardOutputIsFlushedBeforeEachError) {
  // Through a pipe, unflushed standard output would arrive after the error text.
  const ProcessResult r = runProcess(TINCTORA_EXE, {"-x", "-v1", "x.jpg"}, dir_, true);
  EXPECT_EQ(r.out,
            "ignoring unknown option -x\n"
            "\n\nProcessing 1 of 1: x.jpg -> x_fixed.jpg\n"
            "Error: \n\nCan't open input file: x.jpg\n\n"
            "x.jpg: No such file or directory - skipped\n"
            "\n\nFinished"
            "\n1 of 1 files failed\n  x.jpg\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(FolderRunTest, PatternsAreExpandedInOrderAndUnmatchedOnesKept) {
  // The files are created with b first, while the run must take a first, so the expected order is
  // that of the names and not of creation.
  for (const char* name : {"b.bmp", "a.bmp"}) std::ofstream(dir_ + "/" + name) << "";
  // Empty files are no JPEG data: each is skipped and the batch goes on.
  const ProcessResult r = run({"-v1", "*.bmp"}, dir_);
  EXPECT_EQ(r.out, kTypeWarning + "\n\nProcessing 1 of 2: a.bmp -> a_fixed.jpg\n" + kTypeWarning +
                       "\n\nProcessing 2 of 2: b.bmp -> b_fixed.jpg\n\n\nFinished");
  EXPECT_EQ(r.status, 1);

  // No name in the folder matches, so the pattern itself is treated as a file name: the star shows
  // up in the output name, the error and the failure list.
  const ProcessResult unmatched = run({"-v1", "none*.jpg"}, dir_);
  EXPECT_EQ(unmatched.out, "\n\nProcessing 1 of 1: none*.jpg -> none*_fixed.jpg\n\n\nFinished");
  EXPECT_EQ(unmatched.err, "Error: \n\nCan't open input file: none*.jpg\n\n"
                           "none*.jpg: No such file or directory - skipped\n\n1 of 1 files failed\n  none*.jpg\n");
  EXPECT_EQ(unmatched.status, 1);
}

}  // namespace
