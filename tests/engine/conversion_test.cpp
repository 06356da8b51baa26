// SPDX-License-Identifier: Apache-2.0
#include <cmath>
#include <limits>
#include <vector>

#include "engine_test_support.h"

namespace {

// Checks the 8-bit colour conversion from the curve search up to whole pixels and rows. The first
// tests feed hand-made curves and matrices to the single steps, so the expected codes can be
// worked out on paper. Later ones run the built-in spaces end to end through the same chain: input
// curve, matrix to XYZ, matrix to RGB, optional push factor, search in the output curve. The last
// group takes the one-pixel converter as the reference for the row converter and covers calls
// whose input and output share memory.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the curve is filled in, so the returned space suits the two transfer function calls but not
// the matrix steps.
ColorSpace withCurve(const ToneCurve& t) {
  ColorSpace cs;
  populateTransferFunction(cs, t);
  return cs;
}

// Gives the same value to the three channels and expects one common code, so a single number can
// stand for the result. The checks are EXPECT because a gtest ASSERT cannot be used in a function
// that returns a value.
int search(const ToneCurve& t, double v) {
  const ColorSpace cs = withCurve(t);
  unsigned char r, g, b;
  applyTransferFunctionInverse(cs, {v, v, v}, r, g, b);
  EXPECT_EQ(r, g);
  EXPECT_EQ(r, b);
  return r;
}

ToneCurve ramp() {  // entry i = i / 256, exact in binary
  ToneCurve t;
  for (int i = 0; i < 256; ++i) t[i] = i / 256.0;
  return t;
}

struct SearchCase {
  const char* what;
  double value;
  int code;
};

class RampSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(RampSearchTest, FindsTheLargestEntryNotAboveTheValue) {
  EXPECT_EQ(search(ramp(), GetParam().value), GetParam().code) << GetParam().what;
}

// The cases at the ends follow from asking only whether an entry is above the value. For minus
// infinity every entry is above, so the search falls to 0 although no entry is at or below it. For
// NaN the comparison is always false, so every step goes up and ends at 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, RampSearchTest,
    ::testing::Values(SearchCase{"exact entry", 100 / 256.0, 100}, SearchCase{"exact entry 0", 0.0, 0},
                      SearchCase{"exact entry 1", 1 / 256.0, 1}, SearchCase{"exact entry 128", 0.5, 128},
                      SearchCase{"exact last entry", 255 / 256.0, 255},
                      SearchCase{"between entries takes the lower", 100.9 / 256.0, 100},
                      SearchCase{"just below an entry", std::nextafter(37 / 256.0, 0.0), 36},
                      SearchCase{"negative", -0.25, 0}, SearchCase{"minus infinity", -HUGE_VAL, 0},
                      SearchCase{"above the last entry", 7.0, 255}, SearchCase{"plus infinity", HUGE_VAL, 255},
                      SearchCase{"NaN never compares greater", kNaN, 255}));

TEST(CurveSearch, ValueBelowAPositiveFirstEntryGivesZero) {
  EXPECT_EQ(search(dimageCurve, 0.0), 0);
  EXPECT_EQ(search(dimageCurve, 0.000411), 0);
  EXPECT_EQ(search(dimageCurve, 0.000412), 0);
  EXPECT_EQ(search(dimageCurve, 0.001251), 1);
}

TEST(CurveSearch, EqualEntriesSelectTheLastOfThem) {
  ToneCurve t = ramp();
  // Entries 59 (about 0.230) and 71 (about 0.277) enclose the stretch, so the curve still never
  // falls. 0.25 must pass over all eleven equal entries to 70, while 0.2499 stops at 59.
  for (int i = 60; i <= 70; ++i) t[i] = 0.25;  // a flat stretch
  EXPECT_EQ(search(t, 0.25), 70);
  EXPECT_EQ(search(t, 0.2499), 59);
}

// Curves that do not rise: the seven halving steps are traced by hand.
TEST(CurveSearch, FollowsTheStepsOnCurvesThatDoNotRise) {
  ToneCurve dip;  // i / 255 with a hole at 96
  for (int i = 0; i < 256; ++i) dip[i] = i / 255.0;
  EXPECT_EQ(search(dip, 0.3), 76);  // 128, 64, 96, 80, 72, 76, 78; 77 is above
  dip[96] = 0.0;
  EXPECT_EQ(search(dip, 0.3), 96);  // 128, 64, 96, 112, 104, 100, 98; 97 is above

  ToneCurve falling;
  for (int i = 0; i < 256; ++i) falling[i] = 1.0 - i / 255.0;
  // Entry 128 is about 0.498, not above 0.5, and later entries are lower still, so every step goes
  // up: 128 + 64 + 32 + 16 + 8 + 4 + 2 + 1 = 255. With -1.0 every entry is above and the search
  // ends at 0.
  EXPECT_EQ(search(falling, 0.5), 255);
  EXPECT_EQ(search(falling, -1.0), 0);

  ToneCurve spike{};  // all zero but entry 128
  spike[128] = 1.0;
  // The spike sends the first step down to 64; from there each probe reads zero and climbs 96,
  // 112, 120, 124, 126, 127. The zeros after 128 are never looked at.
  EXPECT_EQ(search(spike, 0.5), 127);

  ToneCurve nanMiddle;
  for (int i = 0; i < 256; ++i) nanMiddle[i] = i / 255.0;
  nanMiddle[128] = kNaN;
  // The probes after 128 are 192, 160, 144, 136, 132, 130 and 129, all above 0.1, which leaves
  // 128.
  EXPECT_EQ(search(nanMiddle, 0.1), 128);  // the NaN sends it up, every later step down
}

TEST(Conversion, StepsAreTheDocumentedOperations) {
  const ColorSpace cs = withCurve(ramp());
  Vector3 v;
  applyTransferFunction(cs, 1, 2, 255, v);
  EXPECT_EQ(v, (Vector3{1 / 256.0, 2 / 256.0, 255 / 256.0}));

  ColorSpace m;
  m.conversionMatrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // This matrix swaps the first and third components and is not the inverse of the one above, so
  // the results show which matrix each function reads. The layout is by rows: 1*1 + 2*10 + 3*100 =
  // 321.
  m.inverseConversionMatrix = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  Vector3 xyz, rgb;
  convertRGBToCIE_XYZ(m, {1, 10, 100}, xyz);
  EXPECT_EQ(xyz, (Vector3{321, 654, 987}));
  convertCIE_XYZToRGB(m, xyz, rgb);
  EXPECT_EQ(rgb, (Vector3{987, 654, 321}));
}

// Zero, negative and NaN factors leave the pixel as it was. Negative components are scaled like
// the others, not clamped. The numbers are exact in binary, so plain equality works.
TEST(Conversion, PushFactorOnlyWhenPositive) {
  struct {
    double factor;
    Vector3 expected;
  } cases[] = {{2.0, {0.5, -1, 4}}, {0.5, {0.125, -0.25, 1}}, {0.0, {0.25, -0.5, 2}},
               {-2.0, {0.25, -0.5, 2}}, {kNaN, {0.25, -0.5, 2}}};
  for (const auto& c : cases) {
    Vector3 v = {0.25, -0.5, 2};
    multiplyPixelValues(v, c.factor);
    EXPECT_EQ(v, c.expected) << c.factor;
  }
}

class BuiltInConversionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    setUpBuiltIn(in_, out_);
  }
  // Repeats the steps of convertColorSpace up to the push factor, which lets tests compare a code
  // with the linear value behind it. lin is reused for the result; xyz keeps the two matrix steps
  // apart.
  Vector3 linearOf(int grey) const {  // the grey after the two matrices
    Vector3 lin, xyz;
    applyTransferFunction(in_, grey, grey, grey, lin);
    convertRGBToCIE_XYZ(in_, lin, xyz);
    convertCIE_XYZToRGB(out_, xyz, lin);
    return lin;
  }
  void convert(int r, int g, int b, double push, int (&result)[3]) const {
    const unsigned char ir = r, ig = g, ib = b;
    unsigned char o[3];
    convertColorSpace(in_, out_, push, &ir, &ig, &ib, &o[0], &o[1], &o[2]);
    for (int c = 0; c < 3; ++c) result[c] = o[c];
  }
  ColorSpace in_, out_;
};

TEST_F(BuiltInConversionTest, BlackStaysBlack) {
  int o[3];
  convert(0, 0, 0, 0.0, o);
  EXPECT_EQ(o[0], 0);
  EXPECT_EQ(o[1], 0);
  EXPECT_EQ(o[2], 0);
}

// The search rounds down, so a linear value that the matrices leave a hair under its curve entry
// gives the code below. It must never come out higher, and grey 0 has no lower code to fall to.
TEST_F(BuiltInConversionTest, GreysComeBackGreyOrOneLower) {
  for (int grey = 0; grey < 256; ++grey) {
    int o[3];
    convert(grey, grey, grey, 0.0, o);
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(o[c], grey) << grey;
      EXPECT_GE(o[c], grey == 0 ? 0 : grey - 1) << grey;
    }
  }
}

TEST_F(BuiltInConversionTest, PushProcessingDoublesTheLinearValue) {
  // Reference: a plain scan of the output curve for the largest code at or below 2v.
  auto largestAtOrBelow = [](double v) {
    int k = 0;
    for (int i = 0; i < 256; ++i)
      if (dimageCurve[i] <= v) k = i;
    return k;
  };
  int o[3];
  convert(128, 128, 128, 2.0, o);
  const int expected = largestAtOrBelow(2 * 0.136004);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], expected);

  for (int grey = 0; grey < 256; ++grey) {
    const Vector3 lin = linearOf(grey);
    convert(grey, grey, grey, 2.0, o);
    for (int c = 0; c < 3; ++c) {
      if (lin[c] > 0.5) {
        EXPECT_EQ(o[c], 255) << grey;
      }
      // Doubling a binary floating-point value is exact here, so the scan sees the same number as
      // the search and the codes can be compared without tolerance.
      EXPECT_EQ(o[c], largestAtOrBelow(lin[c] * 2.0)) << grey;
    }
  }

  int plain[3], one[3], dark[3];
  convert(90, 140, 200, 0.0, plain);
  // A factor of 1.0 goes through the multiplication while 0.0 skips it, yet both must give the
  // same codes.
  convert(90, 140, 200, 1.0, one);
  convert(90, 140, 200, 0.5, dark);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(one[c], plain[c]);
    EXPECT_LT(dark[c], plain[c]);
  }
}

TEST_F(BuiltInConversionTest, OutOfGamutValuesClampThroughTheSearch) {
  // Saturated camera colours fall outside the sRGB primaries: some linear
  // values go below 0 or above 1, and the search clamps them to 0 and 255.
  int below = 0, above = 0;
  const int levels[] = {0, 255};
  for (int r : levels)
    for (int g : levels)
      for (int b : levels) {
        Vector3 lin, xyz;
        applyTransferFunction(in_, r, g, b, lin);
        convertRGBToCIE_XYZ(in_, lin, xyz);
        convertCIE_XYZToRGB(out_, xyz, lin);
        int o[3];
        convert(r, g, b, 0.0, o);
        for (int c = 0; c < 3; ++c) {
          if (lin[c] < 0.0) {
            EXPECT_EQ(o[c], 0);
            ++below;
          }
          if (lin[c] >= 1.0) {
            EXPECT_EQ(o[c], 255);
            ++above;
          }
        }
      }
  // The checks in the loop run only when a channel leaves the range, so these counts prove that
  // both kinds occurred among the eight cube corners.
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
}

// The row converter must give the very bytes of convertColorSpace, for every
// pixel and in place.
class FastPathTest : public EngineTest, public ::testing::WithParamInterface<int> {};

// Works through one red level at a time, 65536 pixels, which keeps the buffers small. A stride of
// 1 covers the full cube; 3 takes 86 red levels and 5 takes 52, each with every green and blue.
TEST_P(FastPathTest, RowConverterMatchesThePixelConverterBitForBit) {
  ColorSpace in, out;
  EngineSettings s;
  s.verbosity = 0;
  double push = 0.0;
  int stride = 1;
  switch (GetParam()) {
    case 0:  // built-in spaces, every pixel of the cube
      break;
    case 1:  // adjusted curves and primaries, push processing
      s.gammaFactor[0] = 1.3;
      s.gammaFactor[1] = 0.8;
      s.saturationFactor[0] = 0.7;
      s.saturationFactor[2] = 1.6;
      push = 1.5;
      stride = 3;
      break;
    case 2:  // an output curve that falls and holds a NaN
      stride = 5;
      break;
  }
  setUpParameters(s, messages(), in, out);
  // These edits must follow setUpParameters, which fills the spaces. On a falling curve or one
  // with a NaN the result depends on which entries are probed, so the row converter has to
  // reproduce the search's path, not just find a fitting entry.
  if (GetParam() == 2) {
    for (int i = 0; i < 256; ++i) out.curves[1][i] = 1.0 - i / 255.0;
    out.curves[2][40] = kNaN;
  }

  std::vector<unsigned char> src, plain, row;
  src.reserve(256 * 256 * 3);
  for (int r = 0; r < 256; r += stride) {
    src.clear();
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        src.push_back(r);
        src.push_back(g);
        src.push_back(b);
      }
    }
    const size_t n = src.size() / 3;
    plain.assign(src.size(), 0);
    for (size_t i = 0; i < n; ++i) {
      convertColorSpace(in, out, push, &src[3 * i], &src[3 * i + 1], &src[3 * i + 2], &plain[3 * i],
                        &plain[3 * i + 1], &plain[3 * i + 2]);
    }
    row.assign(src.size(), 0);
    convertColorSpaceRow(in, out, push, src.data(), row.data(), n);
    ASSERT_EQ(row, plain) << "red " << r;
    // The buffer must hold the input again before the in-place call, since the previous call left
    // converted bytes in it.
    row = src;
    convertColorSpaceRow(in, out, push, row.data(), row.data(), n);  // in place
    ASSERT_EQ(row, plain) << "red " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Spaces, FastPathTest, ::testing::Values(0, 1, 2));

// The first call of each pair writes to separate bytes and serves as the reference. The second
// passes only if the inputs are read before an output overwrites them. With one byte for three
// channels the last store remains, and the test expects that to be blue.
TEST_F(BuiltInConversionTest, SameAddressesForInputAndOutput) {
  unsigned char r = 30, g = 160, b = 220;
  unsigned char sr, sg, sb;
  convertColorSpace(in_, out_, 0.0, &r, &g, &b, &sr, &sg, &sb);
  convertColorSpace(in_, out_, 0.0, &r, &g, &b, &r, &g, &b);
  EXPECT_EQ(r, sr);
  EXPECT_EQ(g, sg);
  EXPECT_EQ(b, sb);
  unsigned char v = 128;  // one byte as all three channels
  unsigned char vr, vg, vb;
  convertColorSpace(in_, out_, 0.0, &v, &v, &v, &vr, &vg, &vb);
  convertColorSpace(in_, out_, 0.0, &v, &v, &v, &v, &v, &v);
  EXPECT_EQ(v, vb);
}

}  // namespace
