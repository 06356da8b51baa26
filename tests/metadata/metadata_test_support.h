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

Bytes readFile(const std::filesystem::path& path);
// The shared folder of real photos, or empty when it is absent.
std::filesystem::path sharedTestData();

#define SKIP_WITHOUT_TESTDATA()                                                                  \
  if (sharedTestData().empty()) GTEST_SKIP() << "no shared test photos at " TINCTORA_TESTDATA_DIR
