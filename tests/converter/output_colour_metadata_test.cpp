// SPDX-License-Identifier: Apache-2.0
// The outputs tell the truth about their colours: the input's ICC profile
// gives way to the run's output profile, Exif thumbnails are converted like
// the picture, TIFF outputs carry the profile in their ICC tag, and a PNG
// made from a JPEG carries its Exif as an eXIf chunk.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exif_thumbnail.h"
#include "fast_convert.h"
#include "icc_markers.h"
#include "metadata_test_support.h"
#include "output_profile.h"
#include "pipeline_support.h"
#include "png_support.h"
#include "tinctora.h"

namespace {

namespace fs = std::filesystem;
using pipeline_test::ScratchDir;
using pipeline_test::Segment;

struct BuiltInRun {
  ColorSpace in, out;
  BuiltInRun() {
    EngineSettings settings;
    settings.verbosity = 0;
    setUpParameters(settings, standardEngineMessages(), in, out);
  }
};

const BuiltInRun& builtIn() {
  static const BuiltInRun run;
  return run;
}

// The profile and the thumbnail conversion of a run with the default options.
const std::vector<std::uint8_t>& expectedProfile() {
  static const std::vector<std::uint8_t> bytes = buildOutputProfile(builtIn().out).bytes;
  return bytes;
}

std::vector<std::uint8_t> expectedExif(const std::vector<std::uint8_t>& app1) {
  static const PixelConverter rows(builtIn().in, builtIn().out, 0.0);
  return convertExifThumbnail(app1, [](std::uint8_t* rgb, std::size_t n) { rows.convertRow(rgb, rgb, n); }).block;
}

std::vector<JpegMarker> markersOf(const pipeline_test::Bytes& jpeg) {
  std::vector<JpegMarker> markers;
  for (const Segment& s : pipeline_test::parseJpeg(jpeg).appAndCom) markers.push_back({s.code, s.data});
  return markers;
}

// What the markers of an output must be, given the input's.
std::vector<JpegMarker> expectedMarkers(const std::vector<JpegMarker>& input, bool embed) {
  std::vector<JpegMarker> converted;
  for (const JpegMarker& m : input) {
    const bool exif = m.code == JPEG_APP0 + 1 && m.data.size() > 6 && std::equal(m.data.begin(), m.data.begin() + 6,
                                                                                 "Exif\0\0");
    converted.push_back({m.code, exif ? expectedExif(m.data) : m.data});
  }
  return markersWithProfile(converted, expectedProfile(), embed);
}

void expectSameMarkers(const std::vector<JpegMarker>& actual, const std::vector<JpegMarker>& expected,
                       const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].code, expected[i].code) << what << " marker " << i;
    EXPECT_TRUE(actual[i].data == expected[i].data) << what << " marker " << i;
  }
}

// The output's profile as libjpeg-turbo joins it, opened by lcms2 as an RGB
// display profile.
void expectReadableProfile(const pipeline_test::Bytes& jpeg) {
  const std::optional<JpegHeaderInfo> header = readJpegHeader(jpeg);
  ASSERT_TRUE(header && header->iccProfile);
  EXPECT_TRUE(*header->iccProfile == expectedProfile());
  cmsHPROFILE profile = cmsOpenProfileFromMem(header->iccProfile->data(),
                                              static_cast<cmsUInt32Number>(header->iccProfile->size()));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
  EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
  cmsCloseProfile(profile);
}

std::optional<std::vector<std::uint8_t>> tiffProfile(const fs::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return std::nullopt;
  std::uint32_t length = 0;
  void* data = nullptr;
  std::optional<std::vector<std::uint8_t>> profile;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) == 1) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    profile.emplace(bytes, bytes + length);
  }
  TIFFClose(tif);
  return profile;
}

// A photo as a camera writes it: Exif with a thumbnail first, then a
// profile that needs two APP2 markers.
pipeline_test::Bytes cameraJpeg() {
  std::vector<std::uint8_t> oldProfile(kIccChunkMaxBytes + 5000);
  for (std::size_t i = 0; i < oldProfile.size(); ++i) oldProfile[i] = static_cast<std::uint8_t>(i * 7);
  pipeline_test::JpegFixture fixture;
  fixture.jfif = false;
  fixture.markers.push_back({JPEG_APP0 + 1, ExifFixture{}.block()});
  for (const JpegMarker& m : iccProfileMarkers(oldProfile)) fixture.markers.push_back({m.code, m.data});
  fixture.markers.push_back({JPEG_COM, {'h', 'i'}});
  return pipeline_test::makeJpeg(fixture);
}

TEST(OutputColourMetadata, JpegOutputsCarryTheOutputProfileAndConvertedThumbnail) {
  ASSERT_FALSE(expectedProfile().empty());
  const pipeline_test::Bytes input = cameraJpeg();
  const std::vector<JpegMarker> inputMarkers = markersOf(input);
  ASSERT_EQ(inputMarkers.size(), 4u);
  const std::vector<JpegMarker> expected = expectedMarkers(inputMarkers, false);
  ASSERT_FALSE(expected[0].data == inputMarkers[0].data) << "the fixture's thumbnail is converted";

  // One file alone and two at once (the second made ahead by a helper), the
  // band pipeline and the whole-image one.
  for (const char* plain : {"0", "1"}) {
    ScratchDir dir;
    pipeline_test::writeFile(dir / "a.jpg", input);
    pipeline_test::writeFile(dir / "b.jpg", input);
    setenv("TINCTORA_PLAIN_PIPELINE", plain, 1);
    const pipeline_test::RunResult run = pipeline_test::runTinctora({"-v0", "a.jpg", "b.jpg"}, dir.path());
    unsetenv("TINCTORA_PLAIN_PIPELINE");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"a_fixed.jpg", "b_fixed.jpg"}) {
      const pipeline_test::Bytes output = pipeline_test::readFile(dir / name);
      expectSameMarkers(markersOf(output), expected, std::string(name) + " plain=" + plain);
      expectReadableProfile(output);
    }
  }
}

TEST(OutputColourMetadata, TiffOutputsCarryTheProfileWhenTheInputHadOne) {
  ScratchDir dir;
  pipeline_test::writeFile(dir / "camera.jpg", cameraJpeg());
  pipeline_test::writeFile(dir / "plain.jpg", pipeline_test::makeJpeg(pipeline_test::JpegFixture{}));
  for (const char* plain : {"0", "1"}) {
    setenv("TINCTORA_PLAIN_PIPELINE", plain, 1);
    const pipeline_test::RunResult run = pipeline_test::runTinctora({"-v0", "-a2", "camera.jpg", "plain.jpg"}, dir.path());
    unsetenv("TINCTORA_PLAIN_PIPELINE");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tiffProfile(dir / "camera_fixed.tif"), std::optional(expectedProfile())) << "plain=" << plain;
    EXPECT_EQ(tiffProfile(dir / "plain_fixed.tif"), std::nullopt) << "plain=" << plain;
    // A TIFF with the profile written as TIFF and as JPEG keeps telling it.
    ASSERT_EQ(pipeline_test::runTinctora({"-v0", "-a2", "-f_again", "camera_fixed.tif"}, dir.path()).status, 0);
    EXPECT_EQ(tiffProfile(dir / "camera_fixed_again.tif"), std::optional(expectedProfile()));
    ASSERT_EQ(pipeline_test::runTinctora({"-v0", "camera_fixed.tif"}, dir.path()).status, 0);
    expectReadableProfile(pipeline_test::readFile(dir / "camera_fixed_fixed.jpg"));
    for (const char* made : {"camera_fixed.tif", "plain_fixed.tif", "camera_fixed_again.tif", "camera_fixed_fixed.jpg"})
      fs::remove(dir / made);
  }
}

// A PNG output of a JPEG: the Exif APP1's structure, thumbnail converted as
// for a JPEG output and orientation kept, without the APP1's "Exif\0\0" head
// (a PNG's eXIf starts at the byte-order mark). What is not a TIFF structure
// after the head is left out, and the file is still written.
TEST(OutputColourMetadata, PngOutputsOfJpegsCarryTheExifAsEXIf) {
  ExifFixture big;
  big.bigEndian = true;
  const std::vector<std::uint8_t> notTiff = {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 1, 2, 3};
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> app1;
    std::vector<std::uint8_t> exif;  // the eXIf expected
  };
  const std::vector<std::uint8_t> little = ExifFixture{}.block(), bigBlock = big.block();
  const auto withoutHead = [](std::vector<std::uint8_t> block) {
    block.erase(block.begin(), block.begin() + 6);
    return block;
  };
  const Case cases[] = {
      {"little-endian", little, withoutHead(expectedExif(little))},
      {"big-endian", bigBlock, withoutHead(expectedExif(bigBlock))},
      {"not a TIFF structure", notTiff, {}},
      {"no Exif", std::nullopt, {}},
  };
  ASSERT_NE(expectedExif(little), little) << "the fixture's thumbnail is converted";
  for (const Case& c : cases) {
    pipeline_test::JpegFixture fixture;
    fixture.jfif = !c.app1;
    if (c.app1) fixture.markers.push_back({JPEG_APP0 + 1, *c.app1});
    fixture.markers.push_back({JPEG_COM, {'h', 'i'}});
    ScratchDir dir;
    pipeline_test::writeFile(dir / "photo.jpg", pipeline_test::makeJpeg(fixture));
    for (const char* plain : {"0", "1"}) {
      for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(std::string(c.name) + " plain=" + plain + " depth=" + depth);
        setenv("TINCTORA_PLAIN_PIPELINE", plain, 1);
        const pipeline_test::RunResult run =
            pipeline_test::runTinctora({"-v0", "-a3", "--depth", depth, "photo.jpg"}, dir.path());
        unsetenv("TINCTORA_PLAIN_PIPELINE");
        ASSERT_EQ(run.status, 0) << run.err;
        const pipeline_test::DecodedPng png = pipeline_test::readPng(dir / "photo_fixed.png");
        EXPECT_TRUE(std::vector<std::uint8_t>(png.exif.begin(), png.exif.end()) == c.exif);
      }
    }
  }
}

// --embed-profile: outputs of inputs without a profile get one too (JPEG and
// TIFF, from JPEG and TIFF inputs); a BMP stays as it was.
TEST(OutputColourMetadata, EmbedProfileGivesEveryJpegAndTiffOutputTheProfile) {
  ScratchDir dir;
  pipeline_test::writeFile(dir / "plain.jpg", pipeline_test::makeJpeg(pipeline_test::JpegFixture{}));
  pipeline_test::writeRgbTiff(dir / "scan.tif", 40, 30, pipeline_test::gradient);
  for (const char* plain : {"0", "1"}) {
    setenv("TINCTORA_PLAIN_PIPELINE", plain, 1);
    const auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "-v0");
      const pipeline_test::RunResult result = pipeline_test::runTinctora(args, dir.path());
      EXPECT_EQ(result.status, 0) << result.err;
    };
    run({"--embed-profile", "-f_e", "plain.jpg", "scan.tif"});
    run({"--embed-profile", "-a2", "-f_e", "plain.jpg", "scan.tif"});
    run({"--embed-profile", "-a1", "-f_e", "plain.jpg"});
    run({"-a1", "plain.jpg"});
    unsetenv("TINCTORA_PLAIN_PIPELINE");

    expectReadableProfile(pipeline_test::readFile(dir / "scan_e.jpg"));
    // After the encoder's own JFIF marker, as the only other marker.
    const pipeline_test::JpegLayout layout = pipeline_test::parseJpeg(pipeline_test::readFile(dir / "plain_e.jpg"));
    ASSERT_EQ(layout.appAndCom.size(), 1u + iccProfileMarkers(expectedProfile()).size());
    EXPECT_EQ(layout.appAndCom[0].code, JPEG_APP0);
    expectReadableProfile(pipeline_test::readFile(dir / "plain_e.jpg"));
    EXPECT_EQ(tiffProfile(dir / "plain_e.tif"), std::optional(expectedProfile()));
    EXPECT_EQ(tiffProfile(dir / "scan_e.tif"), std::optional(expectedProfile()));
    EXPECT_TRUE(pipeline_test::readFile(dir / "plain_e.bmp") == pipeline_test::readFile(dir / "plain_fixed.bmp"));
    for (const char* made : {"plain_e.jpg", "plain_e.tif", "scan_e.jpg", "scan_e.tif", "plain_e.bmp", "plain_fixed.bmp"}) fs::remove(dir / made);
  }
}

// Real photos: every Exif thumbnail converted, every profile replaced, the
// rest as it was.
TEST(OutputColourMetadata, SharedPhotosWithExifOrProfile) {
  if (!pipeline_test::haveTestData()) GTEST_SKIP() << "no shared test photos at " TINCTORA_TESTDATA_DIR;
  for (const char* name : {"fujifilm_jfif_exif_xmp_icc_adobe.jpg", "icc_7_app2_chunks_progressive_444.jpg",
                           "nikon_d70_jfif_then_exif_71x47.jpg", "kodak_dx4900_exif_then_5_app2_fpxr.jpg",
                           "canon_a5_exif_first_app0_to_app15_com_trailer.jpg"}) {
    ScratchDir dir;
    fs::copy_file(pipeline_test::testData(std::string("jpeg/") + name), dir / "in.jpg");
    const pipeline_test::RunResult run = pipeline_test::runTinctora({"-v0", "in.jpg"}, dir.path());
    ASSERT_EQ(run.status, 0) << name << run.err;
    const pipeline_test::Bytes output = pipeline_test::readFile(dir / "in_fixed.jpg");
    std::vector<JpegMarker> expected = expectedMarkers(markersOf(pipeline_test::readFile(dir / "in.jpg")), false);
    // The encoder writes its own JFIF and Adobe markers in place of the input's.
    std::erase_if(expected, [](const JpegMarker& m) {
      return (m.code == JPEG_APP0 && m.data.size() >= 5 && std::equal(m.data.begin(), m.data.begin() + 5, "JFIF")) ||
             (m.code == JPEG_APP0 + 14 && m.data.size() >= 5 && std::equal(m.data.begin(), m.data.begin() + 5, "Adobe"));
    });
    std::vector<JpegMarker> actual = markersOf(output);
    std::erase_if(actual, [](const JpegMarker& m) {
      return (m.code == JPEG_APP0 && m.data.size() >= 5 && std::equal(m.data.begin(), m.data.begin() + 5, "JFIF")) ||
             (m.code == JPEG_APP0 + 14 && m.data.size() >= 5 && std::equal(m.data.begin(), m.data.begin() + 5, "Adobe"));
    });
    expectSameMarkers(actual, expected, name);
    if (hasIccProfile(expected)) expectReadableProfile(output);
  }
}

}  // namespace
