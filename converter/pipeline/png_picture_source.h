// SPDX-License-Identifier: Apache-2.0
// A PNG read for a view, its pixels as the converter reads them (PngReader):
// 8-bit RGB rows, or 16-bit ones where the run reads the picture at 16 bits.
// A reduced read keeps every step-th row and column; every row is still
// decoded (the data is one stream), one row held at a time, and the file is
// read to its end so that a damaged end is noticed as the converter notices
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_ptr.h"
#include "png_source.h"
#include "reducible_source.h"

class PngPictureSource final : public ReducibleSource {
 public:
  // Reads the header and the chunks of the file on `fd` (taken over, closed
  // with the source); `maxPixels` (0: none) is checked on the header before
  // any chunk is inflated. Empty when the rows may be read; otherwise why not.
  std::string open(int fd, std::uint64_t maxPixels);
  const PngPicture& picture() const { return reader_.picture(); }

  // Before the first row: every step-th row and column from the first (1:
  // every pixel). `sixteenBitRows`, with step 1 for a picture whose
  // description says sixteenBitSamples: rows of 16-bit samples. Empty on
  // success.
  std::string reduceBy(std::uint32_t step, bool sixteenBitRows = false);

  const PictureDescription& description() const override { return description_; }
  RowsRead readRows(unsigned char* const* rows, std::uint32_t count) override;

 private:
  FilePtr file_;  // closed after the reader is gone
  PngReader reader_;
  PictureDescription description_;
  std::uint32_t step_ = 1;
  std::uint32_t nextRow_ = 0;           // of the rows handed out
  std::vector<unsigned char> fullRow_;  // a row of a reduced read
};
