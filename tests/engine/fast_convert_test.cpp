// SPDX-License-Identifier: Apache-2.0
// The row converter must give exactly the bytes of convertColorSpace for every
// one of the 16,777,216 input triples, whatever the colour spaces hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "configparser.h"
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

// Output curves clipped at both ends: runs of equal first and last entries.
const char* kClippedCurves =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "rTRC sig\nNo. of elements: 256\n0: 0\n30: 0\n225: 1\n255: 1\n"
    "gTRC sig\nNo. of elements: 256\n0: 0.02\n128: 0.02\n129: 0.5\n255: 0.9\n"
    "bTRC sig\ngamma of 0.3\n";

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
    {"clippedCurves", {1, 1, 1}, {1, 1, 1}, 0.0, nullptr, kClippedCurves},
    {"clippedCurvesPush", {1, 1, 1}, {1, 1, 1}, 2.0, nullptr, kClippedCurves},
};

std::vector<PixelConverter> allKernels(const ColorSpace& in, const ColorSpace& out, double push) {
  std::vector<PixelConverter> converters;
  for (auto kernel : {PixelConverter::Kernel::Scalar, PixelConverter::Kernel::Avx2, PixelConverter::Kernel::Avx512}) {
    PixelConverter converter(in, out, push, kernel);
    if (converter.kernel() == kernel) converters.push_back(std::move(converter));
  }
  return converters;
}

class FastConvert : public ::testing::TestWithParam<Case> {
 protected:
  SilentHandler silent_;
};

// A space as a parameter file gives it, with its matrices but unchecked: set-up
// refuses the broken ones, yet the row converter must match on them too.
ColorSpace spaceFromText(const char* text) {
  ColorSpace cs, unused;
  initColorSpaces(cs, unused);
  std::istringstream stream(text);
  SilentHandler silent;
  readParameterStream(cs, stream, EngineMessageContext(silent, 0));
  computeConversionMatrices(cs, silent);
  return cs;
}

TEST_P(FastConvert, EqualsPlainConversionForEveryTriple) {
  const Case& c = GetParam();
  EngineSettings settings;
  settings.verbosity = 0;
  for (int i = 0; i < 3; ++i) {
    settings.gammaFactor[i] = c.gamma[i];
    settings.saturationFactor[i] = c.saturation[i];
  }
  ColorSpace in, out;
  setUpParameters(settings, silent_, in, out);
  // The cases with a file make no adjustments, so the file's space is the one
  // set-up would give.
  if (c.inFile) in = spaceFromText(c.inFile);
  if (c.outFile) out = spaceFromText(c.outFile);
  // Every kernel this processor runs for these spaces (one asked for where
  // it cannot run is the scalar one again).
  const std::vector<PixelConverter> converters = allKernels(in, out, c.push);

  // One row per (r, g): all 256 blue values. 255 pixels go through the row
  // call so that the vector kernels' tails are covered as well.
  std::vector<unsigned char> src(256 * 3), plain(256 * 3);
  std::vector<std::vector<unsigned char>> fast(converters.size(), std::vector<unsigned char>(256 * 3));
  long mismatches = 0;
  for (int r = 0; r < 256 && mismatches < 10; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        src[3 * b] = static_cast<unsigned char>(r);
        src[3 * b + 1] = static_cast<unsigned char>(g);
        src[3 * b + 2] = static_cast<unsigned char>(b);
        convertColorSpace(in, out, c.push, &src[3 * b], &src[3 * b + 1], &src[3 * b + 2], &plain[3 * b],
                          &plain[3 * b + 1], &plain[3 * b + 2]);
      }
      for (std::size_t k = 0; k < converters.size(); ++k) {
        converters[k].convertRow(src.data(), fast[k].data(), 255);
        converters[k].convertRow(src.data() + 255 * 3, fast[k].data() + 255 * 3, 1);
        if (fast[k] == plain) continue;
        for (int b = 0; b < 256; ++b) {
          const unsigned char* o = &plain[3 * b];
          const unsigned char* f = &fast[k][3 * b];
          if ((o[0] != f[0] || o[1] != f[1] || o[2] != f[2]) && ++mismatches < 10)
            ADD_FAILURE() << PixelConverter::name(converters[k].kernel()) << " kernel, input " << r << "," << g
                          << "," << b << ": plain " << int(o[0]) << "," << int(o[1]) << "," << int(o[2])
                          << " fast " << int(f[0]) << "," << int(f[1]) << "," << int(f[2]);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(AllSpaces, FastConvert, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The built-in input and output spaces, set up without a word.
std::pair<ColorSpace, ColorSpace> builtInSpaces() {
  SilentHandler silent;
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, silent, in, out);
  return {in, out};
}

TEST(FastConvertSearch, IndexedSearchOnlyForCurvesThatNeverDecrease) {
  auto [in, out] = builtInSpaces();

  EXPECT_TRUE(PixelConverter(in, out, 0.0).usesIndexedSearch(0));
  out.curves[1][17] = out.curves[1][16] - 1e-9;  // one step back
  out.curves[2][40] = std::nan("");
  const PixelConverter changed(in, out, 0.0);
  EXPECT_TRUE(changed.usesIndexedSearch(0));
  EXPECT_FALSE(changed.usesIndexedSearch(1));
  EXPECT_FALSE(changed.usesIndexedSearch(2));
}

// Output curves the parameter files and adjustments can hardly make, searched
// with values chosen to sit on, just beside and between their entries. With
// identity matrices the linear value reaching the search is the input curve's
// entry itself, so the input curves carry the values to test.
struct CurveCase {
  const char* name;
  double (*entry)(int k);
};

const CurveCase kCurveCases[] = {
    {"powersOfTwo", [](int k) { return std::ldexp(1.0, k - 255); }},  // 255 binades
    {"subnormalStart", [](int k) { return k == 0 ? 0.0 : std::ldexp(1.0, -1074 + 4 * k); }},
    {"negativeStart", [](int k) { return (k - 20) / 235.0; }},
    {"plateaus", [](int k) { return (k / 16) / 15.0; }},
    {"tinySteps", [](int k) { return 0.5 + k * 1e-13; }},
    {"infiniteEnds", [](int k) { return k == 0 ? -HUGE_VAL : k == 255 ? HUGE_VAL : k / 255.0; }},
    {"allNegative", [](int k) { return -1.0 + k / 1000.0; }},
    {"srgbLike", [](int k) { return std::pow(k / 255.0, 2.4); }},
    {"steepStart", [](int k) { return std::pow(k / 255.0, 0.1); }},
    // One entry between the ends, below zero: bucket 0 holds it alone.
    {"stepBelowZero", [](int k) { return k == 0 ? -1.0 : k == 1 ? -0.5 : 1.0; }},
};

class FastConvertCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(FastConvertCurves, SearchEqualsSevenStepSearch) {
  ColorSpace in{}, out{};
  for (int i = 0; i < 9; i += 4) in.conversionMatrix[i] = out.inverseConversionMatrix[i] = 1.0;
  ToneCurve curve;
  for (int k = 0; k < 256; ++k) curve[k] = GetParam().entry(k);
  for (auto& c : out.curves) c = curve;

  // An infinite input value would meet a zero of the identity matrices
  // (0 * inf = NaN), so the extremes are tested with huge finite values.
  std::vector<double> values = {0.0, -0.0, -1e-300, 1e-320, 1e300, -1e300, DBL_MAX, -DBL_MAX, std::nan(""),
                                -std::nan(""), 2.0, -2.0};
  for (int k = 0; k < 256; ++k) {
    const double e = curve[k];
    if (!std::isfinite(e)) continue;
    values.push_back(e);
    values.push_back(std::nextafter(e, HUGE_VAL));
    values.push_back(std::nextafter(e, -HUGE_VAL));
    if (k < 255 && std::isfinite(curve[k + 1])) values.push_back(e + (curve[k + 1] - e) / 2);
  }
  long mismatches = 0;
  for (std::size_t first = 0; first < values.size(); first += 256) {
    // Each channel gets the values in a different order.
    for (int k = 0; k < 256; ++k) {
      for (int c = 0; c < 3; ++c) in.curves[c][k] = values[std::min(values.size() - 1, first + (k + 85 * c) % 256)];
    }
    std::vector<unsigned char> src(256 * 3), fast(256 * 3);
    for (int k = 0; k < 256; ++k) src[3 * k] = src[3 * k + 1] = src[3 * k + 2] = static_cast<unsigned char>(k);
    for (const PixelConverter& converter : allKernels(in, out, 0.0)) {
      converter.convertRow(src.data(), fast.data(), 256);
      for (int k = 0; k < 256; ++k) {
        unsigned char o[3];
        convertColorSpace(in, out, 0.0, &src[3 * k], &src[3 * k + 1], &src[3 * k + 2], &o[0], &o[1], &o[2]);
        for (int c = 0; c < 3; ++c) {
          if (o[c] != fast[3 * k + c] && ++mismatches < 10)
            ADD_FAILURE() << PixelConverter::name(converter.kernel()) << " kernel, value " << in.curves[c][k]
                          << " channel " << c << ": plain " << int(o[c]) << " fast " << int(fast[3 * k + c]);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Curves, FastConvertCurves, ::testing::ValuesIn(kCurveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FastConvertSearch, OrdinaryCurvesNeedOneComparison) {
  auto [in, out] = builtInSpaces();
  const PixelConverter converter(in, out, 0.0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(converter.probes(c), 1) << "channel " << c;
  // So the vector kernels this processor has are the ones the tests above compare.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(PixelConverter(in, out, 0.0, PixelConverter::Kernel::Avx2).kernel(), PixelConverter::Kernel::Avx2);
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")) {
    EXPECT_EQ(converter.kernel(), PixelConverter::Kernel::Avx512);
  }
}

TEST(FastConvertSearch, AliasedBuffersGiveTheSameResult) {
  auto [in, out] = builtInSpaces();
  for (const PixelConverter& converter : allKernels(in, out, 0.0)) {
    std::vector<unsigned char> row(3 * 1003), separate(3 * 1003);  // a tail for every kernel
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 37 + 11);
    converter.convertRow(row.data(), separate.data(), 1003);
    converter.convertRow(row.data(), row.data(), 1003);
    EXPECT_EQ(row, separate) << PixelConverter::name(converter.kernel());
  }
}

}  // namespace
