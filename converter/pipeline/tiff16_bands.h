// SPDX-License-Identifier: Apache-2.0
// 16-bit pictures in bands: rows come from a source a band at a time, are
// converted at 16 bits with their rows shared over the pool's threads, and
// go to a sink at once, so that a picture of any size holds a few bands of
// six bytes per pixel instead of the whole. The codes are those of the whole
// picture converted at once: each pixel is converted on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "band_runner.h"
#include "convert16.h"

class PngWriter;
class WorkerPool;

// Hands the rows of a picture, top row first, as interleaved R, G, B 16-bit
// samples (3 * width a row).
class SixteenBitRowSource {
 public:
  virtual ~SixteenBitRowSource() = default;
  // Rows a band holds; the last band may hold fewer.
  virtual std::uint32_t bandHeight() const = 0;
  // Reads `count` rows from row `first` into `rgb`. False when a part of
  // them could not be read: the run of bands stops there.
  virtual bool read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) = 0;
};

// Takes converted 16-bit rows, top row first.
class SixteenBitRowSink {
 public:
  virtual ~SixteenBitRowSink() = default;
  // Once true, rows are neither converted nor written any more.
  virtual bool failed() const = 0;
  virtual void write(const std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) = 0;
  // After the last row (only when not failed).
  virtual void finish() {}
  // The descriptor whose data may be handed to the disk early; -1 for none.
  virtual int descriptor() const { return -1; }
};

// The rows of a TIFF that readsAtSixteenBits accepts, as libtiff decodes
// them: strips a band of rows at a time, tiles a row of tiles at a time,
// planar pictures plane by plane. A planar picture in strips reads each
// further plane through a handle of its own from `openAgain` (null when it
// cannot be opened), so that every plane is decoded once, top to bottom.
// Null when the picture's layout or its chunks are not ones it reads.
std::unique_ptr<SixteenBitRowSource> sixteenBitTiffRows(TIFF* tif, const std::function<TIFF*()>& openAgain);

// Writes 16-bit rows as strips of the size libtiff picks, each row through a
// copy (libtiff's predictor works in the row it is given).
class SixteenBitTiffSink final : public SixteenBitRowSink {
 public:
  SixteenBitTiffSink(TIFF* out, std::uint32_t width);
  bool failed() const override { return failed_; }
  void write(const std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override;
  int descriptor() const override { return TIFFFileno(out_); }

 private:
  TIFF* out_;
  std::size_t rowSamples_;
  std::vector<std::uint16_t> line_;
  bool failed_ = false;
};

// Writes 16-bit rows into a PNG output that was started at 16 bits.
class SixteenBitPngSink final : public SixteenBitRowSink {
 public:
  SixteenBitPngSink(PngWriter& png, std::uint32_t width) : png_(png), rowSamples_(3 * static_cast<std::size_t>(width)) {}
  bool failed() const override { return !fault_.empty(); }
  void write(const std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override;
  int descriptor() const override;
  // The first row that could not be written; empty when all were.
  const std::string& fault() const { return fault_; }

 private:
  PngWriter& png_;
  std::size_t rowSamples_;
  std::string fault_;
};

// Takes each code c to eightBitCode(c) and hands the rows to an 8-bit sink.
class EightBitRowsOf final : public SixteenBitRowSink {
 public:
  EightBitRowsOf(RowSink& sink, std::uint32_t width, std::uint32_t bandHeight);
  bool failed() const override { return sink_.failed(); }
  void write(const std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override;
  void finish() override { sink_.finish(); }
  int descriptor() const override { return sink_.descriptor(); }

 private:
  RowSink& sink_;
  std::size_t rowBytes_;
  std::vector<unsigned char> pixels_;
  std::vector<JSAMPROW> rows_;
};

// Runs the bands of a picture `height` rows tall through the converter into
// the sink: the source on the calling thread, the sink on a pool thread,
// both converting a band's rows as each claims them, a few bands in flight
// (on the calling thread alone when the pool has no thread free). False
// when the source could not read a band: the sink has then had no finish().
// Rows are still read once the sink has failed, so that an unreadable band
// counts first, as it does when the picture is read whole. What the source
// or the sink throws comes out here once both sides have stopped.
bool runSixteenBitBands(WorkerPool* workers, const Converter16& converter, std::uint32_t width, std::uint32_t height,
                        SixteenBitRowSource& source, SixteenBitRowSink& sink);

// The rows of a whole 16-bit picture held in memory (3 * width samples a
// row, top row first), handed a band at a time.
class SixteenBitPictureRows final : public SixteenBitRowSource {
 public:
  SixteenBitPictureRows(const std::uint16_t* rgb, std::uint32_t width) : rgb_(rgb), width_(width) {}
  std::uint32_t bandHeight() const override;
  bool read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override;

 private:
  const std::uint16_t* rgb_;
  std::uint32_t width_;
};

// The rows of an 8-bit source made 16-bit ones: each sample v as v * 257.
class WidenedRows final : public SixteenBitRowSource {
 public:
  WidenedRows(RowSource& source, std::uint32_t width);
  std::uint32_t bandHeight() const override;
  bool read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override;

 private:
  RowSource& source_;
  std::size_t rowBytes_;
  std::vector<unsigned char> pixels_;
  std::vector<JSAMPROW> rows_;
};
