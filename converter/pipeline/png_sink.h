// SPDX-License-Identifier: Apache-2.0
// PNG output: the rows filtered and deflated as they come, the chunks an
// output carries written before them, all into the output's temporary file,
// which is put under its name only once the file is whole.
//
// The writer makes the file itself: the chunks are few and simple, and the
// picture's data is one zlib stream compressed in blocks on the run's
// worker pool (parallel_deflate.h), each block one IDAT chunk. The row
// filters run there too, block by block, so that the thread writing rows
// only copies them. Given the same rows and settings, the file's bytes are
// the same whatever the pool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "band_runner.h"
#include "file_ending.h"
#include "file_ptr.h"
#include "png_source.h"
#include "settings.h"

class OutputFile;
class ParallelDeflate;
class WorkerPool;
struct RowFilterStep;

// What a PNG output is: its size, bits per sample, alpha, and its chunks.
struct PngOutputDescription {
  std::uint32_t width = 0, height = 0;
  int bitDepth = 8;  // 8 or 16
  bool alpha = false;
  int level = kDefaultPngLevel;         // zlib's 0-9
  bool filters = true;                   // the adaptive row filters, else none
  std::vector<std::uint8_t> iccProfile;  // written as iCCP when not empty
  PngCarriedChunks carried;              // an input PNG's eXIf, text and pHYs
};

class PngWriter {
 public:
  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Starts the file in `output`'s temporary file: the header and the chunks
  // before the picture. Empty on success, what went wrong otherwise.
  // `workers` compress the picture's data beside the caller; null: the
  // caller's thread alone.
  std::string start(OutputFile& output, const PngOutputDescription& description, WorkerPool* workers = nullptr);
  // One row, top row first: 3 or 4 samples a pixel as described, 16-bit ones
  // in host order.
  std::string writeRow(const void* row);
  // Closes the file after its last row; empty when all of it was written.
  std::string close();
  // Bytes of one row.
  std::size_t rowBytes() const { return rowBytes_; }
  // The temporary file's descriptor while the file is being written.
  int descriptor() const { return stream_ ? fileno(stream_.get()) : -1; }

 private:
  // One chunk, its length and CRC around `data`; false (and fault_ set)
  // when it could not be written.
  bool writeChunk(const char* type, const unsigned char* data, std::size_t size);
  // The signature, IHDR and the chunks that go before the picture's data.
  bool writeChunksBeforeThePicture(const PngOutputDescription& description);
  // How the compressor's blocks turn this picture's rows into the file's.
  RowFilterStep rowFilterStep() const;

  FilePtr stream_;
  std::unique_ptr<ParallelDeflate> deflate_;  // the picture's data, from start() to close()
  std::size_t rowBytes_ = 0;
  std::size_t pixelBytes_ = 0;
  std::uint32_t rowsLeft_ = 0;
  bool sixteen_ = false;
  bool filters_ = true;
  bool firstRowDone_ = false;
  // Rows go to the compressor as they are and are filtered on its blocks'
  // tasks; otherwise (rows longer than a block) filtered here with these:
  bool rowsOnThePool_ = false;
  std::vector<unsigned char> bigEndian_;  // a 16-bit row in the file's byte order
  std::vector<unsigned char> previous_;   // the row above, unfiltered, for the filters
  std::vector<unsigned char> filtered_;   // the filter's type byte and the filtered row
  std::vector<unsigned char> scratch_;    // the adaptive choice's working room
  std::string fault_;
};

// The writer of an 8-bit RGB output as the sink of the band pipeline.
class PngSink final : public RowSink {
 public:
  PngSink(PngWriter& writer, int fd) : writer_(writer), fd_(fd) {}
  bool failed() const override { return !fault_.empty(); }
  void write(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override;
  void finish() override {}
  int descriptor() const override { return fd_; }
  const std::string& fault() const { return fault_; }

 private:
  PngWriter& writer_;
  int fd_;
  std::string fault_;
};

// A PNG whose rows are all written (or `rowFault` said why not): closed and
// put in place, or discarded with the reason on the console.
class WrittenPng final : public WrittenOutput {
 public:
  WrittenPng(PngWriter& writer, OutputFile& output, std::string rowFault)
      : writer_(writer), output_(output), rowFault_(std::move(rowFault)) {}
  Placing putInPlace(const FileJob& job, const Console& console) override;

 private:
  PngWriter& writer_;
  OutputFile& output_;
  std::string rowFault_;
};
