// SPDX-License-Identifier: Apache-2.0
// The Exif orientation: read from IFD0 in either byte order, and 1 (as
// stored) whenever the block gives any doubt, never a read outside it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exif_orientation.h"
#include "exif_thumbnail.h"
#include "metadata_test_support.h"

namespace {

// In ExifFixture's block: IFD0's offset field, and its one entry's type,
// count and value (from the block's start).
constexpr std::size_t kIfd0Field = 6 + 4, kType = 6 + 8 + 2 + 2, kCount = kType + 2, kValue = kCount + 4;

Bytes withOrientation(bool bigEndian, int value) {
  ExifFixture fixture;
  fixture.bigEndian = bigEndian;
  Bytes block = fixture.block();
  block[bigEndian ? kValue + 1 : kValue] = static_cast<std::uint8_t>(value);
  return block;
}

TEST(ExifOrientation, EveryValueInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    for (int value = 1; value <= 8; ++value) {
      EXPECT_EQ(exifOrientation(withOrientation(bigEndian, value)), value) << value << (bigEndian ? " MM" : " II");
    }
  }
}

struct Doubt {
  const char* what;
  void (*spoil)(Bytes&);
};

TEST(ExifOrientation, AnyDoubtMeansAsStored) {
  const Doubt doubts[] = {
      {"value 0", [](Bytes& b) { b[kValue] = 0; }},
      {"value 9", [](Bytes& b) { b[kValue] = 9; }},
      {"a LONG, not a SHORT", [](Bytes& b) { b[kType] = 4; }},
      {"two values", [](Bytes& b) { b[kCount] = 2; }},
      {"IFD0 past the end", [](Bytes& b) { b[kIfd0Field + 2] = 0xF0; }},
      {"IFD0 inside the header", [](Bytes& b) { b[kIfd0Field] = 4; }},
      {"more entries than the block holds", [](Bytes& b) { b[6 + 8] = 0xFF; }},
      {"cut inside the entry", [](Bytes& b) { b.resize(kValue); }},
      {"unknown byte order", [](Bytes& b) { b[6] = 'X'; }},
      {"not a TIFF structure", [](Bytes& b) { b[8] = 43; }},
      {"not Exif", [](Bytes& b) { b[0] = 'e'; }},
      {"header only", [](Bytes& b) { b.resize(6); }},
  };
  for (const Doubt& doubt : doubts) {
    Bytes block = withOrientation(false, 6);
    doubt.spoil(block);
    EXPECT_EQ(exifOrientation(block), 1) << doubt.what;
  }
}

TEST(ExifOrientation, FirstExifMarkerOfAJpeg) {
  const std::vector<JpegMarker> markers = {
      {0xE0, {'J', 'F', 'I', 'F', 0}},
      {0xE1, {'h', 't', 't', 'p', ':'}},  // XMP is no Exif block
      {0xE1, withOrientation(true, 8)},
      {0xE1, withOrientation(false, 3)},
  };
  EXPECT_EQ(jpegOrientation(markers), 8);
  EXPECT_EQ(jpegOrientation({}), 1);
}

// Every orientation puts the stored pixels one to one on the shown picture,
// whose sides are swapped for 5 to 8.
TEST(ExifOrientation, PlacesAreOneToOne) {
  const std::uint32_t width = 5, height = 3;
  for (int o = 1; o <= 8; ++o) {
    const std::uint32_t shownWidth = orientationSwapsSides(o) ? height : width;
    const std::uint32_t shownHeight = orientationSwapsSides(o) ? width : height;
    std::set<std::pair<std::uint32_t, std::uint32_t>> places;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const ShownPlace at = orientedPlace(o, x, y, width, height);
        EXPECT_LT(at.x, shownWidth) << o;
        EXPECT_LT(at.y, shownHeight) << o;
        places.insert({at.x, at.y});
      }
    }
    EXPECT_EQ(places.size(), std::size_t{width * height}) << o;
  }
}

TEST(ExifThumbnailJpeg, FoundWithTheSameChecks) {
  ExifFixture fixture;
  fixture.filler = 7;
  const Bytes block = fixture.block();
  const std::span<const std::uint8_t> found = exifThumbnailJpeg(block);
  EXPECT_EQ(Bytes(found.begin(), found.end()), fixture.thumbnail);
  Bytes cut = block;
  cut.resize(block.size() - 10);  // the thumbnail reaches past the block
  EXPECT_TRUE(exifThumbnailJpeg(cut).empty());
  EXPECT_TRUE(exifThumbnailJpeg(withOrientation(false, 1)).size() > 0);
  EXPECT_TRUE(exifThumbnailJpeg(Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}).empty());
}

}  // namespace
