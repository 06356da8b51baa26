// SPDX-License-Identifier: Apache-2.0
// The sinks of the band pipeline for JPEG and TIFF output (the BMP sink is
// in bitmap.h), and the source of plain TIFF input.
#pragma once

#include <cstdint>

#include "band_runner.h"
#include "held_messages.h"
#include "pipeline_jpeg.h"

// The encoder as the sink of the band pipeline.
class JpegSink final : public RowSink {
 public:
  JpegSink(JpegEncoder& encoder, JpegMessages& held, int fd) : encoder_(encoder), held_(held), fd_(fd) {}
  // Also once a silenced encoder had something to say: its file is given up.
  bool failed() const override { return held_.failed || held_.spoke; }
  void write(JSAMPARRAY rows, std::uint32_t, std::uint32_t count) override {
    encoderTry(encoder_, [&] { jpeg_write_scanlines(&encoder_.cinfo, rows, count); });
  }
  void finish() override {
    encoderTry(encoder_, [&] { jpeg_finish_compress(&encoder_.cinfo); });
  }
  int descriptor() const override { return fd_; }

 private:
  JpegEncoder& encoder_;
  JpegMessages& held_;
  int fd_;
};

// As the whole-image writer: 3W rows per strip, which makes most pictures one
// strip. libtiff would gather a whole strip in memory before writing it; a
// smaller buffer makes it append the same bytes to the strip piece by piece.
void setUpBandedTiffWriting(TIFF* out, std::size_t rowBytes);

// The TIFF writer as the sink of the band pipeline. Its caller holds
// the file's libtiff messages (TiffMessageHold) around the run of bands.
class TiffSink final : public RowSink {
 public:
  explicit TiffSink(TIFF* out) : out_(out) {}
  bool failed() const override { return failed_; }
  void write(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    for (std::uint32_t r = 0; r < count; ++r) {
      if (TIFFWriteScanline(out_, rows[r], first + r, 0) < 0) {
        failed_ = true;  // the whole-image writer stops at the first row it cannot write
        return;
      }
    }
  }
  void finish() override {}
  int descriptor() const override { return TIFFFileno(out_); }

 private:
  TIFF* out_;
  bool failed_ = false;
};

// The rows of a TIFF that tiffStreamingApplies accepts, read as they are
// stored: straight from the file with pread, so that libtiff's map of the
// file stays untouched (its pages would count as the process's memory). A row
// that cannot be read is noted and the others are still read, as the RGBA
// reader told not to stop on errors does.
class TiffScanlineSource final : public RowSource {
 public:
  explicit TiffScanlineSource(TIFF* in);
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override;
  bool failed() const { return failed_; }

 private:
  bool readRow(unsigned char* row, std::uint32_t y) const;

  int fd_;
  std::uint32_t rowsPerStrip_ = 0;
  std::uint64_t* offsets_ = nullptr;
  std::size_t rowBytes_ = 0;
  bool failed_ = false;
};
