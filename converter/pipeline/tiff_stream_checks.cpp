// SPDX-License-Identifier: Apache-2.0
// Which TIFF inputs the band pipeline may take with the same result.
#include <sys/stat.h>

#include <algorithm>

#include "stream_checks.h"
#include "pipeline_tiff.h"

namespace {

// Decides whether a TIFF is plain enough for the band pipeline: untiled, uncompressed 8-bit RGB
// with its top row first and a strip table that fits the file exactly. Any doubt gives false.
// Fields are read through a helper that returns its fallback when libtiff has neither a value nor
// a default. A looser check looks only at the settings.
template <typename T>
T tiffField(TIFF* tif, ttag_t tag, T fallback) {
  T value = fallback;
  TIFFGetFieldDefaulted(tif, tag, &value);
  return value;
}

}  // namespace

bool tiffStreamingApplies(TIFF* in, const PipelineSettings& settings) {
  if (settings.plainPipeline || TIFFIsTiled(in)) return false;
  std::uint32_t width = 0, height = 0;
  std::uint16_t photometric = 0;
  if (!TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height) ||
      !TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric))
    return false;
  if (width == 0 || height == 0 || photometric != PHOTOMETRIC_RGB) return false;
  // A fallback of 0 matches none of the accepted values, so a field that cannot be had refuses the
  // file; sample format and fill order fall back to the accepted value instead.
  if (tiffField<std::uint16_t>(in, TIFFTAG_BITSPERSAMPLE, 0) != 8 ||
      tiffField<std::uint16_t>(in, TIFFTAG_SAMPLESPERPIXEL, 0) != 3 ||
      tiffField<std::uint16_t>(in, TIFFTAG_PLANARCONFIG, 0) != PLANARCONFIG_CONTIG ||
      tiffField<std::uint16_t>(in, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT ||
      tiffField<std::uint16_t>(in, TIFFTAG_COMPRESSION, 0) != COMPRESSION_NONE ||
      tiffField<std::uint16_t>(in, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) != FILLORDER_MSB2LSB ||
      tiffField<std::uint16_t>(in, TIFFTAG_ORIENTATION, 0) != ORIENTATION_TOPLEFT)
    return false;
  const std::uint64_t rowBytes = 3 * static_cast<std::uint64_t>(width);
  if (static_cast<std::uint64_t>(TIFFScanlineSize64(in)) != rowBytes || !tiffReaderBufferFitsInMemory(in)) return false;

  // Every strip present, of exactly its rows' size, inside the file and
  // past its header.
  struct stat st {};
  if (fstat(TIFFFileno(in), &st) != 0) return false;
  // The tag's default is far above any real height and means a single strip.
  const std::uint32_t rowsPerStrip = std::min(tiffField<std::uint32_t>(in, TIFFTAG_ROWSPERSTRIP, 0), height);
  if (rowsPerStrip == 0) return false;
  const std::uint32_t strips = TIFFNumberOfStrips(in);
  // 100 rows in strips of 32 need 131 / 32 = 4 strips. The loop below relies on this, as its
  // subtraction would wrap for a strip that starts past the last row.
  if (strips != (height + rowsPerStrip - 1) / rowsPerStrip) return false;
  std::uint64_t* offsets = nullptr;
  std::uint64_t* counts = nullptr;
  if (!TIFFGetField(in, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      offsets == nullptr || counts == nullptr)
    return false;
  for (std::uint32_t s = 0; s < strips; ++s) {
    // The last strip holds only the rows left: here 100 - 3 x 32 = 4, which at width 50 must be
    // exactly 4 x 150 = 600 bytes.
    const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, height - static_cast<std::uint64_t>(s) * rowsPerStrip);
    // An offset of 0 names the file's header: a damaged table.
    if (counts[s] != rows * rowBytes || offsets[s] == 0 || offsets[s] > static_cast<std::uint64_t>(st.st_size) ||
        counts[s] > static_cast<std::uint64_t>(st.st_size) - offsets[s])
      return false;
  }
  return true;
}


// Answers without looking at the file, so true promises nothing about its layout.
bool tiffBandsMayApply(TIFF*, const PipelineSettings& settings) { return !settings.plainPipeline; }
