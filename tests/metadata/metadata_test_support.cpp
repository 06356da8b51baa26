// SPDX-License-Identifier: Apache-2.0
#include "metadata_test_support.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "picture_writers.h"

namespace {

// Runs libjpeg and the project's JPEG writer on memory buffers and hands failures back as empty
// results. decodeJpeg and readJpegHeader share decodeInto, one asking for pixels and the other for
// markers and profile. A libjpeg error leaves through jumpOnError, which jumps back to the setjmp
// in decodeInto. `pub` must stay the first member of Trap, since the jump finds `recovery` by
// casting libjpeg's error pointer back to the whole struct.
struct Trap {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
};

// libjpeg does not expect error_exit to return, and its default one ends the process, so the jump
// is the way out.
[[noreturn]] void jumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Trap*>(cinfo->err)->recovery, 1); }
// Drops only the printing; libjpeg still counts warnings in num_warnings.
void silent(j_common_ptr) {}

// libjpeg's work lives in this C-like function: no object with a destructor
// is alive where the error exit jumps to.
bool decodeInto(const Bytes& jpeg, DecodedJpeg& image, JpegHeaderInfo* header, bool pixels) {
  jpeg_decompress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.pub);
  trap.pub.error_exit = jumpOnError;
  trap.pub.output_message = silent;
  // Set before the decompressor is created, so that an error during creation also lands here.
  if (setjmp(trap.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  // Markers must be requested before jpeg_read_header, which otherwise discards them. The limit
  // 0xFFFF keeps the longest one whole, and jpeg_read_icc_profile needs the saved APP2 markers.
  for (int n = 0; n < 16; ++n) jpeg_save_markers(&cinfo, JPEG_APP0 + n, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (header != nullptr) {
    header->markers = savedMarkers(cinfo);
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
      header->iccProfile = Bytes(icc, icc + iccSize);
      // The library allocates this buffer with malloc and leaves it to the caller.
      std::free(icc);
    }
  }
  if (pixels) {
    // Takes effect only between reading the header and starting decompression.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.components = cinfo.num_components;
    image.rgb.assign(static_cast<std::size_t>(image.width) * image.height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = image.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * image.width * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  // libjpeg carries on after damaged data with a mere warning, so reaching this line does not yet
  // mean success.
  const bool clean = trap.pub.num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return clean;
}

}  // namespace

Bytes encodeJpeg(int width, int height, const Bytes& rgb, int quality, const std::vector<JpegMarker>& markers) {
  JpegWriting writing;
  writing.quality = quality;
  writing.jfifHeader = markers.empty();
  for (const JpegMarker& marker : markers) writing.markers.push_back({marker.code, marker.data});
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  Bytes result;
  tryJpegBytes(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               [&](std::uint32_t y, unsigned char* row) { std::copy_n(rgb.data() + y * rowBytes, rowBytes, row); },
               writing, result);
  return result;
}

std::optional<DecodedJpeg> decodeJpeg(const Bytes& jpeg) {
  DecodedJpeg image;
  if (!decodeInto(jpeg, image, nullptr, true)) return std::nullopt;
  return image;
}

std::optional<JpegHeaderInfo> readJpegHeader(const Bytes& jpeg) {
  DecodedJpeg unused;
  JpegHeaderInfo header;
  if (!decodeInto(jpeg, unused, &header, false)) return std::nullopt;
  return header;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty result, not an exception.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path sharedTestData() {
  const std::filesystem::path dir = TINCTORA_TESTDATA_DIR;
  // The "jpeg" subfolder is what counts: a data folder without it is treated as absent.
  return std::filesystem::is_directory(dir / "jpeg") ? dir : std::filesystem::path();
}
