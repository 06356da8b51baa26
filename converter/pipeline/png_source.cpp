// SPDX-License-Identifier: Apache-2.0
#include "png_source.h"

#include <unistd.h>

#include <cstring>

#include <spng.h>

#include "memory_budget.h"
#include "picture_limits.h"

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// libspng's word for a fault, with what it means for the file where its
// own word is terse.
std::string libraryFault(int error) {
  const std::string said = std::string("PNG: ") + spng_strerror(error);
  switch (error) {
    case SPNG_IO_EOF:
    case SPNG_EOF:
      return said + " (the file ends inside a chunk: truncated, or a chunk length runs past its end)";
    case SPNG_ECHUNK_CRC:
      return said + " (a damaged chunk)";
    case SPNG_EIDAT_TOO_SHORT:
      return said + " (the picture's data ends early)";
    case SPNG_ECHUNK_LIMITS:
      return said + " (a chunk inflating over " + std::to_string(kMaxPngChunkBytes >> 20) + " MB, more than " +
             std::to_string(kMaxPngChunkCache >> 20) + " MB of chunks or more than " + std::to_string(kMaxPngChunks) +
             " chunks)";
    default:
      return said;
  }
}

// The chunks an output takes over. A chunk libspng found damaged or over a
// limit is a fault of the file, as it is the reader's business to refuse it
// before the pixels.
std::string readCarriedChunks(spng_ctx* ctx, PngPicture& picture) {
  spng_exif exif{};
  int error = spng_get_exif(ctx, &exif);
  if (error == 0 && exif.length > 0)
    picture.carried.exif.assign(reinterpret_cast<const std::uint8_t*>(exif.data),
                                reinterpret_cast<const std::uint8_t*>(exif.data) + exif.length);
  else if (error != 0 && error != SPNG_ECHUNKAVAIL)
    return libraryFault(error);

  std::uint32_t count = 0;
  error = spng_get_text(ctx, nullptr, &count);
  if (error == 0 && count > 0) {
    std::vector<spng_text> texts(count);
    error = spng_get_text(ctx, texts.data(), &count);
    if (error != 0) return libraryFault(error);
    for (const spng_text& t : texts) {
      PngText text;
      text.type = t.type;
      text.keyword = t.keyword;
      text.text.assign(t.text, t.length);
      text.compressed = t.compression_flag != 0;
      if (t.language_tag != nullptr) text.language = t.language_tag;
      if (t.translated_keyword != nullptr) text.translatedKeyword = t.translated_keyword;
      picture.carried.texts.push_back(std::move(text));
    }
  } else if (error != 0 && error != SPNG_ECHUNKAVAIL) {
    return libraryFault(error);
  }

  spng_phys phys{};
  error = spng_get_phys(ctx, &phys);
  if (error == 0)
    picture.carried.physical = PngPhysical{phys.ppu_x, phys.ppu_y, phys.unit_specifier};
  else if (error != SPNG_ECHUNKAVAIL)
    return libraryFault(error);

  spng_iccp iccp{};
  error = spng_get_iccp(ctx, &iccp);
  if (error == 0)
    picture.iccProfile = iccp.profile_len > 0;
  else if (error != SPNG_ECHUNKAVAIL)
    return libraryFault(error);
  return {};
}

}  // namespace

bool hasPngSignature(int fd) {
  unsigned char head[sizeof kSignature];
  return pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, kSignature, sizeof head) == 0;
}

PngReader::PngReader() : ctx_(spng_ctx_new(0)) {}

PngReader::~PngReader() { spng_ctx_free(ctx_); }

std::string PngReader::open(std::FILE* file, std::uint64_t maxPixels) {
  if (ctx_ == nullptr) return "out of memory";
  // A damaged chunk is refused: a CRC error in the picture's data or in one
  // of the chunks carried over would otherwise pass on unnoticed.
  spng_set_crc_action(ctx_, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(ctx_, kMaxPngChunkBytes, kMaxPngChunkCache);
  spng_set_option(ctx_, SPNG_CHUNK_COUNT_LIMIT, kMaxPngChunks);
  int error = spng_set_png_file(ctx_, file);
  if (error != 0) return libraryFault(error);

  spng_ihdr ihdr{};
  error = spng_get_ihdr(ctx_, &ihdr);
  if (error != 0) return libraryFault(error);
  picture_.width = ihdr.width;
  picture_.height = ihdr.height;
  picture_.bitDepth = ihdr.bit_depth;
  picture_.colourType = ihdr.color_type;
  picture_.interlaced = ihdr.interlace_method != 0;
  if (std::string fault = pixelLimitFault(ihdr.width, ihdr.height, maxPixels); !fault.empty()) return fault;

  // Every chunk up to the picture's data.
  error = spng_decode_chunks(ctx_);
  if (error != 0) return libraryFault(error);
  spng_trns trns{};
  picture_.alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                   ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx_, &trns) == 0;
  return readCarriedChunks(ctx_, picture_);
}

std::string PngReader::startRows(bool sixteen, bool withAlpha) {
  sixteen_ = sixteen;
  withAlpha_ = withAlpha;
  const std::size_t sampleBytes = sixteen ? 2 : 1;
  const std::size_t samples = withAlpha ? 4 : 3;
  rowBytes_ = samples * sampleBytes * picture_.width;
  // libspng turns every kind of picture into 8-bit RGB or RGBA, and into
  // 16-bit RGBA; an alpha not wanted is dropped here. A 16-bit picture read
  // at 8 bits is decoded at 16 and each sample rounded to the nearest 8-bit
  // code, as libtiff's RGBA reader does with 16-bit RGB.
  reduced_ = !sixteen && picture_.bitDepth == 16;
  const int format = sixteen || reduced_ ? SPNG_FMT_RGBA16 : withAlpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  const int flags = withAlpha ? SPNG_DECODE_TRNS : 0;
  std::size_t imageBytes = 0;
  int error = spng_decoded_image_size(ctx_, format, &imageBytes);
  if (error != 0) return libraryFault(error);
  decodedRowBytes_ = imageBytes / picture_.height;
  if (picture_.interlaced) {
    if (!fitsInMemory(imageBytes, 1)) return "too large to convert";
    decoded_.resize(imageBytes);
    error = spng_decode_image(ctx_, decoded_.data(), decoded_.size(), format, flags);
  } else {
    decoded_.resize(decodedRowBytes_);
    error = spng_decode_image(ctx_, nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE);
  }
  return error == 0 ? std::string() : libraryFault(error);
}

std::string PngReader::readDecodedRow(unsigned char* row) {
  const unsigned char* from = decoded_.data();
  if (picture_.interlaced) {
    from += decodedRowBytes_ * nextRow_;
  } else {
    const int error = spng_decode_row(ctx_, decoded_.data(), decoded_.size());
    // The last row ends the data: libspng says so with SPNG_EOI.
    if (error != 0 && !(error == SPNG_EOI && nextRow_ + 1 == picture_.height)) return libraryFault(error);
  }
  ++nextRow_;
  if (reduced_) {
    const std::size_t samples = withAlpha_ ? 4 : 3;
    for (std::uint32_t x = 0; x < picture_.width; ++x) {
      for (std::size_t c = 0; c < samples; ++c) {
        std::uint16_t v = 0;
        std::memcpy(&v, from + 8 * static_cast<std::size_t>(x) + 2 * c, 2);
        row[samples * x + c] = static_cast<unsigned char>((v * 255u + 32767u) / 65535u);
      }
    }
    return {};
  }
  if (decodedRowBytes_ == rowBytes_) {
    std::memcpy(row, from, rowBytes_);
    return {};
  }
  // RGBA decoded, RGB wanted.
  const std::size_t sampleBytes = sixteen_ ? 2 : 1;
  const std::size_t pixelBytes = 3 * sampleBytes;
  for (std::uint32_t x = 0; x < picture_.width; ++x)
    std::memcpy(row + pixelBytes * x, from + 4 * sampleBytes * x, pixelBytes);
  return {};
}

std::string PngReader::readRows(unsigned char* const* rows, std::uint32_t count) {
  for (std::uint32_t r = 0; r < count; ++r) {
    if (nextRow_ >= picture_.height) return "PNG: more rows asked for than the picture has";
    if (std::string fault = readDecodedRow(rows[r]); !fault.empty()) return fault;
  }
  // After the last row the file is read to its end, so that a damaged end
  // of the data (its checksum) or a damaged chunk after it is noticed too.
  if (nextRow_ == picture_.height) {
    const int error = spng_decode_chunks(ctx_);
    if (error != 0) return libraryFault(error);
  }
  return {};
}
