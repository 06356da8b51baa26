// SPDX-License-Identifier: Apache-2.0
// Puts two JPEG photos side by side on a dark board with a caption above
// each ("Before" and "After"), so that a correction can be seen at a glance.
// The demo shows the sample photo and tinctora's copy of it this way.
//
//   make_before_after [--scale N] BEFORE.jpg AFTER.jpg OUTPUT.jpg
//
// --scale N decodes both at N/8 of their size (libjpeg's DCT scaling, N from
// 1 to 16), for a small copy. The captions are drawn with a tiny built-in
// bitmap font, so the tool needs nothing but libjpeg.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture_writers.h"

namespace {

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows top first, 3 bytes a pixel
};

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg's error exit jumps back here: no object with a destructor lives in
// the frames between, and the caller allocates the rows before the call.
bool readHeader(jpeg_decompress_struct& cinfo, ErrorManager& err, std::FILE* file, int scaleEighths) {
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = static_cast<unsigned>(scaleEighths);
  cinfo.scale_denom = 8;
  jpeg_calc_output_dimensions(&cinfo);
  return true;
}

bool readRows(jpeg_decompress_struct& cinfo, ErrorManager& err, unsigned char* rgb) {
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The picture in `name`, or an empty one after printing why not.
Picture decode(const char* name, int scaleEighths) {
  Picture picture;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    std::perror(name);
    return picture;
  }
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  bool ok = readHeader(cinfo, err, file, scaleEighths);
  if (ok) {
    picture.width = cinfo.output_width;
    picture.height = cinfo.output_height;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    ok = readRows(cinfo, err, picture.rgb.data());
  }
  std::fclose(file);
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", name, err.message);
    return {};
  }
  return picture;
}

// A 5x7 font with just the letters of the captions; rows top first, the
// leftmost pixel in bit 4.
struct Glyph {
  char letter;
  unsigned char rows[7];
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
};
constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kAdvance = 6;

const Glyph* glyphOf(char c) {
  for (const Glyph& g : kFont) {
    if (g.letter == c) return &g;
  }
  return nullptr;  // drawn as a space
}

struct Canvas {
  std::uint32_t width, height;
  std::vector<unsigned char> rgb;

  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, unsigned char grey) {
    for (std::uint32_t r = y; r < y + h; ++r) std::memset(&rgb[(static_cast<std::size_t>(r) * width + x) * 3], grey, w * 3);
  }
  void paste(const Picture& p, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t r = 0; r < p.height; ++r) {
      std::memcpy(&rgb[(static_cast<std::size_t>(y + r) * width + x) * 3], &p.rgb[static_cast<std::size_t>(r) * p.width * 3],
                  static_cast<std::size_t>(p.width) * 3);
    }
  }
  // `text` centred on column `centre`, its top at row `top`, each font pixel
  // a square of `scale` pixels.
  void text(const std::string& text, std::uint32_t centre, std::uint32_t top, std::uint32_t scale) {
    const std::uint32_t textWidth = (static_cast<std::uint32_t>(text.size()) * kAdvance - 1) * scale;
    std::uint32_t x = centre - std::min(centre, textWidth / 2);
    for (char c : text) {
      if (const Glyph* g = glyphOf(c)) {
        for (int row = 0; row < kGlyphHeight; ++row) {
          for (int col = 0; col < kGlyphWidth; ++col) {
            if (g->rows[row] & (0x10 >> col)) fill(x + col * scale, top + row * scale, scale, scale, 240);
          }
        }
      }
      x += kAdvance * scale;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  int scaleEighths = 8;
  int first = 1;
  if (argc == 6 && std::strcmp(argv[1], "--scale") == 0) {
    scaleEighths = std::atoi(argv[2]);
    first = 3;
  }
  if (argc - first != 3 || scaleEighths < 1 || scaleEighths > 16) {
    std::fprintf(stderr, "Usage: %s [--scale N] BEFORE.jpg AFTER.jpg OUTPUT.jpg   (N/8 of the size, N 1 to 16)\n",
                 argv[0]);
    return 2;
  }
  const Picture before = decode(argv[first], scaleEighths);
  const Picture after = decode(argv[first + 1], scaleEighths);
  if (before.rgb.empty() || after.rgb.empty()) return 1;

  // The captions grow with the pictures: about a twentieth of their height.
  const std::uint32_t tallest = std::max(before.height, after.height);
  const std::uint32_t scale = std::max<std::uint32_t>(2, tallest / 120);
  const std::uint32_t margin = 4 * scale;
  const std::uint32_t band = kGlyphHeight * scale + 2 * margin;
  Canvas canvas{before.width + after.width + 3 * margin, band + tallest + margin, {}};
  canvas.rgb.assign(static_cast<std::size_t>(canvas.width) * canvas.height * 3, 32);
  canvas.paste(before, margin, band);
  canvas.paste(after, 2 * margin + before.width, band);
  canvas.text("Before", margin + before.width / 2, margin, scale);
  canvas.text("After", 2 * margin + before.width + after.width / 2, margin, scale);

  std::FILE* out = std::fopen(argv[first + 2], "wb");
  if (out == nullptr) {
    std::perror(argv[first + 2]);
    return 1;
  }
  JpegWriting writing;
  writing.quality = 90;
  writeJpeg(out, canvas.width, canvas.height,
            [&](std::uint32_t y, unsigned char* row) {
              std::memcpy(row, &canvas.rgb[static_cast<std::size_t>(y) * canvas.width * 3],
                          static_cast<std::size_t>(canvas.width) * 3);
            },
            writing);
  if (std::fclose(out) != 0) {
    std::perror(argv[first + 2]);
    return 1;
  }
  std::printf("Before and after written: %s\n", argv[first + 2]);
  return 0;
}
