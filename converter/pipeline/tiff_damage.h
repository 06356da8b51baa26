// SPDX-License-Identifier: Apache-2.0
// Damaged TIFF inputs: strips or tiles that cannot be read, and samples that
// are not unsigned integers.
//
// libtiff's RGBA reader, told not to stop on errors, puts whatever its
// buffer still holds where a strip or tile could not be read (the tile
// before it, say), and some damage it does not even notice: a strip whose
// offset is 0 is read from the file's header, and a tile past the end of a
// mapped file fails without a word. So the picture is read one strip or
// tile at a time with stop-on-error on, each one also checked against the
// file's size; what cannot be read is left black and counted.
#pragma once

#include <cstdint>
#include <string>

#include <tiffio.h>

#include "held_messages.h"

// Where each strip or tile of a file lies, to tell one that cannot hold its
// data.
class TiffChunkTable {
 public:
  // `image` begun on `tif` (its planes and alpha are the ones read).
  TiffChunkTable(TIFF* tif, const TIFFRGBAImage& image);

  bool tiled() const { return tiled_; }
  std::uint32_t chunkWidth() const { return chunkWidth_; }    // the picture's width for strips
  std::uint32_t chunkLength() const { return chunkLength_; }  // rows of a strip or tile
  // Strips, or tiles, of one plane.
  std::uint32_t chunks() const { return across_ * down_; }
  std::uint32_t across() const { return across_; }
  // Why the chunk at (column, row) of chunks, in any plane read, cannot be
  // read as it is recorded; empty when it can.
  std::string brokenReason(std::uint32_t column, std::uint32_t row) const;

 private:
  TIFF* tif_;
  bool tiled_ = false;
  std::uint32_t chunkWidth_ = 0, chunkLength_ = 0, across_ = 0, down_ = 0;
  std::uint32_t planes_ = 1, chunksPerPlane_ = 0;
  std::uint64_t fileSize_ = 0;
};

// What reading a picture came to.
struct TiffDamage {
  bool tiled = false;
  std::uint32_t chunks = 0;      // strips or tiles of one plane
  std::uint32_t unreadable = 0;  // of them, left black

  bool any() const { return unreadable != 0; }
  // "1 of 12 tiles could not be read and is black"
  std::string counted() const;
};

// Reads the whole picture into `raster` (width x height words, bottom row
// first: the whole-image RGBA reader's raster, ORIENTATION_BOTLEFT) one strip
// or tile at a time; what cannot be read is black (0xFF000000), counted in
// `damage`. Call with libtiff's messages held in `held` on this thread:
// where a strip or tile fails and libtiff said nothing about it, a message
// of our own is added through libtiff's error handler. False, with
// libtiff's reason said as the whole-image reader says it, when the RGBA
// reader cannot read the file at all.
bool readTiffSalvaging(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint32_t* raster,
                       const HeldTiffMessages& held, TiffDamage& damage);

// readTiffSalvaging with libtiff's messages about the file (`messages`, where
// its handles speak) said after the read, in their order, through the
// messages' console.
bool readTiffSalvagingAloud(TIFF* tif, TiffMessages& messages, std::uint32_t width, std::uint32_t height,
                            std::uint32_t* raster, TiffDamage& damage);

// Why the file's samples cannot be read as they are (signed, floating
// point, or another SampleFormat than unsigned integers): libtiff's readers
// would take their bits as unsigned integers. Empty when they can.
std::string sampleFormatFault(TIFF* tif);
