// SPDX-License-Identifier: Apache-2.0
// Uncompressed 24-bit Windows BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "band_runner.h"
#include "output_file.h"

// Bytes per stored BMP row of a 24-bit picture `width` pixels wide: 3 * width
// rounded up to a multiple of 4. Zero when it does not fit a 32-bit size.
std::uint32_t bmpRowStride(std::uint32_t width);

// Writes `data` (height rows of exactly 3 * width bytes, pixels red, green, blue)
// as a 24-bit BMP file. With flip == 0 the first source row is the bottom row of
// the picture; otherwise it is the top row. The file appears under `filename`
// only when it is complete (`existing`: whether it may replace a file found
// there then). The text of a problem, for standard output, is added to
// `messages` when given. Returns 1 when the whole file was written, 0
// otherwise.
int write24BitBmpFile(const char* filename, unsigned width, unsigned height, const unsigned char* data, int flip,
                      ExistingOutput existing = ExistingOutput::Replace, std::string* messages = nullptr);

// A 24-bit BMP written band by band as rows arrive top down: each band is
// written at its place in the bottom-up file. The file is created at once
// (under its temporary name); the text write24BitBmpFile would print for a
// problem is held in messages() until the caller's time to show it.
class BmpSink final : public RowSink {
 public:
  BmpSink(OutputFile& output, std::uint32_t width, std::uint32_t height);
  bool failed() const override { return failed_; }
  void write(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override;
  void finish() override {}
  int descriptor() const override;
  // Closes the file and renames it onto its name; true when the whole file
  // was written.
  bool close();
  // The first half of close(), for a file made ahead of its turn: the file
  // closed, its rename left to commitBmpOutput.
  bool closeData();
  const std::string& messages() const { return messages_; }

 private:
  void fail();

  OutputFile& output_;
  std::uint32_t width_, height_, stride_;
  std::vector<unsigned char> band_;
  std::string messages_;
  bool failed_ = false;
};

// Renames a BMP output whose data is closed onto its name; false with the
// text to show in `messages` when it cannot be.
bool commitBmpOutput(OutputFile& output, std::string& messages);
