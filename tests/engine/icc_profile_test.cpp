// SPDX-License-Identifier: Apache-2.0
// The ICC profile reader: what it takes from a matrix/TRC profile, that a
// text parameter file with the same colorants and curves converts to the same
// bytes, and the profiles it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "colorspace_check.h"
#include "configparser.h"
#include "engine_test_support.h"
#include "icc_profile.h"
#include "icc_profiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = IccCurveRecipe::Kind;

// Only the exponent is set. The kind stays at the recipe's default, whereas the two builders below
// each set their own.
IccCurveRecipe gamma(double g) {
  IccCurveRecipe c;
  c.gamma = g;
  return c;
}
// Entries are 16-bit, so 65535 stands for 1.0, and they are spread evenly over the input range
// from 0 to 1.
IccCurveRecipe table(std::vector<std::uint16_t> entries) {
  IccCurveRecipe c;
  c.kind = Kind::Table;
  c.table = std::move(entries);
  return c;
}
// Parameters go in ICC order: g, a, b, c, d, e, f, cut off after the last one the type uses. Type
// 1 takes three (g, a, b) and type 4 takes all seven.
IccCurveRecipe parametric(int type, std::vector<double> params) {
  IccCurveRecipe c;
  c.kind = Kind::Parametric;
  c.type = type;
  c.params = std::move(params);
  return c;
}
// Samples x^power at n evenly spaced points and rounds to 16 bits. In ramp(256, 2.0), entry 51 is
// 0.2^2 * 65535 = 2621.4, stored as 2621. n must be at least 2, because the spacing divides by n -
// 1.
std::vector<std::uint16_t> ramp(int n, double power) {
  std::vector<std::uint16_t> t(n);
  for (int i = 0; i < n; ++i) t[i] = static_cast<std::uint16_t>(std::lround(std::pow(i / (n - 1.0), power) * 65535.0));
  return t;
}

IccProfileRecipe withCurves(IccCurveRecipe r, IccCurveRecipe g, IccCurveRecipe b, double version = 4.3) {
  IccProfileRecipe recipe;
  recipe.version = version;
  recipe.curves = {std::move(r), std::move(g), std::move(b)};
  return recipe;
}

class IccProfileReader : public EngineTest {};

// The numbers a profile stores: s15Fixed16 (parameters, v4 gammas) and
// u8Fixed8 (a v2 gamma).
double s15(double v) { return std::round(v * 65536.0) / 65536.0; }
// The value is rounded to s15Fixed16 first and then cut, not rounded, to 1/256. For 1.8 this gives
// floor(460.8008) / 256 = 1.796875; rounding would give 461 / 256 = 1.80078, too far off for the
// 1e-6 tolerance below.
double u8(double v) { return std::floor(s15(v) * 256.0) / 256.0; }  // as littleCMS writes it

// Curves of every kind, v2 and v4: each sampled at the 256 code values,
// compared with the curve's own formula (single precision, as littleCMS
// evaluates it).
TEST_F(IccProfileReader, SamplesCurvesOfEveryKind) {
  // The expected formula is a plain function pointer, so the lambdas in the table cannot capture
  // anything and must spell out their constants.
  struct Case {
    const char* name;
    IccCurveRecipe curve;
    double version;
    double (*expected)(double x);
  };
  // With 256 entries each code lands exactly on an entry, so the expected value carries the 16-bit
  // rounding; with 2 entries the codes between 0 and 255 are interpolated. Type 1 changes branch
  // at -b/a = 0.25 / 1.25 = 0.2. Type 2 has its break at -0.0625, below every code, so one formula
  // covers them all; it reaches 1.0625^2 + 0.125 = 1.2539 at code 255, which means curve values
  // above 1 must come through unclamped.
  const Case cases[] = {
      {"gamma 2.2, v4", gamma(2.2), 4.3, [](double x) { return std::pow(x, s15(2.2)); }},
      {"gamma 1.8, v2", gamma(1.8), 2.1, [](double x) { return std::pow(x, u8(1.8)); }},
      {"gamma 1.0", gamma(1.0), 4.3, [](double x) { return x; }},
      {"table of 256", table(ramp(256, 2.0)), 4.3, [](double x) { return std::round(x * x * 65535.0) / 65535.0; }},
      {"table of 1024, v2", table(ramp(1024, 1.0)), 2.1, [](double x) { return x; }},
      {"table of 2", table({0, 65535}), 4.3, [](double x) { return x; }},
      {"type 0", parametric(0, {2.4}), 4.3, [](double x) { return std::pow(x, 2.4); }},
      {"type 1", parametric(1, {2.0, 1.25, -0.25}), 4.3,
       [](double x) { return x >= 0.2 ? std::pow(1.25 * x - 0.25, 2.0) : 0.0; }},
      {"type 2", parametric(2, {2.0, 1.0, 0.0625, 0.125}), 4.3,
       [](double x) { return (x + 0.0625) * (x + 0.0625) + 0.125; }},
      {"type 3 (sRGB)", srgbCurve(), 4.3,
       [](double x) {
         // The constants go through s15 because the profile stores them rounded. The break lies
         // between codes 10 (0.0392, linear part) and 11 (0.0431, power part).
         return x >= s15(0.04045) ? std::pow(s15(1 / 1.055) * x + s15(0.055 / 1.055), s15(2.4)) : s15(1 / 12.92) * x;
       }},
      {"type 4", parametric(4, {2.0, 1.0, 0.0, 0.5, 0.25, 0.0625, 0.125}), 4.3,
       [](double x) { return x >= 0.25 ? x * x + 0.0625 : 0.5 * x + 0.125; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The curve under test sits on red and blue with the identity on green between them, so a
    // reader that mixed up green with a neighbour would show.
    IccProfileRecipe recipe = withCurves(c.curve, gamma(1.0), c.curve, c.version);
    ColorSpace cs;
    const IccReading reading = readIccProfile(cs, makeIccProfile(recipe));
    ASSERT_EQ(reading.error, "");
    for (int i = 0; i < 256; ++i) {
      EXPECT_NEAR(cs.curves[0][i], c.expected(i / 255.0), 1e-6) << "code " << i;
      // Red and blue come from the same recipe, so they must agree exactly, not just within the
      // tolerance.
      EXPECT_EQ(cs.curves[2][i], cs.curves[0][i]);
      EXPECT_NEAR(cs.curves[1][i], i / 255.0, 1e-6);
    }
  }
}

TEST_F(IccProfileReader, PrimariesAndWhiteComeFromTheColorants) {
  IccProfileRecipe recipe = withCurves(srgbCurve(), srgbCurve(), srgbCurve(), 2.1);
  recipe.mediaWhite = {0.9505, 1.0, 1.089};  // a v2 profile's D65 media white: not the pivot
  recipe.description = "Colorant test";
  const Bytes bytes = makeIccProfile(recipe);
  ColorSpace cs;
  const IccReading reading = readIccProfile(cs, bytes);
  ASSERT_EQ(reading.error, "");
  EXPECT_EQ(reading.description, "Colorant test");
  EXPECT_NE(reading.details.find("version 2.1"), std::string::npos) << reading.details;
  // The colour space keeps the profile's bytes unchanged.
  EXPECT_EQ(cs.iccProfile, bytes);
  // s15Fixed16 colorants; white = their sum, so RGB (1, 1, 1) is that white.
  Vector3 white = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    double xyz[3];
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      xyz[k] = std::round(recipe.colorants[c][k] * 65536.0) / 65536.0;
      sum += xyz[k];
      white[k] += xyz[k];
    }
    // The matrix is stored row by row with one primary per column, so green's x is at index 1 and
    // its y at index 4. Each column is the colorant divided by X + Y + Z and therefore sums to 1;
    // the brightness lost that way comes back through the white point.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(cs.chromaticityMatrix[3 * k + c], xyz[k] / sum, 1e-15);
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(cs.whitePointVector[k], white[k], 1e-15);
  // conversionMatrix is only meaningful after this call, which builds it from the chromaticities
  // and the white checked above.
  computeConversionMatrices(cs, messages());
  Vector3 linearWhite;
  matrixMultiplyByVector(cs.conversionMatrix, {1.0, 1.0, 1.0}, linearWhite);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(linearWhite[k], white[k], 1e-12);
}

// A parameter file and a profile that hold the same colorants and curves
// (16-bit curve entries, s15Fixed16 colorants, written out exactly) build the
// same colour space and convert every sampled triple to the same bytes.
TEST_F(IccProfileReader, TextFileAndProfileWithTheSameDataConvertAlike) {
  // Tables are used instead of gammas because a text file can then list the very values the
  // profile holds.
  IccProfileRecipe recipe = withCurves(table(ramp(256, 2.2)), table(ramp(256, 1.8)), table(ramp(256, 2.4)));
  recipe.colorants = {{{0.6097, 0.3111, 0.0195}, {0.2052, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}}};
  const Bytes profile = makeIccProfile(recipe);

  std::string text = "# the same space as the profile\n";
  const char* curveTags[3] = {"rTRC", "gTRC", "bTRC"};
  const char* colorantTags[3] = {"rXYZ", "gXYZ", "bXYZ"};
  double white[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    double xyz[3];
    // Rounded as the profile stores them; the unrounded recipe numbers would break the exact
    // comparisons of matrix and white further down.
    for (int k = 0; k < 3; ++k) xyz[k] = std::round(recipe.colorants[c][k] * 65536.0) / 65536.0;
    for (int k = 0; k < 3; ++k) white[k] = c == 0 ? xyz[k] : white[k] + xyz[k];
    // 17 significant digits are enough for a double to survive the trip through text unchanged.
    text += formatText("%s sig\n0: %.17g, %.17g, %.17g\n", colorantTags[c], xyz[0], xyz[1], xyz[2]);
    text += formatText("%s sig\nNo. of elements: 256\n", curveTags[c]);
    for (int i = 0; i < 256; ++i)  // what littleCMS gives for a curv entry: the entry / 65535 as a float
      text += formatText("%d: %.17g\n", i, static_cast<double>(static_cast<float>(recipe.curves[c].table[i] / 65535.0)));
  }
  // The white is the sum of the rounded colorants, which is also what the profile reader derives,
  // so both spaces get the same pivot.
  text += formatText("wtpt sig\n0: %.17g, %.17g, %.17g\n", white[0], white[1], white[2]);

  ColorSpace fromText, fromProfile, srgb, scratch;
  initColorSpaces(fromText, fromProfile);
  std::istringstream stream(text);
  readParameterStream(fromText, stream, context(0));
  ASSERT_EQ(readIccProfile(fromProfile, profile).error, "");
  IccProfileRecipe srgbRecipe = withCurves(srgbCurve(), srgbCurve(), srgbCurve());
  ASSERT_EQ(readIccProfile(srgb, makeIccProfile(srgbRecipe)).error, "");
  // All three spaces need their matrices before any row is converted, since each serves as input
  // or output below.
  for (ColorSpace* cs : {&fromText, &fromProfile, &srgb}) computeConversionMatrices(*cs, messages());
  // Exact equality is intended here and for the matrix and white: any difference in the last bit
  // could move a code at a truncation boundary.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(fromText.curves[c], fromProfile.curves[c]);
  EXPECT_EQ(fromText.chromaticityMatrix, fromProfile.chromaticityMatrix);
  EXPECT_EQ(fromText.whitePointVector, fromProfile.whitePointVector);

  std::vector<unsigned char> codes;
  // Red takes 52 values, green 86 and blue all 256, which makes 1,144,832 triples.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; ++b) codes.insert(codes.end(), {(unsigned char)r, (unsigned char)g, (unsigned char)b});
  const std::size_t pixels = codes.size() / 3;
  // Each direction uses the tested space in a different role: as input its curves are looked up by
  // code, as output they are searched for the code.
  for (const bool asInput : {true, false}) {
    std::vector<unsigned char> viaText(codes.size()), viaProfile(codes.size());
    convertColorSpaceRow(asInput ? fromText : srgb, asInput ? srgb : fromText, 0.0, codes.data(), viaText.data(), pixels);
    convertColorSpaceRow(asInput ? fromProfile : srgb, asInput ? srgb : fromProfile, 0.0, codes.data(),
                         viaProfile.data(), pixels);
    EXPECT_EQ(viaText, viaProfile) << (asInput ? "as input" : "as output");
  }
}

// ---------------------------------------------------------------- bad profiles

// A v2 profile: its curves are 'curv' tags (a count, then 16-bit entries).
Bytes goodProfile() {
  // The valid starting point that most of the cases below damage in one place, so that the error
  // can be traced to that one change.
  return makeIccProfile(withCurves(table(ramp(256, 2.2)), table(ramp(256, 2.2)), table(ramp(256, 2.2)), 2.1));
}

// A tag table entry is three 4-byte fields: signature, offset, size. This reads the offset at +4.
// The tag must exist, since the entry is dereferenced without a check.
std::size_t tagOffset(const Bytes& p, const char* sig) { return readBigEndian32(p, *iccTagEntry(p, sig) + 4); }

Bytes withColorant(const char* sig, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  Bytes p = goodProfile();
  // The 8 bytes skipped are the type signature and a reserved field. The three values are raw
  // s15Fixed16, so 0x10000 is 1.0 and 0xFFFF0000 is -1.0.
  const std::size_t at = tagOffset(p, sig) + 8;
  writeBigEndian32(p, at, x);
  writeBigEndian32(p, at + 4, y);
  writeBigEndian32(p, at + 8, z);
  return p;
}

// A 'curv' tag with `count` entries and room for only what the profile has.
Bytes withCurveCount(std::uint32_t count) {
  Bytes p = goodProfile();
  // Only the count field changes; the tag's size in the tag table and its entries stay as they
  // were.
  writeBigEndian32(p, tagOffset(p, "rTRC") + 8, count);
  return p;
}

TEST_F(IccProfileReader, RefusesBadProfilesWithAReason) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;  // part of the error
  };
  std::vector<Case> cases;
  const Bytes good = goodProfile();
  // The header is complete, but its size field still gives the full length, which is how the cut
  // is noticed.
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 128), "truncated"});
  cases.push_back({"cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2), "truncated"});
  {
    Bytes p = good;
    writeBigEndian32(p, 0, 100);
    cases.push_back({"size below a header", p, "impossible size"});
  }
  {
    Bytes p = good;
    // The count is at byte 128, right after the header. In 32 bits the table's end, 132 + 12 *
    // 0xFFFFFFFF, would wrap to 120 and seem to fit.
    writeBigEndian32(p, 128, 0xFFFFFFFFu);
    cases.push_back({"tag count overflowing", p, "tag table"});
  }
  {
    Bytes p = good;
    // Offset plus size wraps in 32 bits: a curve tag of 12 + 2 * 256 = 524 bytes would seem to end
    // at byte 508.
    writeBigEndian32(p, *iccTagEntry(p, "gTRC") + 4, 0xFFFFFFF0u);
    cases.push_back({"tag offset outside", p, "gTRC tag lies outside"});
  }
  {
    Bytes p = good;
    writeBigEndian32(p, *iccTagEntry(p, "rXYZ") + 8, 0xFFFFFFFFu);
    cases.push_back({"tag size overflowing", p, "rXYZ tag lies outside"});
  }
  // At 2 bytes an entry, 2^31 entries take 2^32 bytes, which is 0 in 32 bits. The next case does
  // not wrap but needs 131,070 bytes that the tag does not have.
  cases.push_back({"curve of 2^31 entries", withCurveCount(0x80000000u), "rTRC tag cannot be read"});
  cases.push_back({"curve of 65535 entries", withCurveCount(65535), "rTRC tag cannot be read"});
  cases.push_back({"zero colorant", withColorant("gXYZ", 0, 0, 0), "green primary"});
  // X = 1 and Y = -1 sum to zero although the colorant is not zero; dividing by that sum would
  // give no chromaticity.
  cases.push_back({"colorant summing to zero", withColorant("rXYZ", 0x10000, 0xFFFF0000u, 0), "red primary"});
  {
    // Blue on the line through red and green: no colour space.
    IccProfileRecipe recipe = withCurves(gamma(2.2), gamma(2.2), gamma(2.2));
    // Red is set to exactly half of blue, so both have chromaticity (0.4, 0.4, 0.2) and the matrix
    // gets two equal columns. These fractions are exact in s15Fixed16, so rounding does not
    // separate them.
    recipe.colorants[2] = {0.5, 0.5, 0.25};
    recipe.colorants[0] = {0.25, 0.25, 0.125};
    cases.push_back({"singular colorants", makeIccProfile(recipe), "independent"});
  }
  {
    Bytes p = good;
    // Bytes 16 to 19 of the header hold the signature of the data colour space.
    p[16] = 'C', p[17] = 'M', p[18] = 'Y', p[19] = 'K';
    cases.push_back({"CMYK", p, "CMYK colour space"});
  }
  {
    Bytes p = good;
    p[16] = 'G', p[17] = 'R', p[18] = 'A', p[19] = 'Y';
    cases.push_back({"gray", p, "gray colour space"});
  }
  {
    Bytes p = good;
    p[16] = 'L', p[17] = 'a', p[18] = 'b', p[19] = ' ';
    cases.push_back({"Lab", p, "Lab colour space"});
  }
  {
    // A colour space no profile has (found by fuzzing: not a value of littleCMS's enumeration).
    Bytes p = good;
    p[16] = 0xFE, p[17] = 0xFF, p[18] = 0xFF, p[19] = 0xFF;
    cases.push_back({"unknown colour space", p, "colour space; only RGB profiles can be used"});
  }
  {
    Bytes p = good;
    // Renaming gXYZ also removes a colorant, so this case also requires the lookup table to be
    // reported ahead of the missing tag.
    std::copy_n("A2B0", 4, p.begin() + *iccTagEntry(p, "gXYZ"));
    cases.push_back({"LUT-based", p, "LUT-based profile (it has an A2B0 tag)"});
  }
  {
    Bytes p = good;
    // Bytes 12 to 15 of the header hold the device class.
    std::copy_n("link", 4, p.begin() + 12);
    cases.push_back({"device link", p, "device link"});
  }
  {
    Bytes p = good;
    std::copy_n("xxxx", 4, p.begin() + *iccTagEntry(p, "bTRC"));
    cases.push_back({"no blue curve", p, "no bTRC tag"});
  }
  {
    Bytes p = good;
    // This overwrites the type signature at the start of the tag's data; the tag table still lists
    // rTRC.
    std::copy_n("XXXX", 4, p.begin() + tagOffset(p, "rTRC"));
    cases.push_back({"curve of an unknown type", p, "rTRC tag cannot be read"});
  }
  {
    // A parametric curve of a function type ICC does not define.
    Bytes p = makeIccProfile(withCurves(parametric(4, {2.4, 0.9, 0.1, 0.08, 0.04, 0, 0}), gamma(2.2), gamma(2.2)));
    // The function type is a big-endian 16-bit number at +8, so its low byte is at +9. ICC defines
    // types 0 to 4.
    p.at(tagOffset(p, "rTRC") + 9) = 9;
    cases.push_back({"parametric curve of type 9", p, "rTRC tag cannot be read"});
  }
  {
    Bytes p = good;
    p.resize(kMaxIccProfileBytes + 1);
    // The header's size is updated to match the padded length, so the size limit is the only
    // reason left to refuse it.
    writeBigEndian32(p, 0, static_cast<std::uint32_t>(p.size()));
    cases.push_back({"over 16 MB", p, "larger than 16 MB"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorSpace cs;
    initColorSpaces(cs, cs);
    const ColorSpace before = cs;
    const IccReading reading = readIccProfile(cs, c.bytes);
    std::string error = reading.error;
    // A profile can be refused in two stages: by the reader, or by the check of the resulting
    // space. If both accept it, the error stays empty and the search for the reason fails the
    // case.
    if (error.empty()) {
      error = colorSpaceFault(cs);  // what set-up checks next
    } else {
      // A refused profile must leave the space as it was, with neither curves nor profile bytes
      // taken over.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(cs.curves[k], before.curves[k]);
      EXPECT_TRUE(cs.iccProfile.empty());
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A curv tag of no entries is the identity, as ICC defines it.
TEST_F(IccProfileReader, CurveWithoutEntriesIsTheIdentity) {
  ColorSpace cs;
  // The 256 entries are still in the tag, so the reader has to go by the count of 0 and ignore
  // them.
  ASSERT_EQ(readIccProfile(cs, withCurveCount(0)).error, "");
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(cs.curves[0][i], i / 255.0, 1e-6);
}

// ---------------------------------------------------------------- set-up

class IccSetUp : public EngineTest {
 protected:
  void TearDown() override {
    std::filesystem::remove(path_);
    EngineTest::TearDown();
  }
  std::string write(const Bytes& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller opens it. Each call replaces the previous contents.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path_;
  }
  // The process id keeps test processes running at the same time from sharing a file.
  std::string path_ = (std::filesystem::temp_directory_path() / ("tinctora-icc-" + std::to_string(::getpid()) + ".dat")).string();
};

TEST_F(IccSetUp, ProfileIsKnownByContentAndSaysWhatWasRead) {
  IccProfileRecipe recipe = withCurves(srgbCurve(), srgbCurve(), srgbCurve());
  recipe.description = "Known by content";
  const Bytes bytes = makeIccProfile(recipe);
  EngineSettings s;
  s.outParamFile = write(bytes);  // the name ends in .dat
  s.verbosity = 7;
  ColorSpace in, out;
  setUpParameters(s, messages(), in, out);
  EXPECT_NE(output().find("Reading ICC profile: " + path_), std::string::npos);
  EXPECT_NE(output().find("Read ICC profile " + path_ + ": \"Known by content\" (version 4.3, rTRC: parametric, ICC function type 3"),
            std::string::npos)
      << output();
  EXPECT_EQ(out.iccProfile, bytes);
  // No input file was set, so the input space must not carry a profile.
  EXPECT_TRUE(in.iccProfile.empty());
}

// Adjustments change the space, so the profile no longer describes it.
TEST_F(IccSetUp, AdjustmentsDropTheProfileAndKeepGreysGrey) {
  const Bytes bytes = makeIccProfile(withCurves(srgbCurve(), srgbCurve(), srgbCurve()));
  for (const bool saturation : {false, true}) {
    EngineSettings s;
    s.inParamFile = s.outParamFile = write(bytes);
    s.verbosity = 0;
    (saturation ? s.saturationFactor : s.gammaFactor)[1] = 0.7;
    ColorSpace in, out;
    setUpParameters(s, messages(), in, out);
    // The factors act on the output space only: it loses the profile, while the input space, read
    // from the same file, keeps its own.
    EXPECT_TRUE(out.iccProfile.empty());
    EXPECT_EQ(in.iccProfile, bytes);
    if (saturation) {
      for (int v = 0; v < 256; v += 17) {
        unsigned char o[3];
        const unsigned char c = static_cast<unsigned char>(v);
        convertColorSpace(in, out, 0.0, &c, &c, &c, &o[0], &o[1], &o[2]);
        // One code of difference is allowed because the output search truncates, so a grey may
        // come back one lower.
        EXPECT_LE(std::abs(o[0] - v), 1);
        EXPECT_LE(std::abs(o[1] - v), 1);
        EXPECT_LE(std::abs(o[2] - v), 1);
      }
    }
  }
}

TEST_F(IccSetUp, UnusableProfileIsFatalNamingTheFile) {
  const Bytes good = goodProfile();
  EngineSettings s;
  // 200 bytes reach past the 128-byte header, so the size it gives can still be read and quoted in
  // the message.
  s.inParamFile = write(Bytes(good.begin(), good.begin() + 200));
  ColorSpace in, out;
  try {
    setUpParameters(s, messages(), in, out);
    // FAIL returns from the test, so the second half runs only if the first call threw.
    FAIL() << "no error";
  } catch (const EngineFatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ICC profile " + path_ +
                                         " cannot be used: it is truncated (the header gives " +
                                         std::to_string(good.size()) + " bytes, the file holds 200)");
  }
  // Colorants that make no space: the same words as for a text file, naming the profile.
  IccProfileRecipe recipe = withCurves(gamma(2.2), gamma(2.2), gamma(2.2));
  recipe.colorants[1] = {0, 0, 0};
  s.inParamFile = write(makeIccProfile(recipe));
  try {
    setUpParameters(s, messages(), in, out);
    FAIL() << "no error";
  } catch (const EngineFatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ICC profile " + path_ + " cannot be used: the green primary (gXYZ) is zero, sums to zero or is not a finite number");
  }
}

// A text file is read as before: the bytes read to tell its kind are not lost.
TEST_F(IccSetUp, TextFileReadsAsBefore) {
  const std::string text = "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\ngXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
                           "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\nwtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
                           "kTRC sig\ngamma of 2.2\n";
  write(Bytes(text.begin(), text.end()));
  ColorSpace viaFile, viaStream, scratch;
  initColorSpaces(viaFile, viaStream);
  readParameterFile(viaFile, path_, context(0));
  std::istringstream stream(text);
  // This space is read straight from memory and never touches the file, which makes it the
  // reference for what set-up reads.
  readParameterStream(viaStream, stream, context(0));
  EngineSettings s;
  s.outParamFile = path_;
  s.verbosity = 2;
  ColorSpace in, out;
  takeOutput();
  setUpParameters(s, messages(), in, out);
  EXPECT_NE(output().find("Reading parameter file: " + path_ + "\n"), std::string::npos);
  // The text opens with the rXYZ section, so bytes lost while telling the file's kind would damage
  // the red colorant and show in the matrix comparison.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out.curves[c], viaStream.curves[c]);
  EXPECT_EQ(out.chromaticityMatrix, viaStream.chromaticityMatrix);
  EXPECT_TRUE(out.iccProfile.empty());
}

}  // namespace
