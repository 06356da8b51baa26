// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "engine_test_support.h"

namespace {

using SaturationTest = EngineTest;

// Checks how the saturation factors move the primaries of a colour space, first on the bare
// matrix, then through setUpParameters, and last on converted pixels. A chromaticity matrix holds
// x, y and z in its three rows and one primary in each column. The adjustment multiplies the
// distance of x and y from the white point by that column's factor, then derives z as 1 - (x + y).
// The white point is given unnormalised, so its x and y are the first two components divided by
// the sum of all three.
const Vector3 kWhite = {0.977203, 0.999985, 0.875504};

Matrix3x3 srgbChromaticity() {
  Matrix3x3 m;
  populateChromaticityMatrix(m, 1);
  return m;
}

TEST_F(SaturationTest, FactorZeroPutsEveryPrimaryOnTheWhitePivot) {
  Matrix3x3 m = srgbChromaticity();
  // With a factor of zero no distance from white is left, so the three columns coincide. The x
  // value is 0.977203 / 2.852692 = 0.342555.
  adjustChromaticityMatrixCoordinates(m, kWhite, 0.0, 0.0, 0.0, context(0));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(m[c], 0.342555, 5e-7);
    EXPECT_NEAR(m[3 + c], 0.350541, 5e-7);
    EXPECT_NEAR(m[6 + c], 1 - (0.342555 + 0.350541), 1e-6);
  }
}

TEST_F(SaturationTest, FactorScalesTheDistanceFromTheWhitePoint) {
  const double wx = 0.977203 / ((0.977203 + 0.999985) + 0.875504);
  const double wy = 0.999985 / ((0.977203 + 0.999985) + 0.875504);
  const Matrix3x3 before = srgbChromaticity();
  // One factor for each column: 2 doubles the distance, 0.5 halves it, and -1 carries the primary
  // to the opposite side of white.
  const double factors[] = {2.0, 0.5, -1.0};
  Matrix3x3 m = before;
  adjustChromaticityMatrixCoordinates(m, kWhite, factors[0], factors[1], factors[2], context(0));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(m[c] - wx, factors[c] * (before[c] - wx), 1e-15) << c;
    EXPECT_NEAR(m[3 + c] - wy, factors[c] * (before[3 + c] - wy), 1e-15) << c;
    EXPECT_EQ(m[6 + c], 1 - (m[c] + m[3 + c])) << c;  // each column still sums to 1
  }
}

TEST_F(SaturationTest, RedFactorLeavesGreenAndBlueColumnsAlone) {
  const Matrix3x3 before = srgbChromaticity();
  for (double f : {0.1, 1.25, 3.0}) {
    Matrix3x3 m = before;
    adjustChromaticityMatrixCoordinates(m, kWhite, f, 1.0, 1.0, context(0));
    // x and y stay bit for bit; z is derived again as 1 - (x + y), which
    // may differ from the normalised Z in the last bit.
    for (int c : {1, 2}) {
      EXPECT_EQ(m[c], before[c]) << f;
      EXPECT_EQ(m[3 + c], before[3 + c]) << f;
      EXPECT_NEAR(m[6 + c], before[6 + c], 1e-16) << f;
    }
    // Without this check an adjustment that did nothing would pass.
    EXPECT_NE(m[0], before[0]) << f;
  }
}

TEST_F(SaturationTest, FactorOneStillDerivesZFromXAndY) {
  Matrix3x3 m = {0.3, 0.2, 0.1, 0.3, 0.7, 0.1, 0.5, 0.1, 0.8};  // first column sums to 1.1
  // A factor of one is no shortcut inside this function: the first column's z goes from 0.5 to
  // about 0.4.
  adjustChromaticityMatrixCoordinates(m, kWhite, 1.0, 1.0, 1.0, context(0));
  EXPECT_EQ(m[0], 0.3);
  EXPECT_EQ(m[3], 0.3);
  EXPECT_EQ(m[6], 1 - (0.3 + 0.3));
}

TEST_F(SaturationTest, MessagesAndMatrixDumpsAtTheDiagnosticBit) {
  ColorSpace in, out;
  EngineSettings s;
  s.saturationFactor[0] = 1.25;
  s.verbosity = 4;
  setUpParameters(s, messages(), in, out);
  const std::string text = output();
  const std::string expected =
      "\n\n | 0.64845  0.32120  0.15588 |\n | 0.33085  0.59784  0.06604 |\n | 0.02069  0.08096  0.77808 |\n\n"
      "\nAdjusting color space chromaticity matrix by factors:\n1.250  1.000  1.000"
      "\n\n | ";
  // rfind with position 0 can match only at the start of the text, so this is a prefix test.
  EXPECT_EQ(text.rfind(expected, 0), 0u) << text.substr(0, 300);
  // Green and blue columns are printed unchanged after the adjustment.
  EXPECT_NE(text.find("  0.32120  0.15588 |\n | ", expected.size()), std::string::npos);
}

TEST_F(SaturationTest, NoAdjustmentAndNoMessageWithAllFactorsOne) {
  ColorSpace in, out;
  setUpBuiltIn(in, out, 7);
  EXPECT_EQ(output().find("Adjusting"), std::string::npos);
  // Exact equality needs the adjustment to be skipped, because even factors of one would derive z
  // again and could change its last bit.
  EXPECT_EQ(out.chromaticityMatrix, srgbChromaticity());
}

// Sends one pixel through the full setup and conversion with the same factor for the three
// primaries. It is a free function without access to the fixture, hence its own message handler.
// The arguments must lie in 0 to 255, since they are narrowed to bytes.
void channelsOf(double factor, int (&o)[3], int r, int g, int b) {
  ColorSpace in, out;
  EngineSettings s;
  s.verbosity = 0;
  s.saturationFactor[0] = s.saturationFactor[1] = s.saturationFactor[2] = factor;
  RecordingHandler messages;
  setUpParameters(s, messages, in, out);
  const unsigned char ir = r, ig = g, ib = b;
  unsigned char or_, og, ob;
  convertColorSpace(in, out, 0.0, &ir, &ig, &ib, &or_, &og, &ob);
  o[0] = or_;
  o[1] = og;
  o[2] = ob;

}

TEST_F(SaturationTest, SmallerFactorsSaturateAndGreysStayGrey) {
  int plain[3], more[3], less[3];
  channelsOf(1.0, plain, 180, 90, 70);
  channelsOf(0.5, more, 180, 90, 70);
  channelsOf(2.0, less, 180, 90, 70);
  // Primaries nearer to white span a smaller gamut, so the same colour needs channel values
  // further apart: red rises and blue falls. A factor of 2 does the reverse.
  EXPECT_GT(more[0], plain[0]);
  EXPECT_LT(more[2], plain[2]);
  EXPECT_LT(less[0], plain[0]);
  EXPECT_GT(less[2], plain[2]);

  for (int grey : {0, 40, 128, 200, 255}) {
    for (double f : {0.5, 2.0}) {
      int o[3];
      channelsOf(f, o, grey, grey, grey);
      // Scaling about the white point leaves white itself in place, so greys keep equal channels;
      // the tolerance of 1 allows for rounding to bytes.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(o[c], grey, 1) << grey << " factor " << f;
    }
  }
}

}  // namespace
