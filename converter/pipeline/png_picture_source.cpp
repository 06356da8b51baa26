// SPDX-License-Identifier: Apache-2.0
#include "png_picture_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console.h"

// Hands out a PNG's rows in full or thinned by a step. The calls go open(), reduceBy(),
// readRows(): the first records the stored size, the second derives the reduced size and starts
// the reader, and the third relies on both. Faults are passed up as text, empty meaning none. When
// fdopen fails, errno is saved first because close() can change it.
std::string PngPictureSource::open(int fd, std::uint64_t maxPixels) {
  file_.reset(fdopen(fd, "rb"));
  if (!file_) {
    const int error = errno;
    close(fd);
    return systemReason(error);
  }
  if (std::string fault = reader_.open(file_.get(), maxPixels); !fault.empty()) return fault;
  const PngPicture& picture = reader_.picture();
  description_.storedWidth = description_.width = picture.width;
  description_.storedHeight = description_.height = picture.height;
  description_.sixteenBitSamples = picture.bitDepth == 16;
  return {};
}

std::string PngPictureSource::reduceBy(std::uint32_t step, bool sixteenBitRows) {
  step_ = step == 0 ? 1 : step;
  // Rounds up because the first column is kept: 10 columns at step 4 keep 0, 4 and 8, and (10 + 3)
  // / 4 = 3.
  description_.width = (description_.storedWidth + step_ - 1) / step_;
  description_.height = (description_.storedHeight + step_ - 1) / step_;
  // A request for 16-bit rows that cannot be met is no fault; the description tells the caller
  // which depth it gets.
  description_.sixteenBitRows = sixteenBitRows && step_ == 1 && description_.sixteenBitSamples;
  if (std::string fault = reader_.startRows(description_.sixteenBitRows, false); !fault.empty()) return fault;
  if (step_ > 1) fullRow_.resize(reader_.rowBytes());
  return {};
}

RowsRead PngPictureSource::readRows(unsigned char* const* rows, std::uint32_t count) {
  if (step_ == 1) {
    nextRow_ += count;
    return {reader_.readRows(rows, count)};
  }
  const std::uint32_t storedHeight = description_.storedHeight;
  for (std::uint32_t r = 0; r < count; ++r, ++nextRow_) {
    if (nextRow_ >= description_.height) return {"PNG: more rows asked for than the picture has"};
    // The kept row, then the rows up to the next kept one (to the end of
    // the picture after the last).
    const std::uint32_t first = nextRow_ * step_;
    // Taking the minimum before adding `first` keeps the sum within storedHeight. With 10 rows at
    // step 4, first = 8 gives min(2, 4) + 8 = 10.
    const std::uint32_t end = std::min(storedHeight - first, step_) + first;
    for (std::uint32_t y = first; y < end; ++y) {
      unsigned char* row = fullRow_.data();
      if (std::string fault = reader_.readRows(&row, 1); !fault.empty()) return {fault};
      if (y != first) continue;
      const unsigned char* in = fullRow_.data();
      const std::size_t stride = 3 * static_cast<std::size_t>(step_);
      for (std::uint32_t x = 0; x < description_.width; ++x, in += stride)
        std::memcpy(rows[r] + 3 * std::size_t{x}, in, 3);
    }
  }
  return {};
}
