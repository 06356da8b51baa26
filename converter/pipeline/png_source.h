// SPDX-License-Identifier: Apache-2.0
// PNG input: the header and the chunks an output carries over, then the
// rows top down, a band at a time (an interlaced picture is decoded whole,
// as its last pass completes the first row only at the end).
//
// Every limit holds before a row is inflated: the pixel limit on the
// header's size, and libspng's limits on chunk sizes, on the memory its
// chunks may take and on their number, so a small file that claims much is
// refused rather than followed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct spng_ctx;

// True when `fd`'s file starts with the PNG signature (read with pread, so
// the file position stays where it was).
bool hasPngSignature(int fd);

// A text chunk as stored: tEXt, zTXt or iTXt.
struct PngText {
  int type = 0;  // libspng's SPNG_TEXT, SPNG_ZTXT or SPNG_ITXT
  std::string keyword;
  std::string text;
  bool compressed = false;  // iTXt only
  std::string language;     // iTXt only
  std::string translatedKeyword;
};

// The physical pixel size (pHYs).
struct PngPhysical {
  std::uint32_t x = 0, y = 0;
  std::uint8_t unit = 0;
};

// What an output of the picture takes over unchanged: the text and eXIf
// chunks from before the picture's data and from after it, in that order.
struct PngCarriedChunks {
  std::vector<std::uint8_t> exif;  // eXIf, empty when none
  std::vector<PngText> texts;
  std::optional<PngPhysical> physical;
};

// The picture as the header and the chunks before the data describe it.
struct PngPicture {
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0;    // 1, 2, 4, 8 or 16
  int colourType = 0;  // 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGBA
  bool interlaced = false;
  bool alpha = false;  // an alpha channel or a tRNS chunk
  bool iccProfile = false;
  PngCarriedChunks carried;
};

// The most text chunks a file may hold; photos carry a handful.
constexpr int kMaxPngChunks = 1000;
// The most an ICC profile or another chunk may take, inflated.
constexpr std::size_t kMaxPngChunkBytes = 16u << 20;
// The most all chunks kept from the header may take together.
constexpr std::size_t kMaxPngChunkCache = 32u << 20;

class PngReader {
 public:
  // Reads from `file` (owned by the caller) once open() is called.
  PngReader();
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Reads the header and the chunks before the picture's data, and the text
  // and eXIf chunks after it (the data itself skipped unread). Empty when
  // the picture may be read; otherwise why not (for "FILE: REASON").
  // `maxPixels` (0: none) is checked on the header before any data is read.
  std::string open(std::FILE* file, std::uint64_t maxPixels);
  const PngPicture& picture() const { return picture_; }

  // Starts the rows: 3 (or, with `withAlpha`, 4) samples per pixel, of 8 or
  // (`sixteen`) 16 bits in host order; a picture of fewer bits is widened as
  // a 16-bit one by v * 257 by the caller, not here. Empty on success.
  std::string startRows(bool sixteen, bool withAlpha);
  // Reads the next `count` rows into `rows`, each samples * width long.
  // Empty on success; what went wrong otherwise (the rest is then lost).
  std::string readRows(unsigned char* const* rows, std::uint32_t count);
  // Bytes of one row as startRows set them up.
  std::size_t rowBytes() const { return rowBytes_; }

 private:
  std::string readDecodedRow(unsigned char* row);

  spng_ctx* ctx_ = nullptr;
  PngPicture picture_;
  bool sixteen_ = false;
  bool withAlpha_ = false;
  bool reduced_ = false;  // 16-bit samples read at 8 bits
  std::size_t rowBytes_ = 0;
  std::vector<unsigned char> decoded_;  // one row in libspng's format, or the whole interlaced picture
  std::size_t decodedRowBytes_ = 0;
  std::uint32_t nextRow_ = 0;
};
