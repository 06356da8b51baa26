// SPDX-License-Identifier: Apache-2.0
#include "png_support.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace pipeline_test {

// The casts keep the low eight bits, so larger indexes wrap: entry 40 is (280, 135, 440), stored
// as (24, 135, 184).
Rgb8 paletteEntry(unsigned i) {
  return {static_cast<unsigned char>(i * 7), static_cast<unsigned char>(255 - i * 3),
          static_cast<unsigned char>(i * 11)};
}

// Wraps in the same way: index 0 gives 3, and index 51 gives 258, which becomes 2.
unsigned paletteAlpha(unsigned i) { return (i * 5 + 3) & 0xFF; }

namespace {

// The default sample value, not yet cut to the bit depth; writePng masks it. At x = 1, y = 1, c =
// 0 it is 1777 + 2903 + 37 = 4717, which at 8 bits leaves 109.
unsigned pattern(std::uint32_t x, std::uint32_t y, unsigned c) { return x * 1777u + y * 2903u + c * 21011u + x * y * 37u; }

// libpng jumps here on an error: nothing with a destructor lives in this frame.
bool writeWithLibpng(std::FILE* f, const PngFixture& fx, png_bytep* rows, png_textp texts, int textCount) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first and non-zero when libpng reports an error in a later call, so this
  // branch cleans up for all the calls below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, fx.width, fx.height, fx.bitDepth, fx.colourType,
               fx.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  png_byte alphas[256];
  // Both tables are filled to 256 entries, but only the first 1 << bitDepth are handed to libpng,
  // for example 16 at 4 bits.
  for (unsigned i = 0; i < 256; ++i) {
    const Rgb8 e = paletteEntry(i);
    palette[i] = {e.r, e.g, e.b};
    alphas[i] = static_cast<png_byte>(paletteAlpha(i));
  }
  if (fx.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 1 << fx.bitDepth);
  // A palette picture gets one alpha per entry. Other pictures get a single transparent colour:
  // gray level 1, or red 1, green 2, blue 3.
  if (fx.trns) {
    png_color_16 key{};
    key.gray = 1;
    key.red = 1;
    key.green = 2;
    key.blue = 3;
    if (fx.colourType == PNG_COLOR_TYPE_PALETTE)
      png_set_tRNS(png, info, alphas, 1 << fx.bitDepth, nullptr);
    else
      png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  if (!fx.exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(fx.exif.size()), const_cast<png_bytep>(fx.exif.data()));
  if (fx.phys) png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
  if (!fx.iccProfile.empty())
    png_set_iCCP(png, info, "test", 0, fx.iccProfile.data(), static_cast<png_uint_32>(fx.iccProfile.size()));
  if (fx.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (fx.gama) png_set_gAMA_fixed(png, info, 45455);
  if (fx.chrm) png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
  // Writes the header and the chunks set so far, so whatever is to stand before the picture data
  // must be set above this call.
  png_write_info(png, info);
  if (fx.bitDepth == 16) png_set_swap(png);  // rows hold host-order samples
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

void writePng(const fs::path& path, const PngFixture& fx) {
  const auto sample = fx.sample ? fx.sample : pattern;
  const int channels = channelsOf(fx.colourType);
  // The largest sample of the depth doubles as a bit mask: 3 at 2 bits, 65535 at 16 bits.
  const unsigned maxValue = (1u << fx.bitDepth) - 1;
  // Rounded up to whole bytes: five 2-bit gray pixels take 10 bits, and (10 + 7) / 8 gives 2
  // bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(fx.width) * channels * fx.bitDepth + 7) / 8;
  // The zero fill matters below 8 bits, where samples are ORed into their byte.
  std::vector<Bytes> rows(fx.height, Bytes(rowBytes, 0));
  std::vector<png_bytep> rowPointers;
  for (std::uint32_t y = 0; y < fx.height; ++y) {
    for (std::uint32_t x = 0; x < fx.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = sample(x, y, c) & maxValue;
        const std::size_t i = static_cast<std::size_t>(x) * channels + c;
        if (fx.bitDepth == 16) {
          const std::uint16_t s = static_cast<std::uint16_t>(v);
          std::memcpy(&rows[y][2 * i], &s, 2);
        } else if (fx.bitDepth == 8) {
          rows[y][i] = static_cast<unsigned char>(v);
        } else {
          const std::size_t bit = i * fx.bitDepth;
          // The leftmost sample takes the highest bits. At 2 bits, sample 5 starts at bit 10: byte
          // 1, shifted left by 8 - 2 - 2 = 4.
          rows[y][bit / 8] |= static_cast<unsigned char>(v << (8 - fx.bitDepth - bit % 8));
        }
      }
    }
    // The pointers stay valid because rows has its full size from the start and is not resized.
    rowPointers.push_back(rows[y].data());
  }
  std::vector<png_text> texts;
  for (const PngTextFixture& t : fx.texts) {
    png_text text{};
    text.compression = t.kind == 0 ? PNG_TEXT_COMPRESSION_NONE
                       : t.kind == 1 ? PNG_TEXT_COMPRESSION_zTXt
                                     : PNG_ITXT_COMPRESSION_NONE;
    // The entries only point into the strings of fx.texts, which must stay unchanged until the
    // file is written.
    text.key = const_cast<char*>(t.key.c_str());
    text.text = const_cast<char*>(t.text.c_str());
    // An iTXt text has its length in itxt_length, the other kinds in text_length; the unused field
    // is zero. readWithLibpng chooses between the fields likewise.
    text.text_length = t.kind == 2 ? 0 : t.text.size();
    text.itxt_length = t.kind == 2 ? t.text.size() : 0;
    text.lang = const_cast<char*>("");
    text.lang_key = const_cast<char*>("");
    texts.push_back(text);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const bool written = writeWithLibpng(f, fx, rowPointers.data(), texts.data(), static_cast<int>(texts.size()));
  // Closed before the assertion, which would otherwise return with the file still open after a
  // failed write.
  std::fclose(f);
  ASSERT_TRUE(written) << path;
}

namespace {

// No transformation is requested, so rows receives the samples as the file stores them: palette
// indexes stay indexes and 16-bit samples come high byte first.
bool readWithLibpng(std::FILE* f, DecodedPng& out, std::vector<Bytes>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.channels = png_get_channels(png, info);
  rows.assign(out.height, Bytes(png_get_rowbytes(png, info)));
  std::vector<png_bytep> pointers;
  for (Bytes& r : rows) pointers.push_back(r.data());
  png_read_image(png, pointers.data());
  // Passing info here also collects the chunks that follow the picture data, so this must run
  // before the texts and the eXIf data are fetched.
  png_read_end(png, info);
  png_textp texts = nullptr;
  const int n = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < n; ++i) {
    // Compression values above zero mark the iTXt kinds; tEXt and zTXt have -1 and 0.
    out.texts.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].compression > 0 ? texts[i].itxt_length
                                                                                              : texts[i].text_length));
    out.textKinds.push_back(texts[i].compression);
  }
  png_uint_32 exifLength = 0;
  png_bytep exif = nullptr;
  // The bytes belong to libpng and go away with the info struct, hence the copy; the same holds
  // for the colour profile below.
  if (png_get_eXIf_1(png, info, &exifLength, &exif)) out.exif.assign(exif, exif + exifLength);
  out.phys = png_get_valid(png, info, PNG_INFO_pHYs) != 0;
  out.srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
  out.gama = png_get_valid(png, info, PNG_INFO_gAMA) != 0;
  out.chrm = png_get_valid(png, info, PNG_INFO_cHRM) != 0;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength))
    out.iccProfile.assign(profile, profile + profileLength);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// A file that cannot be opened or decoded is recorded as a test failure, and the result comes back
// without samples; the caller is not stopped.
DecodedPng readPng(const fs::path& path) {
  DecodedPng out;
  std::vector<Bytes> rows;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  const bool read = readWithLibpng(f, out, rows);
  std::fclose(f);
  if (!read) {
    ADD_FAILURE() << "libpng cannot read " << path;
    return out;
  }
  // The bytes 0x12 and 0x34 of a 16-bit sample become 0x1234, whatever the byte order of the host.
  for (const Bytes& r : rows)
    for (std::size_t i = 0; i < static_cast<std::size_t>(out.width) * out.channels; ++i)
      out.samples.push_back(out.bitDepth == 16 ? (r[2 * i] << 8 | r[2 * i + 1]) : r[i]);
  return out;
}

}  // namespace pipeline_test
