// SPDX-License-Identifier: Apache-2.0
#include "png_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <spng.h>
#include <zlib.h>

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

// The eXIf and text chunks libspng has read, added to `carried`.
std::string takeExifAndTexts(spng_ctx* ctx, PngCarriedChunks& carried) {
  spng_exif exif{};
  int error = spng_get_exif(ctx, &exif);
  if (error == 0 && exif.length > 0 && carried.exif.empty())
    carried.exif.assign(reinterpret_cast<const std::uint8_t*>(exif.data),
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
      carried.texts.push_back(std::move(text));
    }
  } else if (error != 0 && error != SPNG_ECHUNKAVAIL) {
    return libraryFault(error);
  }
  return {};
}

// The chunks an output takes over. A chunk libspng found damaged or over a
// limit is a fault of the file, as it is the reader's business to refuse it
// before the pixels.
std::string readCarriedChunks(spng_ctx* ctx, PngPicture& picture) {
  if (std::string fault = takeExifAndTexts(ctx, picture.carried); !fault.empty()) return fault;
  spng_phys phys{};
  int error = spng_get_phys(ctx, &phys);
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

std::uint32_t bigEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool isCarriedAfterData(const unsigned char* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0 ||
         std::memcmp(type, "eXIf", 4) == 0;
}

std::string limitsFault() { return libraryFault(SPNG_ECHUNK_LIMITS); }

// The text and eXIf chunks after the picture's data, whole (length, type,
// data, CRC), found by walking the chunk lengths with pread (the stream's
// position stays where libspng left it) and skipping the data unread.
// Limits hold as the chunks are found, before any is inflated. A structure
// that cannot be walked (a length past the end, a read that fails) ends the
// walk quietly: reading the rows meets it and says what is wrong.
std::string chunksAfterData(int fd, std::size_t chunksBefore, std::vector<unsigned char>& found) {
  constexpr std::uint32_t kMaxLength = 0x7FFFFFFF;  // the largest a PNG chunk may declare
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t at = sizeof kSignature;
  bool inData = false, afterData = false;
  std::size_t count = chunksBefore;
  for (;;) {
    unsigned char head[8];
    if (pread(fd, head, sizeof head, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof head)) return {};
    const std::uint32_t length = bigEndian32(head);
    const unsigned char* type = head + 4;
    if (length > kMaxLength || length + std::uint64_t{12} > fileSize - at) return {};
    if (std::memcmp(type, "IEND", 4) == 0) return {};
    const bool data = std::memcmp(type, "IDAT", 4) == 0;
    if (inData && !data) afterData = true;
    inData = data;
    if (afterData && isCarriedAfterData(type)) {
      if (++count > static_cast<std::size_t>(kMaxPngChunks) || length > kMaxPngChunkBytes ||
          found.size() + length + 12 > kMaxPngChunkCache)
        return limitsFault();
      const std::size_t start = found.size();
      found.resize(start + length + 12);
      if (pread(fd, found.data() + start, length + 12, static_cast<off_t>(at)) != static_cast<ssize_t>(length + 12)) {
        found.resize(start);
        return {};
      }
    }
    at += length + std::uint64_t{12};
  }
}

// The chunks after the picture's data read by libspng itself, so that they
// are checked, inflated and limited just as the chunks before it: a PNG in
// memory of a one-pixel header, the chunks as they stand in the file, and
// the start of a data chunk, where libspng stops reading chunks.
std::string readChunksAfterData(const std::vector<unsigned char>& chunks, std::size_t cacheUsed,
                                std::size_t chunksBefore, PngCarriedChunks& carried) {
  std::vector<unsigned char> png(kSignature, kSignature + sizeof kSignature);
  const auto append = [&png](const char* type, const std::vector<unsigned char>& data) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(data.size() >> shift));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(crc >> shift));
  };
  append("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
  png.insert(png.end(), chunks.begin(), chunks.end());
  append("IDAT", {});
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return "out of memory";
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(ctx.get(), kMaxPngChunkBytes, kMaxPngChunkCache - std::min(cacheUsed, kMaxPngChunkCache));
  spng_set_option(ctx.get(), SPNG_CHUNK_COUNT_LIMIT,
                  kMaxPngChunks - static_cast<int>(std::min<std::size_t>(chunksBefore, kMaxPngChunks)));
  int error = spng_set_png_buffer(ctx.get(), png.data(), png.size());
  if (error == 0) error = spng_decode_chunks(ctx.get());
  if (error != 0) return libraryFault(error);
  return takeExifAndTexts(ctx.get(), carried);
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
  if (std::string fault = readCarriedChunks(ctx_, picture_); !fault.empty()) return fault;

  // Text and eXIf chunks may also follow the picture's data; an output
  // carries them too, written before its own data.
  const std::size_t chunksBefore = picture_.carried.texts.size() + (picture_.carried.exif.empty() ? 0 : 1);
  std::vector<unsigned char> after;
  if (std::string fault = chunksAfterData(fileno(file), chunksBefore, after); !fault.empty()) return fault;
  if (after.empty()) return {};
  std::size_t cacheUsed = picture_.carried.exif.size();
  for (const PngText& text : picture_.carried.texts) cacheUsed += text.keyword.size() + text.text.size();
  return readChunksAfterData(after, cacheUsed, chunksBefore, picture_.carried);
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
