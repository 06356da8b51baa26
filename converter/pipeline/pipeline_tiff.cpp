// SPDX-License-Identifier: Apache-2.0
#include "pipeline_tiff.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "memory_budget.h"
#include "console.h"

// Writes RGB TIFFs through libtiff and checks the buffer size a TIFF needs for reading. After
// open() a TiffWriter owns handle and descriptor. close() is the path for a finished file; the
// destructor is for one given up, and asks for the descriptor before TIFFCleanup frees the handle,
// then closes it itself because TIFFCleanup does not. The output tags must be set before
// writeTiffRows, which takes its scanline size from them.
TiffWriter::~TiffWriter() {
  if (tif_ == nullptr) return;
  const int fd = TIFFFileno(tif_);
  TIFFCleanup(tif_);
  ::close(fd);
}

bool TiffWriter::open(int fd, const char* name, TiffMessages& messages) {
  tif_ = openTiff(fd, name, "w", messages);
  return tif_ != nullptr;
}

bool TiffWriter::close() {
  if (tif_ == nullptr) return false;
  // TIFFClose returns nothing, so the flush before it supplies the result. Clearing tif_
  // afterwards keeps the destructor from freeing the handle again.
  const bool flushed = TIFFFlush(tif_) == 1;
  TIFFClose(tif_);
  tif_ = nullptr;
  return flushed;
}

bool tiffReaderBufferFitsInMemory(TIFF* tif) {
  const std::uint64_t chunk = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Separate planes are read into one buffer of up to four planes.
  return fitsInMemory(chunk, planar == PLANARCONFIG_SEPARATE ? 4 : 1);
}

void setTiffOutputTags(TIFF* tif, std::uint32_t width, std::uint32_t height) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
}

std::optional<FileOutcome> writeTiffRows(TIFF* tif, std::uint32_t width, std::uint32_t height,
                                         unsigned char* const* rows, bool& rowsFailed, const Console& console) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  const tmsize_t scanlineSize = TIFFScanlineSize(tif);
  // The memcpy below needs 3 * width bytes and libtiff reads a scanline of its own size, so the
  // buffer has the larger of the two.
  const std::size_t bufferSize = std::max(scanlineSize > 0 ? static_cast<std::size_t>(scanlineSize) : 0, rowBytes);
  std::unique_ptr<unsigned char, TiffMemoryFree> scanline(static_cast<unsigned char*>(_TIFFmalloc(bufferSize)));
  if (!scanline) return console.skipFile("Can't allocate storage space for output image", {}, "out of memory");
  // The row count equals the row length in bytes (3W rows per strip).
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(rowBytes)));
  std::uint32_t row = 0;
  for (; row < height; ++row) {
    std::memcpy(scanline.get(), rows[row], rowBytes);
    if (TIFFWriteScanline(tif, scanline.get(), row, 0) < 0) break;
  }
  // A break at row 7 of 10 leaves `row` at 7, a full run at 10. A height of 0 counts as no
  // failure.
  rowsFailed = row < height;
  return std::nullopt;
}
