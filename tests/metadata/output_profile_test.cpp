// SPDX-License-Identifier: Apache-2.0
// The output profile must describe the pixels: lcms2, reading only the
// profile's bytes, must take the engine's output codes back to the XYZ that the
// engine converted (adapted to D50), to within one output code step.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "configparser.h"
#include "output_profile.h"
#include "tinctora.h"

namespace {

struct SpacePair {
  ColorSpace in;
  ColorSpace out;
};

SpacePair setUp(EngineSettings settings) {
  settings.verbosity = 0;
  SpacePair pair;
  setUpParameters(settings, standardEngineMessages(), pair.in, pair.out);
  return pair;
}

// Built-in input space; the output space from a parameter file given as text:
// wide primaries, D65 white, power-law green and blue, a red curve of points.
SpacePair setUpCustomOutput() {
  SpacePair pair = setUp(EngineSettings{});
  ColorSpace other;
  initColorSpaces(pair.out, other);
  std::istringstream file(
      "rXYZ sig\n0: 0.5767, 0.2973, 0.0270\n"
      "gXYZ sig\n0: 0.1856, 0.6274, 0.0707\n"
      "bXYZ sig\n0: 0.1882, 0.0753, 0.9911\n"
      "wtpt sig\n0: 0.9505, 1.0, 1.0890\n"
      "gTRC sig\ngamma of 2.2\n"
      "bTRC sig\ngamma of 1.8\n"
      "rTRC sig\nNo. of elements: 5\n0: 0.0\n1: 0.1\n2: 0.3\n3: 0.6\n4: 0.9\n");
  readParameterStream(pair.out, file, EngineMessageContext(standardEngineMessages(), 0));
  computeConversionMatrices(pair.out, standardEngineMessages());
  return pair;
}

struct ProfileCase {
  const char* name;
  std::function<SpacePair()> make;
};

EngineSettings brightness(double s, double m, double h) {
  EngineSettings settings;
  settings.gammaFactor[0] = s;
  settings.gammaFactor[1] = m;
  settings.gammaFactor[2] = h;
  return settings;
}
EngineSettings saturation(double r, double g, double b) {
  EngineSettings settings;
  settings.saturationFactor[0] = r;
  settings.saturationFactor[1] = g;
  settings.saturationFactor[2] = b;
  return settings;
}

const ProfileCase kProfileCases[] = {
    {"BuiltIn", [] { return setUp(EngineSettings{}); }},
    {"Brightness", [] { return setUp(brightness(1.4, 0.7, 1.2)); }},
    {"Saturation", [] { return setUp(saturation(0.6, 1.3, 1.8)); }},
    {"BrightnessAndSaturation",
     [] {
       EngineSettings settings = brightness(0.8, 0.8, 0.8);
       settings.saturationFactor[0] = settings.saturationFactor[1] = settings.saturationFactor[2] = 1.25;
       return setUp(settings);
     }},
    {"CustomParameterFile", setUpCustomOutput},
};

class OutputProfileTest : public ::testing::TestWithParam<ProfileCase> {};

// lcms2 transform from the profile to D50 XYZ, without optimisations that
// would put the profile's curves through an interpolated table.
struct ProfileToXyz {
  explicit ProfileToXyz(const std::vector<std::uint8_t>& bytes) {
    profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    xyz = cmsCreateXYZProfile();
    if (profile != nullptr) {
      transform = cmsCreateTransform(profile, TYPE_RGB_8, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    }
  }
  ~ProfileToXyz() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (profile != nullptr) cmsCloseProfile(profile);
    cmsCloseProfile(xyz);
  }
  cmsCIEXYZ operator()(int r, int g, int b) const {
    const std::array<std::uint8_t, 3> codes = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                               static_cast<std::uint8_t>(b)};
    cmsCIEXYZ result;
    cmsDoTransform(transform, codes.data(), &result, 1);
    return result;
  }
  cmsHPROFILE profile = nullptr;
  cmsHPROFILE xyz = nullptr;
  cmsHTRANSFORM transform = nullptr;
};

// What the ICC number formats themselves cost: s15Fixed16 colorants and
// 16-bit curve entries, a few units of 1/65536 in XYZ.
constexpr double kIccPrecision = 4e-5;

TEST_P(OutputProfileTest, ProfileTakesOutputCodesBackToTheEngineXyz) {
  const SpacePair spaces = GetParam().make();
  const OutputProfile profile = buildOutputProfile(spaces.out);
  ASSERT_TRUE(profile.error.empty()) << profile.error;
  const ProfileToXyz toXyz(profile.bytes);
  ASSERT_NE(toXyz.transform, nullptr);

  // The engine's XYZ is relative to the output white at full intensity (the
  // white's Y), and ICC's to D50: scale, then adapt as lcms2 does.
  const Vector3& w = spaces.out.whitePointVector;
  const cmsCIEXYZ outWhite = {w[0] / w[1], 1.0, w[2] / w[1]};

  constexpr int kLevels[] = {0, 9, 30, 55, 80, 110, 128, 150, 175, 200, 225, 245, 255};
  int compared = 0;
  for (int r : kLevels) {
    for (int g : kLevels) {
      for (int b : kLevels) {
        Vector3 linearIn, xyz, linearOut;
        applyTransferFunction(spaces.in, r, g, b, linearIn);
        convertRGBToCIE_XYZ(spaces.in, linearIn, xyz);
        convertCIE_XYZToRGB(spaces.out, xyz, linearOut);
        // A colour outside the output space is clipped to a code that cannot
        // give its XYZ back; only colours the space holds are compared.
        bool inside = true;
        for (int c = 0; c < 3; ++c) {
          inside = inside && linearOut[c] >= spaces.out.curves[c][0] && linearOut[c] <= spaces.out.curves[c][255];
        }
        if (!inside) continue;

        const unsigned char inR = r, inG = g, inB = b;
        unsigned char code[3];
        convertColorSpace(spaces.in, spaces.out, 1.0, &inR, &inG, &inB, &code[0], &code[1], &code[2]);

        cmsCIEXYZ engine = {xyz[0] / w[1], xyz[1] / w[1], xyz[2] / w[1]};
        cmsCIEXYZ expected;
        ASSERT_TRUE(cmsAdaptToIlluminant(&expected, &outWhite, cmsD50_XYZ(), &engine));

        // One code step either way in each channel: the XYZ of the box's eight
        // corners bound what the engine's truncating search can have meant.
        std::array<double, 3> low = {1e9, 1e9, 1e9}, high = {-1e9, -1e9, -1e9};
        for (int corner = 0; corner < 8; ++corner) {
          int c3[3];
          for (int c = 0; c < 3; ++c) c3[c] = std::clamp(code[c] + ((corner >> c) & 1 ? 1 : -1), 0, 255);
          const cmsCIEXYZ v = toXyz(c3[0], c3[1], c3[2]);
          const double comps[3] = {v.X, v.Y, v.Z};
          for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], comps[k]);
            high[k] = std::max(high[k], comps[k]);
          }
        }
        const double want[3] = {expected.X, expected.Y, expected.Z};
        for (int k = 0; k < 3; ++k) {
          EXPECT_GE(want[k], low[k] - kIccPrecision) << "input " << r << "," << g << "," << b << " XYZ[" << k << "]";
          EXPECT_LE(want[k], high[k] + kIccPrecision) << "input " << r << "," << g << "," << b << " XYZ[" << k << "]";
        }
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 150) << "too few colours inside the output space to say anything";
}

INSTANTIATE_TEST_SUITE_P(Spaces, OutputProfileTest, ::testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputProfile, SameSpaceGivesTheSameDisplayProfileBytes) {
  const SpacePair first = setUp(brightness(1.3, 0.9, 1.1));
  const SpacePair second = setUp(brightness(1.3, 0.9, 1.1));
  const OutputProfile a = buildOutputProfile(first.out);
  const OutputProfile b = buildOutputProfile(second.out);
  ASSERT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.bytes, b.bytes);

  const cmsHPROFILE profile = cmsOpenProfileFromMem(a.bytes.data(), static_cast<cmsUInt32Number>(a.bytes.size()));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
  EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(profile), cmsSigXYZData);
  EXPECT_TRUE(cmsIsMatrixShaper(profile));
  char text[64] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  EXPECT_STREQ(text, "Tinctora output colour space");
  // Each curve is the space's own 256 entries at the curve type's 16 bits.
  const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tags[c]));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), 256u);
    const cmsUInt16Number* entries = cmsGetToneCurveEstimatedTable(curve);
    for (int i = 0; i < 256; ++i) {
      ASSERT_NEAR(entries[i] / 65535.0, first.out.curves[c][i], 0.5 / 65535.0) << "curve " << c << ", entry " << i;
    }
  }
  cmsCloseProfile(profile);
}

// Spaces that the engine runs with but that no matrix/curve profile can
// describe: no profile rather than a false one.
TEST(OutputProfile, SpacesThatCannotBeDescribedGiveNoProfile) {
  struct Case {
    const char* what;
    std::function<void(ColorSpace&)> spoil;
  };
  const Case cases[] = {
      {"two primaries on the white point",
       [](ColorSpace& cs) {
         const EngineMessageContext silent(standardEngineMessages(), 0);
         adjustChromaticityMatrixCoordinates(cs.chromaticityMatrix, cs.whitePointVector, 0.0, 0.0, 1.0, silent);
       }},
      {"no white point (a file without one)", [](ColorSpace& cs) { cs.whitePointVector = {}; }},
      {"negative white luminance", [](ColorSpace& cs) { cs.whitePointVector[1] = -1.0; }},
      {"a primary that is not a number", [](ColorSpace& cs) { cs.chromaticityMatrix[4] = std::nan(""); }},
      {"a curve entry that is not a number", [](ColorSpace& cs) { cs.curves[1][7] = std::nan(""); }},
      {"a curve entry above 1", [](ColorSpace& cs) { cs.curves[2][200] = 1.5; }},
      {"a curve entry below 0", [](ColorSpace& cs) { cs.curves[0][0] = -0.01; }},
  };
  for (const Case& c : cases) {
    SpacePair spaces = setUp(EngineSettings{});
    c.spoil(spaces.out);
    const OutputProfile profile = buildOutputProfile(spaces.out);
    EXPECT_TRUE(profile.bytes.empty()) << c.what;
    EXPECT_FALSE(profile.error.empty()) << c.what;
  }
}

}  // namespace
