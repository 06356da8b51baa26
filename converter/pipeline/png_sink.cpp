// SPDX-License-Identifier: Apache-2.0
#include "png_sink.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "output_file.h"
#include "parallel_deflate.h"
#include "png_row_filters.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The type codes of zTXt and iTXt as PngText holds them (tEXt: 1).
constexpr int kCompressedText = 2, kInternationalText = 3;
// The name the output's profile goes under in its iCCP chunk.
constexpr char kProfileName[] = "ICC profile";
// Compressed data of a chunk before the picture: small, and compressed once,
// so zlib's default level.
constexpr int kChunkLevel = Z_DEFAULT_COMPRESSION;
// The zlib-compressed data of a chunk: every compressed field PNG has
// (iCCP, zTXt, iTXt) names the same method, 0.
constexpr unsigned char kDeflateMethod = 0;

// The shifts 24, 16, 8 and 0 take the bytes from the top down, whatever the host's byte order: a
// width of 640 (0x280) is appended as 00 00 02 80.
void appendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// A terminated field ends in a zero byte, which tells a reader where the next field begins. The
// last field of a chunk goes without one, as the chunk's length ends it.
void appendText(Bytes& out, const std::string& text, bool terminated) {
  out.insert(out.end(), text.begin(), text.end());
  if (terminated) out.push_back(0);
}

// `data` as one zlib stream. False when zlib could not (out of memory).
bool appendCompressed(Bytes& out, const unsigned char* data, std::size_t size) {
  // The stream goes after the fields already in `out`, so the buffer first grows by zlib's worst
  // case for this size. compress2 takes `room` as the capacity and leaves the real length in it,
  // and the second resize cuts the unused tail off.
  uLongf room = compressBound(static_cast<uLong>(size));
  const std::size_t at = out.size();
  out.resize(at + room);
  if (compress2(out.data() + at, &room, data, static_cast<uLong>(size), kChunkLevel) != Z_OK) return false;
  out.resize(at + room);
  return true;
}

bool appendCompressed(Bytes& out, const std::string& text) {
  return appendCompressed(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The data of a text chunk as its type stores it; false when it could not be made.
bool textChunkData(const PngText& text, Bytes& data) {
  appendText(data, text.keyword, true);
  switch (text.type) {
    case kCompressedText:
      data.push_back(kDeflateMethod);
      return appendCompressed(data, text.text);
    case kInternationalText:
      // An iTXt chunk has both a flag and a method byte, and the method byte is there even when
      // the flag says the text is plain. The order of these fields is fixed by PNG.
      data.push_back(text.compressed ? 1 : 0);
      data.push_back(kDeflateMethod);
      appendText(data, text.language, true);
      appendText(data, text.translatedKeyword, true);
      if (text.compressed) return appendCompressed(data, text.text);
      appendText(data, text.text, false);
      return true;
    // Every type but the two named is stored as tEXt. textChunkType falls back the same way, so a
    // chunk's name and its layout agree.
    default:
      appendText(data, text.text, false);
      return true;
  }
}

// 16-bit samples in host order turned, in place, into the file's order:
// most significant byte first.
void toBigEndian(unsigned char* bytes, std::size_t size) {
  // The sample is read whole before either byte is overwritten, and memcpy lets it start at an odd
  // address. 0x1234 becomes 12 34 on any host; a single byte left at the end stays as it is.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    std::uint16_t sample;
    std::memcpy(&sample, bytes + i, 2);
    bytes[i] = static_cast<unsigned char>(sample >> 8);
    bytes[i + 1] = static_cast<unsigned char>(sample);
  }
}

const char* textChunkType(int type) {
  return type == kCompressedText ? "zTXt" : type == kInternationalText ? "iTXt" : "tEXt";
}

}  // namespace

// Constructor and destructor are defined here because the header merely declares ParallelDeflate,
// and the unique_ptr holding it needs the complete type to delete it.
PngWriter::PngWriter() = default;

PngWriter::~PngWriter() = default;

// A fault sticks: once fault_ is set nothing more is written, so the first cause is the one
// reported. The compressor's blocks come through here as well as the chunks before and after the
// picture.
bool PngWriter::writeChunk(const char* type, const unsigned char* data, std::size_t size) {
  if (!fault_.empty()) return false;
  if (size > 0x7fffffffu) {  // PNG's limit on a chunk; no chunk here comes near it
    fault_ = std::string("PNG: a ") + type + " chunk too large";
    return false;
  }
  unsigned char head[8];
  // The length counts the data alone, not the type or the CRC: IHDR's 13 bytes give 00 00 00 0d.
  for (int i = 0; i < 4; ++i) head[i] = static_cast<unsigned char>(size >> (24 - 8 * i));
  std::memcpy(head + 4, type, 4);
  // The CRC covers type and data but not the length. Empty data must skip the second step, since
  // zlib answers a null buffer with its initial value and the type's CRC would be lost; IEND is
  // written that way.
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32_z(crc, data, size);
  unsigned char tail[4];
  for (int i = 0; i < 4; ++i) tail[i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  std::FILE* f = stream_.get();
  if (std::fwrite(head, 1, sizeof head, f) != sizeof head || (size > 0 && std::fwrite(data, 1, size, f) != size) ||
      std::fwrite(tail, 1, sizeof tail, f) != sizeof tail) {
    // A short write may leave errno at 0, whose text would not describe a failure, so EIO stands
    // in.
    fault_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

bool PngWriter::writeChunksBeforeThePicture(const PngOutputDescription& description) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::fwrite(kSignature, 1, sizeof kSignature, stream_.get()) != sizeof kSignature) {
    fault_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  Bytes header;
  appendBigEndian(header, description.width);
  appendBigEndian(header, description.height);
  // sixteen_ must be set before this runs, as start() does. IHDR comes first in a PNG, and iCCP
  // and pHYs have to precede the picture's data.
  header.push_back(sixteen_ ? 16 : 8);
  header.push_back(description.alpha ? 6 : 2);  // RGB with alpha, or RGB
  header.insert(header.end(), {0, 0, 0});         // deflate, the five filters, no interlace
  if (!writeChunk("IHDR", header.data(), header.size())) return false;

  if (!description.iccProfile.empty()) {
    Bytes iccp;
    appendText(iccp, kProfileName, true);
    iccp.push_back(kDeflateMethod);
    if (!appendCompressed(iccp, description.iccProfile.data(), description.iccProfile.size())) {
      fault_ = "PNG: the profile could not be compressed";
      return false;
    }
    if (!writeChunk("iCCP", iccp.data(), iccp.size())) return false;
  }
  const PngCarriedChunks& carried = description.carried;
  if (carried.physical) {
    Bytes phys;
    appendBigEndian(phys, carried.physical->x);
    appendBigEndian(phys, carried.physical->y);
    phys.push_back(carried.physical->unit);
    if (!writeChunk("pHYs", phys.data(), phys.size())) return false;
  }
  for (const PngText& text : carried.texts) {
    Bytes data;
    if (!textChunkData(text, data)) {
      fault_ = "PNG: a text could not be compressed";
      return false;
    }
    if (!writeChunk(textChunkType(text.type), data.data(), data.size())) return false;
  }
  if (!carried.exif.empty() && !writeChunk("eXIf", carried.exif.data(), carried.exif.size())) return false;
  return true;
}

std::string PngWriter::start(OutputFile& output, const PngOutputDescription& description, WorkerPool* workers) {
  // PNG allows sides of 1 to 2^31 - 1. The description is checked before the output is created, so
  // a refused one leaves no temporary file.
  if (description.width == 0 || description.height == 0 || description.width > 0x7fffffffu ||
      description.height > 0x7fffffffu)
    return fault_ = "PNG: the picture's size cannot be written";
  if (description.level < 0 || description.level > 9) return fault_ = "PNG: the compression level must be 0 to 9";
  if (!output.create()) return std::strerror(errno);
  stream_.reset(output.openStream("wb"));
  if (!stream_) return std::strerror(errno);
  sixteen_ = description.bitDepth == 16;
  filters_ = description.filters;
  // RGB at 8 bits gives 3 bytes a pixel, and with alpha at 16 bits 4 * 2 = 8, so a row 100 pixels
  // wide then takes 800 bytes.
  pixelBytes_ = (description.alpha ? 4u : 3u) * (sixteen_ ? 2u : 1u);
  rowBytes_ = pixelBytes_ * static_cast<std::size_t>(description.width);
  rowsLeft_ = description.height;
  if (!writeChunksBeforeThePicture(description)) return fault_;

  DeflateSettings deflate;
  deflate.level = description.level;
  // Each block the compressor hands out becomes one IDAT chunk as it is.
  deflate_ = std::make_unique<ParallelDeflate>(workers, deflate, [this](const unsigned char* data, std::size_t size) {
    // A false return stops the compressor with a status of its own, while the real cause is in
    // fault_. That is why writeRow() and close() prefer fault_ to the status's error.
    return writeChunk("IDAT", data, size);
  });
  rowsOnThePool_ = deflate_->takeRows(rowFilterStep());
  if (!rowsOnThePool_) {  // rows longer than a block: filtered here, as bytes
    if (sixteen_) bigEndian_.resize(rowBytes_);
    previous_.assign(rowBytes_, 0);
    filtered_.resize(1 + rowBytes_);
  }
  return {};
}

RowFilterStep PngWriter::rowFilterStep() const {
  RowFilterStep step;
  step.rowBytes = rowBytes_;
  step.streamBytes = 1 + rowBytes_;
  const std::size_t rowBytes = rowBytes_, pixelBytes = pixelBytes_;
  const bool sixteen = sixteen_, filters = filters_;
  // The step captures copies of the settings, not the writer, so blocks filtered at the same time
  // share none of its members.
  step.filter = [rowBytes, pixelBytes, sixteen, filters](unsigned char* above, unsigned char* rows, std::size_t count,
                                                         unsigned char* out) {
    if (sixteen) {
      // The filters work on bytes in the file's order, so the row above is turned too. It must
      // arrive in host order: a row already turned would be turned back on a little-endian host.
      if (above != nullptr) toBigEndian(above, rowBytes);
      toBigEndian(rows, count * rowBytes);
    }
    std::vector<unsigned char> scratch;
    for (std::size_t r = 0; r < count; ++r) {
      const unsigned char* row = rows + r * rowBytes;
      const unsigned char* rowAbove = r == 0 ? above : row - rowBytes;
      // Filtered rows are one byte longer than their source: with 300-byte rows, row 2 is read at
      // 600 and written at 602.
      unsigned char* filtered = out + r * (1 + rowBytes);
      if (filters)
        filterPngRowAdaptive(row, rowAbove, rowBytes, pixelBytes, filtered, scratch);
      else
        filterPngRow(PngFilter::None, row, rowAbove, rowBytes, pixelBytes, filtered);
    }
  };
  return step;
}

std::string PngWriter::writeRow(const void* row) {
  if (!fault_.empty()) return fault_;
  if (!deflate_) return fault_ = "PNG: the file was not started";
  if (rowsLeft_ == 0) return fault_ = "PNG: more rows than the picture has";
  const auto* data = static_cast<const unsigned char*>(row);
  if (rowsOnThePool_) {  // the pool's blocks filter it
    const DeflateStatus status = deflate_->writeRow(data);
    --rowsLeft_;
    if (!status.ok()) return fault_.empty() ? fault_ = "PNG: " + status.error : fault_;
    return {};
  }
  if (sixteen_) {
    // The file stores 16-bit samples most significant byte first.
    const auto* samples = static_cast<const std::uint16_t*>(row);
    // The caller's row is const, so the swapped samples go into a buffer of the writer's own.
    for (std::size_t i = 0; i < rowBytes_ / 2; ++i) {
      bigEndian_[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
      bigEndian_[2 * i + 1] = static_cast<unsigned char>(samples[i]);
    }
    data = bigEndian_.data();
  }
  const unsigned char* above = firstRowDone_ ? previous_.data() : nullptr;
  if (filters_)
    filterPngRowAdaptive(data, above, rowBytes_, pixelBytes_, filtered_.data(), scratch_);
  else
    filterPngRow(PngFilter::None, data, above, rowBytes_, pixelBytes_, filtered_.data());
  // The row is kept unfiltered, and only after filtering: copied earlier, it would be filtered
  // against itself. Without the adaptive filters nothing looks at the row above, so the copy is
  // spared.
  if (filters_) std::memcpy(previous_.data(), data, rowBytes_);
  firstRowDone_ = true;
  const DeflateStatus status = deflate_->write(filtered_.data(), filtered_.size());
  --rowsLeft_;
  if (!status.ok()) return fault_.empty() ? fault_ = "PNG: " + status.error : fault_;
  return {};
}

std::string PngWriter::close() {
  if (fault_.empty() && deflate_ && rowsLeft_ != 0) fault_ = "PNG: rows missing";
  if (fault_.empty() && deflate_) {
    const DeflateStatus status = deflate_->finish();
    if (!status.ok() && fault_.empty()) fault_ = "PNG: " + status.error;
  }
  // This has to come before IEND, or a late IDAT could follow it or meet a closed stream.
  deflate_.reset();  // waits for blocks still under way
  if (fault_.empty() && stream_) writeChunk("IEND", nullptr, 0);
  // Released first, so that the FILE is not closed twice. Buffered bytes may reach the disk only
  // in fclose, so a full disk can show up here; fclose runs even after an earlier fault, which
  // then keeps its place.
  std::FILE* stream = stream_.release();
  if (stream != nullptr && std::fclose(stream) != 0 && fault_.empty()) fault_ = std::strerror(errno);
  return fault_;
}

// The first row's number is ignored: the writer takes rows strictly in order, so bands must come
// top to bottom. The loop stops at the first fault.
void PngSink::write(JSAMPARRAY rows, std::uint32_t, std::uint32_t count) {
  for (std::uint32_t r = 0; r < count && fault_.empty(); ++r) fault_ = writer_.writeRow(rows[r]);
}

Placing WrittenPng::putInPlace(const FileJob& job, const Console& console) {
  std::string fault = writer_.close();
  // The writer is closed in either case, but a row fault wins: when rows stopped coming, close()
  // may know no more than that some are missing.
  if (!rowFault_.empty()) fault = rowFault_;
  if (!fault.empty()) {
    output_.discard();
    return Placing::ended(
        console.skipFile("Can't write output file: " + job.outputName, job.outputName, fault));
  }
  // The file takes its name after close() has flushed it and found no fault.
  if (!output_.commit()) return Placing::ended(skipUnplacedOutput(job, console));
  return Placing::inPlace();
}
