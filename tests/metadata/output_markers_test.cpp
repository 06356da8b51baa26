// SPDX-License-Identifier: Apache-2.0
// The markers of a JPEG output, all together: the Exif thumbnail converted,
// the input's profile replaced where it stood, the rest as it was; and a file
// written with them reads back as such.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "icc_markers.h"
#include "metadata_test_support.h"
#include "output_markers.h"
#include "output_profile.h"
#include "tinctora.h"

namespace {

TEST(OutputMarkers, ThumbnailConvertedProfileReplacedRestCarried) {
  EngineSettings settings;
  settings.verbosity = 0;
  settings.saturationFactor[0] = settings.saturationFactor[1] = settings.saturationFactor[2] = 0.7;
  ColorSpace in, out;
  setUpParameters(settings, standardEngineMessages(), in, out);
  const RgbRowConverter convertRows = [&](std::uint8_t* rgb, std::size_t pixels) {
    convertColorSpaceRow(in, out, 1.0, rgb, rgb, pixels);
  };
  const OutputProfile profile = buildOutputProfile(out);
  ASSERT_TRUE(profile.error.empty()) << profile.error;

  ExifFixture exif;
  exif.bigEndian = true;
  const JpegMarker exifMarker = {0xE1, exif.block()};
  const std::vector<JpegMarker> oldProfile = iccProfileMarkers(Bytes(kIccChunkMaxBytes + 99, 0x33));
  const JpegMarker comment = {0xFE, Bytes{'h', 'i'}};
  const std::vector<JpegMarker> carried = {exifMarker, oldProfile[0], oldProfile[1], comment};

  const std::vector<JpegMarker> markers = markersForOutput(carried, profile.bytes, false, convertRows);
  ASSERT_EQ(markers.size(), 3u);
  const ExifThumbnailResult thumbnail = convertExifThumbnail(exifMarker.data, convertRows);
  ASSERT_TRUE(thumbnail.converted) << thumbnail.reason;
  EXPECT_EQ(markers[0].data, thumbnail.block);
  EXPECT_NE(markers[0].data, exifMarker.data);
  EXPECT_TRUE(isIccMarker(markers[1]));
  EXPECT_EQ(markers[2].code, comment.code);
  EXPECT_EQ(markers[2].data, comment.data);

  // A file carrying them: libjpeg-turbo finds our profile, lcms2 reads it.
  const Bytes jpeg = encodeJpeg(16, 16, Bytes(16 * 16 * 3, 90), 90, markers);
  const auto header = readJpegHeader(jpeg);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->iccProfile, profile.bytes);
  ASSERT_EQ(header->markers.size(), 3u);
  EXPECT_EQ(header->markers[0].data, thumbnail.block);
  const cmsHPROFILE read = cmsOpenProfileFromMem(header->iccProfile->data(),
                                                 static_cast<cmsUInt32Number>(header->iccProfile->size()));
  EXPECT_NE(read, nullptr);
  if (read != nullptr) cmsCloseProfile(read);

  // Without a profile in the input, only on request; never for a second time.
  const std::vector<JpegMarker> plain = {exifMarker, comment};
  EXPECT_EQ(markersForOutput(plain, profile.bytes, false, convertRows).size(), 2u);
  const std::vector<JpegMarker> embedded = markersForOutput(plain, profile.bytes, true, convertRows);
  ASSERT_EQ(embedded.size(), 3u);
  EXPECT_TRUE(isIccMarker(embedded[1]));
  EXPECT_EQ(markersForOutput(embedded, profile.bytes, true, convertRows).size(), 3u);
}

}  // namespace
