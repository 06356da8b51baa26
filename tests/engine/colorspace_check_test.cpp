// SPDX-License-Identifier: Apache-2.0
// Parameter files that give no usable colour space end set-up with an error
// naming the file and the fault; sound files and the built-in spaces pass.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "colorspace_check.h"
#include "engine_test_support.h"

namespace {

// Writes a small parameter file for each case and runs set-up with it twice, once for the input
// space and once for the output space. The text of the fatal error is compared with the fault the
// case expects, or must be absent when the case expects none. The case texts are put together from
// four sound sections, with one left out, repeated or replaced by a bad one. A second fixture
// checks that the built-in spaces, which come from no file, pass the same check.
constexpr const char* kRed = "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n";
constexpr const char* kGreen = "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n";
constexpr const char* kBlue = "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n";
constexpr const char* kWhite = "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n";

// The least a usable file needs: three primaries and a white point. The first piece is made a
// std::string because two plain character pointers cannot be added.
std::string sound() { return std::string(kRed) + kGreen + kBlue + kWhite; }

// The text is a std::string, not a pointer, because one case holds a zero byte in its middle.
struct FaultCase {
  // Used in both the test's name and the file's name, so it must be unique and made of letters,
  // digits or underscores.
  const char* name;
  std::string text;
  const char* fault;  // empty: the file is usable
};

// GoogleTest finds this overload by the argument's type and prints the short name instead of the
// struct's contents.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// Where several things are wrong, the first fault found is the one reported: the empty file lacks
// everything, yet only the red primary is named. The binary case gives its length, 10, because a
// string built from the bare pointer would end at the zero byte.
const FaultCase kCases[] = {
    {"EmptyFile", "", "the red primary (rXYZ) is missing"},
    {"Binary", std::string("\x01\xff\x00sig\x7f\n\x80\x81", 10), "the red primary (rXYZ) is missing"},
    {"NoKeywords", "# a colour space\nred 0.64 0.33\nwhite 0.95 1.0 1.09\n", "the red primary (rXYZ) is missing"},
    {"MissingBlue", std::string(kRed) + kGreen + kWhite, "the blue primary (bXYZ) is missing"},
    {"MissingWhitePoint", std::string(kRed) + kGreen + kBlue, "the white point (wtpt) is missing or zero"},
    {"ZeroWhitePoint", std::string(kRed) + kGreen + kBlue + "wtpt sig\n0: 0, 0, 0\n",
     "the white point (wtpt) is missing or zero"},
    {"ZeroPrimary", std::string(kRed) + "gXYZ sig\n0: 0, 0, 0\n" + kBlue + kWhite,
     "the green primary (gXYZ) is zero, sums to zero or is not a finite number"},
    {"PrimarySumsToZero", std::string(kRed) + kGreen + "bXYZ sig\n0: 0.5, -0.25, -0.25\n" + kWhite,
     "the blue primary (bXYZ) is zero, sums to zero or is not a finite number"},
    {"NaNPrimary", "rXYZ sig\n0: nan, 0.2, 0.01\n" + std::string(kGreen) + kBlue + kWhite,
     "the red primary (rXYZ) is zero, sums to zero or is not a finite number"},
    {"InfinitePrimary", std::string(kRed) + "gXYZ sig\n0: 0.3, inf, 0.1\n" + kBlue + kWhite,
     "the green primary (gXYZ) is zero, sums to zero or is not a finite number"},
    {"InfiniteWhitePoint", std::string(kRed) + kGreen + kBlue + "wtpt sig\n0: 0.9, 1.0, inf\n",
     "the white point (wtpt) is not a finite number"},
    {"NaNGamma", sound() + "gTRC sig\ngamma of nan\n",
     "the green tone curve holds a value that is not a finite number (entry 0)"},
    // Interpolation carries the infinity down to entry 1.
    {"InfiniteCurvePoint", sound() + "bTRC sig\nNo. of elements: 256\n200: inf\n",
     "the blue tone curve holds a value that is not a finite number (entry 1)"},
    {"SamePrimaryTwice", std::string(kRed) + "gXYZ sig\n0: 0.436066, 0.222488, 0.013916\n" + kBlue + kWhite,
     "the three primaries are not independent of each other (their matrix cannot be inverted)"},
    {"WhiteOnAPrimary",
     "rXYZ sig\n0: 1, 0, 0\ngXYZ sig\n0: 0, 1, 0\nbXYZ sig\n0: 0, 0, 1\nwtpt sig\n0: 0.9, 0, 0\n",
     "the conversion matrix cannot be inverted (the white point cannot be made of the primaries)"},
    {"HugeWhitePoint", std::string(kRed) + kGreen + kBlue + "wtpt sig\n0: 1e308, 1e308, 1e308\n",
     "the conversion matrices cannot be built from its primaries and white point (values out of range)"},
    // Usable files: without curve sections the curves are straight lines.
    {"NoCurves", sound(), ""},
    {"WithCurves", sound() + "kTRC sig\ngamma of 2.2\n", ""},
};

// Puts the case's text on disk for each test, since set-up takes a file name and not a stream.
class ParameterFileFaultTest : public EngineTest, public testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The process id and the case name keep tests that run at the same time from sharing a file.
    path_ = std::filesystem::temp_directory_path() /
            ("tinctora_check_" + std::to_string(::getpid()) + "_" + GetParam().name + ".txt");
    // Binary mode writes the bytes unchanged. The stream is a temporary that closes at the end of
    // the statement, so the file is complete before set-up opens it.
    std::ofstream(path_, std::ios::binary) << GetParam().text;
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    EngineTest::TearDown();
  }
  std::filesystem::path path_;
};

TEST_P(ParameterFileFaultTest, EndsSetUpNamingFileAndFault) {
  const FaultCase& c = GetParam();
  // The same file for either space; the other space stays built in.
  for (const bool forInput : {true, false}) {
    EngineSettings settings;
    settings.verbosity = 0;
    (forInput ? settings.inParamFile : settings.outParamFile) = path_.string();
    ColorSpace in, out;
    // Stays empty when set-up does not throw, which is just what a usable file has to give.
    std::string error;
    try {
      setUpParameters(settings, messages(), in, out);
    } catch (const EngineFatalError& e) {
      error = e.what();
    }
    if (*c.fault == '\0') {
      EXPECT_EQ(error, "") << (forInput ? "input" : "output");
      const ColorSpace& read = forInput ? in : out;
      EXPECT_EQ(colorSpaceFault(read), "");
      // Only the text without curve sections must give straight lines. Entry 51, for example, is
      // exactly 51 / 255 = 0.2.
      if (c.text == sound()) {
        for (int i = 0; i < 256; ++i) EXPECT_EQ(read.curves[0][i], i / 255.0) << "entry " << i;
      }
    } else {
      // The whole message is compared, so both the path and the wording of the fault are fixed.
      EXPECT_EQ(error, "Parameter file " + path_.string() + " cannot be used: " + c.fault)
          << (forInput ? "input" : "output");
    }
    // Nothing about the fault reaches the console before the error.
    EXPECT_EQ(takeOutput().find("Cannot invert"), std::string::npos);
  }
}

// The case name becomes the end of the test's name, so a failure points to its row in the table.
INSTANTIATE_TEST_SUITE_P(Files, ParameterFileFaultTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A fixture without a parameter, for tests that need no file.
class BuiltInSpaceCheckTest : public EngineTest {};

TEST_F(BuiltInSpaceCheckTest, BuiltInSpacesAndTheirAdjustmentsPass) {
  ColorSpace in, out;
  setUpBuiltIn(in, out);
  EXPECT_EQ(colorSpaceFault(in), "");
  EXPECT_EQ(colorSpaceFault(out), "");
  // Extreme adjustments of the built-in output are not the check's business.
  EngineSettings settings;
  settings.verbosity = 0;
  // Zero factors for saturation and gamma are far outside normal use; set-up must still finish
  // without an error.
  settings.saturationFactor[0] = 0.0;
  settings.gammaFactor[1] = 0.0;
  EXPECT_NO_THROW(setUpParameters(settings, messages(), in, out));
}

}  // namespace
