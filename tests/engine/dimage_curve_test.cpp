// SPDX-License-Identifier: Apache-2.0
#include <cmath>
#include <cstdio>
#include <string>

#include "engine_test_support.h"

namespace {

// Expected values are compared with the table by exact equality, so each must parse to the very
// double the table holds.
struct TellingRow {
  int code;
  double value;
};

// The camera's published tone curve at its telling codes.
constexpr TellingRow kTellingRows[] = {
    {0, 0.000412},   {1, 0.001251},   {2, 0.002075},   {4, 0.003723},   {8, 0.006973},   {16, 0.013352},
    {24, 0.019623},  {32, 0.025925},  {48, 0.038972},  {64, 0.053315},  {80, 0.069795},  {96, 0.08896},
    {112, 0.110719}, {128, 0.136004}, {144, 0.166552}, {160, 0.201984}, {176, 0.244022}, {192, 0.294575},
    {200, 0.328267}, {208, 0.371298}, {216, 0.426337}, {224, 0.487053}, {232, 0.558022}, {240, 0.647486},
    {244, 0.725917}, {248, 0.802441}, {250, 0.851774}, {252, 0.91194},  {254, 0.970642}, {255, 1.0},
};

TEST(DimageCurve, PassesThroughEveryTellingRow) {
  for (const TellingRow& row : kTellingRows) EXPECT_EQ(dimageCurve[row.code], row.value) << "code " << row.code;
}

TEST(DimageCurve, RisesStrictlyFromAboveZeroToOne) {
  EXPECT_GT(dimageCurve[0], 0.0);
  // The strict comparison rejects flat stretches as well as falls, and a NaN entry too, since
  // ordering against NaN is false.
  for (int i = 1; i < 256; ++i) EXPECT_LT(dimageCurve[i - 1], dimageCurve[i]) << "code " << i;
  EXPECT_EQ(dimageCurve[255], 1.0);
}

// Each entry must be n / 65535 for a whole n, rounded to six decimals. For code 0, 0.000412 *
// 65535 is about 27.0004, so n is 27, and 27 / 65535 prints as 0.000412 again. Steps lie about
// 0.000015 apart, so an arbitrary six-decimal value usually fails.
TEST(DimageCurve, EveryEntryIsAWholeStepWrittenWithSixDecimals) {
  for (int i = 0; i < 256; ++i) {
    const double v = dimageCurve[i];
    char sixDecimals[32];
    std::snprintf(sixDecimals, sizeof sixDecimals, "%.6f", v);
    EXPECT_EQ(std::stod(sixDecimals), v) << "code " << i;
    const long steps = std::lround(v * 65535.0);
    char fromSteps[32];
    std::snprintf(fromSteps, sizeof fromSteps, "%.6f", steps / 65535.0);
    EXPECT_STREQ(fromSteps, sixDecimals) << "code " << i;
  }
}

TEST(DimageCurve, HasTheCameraShape) {
  // Almost linear through the lower half, about 0.0008 per code value.
  for (int i = 1; i <= 128; ++i) {
    const double slope = dimageCurve[i] - dimageCurve[i - 1];
    EXPECT_GT(slope, 0.0007) << i;
    // The upper bound leaves room for gradual steepening: from code 112 to 128 the curve climbs
    // 0.025285, about 0.0016 per code.
    EXPECT_LT(slope, 0.0020) << i;
  }
  // The last eighth of the codes covers half of the intensity range.
  EXPECT_NEAR(dimageCurve[224], 0.5, 0.02);
}

}  // namespace
