// The row converter must give exactly the bytes of convertColorSpace for every
// one of the 16,777,216 input triples, whatever the colour spaces hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_io.h"
#include "fast_convert.h"
#include "tinctora.h"

namespace {

class SilentHandler : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view message) override { throw std::runtime_error(std::string(message)); }
};

struct Case {
  const char* name;
  double gamma[3];
  double saturation[3];
  double push;
  const char* inFile;   // parameter file text for the input space, or nullptr
  const char* outFile;  // parameter file text for the output space, or nullptr
};

// Output space with a red curve that falls back in the middle.
const char* kDecreasingCurve =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "kTRC sig\ngamma of 2.2\n"
    "rTRC sig\nNo. of elements: 256\n100: 0.5\n101: 0.1\n180: 0.3\n"
    "bTRC sig\nNo. of elements: 256\n0: 0.2\n";  // entry 0 above entry 1

// Output space with no white point: all-zero matrices, every pixel black.
const char* kZeroWhitePoint =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n";

// Curves holding NaN and infinities, on both sides.
const char* kNanCurves =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "rTRC sig\nNo. of elements: 256\n7: nan\n200: inf\n"
    "gTRC sig\ngamma of 2.2\n"
    "bTRC sig\nNo. of elements: 256\n255: -inf\n";

// A flat output curve (all entries equal) and a steep input one.
const char* kFlatCurve =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "kTRC sig\nNo. of elements: 2\n0: 0.5\n1: 0.5\n"
    "gTRC sig\ngamma of 0.2\n";

const Case kCases[] = {
    {"builtin", {1, 1, 1}, {1, 1, 1}, 0.0, nullptr, nullptr},
    {"gamma2", {2, 2, 2}, {1, 1, 1}, 0.0, nullptr, nullptr},
    {"shadows", {0.6, 1, 1}, {1, 1, 1}, 0.0, nullptr, nullptr},
    {"midtones", {1, 1.7, 1}, {1, 1, 1}, 0.0, nullptr, nullptr},
    {"highlights", {1, 1, 0.5}, {1, 1, 1}, 0.0, nullptr, nullptr},
    {"saturation", {1, 1, 1}, {0.5, 0.5, 0.5}, 0.0, nullptr, nullptr},
    {"saturationRed", {1, 1, 1}, {2.0, 1, 1}, 0.0, nullptr, nullptr},
    {"pushHalf", {1, 1, 1}, {1, 1, 1}, 0.5, nullptr, nullptr},
    {"push1", {1, 1, 1}, {1, 1, 1}, 1.0, nullptr, nullptr},
    {"push2", {1, 1, 1}, {1, 1, 1}, 2.0, nullptr, nullptr},
    {"pushNegative", {1, 1, 1}, {1, 1, 1}, -1.0, nullptr, nullptr},
    {"decreasingCurve", {1, 1, 1}, {1, 1, 1}, 0.0, nullptr, kDecreasingCurve},
    {"zeroWhitePoint", {1, 1, 1}, {1, 1, 1}, 0.0, nullptr, kZeroWhitePoint},
    {"nanCurves", {1, 1, 1}, {1, 1, 1}, 0.0, kNanCurves, kNanCurves},
    {"flatCurve", {1, 1, 1}, {1, 1, 1}, 2.0, kFlatCurve, kFlatCurve},
    {"collapsedPrimaries", {1, 1, 1}, {0.0, 0.0, 1}, 0.0, nullptr, nullptr},
};

class FastConvert : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { previous_ = setEngineMessageHandler(&silent_); }
  void TearDown() override {
    setEngineMessageHandler(previous_);
    for (const auto& f : files_) std::filesystem::remove(f);
  }

  std::string writeFile(const char* text) {
    std::string name = (std::filesystem::temp_directory_path() /
                        ("tinctora_fast_" + std::to_string(files_.size()) + "_" + GetParam().name + ".txt"))
                           .string();
    std::ofstream(name) << text;
    files_.push_back(name);
    return name;
  }

  SilentHandler silent_;
  EngineMessageHandler* previous_ = nullptr;
  std::vector<std::string> files_;
};

TEST_P(FastConvert, EqualsPlainConversionForEveryTriple) {
  const Case& c = GetParam();
  EngineSettings settings;
  settings.verbosity = 0;
  for (int i = 0; i < 3; ++i) {
    settings.gammaFactor[i] = c.gamma[i];
    settings.saturationFactor[i] = c.saturation[i];
  }
  if (c.inFile) settings.inParamFile = writeFile(c.inFile);
  if (c.outFile) settings.outParamFile = writeFile(c.outFile);

  ColorSpace in, out;
  setUpParameters(settings, in, out);
  const PixelConverter converter(in, out, c.push);

  // One row per (r, g): all 256 blue values.
  std::vector<unsigned char> src(256 * 3), fast(256 * 3);
  long mismatches = 0;
  for (int r = 0; r < 256 && mismatches < 10; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        src[3 * b] = static_cast<unsigned char>(r);
        src[3 * b + 1] = static_cast<unsigned char>(g);
        src[3 * b + 2] = static_cast<unsigned char>(b);
      }
      converter.convertRow(src.data(), fast.data(), 256);
      for (int b = 0; b < 256; ++b) {
        unsigned char o[3];
        convertColorSpace(in, out, c.push, &src[3 * b], &src[3 * b + 1], &src[3 * b + 2], &o[0], &o[1], &o[2]);
        if (o[0] != fast[3 * b] || o[1] != fast[3 * b + 1] || o[2] != fast[3 * b + 2]) {
          if (++mismatches < 10)
            ADD_FAILURE() << "input " << r << "," << g << "," << b << ": plain " << int(o[0]) << "," << int(o[1])
                          << "," << int(o[2]) << " fast " << int(fast[3 * b]) << "," << int(fast[3 * b + 1]) << ","
                          << int(fast[3 * b + 2]);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(AllSpaces, FastConvert, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FastConvertSearch, IndexedSearchOnlyForCurvesThatNeverDecrease) {
  SilentHandler silent;
  EngineMessageHandler* previous = setEngineMessageHandler(&silent);
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, in, out);
  setEngineMessageHandler(previous);

  EXPECT_TRUE(PixelConverter(in, out, 0.0).usesIndexedSearch(0));
  out.curves[1][17] = out.curves[1][16] - 1e-9;  // one step back
  out.curves[2][40] = std::nan("");
  const PixelConverter changed(in, out, 0.0);
  EXPECT_TRUE(changed.usesIndexedSearch(0));
  EXPECT_FALSE(changed.usesIndexedSearch(1));
  EXPECT_FALSE(changed.usesIndexedSearch(2));
}

TEST(FastConvertSearch, AliasedBuffersGiveTheSameResult) {
  SilentHandler silent;
  EngineMessageHandler* previous = setEngineMessageHandler(&silent);
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, in, out);
  setEngineMessageHandler(previous);
  const PixelConverter converter(in, out, 0.0);

  std::vector<unsigned char> row(3 * 1000), separate(3 * 1000);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 37 + 11);
  converter.convertRow(row.data(), separate.data(), 1000);
  converter.convertRow(row.data(), row.data(), 1000);
  EXPECT_EQ(row, separate);
}

}  // namespace
