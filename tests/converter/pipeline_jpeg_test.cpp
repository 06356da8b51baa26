// SPDX-License-Identifier: Apache-2.0
// JPEG output: coding kept from the input or set by a quality, markers carried
// over, the Exif rule, smoothing, and what verbosity 8 reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "pipeline_support.h"

namespace pipeline_test {
namespace {

// Runs the converter on small JPEG and TIFF inputs built in a scratch directory and checks the
// structure of what it writes rather than how it looks. Most tests follow one path: a fixture is
// encoded to bytes, saved and converted, then the output is parsed into its marker order, APP and
// COM segments, quantization tables and components. These are compared with the input's own layout
// when no quality is given, and with the library's scaled tables when one is. The remaining tests
// compare whole output files, exit status, printed text or the directory's entries. Tests share
// constants but no files, since each one makes its own directory.
const Bytes kExif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
// The payload is the Exif signature followed by a big-endian TIFF header whose first directory, at
// offset 8, has no entries: small, but well formed.
const Segment kExifApp1{0xE1, kExif};
const Segment kComment{0xFE, {'s', 'h', 'o', 't', ' ', '1'}};
const Segment kSecondComment{0xFE, {'s', 'e', 'c', 'o', 'n', 'd'}};

// The five bytes compared include the literal's terminating zero, which is part of the JFIF
// signature. The size test comes first so that a short APP0 is never read past its end.
bool isJfifApp0(const Segment& s) {
  return s.code == 0xE0 && s.data.size() >= 5 && std::equal(s.data.begin(), s.data.begin() + 5, "JFIF");
}

// Converts `fixture` saved as in.jpg with `args`; returns the output file.
Bytes convert(const ScratchDir& dir, const Bytes& input, std::vector<std::string> args) {
  writeFile(dir / "in.jpg", input);
  args.push_back("in.jpg");
  const RunResult run = runTinctora(args, dir.path());
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(run.status, 0) << run.err;
  return readFile(dir / "in_fixed.jpg");
}

class JpegMarkers : public ::testing::TestWithParam<const char*> {
 protected:
  std::vector<std::string> args() const {
    // An empty parameter has to become an empty list; passed on as it is, it would be an extra,
    // empty command-line argument.
    return std::string(GetParam()).empty() ? std::vector<std::string>{} : std::vector<std::string>{GetParam()};
  }
};

TEST_P(JpegMarkers, ExifFirstInputStartsWithTheSameExifAndHasNoJfif) {
  JpegFixture f;
  f.jfif = false;
  f.markers = {kExifApp1, kComment};
  ScratchDir dir;
  const JpegLayout out = parseJpeg(convert(dir, makeJpeg(f), args()));
  ASSERT_FALSE(out.order.empty());
  EXPECT_EQ(out.order.front(), 0xE1);
  // Comparing the whole list also proves that no JFIF segment was added and that the order was
  // kept.
  EXPECT_EQ(out.appAndCom, (std::vector<Segment>{kExifApp1, kComment}));
}

TEST_P(JpegMarkers, JfifThenExifInputKeepsOneJfifHeaderWrittenByTheEncoder) {
  JpegFixture f;
  f.markers = {kExifApp1, kComment, kSecondComment};
  Bytes input = makeJpeg(f);
  // Mark the input's JFIF header (300 dpi) so the encoder's can be told apart.
  const JpegLayout in = parseJpeg(input);
  ASSERT_TRUE(isJfifApp0(in.appAndCom.at(0)));
  // Offsets count from the start of the file: 2 bytes of SOI, 2 of marker and 2 of length make 6,
  // then 7 bytes of signature and version, so the unit is at 13. This holds because the JFIF
  // header directly follows SOI.
  input[4 + 2 + 7] = 1;     // density unit: dots per inch
  input[4 + 2 + 9] = 0x2C;  // X density 300 = 0x012C
  input[4 + 2 + 8] = 0x01;
  input[4 + 2 + 11] = 0x2C;
  input[4 + 2 + 10] = 0x01;
  ScratchDir dir;
  const JpegLayout out = parseJpeg(convert(dir, input, args()));
  // Has to be an ASSERT, since the lines below index into the list. Four is one JFIF header plus
  // the three markers from the fixture.
  ASSERT_EQ(out.appAndCom.size(), 4u);
  EXPECT_EQ(out.order.front(), 0xE0);
  EXPECT_TRUE(isJfifApp0(out.appAndCom[0]));
  // Guards against the input's header being carried over as an ordinary marker beside the
  // encoder's own.
  EXPECT_EQ(std::count_if(out.appAndCom.begin(), out.appAndCom.end(), isJfifApp0), 1);
  EXPECT_EQ(std::vector<Segment>(out.appAndCom.begin() + 1, out.appAndCom.end()),
            (std::vector<Segment>{kExifApp1, kComment, kSecondComment}));
  // Without a quality the density is copied; with one the encoder keeps its default (no unit, 1:1).
  const Bytes& jfif = out.appAndCom[0].data;
  if (args().empty())
    EXPECT_EQ(Bytes(jfif.begin() + 7, jfif.begin() + 12), (Bytes{1, 0x01, 0x2C, 0x01, 0x2C}));
  else
    EXPECT_EQ(Bytes(jfif.begin() + 7, jfif.begin() + 12), (Bytes{0, 0, 1, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutQuality, JpegMarkers, ::testing::Values("", "-q80"));

struct SamplingCase {
  int h, v, quality;
};

class JpegCodingCopy : public ::testing::TestWithParam<SamplingCase> {};

TEST_P(JpegCodingCopy, WithoutQualityTablesIdsAndSamplingEqualTheInput) {
  JpegFixture f;
  f.lumaH = GetParam().h;
  f.lumaV = GetParam().v;
  f.quality = GetParam().quality;
  const Bytes input = makeJpeg(f);
  ScratchDir dir;
  const JpegLayout in = parseJpeg(input);
  const JpegLayout out = parseJpeg(convert(dir, input, {}));
  EXPECT_EQ(out.tables, in.tables);
  EXPECT_EQ(out.components, in.components);
  ASSERT_EQ(out.components.size(), 3u);
  EXPECT_EQ(out.components[0].h, GetParam().h);
  EXPECT_EQ(out.components[0].v, GetParam().v);
}

// The qualities differ as well as the samplings, so one fixed set of output tables could not
// satisfy every case.
INSTANTIATE_TEST_SUITE_P(Samplings, JpegCodingCopy,
                         ::testing::Values(SamplingCase{2, 2, 60}, SamplingCase{2, 1, 95}, SamplingCase{1, 1, 30},
                                           SamplingCase{1, 2, 85}));

TEST(JpegQuality, GivenQualityUsesLibraryTablesAndTwoByTwoSampling) {
  JpegFixture f;
  // Sampling and quality are chosen to differ from the expected 2x2 and 80, so settings copied
  // from the input would fail the test.
  f.lumaH = 1;
  f.lumaV = 1;
  f.quality = 30;
  ScratchDir dir;
  const JpegLayout out = parseJpeg(convert(dir, makeJpeg(f), {"-q80"}));
  // Quality 80 scales the standard tables to 200 - 2 x 80 = 40 percent: the first luminance value,
  // 16, becomes (16 x 40 + 50) / 100 = 6.
  EXPECT_EQ(out.tables[0], scaledTable(kStdLuminanceTable, 80));
  EXPECT_EQ(out.tables[1], scaledTable(kStdChrominanceTable, 80));
  EXPECT_EQ(out.components, (std::vector<JpegLayout::Component>{{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}));
}

TEST(JpegQuality, TiffInputGetsQuality94AndOnlyAJfifHeader) {
  ScratchDir dir;
  writeRgbTiff(dir / "in.tif", 40, 30, gradient);
  ASSERT_EQ(runTinctora({"in.tif"}, dir.path()).status, 0);
  const JpegLayout out = parseJpeg(readFile(dir / "in_fixed.jpg"));
  EXPECT_EQ(out.tables[0], scaledTable(kStdLuminanceTable, 94));
  EXPECT_EQ(out.tables[1], scaledTable(kStdChrominanceTable, 94));
  ASSERT_EQ(out.appAndCom.size(), 1u);
  EXPECT_TRUE(isJfifApp0(out.appAndCom[0]));
}

struct SmoothingCase {
  const char* name;
  bool tiffInput;
  // Must not be null, as the test reads its first character.
  const char* quality;  // empty: none
  bool smoothingApplies;
};

class Smoothing : public ::testing::TestWithParam<SmoothingCase> {};

TEST_P(Smoothing, BsAppliesUnlessTheInputCodingIsCopied) {
  const SmoothingCase c = GetParam();
  ScratchDir dir;
  const std::string input = c.tiffInput ? "in.tif" : "in.jpg";
  if (c.tiffInput) {
    writeRgbTiff(dir / input, 64, 48, gradient);
  } else {
    JpegFixture f;
    f.quality = 90;
    writeFile(dir / input, makeJpeg(f));
  }
  std::vector<std::string> plain{input};
  if (*c.quality) plain.insert(plain.begin(), c.quality);
  ASSERT_EQ(runTinctora(plain, dir.path()).status, 0);
  // Both runs write in_fixed.jpg, so the first result has to be in memory before the second run
  // replaces it.
  const Bytes without = readFile(dir / "in_fixed.jpg");
  plain.insert(plain.begin(), "-bs50");
  ASSERT_EQ(runTinctora(plain, dir.path()).status, 0);
  const Bytes with = readFile(dir / "in_fixed.jpg");
  // Compares whole files, so the case where smoothing has no effect relies on equal settings
  // giving identical bytes.
  EXPECT_EQ(with != without, c.smoothingApplies);
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Inputs, Smoothing,
                         ::testing::Values(SmoothingCase{"JpegCopied", false, "", false},
                                           SmoothingCase{"JpegWithQuality", false, "-q90", true},
                                           SmoothingCase{"Tiff", true, "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegInfo, VerbosityEightReportsTheCopiedTablesAndComponents) {
  JpegFixture f;
  f.quality = 50;  // the standard's tables unscaled
  ScratchDir dir;
  writeFile(dir / "in.jpg", makeJpeg(f));
  const RunResult run = runTinctora({"-v8", "in.jpg"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;

  auto table = [](const unsigned* t) {
    std::string text;
    char line[80];
    for (int r = 0; r < 8; ++r) {
      const unsigned* v = t + 8 * r;
      std::snprintf(line, sizeof line, "\n\t%3u %3u %3u %3u %3u %3u %3u %3u", v[0], v[1], v[2], v[3], v[4], v[5],
                    v[6], v[7]);
      text += line;
    }
    return text;
  };
  // Components 1 and 2 share table 1, so the chrominance table is expected twice although it is
  // copied once.
  const std::string expected =
      "\nCopying quant table 0 from input image"
      "\nCopying quant table 1 from input image"
      "\nComponent Index: 0\n\tVertical x Horizontal scaling factors = 2 x 2\n\tTable Number = 0" +
      table(kStdLuminanceTable) +
      "\nComponent Index: 1\n\tVertical x Horizontal scaling factors = 1 x 1\n\tTable Number = 1" +
      table(kStdChrominanceTable) +
      "\nComponent Index: 2\n\tVertical x Horizontal scaling factors = 1 x 1\n\tTable Number = 1" +
      table(kStdChrominanceTable) + "\nCopying JFIF version Major=1, Minor=1";
  EXPECT_EQ(run.out, expected);
}

// A three-scan file whose chroma table 1 is redefined after the Cb scan, so
// that Cr is coded with other values than Cb although both name slot 1.
Bytes jpegReusingTableSlot() {
  JpegFixture fixture;
  fixture.width = 32;
  fixture.height = 16;
  fixture.configure = [](j_compress_ptr cinfo) {
    // Static because the encoder keeps only the pointer and reads the script after this lambda has
    // returned. Each scan holds one component with all its coefficients, 0 to 63.
    static const jpeg_scan_info scans[3] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    cinfo->scan_info = scans;
    cinfo->num_scans = 3;
  };
  Bytes file = makeJpeg(fixture);

  // Entropy-coded data never holds FF DA, so the third one starts the Cr scan.
  std::size_t at = 0;
  // The loop's last ++at still runs after the third marker is found, leaving at on the DA byte; at
  // - 1 is therefore the FF where the new table goes in. Using at() makes a file with fewer scans
  // throw instead of being read past its end.
  for (int found = 0; found < 3; ++at)
    if (file.at(at) == 0xFF && file.at(at + 1) == 0xDA) ++found;
  // Length 0x43 is 67: two length bytes, one byte for 8-bit precision and slot 1, and 64 values.
  Bytes dqt = {0xFF, 0xDB, 0x00, 0x43, 0x01};
  dqt.insert(dqt.end(), 64, 7);
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at - 1), dqt.begin(), dqt.end());
  return file;
}

TEST(JpegTableCopy, SlotReusedWithOtherValuesFailsTheFileUnlessAQualityIsGiven) {
  ScratchDir dir;
  writeFile(dir / "reuse.jpg", jpegReusingTableSlot());
  const RunResult run = runTinctora({"-v0", "reuse.jpg"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Cannot transcode due to multiple use of quantization table 1\n"
                     "reuse.jpg: Cannot transcode due to multiple use of quantization table 1 - skipped\n"
                     "\n1 of 1 files failed\n  reuse.jpg\n");
  // A failed file must leave no output behind, not even a partial one.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"reuse.jpg"});

  // With a quality the output tables come from the library, so the conflict in slot 1 no longer
  // matters.
  const RunResult withQuality = runTinctora({"-v0", "-q75", "reuse.jpg"}, dir.path());
  EXPECT_EQ(withQuality.status, 0) << withQuality.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"reuse.jpg", "reuse_fixed.jpg"}));
}

TEST(JpegGrayscale, WithoutQualityItBecomesAColourJpegAndTheBatchGoesOn) {
  JpegFixture f;
  f.grayscale = true;
  ScratchDir dir;
  writeFile(dir / "g.jpg", makeJpeg(f));
  writeFile(dir / "later.jpg", makeJpeg(JpegFixture{}));
  const RunResult run = runTinctora({"-v0", "g.jpg", "later.jpg"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"g.jpg", "g_fixed.jpg", "later.jpg", "later_fixed.jpg"}));
  // Removed so that the file parsed below can only come from the run with a quality.
  fs::remove(dir / "g_fixed.jpg");

  ASSERT_EQ(runTinctora({"-q85", "g.jpg"}, dir.path()).status, 0);
  EXPECT_EQ(parseJpeg(readFile(dir / "g_fixed.jpg")).components.size(), 3u);
}

}  // namespace
}  // namespace pipeline_test
