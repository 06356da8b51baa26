// SPDX-License-Identifier: Apache-2.0
// Every matrix/TRC RGB profile installed on the system, as input space and as
// output space against sRGB: the engine's codes must lie where littleCMS's
// own floating-point transform puts them. The engine's output rule is a
// search in the output curves that truncates (the largest code whose curve
// entry does not exceed the linear value), so for littleCMS's value L the
// engine's code lies in [255 L - 1, 255 L].
//
// Two things of littleCMS's own widen that interval where they apply:
// - A curve given as a table is evaluated in 16 bits and inverted through a
//   resampled inverse table of 4,096 points (cmsReverseToneCurve): its output
//   values are off by up to a 16-bit step (1/257 of a code) and, where the
//   inverse is steep (near black), by up to about 0.03 codes. Output through
//   table curves therefore gets a slack of 0.04 codes; parametric curves are
//   inverted in closed form and get none beyond float rounding.
// - A curve with runs of equal entries (the Cineon log profiles are flat
//   below black and above white) has no single inverse there: the engine
//   takes the last code of a run, littleCMS a point of its own choosing.
//   Values whose code lies on such a run, on either side, are not compared
//   (and are counted).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "icc_profile.h"
#include "lcms_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace lcms_test;

// Codes sampled on each channel: every seventh one and 255; further every
// code on the grey axis and on each channel alone.
constexpr int kStep = 7;
// Slack of the bounds, in codes: float rounding; littleCMS's table curves.
constexpr double kSlack = 1e-3;
constexpr double kTableCurveSlack = 0.04;

struct Outcome {
  long checked = 0;
  long outside = 0;
  long onFlatRuns = 0;
  double worstBelow = 0.0;  // how far a code fell below 255 L - 1
  double worstAbove = 0.0;  // how far a code rose above 255 L
  std::string firstOutside;
};

Outcome compare(const Bytes& inProfile, const Bytes& outProfile, EngineMessageHandler& messages) {
  ColorSpace in, out;
  initColorSpaces(in, out);
  EXPECT_EQ(readIccProfile(in, inProfile).error, "");
  EXPECT_EQ(readIccProfile(out, outProfile).error, "");
  computeConversionMatrices(in, messages);
  computeConversionMatrices(out, messages);

  cmsHPROFILE inP = cmsOpenProfileFromMem(inProfile.data(), static_cast<cmsUInt32Number>(inProfile.size()));
  cmsHPROFILE outP = cmsOpenProfileFromMem(outProfile.data(), static_cast<cmsUInt32Number>(outProfile.size()));
  cmsHTRANSFORM xform = cmsCreateTransform(inP, TYPE_RGB_DBL, outP, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_NOOPTIMIZE);
  EXPECT_NE(xform, nullptr);

  // Per output channel: its slack, and which codes lie on a run of equal entries.
  double slack[3];
  std::array<std::array<bool, 256>, 3> flat{};
  const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(outP, curveTags[c]));
    slack[c] = cmsGetToneCurveParametricType(curve) == 0 ? kTableCurveSlack : kSlack;
    for (int k = 0; k < 256; ++k)
      flat[c][k] = (k > 0 && out.curves[c][k] == out.curves[c][k - 1]) || (k < 255 && out.curves[c][k] == out.curves[c][k + 1]);
  }

  std::vector<int> axis;
  for (int v = 0; v < 255; v += kStep) axis.push_back(v);
  axis.push_back(255);
  std::vector<unsigned char> codes;
  auto add = [&codes](int r, int g, int b) { codes.insert(codes.end(), {(unsigned char)r, (unsigned char)g, (unsigned char)b}); };
  for (int r : axis)
    for (int g : axis)
      for (int b : axis) add(r, g, b);
  for (int v = 0; v <= 255; ++v) {
    add(v, v, v);
    add(v, 0, 0);
    add(0, v, 0);
    add(0, 0, v);
  }
  const std::size_t pixels = codes.size() / 3;
  std::vector<double> unit(codes.size()), reference(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) unit[i] = codes[i] / 255.0;
  cmsDoTransform(xform, unit.data(), reference.data(), static_cast<cmsUInt32Number>(pixels));
  std::vector<unsigned char> ours(codes.size());
  convertColorSpaceRow(in, out, 0.0, codes.data(), ours.data(), pixels);
  cmsDeleteTransform(xform);
  cmsCloseProfile(inP);
  cmsCloseProfile(outP);

  Outcome o;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const double L = std::clamp(reference[i], 0.0, 1.0) * 255.0;
    const double code = ours[i];
    const int c = static_cast<int>(i % 3);
    if (flat[c][ours[i]] || flat[c][static_cast<int>(std::floor(L))] || flat[c][static_cast<int>(std::ceil(L))]) {
      ++o.onFlatRuns;
      continue;
    }
    ++o.checked;
    o.worstBelow = std::max(o.worstBelow, (L - 1.0) - code);
    o.worstAbove = std::max(o.worstAbove, code - L);
    if (code < L - 1.0 - slack[c] || code > L + slack[c]) {
      if (o.outside++ == 0)
        o.firstOutside = "input " + std::to_string(codes[i - i % 3]) + "," + std::to_string(codes[i - i % 3 + 1]) +
                         "," + std::to_string(codes[i - i % 3 + 2]) + " channel " + std::to_string(i % 3) +
                         ": code " + std::to_string(ours[i]) + ", littleCMS " + std::to_string(L);
    }
  }
  return o;
}

class IccAgainstLittleCms : public EngineTest {};

TEST_F(IccAgainstLittleCms, InstalledMatrixTrcProfilesBothWaysAgainstSrgb) {
  if (!fs::is_directory(kProfileFolder)) GTEST_SKIP() << kProfileFolder << " is absent (packages colord-data, icc-profiles-free)";
  const Bytes srgb = savedAndClosed(cmsCreate_sRGBProfile());
  int used = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kProfileFolder)) {
    if (!entry.is_regular_file()) continue;
    const Bytes bytes = fileBytes(entry.path());
    if (!looksLikeIccProfile(bytes)) continue;
    if (!isMatrixTrcRgb(bytes)) {
      std::printf("skipped (not a matrix/TRC RGB profile): %s\n", entry.path().c_str());
      continue;
    }
    ++used;
    for (const bool asInput : {true, false}) {
      const Outcome o = asInput ? compare(bytes, srgb, messages()) : compare(srgb, bytes, messages());
      const std::string what = entry.path().string() + (asInput ? " -> sRGB" : " <- sRGB");
      std::printf("%s: %ld values, worst %.4f codes below, %.4f above; %ld on flat runs of the curves\n",
                  what.c_str(), o.checked, o.worstBelow, o.worstAbove, o.onFlatRuns);
      EXPECT_EQ(o.outside, 0) << what << ": " << o.outside << " values outside, first " << o.firstOutside;
    }
  }
  if (used == 0) GTEST_SKIP() << "no matrix/TRC RGB profile under " << kProfileFolder;
}

}  // namespace
