#include "metadata_test_support.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace {

struct Trap {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
};

[[noreturn]] void jumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Trap*>(cinfo->err)->recovery, 1); }
void silent(j_common_ptr) {}

// libjpeg's work lives in these C-like functions: no object with a destructor
// is alive where the error exit jumps to.
bool encodeInto(int width, int height, const std::uint8_t* rgb, int quality, const JpegMarker* markers,
                std::size_t markerCount, unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.pub);
  trap.pub.error_exit = jumpOnError;
  trap.pub.output_message = silent;
  if (setjmp(trap.recovery)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (markerCount > 0) cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  for (std::size_t i = 0; i < markerCount; ++i) {
    jpeg_write_marker(&cinfo, markers[i].code, markers[i].data.data(),
                      static_cast<unsigned int>(markers[i].data.size()));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool decodeInto(const Bytes& jpeg, DecodedJpeg& image, JpegHeaderInfo* header, bool pixels) {
  jpeg_decompress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.pub);
  trap.pub.error_exit = jumpOnError;
  trap.pub.output_message = silent;
  if (setjmp(trap.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  for (int n = 0; n < 16; ++n) jpeg_save_markers(&cinfo, JPEG_APP0 + n, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (header != nullptr) {
    header->markers = savedMarkers(cinfo);
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
      header->iccProfile = Bytes(icc, icc + iccSize);
      std::free(icc);
    }
  }
  if (pixels) {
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
  const bool clean = trap.pub.num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return clean;
}

}  // namespace

Bytes encodeJpeg(int width, int height, const Bytes& rgb, int quality, const std::vector<JpegMarker>& markers) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  Bytes result;
  if (encodeInto(width, height, rgb.data(), quality, markers.data(), markers.size(), &out, &size)) {
    result.assign(out, out + size);
  }
  std::free(out);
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
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path sharedTestData() {
  const std::filesystem::path dir = TINCTORA_TESTDATA_DIR;
  return std::filesystem::is_directory(dir / "jpeg") ? dir : std::filesystem::path();
}
