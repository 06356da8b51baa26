// SPDX-License-Identifier: Apache-2.0
// Which JPEG inputs the band pipeline may take with the same result.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "stream_checks.h"

namespace {

// Reads a file through its descriptor, leaving the stdio position alone.
class ByteReader {
 public:
  explicit ByteReader(int fd) : fd_(fd), buffer_(1 << 16) {}
  // Next byte, or -1 at the end of the file or on a read error.
  int next() {
    if (pos_ == size_ && !refill()) return -1;
    return buffer_[pos_++];
  }
  bool skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (next() < 0) return false;
    return true;
  }
  // Reads up to and including the next byte of this value; false at the end.
  bool passNext(unsigned char value) {
    for (;;) {
      if (pos_ == size_ && !refill()) return false;
      const void* hit = std::memchr(buffer_.data() + pos_, value, size_ - pos_);
      if (hit != nullptr) {
        pos_ = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - buffer_.data()) + 1;
        return true;
      }
      pos_ = size_;
    }
  }

 private:
  bool refill() {
    const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), offset_);
    if (got <= 0) return false;
    offset_ += got;
    size_ = static_cast<std::size_t>(got);
    pos_ = 0;
    return true;
  }

  int fd_;
  std::vector<unsigned char> buffer_;
  off_t offset_ = 0;
  std::size_t size_ = 0, pos_ = 0;
};

// True when the file's first scan is followed directly by its end-of-image
// marker. The decoder of a single-scan file reads what follows the scan only
// when it is closed, after the whole-image pipeline has copied the saved
// markers; a marker there would be missed by that copy but not by one made
// after decoding, so such files are not streamed.
bool onlyEndOfImageFollowsScan(int fd) {
  ByteReader in(fd);
  if (in.next() != 0xFF || in.next() != 0xD8) return false;
  for (;;) {  // marker segments up to the start of scan
    int code = in.next();
    if (code != 0xFF) return false;
    while (code == 0xFF) code = in.next();
    if (code < 0 || code == 0xD9) return false;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    const int hi = in.next(), lo = in.next();
    if (hi < 0 || lo < 0 || ((hi << 8) | lo) < 2) return false;
    if (!in.skip(static_cast<std::size_t>(((hi << 8) | lo) - 2))) return false;
    if (code == 0xDA) break;
  }
  for (;;) {  // entropy-coded data: stuffed zeros and restart markers only
    if (!in.passNext(0xFF)) return false;
    int byte;
    do byte = in.next();
    while (byte == 0xFF);
    if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) continue;
    return byte == 0xD9;
  }
}

}  // namespace

bool jpegStreamingApplies(j_decompress_ptr decoder, std::FILE* input, const PipelineSettings& settings,
                          const Console& console) {
  if (settings.plainPipeline || console.shows(MSG_JPEGINFO)) return false;
  if (decoder->output_components != 3 || decoder->output_width == 0 || decoder->output_height == 0) return false;
  // A file of several scans was read to its end by jpeg_start_decompress.
  if (jpeg_has_multiple_scans(decoder)) return true;
  return onlyEndOfImageFollowsScan(fileno(input));
}

bool jpegRowsStreamable(j_decompress_ptr decoder, const PipelineSettings& settings) {
  return !settings.plainPipeline && decoder->output_components == 3 && decoder->output_width != 0 &&
         decoder->output_height != 0;
}

