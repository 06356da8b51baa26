// SPDX-License-Identifier: Apache-2.0
// The rows of any TIFF that libtiff's RGBA reader reads (compressed strips,
// tiles, separate planes, palette, 16-bit, gray, alpha, every orientation),
// read band by band through that reader with a row offset, so that each pixel
// is the word the whole-image reader would have put into its raster.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <tiffio.h>

#include "band_runner.h"
#include "held_messages.h"
#include "tiff_damage.h"

// Reads whole strips or rows of tiles at a time, at least 64 rows, and hands
// them top row first. Must be made and read on the thread that holds
// libtiff's messages in `held`: a read that makes libtiff say anything, that
// fails, or that meets a strip or tile the file cannot hold (see
// TiffChunkTable) stops the source. Such a file is then read whole instead
// (readTiffSalvaging), where what cannot be read is made black and counted,
// and libtiff's messages come out in the order of the file.
class TiffRgbaSource final : public RowSource {
 public:
  TiffRgbaSource(TIFF* in, const HeldTiffMessages& held);
  // The same on any thread, stopped by any word about the file's handles.
  TiffRgbaSource(TIFF* in, const TiffMessages& messages);
  ~TiffRgbaSource() override;
  TiffRgbaSource(const TiffRgbaSource&) = delete;
  TiffRgbaSource& operator=(const TiffRgbaSource&) = delete;

  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override;
  // True when the picture must be read whole instead.
  bool failed() const { return failed_; }

 private:
  TiffRgbaSource(TIFF* in, std::function<bool()> spoke);
  bool loadChunkOf(std::uint32_t fileRow);
  bool chunksSound(std::uint32_t firstRow, std::uint32_t rows) const;

  std::function<bool()> spoke_;  // libtiff said something about the file
  TIFFRGBAImage image_{};
  bool begun_ = false;
  bool failed_ = false;
  bool topRowFirst_ = true;  // the reader flips the rows it reads upside down
  std::uint32_t width_ = 0, height_ = 0, chunkRows_ = 0;
  std::uint32_t chunkStart_ = 0, chunkCount_ = 0;  // the file rows in `raster_`
  std::vector<std::uint32_t> raster_;
  std::optional<TiffChunkTable> table_;
};
