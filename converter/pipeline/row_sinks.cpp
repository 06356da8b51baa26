// SPDX-License-Identifier: Apache-2.0
#include "row_sinks.h"

#include <unistd.h>

#include <algorithm>

// Sets the strip size and write buffer of a TIFF output, and reads a plain TIFF input's rows with
// pread, finding each row from the strip offsets fetched at construction.
void setUpBandedTiffWriting(TIFF* out, std::size_t rowBytes) {
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, static_cast<std::uint32_t>(rowBytes)));
  TIFFWriteBufferSetup(out, nullptr, static_cast<tmsize_t>(std::max<std::size_t>(rowBytes, 1 << 20)));
}

TiffScanlineSource::TiffScanlineSource(TIFF* in) : fd_(TIFFFileno(in)) {
  std::uint32_t width = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
  // The table stays libtiff's, so `in` must stay open while rows are read.
  TIFFGetField(in, TIFFTAG_STRIPOFFSETS, &offsets_);
  rowBytes_ = 3 * static_cast<std::size_t>(width);
}

bool TiffScanlineSource::read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t r = 0; r < count; ++r)
    if (!readRow(rows[r], first + r)) failed_ = true;
  // True even when rows failed; failed() tells of those once the bands are through.
  return true;
}

bool TiffScanlineSource::readRow(unsigned char* row, std::uint32_t y) const {
  // With 4 rows a strip, row 10 is row 2 of strip 2.
  const std::uint64_t offset = offsets_[y / rowsPerStrip_] + static_cast<std::uint64_t>(y % rowsPerStrip_) * rowBytes_;
  std::size_t done = 0;
  while (done < rowBytes_) {
    const ssize_t n = ::pread(fd_, row + done, rowBytes_ - done, static_cast<off_t>(offset + done));
    // Zero means the file ended inside the row.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

