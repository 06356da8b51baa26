// SPDX-License-Identifier: Apache-2.0
#include "pipeline_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <tiffio.h>

#include "picture_writers.h"

namespace pipeline_test {

// Builds image files from a per-pixel colour function, runs the program on them and reads the
// results back for comparison. A fixture's colour function is wrapped into a row or sample
// callback, which the global JPEG and TIFF writers call while they encode. The readers turn JPEG,
// TIFF and BMP files into the same top-row-first picture, so outputs of different formats can be
// compared pixel by pixel. Problems with a file are recorded as test failures, and the reader then
// returns what it has so far. The expected colours come from the engine called in-process with its
// built-in spaces, which are set up on first use and kept in function-local statics.
Rgb8 gradient(std::uint32_t x, std::uint32_t y) {
  // The casts keep the low eight bits, so the colours wrap: (40, 10) gives red 290 - 256 = 34,
  // green 90 and blue 120 ^ 110 = 22.
  return {static_cast<unsigned char>(x * 7 + y), static_cast<unsigned char>(y * 5 + 40),
          static_cast<unsigned char>((x * 3) ^ (y * 11))};
}

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "tinctora-pipeline-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string, and afterwards pattern holds
  // the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the folder, and without them its entries could not
  // be removed. The error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // The directory iterator gives no fixed order, so sorting is what lets a test compare the list
  // with a literal one.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// A file that cannot be opened gives an empty string, which is what a run yields when the child
// stopped before creating its capture files.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

RunResult runTinctora(const std::vector<std::string>& args, const fs::path& cwd) {
  // The captured output goes to a folder of its own, so it does not show up among the entries of
  // cwd. Files rather than pipes also mean that a child with much output cannot block while the
  // parent sits in waitpid.
  ScratchDir capture;
  const fs::path outPath = capture / "stdout";
  const fs::path errPath = capture / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves with _exit, so that it neither flushes stdio buffers inherited from the
    // test process nor runs its exit handlers. 127 is the status a shell reports for a command it
    // cannot find.
    if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TINCTORA_EXE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. The strings belong to args and
    // live until the program image is replaced.
    argv.push_back(nullptr);
    execv(TINCTORA_EXE, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult result;
  // A child ended by a signal is reported as shells do it: SIGSEGV, signal 11, becomes 139.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators copy each byte as it is, whitespace included. A file that cannot be
  // opened gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

namespace {

// The rows of `pixel`: R, G, B, or the green value alone for a grayscale JPEG.
RowPainter painterOf(const PixelFunction& pixel, std::uint32_t width, bool grayscale = false) {
  // The pixel function is captured by reference, so the painter must not outlive it. The callers
  // here hand the painter straight to a writer while the function is still alive.
  return [&pixel, width, grayscale](std::uint32_t y, unsigned char* row) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb8 p = pixel(x, y);
      if (grayscale) {
        row[x] = p.g;
      } else {
        // Samples are interleaved, so pixel 5 fills bytes 15 to 17 of the row.
        row[3 * x] = p.r;
        row[3 * x + 1] = p.g;
        row[3 * x + 2] = p.b;
      }
    }
  };
}

}  // namespace

Bytes makeJpeg(const JpegFixture& f) {
  JpegWriting writing;
  writing.quality = f.quality;
  writing.lumaH = f.lumaH;
  writing.lumaV = f.lumaV;
  writing.grayscale = f.grayscale;
  writing.jfifHeader = f.jfif;
  for (const Segment& s : f.markers) writing.markers.push_back({s.code, s.data});
  writing.configure = f.configure;
  return jpegBytes(f.width, f.height, painterOf(f.pixel, f.width, f.grayscale), writing);
}

void writeRgbTiff(const fs::path& path, std::uint32_t width, std::uint32_t height, const PixelFunction& pixel) {
  TiffWriting writing;
  writing.rowsPerStrip = 4;
  // The leading :: is needed because this function hides the global writer of the same name.
  // ASSERT_TRUE returns from the enclosing function, which therefore has to be void.
  ASSERT_TRUE(::writeRgbTiff(path.c_str(), width, height, painterOf(pixel, width), writing));
}

namespace {

// Sample `s` of the fixture's pixel (x, y) as stored, widened to 16 bits.
unsigned tiffSample(const TiffFixture& f, std::uint32_t x, std::uint32_t y, unsigned s) {
  const Rgb8 p = f.pixel(x, y);
  unsigned value = 0;
  // A palette picture ignores the colour function and stores an index that varies with the
  // position. Gray takes the green value as sample 0, and the sample after the colours is alpha.
  if (f.photometric == PHOTOMETRIC_PALETTE)
    value = (x + 3 * y) & 255;
  else if (f.photometric == PHOTOMETRIC_MINISBLACK)
    value = s == 0 ? p.g : (x * 5 + y) & 255;
  else
    value = s == 0 ? p.r : s == 1 ? p.g : s == 2 ? p.b : (x * 5 + y) & 255;
  // The 8-bit value becomes the high byte and a position pattern the low one, so 16-bit samples
  // carry detail that 8-bit ones lack. With gradient, red at (2, 3) is 17 and the low byte 23,
  // giving 4375; shifting right by 8 returns 17.
  return value << 8 | ((x * 7 + y * 3) & 255);
}

}  // namespace

void writeTiff(const fs::path& path, const TiffFixture& f) {
  TiffPage page;
  page.width = f.width;
  page.height = f.height;
  page.alphaSamples = f.alpha ? 1 : 0;
  // RGB with alpha has four samples, gray with alpha two, and a palette picture without alpha just
  // its index.
  page.samples = static_cast<std::uint16_t>((f.photometric == PHOTOMETRIC_RGB ? 3 : 1) + page.alphaSamples);
  page.bits = f.bits;
  page.photometric = f.photometric;
  page.planar = f.planar;
  page.writing = {f.rowsPerStrip, f.compression, f.orientation};
  page.tileWidth = f.tileWidth;
  page.tileLength = f.tileLength;
  // libtiff copies 2^bits entries from each of the three curves.
  if (f.photometric == PHOTOMETRIC_PALETTE) {
    page.colorMap.resize(3 * 256);
    // Multiplying by 97, an odd number, modulo 256 gives each index its own level, and 257 widens
    // it to 16 bits: entry 1 is 97 * 257 = 24929. The pattern repeats every 256 entries, so the
    // three curves are equal.
    for (unsigned i = 0; i < page.colorMap.size(); ++i)
      page.colorMap[i] = static_cast<std::uint16_t>((i * 97 % 256) * 257);
  }
  // Tiles past the picture's edges are left black.
  page.paint = [&f](std::uint32_t x, std::uint32_t y, unsigned s) {
    // In the 90 x 203 layout with 32 x 48 tiles, the last tile column covers x up to 95 and the
    // last tile row y up to 239.
    if (x >= f.width || y >= f.height) return 0u;
    const unsigned value = tiffSample(f, x, y, s);
    return f.bits == 16 ? value : value >> 8;
  };
  ASSERT_TRUE(::writeTiff(path.c_str(), {page}));
}

const std::vector<NamedTiff>& tiffLayouts() {
  // Starts each layout from the same base fixture and applies one change, so an entry in the list
  // states just what sets it apart.
  auto with = [](auto change) {
    TiffFixture f;
    f.width = 90;
    f.height = 203;  // several bands and chunks, the last ones short
    // Red and green weigh x and y differently, so a flipped or transposed picture does not match:
    // (1, 0) has red 3, (0, 1) has red 1.
    f.pixel = [](std::uint32_t x, std::uint32_t y) {
      return Rgb8{static_cast<unsigned char>(x * 3 + y), static_cast<unsigned char>(y * 5 + (x >> 2)),
                  static_cast<unsigned char>((x ^ y) * 7)};
    };
    change(f);
    return f;
  };
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<NamedTiff> layouts = {
      {"lzwStrips", with([](TiffFixture& f) { f.compression = COMPRESSION_LZW; })},
      {"deflateOneStrip", with([](TiffFixture& f) { f.compression = COMPRESSION_ADOBE_DEFLATE; f.rowsPerStrip = 203; })},
      {"packBitsRowStrips", with([](TiffFixture& f) { f.compression = COMPRESSION_PACKBITS; f.rowsPerStrip = 1; })},
      {"stripsOf100Rows", with([](TiffFixture& f) { f.compression = COMPRESSION_LZW; f.rowsPerStrip = 100; })},
      {"tiles", with([](TiffFixture& f) { f.tileWidth = 32; f.tileLength = 48; })},
      {"tilesPlanarLzw", with([](TiffFixture& f) { f.tileWidth = 16; f.tileLength = 16; f.planar = true; f.compression = COMPRESSION_LZW; })},
      {"planarStrips", with([](TiffFixture& f) { f.planar = true; })},
      {"orientation2", with([](TiffFixture& f) { f.orientation = ORIENTATION_TOPRIGHT; })},
      {"orientation3", with([](TiffFixture& f) { f.orientation = ORIENTATION_BOTRIGHT; })},
      {"orientation4", with([](TiffFixture& f) { f.orientation = ORIENTATION_BOTLEFT; f.compression = COMPRESSION_LZW; })},
      {"orientation5", with([](TiffFixture& f) { f.orientation = ORIENTATION_LEFTTOP; })},
      {"orientation6", with([](TiffFixture& f) { f.orientation = ORIENTATION_RIGHTTOP; })},
      {"orientation7", with([](TiffFixture& f) { f.orientation = ORIENTATION_RIGHTBOT; })},
      {"orientation8", with([](TiffFixture& f) { f.orientation = ORIENTATION_LEFTBOT; f.tileWidth = 16; f.tileLength = 32; })},
      {"alpha", with([](TiffFixture& f) { f.alpha = true; })},
      {"alpha16BitPlanar", with([](TiffFixture& f) { f.alpha = true; f.bits = 16; f.planar = true; })},
      {"rgb16Bit", with([](TiffFixture& f) { f.bits = 16; f.compression = COMPRESSION_LZW; })},
      {"palette", with([](TiffFixture& f) { f.photometric = PHOTOMETRIC_PALETTE; })},
      {"gray", with([](TiffFixture& f) { f.photometric = PHOTOMETRIC_MINISBLACK; })},
      {"grayAlpha16Bit", with([](TiffFixture& f) { f.photometric = PHOTOMETRIC_MINISBLACK; f.alpha = true; f.bits = 16; })},
      {"onePixel", with([](TiffFixture& f) { f.width = f.height = 1; f.compression = COMPRESSION_LZW; })},
  };
  return layouts;
}

// Finds the strip through libtiff, then patches the file as plain bytes, leaving its size and
// directory as they were. The strip must exist and be compressed: in an uncompressed one, 0xFF
// bytes are ordinary samples.
void spoilTiffStrip(const fs::path& path, std::uint32_t strip) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint64_t* offsets = nullptr;
  std::uint64_t* counts = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  // Both arrays belong to the open TIFF handle, so the two values are copied out before TIFFClose
  // frees them.
  const std::uint64_t offset = offsets[strip], count = counts[strip];
  TIFFClose(tif);
  Bytes file = readFile(path);
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(offset), file.begin() + static_cast<std::ptrdiff_t>(offset + count), 0xFF);
  writeFile(path, file);
}

// Values are row * 8 + column: position 2 maps to 8, the first column of the second row.
const int kZigzagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const unsigned kStdLuminanceTable[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const unsigned kStdChrominanceTable[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                           24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

std::vector<unsigned> scaledTable(const unsigned* base, int quality) {
  // The quality must lie in 1 to 100, as 0 would divide by zero. Quality 75 gives scale 50,
  // turning 16 into (800 + 50) / 100 = 8; quality 100 gives scale 0, and the clamp lifts each
  // entry to 1.
  const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<unsigned> table(64);
  for (int i = 0; i < 64; ++i) table[i] = static_cast<unsigned>(std::clamp((base[i] * scale + 50) / 100, 1L, 255L));
  return table;
}

JpegLayout parseJpeg(const Bytes& f) {
  JpegLayout layout;
  if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) {
    ADD_FAILURE() << "not a JPEG file";
    return layout;
  }
  std::size_t pos = 2;
  while (pos + 4 <= f.size()) {
    if (f[pos] != 0xFF) {
      ADD_FAILURE() << "segment expected at offset " << pos;
      return layout;
    }
    const int code = f[pos + 1];
    // The big-endian length counts its own two bytes but not the marker: 67 means 65 data bytes,
    // enough for one 8-bit quantisation table with its leading byte.
    const std::size_t length = (static_cast<std::size_t>(f[pos + 2]) << 8) | f[pos + 3];
    // A length below 2 would make the subtraction for n wrap around, and one past the end would
    // read outside the file.
    if (length < 2 || pos + 2 + length > f.size()) {
      ADD_FAILURE() << "bad segment length at offset " << pos;
      return layout;
    }
    // Recorded before the code is examined, so the scan marker that ends the walk is in the list
    // too.
    layout.order.push_back(code);
    const unsigned char* d = f.data() + pos + 4;
    const std::size_t n = length - 2;
    if (code == 0xFE || (code >= 0xE0 && code <= 0xEF)) {
      layout.appAndCom.push_back({code, Bytes(d, d + n)});
    } else if (code == 0xDB) {
      // One segment may hold several tables, so the loop goes on until the data is used up. The
      // leading byte 0x01 means 8-bit values for slot 1, and 0x10 means 16-bit values for slot 0.
      for (std::size_t i = 0; i < n;) {
        const int precision = d[i] >> 4;
        const int slot = d[i] & 15;
        ++i;
        std::vector<unsigned> values(64);
        for (int k = 0; k < 64; ++k) {
          values[kZigzagToNatural[k]] = precision ? (d[i] << 8 | d[i + 1]) : d[i];
          i += precision ? 2 : 1;
        }
        layout.tables.at(slot) = values;
      }
    } else if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      // C4, C8 and CC lie in the range of frame headers but are none. In a frame header, byte 5 is
      // the component count, followed by three bytes for each: id, sampling factors, table.
      // Factors of 0x22 mean 2 across and 2 down.
      for (int c = 0; c < d[5]; ++c) {
        const unsigned char* comp = d + 6 + 3 * c;
        layout.components.push_back({comp[0], comp[1] >> 4, comp[1] & 15, comp[2]});
      }
    } else if (code == 0xDA) {
      // Leaves the loop, because entropy-coded data follows the scan header and cannot be walked
      // as segments.
      break;
    }
    pos += 2 + length;
  }
  return layout;
}

Picture decodeJpeg(const fs::path& path) {
  Picture picture;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return picture;
  }
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after jpeg_read_header, which sets the default, and before jpeg_start_decompress,
  // which acts on it. Grayscale files are expanded too, so a row is three bytes per pixel in
  // either case.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  picture.width = cinfo.output_width;
  picture.height = cinfo.output_height;
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  std::vector<unsigned char> row(static_cast<std::size_t>(picture.width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row number is taken first.
    const std::uint32_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (std::uint32_t x = 0; x < picture.width; ++x)
      picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return picture;
}

Picture decodeTiffRgba(const fs::path& path) {
  Picture picture;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return picture;
  }
  // TIFFGetField is variadic and its argument types go unchecked; both tags write 32-bit values,
  // which the picture's fields match.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &picture.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &picture.height);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(picture.width) * picture.height);
  // The last argument, 0, lets libtiff carry on after a read error. EXPECT is used because ASSERT
  // cannot return from a function with a result.
  EXPECT_EQ(TIFFReadRGBAImage(tif, picture.width, picture.height, raster.data(), 0), 1);
  TIFFClose(tif);
  picture.pixels.resize(raster.size());
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      // The raster's first row is the picture's bottom row.
      const std::uint32_t word = raster[static_cast<std::size_t>(picture.height - 1 - y) * picture.width + x];
      picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = {
          static_cast<unsigned char>(TIFFGetR(word)), static_cast<unsigned char>(TIFFGetG(word)),
          static_cast<unsigned char>(TIFFGetB(word))};
    }
  }
  return picture;
}

namespace {
std::uint32_t le32(const Bytes& b, std::size_t at) {
  // The top byte is cast before shifting, as a value of 128 or more would otherwise move into the
  // sign bit of int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
}  // namespace

Picture readBmp(const fs::path& path) {
  Picture picture;
  const Bytes b = readFile(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
    ADD_FAILURE() << path << " is not a BMP file";
    return picture;
  }
  picture.width = le32(b, 18);
  picture.height = le32(b, 22);
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 18 / 4 * 4 =
  // 16.
  const std::size_t stride = (3 * static_cast<std::size_t>(picture.width) + 3) / 4 * 4;
  EXPECT_EQ(le32(b, 10), 54u);
  EXPECT_EQ(b[28], 24);
  EXPECT_EQ(b.size(), 54 + stride * picture.height);
  EXPECT_EQ(le32(b, 2), b.size());
  // The EXPECT above does not stop the function, so this return keeps the loops from reading past
  // the data. The picture then has its dimensions but no pixels.
  if (b.size() != 54 + stride * picture.height) return picture;
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    // Rows are stored bottom first: with height 3, row 0 is the third one stored. Within a row the
    // bytes run blue, green, red, hence the reversed indices.
    const unsigned char* row = b.data() + 54 + (picture.height - 1 - y) * stride;
    for (std::uint32_t x = 0; x < picture.width; ++x)
      picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
  return picture;
}

// Tests for the jpeg subfolder rather than the root, so a data folder without it counts as absent.
bool haveTestData() { return fs::is_directory(fs::path(TINCTORA_TESTDATA_DIR) / "jpeg"); }

fs::path testData(const std::string& relative) { return fs::path(TINCTORA_TESTDATA_DIR) / relative; }

}  // namespace pipeline_test

#include "convert16.h"
#include "tinctora.h"

namespace pipeline_test {

namespace {
struct BuiltInSpaces {
  ColorSpace in;
  ColorSpace out;
  // Changes just the verbosity and leaves the other settings at their defaults; setUpParameters
  // then fills in both spaces.
  BuiltInSpaces() {
    EngineSettings settings;
    settings.verbosity = 0;
    setUpParameters(settings, standardEngineMessages(), in, out);
  }
};
}  // namespace

const Converter16& builtInConverter16() {
  // Declared before the converter that is built from it, and static as well, so it is destroyed
  // after the converter.
  static const BuiltInSpaces spaces;
  static const Converter16 converter(spaces.in, spaces.out, 0.0);
  return converter;
}

Rgb8 convertWithBuiltInSpaces(Rgb8 in) {
  static const BuiltInSpaces spaces;
  Rgb8 out{};
  // The pointers refer to the by-value parameter, so the caller's pixel stays untouched whatever
  // the call does.
  convertColorSpace(spaces.in, spaces.out, 0.0, &in.r, &in.g, &in.b, &out.r, &out.g, &out.b);
  return out;
}

Picture convertWithBuiltInSpaces(const Picture& in) {
  // The copy brings the dimensions along, and each pixel is then replaced in place; an empty
  // picture comes back empty.
  Picture out = in;
  for (Rgb8& p : out.pixels) p = convertWithBuiltInSpaces(p);
  return out;
}

}  // namespace pipeline_test
