// SPDX-License-Identifier: Apache-2.0
// Writes the ICC profile pair that describes tinctora's default conversion:
// two matrix-shaper RGB profiles (primaries, white point and 256-entry tone
// curves) of the built-in input and output spaces, so that ICC tools can run
// the same kind of transform in the benchmark.
//
//   make_icc_profiles input.icc output.icc
#include <lcms2.h>

#include <cstdio>

#include "tinctora.h"

namespace {

cmsCIExyY chromaticity(double X, double Y, double Z) {
  const double sum = X + Y + Z;
  return {X / sum, Y / sum, 1.0};
}

bool writeProfile(const ColorSpace& cs, const char* path, const char* description) {
  // The conversion matrix takes linear RGB to XYZ: its columns are the
  // primaries, their sum the white.
  const Matrix3x3& m = cs.conversionMatrix;
  const cmsCIExyYTRIPLE primaries = {chromaticity(m[0], m[3], m[6]), chromaticity(m[1], m[4], m[7]),
                                     chromaticity(m[2], m[5], m[8])};
  const cmsCIExyY white = chromaticity(m[0] + m[1] + m[2], m[3] + m[4] + m[5], m[6] + m[7] + m[8]);
  cmsToneCurve* curves[3];
  for (int c = 0; c < 3; ++c) {
    float table[256];
    for (int k = 0; k < 256; ++k) table[k] = static_cast<float>(cs.curves[c][k]);
    curves[c] = cmsBuildTabulatedToneCurveFloat(nullptr, 256, table);
  }
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
  if (profile == nullptr) return false;
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  const bool saved = cmsSaveProfileToFile(profile, path) != 0;
  cmsCloseProfile(profile);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icc_profiles input.icc output.icc\n");
    return 2;
  }
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, standardEngineMessages(), in, out);
  if (!writeProfile(in, argv[1], "Tinctora built-in input space") ||
      !writeProfile(out, argv[2], "Tinctora built-in output space")) {
    std::fprintf(stderr, "cannot write the profiles\n");
    return 1;
  }
  return 0;
}
