// SPDX-License-Identifier: Apache-2.0
#include <cmath>
#include <string>

#include "engine_test_support.h"

namespace {

using ToneCurveTest = EngineTest;

// Checks the 256-entry tone curves, of which a colour space has three: building them from
// exponents, filling gaps between known points, and bending them by brightness range. Entry i
// stands for x = i / 255, and getWeights splits x between shadows, mid-tones and highlights, so
// that a range's exponent counts only where its weight is above zero. Unset entries hold -1, and
// interpolation must replace them with straight lines. The last test follows a brightness factor
// through setup to a converted pixel.
struct WeightCase {
  double x, ws, wm, wh;
};

TEST(Weights, AreTrianglesPeakingAtTheEndsAndTheMiddle) {
  // The inputs are exact binary fractions, so the weights can be compared exactly. For x = 0.125
  // the shadow weight is 1 - 2 * 0.125 = 0.75 and the mid-tones get the remaining 0.25.
  const WeightCase cases[] = {{0.0, 1, 0, 0},       {0.25, 0.5, 0.5, 0}, {0.5, 0, 1, 0},
                              {0.75, 0, 0.5, 0.5}, {1.0, 0, 0, 1},      {0.125, 0.75, 0.25, 0}};
  for (const WeightCase& c : cases) {
    double ws, wm, wh;
    getWeights(c.x, ws, wm, wh);
    EXPECT_EQ(ws, c.ws) << c.x;
    EXPECT_EQ(wm, c.wm) << c.x;
    EXPECT_EQ(wh, c.wh) << c.x;
  }
  // Weights that add up to 1 let three equal exponents act as a single power, which the gamma and
  // equal-factor tests rely on.
  for (int i = 0; i < 256; ++i) {
    double ws, wm, wh;
    getWeights(i / 255.0, ws, wm, wh);
    EXPECT_NEAR((ws + wm) + wh, 1.0, 1e-15) << i;
  }
}

// Gives a space whose curves have only their ends set, 0 at entry 0 and 1 at entry 255; the
// entries between are -1. initColorSpaces fills a pair, and the second is dropped.
ColorSpace unsetSpace() {
  ColorSpace cs, other;
  initColorSpaces(cs, other);
  return cs;
}

struct SelectorCase {
  int selector;
  bool red, green, blue;
};

// TEST_P needs a fixture that also carries the parameter, so the engine fixture is combined with
// WithParamInterface.
class GammaSelectorTest : public EngineTest, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(GammaSelectorTest, WritesThePowerCurveIntoTheSelectedCurves) {
  ColorSpace cs = unsetSpace();
  generateTransferFunctionFromGamma(cs, 2.2, 2.2, 2.2, 1.0, GetParam().selector, context(0));
  const bool written[3] = {GetParam().red, GetParam().green, GetParam().blue};
  for (int c = 0; c < 3; ++c) {
    if (!written[c]) {
      // A curve that was not selected must still hold the unset mark; entry 100 is the sample.
      EXPECT_EQ(cs.curves[c][100], -1.0);
      continue;
    }
    EXPECT_EQ(cs.curves[c][0], 0.0);
    EXPECT_EQ(cs.curves[c][255], 1.0);
    for (int i = 1; i < 255; ++i) EXPECT_NEAR(cs.curves[c][i], std::pow(i / 255.0, 2.2), 4e-16) << i;
  }
  EXPECT_EQ(output(), "");
}

// Selector 0 writes the three curves together, while 1, 2 and 3 write red, green or blue alone.
INSTANTIATE_TEST_SUITE_P(Selectors, GammaSelectorTest,
                         ::testing::Values(SelectorCase{0, true, true, true}, SelectorCase{1, true, false, false},
                                           SelectorCase{2, false, true, false},
                                           SelectorCase{3, false, false, true}));

TEST_F(ToneCurveTest, GammaExponentsActByRangeAndFactor) {
  ColorSpace cs = unsetSpace();
  // Shadows exponent 1, others 3, common factor 2: x^2 and x^6 mixed by the weights.
  generateTransferFunctionFromGamma(cs, 1.0, 3.0, 3.0, 2.0, 0, context(0));
  // Entry 51 is x = 0.2, with weights 0.6, 0.4 and 0.
  EXPECT_NEAR(cs.curves[0][51], 0.6 * 0.04 + 0.4 * std::pow(0.2, 6), 1e-15);
  // At x = 1 only the highlight weight is left, and 1 to any power is 1.
  EXPECT_EQ(cs.curves[0][255], 1.0);
}

TEST_F(ToneCurveTest, GammaMessageAndDumpAtTheDiagnosticBit) {
  ColorSpace cs = unsetSpace();
  // Verbosity is a set of bits: 3 lacks the bit of value 4, so nothing may be printed, while the
  // call with 4 must print.
  generateTransferFunctionFromGamma(cs, 2.0, 2.0, 2.0, 1.0, 2, context(3));
  EXPECT_EQ(takeOutput(), "");
  generateTransferFunctionFromGamma(cs, 2.0, 2.0, 2.0, 1.0, 2, context(4));
  const std::string text = takeOutput();
  // Only green was selected, so red and blue still show -1 at entry 1. Green there is (1 / 255)
  // squared, which rounds to 0.0000.
  EXPECT_EQ(text.rfind("\nGenerating tone reproduction curve (2)\n0: r=0.0000   g=0.0000   b=0.0000\n"
                       "1: r=-1.0000   g=0.0000   b=-1.0000\n",
                       0),
            0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find("\n255: r=1.0000   g=1.0000   b=1.0000\n"), std::string::npos);
}

TEST_F(ToneCurveTest, CurveWithoutPointsBecomesTheStraightRamp) {
  ColorSpace cs = unsetSpace();
  interpolateTransferFunctionPoints(cs, context(0));
  for (const ToneCurve& curve : cs.curves) {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(curve[i], i / 255.0) << i;
  }
  EXPECT_EQ(output(), "");

  // Needs a fresh space: the first has no unset entries left, and then no message is printed.
  ColorSpace again = unsetSpace();
  interpolateTransferFunctionPoints(again, context(4));
  EXPECT_EQ(output().rfind("\nInterpolation performed on tone reproduction curve:\n0: r=0.0000   g=0.0000   b=0.0000\n"
                           "1: r=0.0039   g=0.0039   b=0.0039\n",
                           0),
            0u);
}

TEST_F(ToneCurveTest, GapsAreFilledOnStraightLinesBetweenSetEntries) {
  ColorSpace cs = unsetSpace();
  cs.curves[0][128] = 0.5;  // points 0, 128, 255 only
  cs.curves[1][20] = 1.0;   // a set point ends a gap ...
  cs.curves[1][10] = -0.5;  // ... but a negative one does not
  cs.curves[2][100] = -0.00005;  // just above -0.0001: it counts as set
  interpolateTransferFunctionPoints(cs, context(0));
  // The line climbs 0.5 over 128 entries, which is j / 256 and exact in binary; the next stretch
  // divides by 127 and needs a tolerance.
  for (int j = 1; j < 128; ++j) EXPECT_EQ(cs.curves[0][j], j / 256.0) << j;
  for (int j = 129; j < 255; ++j) EXPECT_NEAR(cs.curves[0][j], 0.5 + (j - 128) * 0.5 / 127, 1e-15) << j;
  // The -0.5 at entry 10 counts as unset, so the line runs from entry 0 to entry 20 and overwrites
  // it with 0.5.
  for (int j = 1; j < 20; ++j) EXPECT_NEAR(cs.curves[1][j], j / 20.0, 1e-15) << j;
  for (int j = 21; j < 255; ++j) EXPECT_EQ(cs.curves[1][j], 1.0) << j;
  EXPECT_EQ(cs.curves[2][100], -0.00005);
  // Entry 50 lies halfway between 0 at entry 0 and -0.00005 at entry 100.
  EXPECT_NEAR(cs.curves[2][50], -0.00005 * 0.5, 1e-18);
}

TEST_F(ToneCurveTest, NoMessageWhenNothingWasUnset) {
  ColorSpace cs;
  populateTransferFunction(cs, dimageCurve);
  interpolateTransferFunctionPoints(cs, context(7));
  EXPECT_EQ(output(), "");
  EXPECT_EQ(cs.curves[0], dimageCurve);
}

// The three factors apply to shadows, mid-tones and highlights, and 1 leaves a range alone. Both
// entry bounds are inclusive.
struct RangeCase {
  const char* what;
  double s, m, h;
  int firstChanged, lastChanged;  // entries outside stay bit for bit
};

class BrightnessRangeTest : public EngineTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(BrightnessRangeTest, ChangesOnlyItsRange) {
  const RangeCase& c = GetParam();
  ColorSpace cs;
  populateTransferFunction(cs, dimageCurve);
  modifyTransferFunctionRanges(cs, c.s, c.m, c.h, context(0));
  for (const ToneCurve& curve : cs.curves) {
    for (int i = 0; i < 256; ++i) {
      if (i >= c.firstChanged && i <= c.lastChanged) {
        EXPECT_NE(curve[i], dimageCurve[i]) << c.what << " entry " << i;
      } else {
        EXPECT_EQ(curve[i], dimageCurve[i]) << c.what << " entry " << i;
      }
    }
  }
}

// Entry 127 is x = 0.498, just inside the shadows, and entry 128 is x = 0.502, just inside the
// highlights. The mid-tone weight is zero at both ends. Entry 255 has full highlight weight but
// holds 1, which no exponent changes.
INSTANTIATE_TEST_SUITE_P(Ranges, BrightnessRangeTest,
                         ::testing::Values(RangeCase{"shadows", 1.5, 1, 1, 0, 127},
                                           RangeCase{"mid-tones", 1, 0.7, 1, 1, 254},
                                           RangeCase{"highlights", 1, 1, 1.8, 128, 254}));

TEST_F(ToneCurveTest, EqualFactorsRaiseEveryEntry) {
  ColorSpace cs;
  populateTransferFunction(cs, dimageCurve);
  modifyTransferFunctionRanges(cs, 2.0, 2.0, 2.0, context(0));
  // With equal factors the weights drop out, and an entry v simply becomes v squared.
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(cs.curves[2][i], dimageCurve[i] * dimageCurve[i], 1e-15) << i;
  EXPECT_EQ(cs.curves[0][255], 1.0);
}

TEST_F(ToneCurveTest, BrightnessMessageAtTheDiagnosticBitOnly) {
  ColorSpace cs;
  populateTransferFunction(cs, dimageCurve);
  modifyTransferFunctionRanges(cs, 0.5, 1.0, 2.0, context(3));
  EXPECT_EQ(takeOutput(), "");
  // This bends the already bent curve once more, which does no harm because only the text is
  // compared.
  modifyTransferFunctionRanges(cs, 0.5, 1.0, 2.0, context(4));
  EXPECT_EQ(takeOutput(),
            "\nAdjusting output color space tone reproduction curve:\n"
            "   Shadows:0.500   Midtones:1.000   Highlights:2.000");
}

TEST_F(ToneCurveTest, BrightnessOptionMovesMidGrey) {
  // Runs a mid grey through the whole setup and conversion with one factor for the three ranges,
  // and reports the green channel.
  auto greyOut = [this](double g) {
    ColorSpace in, out;
    EngineSettings s;
    s.verbosity = 0;
    s.gammaFactor[0] = s.gammaFactor[1] = s.gammaFactor[2] = g;
    setUpParameters(s, messages(), in, out);
    const unsigned char v = 128;
    unsigned char r, gg, b;
    convertColorSpace(in, out, 0.0, &v, &v, &v, &r, &gg, &b);
    return static_cast<int>(gg);
  };
  const int plain = greyOut(1.0);
  // A factor of 2 lowers the output curve between its ends, so a higher channel value is needed to
  // reach the same light, and the grey comes out brighter.
  EXPECT_GT(greyOut(2.0), plain);
  EXPECT_LT(greyOut(0.5), plain);
}

}  // namespace
