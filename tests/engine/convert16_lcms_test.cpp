// SPDX-License-Identifier: Apache-2.0
// The 16-bit conversion against littleCMS's floating-point transform, over
// profile pairs, read by the engine's own ICC reader: the built-in pair
// written as matrix-shaper profiles with their 256-entry curves, and every
// matrix/TRC profile installed on the system against sRGB.
//
// The claim: where littleCMS's value L lies above 0.2, the code is within 2
// of 65535 L. In darker tones littleCMS's own curve tables (16-bit entries,
// a resampled inverse) are the less precise of the two, so nothing is
// claimed there; values above 1 are out of the output's gamut and compared
// as 1, the code the search gives them.
//
// That holds as it stands where littleCMS keeps both curves in closed form
// (parametric curves). A curve given as a table littleCMS evaluates, and
// inverts, at 16-bit precision in every tone: each input channel's linear
// value can be off by a 16-bit step, carried to the output by the matrix
// (the absolute sum of its row), and the output's by one more. A step of
// value moves the code by 1 / slope, the slope read off the engine's own
// output curve (codes of value per code, the least between the two codes
// compared and the segments beside them). Its inverse of an output table is
// itself a resampled table: how far that misses is measured where it
// matters, by handing it the output curve's value at the engine's code.
// There the bound widens by (1 + row sum) / slope plus that miss. Where the
// output curve has a run of equal entries
// (slope 0) or a bend within a segment beside one, nothing is compared: no
// single inverse exists, and the engine's rule reads the curve through its
// 256 entries while littleCMS reads all of a longer table.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert16.h"
#include "engine_test_support.h"
#include "icc_profile.h"
#include "lcms_test_support.h"
#include "icc_profiles.h"

namespace {

namespace fs = std::filesystem;
using namespace lcms_test;

constexpr double kDarkest = 0.2;
constexpr double kTolerance = 2.0;

// Codes spread over the cube (a fixed pseudo-random sequence), the grey axis
// and each channel alone.
std::vector<std::uint16_t> sampleCodes() {
  std::vector<std::uint16_t> codes;
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint16_t>(state >> 16);
  };
  for (int i = 0; i < 30000; ++i) codes.insert(codes.end(), {next(), next(), next()});
  for (unsigned v = 0; v <= 65535; v += 97) {
    const auto u = static_cast<std::uint16_t>(v);
    codes.insert(codes.end(), {u, u, u, u, 0, 0, 0, u, 0, 0, 0, u});
  }
  return codes;
}

struct Outcome {
  long compared = 0;
  long outside = 0;
  double worst = 0.0;
  std::string firstOutside;
};

bool hasTableCurves(const Bytes& profile) {
  cmsHPROFILE p = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  bool table = false;
  for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, tag));
    table = table || curve == nullptr || cmsGetToneCurveParametricType(curve) == 0;
  }
  cmsCloseProfile(p);
  return table;
}

// The output curve's least slope between two codes and the segments beside
// them, in codes of value per code.
double leastSlope(const ToneCurve& t, double from, double to) {
  const int first = std::clamp(static_cast<int>(std::min(from, to)) / 257 - 1, 0, 254);
  const int last = std::clamp(static_cast<int>(std::max(from, to)) / 257 + 1, 0, 254);
  double least = HUGE_VAL;
  for (int k = first; k <= last; ++k) least = std::min(least, (t[k + 1] - t[k]) * 255.0);
  return least;
}

Outcome compare(const ColorSpace& in, const ColorSpace& out, const Bytes& inProfile, const Bytes& outProfile) {
  const bool tables = hasTableCurves(inProfile) || hasTableCurves(outProfile);
  // How far a 16-bit step on every input channel moves each output channel.
  double rowSum[3];
  for (int row = 0; row < 3; ++row) {
    rowSum[row] = 0.0;
    for (int col = 0; col < 3; ++col) {
      double a = 0.0;
      for (int k = 0; k < 3; ++k) a += out.inverseConversionMatrix[3 * row + k] * in.conversionMatrix[3 * k + col];
      rowSum[row] += std::abs(a);
    }
  }
  const std::vector<std::uint16_t> codes = sampleCodes();
  const std::size_t pixels = codes.size() / 3;
  std::vector<std::uint16_t> ours(codes.size());
  Converter16(in, out, 0.0).convertRow(codes.data(), ours.data(), pixels);

  cmsHPROFILE inP = cmsOpenProfileFromMem(inProfile.data(), static_cast<cmsUInt32Number>(inProfile.size()));
  cmsHPROFILE outP = cmsOpenProfileFromMem(outProfile.data(), static_cast<cmsUInt32Number>(outProfile.size()));
  cmsHTRANSFORM xform = cmsCreateTransform(inP, TYPE_RGB_DBL, outP, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_NOOPTIMIZE);
  EXPECT_NE(xform, nullptr);
  std::vector<double> unit(codes.size()), reference(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) unit[i] = codes[i] / 65535.0;
  if (xform != nullptr) cmsDoTransform(xform, unit.data(), reference.data(), static_cast<cmsUInt32Number>(pixels));
  cmsDeleteTransform(xform);
  cmsCloseProfile(inP);
  // littleCMS's inverse of each output curve, as its transform builds it.
  std::array<cmsToneCurve*, 3> inverse{};
  const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c)
    inverse[c] = cmsReverseToneCurve(static_cast<const cmsToneCurve*>(cmsReadTag(outP, curveTags[c])));
  cmsCloseProfile(outP);

  Outcome o;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (!(reference[i] > kDarkest)) continue;
    const double expected = std::min(reference[i], 1.0) * 65535.0;
    const double off = std::abs(ours[i] - expected);
    double tolerance = kTolerance;
    if (tables) {
      const double slope = leastSlope(out.curves[i % 3], ours[i], expected);
      if (!(slope > 0.0)) continue;
      const int c = static_cast<int>(i % 3);
      const double valueAtCode = Converter16::interpolate(out.curves[c], ours[i]);
      const double miss =
          std::abs(65535.0 * cmsEvalToneCurveFloat(inverse[c], static_cast<cmsFloat32Number>(valueAtCode)) - ours[i]);
      tolerance += (1.0 + rowSum[c]) / slope + miss;
    }
    ++o.compared;
    o.worst = std::max(o.worst, off - tolerance + kTolerance);
    if (off > tolerance && o.outside++ == 0) {
      const std::size_t p = i - i % 3;
      o.firstOutside = "input " + std::to_string(codes[p]) + "," + std::to_string(codes[p + 1]) + "," +
                       std::to_string(codes[p + 2]) + " channel " + std::to_string(i % 3) + ": code " +
                       std::to_string(ours[i]) + ", littleCMS " + std::to_string(expected);
    }
  }
  for (cmsToneCurve* curve : inverse) cmsFreeToneCurve(curve);
  return o;
}

class Convert16AgainstLittleCms : public EngineTest {};

// The built-in spaces written as profiles, and those profiles given to both:
// the pair a user hands tinctora and the ICC tools alike (the profiles'
// colorants are stored at 16 fractional bits, so the engine reads them too).
TEST_F(Convert16AgainstLittleCms, BuiltInSpacesAsProfiles) {
  ColorSpace builtInIn, builtInOut;
  setUpBuiltIn(builtInIn, builtInOut);
  auto profileOf = [](const ColorSpace& cs) {
    return matrixShaperProfile(cs.conversionMatrix, {cs.curves[0], cs.curves[1], cs.curves[2]}, "built-in");
  };
  const Bytes inProfile = profileOf(builtInIn), outProfile = profileOf(builtInOut);
  ColorSpace in, out;
  initColorSpaces(in, out);
  ASSERT_EQ(readIccProfile(in, inProfile).error, "");
  ASSERT_EQ(readIccProfile(out, outProfile).error, "");
  computeConversionMatrices(in, messages());
  computeConversionMatrices(out, messages());
  const Outcome o = compare(in, out, inProfile, outProfile);
  std::printf("built-in pair: %ld values above %.1f, worst %.3f codes off (beyond any widening)\n", o.compared, kDarkest, o.worst);
  EXPECT_GT(o.compared, 10000);
  EXPECT_EQ(o.outside, 0) << o.outside << " values off by more than " << kTolerance << ", first " << o.firstOutside;
}

TEST_F(Convert16AgainstLittleCms, InstalledMatrixTrcProfilesBothWaysAgainstSrgb) {
  if (!fs::is_directory(kProfileFolder)) GTEST_SKIP() << kProfileFolder << " is absent (packages colord-data, icc-profiles-free)";
  const Bytes srgb = savedAndClosed(cmsCreate_sRGBProfile());
  int used = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kProfileFolder)) {
    if (!entry.is_regular_file()) continue;
    const Bytes bytes = fileBytes(entry.path());
    if (!looksLikeIccProfile(bytes) || !isMatrixTrcRgb(bytes)) continue;
    ++used;
    for (const bool asInput : {true, false}) {
      const Bytes& inBytes = asInput ? bytes : srgb;
      const Bytes& outBytes = asInput ? srgb : bytes;
      ColorSpace in, out;
      initColorSpaces(in, out);
      ASSERT_EQ(readIccProfile(in, inBytes).error, "");
      ASSERT_EQ(readIccProfile(out, outBytes).error, "");
      computeConversionMatrices(in, messages());
      computeConversionMatrices(out, messages());
      const Outcome o = compare(in, out, inBytes, outBytes);
      const std::string what = entry.path().string() + (asInput ? " -> sRGB" : " <- sRGB");
      std::printf("%s: %ld values above %.1f, worst %.3f codes off\n", what.c_str(), o.compared, kDarkest, o.worst);
      EXPECT_EQ(o.outside, 0) << what << ": " << o.outside << " values off by more than " << kTolerance << ", first "
                              << o.firstOutside;
    }
  }
  if (used == 0) GTEST_SKIP() << "no matrix/TRC RGB profile under " << kProfileFolder;
}

}  // namespace
