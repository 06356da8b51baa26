// SPDX-License-Identifier: Apache-2.0
// The TIFF structure inside an Exif APP1 block, read in its own byte order.
// Callers check every offset against size() before reading at it.
#pragma once

#include <cstdint>
#include <span>

inline constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

class ExifTiffReader {
 public:
  ExifTiffReader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  std::uint64_t size() const { return bytes_.size(); }
  std::uint16_t u16(std::uint64_t at) const {
    const std::uint8_t a = bytes_[at], b = bytes_[at + 1];
    return static_cast<std::uint16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
  }
  std::uint32_t u32(std::uint64_t at) const {
    const std::uint32_t hi = u16(at), lo = u16(at + 2);
    return bigEndian_ ? (hi << 16) | lo : (lo << 16) | hi;
  }
  bool bigEndian() const { return bigEndian_; }

 private:
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};
