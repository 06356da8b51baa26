// SPDX-License-Identifier: Apache-2.0
// ICC profiles named with -i and -o, seen from the command line: outputs
// carry the output profile byte for byte while no adjustment changes the
// space, an adjusted space gets the profile tinctora makes of it, and a
// profile that cannot be used ends the run before any file is touched.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "icc_markers.h"
#include "icc_profiles.h"
#include "metadata_test_support.h"
#include "output_profile.h"
#include "pipeline_support.h"
#include "tinctora.h"

namespace {

namespace fs = std::filesystem;
using pipeline_test::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// A profile of more than one APP2 marker: table curves of 20,000 entries.
Bytes largeProfile() {
  // The other recipe fields keep their defaults; each curve in the recipe is switched from its
  // default kind to a table.
  IccProfileRecipe recipe;
  recipe.description = "Large test space";
  for (IccCurveRecipe& curve : recipe.curves) {
    curve.kind = IccCurveRecipe::Kind::Table;
    // Scales the index to the full 16-bit range and rounds to nearest: entry 0 gives 0, entry 1
    // gives 3.28 and so 3, entry 19999 gives 65535.
    for (int i = 0; i < 20000; ++i) curve.table.push_back(static_cast<std::uint16_t>(i * 65535.0 / 19999 + 0.5));
  }
  return makeIccProfile(recipe);
}

// Empty both when the file cannot be opened and when it has no ICC tag, so a comparison with a
// profile fails in either case.
std::optional<Bytes> tiffProfile(const fs::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return std::nullopt;
  std::uint32_t length = 0;
  void* data = nullptr;
  std::optional<Bytes> profile;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) == 1) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The data belongs to the open TIFF handle, so it is copied before TIFFClose frees it.
    profile.emplace(bytes, bytes + length);
  }
  TIFFClose(tif);
  return profile;
}

// Empty when the header cannot be read or holds no profile; the caller cannot tell the two apart.
std::optional<Bytes> jpegProfile(const fs::path& path) {
  const std::optional<JpegHeaderInfo> header = readJpegHeader(pipeline_test::readFile(path));
  if (!header) return std::nullopt;
  return header->iccProfile;
}

TEST(IccColourSpaces, OutputCarriesTheOutputProfileByteForByte) {
  const Bytes profile = largeProfile();
  // With a profile that fits one marker, the JPEG checks below would not cover splitting and
  // joining.
  ASSERT_GT(profile.size(), kIccChunkMaxBytes);
  ScratchDir dir;
  pipeline_test::writeFile(dir / "wide.icm", profile);
  pipeline_test::writeFile(dir / "plain.jpg", pipeline_test::makeJpeg(pipeline_test::JpegFixture{}));
  pipeline_test::writeRgbTiff(dir / "scan.tif", 40, 30, pipeline_test::gradient);
  // The two formats write different extensions, so the outputs of both runs lie side by side and
  // are checked after the loop.
  for (const char* format : {"-a0", "-a2"}) {
    const pipeline_test::RunResult run =
        pipeline_test::runTinctora({"-v0", "--embed-profile", format, "-owide.icm", "plain.jpg", "scan.tif"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(jpegProfile(dir / "plain_fixed.jpg"), std::optional(profile));
  EXPECT_EQ(jpegProfile(dir / "scan_fixed.jpg"), std::optional(profile));
  EXPECT_EQ(tiffProfile(dir / "plain_fixed.tif"), std::optional(profile));
  EXPECT_EQ(tiffProfile(dir / "scan_fixed.tif"), std::optional(profile));
}

// -g, -s: the output space is no longer the profile's; the output tells the
// adjusted space, as for a text parameter file.
TEST(IccColourSpaces, AdjustedOutputSpaceGetsTheProfileMadeOfIt) {
  IccProfileRecipe recipe;
  recipe.curves = {srgbCurve(), srgbCurve(), srgbCurve()};
  const Bytes profile = makeIccProfile(recipe);
  ScratchDir dir;
  pipeline_test::writeFile(dir / "srgb.icc", profile);
  pipeline_test::writeFile(dir / "plain.jpg", pipeline_test::makeJpeg(pipeline_test::JpegFixture{}));
  for (const char* adjustment : {"-g1.2", "-s0.8"}) {
    SCOPED_TRACE(adjustment);
    const pipeline_test::RunResult run =
        pipeline_test::runTinctora({"-v0", "--embed-profile", adjustment, "-osrgb.icc", "plain.jpg"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Repeats the command line's settings in this process, to compute the profile the output
    // should carry.
    EngineSettings settings;
    settings.verbosity = 0;
    // The run gets the bare name because it works in the scratch folder; this process does not, so
    // it needs the folder in front.
    settings.outParamFile = (dir / "srgb.icc").string();
    (adjustment[1] == 'g' ? settings.gammaFactor : settings.saturationFactor)[0] = 1.2;
    // The line above has put 1.2 into the first saturation entry in the -s case; this replaces it
    // with 0.8, matching -s0.8.
    if (adjustment[1] == 's') settings.saturationFactor[0] = 0.8;
    // One number on the command line stands for all three channels, so entry 0 is copied to the
    // others, after it has its final value. The factor not under test just spreads its default.
    settings.saturationFactor[1] = settings.saturationFactor[2] = settings.saturationFactor[0];
    settings.gammaFactor[1] = settings.gammaFactor[2] = settings.gammaFactor[0];
    ColorSpace in, out;
    setUpParameters(settings, standardEngineMessages(), in, out);
    const Bytes made = buildOutputProfile(out).bytes;
    ASSERT_FALSE(made.empty());
    // If the adjustment left the profile unchanged, the last check could not tell a newly made
    // profile from a plain copy of srgb.icc.
    EXPECT_NE(made, profile);
    EXPECT_EQ(jpegProfile(dir / "plain_fixed.jpg"), std::optional(made));
  }
}

TEST(IccColourSpaces, UnusableProfileEndsTheRunBeforeAnyFile) {
  const Bytes good = largeProfile();
  ScratchDir dir;
  // The first 1000 bytes include the whole 128-byte ICC header, so its size field still gives the
  // full length, which the expected message quotes beside the 1000 bytes present.
  pipeline_test::writeFile(dir / "cut.icc", Bytes(good.begin(), good.begin() + 1000));
  pipeline_test::writeFile(dir / "plain.jpg", pipeline_test::makeJpeg(pipeline_test::JpegFixture{}));
  // The same cut file serves as input and as output profile; both must fail with the same text.
  for (const char* option : {"-icut.icc", "-ocut.icc"}) {
    const pipeline_test::RunResult run = pipeline_test::runTinctora({option, "plain.jpg"}, dir.path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "Error: \n\nICC profile cut.icc cannot be used: it is truncated (the header gives " +
                           std::to_string(good.size()) + " bytes, the file holds 1000)\n\n");
    // The picture's name must not even reach the console, which shows that the run ended before
    // announcing it.
    EXPECT_EQ(run.out.find("plain.jpg"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir / "plain_fixed.jpg"));
  }
}

TEST(IccColourSpaces, ConsoleSaysWhichProfileWasRead) {
  ScratchDir dir;
  pipeline_test::writeFile(dir / "space.profile", largeProfile());  // known by content, not by name
  // With -p and three values no picture is needed, so the console text can be tested without a
  // conversion.
  const pipeline_test::RunResult quiet = pipeline_test::runTinctora({"-ispace.profile", "-p1,2,3"}, dir.path());
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_NE(quiet.out.find("\nReading ICC profile: space.profile\n"), std::string::npos) << quiet.out;
  // The description stays out at the default verbosity; -v4 below brings it out.
  EXPECT_EQ(quiet.out.find("Large test space"), std::string::npos);
  const pipeline_test::RunResult diag = pipeline_test::runTinctora({"-v4", "-ispace.profile", "-p1,2,3"}, dir.path());
  ASSERT_EQ(diag.status, 0) << diag.err;
  // The expected text stops inside the parentheses, after the red curve; its 20000 entries are
  // those largeProfile() writes.
  EXPECT_NE(diag.out.find("Read ICC profile space.profile: \"Large test space\" (version 4.3, rTRC: table of 20000 entries"),
            std::string::npos)
      << diag.out;
}

}  // namespace
