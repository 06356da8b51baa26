// SPDX-License-Identifier: Apache-2.0
#include "png_sink.h"

#include <cerrno>
#include <cstring>

#include <spng.h>

#include "output_file.h"

namespace {

std::string libraryFault(int error) { return std::string("PNG: ") + spng_strerror(error); }

// Sets the chunks before the picture. libspng keeps pointers into
// `description`, which lives until the file is closed.
int setChunks(spng_ctx* ctx, const PngOutputDescription& description, std::vector<spng_text>& texts) {
  int error = 0;
  if (!description.iccProfile.empty()) {
    spng_iccp iccp{};
    std::strcpy(iccp.profile_name, "ICC profile");
    iccp.profile_len = description.iccProfile.size();
    iccp.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(description.iccProfile.data()));
    if ((error = spng_set_iccp(ctx, &iccp)) != 0) return error;
  }
  const PngCarriedChunks& carried = description.carried;
  if (!carried.exif.empty()) {
    spng_exif exif{};
    exif.length = carried.exif.size();
    exif.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(carried.exif.data()));
    if ((error = spng_set_exif(ctx, &exif)) != 0) return error;
  }
  if (carried.physical) {
    spng_phys phys{carried.physical->x, carried.physical->y, carried.physical->unit};
    if ((error = spng_set_phys(ctx, &phys)) != 0) return error;
  }
  texts.clear();
  for (const PngText& text : carried.texts) {
    spng_text t{};
    std::strncpy(t.keyword, text.keyword.c_str(), sizeof t.keyword - 1);
    t.type = text.type;
    t.length = text.text.size();
    t.text = const_cast<char*>(text.text.c_str());
    t.compression_flag = text.compressed ? 1 : 0;
    t.language_tag = const_cast<char*>(text.language.c_str());
    t.translated_keyword = const_cast<char*>(text.translatedKeyword.c_str());
    texts.push_back(t);
  }
  if (!texts.empty()) error = spng_set_text(ctx, texts.data(), static_cast<std::uint32_t>(texts.size()));
  return error;
}

}  // namespace

PngWriter::PngWriter() : ctx_(spng_ctx_new(SPNG_CTX_ENCODER)) {}

PngWriter::~PngWriter() { spng_ctx_free(ctx_); }

std::string PngWriter::start(OutputFile& output, const PngOutputDescription& description) {
  if (ctx_ == nullptr) return "out of memory";
  if (!output.create()) return std::strerror(errno);
  stream_.reset(output.openStream("wb"));
  if (!stream_) return std::strerror(errno);
  int error = spng_set_png_file(ctx_, stream_.get());
  sixteen_ = description.bitDepth == 16;
  spng_ihdr ihdr{};
  ihdr.width = description.width;
  ihdr.height = description.height;
  ihdr.bit_depth = sixteen_ ? 16 : 8;
  ihdr.color_type = description.alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  if (error == 0) error = spng_set_ihdr(ctx_, &ihdr);
  if (error == 0) error = spng_set_option(ctx_, SPNG_IMG_COMPRESSION_LEVEL, description.level);
  if (error == 0)
    error = spng_set_option(ctx_, SPNG_FILTER_CHOICE,
                            description.filters ? SPNG_FILTER_CHOICE_ALL : SPNG_FILTER_CHOICE_NONE);
  if (error == 0) error = setChunks(ctx_, description, texts_);
  if (error == 0)
    error = spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_RAW, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (error != 0) return fault_ = libraryFault(error);
  rowBytes_ = (description.alpha ? 4u : 3u) * (sixteen_ ? 2u : 1u) * static_cast<std::size_t>(description.width);
  rowsLeft_ = description.height;
  if (sixteen_) bigEndian_.resize(rowBytes_);
  return {};
}

std::string PngWriter::writeRow(const void* row) {
  if (!fault_.empty()) return fault_;
  if (rowsLeft_ == 0) return fault_ = "PNG: more rows than the picture has";
  const void* data = row;
  if (sixteen_) {
    // The file stores 16-bit samples most significant byte first.
    const auto* samples = static_cast<const std::uint16_t*>(row);
    for (std::size_t i = 0; i < rowBytes_ / 2; ++i) {
      bigEndian_[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
      bigEndian_[2 * i + 1] = static_cast<unsigned char>(samples[i]);
    }
    data = bigEndian_.data();
  }
  const int error = spng_encode_row(ctx_, data, rowBytes_);
  --rowsLeft_;
  // The last row ends the picture: libspng says so with SPNG_EOI.
  if (error != 0 && !(error == SPNG_EOI && rowsLeft_ == 0)) return fault_ = libraryFault(error);
  return {};
}

std::string PngWriter::close() {
  if (fault_.empty() && rowsLeft_ != 0) fault_ = "PNG: rows missing";
  std::FILE* stream = stream_.release();
  if (stream != nullptr && std::fclose(stream) != 0 && fault_.empty()) fault_ = std::strerror(errno);
  return fault_;
}

void PngSink::write(JSAMPARRAY rows, std::uint32_t, std::uint32_t count) {
  for (std::uint32_t r = 0; r < count && fault_.empty(); ++r) fault_ = writer_.writeRow(rows[r]);
}

bool WrittenPng::putInPlace(const FileJob& job, const Console& console) {
  std::string fault = writer_.close();
  if (!rowFault_.empty()) fault = rowFault_;
  if (!fault.empty()) {
    output_.discard();
    console.skipFile("Can't write output file: " + job.outputName, job.outputName, fault);
  }
  if (!output_.commit()) skipUnplacedOutput(job, console);
  return true;
}
