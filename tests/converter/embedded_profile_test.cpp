// SPDX-License-Identifier: Apache-2.0
// Each photo's own ICC profile as its input space (--input-profile=embedded):
// the profile read from a JPEG's APP2 chunks, a TIFF's tag or a PNG's iCCP
// chunk gives the same
// bytes as naming that profile with -i; a photo without one keeps the run's
// input space; one whose profile cannot be used is skipped while the batch
// goes on; and each distinct profile is built once per run.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "embedded_profile.h"
#include "icc_markers.h"
#include "icc_profiles.h"
#include "input_conversions.h"
#include "pipeline_support.h"
#include "png_support.h"
#include "tinctora.h"

namespace {

using namespace pipeline_test;

// Adobe RGB's primaries (adapted to D50) with a plain 2.2 gamma: far enough
// from the built-in input space that a wrong choice shows in every pixel.
Bytes wideProfile(const char* description = "Wide test RGB") {
  // The description is part of the profile's bytes, so two calls with different texts give
  // profiles that differ although their colours are the same.
  IccProfileRecipe recipe;
  // One XYZ triple each for red, green and blue. Added up they give the D50 white point: X 0.6097
  // + 0.2053 + 0.1492 = 0.9642, Y 1.0000 and Z 0.8250.
  recipe.colorants = {{{0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}}};
  recipe.description = description;
  return makeIccProfile(recipe);
}

// More than one APP2 chunk: table curves of 20,000 entries.
Bytes largeProfile() {
  IccProfileRecipe recipe;
  for (IccCurveRecipe& curve : recipe.curves) {
    curve.kind = IccCurveRecipe::Kind::Table;
    // A straight ramp over the full 16-bit range, rounded by adding 0.5 before the cast: entry 0
    // is 0, entry 10000 is 32769 and entry 19999 is 65535. Each table takes 40,000 bytes, while
    // one JPEG segment holds at most 65,533, so two such tables no longer fit into one chunk.
    for (int i = 0; i < 20000; ++i) curve.table.push_back(static_cast<std::uint16_t>(i * 65535.0 / 19999 + 0.5));
  }
  return makeIccProfile(recipe);
}

// A profile the engine cannot take: its red colorant tag renamed away.
Bytes profileWithoutRed() {
  Bytes profile = wideProfile();
  // Only the first letter of the tag's signature changes, from rXYZ to xXYZ. Sizes and offsets
  // stay valid, so the profile can still be embedded and read back, and fails only when a colour
  // space is made from it.
  const std::optional<std::size_t> entry = iccTagEntry(profile, "rXYZ");
  if (entry) profile[*entry] = 'x';
  return profile;
}

// Turns the chunks iccProfileMarkers makes into the fixture's own type, keeping their order: the
// tests shuffle or drop chunks first and rely on the file showing exactly that.
std::vector<Segment> segmentsOf(const std::vector<JpegMarker>& markers) {
  std::vector<Segment> segments;
  for (const JpegMarker& marker : markers) segments.push_back({marker.code, marker.data});
  return segments;
}

Bytes jpegWith(const std::vector<Segment>& markers) {
  JpegFixture fixture;
  fixture.markers = markers;
  return makeJpeg(fixture);
}

void writeTiffWithProfile(const fs::path& path, const Bytes& profile) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
  // without the file.
  ASSERT_NE(tif, nullptr);
  const std::uint32_t width = 40, height = 30;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  // TIFFSetField takes variable arguments without type checks, so the byte count must be passed as
  // exactly 32 bits, ahead of the pointer to the data.
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  std::vector<unsigned char> row(3 * width);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb8 px = gradient(x, y);
      row[3 * x] = px.r;
      row[3 * x + 1] = px.g;
      row[3 * x + 2] = px.b;
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

TEST(EmbeddedProfileReading, JpegChunksAsTheyAreFound) {
  const Bytes profile = largeProfile();
  std::vector<JpegMarker> chunks = iccProfileMarkers(profile);
  // With a single chunk the reversed list would equal the original and the list with a chunk
  // missing would be empty, so those cases would test nothing.
  ASSERT_GE(chunks.size(), 2u);
  std::vector<JpegMarker> reversed(chunks.rbegin(), chunks.rend());
  std::vector<JpegMarker> missing(chunks.begin() + 1, chunks.end());
  // Far over the limit: the same chunk again and again.
  std::vector<JpegMarker> endless(300, chunks.front());

  struct Case {
    const char* name;
    Bytes file;
    EmbeddedProfile::Kind kind;
    std::string fault;
  };
  const std::string disagree = "its embedded ICC profile is split into APP2 chunks that do not agree";
  Bytes cut = jpegWith(segmentsOf(chunks));
  cut.resize(2000);  // inside the first chunk: the decoder says what is wrong
  // A fault is expected only where a profile is there but cannot be put together. A truncated file
  // or one of another format counts as having none, which leaves the complaint to the decoder. The
  // 300 repeated chunks also disagree with each other, yet the size limit must be the fault
  // reported. They exceed 16 MB once each holds more than about 55,925 bytes, which is within what
  // a segment can carry.
  const std::vector<Case> cases = {
      {"no profile", jpegWith({}), EmbeddedProfile::Kind::None, ""},
      {"in order", jpegWith(segmentsOf(chunks)), EmbeddedProfile::Kind::Found, ""},
      {"out of order", jpegWith(segmentsOf(reversed)), EmbeddedProfile::Kind::Found, ""},
      {"a chunk missing", jpegWith(segmentsOf(missing)), EmbeddedProfile::Kind::Unusable, disagree},
      {"over 16 MB", jpegWith(segmentsOf(endless)), EmbeddedProfile::Kind::Unusable,
       "its embedded ICC profile is larger than 16 MB"},
      {"cut short", cut, EmbeddedProfile::Kind::None, ""},
      {"not a JPEG", Bytes{'G', 'I', 'F', '8'}, EmbeddedProfile::Kind::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EmbeddedProfile read = embeddedJpegProfile(c.file);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.fault, c.fault);
    if (c.kind == EmbeddedProfile::Kind::Found) {
      EXPECT_EQ(read.bytes, profile);
    }
  }
}

TEST(EmbeddedProfileReading, TiffTag) {
  ScratchDir dir;
  const Bytes profile = wideProfile();
  writeTiffWithProfile(dir / "tagged.tif", profile);
  writeRgbTiff(dir / "plain.tif", 8, 8, gradient);
  const EmbeddedProfile tagged = readEmbeddedProfile((dir / "tagged.tif").string(), FORMAT_TIFF);
  EXPECT_EQ(tagged.kind, EmbeddedProfile::Kind::Found);
  EXPECT_EQ(tagged.bytes, profile);
  EXPECT_EQ(readEmbeddedProfile((dir / "plain.tif").string(), FORMAT_TIFF).kind, EmbeddedProfile::Kind::None);
  // A file that cannot be opened counts as one without a profile, not as an unusable one.
  EXPECT_EQ(readEmbeddedProfile((dir / "missing.tif").string(), FORMAT_TIFF).kind, EmbeddedProfile::Kind::None);
}

void writePngWithProfile(const fs::path& path, const Bytes& profile, bool srgb = false) {
  PngFixture fixture;
  fixture.width = 40;
  fixture.height = 30;
  // Left empty, this gives a picture without an iCCP chunk, which the plain.png and srgb.png cases
  // rely on.
  fixture.iccProfile = profile;
  fixture.srgb = srgb;
  writePng(path, fixture);
}

TEST(EmbeddedProfileReading, PngChunk) {
  ScratchDir dir;
  const Bytes profile = largeProfile();
  writePngWithProfile(dir / "tagged.png", profile);
  writePngWithProfile(dir / "srgb.png", {}, true);
  writePngWithProfile(dir / "plain.png", {});
  writePngWithProfile(dir / "named.jpg", profile);  // a PNG under a JPEG's name
  Bytes cut = readFile(dir / "tagged.png");
  cut.resize(300);  // inside the iCCP chunk: the conversion says what is wrong
  writeFile(dir / "cut.png", cut);

  struct Case {
    const char* name;
    int format;
    EmbeddedProfile::Kind kind;
  };
  // The format passed in does not settle how the file is read: named.jpg is asked for as a JPEG
  // and its PNG profile must still be found. The cut file gives None with no fault, like the
  // truncated JPEG above.
  const Case cases[] = {
      {"tagged.png", FORMAT_PNG, EmbeddedProfile::Kind::Found},
      {"named.jpg", FORMAT_JPEG, EmbeddedProfile::Kind::Found},
      {"srgb.png", FORMAT_PNG, EmbeddedProfile::Kind::None},  // an sRGB chunk alone is no profile
      {"plain.png", FORMAT_PNG, EmbeddedProfile::Kind::None},
      {"cut.png", FORMAT_PNG, EmbeddedProfile::Kind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EmbeddedProfile read = readEmbeddedProfile((dir / c.name).string(), c.format);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.fault, "");
    if (c.kind == EmbeddedProfile::Kind::Found) {
      EXPECT_EQ(read.bytes, profile);
    }
  }
}

// Converting with the photo's own profile gives what naming that profile
// with -i gives, for every reader and writer.
TEST(EmbeddedInputProfile, SameBytesAsNamingTheProfile) {
  const Bytes profile = wideProfile();
  // Both folders hold the same three pictures with the same profile inside. Only the first run is
  // told to use it; the second names the identical bytes with -i, so equal outputs mean both ways
  // lead to the same conversion.
  ScratchDir own, named;
  for (const ScratchDir* dir : {&own, &named}) {
    writeFile(*dir / "photo.jpg", jpegWith(segmentsOf(iccProfileMarkers(profile))));
    writeTiffWithProfile(*dir / "scan.tif", profile);
    writePngWithProfile(*dir / "image.png", profile);
  }
  writeFile(named / "wide.icc", profile);
  for (const char* format : {"-a0", "-a1", "-a2", "-a3"}) {
    SCOPED_TRACE(format);
    const RunResult a =
        runTinctora({"-v0", format, "--input-profile=embedded", "photo.jpg", "scan.tif", "image.png"}, own.path());
    const RunResult b = runTinctora({"-v0", format, "-iwide.icc", "photo.jpg", "scan.tif", "image.png"}, named.path());
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const char* suffixes[] = {".jpg", ".bmp", ".tif", ".png"};
    // The digit of the option is the index: "-a2" gives 2 and so ".tif".
    const std::string suffix = suffixes[format[2] - '0'];
    for (const char* name : {"photo_fixed", "scan_fixed", "image_fixed"})
      EXPECT_EQ(readFile(own / (name + suffix)), readFile(named / (name + suffix))) << name;
  }
  // And not what the built-in input space gives.
  const RunResult builtIn = runTinctora({"-v0", "-a1", "-fB", "photo.jpg"}, own.path());
  // Without this comparison the test would also pass if both ways of giving the profile were
  // ignored. The suffix B keeps the new file from replacing photo_fixed.bmp, which the -a1 round
  // of the loop wrote.
  ASSERT_EQ(builtIn.status, 0) << builtIn.err;
  EXPECT_NE(readFile(own / "photoB.bmp"), readFile(own / "photo_fixed.bmp"));
}

TEST(EmbeddedInputProfile, PhotoWithoutOneKeepsTheRunsInputSpaceWithANote) {
  ScratchDir dir;
  writeFile(dir / "plain.jpg", jpegWith({}));
  // The suffixes A, B and C give each run its own output, so the first two can be compared
  // afterwards.
  const RunResult own = runTinctora({"-a1", "-fA", "--input-profile=embedded", "plain.jpg"}, dir.path());
  const RunResult usual = runTinctora({"-a1", "-fB", "plain.jpg"}, dir.path());
  ASSERT_EQ(own.status, 0) << own.err;
  ASSERT_EQ(usual.status, 0) << usual.err;
  EXPECT_EQ(readFile(dir / "plainA.bmp"), readFile(dir / "plainB.bmp"));
  const std::string note = "\nNote: no embedded ICC profile; converting from the input colour space\n";
  EXPECT_NE(own.out.find(note), std::string::npos) << own.out;
  EXPECT_EQ(usual.out.find("Note:"), std::string::npos) << usual.out;
  // The note is expected at the default verbosity but not at -v1, so it does not belong to the
  // file messages.
  const RunResult quiet = runTinctora({"-v1", "-a1", "-fC", "--input-profile=embedded", "plain.jpg"}, dir.path());
  EXPECT_EQ(quiet.out.find("Note:"), std::string::npos) << quiet.out;
}

TEST(EmbeddedInputProfile, UnusableProfileSkipsThePhotoAndTheBatchGoesOn) {
  ScratchDir dir;
  writeFile(dir / "bad.jpg", jpegWith(segmentsOf(iccProfileMarkers(profileWithoutRed()))));
  std::vector<JpegMarker> split = iccProfileMarkers(largeProfile());
  // Without its first chunk the profile cannot be joined, so this photo fails while reading;
  // bad.jpg and bad.png fail later, when their complete profile is put to use.
  split.erase(split.begin());
  writeFile(dir / "split.jpg", jpegWith(segmentsOf(split)));
  writeFile(dir / "good.jpg", jpegWith(segmentsOf(iccProfileMarkers(wideProfile()))));
  writePngWithProfile(dir / "bad.png", profileWithoutRed());
  for (const char* format : {"-a0", "-a2", "-a3"}) {
    SCOPED_TRACE(format);
    const RunResult run = runTinctora(
        {"-v1", format, "--input-profile=embedded", "bad.jpg", "split.jpg", "bad.png", "good.jpg"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string cannot = ": its embedded ICC profile cannot be used: ";
    EXPECT_NE(run.err.find("bad.jpg" + cannot), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("split.jpg: its embedded ICC profile is split into APP2 chunks that do not agree - skipped\n"),
              std::string::npos)
        << run.err;
    // The same reason, word for word, whichever file carried the profile.
    const std::size_t jpegReason = run.err.find("bad.jpg" + cannot);
    const std::size_t pngReason = run.err.find("bad.png" + cannot);
    ASSERT_NE(pngReason, std::string::npos) << run.err;
    // Both names are 7 characters long, so adding 7 skips the name and subtracting it again ends
    // the piece at the line break. What is compared is the rest of each line, from the colon on.
    EXPECT_EQ(run.err.substr(pngReason + 7, run.err.find('\n', pngReason) - pngReason - 7),
              run.err.substr(jpegReason + 7, run.err.find('\n', jpegReason) - jpegReason - 7));
    EXPECT_NE(run.err.find("3 of 4 files failed\n  bad.jpg\n  split.jpg\n  bad.png\n"), std::string::npos) << run.err;
    const char* suffixes[] = {".jpg", "", ".tif", ".png"};
    const std::string suffix = suffixes[format[2] - '0'];
    EXPECT_TRUE(fs::exists(dir / ("good_fixed" + suffix)));
    // bad.jpg and bad.png share this output name, so the one check covers both.
    EXPECT_FALSE(fs::exists(dir / ("bad_fixed" + suffix)));
    EXPECT_FALSE(fs::exists(dir / ("split_fixed" + suffix)));
  }
}

TEST(EmbeddedInputProfile, EachDistinctProfileIsBuiltOnce) {
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, standardEngineMessages(), in, out);
  const ColorConversion run(in, out, 0.0);
  // forProfile can return the address of run itself, so run has to outlive this object and the
  // choices taken from it.
  InputConversions conversions(run, true);

  EmbeddedProfile wide{EmbeddedProfile::Kind::Found, wideProfile(), {}};
  // Same colours, other description: the two must count as distinct, so a profile is told apart by
  // more than its colours.
  EmbeddedProfile other{EmbeddedProfile::Kind::Found, wideProfile("Another name, another profile"), {}};
  const InputConversions::Choice first = conversions.forProfile(wide);
  ASSERT_NE(first.conversion, nullptr) << first.fault;
  EXPECT_EQ(first.description, "Wide test RGB");
  // Comparing addresses shows that the very same conversion object is handed out again, not an
  // equal one built anew.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(conversions.forProfile(wide).conversion, first.conversion);
  EXPECT_NE(conversions.forProfile(other).conversion, first.conversion);
  // An EmbeddedProfile left at its defaults stands for a photo without one. It gets the run's own
  // conversion and adds nothing to the count, which stays at 2 for wide and other.
  EXPECT_EQ(conversions.forProfile(EmbeddedProfile{}).conversion, &run);
  EXPECT_EQ(conversions.built(), 2u);
  // The profile's space goes into the run's output space with the run's push.
  EXPECT_EQ(first.conversion->pushFactor(), run.pushFactor());
  EXPECT_EQ(first.conversion->out().inverseConversionMatrix, run.out().inverseConversionMatrix);

  // A profile that cannot be used is refused each time, and built no further.
  EmbeddedProfile bad{EmbeddedProfile::Kind::Found, profileWithoutRed(), {}};
  for (int i = 0; i < 2; ++i) {
    const InputConversions::Choice refused = conversions.forProfile(bad);
    EXPECT_EQ(refused.conversion, nullptr);
    EXPECT_EQ(refused.fault.rfind("its embedded ICC profile cannot be used: ", 0), 0u) << refused.fault;
  }
  // The refused profile adds one to the count, from 2 to 3, although it was asked for twice: a
  // failed attempt is counted and remembered like a successful one.
  EXPECT_EQ(conversions.built(), 3u);
}

}  // namespace
