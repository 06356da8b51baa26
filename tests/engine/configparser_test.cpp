// SPDX-License-Identifier: Apache-2.0
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "configparser.h"
#include "engine_test_support.h"

namespace {

// A space as set-up hands it to the reader: curves reset, nothing else set.
class ParameterFileTest : public EngineTest {
 protected:
  // The curves have to be reset first, since the reader counts on -1 for entries not set. The
  // second space is there only because the reset takes two.
  ColorSpace read(const std::string& text, int verbosity = 0) {
    ColorSpace cs, other;
    initColorSpaces(cs, other);
    std::istringstream in(text);
    readParameterStream(cs, in, context(verbosity));
    return cs;
  }
  // Fails unless every fragment occurs, in this order.
  void expectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
    // The search moves past each match, so a fragment that occurs only before the previous one
    // counts as missing.
    size_t at = 0;
    for (const std::string& f : fragments) {
      const size_t found = text.find(f, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << f;
      at = found + f.size();
    }
  }
  // The straight line an untouched curve becomes, compared exactly: entry i must be i / 255.
  static bool isRamp(const ToneCurve& t) {
    for (int i = 0; i < 256; ++i)
      if (t[i] != i / 255.0) return false;
    return true;
  }
};

// Green and blue are given by a gamma and red by four points, so both ways of describing a curve
// are covered.
constexpr const char* kExampleFile =
    "#example output space\n"
    "rXYZ sig\n"
    "0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n"
    "0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n"
    "0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n"
    "0: 0.977203, 0.999985, 0.875504\n"
    "gTRC sig\n"
    "gamma of 2.2\n"
    "bTRC sig\n"
    "gamma of 2.2\n"
    "rTRC sig\n"
    "No. of elements: 4\n"
    "0: 0.0\n"
    "1: 0.2\n"
    "2: 0.5\n"
    "3: 1.0\n";

TEST_F(ParameterFileTest, ExampleFileGivesTheSrgbSpace) {
  const ColorSpace cs = read(kExampleFile);
  const double xyz[3][3] = {
      {0.436066, 0.222488, 0.013916}, {0.385147, 0.716873, 0.097076}, {0.143066, 0.060608, 0.714096}};
  for (int p = 0; p < 3; ++p) {
    const double s = (xyz[p][0] + xyz[p][1]) + xyz[p][2];
    // The primary p fills column p, divided by the sum of its X, Y and Z. As the comparison is
    // exact, the sum is bracketed in a fixed order.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(cs.chromaticityMatrix[3 * row + p], xyz[p][row] / s);
  }
  EXPECT_EQ(cs.whitePointVector, (Vector3{0.977203, 0.999985, 0.875504}));
  for (int c : {1, 2}) {
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(cs.curves[c][i], std::pow(i / 255.0, 2.2), 4e-16) << i;
  }
  const ToneCurve& red = cs.curves[0];
  EXPECT_EQ(red[0], 0.0);
  // Four points spread over 256 entries, so point k goes to entry k * 256 / 4: 1 to 64, 2 to 128
  // and 3 to 192.
  EXPECT_EQ(red[64], 0.2);
  EXPECT_EQ(red[128], 0.5);
  EXPECT_EQ(red[192], 1.0);
  // Entries between two points lie on a straight line. Entry 32 is halfway from 0.0 to 0.2, entry
  // 96 halfway from 0.2 to 0.5, and entry 160 halfway from 0.5 to 1.0.
  EXPECT_NEAR(red[32], 0.1, 1e-15);
  EXPECT_NEAR(red[96], 0.35, 1e-15);
  EXPECT_NEAR(red[160], 0.75, 1e-15);
  // After the last point the line runs on to the fixed end, entry 255. Both are 1.0, so all
  // entries between them are as well.
  for (int i = 193; i < 256; ++i) EXPECT_EQ(red[i], 1.0) << i;
  EXPECT_EQ(output(), "");
}

TEST_F(ParameterFileTest, ExampleFileMessagesAtFullVerbosity) {
  read(kExampleFile, 7);
  // The order follows the file. When green's curve is dumped, entry 1 of red and blue still shows
  // -1, because interpolation comes only after the last line.
  expectInOrder(output(), {
                              "\nReading tag: Red XYZ",
                              "\nAssigning X,Y,Z: 0.436066, 0.222488, 0.013916\n",
                              "\nReading tag: Green XYZ",
                              "\nReading tag: Blue XYZ",
                              "\nReading tag: White Point",
                              "\nAssigning X,Y,Z: 0.977203, 0.999985, 0.875504\n",
                              "\nReading tag: Green TRC",
                              "\nGenerating tone reproduction curve (2)\n0: r=0.0000   g=0.0000   b=0.0000\n1: r=-1.0000   g=0.0000   b=-1.0000\n",
                              "\nReading tag: Blue TRC",
                              "\nGenerating tone reproduction curve (3)\n",
                              "\nReading tag: Red TRC",
                              "\nAttempting to read 4 curve elements",
                              "\nAdding tone reproduction curve point: 0 = 0.000000",
                              "\nAdding tone reproduction curve point: 64 = 0.200000",
                              "\nAdding tone reproduction curve point: 128 = 0.500000",
                              "\nAdding tone reproduction curve point: 192 = 1.000000",
                              "\nInterpolation performed on tone reproduction curve:\n0: r=0.0000",
                              "\n255: r=1.0000   g=1.0000   b=1.0000\n",
                          });
  // None of the four points may be refused.
  EXPECT_EQ(output().find("Ignoring"), std::string::npos);
}

TEST_F(ParameterFileTest, SectionLineIsAlsoReadAsData) {
  const ColorSpace cs = read("kTRC sig gamma of 2.0\n");
  // A line that opens a section is not used up by that: the gamma on it counts too. Entry 128
  // becomes (128 / 255) squared, about 0.252, in all three curves.
  for (const ToneCurve& t : cs.curves) EXPECT_NEAR(t[128], (128 / 255.0) * (128 / 255.0), 1e-15);
}

TEST_F(ParameterFileTest, CommentWithTagIsSkipped) {
  const ColorSpace cs = read("# rTRC sig\ngamma of 2.0\n");
  // With the tag inside a comment no section is open, so the gamma on the next line has no curve
  // to go to.
  EXPECT_TRUE(isRamp(cs.curves[0]));
}

TEST_F(ParameterFileTest, SigInsideAWordStartsASectionWithoutTag) {
  // The word in the middle contains "sig" and so opens a section, but no known tag is found in it.
  // Both the point and the count that follow are dropped.
  const ColorSpace cs = read(
      "rTRC sig\nNo. of elements: 256\n10: 0.5\n"
      "designation\n20: 0.7\nNo. of elements: 256\n"
      "rTRC signature\n30: 0.9\n");
  EXPECT_EQ(cs.curves[0][10], 0.5);
  EXPECT_NE(cs.curves[0][20], 0.7);  // skipped: interpolated between 10 and 255
  // Entry 20 lies on the line from 0.5 at entry 10 to 1.0 at entry 255: 0.5 + 10 * 0.5 / 245,
  // about 0.5204.
  EXPECT_NEAR(cs.curves[0][20], 0.5 + 10 * 0.5 / 245, 1e-15);
  EXPECT_NE(cs.curves[0][30], 0.9);  // the new section's count is 0 again: point ignored
}

TEST_F(ParameterFileTest, FirstKeywordInTableOrderWins) {
  // Two tags on one line: gTRC is taken although rXYZ stands before it. The order of the parser's
  // table decides, not the order in the text.
  const ColorSpace cs = read("rXYZ gTRC sig\ngamma of 2.0\n");
  EXPECT_TRUE(isRamp(cs.curves[0]));
  EXPECT_NEAR(cs.curves[1][128], (128 / 255.0) * (128 / 255.0), 1e-15);
  EXPECT_TRUE(isRamp(cs.curves[2]));
}

TEST_F(ParameterFileTest, GammaInGrayAndSingleChannelSections) {
  const ColorSpace gray = read("kTRC sig\ngamma of 3\n");
  // 51 / 255 is 0.2, and 0.2 cubed is 0.008. The gray tag sets all three curves at once.
  for (const ToneCurve& t : gray.curves) EXPECT_NEAR(t[51], 0.008, 1e-15);
  const ColorSpace green = read("gTRC sig\ngamma of 3\n");
  EXPECT_NEAR(green.curves[1][51], 0.008, 1e-15);
  // The channels without a section of their own end as straight lines.
  EXPECT_TRUE(isRamp(green.curves[0]));
  EXPECT_TRUE(isRamp(green.curves[2]));
}

TEST_F(ParameterFileTest, GammaWithoutANumberIsSkipped) {
  // One line has a word where the number belongs and the other has nothing. Neither generates a
  // curve, and neither is an error.
  const ColorSpace cs = read("rTRC sig\ngamma of two\ngamma of\n", 7);
  EXPECT_TRUE(isRamp(cs.curves[0]));
  EXPECT_EQ(output().find("Generating"), std::string::npos);
}

TEST_F(ParameterFileTest, PointsBeyondTheCurveAreIgnoredWithAMessage) {
  const ColorSpace cs = read("bTRC sig\nNo. of elements: 256\n255: 0.75\n256: 0.5\n", 2);
  // The last entry can be overwritten, although it starts out as 1.0.
  EXPECT_EQ(cs.curves[2][255], 0.75);
  // With a count of 256 a point's number is its entry, so 256 is the first one past the end. It is
  // reported and skipped, and reading goes on.
  EXPECT_EQ(output(), "\nIgnoring illegal value (point 256 out of 256?) in tonal reproduction curve parameters");
}

// One point line, or a count with its points, and where the value 0.25 should end up.
struct PointCase {
  const char* what;
  const char* lines;  // after "rTRC sig\n"
  int entry;          // entry that receives 0.25, or -1
  const char* message;  // at verbosity 2, "" for none
};

// Adds the case to the fixture so that it can use the same read helper.
class PointLineTest : public ParameterFileTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(PointLineTest, MapsPointsOntoEntries) {
  const PointCase& c = GetParam();
  const ColorSpace cs = read(std::string("rTRC sig\n") + c.lines, 2);
  if (c.entry >= 0) {
    EXPECT_EQ(cs.curves[0][c.entry], 0.25) << c.what;
  }
  // A straight line from 0 to 1 never hits 0.25 exactly (that would be entry 63.75), so finding it
  // elsewhere means a point went astray. The two ends are left out.
  for (int i = 1; i < 255; ++i) {
    if (i != c.entry) {
      EXPECT_NE(cs.curves[0][i], 0.25) << c.what << " entry " << i;
    }
  }
  EXPECT_EQ(output(), c.message) << c.what;
}

// A point goes to number * 256 / count, cut toward zero: 15 of 16 gives 240, 1023 of 1024 gives
// 255.75 and so 255, -3 of 1024 gives -0.75 and so 0. A result of -1 is refused. With no count the
// division has no finite result, and 2000000000 * 256 does not fit an int; the message shows the
// lowest int for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointLineTest,
    ::testing::Values(
        PointCase{"count 16 spreads points", "No. of elements: 16\n15: 0.25\n", 240, ""},
        PointCase{"count 1024 gathers points", "No. of elements: 1024\n1023:0.25\n", 255, ""},
        PointCase{"truncation toward zero", "No. of elements: 1024\n-3: 0.25\n", 0, ""},
        PointCase{"negative entry", "No. of elements: 256\n-1: 0.25\n", -1,
                  "\nIgnoring illegal value (point -1 out of 256?) in tonal reproduction curve parameters"},
        PointCase{"no count yet", "7: 0.25\n", -1,
                  "\nIgnoring illegal value (point -2147483648 out of 0?) in tonal reproduction curve parameters"},
        PointCase{"quotient beyond int", "No. of elements: 1\n2000000000: 0.25\n", -1,
                  "\nIgnoring illegal value (point -2147483648 out of 1?) in tonal reproduction curve parameters"},
        PointCase{"no value after the colon", "No. of elements: 256\n9:\n", -1, ""},
        PointCase{"blank before the colon", "No. of elements: 256\n9 : 0.25\n", -1, ""},
        PointCase{"later point wins", "No. of elements: 256\n9: 0.5\n9: 0.25\n", 9, ""}));

// Takes just the count line as its parameter, because the expected error is the same for all.
class ElementCountFatalTest : public ParameterFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ElementCountFatalTest, EndsTheRun) {
  try {
    read(std::string("gTRC sig\n") + GetParam());
    // Reached only when read returns, that is, when the bad count was accepted.
    FAIL() << "no fatal error for " << GetParam();
  } catch (const EngineFatalError& e) {
    EXPECT_STREQ(e.what(), "Error: Could not determine number of elements in curve");
  }
}

// Zero, a negative number, no number, a word in place of one, and a line with a number but without
// "of" and the colon. Unlike a bad point, a bad count ends the reading.
INSTANTIATE_TEST_SUITE_P(Lines, ElementCountFatalTest,
                         ::testing::Values("No. of elements: 0\n", "No. of elements: -4\n", "No. of elements:\n",
                                           "No. elements 12\n", "No. of elements: many\n"));

// A data line for the white point and whether it should be accepted.
struct XYZCase {
  const char* line;
  bool read;
};

class XYZLineTest : public ParameterFileTest, public ::testing::WithParamInterface<XYZCase> {};

TEST_P(XYZLineTest, NeedsEachCommaRightAfterItsNumber) {
  // The white point of a new space is all zeros, so a refused line can be told from an accepted
  // one.
  const ColorSpace cs = read(std::string("wtpt sig\n") + GetParam().line + "\n");
  if (GetParam().read) {
    EXPECT_EQ(cs.whitePointVector, (Vector3{0.9, 1.0, 0.8})) << GetParam().line;
  } else {
    EXPECT_EQ(cs.whitePointVector, (Vector3{0, 0, 0})) << GetParam().line;
  }
}

// Blanks and tabs may follow a comma but not precede it, and text after the third number does not
// matter. The label may be any number, such as 12, but it needs its colon; a letter will not do.
INSTANTIATE_TEST_SUITE_P(Lines, XYZLineTest,
                         ::testing::Values(XYZCase{"0: 0.9, 1.0, 0.8", true}, XYZCase{"0:0.9,1.0,0.8", true},
                                           XYZCase{"  12:   0.9,   1.0,\t0.8 trailing", true},
                                           XYZCase{"0: 0.9 , 1.0, 0.8", false}, XYZCase{"0: 0.9, 1.0", false},
                                           XYZCase{"0 0.9, 1.0, 0.8", false}, XYZCase{"x: 0.9, 1.0, 0.8", false}));

TEST_F(ParameterFileTest, LongLinesAreReadInPiecesOf255) {
  // The comment's characters from 255 on form a line of their own.
  const ColorSpace split = read("#" + std::string(254, 'x') + "rTRC sig\n" + "gamma of 2.0\n");
  // The # and 254 letters fill the first piece exactly. The tag therefore starts a new piece, no
  // longer belongs to the comment and opens a section.
  EXPECT_NEAR(split.curves[0][128], (128 / 255.0) * (128 / 255.0), 1e-15);

  // 255 characters and the line end: still one comment.
  const ColorSpace whole = read("#" + std::string(246, 'x') + "rTRC sig\n" + "gamma of 2.0\n");
  // The #, 246 letters and the 8 characters of the tag make 255, so the tag still lies inside the
  // comment and the gamma has no section.
  EXPECT_TRUE(isRamp(whole.curves[0]));

  // A keyword cut by the piece boundary is found in neither piece.
  const ColorSpace cut = read("kTRC sig\n" + std::string(253, ' ') + "gamma of 2.0\n");
  // 253 blanks leave room for only "ga" in the first piece; the second starts with "mma", and the
  // gamma is lost.
  EXPECT_TRUE(isRamp(cut.curves[0]));
}

// Takes the array and not a pointer, because its size N counts zero bytes inside the text. The
// last byte, the terminator, is left off.
template <size_t N>
std::string withNul(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST_F(ParameterFileTest, PieceEndsAtAnEmbeddedNul) {
  const ColorSpace cs = read(withNul("kTRC sig\ngamma\0 of 2.0\n"));
  // The piece ends right after the word gamma, so its number is never seen.
  EXPECT_TRUE(isRamp(cs.curves[0]));
  const ColorSpace after = read(withNul("kTRC sig\n\0gamma of 2.0\n"));
  // Here the zero byte comes first. The rest of the line is dropped with it, not read as a line of
  // its own.
  EXPECT_TRUE(isRamp(after.curves[0]));
  const ColorSpace before = read(withNul("kTRC sig\ngamma of 2.0\0junk\n"));
  // Everything needed stands before the zero byte, so the gamma counts and only the junk is lost.
  EXPECT_NEAR(before.curves[0][128], (128 / 255.0) * (128 / 255.0), 1e-15);
}

TEST_F(ParameterFileTest, NegativePointCountsAsUnset) {
  const ColorSpace cs = read("rTRC sig\nNo. of elements: 256\n100: -0.0001\n200: 1.0\n");
  // Any value below zero is taken like the -1 of an unset entry, so entry 100 is filled in:
  // halfway between 0.0 at entry 0 and 1.0 at entry 200.
  EXPECT_NEAR(cs.curves[0][100], 0.5, 1e-15);
  EXPECT_EQ(cs.curves[0][200], 1.0);
}

TEST_F(ParameterFileTest, FileWithoutCurvesGivesRamps) {
  const ColorSpace cs = read("rXYZ sig\n0: 1, 0, 0\n", 4);
  for (const ToneCurve& t : cs.curves) EXPECT_TRUE(isRamp(t));
  // The components of red already add up to 1 and stay as they are in column 0. The two primaries
  // that were not given leave their columns at zero; the reader itself does not object.
  EXPECT_EQ(cs.chromaticityMatrix, (Matrix3x3{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The interpolation runs once the text has ended, even though no curve section was read.
  expectInOrder(output(), {"\nReading tag: Red XYZ", "\nAssigning X,Y,Z: 1.000000, 0.000000, 0.000000\n",
                           "\nInterpolation performed on tone reproduction curve:\n"});
}

TEST_F(ParameterFileTest, SectionOrderDoesNotMatter) {
  // The sections of the example file in reverse order. The curves are compared exactly, so no
  // section may depend on one before it.
  const ColorSpace reversed = read(
      "rTRC sig\nNo. of elements: 4\n0: 0.0\n1: 0.2\n2: 0.5\n3: 1.0\n"
      "bTRC sig\ngamma of 2.2\ngTRC sig\ngamma of 2.2\n"
      "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
      "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
      "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
      "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n");
  const ColorSpace example = read(kExampleFile);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(reversed.curves[c], example.curves[c]);
  EXPECT_EQ(reversed.chromaticityMatrix, example.chromaticityMatrix);
  EXPECT_EQ(reversed.whitePointVector, example.whitePointVector);
}

// Reading from a real file, and set-up with a file for one space only.
class ParameterFileOnDiskTest : public ParameterFileTest {
 protected:
  void SetUp() override {
    ParameterFileTest::SetUp();
    // The process id keeps test programs that run at the same time from using the same file.
    path_ = std::filesystem::temp_directory_path() /
            ("tinctora_engine_test_" + std::to_string(::getpid()) + ".txt");
    // The temporary stream is closed at the end of the statement, so the file is complete when a
    // test opens it.
    std::ofstream(path_) << kExampleFile;
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    ParameterFileTest::TearDown();
  }
  std::filesystem::path path_;
};

TEST_F(ParameterFileOnDiskTest, ReadsTheFileAfterItsMessage) {
  ColorSpace cs, other;
  initColorSpaces(cs, other);
  readParameterFile(cs, path_.string(), context(3));
  // Verbosity 3 lacks the bit for diagnostics, so the line naming the file is all that appears: no
  // tags and no curve points.
  EXPECT_EQ(output(), "\nReading parameter file: " + path_.string() + "\n");
  EXPECT_EQ(cs.curves[0][64], 0.2);
}

TEST_F(ParameterFileOnDiskTest, MissingFileIsFatalAfterTheMessage) {
  ColorSpace cs, other;
  initColorSpaces(cs, other);
  // A name beside the fixture's file that is never created.
  const std::string missing = path_.string() + ".missing";
  try {
    readParameterFile(cs, missing, context(2));
    FAIL() << "no fatal error";
  } catch (const EngineFatalError& e) {
    EXPECT_EQ(std::string(e.what()), "\nError: Could not open " + missing);
  }
  // The line naming the file is written before the attempt to open it, so the user sees which file
  // was meant even when that fails.
  EXPECT_EQ(output(), "\nReading parameter file: " + missing + "\n");
}

TEST_F(ParameterFileOnDiskTest, FileForOneSpaceLeavesTheOther) {
  ColorSpace builtInIn, builtInOut, in, out;
  setUpBuiltIn(builtInIn, builtInOut);
  EngineSettings s;
  // The input file name stays empty, which selects the built-in input space.
  s.outParamFile = path_.string();
  s.verbosity = 3;
  setUpParameters(s, messages(), in, out);
  EXPECT_EQ(output(), "\nNo input color space file specified -- using defaults"
                      "\nReading parameter file: " + path_.string() + "\n");
  // The input space has to come out the same as when neither space has a file.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(in.curves[c], builtInIn.curves[c]);
  EXPECT_EQ(in.conversionMatrix, builtInIn.conversionMatrix);
  // Point 1 of the file's red curve, so the output space did come from the file; the matrices
  // alone could not show it, as they match the built-in ones.
  EXPECT_EQ(out.curves[0][64], 0.2);
  // The file holds the built-in output primaries and white point.
  EXPECT_EQ(out.conversionMatrix, builtInOut.conversionMatrix);
}

}  // namespace
