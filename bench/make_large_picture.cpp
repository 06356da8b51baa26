// Writes a photo-like picture of any size, row by row in little memory, for
// the memory and speed measurements of large pictures:
//
//   make_large_picture OUTPUT.jpg|OUTPUT.tif WIDTH HEIGHT
//
// A JPEG is baseline, quality 92, 4:2:0; a TIFF is 8-bit RGB, uncompressed,
// in strips of 16 rows. The content is smooth colour ramps with grain, which
// compresses about as a photograph does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

void drawRow(std::vector<unsigned char>& row, std::uint32_t width, std::uint32_t height, std::uint32_t y) {
  std::uint32_t noise = 2463534242u ^ y;
  for (std::uint32_t x = 0; x < width; ++x) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const int grain = static_cast<int>(noise % 9) - 4;
    const int base[3] = {static_cast<int>(255u * x / width), static_cast<int>(255u * y / height),
                         static_cast<int>(128 + 100 * ((x / 97 + y / 61) % 2))};
    for (int c = 0; c < 3; ++c) {
      const int v = base[c] + grain;
      row[3 * static_cast<std::size_t>(x) + c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

bool writeJpeg(const char* name, std::uint32_t width, std::uint32_t height) {
  std::FILE* out = std::fopen(name, "wb");
  if (!out) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(3 * static_cast<std::size_t>(width));
  for (std::uint32_t y = 0; y < height; ++y) {
    drawRow(row, width, height, y);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(out) == 0;
}

bool writeTiff(const char* name, std::uint32_t width, std::uint32_t height) {
  TIFF* tif = TIFFOpen(name, width * 3ull * height > 0xF0000000ull ? "w8" : "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<unsigned char> row(3 * static_cast<std::size_t>(width));
  bool ok = true;
  for (std::uint32_t y = 0; y < height && ok; ++y) {
    drawRow(row, width, height, y);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT.jpg|OUTPUT.tif WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const long width = std::strtol(argv[2], nullptr, 10);
  const long height = std::strtol(argv[3], nullptr, 10);
  if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
    std::fprintf(stderr, "width and height: 1 to 65500\n");
    return 2;
  }
  const bool tiff = name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0;
  const bool ok = tiff ? writeTiff(name.c_str(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))
                       : writeJpeg(name.c_str(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (!ok) std::fprintf(stderr, "could not write %s\n", name.c_str());
  return ok ? 0 : 1;
}
