// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "engine_test_support.h"

namespace {

using ColorSpaceTest = EngineTest;

// Rows of the built-in spaces' matrices as the diagnostic dump shows them.
TEST_F(ColorSpaceTest, BuiltInSpacesDumpTheKnownMatrices) {
  ColorSpace in, out;
  // Verbosity 7 has the bits for both the progress lines and the dumps, so the dumps are not the
  // first text in the output.
  setUpBuiltIn(in, out, 7);
  const std::string text = output();

  const size_t inStart = text.find("\n *** Input Color Space: Color Space Information ***\n");
  const size_t outStart = text.find("\n *** Output Color Space: Color Space Information ***\n");
  ASSERT_NE(inStart, std::string::npos);
  ASSERT_NE(outStart, std::string::npos);
  ASSERT_LT(inStart, outStart);
  // Cut where the output space begins, so that a match in one dump cannot come from the other.
  const std::string inDump = text.substr(inStart, outStart - inStart);
  const std::string outDump = text.substr(outStart);

  // Each column is one primary scaled to a sum of 1. The first gives 0.60809 + 0.32236 + 0.06955 =
  // 1.
  EXPECT_NE(inDump.find("\nChromaticity Matrix:\n\n"
                        "\n | 0.60809  0.34228  0.03221 |"
                        "\n | 0.32236  0.68674  -0.15115 |"
                        "\n | 0.06955  -0.02901  1.11894 |\n\n"),
            std::string::npos)
      << inDump.substr(0, 400);
  // Here the rows add up to the white point, apart from rounding: the first gives 0.53986 +
  // 0.41291 + 0.02443 = 0.97720.
  EXPECT_NE(inDump.find("\nConversion Matrix:\n\n"
                        "\n | 0.53986  0.41291  0.02443 |"
                        "\n | 0.28619  0.82844  -0.11465 |"
                        "\n | 0.06175  -0.03500  0.84876 |\n\n"),
            std::string::npos);
  EXPECT_NE(outDump.find("\nChromaticity Matrix:\n\n"
                         "\n | 0.64845  0.32120  0.15588 |"
                         "\n | 0.33085  0.59784  0.06604 |"
                         "\n | 0.02069  0.08096  0.77808 |\n\n"),
            std::string::npos);
  EXPECT_NE(outDump.find("\nInverse Conversion Matrix:\n\n"
                         "\n | 3.08553  -1.59232  -0.48303 |"
                         "\n | -0.98960  1.93746  0.03382 |"
                         "\n | 0.06716  -0.21365  1.31126 |\n\n"),
            std::string::npos);
  EXPECT_NE(outDump.find("\nTonal Reproduction Curve:\n\n0: r=0.0004   g=0.0004   b=0.0004\n"
                         "1: r=0.0013   g=0.0013   b=0.0013\n"),
            std::string::npos);
  const std::string tail = "254: r=0.9706   g=0.9706   b=0.9706\n255: r=1.0000   g=1.0000   b=1.0000\n"
                           "\n\n *** End Color Space Information *** \n";
  // The sizes are unsigned, so the subtraction below would wrap around if the dump were shorter
  // than the tail.
  ASSERT_GE(outDump.size(), tail.size());
  EXPECT_EQ(outDump.substr(outDump.size() - tail.size()), tail);
  EXPECT_NE(inDump.find(tail), std::string::npos);
}

TEST_F(ColorSpaceTest, DumpLayoutAroundTheWhitePoint) {
  ColorSpace cs;
  // Three different values, so a wrong order in the printed vector would show. The rest of the
  // space keeps its defaults and prints as zeros.
  cs.whitePointVector = {0.5, 1, 0.25};
  printColorSpace(cs, "T", messages());
  const std::string text = output();
  // rfind with position 0 tries only the start of the text, so this checks how the output begins.
  EXPECT_EQ(text.rfind("\n *** T: Color Space Information ***\n\nChromaticity Matrix:\n\n\n | 0.00000", 0), 0u);
  EXPECT_NE(text.find(" |\n\n\nWhite Point Vector:\n\n\n | 0.50000 |\n | 1.00000 |\n | 0.25000 |\n\n"
                      "\nConversion Matrix:\n\n\n | "),
            std::string::npos);
  EXPECT_NE(text.find(" |\n\n\nTonal Reproduction Curve:\n\n0: r=0.0000   g=0.0000   b=0.0000\n"), std::string::npos);
}

TEST_F(ColorSpaceTest, MatricesAreConsistentWithTheWhitePoint) {
  ColorSpace in, out;
  EngineSettings s;
  s.saturationFactor[0] = 0.6;  // also a moved set of primaries
  s.saturationFactor[2] = 1.7;
  s.verbosity = 0;
  setUpParameters(s, messages(), in, out);
  for (const ColorSpace* cs : {&in, &out}) {
    for (int r = 0; r < 3; ++r) {
      // The matrices are stored row by row, so row r starts at index 3 * r.
      const double* row = &cs->conversionMatrix[3 * r];
      // A row's sum is what the matrix makes of RGB 1, 1, 1, and full white has to give the white
      // point.
      EXPECT_NEAR((row[0] + row[1]) + row[2], cs->whitePointVector[r], 1e-14);
    }
    for (int c = 0; c < 3; ++c) {
      const Matrix3x3& m = cs->chromaticityMatrix;
      // Column c is found at indices c, 3 + c and 6 + c. The three chromaticities of a primary add
      // up to 1, also after the saturation has moved the primaries.
      EXPECT_NEAR((m[c] + m[3 + c]) + m[6 + c], 1.0, 1e-15);
    }
    // The inverse really inverts.
    Vector3 white, rgb;
    // A round trip: RGB white to XYZ with one matrix, then back with the other.
    matrixMultiplyByVector(cs->conversionMatrix, {1, 1, 1}, white);
    matrixMultiplyByVector(cs->inverseConversionMatrix, white, rgb);
    for (double v : rgb) EXPECT_NEAR(v, 1.0, 1e-13);
  }
}

// A verbosity and the two kinds of text it should let through.
struct VerbosityCase {
  int verbosity;
  bool progressLines;
  bool dumps;
};

// Parameterised on its own so that each verbosity runs as a separate test.
class SetUpVerbosityTest : public EngineTest, public ::testing::WithParamInterface<VerbosityCase> {};

TEST_P(SetUpVerbosityTest, ProgressLinesAndDumpsFollowTheirBits) {
  ColorSpace in, out;
  setUpBuiltIn(in, out, GetParam().verbosity);
  const std::string text = output();
  const std::string lines = "\nNo input color space file specified -- using defaults"
                            "\nNo output color space file specified -- using defaults";
  if (GetParam().progressLines) {
    EXPECT_EQ(text.rfind(lines, 0), 0u) << text.substr(0, 200);
  } else {
    EXPECT_EQ(text.find("using defaults"), std::string::npos);
  }
  if (GetParam().dumps) {
    // The dump has to follow the progress lines directly, so those are cut off first and the rest
    // must begin with it.
    const std::string after = GetParam().progressLines ? text.substr(lines.size()) : text;
    EXPECT_EQ(after.rfind("\n *** Input Color Space: Color Space Information ***\n", 0), 0u);
  } else {
    EXPECT_EQ(text.find("***"), std::string::npos);
  }
  if (!GetParam().progressLines && !GetParam().dumps) {
    EXPECT_EQ(text, "");
  }
}

// Bit 2 brings the progress lines and bit 4 the dumps. So 3 gives lines only, 7 gives both, 1 and
// 8 give neither, and -1, with all bits set, gives both.
INSTANTIATE_TEST_SUITE_P(Bits, SetUpVerbosityTest,
                         ::testing::Values(VerbosityCase{0, false, false}, VerbosityCase{1, false, false},
                                           VerbosityCase{2, true, false}, VerbosityCase{3, true, false},
                                           VerbosityCase{4, false, true}, VerbosityCase{7, true, true},
                                           VerbosityCase{8, false, false}, VerbosityCase{-1, true, true}));

TEST_F(ColorSpaceTest, InitResetsOnlyTheCurves) {
  ColorSpace in, out;
  // Marks in one matrix, one vector and one curve point: the first two have to survive the reset
  // and the last has to go.
  in.chromaticityMatrix.fill(0.25);
  out.whitePointVector = {1, 2, 3};
  in.curves[1][77] = 0.3;
  initColorSpaces(in, out);
  for (const ColorSpace* cs : {&in, &out}) {
    for (const ToneCurve& curve : cs->curves) {
      EXPECT_EQ(curve[0], 0.0);
      EXPECT_EQ(curve[255], 1.0);
      // -1 stands for an entry not set yet. The ends are fixed at 0 and 1, so a later
      // interpolation has a value on either side of every gap.
      for (int i = 1; i < 255; ++i) ASSERT_EQ(curve[i], -1.0) << i;
    }
  }
  EXPECT_EQ(in.chromaticityMatrix[4], 0.25);
  // The brackets around the vector keep the macro from taking its commas as separators between
  // arguments.
  EXPECT_EQ(out.whitePointVector, (Vector3{1, 2, 3}));
}

TEST_F(ColorSpaceTest, BuiltInPrimariesAreNormalised) {
  Matrix3x3 m;
  populateChromaticityMatrix(m, 0);
  // Red of the camera space: X, Y, Z = 0.52858, 0.280212, 0.060455.
  const double s = (0.52858 + 0.280212) + 0.060455;
  // Red is column 0, at indices 0, 3 and 6. The comparison is exact, so the sum has to be taken in
  // this order; another could round differently. The value is 0.52858 / 0.869247, the 0.60809 of
  // the dump.
  EXPECT_EQ(m[0], 0.52858 / s);
  EXPECT_EQ(m[3], 0.280212 / s);
  EXPECT_EQ(m[6], 0.060455 / s);
  Matrix3x3 other;
  populateChromaticityMatrix(other, 5);  // any selector but 0 is the sRGB set
  Matrix3x3 srgb;
  populateChromaticityMatrix(srgb, 1);
  EXPECT_EQ(other, srgb);
  Vector3 w;
  populateWhitePointVector(w);
  EXPECT_EQ(w, (Vector3{0.977203, 0.999985, 0.875504}));
}

TEST_F(ColorSpaceTest, SingularSpaceTurnsEveryPixelBlack) {
  ColorSpace in, out;
  setUpBuiltIn(in, out);
  ColorSpace broken;  // no primaries, as a file without XYZ sections leaves it
  populateTransferFunction(broken, dimageCurve);
  populateWhitePointVector(broken.whitePointVector);
  // Both matrices that have to be inverted are singular here. Each gives its message, and the run
  // goes on.
  computeConversionMatrices(broken, messages());
  EXPECT_EQ(output(),
            "Cannot invert a matrix whose determinant is zero!\n"
            "Cannot invert a matrix whose determinant is zero!\n");
  // A failed inversion leaves zeros, not stale or undefined values, and the black pixel below
  // rests on that.
  for (double e : broken.conversionMatrix) EXPECT_EQ(e, 0.0);
  for (double e : broken.inverseConversionMatrix) EXPECT_EQ(e, 0.0);

  unsigned char r = 200, g = 100, b = 50;
  // The same three variables are passed as source and result, so this also covers a conversion in
  // place.
  convertColorSpace(in, broken, 0.0, &r, &g, &b, &r, &g, &b);  // through XYZ into the broken space
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
}

TEST_F(ColorSpaceTest, AdjustmentsNeverTouchTheInputSpace) {
  ColorSpace plainIn, plainOut, in, out;
  // The unadjusted pair to compare with.
  setUpBuiltIn(plainIn, plainOut);
  EngineSettings s;
  s.gammaFactor[0] = 1.4;
  s.gammaFactor[2] = 0.7;
  s.saturationFactor[1] = 0.5;
  s.verbosity = 0;
  setUpParameters(s, messages(), in, out);
  // Exact comparison: the input curves must be the same bit for bit, not merely close.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(in.curves[c], plainIn.curves[c]);
  EXPECT_EQ(in.conversionMatrix, plainIn.conversionMatrix);
  EXPECT_EQ(in.inverseConversionMatrix, plainIn.inverseConversionMatrix);
  // Shows that the factors did take effect; without it the test would pass if they were ignored.
  EXPECT_NE(out.curves[0], plainOut.curves[0]);
  EXPECT_NE(out.chromaticityMatrix, plainOut.chromaticityMatrix);
}

}  // namespace
