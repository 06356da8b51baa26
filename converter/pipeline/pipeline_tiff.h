// SPDX-License-Identifier: Apache-2.0
// libtiff handles of the image pipeline.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <tiffio.h>

#include "console.h"
#include "held_messages.h"

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
// A TIFF opened for reading.
using TiffReader = std::unique_ptr<TIFF, TiffCloser>;

struct TiffMemoryFree {
  void operator()(void* p) const { _TIFFfree(p); }
};
using TiffRaster = std::unique_ptr<std::uint32_t, TiffMemoryFree>;

// A TIFF being written on a descriptor. close() finishes the file; a writer
// dropped without close() frees the handle without writing a directory, because
// the file is about to be thrown away.
class TiffWriter {
 public:
  TiffWriter() = default;
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;
  ~TiffWriter();

  // Takes over `fd` on success; `name` is the name libtiff uses in its
  // messages, which go to `messages` alone (it outlives the writer).
  bool open(int fd, const char* name, TiffMessages& messages);
  TIFF* get() const { return tif_; }
  // Writes the directory and closes the descriptor. False when the data could
  // not be written completely.
  bool close();

 private:
  TIFF* tif_ = nullptr;
};

// True when the strip or tile buffer that libtiff's RGBA reader allocates for
// this file fits in memory. A broken directory can make it absurdly large.
bool tiffReaderBufferFitsInMemory(TIFF* tif);

// Sets the tags of an 8-bit RGB output of width x height pixels.
void setTiffOutputTags(TIFF* tif, std::uint32_t width, std::uint32_t height);

// Writes `height` rows of 3 * width bytes, rows[0] being the top row. Stops at
// the first row libtiff cannot write, `rowsFailed` set then. The outcome when
// there is no memory for a row's buffer.
[[nodiscard]] std::optional<FileOutcome> writeTiffRows(TIFF* tif, std::uint32_t width, std::uint32_t height,
                                                      unsigned char* const* rows, bool& rowsFailed,
                                                      const Console& console);
