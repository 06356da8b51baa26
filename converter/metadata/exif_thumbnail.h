// SPDX-License-Identifier: Apache-2.0
// The thumbnail inside an Exif APP1 block, converted like the picture so that
// file managers and cameras show the corrected colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Converts `pixels` interleaved R, G, B triples in place (the run's row converter).
using RgbRowConverter = std::function<void(std::uint8_t* rgb, std::size_t pixels)>;

struct ExifThumbnailResult {
  std::vector<std::uint8_t> block;  // the APP1 data to write
  bool converted = false;           // false: `block` is the input, byte for byte
  std::string reason;               // why not, when not converted
};

// `app1` is an APP1 marker's data ("Exif\0\0" and a TIFF structure). IFD1's
// JPEGInterchangeFormat and JPEGInterchangeFormatLength locate the thumbnail;
// it is decoded, every row converted, and re-encoded with its own quantisation
// tables and sampling (sequential, optimised Huffman tables, no APPn markers).
// Only the thumbnail's bytes and its length field change: a thumbnail that
// ends the block may grow or shrink it; elsewhere the new one must fit in the
// old one's place (the rest is zero-filled). On any doubt (offsets outside the
// block or overlapping the directories, an unknown byte order, a thumbnail that
// is not a clean 8-bit JPEG, a block that would exceed one APP1 marker) the
// block comes back unchanged.
ExifThumbnailResult convertExifThumbnail(std::span<const std::uint8_t> app1, const RgbRowConverter& convert);

// The thumbnail's JPEG data inside an Exif APP1 block (a view into `app1`),
// found with the same checks; empty when there is none to trust.
std::span<const std::uint8_t> exifThumbnailJpeg(std::span<const std::uint8_t> app1);
