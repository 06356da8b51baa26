// SPDX-License-Identifier: Apache-2.0
#include "jpeg_picture_source.h"

#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "picture_limits.h"

namespace {

// Decodes a JPEG from a descriptor or from memory into RGB rows. One of the open calls sets up the
// decoder and reads the header, reduceBy may then choose a smaller size, and readRows starts the
// decompression and continues from row to row. The libjpeg calls that do the reading run inside
// decoderStep; when it returns false, the kept error text is handed back as the fault, and an
// empty string means success.
void keepQuiet(j_common_ptr) {}

// The library's text of the error that stopped the decoder.
std::string libraryFault(const JpegDecoder& decoder) {
  // Never empty, since callers take an empty string for success.
  return decoder.trap.errorText.empty() ? "cannot be read" : decoder.trap.errorText;
}

}  // namespace

std::string JpegPictureSource::create() {
  // jpeg_std_error fills in the default handlers, so the replacements follow it; the default
  // error_exit would end the process.
  decoder_.cinfo.err = jpeg_std_error(&decoder_.trap.pub);
  decoder_.trap.pub.error_exit = my_error_exit;
  decoder_.trap.pub.output_message = keepQuiet;  // neither errors nor warnings are printed
  if (!decoderStep(decoder_, [&] {
        jpeg_create_decompress(&decoder_.cinfo);
        decoder_.created = true;
        limitProgressiveScans(&decoder_.cinfo, decoder_.scanLimit);
      }))
    return libraryFault(decoder_);
  return {};
}

std::string JpegPictureSource::open(int fd, int fancyUpsampling) {
  file_.reset(fdopen(fd, "rb"));
  if (!file_) {
    // Saved first, because close may change errno. A failed fdopen leaves the descriptor with the
    // caller, so it is closed here.
    const int error = errno;
    close(fd);
    return systemReason(error);
  }
  if (std::string fault = create(); !fault.empty()) return fault;
  j_decompress_ptr dinfo = &decoder_.cinfo;
  // The header as the converter's file conversion reads it; the Exif block
  // is kept as well, for the orientation (it changes no pixel).
  if (!decoderStep(decoder_, [&] {
        jpeg_stdio_src(dinfo, file_.get());
        // Has to precede jpeg_read_header, which passes over markers it was not asked to keep.
        jpeg_save_markers(dinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(dinfo, TRUE);
        dinfo->do_fancy_upsampling = static_cast<boolean>(fancyUpsampling);
        // Set after the header is read, because jpeg_read_header puts its own default here.
        dinfo->out_color_space = JCS_RGB;
      }))
    return libraryFault(decoder_);
  markers_ = savedMarkers(*dinfo);
  orientation_ = jpegOrientation(markers_);
  description_.storedWidth = description_.width = dinfo->image_width;
  description_.storedHeight = description_.height = dinfo->image_height;
  return {};
}

std::string JpegPictureSource::openInMemory(std::span<const std::uint8_t> jpeg) {
  if (std::string fault = create(); !fault.empty()) return fault;
  j_decompress_ptr dinfo = &decoder_.cinfo;
  if (!decoderStep(decoder_, [&] {
        jpeg_mem_src(dinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(dinfo, TRUE);
        dinfo->out_color_space = JCS_RGB;
      }))
    return libraryFault(decoder_);
  description_.storedWidth = description_.width = dinfo->image_width;
  description_.storedHeight = description_.height = dinfo->image_height;
  return {};
}

std::string JpegPictureSource::reduceBy(int eighths) {
  j_decompress_ptr dinfo = &decoder_.cinfo;
  if (eighths != 8) {
    dinfo->scale_num = static_cast<unsigned>(eighths);
    dinfo->scale_denom = 8;
  }
  // For a stored width of 1001 and eighths 2, output_width is 251 (250.25 rounded up); storedWidth
  // stays 1001.
  if (!decoderStep(decoder_, [&] { jpeg_calc_output_dimensions(dinfo); })) return libraryFault(decoder_);
  description_.width = dinfo->output_width;
  description_.height = dinfo->output_height;
  return {};
}

RowsRead JpegPictureSource::readRows(unsigned char* const* rows, std::uint32_t count) {
  j_decompress_ptr dinfo = &decoder_.cinfo;
  // Starting fixes the output size, so reduceBy has no place after this.
  if (!started_) {
    if (!decoderStep(decoder_, [&] { jpeg_start_decompress(dinfo); })) return {libraryFault(decoder_)};
    started_ = true;
  }
  std::uint32_t read = 0;
  JSAMPROW row = nullptr;
  if (!decoderStep(decoder_, [&] {
        while (read < count && (row = rows[read], jpeg_read_scanlines(dinfo, &row, 1) == 1)) ++read;
      }))
    return {libraryFault(decoder_)};
  // Asking for 10 rows when 4 are left is a fault, not a short read.
  if (read < count) return {"Problem reading JPEG input file"};
  return {};
}
