// SPDX-License-Identifier: Apache-2.0
// The 16-bit conversion against its two promises: multiples of 257 give the
// 8-bit codes (times 257, truncated) wherever the output curves rise, and
// every code is the rule of convert16.h worked out plainly, in double
// precision, here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "configparser.h"
#include "convert16.h"
#include "engine_io.h"
#include "tinctora.h"

namespace {

class SilentHandler : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view message) override { throw std::runtime_error(std::string(message)); }
};

const char* kGammaFile =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "kTRC sig\ngamma of 1.8\n";

// Runs of equal entries at both ends and in the middle.
const char* kClippedCurves =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "rTRC sig\nNo. of elements: 256\n0: 0\n30: 0\n225: 1\n255: 1\n"
    "gTRC sig\nNo. of elements: 256\n0: 0.02\n128: 0.02\n129: 0.5\n255: 0.9\n"
    "bTRC sig\ngamma of 0.3\n";

// A red curve that falls back in the middle, a blue one whose entry 0 lies above entry 1.
const char* kDecreasingCurve =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "kTRC sig\ngamma of 2.2\n"
    "rTRC sig\nNo. of elements: 256\n100: 0.5\n101: 0.1\n180: 0.3\n"
    "bTRC sig\nNo. of elements: 256\n0: 0.2\n";

// NaN and infinities in the curves, on both sides.
const char* kNanCurves =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "rTRC sig\nNo. of elements: 256\n7: nan\n200: inf\n"
    "gTRC sig\ngamma of 2.2\n"
    "bTRC sig\nNo. of elements: 256\n255: -inf\n";

// A segment so narrow (0.5 to 0.5 + 1e-14) that T stays on one double for a
// few codes at a time there, so that the position of a value in it is a poor
// guide; as both spaces, values land inside it.
const char* kNarrowCurves =
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "kTRC sig\nNo. of elements: 256\n0: 0\n100: 0.5\n101: 0.50000000000001\n255: 1\n";

struct Case {
  const char* name;
  double gamma[3];
  double saturation[3];
  double push;
  const char* inFile;   // parameter file text for the input space, or nullptr
  const char* outFile;  // parameter file text for the output space, or nullptr
  // Output curves that rise: never decrease, but for the one-ulp ripples the
  // interpolation of a parameter file's points leaves in a flat stretch (the
  // clipped green curve holds 0.02 and 0.019999999999999997 by turns).
  bool rising;
};

const Case kCases[] = {
    {"builtin", {1, 1, 1}, {1, 1, 1}, 0.0, nullptr, nullptr, true},
    {"gamma2", {2, 2, 2}, {1, 1, 1}, 0.0, nullptr, nullptr, true},
    {"shadows", {0.6, 1, 1}, {1, 1, 1}, 0.0, nullptr, nullptr, true},
    {"midtones", {1, 1.7, 1}, {1, 1, 1}, 0.0, nullptr, nullptr, true},
    {"highlights", {1, 1, 0.5}, {1, 1, 1}, 0.0, nullptr, nullptr, true},
    {"saturation", {1, 1, 1}, {0.5, 0.5, 0.5}, 0.0, nullptr, nullptr, true},
    {"saturationRed", {1, 1, 1}, {2.0, 1, 1}, 0.0, nullptr, nullptr, true},
    {"pushHalf", {1, 1, 1}, {1, 1, 1}, 0.5, nullptr, nullptr, true},
    {"push2", {1, 1, 1}, {1, 1, 1}, 2.0, nullptr, nullptr, true},
    {"pushNegative", {1, 1, 1}, {1, 1, 1}, -1.0, nullptr, nullptr, true},
    {"gammaFiles", {1, 1, 1}, {1, 1, 1}, 0.0, kGammaFile, kGammaFile, true},
    {"clippedCurves", {1, 1, 1}, {1, 1, 1}, 0.0, nullptr, kClippedCurves, true},
    {"clippedCurvesPush", {1, 1, 1}, {1, 1, 1}, 2.0, kClippedCurves, kClippedCurves, true},
    {"decreasingCurve", {1, 1, 1}, {1, 1, 1}, 0.0, nullptr, kDecreasingCurve, false},
    {"nanCurves", {1, 1, 1}, {1, 1, 1}, 0.0, kNanCurves, kNanCurves, false},
    {"narrowCurves", {1, 1, 1}, {1, 1, 1}, 0.0, kNarrowCurves, kNarrowCurves, true},
};

const Converter16::Kernel kKernels[] = {Converter16::Kernel::Scalar, Converter16::Kernel::Avx2,
                                         Converter16::Kernel::Avx512};

// A space as a parameter file gives it, with its matrices but unchecked.
ColorSpace spaceFromText(const char* text) {
  ColorSpace cs, unused;
  initColorSpaces(cs, unused);
  std::istringstream stream(text);
  SilentHandler silent;
  readParameterStream(cs, stream, EngineMessageContext(silent, 0));
  computeConversionMatrices(cs, silent);
  return cs;
}

// ---- The rule, plainly: no tables, every value computed where it is needed.

double curveAt(const ToneCurve& t, unsigned u) {
  const unsigned i = u / 257;
  const unsigned r = u - 257 * i;
  if (r == 0) return t[i];
  const double fraction = static_cast<double>(r) / 257.0;
  return t[i] + fraction * (t[i + 1] - t[i]);
}

bool risesEverywhere(const ToneCurve& t) {
  for (unsigned c = 0; c < 65535; ++c)
    if (!(curveAt(t, c) <= curveAt(t, c + 1))) return false;
  return true;
}

// The largest code whose curve value is not above v; 0 when none is.
std::uint16_t codeOf(const ToneCurve& t, bool rising, double v) {
  if (!rising) {
    for (unsigned c = 65536; c-- > 0;)
      if (!(curveAt(t, c) > v)) return static_cast<std::uint16_t>(c);
    return 0;
  }
  // On a curve that never decreases (checked over every code) the codes not
  // above v are a prefix: bisect for its end.
  if (std::isnan(v)) return 65535;
  if (curveAt(t, 0) > v) return 0;
  unsigned good = 0, bad = 65536;  // curveAt(good) <= v; bad is past the prefix
  while (bad - good > 1) {
    const unsigned mid = (good + bad) / 2;
    if (curveAt(t, mid) > v)
      bad = mid;
    else
      good = mid;
  }
  return static_cast<std::uint16_t>(good);
}

struct Reference {
  ColorSpace in, out;
  double push = 0.0;
  bool rising[3] = {};

  void convert(const std::uint16_t* px, std::uint16_t* result) const {
    double linear[3], xyz[3], back[3];
    for (int c = 0; c < 3; ++c)
      linear[c] = in.exactCurves[c] ? in.exactCurves[c](px[c] / 65535.0) : curveAt(in.curves[c], px[c]);
    const Matrix3x3& a = in.conversionMatrix;
    for (int row = 0; row < 3; ++row)
      xyz[row] = (a[3 * row] * linear[0] + a[3 * row + 1] * linear[1]) + a[3 * row + 2] * linear[2];
    const Matrix3x3& b = out.inverseConversionMatrix;
    for (int row = 0; row < 3; ++row)
      back[row] = (b[3 * row] * xyz[0] + b[3 * row + 1] * xyz[1]) + b[3 * row + 2] * xyz[2];
    if (push > 0.0)
      for (double& v : back) v *= push;
    for (int c = 0; c < 3; ++c) result[c] = codeOf(out.curves[c], rising[c], back[c]);
  }
};

class Convert16 : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    EngineSettings settings;
    settings.verbosity = 0;
    for (int i = 0; i < 3; ++i) {
      settings.gammaFactor[i] = c.gamma[i];
      settings.saturationFactor[i] = c.saturation[i];
    }
    setUpParameters(settings, silent_, ref_.in, ref_.out);
    // The cases with a file make no adjustments, so the file's space is the
    // one set-up would give.
    if (c.inFile) ref_.in = spaceFromText(c.inFile);
    if (c.outFile) ref_.out = spaceFromText(c.outFile);
    ref_.push = c.push;
    for (int ch = 0; ch < 3; ++ch) ref_.rising[ch] = risesEverywhere(ref_.out.curves[ch]);
  }

  bool allRising() const { return ref_.rising[0] && ref_.rising[1] && ref_.rising[2]; }

  // Converts the pixels with every kernel, in rows of varied lengths (none a
  // multiple of the vector widths but some), once in place, and compares
  // each pixel with the plain rule.
  void expectRule(const std::vector<std::uint16_t>& pixels) const {
    std::vector<std::uint16_t> plain(pixels.size());
    for (std::size_t p = 0; p < pixels.size(); p += 3) ref_.convert(&pixels[p], &plain[p]);
    for (const Converter16::Kernel kernel : kKernels) {
      const Converter16 converter(ref_.in, ref_.out, ref_.push, kernel);
      SCOPED_TRACE(std::string("asked for ") + Converter16::name(kernel) + ", ran " +
                   Converter16::name(converter.kernel()));
      for (const bool inPlace : {false, true}) {
        std::vector<std::uint16_t> fast(pixels.size());
        if (inPlace) fast = pixels;
        const std::uint16_t* src = inPlace ? fast.data() : pixels.data();
        std::size_t done = 0;
        for (std::size_t length = 1; done < pixels.size() / 3; length = length % 37 + 1) {
          const std::size_t n = std::min(length * length, pixels.size() / 3 - done);
          converter.convertRow(src + 3 * done, fast.data() + 3 * done, n);
          done += n;
        }
        long mismatches = 0;
        for (std::size_t p = 0; p < pixels.size() && mismatches < 10; p += 3) {
          if (plain[p] != fast[p] || plain[p + 1] != fast[p + 1] || plain[p + 2] != fast[p + 2])
            ADD_FAILURE() << (inPlace ? "in place, " : "") << "input " << pixels[p] << "," << pixels[p + 1] << ","
                          << pixels[p + 2] << ": rule " << plain[p] << "," << plain[p + 1] << "," << plain[p + 2]
                          << " converter " << fast[p] << "," << fast[p + 1] << "," << fast[p + 2] << " ("
                          << ++mismatches << ")";
        }
      }
    }
  }

  SilentHandler silent_;
  Reference ref_;
};

TEST_P(Convert16, MultiplesOf257GiveTheEightBitCodes) {
  if (!GetParam().rising) GTEST_SKIP() << "an output curve falls back: the 8-bit search follows its own steps there";
  // The built-in curves, adjusted or not, rise at every 16-bit code.
  if (!GetParam().outFile) {
    EXPECT_TRUE(allRising());
  }
  const Converter16 converter(ref_.in, ref_.out, ref_.push);
  // Every blue code for every fifth red and green code (and 255).
  std::vector<unsigned char> src8(256 * 3), dst8(256 * 3);
  std::vector<std::uint16_t> src16(256 * 3), dst16(256 * 3);
  long mismatches = 0;
  for (int r = 0; r < 256 && mismatches < 10; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; ++b) {
        const int px[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
          src8[3 * b + c] = static_cast<unsigned char>(px[c]);
          src16[3 * b + c] = static_cast<std::uint16_t>(257 * px[c]);
        }
      }
      convertColorSpaceRow(ref_.in, ref_.out, ref_.push, src8.data(), dst8.data(), 256);
      converter.convertRow(src16.data(), dst16.data(), 256);
      for (int k = 0; k < 256 * 3; ++k) {
        if (dst16[k] / 257 != dst8[k] && ++mismatches < 10)
          ADD_FAILURE() << "input " << r << "," << g << "," << k / 3 << " channel " << k % 3 << ": 8-bit "
                        << int(dst8[k]) << ", 16-bit " << dst16[k];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_P(Convert16, EveryCodeIsTheRuleTruncated) {
  // Scanning a falling curve code by code is slow: fewer samples there.
  const unsigned stride = allRising() ? 1 : 97;
  const unsigned triples = allRising() ? 60000 : 400;
  const std::uint16_t fixed[3] = {40000, 12345, 51400};
  std::vector<std::uint16_t> pixels;
  for (int ch = 0; ch < 3; ++ch) {
    for (unsigned u = 0; u < 65536; u += stride) {
      for (int c = 0; c < 3; ++c) pixels.push_back(c == ch ? static_cast<std::uint16_t>(u) : fixed[c]);
    }
    // The top code, whatever the stride.
    for (int c = 0; c < 3; ++c) pixels.push_back(c == ch ? 65535 : fixed[c]);
  }
  std::uint32_t state = 12345;  // a fixed pseudo-random sample of triples
  for (unsigned k = 0; k < 3 * triples; ++k) {
    state = state * 1664525u + 1013904223u;
    pixels.push_back(static_cast<std::uint16_t>(state >> 16));
  }
  expectRule(pixels);
}

// The guided search (where a channel takes it) against the suffix-minimum
// search, at every code's own value of T and the doubles either side of it,
// and at the values with their own branches.
TEST_P(Convert16, GuidedSearchFindsWhatTheSuffixMinimumFinds) {
  const Converter16 converter(ref_.in, ref_.out, ref_.push, Converter16::Kernel::Scalar);
  int guided = 0;
  for (int ch = 0; ch < 3; ++ch) {
    if (!converter.usesGuidedSearch(ch)) continue;
    ++guided;
    const ToneCurve& t = ref_.out.curves[ch];
    std::vector<double> values = {0.0, -0.0, INFINITY, -INFINITY, std::nan(""), std::numeric_limits<double>::min(),
                                  -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(), -1.0, 1.0, 2.0};
    for (unsigned c = 0; c < 65536; ++c) {
      const double v = curveAt(t, c);
      values.insert(values.end(), {v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY)});
    }
    for (const double v : values)
      ASSERT_EQ(converter.rowSearch(ch, v), converter.search(ch, v)) << "channel " << ch << " value " << v;
  }
  // The usual curves take it; curves that fall back or hold NaN do not.
  if (allRising() && !GetParam().outFile) {
    EXPECT_EQ(guided, 3);
  }
  if (!ref_.rising[0]) {
    EXPECT_FALSE(converter.usesGuidedSearch(0));
  }
}

INSTANTIATE_TEST_SUITE_P(AllSpaces, Convert16, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Convert16Search, ValuesAroundEveryOutputCodeOfTheBuiltInCurve) {
  SilentHandler silent;
  ColorSpace in, out;
  EngineSettings settings;
  settings.verbosity = 0;
  setUpParameters(settings, silent, in, out);
  const Converter16 converter(in, out, 0.0);
  const ToneCurve& t = out.curves[1];
  // At each code's own value the search lands on that code (or on a later one
  // with the same value), just below it on the code before (where that one's
  // value is lower).
  for (unsigned c = 1; c < 65536; ++c) {
    const double v = curveAt(t, c);
    const std::uint16_t found = converter.search(1, v);
    ASSERT_GE(found, c) << "value of code " << c;
    ASSERT_EQ(curveAt(t, found), v) << "value of code " << c;
    if (curveAt(t, c - 1) < v) {
      ASSERT_EQ(converter.search(1, std::nextafter(v, -1.0)), c - 1) << "just below code " << c;
    }
  }
  EXPECT_EQ(converter.search(1, -1.0), 0);
  EXPECT_EQ(converter.search(1, 2.0), 65535);
  EXPECT_EQ(converter.search(1, std::nan("")), 65535);
  EXPECT_EQ(converter.search(1, -INFINITY), 0);
  EXPECT_EQ(converter.search(1, -0.0), converter.search(1, 0.0));
}

// The rule tests above run every kernel; they prove the vector ones only if
// the usual curves really take them.
TEST(Convert16Row, BuiltInCurvesTakeTheVectorKernelsWhereTheProcessorHasThem) {
  ColorSpace in, out;
  SilentHandler silent;
  EngineSettings settings;
  settings.verbosity = 0;
  setUpParameters(settings, silent, in, out);
#if defined(__x86_64__) && defined(__GNUC__)
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
  const bool avx2 = false, avx512 = false;
#endif
  using K = Converter16::Kernel;
  EXPECT_EQ(Converter16(in, out, 0.0, K::Scalar).kernel(), K::Scalar);
  EXPECT_EQ(Converter16(in, out, 0.0, K::Avx2).kernel(), avx2 ? K::Avx2 : K::Scalar);
  EXPECT_EQ(Converter16(in, out, 1.5, K::Avx512).kernel(), avx512 ? K::Avx512 : K::Scalar);
  EXPECT_EQ(Converter16(in, out, 0.0).kernel(), avx512 ? K::Avx512 : (avx2 ? K::Avx2 : K::Scalar));
  // A curve that falls back keeps the scalar kernel.
  const ColorSpace falling = spaceFromText(kDecreasingCurve);
  EXPECT_EQ(Converter16(in, falling, 0.0).kernel(), K::Scalar);
}

TEST(Convert16Row, SameBufferForInputAndOutput) {
  ColorSpace in, out;
  {
    SilentHandler silent;
    EngineSettings settings;
    settings.verbosity = 0;
    settings.saturationFactor[0] = 1.5;
    setUpParameters(settings, silent, in, out);
  }
  const Converter16 converter(in, out, 1.5);
  std::vector<std::uint16_t> pixels;
  for (unsigned k = 0; k < 3 * 1000; ++k) pixels.push_back(static_cast<std::uint16_t>(k * 2654435761u >> 16));
  std::vector<std::uint16_t> apart(pixels.size());
  converter.convertRow(pixels.data(), apart.data(), 1000);
  converter.convertRow(pixels.data(), pixels.data(), 1000);
  EXPECT_EQ(pixels, apart);
}

}  // namespace

// Between the entries, a curve the space defines exactly is read as itself;
// one given by its points, or whose points were changed, is interpolated.
TEST(Convert16Input, ExactCurvesWhereTheSpaceDefinesThem) {
  const ColorSpace gamma = spaceFromText("rTRC sig\ngamma of 2.2\ngTRC sig\ngamma of 1.8\nNo. of elements 256\n0: 0\n");
  const unsigned u = 100;  // between entries 0 and 1
  EXPECT_NEAR(Converter16::inputValue(gamma, 0, u), std::pow(u / 65535.0, 2.2), 1e-15);
  EXPECT_GT(std::abs(Converter16::inputValue(gamma, 0, u) - Converter16::interpolate(gamma.curves[0], u)), 1e-7);
  // A point after the gamma line: the entries are the curve.
  EXPECT_EQ(Converter16::inputValue(gamma, 1, u), Converter16::interpolate(gamma.curves[1], u));
  // Entries only (the built-in curve).
  ColorSpace in, out;
  SilentHandler silent;
  EngineSettings settings;
  settings.verbosity = 0;
  setUpParameters(settings, silent, in, out);
  EXPECT_FALSE(in.exactCurves[0]);
  EXPECT_EQ(Converter16::inputValue(in, 0, u), Converter16::interpolate(in.curves[0], u));
  // Every entry of an exact curve is its function at i / 255, and the code
  // 257 i reads it.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(gamma.exactCurves[0](i / 255.0), gamma.curves[0][i]) << i;
    ASSERT_EQ(Converter16::inputValue(gamma, 0, 257u * i), gamma.curves[0][i]) << i;
  }
}
