// SPDX-License-Identifier: Apache-2.0
// The Exif thumbnail converted like the picture: only its bytes and its
// length change, and any doubt about the structure leaves the block alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "exif_thumbnail.h"
#include "metadata_test_support.h"

namespace {

// Tests convertExifThumbnail from both sides: a thumbnail that can be converted changes only its
// own bytes and its length field, and a doubtful block comes back identical with a reason. Two
// pixel callbacks steer this: one inverts, so the expected picture can be computed from the old
// one, and the other writes noise, so the new JPEG outgrows its room. ExifFixture supplies
// synthetic blocks that single cases then spoil, and the last test repeats the checks on camera
// files when the test data is present.
void invert(std::uint8_t* rgb, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels * 3; ++i) rgb[i] = static_cast<std::uint8_t>(255 - rgb[i]);
}
// Detail that JPEG cannot squeeze: the new thumbnail comes out much larger.
void noise(std::uint8_t* rgb, std::size_t pixels) {
  // The input pixels are ignored and the values depend on the index alone, so every run gives the
  // same picture. Bits 13 to 20 of the product are kept, which makes neighbours jump: the first
  // three values are 0, 187 and 119.
  for (std::size_t i = 0; i < pixels * 3; ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
}

// Puts together four bytes starting at the given position, which must leave four bytes in the
// block, as nothing checks it here. In big-endian order 00 00 11 B7 gives 4535; little-endian
// stores the same number as B7 11 00 00.
std::uint32_t readLength(const Bytes& block, std::size_t at, bool bigEndian) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{block[at + i]} << (bigEndian ? 24 - 8 * i : 8 * i);
  return v;
}

// The new thumbnail shows the old one converted, give or take JPEG's losses.
void expectConvertedPicture(const Bytes& oldJpeg, const Bytes& newJpeg, const std::string& what) {
  const auto before = decodeJpeg(oldJpeg);
  const auto after = decodeJpeg(newJpeg);
  // A failed ASSERT leaves only this helper, and the calling test carries on. The size checks must
  // come before the loop, which indexes both pictures by the length of the old one.
  ASSERT_TRUE(before && after) << what;
  ASSERT_EQ(after->width, before->width) << what;
  ASSERT_EQ(after->height, before->height) << what;
  Bytes expected = before->rgb;
  invert(expected.data(), expected.size() / 3);
  long total = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) total += std::abs(int{after->rgb[i]} - int{expected[i]});
  // The limit is on the mean difference per colour value, not per pixel. A 160 by 120 picture has
  // 57600 values, so its differences may add up to just under 230400.
  EXPECT_LT(static_cast<double>(total) / expected.size(), 4.0) << what << ": not the inverted thumbnail";
}

TEST(ExifThumbnail, FixtureThumbnailIsConvertedInBothByteOrdersAtTheEndOrInItsPlace) {
  for (bool bigEndian : {false, true}) {
    for (bool followedByData : {false, true}) {
      ExifFixture fixture;
      fixture.bigEndian = bigEndian;
      // With data behind it the thumbnail cannot change the block's size; without it the thumbnail
      // is last and the block may shrink or grow.
      if (followedByData) fixture.trailing = Bytes(300, 0xA5);
      const std::string what = std::string(bigEndian ? "MM" : "II") + (followedByData ? ", data after" : ", at end");
      const Bytes block = fixture.block();
      const ExifThumbnailResult result = convertExifThumbnail(block, invert);
      ASSERT_TRUE(result.converted) << what << ": " << result.reason;

      // Offsets in Exif count from the TIFF header, which follows the six bytes "Exif" and two
      // NULs, hence the 6.
      const std::size_t start = 6 + fixture.thumbnailOffset();
      const std::uint32_t newLength = readLength(result.block, ExifFixture::kLengthField, bigEndian);
      const Bytes newThumbnail(result.block.begin() + start, result.block.begin() + start + newLength);
      expectConvertedPicture(fixture.thumbnail, newThumbnail, what);

      // Everything before the thumbnail but the length field stays.
      for (std::size_t i = 0; i < start; ++i) {
        const bool lengthField = i >= ExifFixture::kLengthField && i < ExifFixture::kLengthField + 4;
        if (!lengthField) {
          ASSERT_EQ(result.block[i], block[i]) << what << ", byte " << i;
        }
      }
      if (followedByData) {
        // Same size; the old place zero-filled after the new thumbnail; the data after it untouched.
        ASSERT_EQ(result.block.size(), block.size()) << what;
        // This has to be fatal: a longer new thumbnail would put the start of the range below
        // behind its end.
        ASSERT_LE(newLength, fixture.thumbnail.size()) << what;
        EXPECT_TRUE(std::all_of(result.block.begin() + start + newLength,
                                result.block.begin() + start + fixture.thumbnail.size(),
                                [](std::uint8_t v) { return v == 0; }))
            << what;
        // Comparing from the end works because the sizes were found equal above.
        EXPECT_TRUE(std::equal(block.end() - 300, block.end(), result.block.end() - 300)) << what;
      } else {
        // Nothing may be left over from a longer old thumbnail, so the block ends with the new
        // one's last byte.
        EXPECT_EQ(result.block.size(), start + newLength) << what;
      }
    }
  }
}

TEST(ExifThumbnail, AnyDoubtLeavesTheBlockUnchanged) {
  // Takes the block by value, so every case starts from an unspoilt copy and calls can be nested
  // to change two places.
  auto patch = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  // Offsets in the block: TIFF header at 6, IFD0 at 14, its next-IFD field at
  // 28; IFD1 at 32: entries at 34 (Compression), 46 (offset), 58 (length).
  ExifFixture littleEndian;
  // Little-endian, so the patches below give the low byte first: F0 FF 00 00 is 65520.
  const Bytes good = littleEndian.block();
  ExifFixture atTheLimit;  // a thumbnail at the end with the block full
  atTheLimit.thumbnail = patchesJpeg(160, 120);
  // Fills the block to 65533 bytes, the most one JPEG marker can carry, since its 16-bit length
  // also counts its own two bytes. One byte of growth is then too much.
  atTheLimit.filler = 65533 - 6 - atTheLimit.thumbnailOffset() - atTheLimit.thumbnail.size();
  ExifFixture inTheMiddle;
  inTheMiddle.thumbnail = patchesJpeg(160, 120);
  inTheMiddle.trailing = Bytes(10, 1);
  ExifFixture notJpeg;
  notJpeg.thumbnail = Bytes{'<', 'D', 'u', 'm', 'm', 'y', '>', 0};
  ExifFixture broken;
  // The headers stay whole and only the picture data ends early, so this reaches a later check
  // than the 40-byte cut below, which breaks off in the header.
  broken.thumbnail.resize(broken.thumbnail.size() - 30);  // cut in its scan
  ExifFixture headerOnly;
  headerOnly.thumbnail.resize(40);
  ExifFixture empty;
  empty.thumbnail.clear();

  struct Case {
    const char* what;
    Bytes block;
    RgbRowConverter convert;
    const char* reason;
  };
  // An IFD entry has 12 bytes: tag, then type at 2, count at 4 and value at 8. So 48 is the
  // offset's type, 54 its value and 66 the length's value. In the wrapping case, FFFFFFF0 plus 20
  // (hex) is 10 in 32 bits, which would pass a check of the sum alone. Offset 20 means byte 26 of
  // the block, where the planted FF D8 looks like a JPEG start inside IFD0's entry.
  const Case cases[] = {
      {"not Exif", patch(good, 0, {'E', 'x', 'i', 'x'}), invert, "not an Exif block"},
      {"unknown byte order", patch(good, 6, {'I', 'M'}), invert, "unknown byte order"},
      {"not TIFF", patch(good, 8, {43}), invert, "not a TIFF"},
      {"too short", Bytes(good.begin(), good.begin() + 12), invert, "too short"},
      {"IFD0 outside", patch(good, 10, {0xF0, 0xFF, 0, 0}), invert, "IFD0 lies outside"},
      {"IFD0 entries run out", patch(good, 14, {0xFF, 0x0F}), invert, "IFD0 lies outside"},
      {"no IFD1", patch(good, 28, {0, 0, 0, 0}), invert, "no thumbnail"},
      {"IFD1 outside", patch(good, 28, {0xFF, 0xFF, 0xFF, 0xFF}), invert, "IFD1 lies outside"},
      {"no thumbnail tags", patch(good, 46, {0x11, 0x01}), invert, "no JPEG thumbnail"},
      {"offset a SHORT", patch(good, 48, {3, 0}), invert, "not single LONGs"},
      {"offset outside", patch(good, 54, {0xF0, 0xFF, 0, 0}), invert, "outside the Exif block"},
      {"offset + length wraps", patch(patch(good, 54, {0xF0, 0xFF, 0xFF, 0xFF}), 66, {0x20, 0, 0, 0}), invert,
       "outside the Exif block"},
      {"length outside", patch(good, 66, {0xFF, 0xFF, 0, 0}), invert, "outside the Exif block"},
      {"thumbnail offset at IFD1", patch(good, 54, {26, 0, 0, 0}), invert, "not a JPEG"},
      {"thumbnail over IFD1 from an SOI", patch(patch(good, 54, {20, 0, 0, 0}), 26, {0xFF, 0xD8}), invert,
       "overlaps the Exif directories"},
      {"not a JPEG", notJpeg.block(), invert, "not a JPEG"},
      {"empty thumbnail", empty.block(), invert, "not a JPEG"},
      {"damaged JPEG", broken.block(), invert, "damaged"},
      {"JPEG cut in its header", headerOnly.block(), invert, "cannot be decoded"},
      {"grows past one marker", atTheLimit.block(), noise, "would not fit in one APP1 marker"},
      {"grows past its place", inTheMiddle.block(), noise, "larger than its place"},
  };
  // The reason is compared as well, because a block refused by some other check would otherwise
  // pass its case without testing the intended one.
  for (const Case& c : cases) {
    const ExifThumbnailResult result = convertExifThumbnail(c.block, c.convert);
    EXPECT_FALSE(result.converted) << c.what;
    EXPECT_EQ(result.block, c.block) << c.what;
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.what << ": " << result.reason;
  }
  // The near-full block is fine for a thumbnail that does not grow.
  EXPECT_TRUE(convertExifThumbnail(atTheLimit.block(), invert).converted);
}

// Real camera files. Where the thumbnail is a JPEG it ends the block (as the
// maker wrote it); exiftool's samples carry placeholder text or nothing.
TEST(ExifThumbnail, RealFiles) {
  SKIP_WITHOUT_TESTDATA();
  struct Case {
    const char* file;
    bool bigEndian;
    std::size_t offset, length;  // of the thumbnail in the TIFF structure; 0 = not converted
  };
  // In the first row the thumbnail starts at byte 6 + 590 = 596 and the block is 596 + 4535 = 5131
  // bytes long.
  const Case cases[] = {
      {"jpeg/iptc_app13_before_exif_422_640x480.jpg", false, 590, 4535},
      {"jpeg/exif_first_adobe_app14_444_dri25.jpg", true, 310, 858},
      {"jpeg/ycck_adobe2_exif_first_dri13.jpg", true, 302, 2191},
      {"bad/mpo_two_frames.mpo", true, 682, 5316},
      {"jpeg/canon_a5_exif_first_app0_to_app15_com_trailer.jpg", false, 0, 0},
      {"jpeg/fujifilm_jfif_exif_xmp_icc_adobe.jpg", false, 0, 0},
      {"jpeg/minolta_dimage7i_exif_first_mm_420.jpg", true, 0, 0},
      {"jpeg/kodak_dx4900_exif_then_5_app2_fpxr.jpg", true, 0, 0},
      {"jpeg/nikon_d70_jfif_then_exif_71x47.jpg", true, 0, 0},
      {"jpeg/jfif_then_two_exif_app1_gray_1x1.jpg", true, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes file = readFile(sharedTestData() / c.file);
    int exifBlocks = 0;
    const auto header = readJpegHeader(file);
    ASSERT_TRUE(header) << c.file;
    for (const JpegMarker& marker : header->markers) {
      // The size test must come first, as six bytes are then compared. The literal supplies six:
      // four letters, the written NUL and the one that ends every string literal.
      const bool exif = marker.code == 0xE1 && marker.data.size() >= 6 &&
                        std::equal(marker.data.begin(), marker.data.begin() + 6, "Exif\0");
      if (!exif) continue;
      ++exifBlocks;
      const Bytes& block = marker.data;
      const ExifThumbnailResult result = convertExifThumbnail(block, invert);
      // Rows with length 0 hold no thumbnail to convert; their block must come back unchanged.
      if (c.length == 0) {
        EXPECT_FALSE(result.converted) << c.file;
        EXPECT_EQ(result.block, block) << c.file;
        continue;
      }
      ASSERT_TRUE(result.converted) << c.file << ": " << result.reason;
      const std::size_t start = 6 + c.offset;
      // Since the old thumbnail ends the block, the new one can be taken as everything from the
      // same start to the new end.
      ASSERT_EQ(block.size(), start + c.length) << c.file;
      const Bytes oldThumbnail(block.begin() + start, block.end());
      const Bytes newThumbnail(result.block.begin() + start, result.block.end());
      expectConvertedPicture(oldThumbnail, newThumbnail, c.file);
      // Before the thumbnail, only four bytes differ: where the old length stood, the new one.
      std::vector<std::size_t> differ;
      for (std::size_t i = 0; i < start; ++i) {
        if (block[i] != result.block[i]) differ.push_back(i);
      }
      // Guards the front() and back() calls below, and also requires that the stored length did
      // change.
      ASSERT_FALSE(differ.empty()) << c.file;
      ASSERT_LE(differ.back() - differ.front(), 3u) << c.file;
      bool found = false;
      // A new length may differ from the old in fewer than four bytes, so the field's start is not
      // known exactly. If only byte 100 differs, starts 97 to 100 are tried, and one must read as
      // the old length before and the new length after.
      for (std::size_t at = differ.back() >= 3 ? differ.back() - 3 : 0; at <= differ.front(); ++at) {
        found = found || (readLength(block, at, c.bigEndian) == c.length &&
                          readLength(result.block, at, c.bigEndian) == newThumbnail.size());
      }
      EXPECT_TRUE(found) << c.file << ": the thumbnail's length field was not the only change";
    }
    // Without this, a file in which no Exif marker was found would pass with nothing checked.
    EXPECT_GE(exifBlocks, 1) << c.file;
  }
}

}  // namespace
