// SPDX-License-Identifier: Apache-2.0
#include "bitmap.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "file_ptr.h"
#include "output_file.h"

namespace {

// Turns rows of red, green, blue pixels into uncompressed 24-bit BMP files, by two routes that
// share the size check and the header builder. One takes a whole picture in memory and streams it
// out in a single call; the other, a sink, takes bands from the top down and puts each at its
// computed place. Both write through an OutputFile, whose commit comes only after the data is
// closed without error. The sink keeps its state in a failure flag and a message, so its caller
// must check these after each stage.
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelDataOffset = kFileHeaderSize + kInfoHeaderSize;

// Least significant byte first, as BMP requires, whatever the byte order of the host: 24 becomes
// 18 00 in hex.
void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The file and info headers of a 24-bit, bottom-up picture.
void makeHeaders(unsigned char (&headers)[kPixelDataOffset], std::uint32_t width, std::uint32_t height,
                 std::uint32_t imageSize) {
  unsigned char* fileHeader = headers;
  unsigned char* infoHeader = headers + kFileHeaderSize;
  std::memset(headers, 0, sizeof headers);
  fileHeader[0] = 'B';
  fileHeader[1] = 'M';
  put32(fileHeader + 2, kPixelDataOffset + imageSize);
  put16(fileHeader + 6, 0);
  put16(fileHeader + 8, 0);
  put32(fileHeader + 10, kPixelDataOffset);

  put32(infoHeader + 0, kInfoHeaderSize);
  put32(infoHeader + 4, width);
  put32(infoHeader + 8, height);  // positive: bottom row first
  put16(infoHeader + 12, 1);      // planes
  put16(infoHeader + 14, 24);     // bits per pixel
  put32(infoHeader + 16, 0);      // no compression
  put32(infoHeader + 20, imageSize);
  // Resolution, colours used and important colours stay 0.
}

// True when a width x height picture fits the headers' 32-bit sizes and
// signed 32-bit dimensions.
bool fitsBmp(std::uint32_t width, std::uint32_t height) {
  // Done in 64 bits so that the product cannot wrap before it is compared. A stride of 0 means the
  // row size overflowed or the width is 0; both are refused.
  const std::uint64_t stride = bmpRowStride(width);
  return stride != 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu &&
         stride * height + kPixelDataOffset <= std::numeric_limits<std::uint32_t>::max();
}

// Writes all of `size` bytes at `offset`; false on any error.
bool writeAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
  // pwrite may store less than it was asked to, so the loop goes on from where it stopped. A
  // return of 0 counts as an error, which keeps the loop from spinning without progress.
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::uint32_t bmpRowStride(std::uint32_t width) {
  // Adding 3 and clearing the two low bits rounds up: width 5 gives 15 + 3 = 18, then 16, while
  // width 4 stays at 12. The 64-bit arithmetic keeps 3 * width from wrapping for very wide
  // pictures.
  const std::uint64_t stride = (3ull * width + 3) & ~std::uint64_t{3};
  return stride > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(stride);
}

namespace {

void say(std::string* messages, const std::string& text) {
  if (messages != nullptr) *messages += text;
}

}  // namespace

int write24BitBmpFile(const char* filename, unsigned width, unsigned height, const unsigned char* data, int flip,
                      ExistingOutput existing, std::string* messages) {
  // The headers hold 32-bit sizes and signed 32-bit dimensions: a picture whose
  // file would not fit them cannot be written as a correct BMP.
  const std::uint64_t stride = bmpRowStride(width);
  const std::uint64_t imageSize = stride * height;
  if (!fitsBmp(width, height)) {
    say(messages, "Image too large for a BMP file\n");
    return 0;
  }
  // Source rows are packed without padding, unlike stored ones: at width 5 a source row takes 15
  // bytes and a stored row 16.
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);

  unsigned char headers[kPixelDataOffset];
  makeHeaders(headers, width, height, static_cast<std::uint32_t>(imageSize));
  const unsigned char* fileHeader = headers;
  const unsigned char* infoHeader = headers + kFileHeaderSize;

  OutputFile out(filename, existing);
  // The stream is opened only if the temporary file could be created; either failure leaves a null
  // pointer and ends in the same message.
  FilePtr file(out.create() ? out.openStream("wb") : nullptr);
  if (!file) {
    say(messages, std::string("Error opening file ") + filename + "\n");
    return 0;
  }
  if (std::fwrite(fileHeader, 1, kFileHeaderSize, file.get()) != kFileHeaderSize) {
    say(messages, "Error writing bitmap file header\n");
    return 0;
  }
  if (std::fwrite(infoHeader, 1, kInfoHeaderSize, file.get()) != kInfoHeaderSize) {
    say(messages, "Error writing bitmap info header\n");
    return 0;
  }

  // The trailing () zeroes the buffer, so the padding at the end of each row is written as zeros.
  // With nothrow, a lack of memory gives null and a message instead of an exception.
  std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[imageSize]());
  if (!pixels && imageSize > 0) {
    say(messages, "Error allocating memory \n");
    return 0;
  }
  for (std::uint64_t i = 0; i < height; ++i) {
    // Stored row 0 is the bottom of the picture. With flip and height 3, stored rows 0, 1, 2 take
    // source rows 2, 1, 0.
    const std::uint64_t sourceRow = flip ? height - 1 - i : i;
    const unsigned char* src = data + sourceRow * rowBytes;
    unsigned char* dst = pixels.get() + i * stride;
    for (std::size_t x = 0; x < width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  // A full disk may show only when the buffered data is flushed at close.
  const bool written = std::fwrite(pixels.get(), 1, imageSize, file.get()) == imageSize;
  // release() gives up ownership first, so the stream is not closed a second time. It is closed
  // even after a short write.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    say(messages, "Error writing bitmap data\n");
    return 0;
  }
  if (!out.commit()) {
    say(messages, std::string("Error opening file ") + filename + "\n");
    return 0;
  }
  return 1;
}

// Problems are left in failed_ and messages_ rather than thrown, so check failed() before sending
// rows.
BmpSink::BmpSink(OutputFile& output, std::uint32_t width, std::uint32_t height)
    : output_(output), width_(width), height_(height), stride_(bmpRowStride(width)) {
  if (!fitsBmp(width, height)) {
    messages_ = "Image too large for a BMP file\n";
    failed_ = true;
    return;
  }
  if (!output_.create()) {
    messages_ = "Error opening file " + output_.finalPath() + "\n";
    failed_ = true;
    return;
  }
  unsigned char headers[kPixelDataOffset];
  // This 32-bit product cannot wrap, because fitsBmp has already accepted the size.
  makeHeaders(headers, width, height, stride_ * height);
  if (!writeAllAt(output_.descriptor(), headers, sizeof headers, 0)) fail();
}

void BmpSink::fail() {
  messages_ = "Error writing bitmap data\n";
  failed_ = true;
}

// Requires first + count to be no more than the height, or the unsigned subtraction for the offset
// wraps.
void BmpSink::write(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) {
  // The band's rows lie one after another in the file, bottom row first.
  band_.assign(static_cast<std::size_t>(stride_) * count, 0);
  for (std::uint32_t r = 0; r < count; ++r) {
    const unsigned char* src = rows[r];
    // Rows are reversed within the band too: in a band of 4, row 0 goes to slot 3.
    unsigned char* dst = band_.data() + static_cast<std::size_t>(count - 1 - r) * stride_;
    for (std::uint32_t x = 0; x < width_; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  // The rows below the band come before it in the file. With height 10, stride 16 and a first band
  // of 4 rows, 6 rows precede it, so it starts at 54 + 6 * 16 = 150. The cast makes the
  // multiplication use off_t rather than 32 bits.
  const off_t offset = kPixelDataOffset + static_cast<off_t>(height_ - first - count) * stride_;
  if (!writeAllAt(output_.descriptor(), band_.data(), band_.size(), offset)) fail();
}

int BmpSink::descriptor() const { return failed_ ? -1 : output_.descriptor(); }

bool BmpSink::closeData() {
  if (failed_) return false;
  // Ownership of the descriptor passes to this function, which must close it; a late write error
  // may show only in that close.
  const int fd = output_.releaseDescriptor();
  if (::close(fd) != 0) {
    fail();
    return false;
  }
  return true;
}

bool BmpSink::close() {
  if (!closeData()) return false;
  // A failed rename also sets failed_, so failed() covers the whole life of the file.
  failed_ = !commitBmpOutput(output_, messages_);
  return !failed_;
}

bool commitBmpOutput(OutputFile& output, std::string& messages) {
  if (output.commit()) return true;
  messages = "Error opening file " + output.finalPath() + "\n";
  return false;
}
