// SPDX-License-Identifier: Apache-2.0
// Writes the fuzzers' seed corpora into a folder given on the command line:
// small JPEG and TIFF pictures made here with libjpeg and libtiff, the
// example parameter file, matrix/TRC ICC profiles of the kinds real ones are
// (gamma, tables, every parametric type, v2 and v4) and typical command lines; further image files
// named on the command line (real photos, broken files) are added to the
// JPEG or TIFF corpus by their first bytes. Every image seed starts with the
// harness's mode byte, once for each output format.
//
//   make_seeds OUTDIR [image files...]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include "icc_profiles.h"
#include "picture_writers.h"

namespace {

using Bytes = std::vector<unsigned char>;

void writeBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One seed per output format: mode bytes 0 (JPEG), 1 (BMP), 2 (TIFF), plus
// one with quality 75 and time stamps; `extraMode` is added to each (0x10:
// at 16 bits).
void writeImageSeeds(const std::string& dir, const std::string& name, const Bytes& image,
                     unsigned char extraMode = 0) {
  for (unsigned char mode : {0x00, 0x01, 0x02, 0x86}) {
    Bytes seed{static_cast<unsigned char>(mode | extraMode)};
    seed.insert(seed.end(), image.begin(), image.end());
    writeBytes(dir + "/" + name + "-" + std::to_string(mode), seed);
  }
}

// The start of a JPEG that carries `profile` in ICC_PROFILE APP2 markers of
// at most `chunk` profile bytes each, up to its first scan's marker.
Bytes jpegHeadCarrying(const std::vector<std::uint8_t>& profile, std::size_t chunk) {
  Bytes head{0xFF, 0xD8};
  const std::size_t count = (profile.size() + chunk - 1) / chunk;
  for (std::size_t i = 0; i < count && i < 255; ++i) {
    const std::size_t begin = i * chunk;
    const std::size_t bytes = std::min(chunk, profile.size() - begin);
    const std::size_t length = 2 + 14 + bytes;
    head.insert(head.end(), {0xFF, 0xE2, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)});
    const char signature[] = "ICC_PROFILE";
    head.insert(head.end(), signature, signature + sizeof signature);  // with its NUL
    head.push_back(static_cast<unsigned char>(i + 1));
    head.push_back(static_cast<unsigned char>(count));
    head.insert(head.end(), profile.begin() + static_cast<std::ptrdiff_t>(begin),
                profile.begin() + static_cast<std::ptrdiff_t>(begin + bytes));
  }
  head.insert(head.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
  return head;
}

struct JpegRecipe {
  unsigned width, height;
  int components;  // 1 or 3
  int lumaH, lumaV;
  bool progressive;
  bool exif;  // an Exif APP1 first, no JFIF
  bool comment;
  int restartInterval;
};

Bytes makeJpeg(const JpegRecipe& recipe) {
  JpegWriting writing;
  writing.quality = 80;
  writing.lumaH = recipe.lumaH;
  writing.lumaV = recipe.lumaV;
  writing.grayscale = recipe.components == 1;
  writing.jfifHeader = !recipe.exif;
  writing.configure = [&recipe](j_compress_ptr cinfo) {
    if (recipe.progressive) jpeg_simple_progression(cinfo);
    cinfo->restart_interval = static_cast<unsigned>(recipe.restartInterval);
  };
  if (recipe.exif) writing.markers.push_back({JPEG_APP0 + 1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}});
  if (recipe.comment) {
    const std::string text = "Tinctora seed";
    writing.markers.push_back({JPEG_COM, Bytes(text.begin(), text.end())});
    writing.markers.push_back({JPEG_APP0 + 2, Bytes(text.begin(), text.end())});
  }
  return jpegBytes(recipe.width, recipe.height,
                   [&recipe](std::uint32_t y, unsigned char* row) {
                     for (unsigned x = 0; x < recipe.width; ++x)
                       for (int c = 0; c < recipe.components; ++c)
                         row[x * recipe.components + c] = static_cast<JSAMPLE>(x * 37 + y * 11 + c * 80);
                   },
                   writing);
}

// A PNG chunk with its length and CRC.
void appendChunk(Bytes& png, const char* type, const Bytes& data) {
  const std::uint32_t length = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<unsigned char>(length >> s));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
  for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<unsigned char>(crc >> s));
}

struct PngRecipe {
  unsigned width, height;
  int depth, colourType;
  bool interlaced;
  bool chunks;  // a palette's tRNS, text, pHYs and an iCCP before the data, text after it
};

// A PNG whose rows (every Adam7 pass's, when interlaced) use filter 0 and
// hold a pattern of samples.
Bytes makePng(const PngRecipe& r) {
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  static const unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
  Bytes raw;
  const int passes = r.interlaced ? 7 : 1;
  for (int p = 0; p < passes; ++p) {
    const unsigned x0 = r.interlaced ? kPass[p][0] : 0, y0 = r.interlaced ? kPass[p][1] : 0;
    const unsigned dx = r.interlaced ? kPass[p][2] : 1, dy = r.interlaced ? kPass[p][3] : 1;
    const unsigned w = r.width > x0 ? (r.width - x0 + dx - 1) / dx : 0;
    const unsigned h = r.height > y0 ? (r.height - y0 + dy - 1) / dy : 0;
    if (w == 0 || h == 0) continue;
    const std::size_t rowBytes = (static_cast<std::size_t>(w) * kChannels[r.colourType] * r.depth + 7) / 8;
    for (unsigned y = 0; y < h; ++y) {
      raw.push_back(0);
      for (std::size_t i = 0; i < rowBytes; ++i) raw.push_back(static_cast<unsigned char>(i * 37 + y * 11 + p));
    }
  }
  uLongf size = compressBound(raw.size());
  Bytes idat(size);
  compress2(idat.data(), &size, raw.data(), raw.size(), 6);
  idat.resize(size);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  for (unsigned v : {r.width, r.height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<unsigned char>(v >> s));
  ihdr.insert(ihdr.end(), {static_cast<unsigned char>(r.depth), static_cast<unsigned char>(r.colourType), 0, 0,
                           static_cast<unsigned char>(r.interlaced ? 1 : 0)});
  appendChunk(png, "IHDR", ihdr);
  if (r.colourType == 3) {
    Bytes palette;
    for (unsigned i = 0; i < (1u << r.depth); ++i) palette.insert(palette.end(), {static_cast<unsigned char>(i * 7), static_cast<unsigned char>(i * 3), static_cast<unsigned char>(255 - i)});
    appendChunk(png, "PLTE", palette);
    if (r.chunks) appendChunk(png, "tRNS", {0, 128, 255});
  }
  if (r.chunks) {
    appendChunk(png, "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'l', 'a', 'k', 'e'});
    appendChunk(png, "pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1});
    appendChunk(png, "eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0});
    Bytes iccp = {'i', 'c', 'c', 0, 0};
    const Bytes profile(132, 0);
    uLongf packedSize = compressBound(profile.size());
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, profile.data(), profile.size(), 6);
    iccp.insert(iccp.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
    appendChunk(png, "iCCP", iccp);
  }
  appendChunk(png, "IDAT", idat);
  if (r.chunks) {
    // Text and eXIf chunks may follow the data too; the reader looks there.
    appendChunk(png, "iTXt", {'N', 'o', 't', 'e', 0, 0, 0, 'e', 'n', 0, 0, 'h', 'i'});
    Bytes ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes text(200, 'z');
    uLongf packedSize = compressBound(text.size());
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, text.data(), text.size(), 6);
    ztxt.insert(ztxt.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
    appendChunk(png, "zTXt", ztxt);
  }
  appendChunk(png, "IEND", {});
  return png;
}

struct TiffRecipe {
  unsigned width, height;
  int samples;  // 1 gray, 3 RGB, 4 RGBA
  bool planar;
  int compression;
  bool tiled;
  int orientation;
};

Bytes makeTiff(const std::string& scratch, const TiffRecipe& recipe) {
  TiffPage page;
  page.width = recipe.width;
  page.height = recipe.height;
  page.samples = static_cast<std::uint16_t>(recipe.samples);
  page.alphaSamples = recipe.samples == 4 ? 1 : 0;
  page.photometric = recipe.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  page.planar = recipe.planar;
  page.writing = {5, static_cast<std::uint16_t>(recipe.compression), static_cast<std::uint16_t>(recipe.orientation)};
  if (recipe.tiled) page.tileWidth = page.tileLength = 16;
  page.paint = [](std::uint32_t x, std::uint32_t y, unsigned s) { return (x * 29 + y * 13 + s * 70) & 255; };
  writeTiff(scratch.c_str(), {page});
  Bytes result = readBytes(scratch);
  std::remove(scratch.c_str());
  return result;
}

// A TIFF of deep samples, written with libtiff directly so that it may be
// of any bits per sample and sample format, in any layout; `shortStrip` cuts
// the last strip's byte count to a third.
struct DeepTiffRecipe {
  unsigned width, height;
  int samples;  // 1 gray, 3 RGB
  int bits;     // 16, 12 or 15
  int sampleFormat;
  bool planar, tiled;
  int compression;
  bool bigEndian;
  bool shortStrip;
};

Bytes makeDeepTiff(const std::string& scratch, const DeepTiffRecipe& r) {
  TIFF* tif = TIFFOpen(scratch.c_str(), r.bigEndian ? "wb" : "wl");
  if (tif == nullptr) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, r.sampleFormat);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, r.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, r.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, r.compression);
  if (r.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  }
  // The bytes of each strip, tile or plane as a counting pattern: for the
  // fuzzer's start only the layout matters.
  const bool ok = [&] {
    const tmsize_t size = r.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::uint32_t count = r.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (size <= 0) return false;
    Bytes block(static_cast<std::size_t>(size));
    for (std::uint32_t i = 0; i < count; ++i) {
      for (std::size_t b = 0; b < block.size(); ++b) block[b] = static_cast<unsigned char>(b * 37 + i * 11);
      const tmsize_t written = r.tiled ? TIFFWriteEncodedTile(tif, i, block.data(), size)
                                       : TIFFWriteEncodedStrip(tif, i, block.data(), size);
      if (written < 0) return false;
    }
    return true;
  }();
  TIFFClose(tif);
  if (ok && r.shortStrip) {
    const std::vector<std::uint32_t> counts = tiffTableEntries(scratch.c_str(), TIFFTAG_STRIPBYTECOUNTS);
    if (!counts.empty())
      setTiffTableEntry(scratch.c_str(), TIFFTAG_STRIPBYTECOUNTS, static_cast<std::uint32_t>(counts.size() - 1),
                        counts.back() / 3);
  }
  Bytes result = ok ? readBytes(scratch) : Bytes();
  std::remove(scratch.c_str());
  return result;
}

const char* const kParameterFile =
    "#example output space\n"
    "rXYZ sig\n0: 0.436066, 0.222488, 0.013916\n"
    "gXYZ sig\n0: 0.385147, 0.716873, 0.097076\n"
    "bXYZ sig\n0: 0.143066, 0.060608, 0.714096\n"
    "wtpt sig\n0: 0.977203, 0.999985, 0.875504\n"
    "gTRC sig\ngamma of 2.2\n"
    "bTRC sig\ngamma of 2.2\n"
    "rTRC sig\nNo. of elements: 4\n0: 0.0\n1: 0.2\n2: 0.5\n3: 1.0\n";

const char* const kCurveFile =
    "kTRC sig\nNo. of elements: 16\n0: 0.0\n3: 0.1\n8: -0.5\n15: 1.0\n16: 0.9\n"
    "rXYZ sig\n0: 1, 0, 0\ngXYZ sig\n0: 0, 1, 0\nbXYZ sig\n0: 0, 0, 1\nwtpt sig\n0: 1,1,1\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds OUTDIR [image files...]\n");
    return 2;
  }
  const std::string out = argv[1];
  for (const char* sub : {"", "/paramfile", "/iccprofile", "/arguments", "/jpeg", "/tiff", "/png", "/embedded"}) mkdir((out + sub).c_str(), 0777);

  // Profiles like the photographers' ones: Adobe RGB (gamma), sRGB
  // (parametric), ProPhoto-like v2 with a table, and the other parametric
  // types; each as input (mode 1) and output (mode 0), one with adjustments.
  {
    auto parametric = [](int type, std::vector<double> params) {
      IccCurveRecipe c;
      c.kind = IccCurveRecipe::Kind::Parametric;
      c.type = type;
      c.params = std::move(params);
      return c;
    };
    IccCurveRecipe table;
    table.kind = IccCurveRecipe::Kind::Table;
    for (int i = 0; i < 1024; ++i) table.table.push_back(static_cast<std::uint16_t>(65535.0 * (i / 1023.0) * (i / 1023.0)));
    IccCurveRecipe adobe;
    adobe.gamma = 563.0 / 256.0;
    std::vector<IccProfileRecipe> recipes(5);
    recipes[0].curves = {adobe, adobe, adobe};
    recipes[0].colorants = {{{0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}}};
    recipes[1].curves = {srgbCurve(), srgbCurve(), srgbCurve()};
    recipes[2].version = 2.1;
    recipes[2].curves = {table, table, table};
    recipes[2].colorants = {{{0.7977, 0.2880, 0.0}, {0.1352, 0.7119, 0.0}, {0.0313, 0.0001, 0.8249}}};
    recipes[3].curves = {parametric(0, {1.8}), parametric(1, {2.2, 1.1, -0.1}), parametric(2, {2.0, 1.0, 0.05, 0.01})};
    recipes[4].curves = {parametric(4, {2.4, 0.9, 0.1, 0.08, 0.04, 0.0, 0.0}), adobe, table};
    for (std::size_t r = 0; r < recipes.size(); ++r) {
      const std::vector<std::uint8_t> profile = makeIccProfile(recipes[r]);
      for (unsigned char mode : {0x00, 0x01, 0x2f}) {
        Bytes seed{mode};
        seed.insert(seed.end(), profile.begin(), profile.end());
        writeBytes(out + "/iccprofile/made" + std::to_string(r) + "-" + std::to_string(mode), seed);
      }
      writeBytes(out + "/embedded/made" + std::to_string(r), jpegHeadCarrying(profile, 65519));
      writeBytes(out + "/embedded/small-chunks" + std::to_string(r), jpegHeadCarrying(profile, 200));
    }
  }

  for (unsigned char mode : {0x00, 0x01, 0x0f}) {
    for (const auto& [name, text] : {std::pair{"example", kParameterFile}, std::pair{"curve", kCurveFile}}) {
      Bytes seed{mode};
      seed.insert(seed.end(), text, text + std::strlen(text));
      writeBytes(out + "/paramfile/" + name + "-" + std::to_string(mode), seed);
    }
  }

  const std::vector<std::vector<std::string>> commandLines = {
      {"-f_fixed", "-v3", "-a0", "a.jpg"},
      {"-sr1.25", "-e", "-a1", "/photos/DSC01.jpg"},
      {"-g1,2", "-gm0,8", "-pp1,5", "-q80", "-bs10", "x.tif", "y.tiff"},
      {"-p300,0,0", "-iin.txt", "-oout.txt"},
      {"-version"},
      {"-q-5", "-a2", "-fX", "C:\\photos.2001\\img", "*.jpg", "-x", "/", "-"},
  };
  int index = 0;
  for (const auto& args : commandLines) {
    Bytes seed;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) seed.push_back(0);
      seed.insert(seed.end(), args[i].begin(), args[i].end());
    }
    writeBytes(out + "/arguments/line" + std::to_string(index++), seed);
  }

  const JpegRecipe jpegs[] = {
      {8, 8, 3, 2, 2, false, true, false, 0},    {17, 9, 1, 1, 1, false, false, true, 0},
      {33, 20, 3, 1, 1, true, false, true, 0},   {40, 24, 3, 2, 1, false, true, true, 2},
      {1, 1, 3, 1, 2, false, false, false, 0},
  };
  index = 0;
  for (const JpegRecipe& recipe : jpegs) writeImageSeeds(out + "/jpeg", "made" + std::to_string(index++), makeJpeg(recipe));

  const TiffRecipe tiffs[] = {
      {8, 8, 3, false, COMPRESSION_NONE, false, ORIENTATION_TOPLEFT},
      {20, 7, 3, true, COMPRESSION_LZW, false, ORIENTATION_BOTLEFT},
      {18, 17, 1, false, COMPRESSION_PACKBITS, true, ORIENTATION_TOPLEFT},
      {5, 3, 4, false, COMPRESSION_ADOBE_DEFLATE, false, ORIENTATION_TOPLEFT},
  };
  index = 0;
  const std::string scratch = out + "/scratch.tif";
  for (const TiffRecipe& recipe : tiffs)
    writeImageSeeds(out + "/tiff", "made" + std::to_string(index++), makeTiff(scratch, recipe));

  // 16-bit TIFFs for the 16-bit reader, seeded at --depth 16, with the
  // layouts and the faults it must take or refuse.
  const DeepTiffRecipe deepTiffs[] = {
      {9, 7, 3, 16, SAMPLEFORMAT_UINT, false, false, COMPRESSION_NONE, false, false},
      {20, 18, 3, 16, SAMPLEFORMAT_UINT, false, true, COMPRESSION_ADOBE_DEFLATE, true, false},
      {10, 9, 3, 16, SAMPLEFORMAT_UINT, true, false, COMPRESSION_LZW, false, false},
      {8, 6, 1, 16, SAMPLEFORMAT_UINT, false, false, COMPRESSION_PACKBITS, true, false},
      {7, 5, 3, 12, SAMPLEFORMAT_UINT, false, false, COMPRESSION_NONE, false, false},
      {7, 5, 3, 15, SAMPLEFORMAT_UINT, false, false, COMPRESSION_NONE, true, false},
      {6, 6, 3, 16, SAMPLEFORMAT_IEEEFP, false, false, COMPRESSION_NONE, false, false},
      {6, 6, 3, 16, SAMPLEFORMAT_INT, false, false, COMPRESSION_NONE, false, false},
      {12, 12, 3, 16, SAMPLEFORMAT_UINT, false, false, COMPRESSION_NONE, false, true},
  };
  index = 0;
  for (const DeepTiffRecipe& recipe : deepTiffs) {
    const Bytes tiff = makeDeepTiff(scratch, recipe);
    if (!tiff.empty()) writeImageSeeds(out + "/tiff", "deep" + std::to_string(index), tiff, 0x10);
    ++index;
  }

  const PngRecipe pngs[] = {
      {9, 7, 8, 2, false, false},  {5, 6, 16, 6, false, true}, {11, 3, 1, 0, false, false},
      {10, 9, 4, 3, true, true},   {7, 7, 16, 4, true, false}, {6, 5, 8, 6, true, true},
  };
  index = 0;
  for (const PngRecipe& recipe : pngs) {
    const Bytes png = makePng(recipe);
    // Mode bit 0x20 makes the harness mend every CRC, so that changed bytes
    // reach the chunks' contents; seeds with and without it.
    for (unsigned char mode : {0x00, 0x01, 0x02, 0x03, 0x13, 0x23, 0x86}) {
      Bytes seed{mode};
      seed.insert(seed.end(), png.begin(), png.end());
      writeBytes(out + "/png/made" + std::to_string(index) + "-" + std::to_string(mode), seed);
    }
    ++index;
  }

  for (int i = 2; i < argc; ++i) {
    const Bytes image = readBytes(argv[i]);
    const bool isTiff = image.size() >= 2 && ((image[0] == 'I' && image[1] == 'I') || (image[0] == 'M' && image[1] == 'M'));
    std::string name = argv[i];
    name = name.substr(name.rfind('/') + 1);
    writeImageSeeds(out + (isTiff ? "/tiff" : "/jpeg"), name, image);
  }
  return 0;
}
