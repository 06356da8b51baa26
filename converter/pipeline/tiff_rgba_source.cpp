// SPDX-License-Identifier: Apache-2.0
#include "tiff_rgba_source.h"

#include <utility>

#include <algorithm>
#include <new>

#include "memory_budget.h"
#include "pipeline_tiff.h"

namespace {

constexpr std::uint32_t kMinimumChunkRows = 64;

// Whether the RGBA reader, asked for the bottom row first as the whole-image
// reader asks, turns the rows it reads upside down: it does for the
// orientations that store the top row first.
bool storedTopRowFirst(std::uint16_t orientation) {
  switch (orientation) {
    case ORIENTATION_TOPLEFT:
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
      return true;
    default:
      return false;
  }
}

}  // namespace

TiffRgbaSource::TiffRgbaSource(TIFF* in, const HeldTiffMessages& held)
    : TiffRgbaSource(in, [&held] { return held.holderSpoke(); }) {}

TiffRgbaSource::TiffRgbaSource(TIFF* in, const TiffMessages& messages)
    : TiffRgbaSource(in, [&messages] { return messages.spoke.load(); }) {}

TiffRgbaSource::TiffRgbaSource(TIFF* in, std::function<bool()> spoke) : spoke_(std::move(spoke)) {
  char reason[1024] = "";
  failed_ = true;
  if (!tiffReaderBufferFitsInMemory(in) || spoke_()) return;
  // Stop on errors: a strip or tile that cannot be read fails the read
  // rather than leaving the reader's stale buffer in the picture.
  if (!TIFFRGBAImageOK(in, reason) || !TIFFRGBAImageBegin(&image_, in, 1, reason)) return;
  begun_ = true;
  if (spoke_() || image_.orientation < ORIENTATION_TOPLEFT || image_.orientation > ORIENTATION_LEFTBOT)
    return;
  image_.req_orientation = ORIENTATION_BOTLEFT;
  topRowFirst_ = storedTopRowFirst(image_.orientation);
  width_ = image_.width;
  height_ = image_.height;
  // Whole strips or rows of tiles, as the reader reads them.
  std::uint32_t unit = 0;
  if (TIFFIsTiled(in))
    TIFFGetField(in, TIFFTAG_TILELENGTH, &unit);
  else
    TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &unit);
  if (width_ == 0 || height_ == 0 || unit == 0) return;
  table_.emplace(in, image_);
  if (table_->chunks() == 0) return;
  unit = std::min(unit, height_);
  chunkRows_ = std::min(height_, (kMinimumChunkRows + unit - 1) / unit * unit);
  if (!fitsInMemory(static_cast<std::uint64_t>(chunkRows_) * width_, 4)) return;
  try {
    raster_.resize(static_cast<std::size_t>(chunkRows_) * width_);
  } catch (const std::bad_alloc&) {
    return;
  }
  failed_ = false;
}

TiffRgbaSource::~TiffRgbaSource() {
  if (begun_) TIFFRGBAImageEnd(&image_);
}

bool TiffRgbaSource::loadChunkOf(std::uint32_t fileRow) {
  const std::uint32_t start = fileRow / chunkRows_ * chunkRows_;
  if (chunkCount_ != 0 && start == chunkStart_) return true;
  chunkStart_ = start;
  chunkCount_ = std::min(chunkRows_, height_ - start);
  image_.row_offset = static_cast<int>(start);
  if (!TIFFRGBAImageGet(&image_, raster_.data(), width_, chunkCount_) || spoke_() ||
      !chunksSound(start, chunkCount_)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool TiffRgbaSource::chunksSound(std::uint32_t firstRow, std::uint32_t rows) const {
  const std::uint32_t length = table_->chunkLength();
  for (std::uint32_t row = firstRow / length; row * length < firstRow + rows; ++row)
    for (std::uint32_t column = 0; column < table_->across(); ++column)
      if (!table_->brokenReason(column, row).empty()) return false;
  return true;
}

bool TiffRgbaSource::read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) {
  if (failed_) return false;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint32_t y = first + r;
    const std::uint32_t fileRow = topRowFirst_ ? y : height_ - 1 - y;
    if (!loadChunkOf(fileRow)) return false;
    // The reader fills its raster bottom row first.
    const std::uint32_t inChunk = fileRow - chunkStart_;
    const std::uint32_t rasterRow = topRowFirst_ ? chunkCount_ - 1 - inChunk : inChunk;
    const std::uint32_t* word = raster_.data() + static_cast<std::size_t>(rasterRow) * width_;
    unsigned char* out = rows[r];
    for (std::uint32_t x = 0; x < width_; ++x, out += 3) {
      out[0] = static_cast<unsigned char>(word[x]);
      out[1] = static_cast<unsigned char>(word[x] >> 8);
      out[2] = static_cast<unsigned char>(word[x] >> 16);
    }
  }
  return true;
}
