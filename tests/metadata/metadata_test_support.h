// SPDX-License-Identifier: Apache-2.0
// JPEG helpers of the metadata tests: libjpeg in memory, errors as results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jpeg_markers.h"

using Bytes = std::vector<std::uint8_t>;

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int components = 0;  // in the file
  Bytes rgb;           // width * height * 3
};

// A baseline JPEG of the given RGB pixels, with these markers after SOI
// (and no JFIF header when `markers` is not empty).
Bytes encodeJpeg(int width, int height, const Bytes& rgb, int quality = 90,
                 const std::vector<JpegMarker>& markers = {});
// Decoded to RGB; nothing when libjpeg reports an error or a warning.
std::optional<DecodedJpeg> decodeJpeg(const Bytes& jpeg);

struct JpegHeaderInfo {
  std::vector<JpegMarker> markers;  // APPn and COM, whole
  std::optional<Bytes> iccProfile;  // as libjpeg-turbo's jpeg_read_icc_profile joins it
};
std::optional<JpegHeaderInfo> readJpegHeader(const Bytes& jpeg);

// A smooth picture of colour patches.
inline Bytes patchesJpeg(int width, int height) {
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x < width / 2 ? 200 : 40);
      p[1] = static_cast<std::uint8_t>(y < height / 2 ? 180 : 70);
      p[2] = static_cast<std::uint8_t>(60 + x * 4);
    }
  }
  return encodeJpeg(width, height, rgb, 85);
}

// An Exif block as a camera writes it: IFD0 with one entry, IFD1 with the
// thumbnail's tags, `filler` bytes, the thumbnail, then `trailing` bytes.
struct ExifFixture {
  bool bigEndian = false;
  Bytes thumbnail = patchesJpeg(24, 16);
  std::size_t filler = 0;
  Bytes trailing;

  static constexpr std::size_t kIfd1 = 26;             // after the header and IFD0
  static constexpr std::size_t kLengthField = 6 + 60;  // IFD1's third entry's value, in the block
  std::size_t thumbnailOffset() const { return kIfd1 + 42 + filler; }

  Bytes block() const {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](unsigned v) {
      const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
      b.push_back(bigEndian ? hi : lo);
      b.push_back(bigEndian ? lo : hi);
    };
    auto put32 = [&](std::uint32_t v) {
      if (bigEndian) put16(v >> 16), put16(v & 0xFFFF);
      else put16(v & 0xFFFF), put16(v >> 16);
    };
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t value) {
      put16(tag), put16(type), put32(1);
      if (type == 3) put16(value), put16(0);
      else put32(value);
    };
    b.push_back(bigEndian ? 'M' : 'I'), b.push_back(bigEndian ? 'M' : 'I'), put16(42), put32(8);
    put16(1), entry(0x0112, 3, 1), put32(kIfd1);  // IFD0: Orientation
    put16(3), entry(0x0103, 3, 6), entry(0x0201, 4, static_cast<std::uint32_t>(thumbnailOffset())),
        entry(0x0202, 4, static_cast<std::uint32_t>(thumbnail.size())), put32(0);  // IFD1
    b.insert(b.end(), filler, 0x5A);
    b.insert(b.end(), thumbnail.begin(), thumbnail.end());
    b.insert(b.end(), trailing.begin(), trailing.end());
    return b;
  }
};

Bytes readFile(const std::filesystem::path& path);
// The shared folder of real photos, or empty when it is absent.
std::filesystem::path sharedTestData();

#define SKIP_WITHOUT_TESTDATA()                                                                  \
  if (sharedTestData().empty()) GTEST_SKIP() << "no shared test photos at " TINCTORA_TESTDATA_DIR
