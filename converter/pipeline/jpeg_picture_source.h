// SPDX-License-Identifier: Apache-2.0
// A JPEG read for a view: the header as the converter reads it (its Exif
// block kept for the orientation), then the rows at full size or through
// libjpeg's DCT scaling, in eighths. libjpeg's warnings and errors are kept,
// never printed; an error ends the reading with its text as the fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "exif_orientation.h"
#include "file_ptr.h"
#include "jpeg_markers.h"
#include "pipeline_jpeg.h"
#include "reducible_source.h"

class JpegPictureSource final : public ReducibleSource {
 public:
  JpegPictureSource() = default;
  JpegPictureSource(const JpegPictureSource&) = delete;
  JpegPictureSource& operator=(const JpegPictureSource&) = delete;

  // Reads the header of the file on `fd` (taken over, closed with the
  // source) with the converter's upsampling choice. Empty when the rows may
  // be read; otherwise why not.
  std::string open(int fd, int fancyUpsampling);
  // The same for a JPEG in memory (an Exif thumbnail), which must outlive
  // the source; no marker is kept.
  std::string openInMemory(std::span<const std::uint8_t> jpeg);

  // The decompress object once the header is read, for checks of the
  // header before any row (the picture's colour space, say).
  j_decompress_ptr header() { return &decoder_.cinfo; }
  // The APP1 blocks of the file, in file order.
  const std::vector<JpegMarker>& markers() const { return markers_; }
  ExifOrientation orientation() const { return orientation_; }
  // Samples a pixel of the decoded rows: 3 for RGB.
  int components() const { return decoder_.cinfo.output_components; }

  // Before the first row: each side decoded at eighths / 8 (rounded up, as
  // libjpeg's DCT scaling sizes it); 8 is full size.
  std::string reduceBy(int eighths);
  // True once libjpeg has warned about the data (a corrupt stretch it
  // passed over).
  bool warned() const { return decoder_.trap.pub.num_warnings != 0; }

  const PictureDescription& description() const override { return description_; }
  // The decompression starts with the first call. One scanline is read a
  // call of the library, as the converter reads them.
  RowsRead readRows(unsigned char* const* rows, std::uint32_t count) override;

 private:
  std::string create();
  std::string readHeader(bool keepMarkers);

  FilePtr file_;  // closed after the decoder is destroyed
  JpegDecoder decoder_;
  std::vector<JpegMarker> markers_;
  ExifOrientation orientation_ = 1;
  PictureDescription description_;
  bool started_ = false;
};
