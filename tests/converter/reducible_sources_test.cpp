// SPDX-License-Identifier: Apache-2.0
// The sources that read a picture for a view: a reduced read gives the rows
// of the full read, every n-th row and column (TIFF, PNG), or libjpeg's own
// scaled decode (JPEG); 16-bit rows are the 16-bit reading's samples; a
// damaged TIFF is read again whole and its rows still match.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg_picture_source.h"
#include "picture_writers.h"
#include "pipeline_support.h"
#include "png_picture_source.h"
#include "png_support.h"
#include "tiff16.h"
#include "tiff_picture_source.h"

namespace pipeline_test {
namespace {

// Every row a source hands out, back to back.
struct ReadRows {
  std::uint32_t width = 0, height = 0;
  // When true, a pixel takes 6 bytes, three 16-bit samples in the machine's own byte order;
  // otherwise it takes 3. The helpers that build an expected picture leave it false, since they
  // make 8-bit rows only.
  bool sixteen = false;
  std::vector<unsigned char> bytes;
  std::string fault;
  int readings = 1;  // 2 when the source asked to be read again from the top
};

// Drives a source as a caller must: describe, hand out row pointers a few at a time, and begin
// again when told to. The cap on readings keeps a source that asks every time from looping for
// ever.
ReadRows readAll(ReducibleSource& source, std::uint32_t rowsPerCall = 5) {
  ReadRows out;
  for (int reading = 0; reading < 3; ++reading) {
    // Asked anew on each reading, because a restart may change the depth: a damaged 16-bit TIFF
    // comes back with 8-bit rows, and rows laid out for 6 bytes a pixel would then be wrong.
    const PictureDescription& d = source.description();
    out.width = d.width;
    out.height = d.height;
    out.sixteen = d.sixteenBitRows;
    const std::size_t rowBytes = (out.sixteen ? 6 : 3) * static_cast<std::size_t>(d.width);
    // Zeroes whatever an abandoned reading left, so that old rows cannot pass for rows of the new
    // one.
    out.bytes.assign(rowBytes * d.height, 0);
    bool again = false;
    for (std::uint32_t y = 0; y < d.height && !again; y += rowsPerCall) {
      // The last call asks only for what is left, or its pointers would run past the buffer: of 43
      // rows, the call at row 40 asks for 3.
      const std::uint32_t count = std::min(rowsPerCall, d.height - y);
      std::vector<unsigned char*> rows(count);
      for (std::uint32_t r = 0; r < count; ++r) rows[r] = out.bytes.data() + rowBytes * (y + r);
      RowsRead read = source.readRows(rows.data(), count);
      // Looked at before the fault: a wish to start over is no failure, and the rows read so far
      // are dropped.
      if (read.fromTheTop) {
        again = true;
        ++out.readings;
      } else if (!read.fault.empty()) {
        out.fault = read.fault;
        return out;
      }
    }
    if (!again) return out;
  }
  out.fault = "read again more than once";
  return out;
}

// Every step-th row and column of 8-bit rows.
ReadRows subsampled(const ReadRows& full, std::uint32_t step) {
  ReadRows out;
  // Rounded up, since column 0 is always kept: 61 columns at step 3 give (61 + 2) / 3 = 21, namely
  // 0, 3, ... 60. At step 61 one column is left.
  out.width = (full.width + step - 1) / step;
  out.height = (full.height + step - 1) / step;
  for (std::uint32_t y = 0; y < full.height; y += step)
    for (std::uint32_t x = 0; x < full.width; x += step) {
      const unsigned char* p = full.bytes.data() + 3 * (static_cast<std::size_t>(y) * full.width + x);
      out.bytes.insert(out.bytes.end(), p, p + 3);
    }
  return out;
}

// The descriptor goes straight into a source's open(), and no test closes it. A failed open hands
// on -1 unchecked.
int openForReading(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// The order matters: open, then choose the reduction, then read, and only then ask for the damage,
// which is met while rows are read. `sixteen` is a wish; the rows tell through their own flag
// whether it was granted. When the file does not open, `damage` is left untouched.
ReadRows readTiff(const fs::path& path, std::uint32_t step, bool sixteen = false, TiffDamage* damage = nullptr) {
  TiffPictureSource source;
  ReadRows out;
  out.fault = source.open(openForReading(path), path.string());
  if (!out.fault.empty()) return out;
  source.reduceBy(step, sixteen);
  out = readAll(source);
  if (damage != nullptr) *damage = source.damage();
  return out;
}

// Unlike the TIFF source, this one can also fail in reduceBy(), so a fault from either step comes
// back without any row being read.
ReadRows readPngFile(const fs::path& path, std::uint32_t step, bool sixteen = false) {
  PngPictureSource source;
  ReadRows out;
  out.fault = source.open(openForReading(path), 0);
  if (out.fault.empty()) out.fault = source.reduceBy(step, sixteen);
  return out.fault.empty() ? readAll(source) : out;
}

// A failed ASSERT leaves only this helper; the calling test goes on with its next step. The depth
// flag is not compared, so tests that care check it themselves.
void expectSameRows(const ReadRows& got, const ReadRows& expected) {
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(expected.fault, "");
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  ASSERT_EQ(got.bytes.size(), expected.bytes.size());
  // Needs the equal sizes asserted above, as mismatch is given no end for the second range. Equal
  // rows put `at` at the size itself.
  const std::size_t at =
      std::mismatch(got.bytes.begin(), got.bytes.end(), expected.bytes.begin()).first - got.bytes.begin();
  EXPECT_EQ(at, got.bytes.size()) << "first difference at byte " << at;
}

// Step 1 is no idle case: it reads the file a second time and must give the first reading's rows
// again.
constexpr std::uint32_t kSteps[] = {1, 2, 3, 7};

TEST(ReducibleSources, TiffStepsKeepEveryNthPixelOfTheFullRead) {
  ScratchDir dir;
  for (const NamedTiff& layout : tiffLayouts()) {
    SCOPED_TRACE(layout.name);
    const fs::path path = dir / (std::string(layout.name) + ".tif");
    writeTiff(path, layout.fixture);
    const ReadRows full = readTiff(path, 1);
    // The full read is libtiff's whole-image RGBA reader's picture (where
    // no unassociated alpha is taken as stored, as the converter takes it).
    const Picture reference = decodeTiffRgba(path);
    ASSERT_EQ(full.width, reference.width);
    ASSERT_EQ(full.height, reference.height);
    // Layouts with alpha are held to the reference by size alone; their reduced reads are still
    // compared with the full one.
    if (!layout.fixture.alpha) {
      ASSERT_EQ(std::memcmp(full.bytes.data(), reference.pixels.data(), full.bytes.size()), 0);
    }
    for (const std::uint32_t step : kSteps) {
      SCOPED_TRACE("step " + std::to_string(step));
      expectSameRows(readTiff(path, step), subsampled(full, step));
    }
  }
}

TEST(ReducibleSources, DamagedTiffIsReadAgainWholeAtEveryStep) {
  ScratchDir dir;
  TiffFixture fixture = tiffLayouts().front().fixture;  // LZW strips
  fixture.compression = COMPRESSION_LZW;
  const fs::path path = dir / "damaged.tif";
  writeTiff(path, fixture);
  spoilTiffStrip(path, 5);
  TiffDamage damage;
  const ReadRows full = readTiff(path, 1, false, &damage);
  // One reading that met the damage and one from the top that ran to the end.
  EXPECT_EQ(full.readings, 2);
  EXPECT_TRUE(damage.any());
  for (const std::uint32_t step : kSteps) {
    SCOPED_TRACE("step " + std::to_string(step));
    expectSameRows(readTiff(path, step), subsampled(full, step));
  }
}

// A 16-bit TIFF of samples that are no multiple of 257.
bool writeSixteenBitTiff(const fs::path& path, std::uint16_t samples, bool planar, bool tiled) {
  TiffPage page;
  page.width = 45;
  page.height = 150;  // several bands of strips, the last one short
  page.samples = samples;
  page.bits = 16;
  page.photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  page.planar = planar;
  page.writing.compression = COMPRESSION_LZW;
  // 150 rows make 21 strips of 7 and a last one of 3.
  page.writing.rowsPerStrip = 7;
  // Two tiles across and five down: the right ones hold 13 columns of picture, the bottom ones 22
  // rows, so padding that leaked into the rows would show.
  if (tiled) page.tileWidth = page.tileLength = 32;
  // At x = 1, y = 0, sample 0 this gives 1543, or 0x0607. A detour through 8 bits and back repeats
  // one byte, as in 0x0606, so a lost low byte cannot go unnoticed.
  page.paint = [](std::uint32_t x, std::uint32_t y, unsigned sample) {
    return (x * 1543u + y * 331u + sample * 9973u) % 65536u;
  };
  // The leading :: picks the global writer, which takes pages, and not the one that takes a
  // TiffFixture.
  return ::writeTiff(path.c_str(), {page});
}

TEST(ReducibleSources, SixteenBitTiffRowsAreTheWholeSixteenBitReading) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::uint16_t samples;
    bool planar, tiled;
  };
  for (const Case& c : {Case{"rgbStrips", 3, false, false}, Case{"planarStrips", 3, true, false},
                        Case{"planarTiles", 3, true, true}, Case{"grayTiles", 1, false, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string(c.name) + ".tif");
    ASSERT_TRUE(writeSixteenBitTiff(path, c.samples, c.planar, c.tiled));
    const ReadRows rows = readTiff(path, 1, true);
    ASSERT_EQ(rows.fault, "");
    ASSERT_TRUE(rows.sixteen);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Three samples a pixel even for the gray file, as both readings widen it to RGB.
    std::vector<std::uint16_t> whole(3 * static_cast<std::size_t>(rows.width) * rows.height);
    const bool read = readSixteenBitPicture(tif, rows.width, rows.height, whole.data());
    TIFFClose(tif);
    ASSERT_TRUE(read);
    ASSERT_EQ(rows.bytes.size(), 2 * whole.size());
    EXPECT_EQ(std::memcmp(rows.bytes.data(), whole.data(), rows.bytes.size()), 0);
    // Reduced, the same picture comes as 8-bit rows.
    const ReadRows reduced = readTiff(path, 2, true);
    EXPECT_FALSE(reduced.sixteen);
    // The yardstick is the 8-bit full read, not the 16-bit rows cut down here.
    expectSameRows(reduced, subsampled(readTiff(path, 1), 2));
  }
}

TEST(ReducibleSources, DamagedSixteenBitTiffIsSalvagedAtEightBits) {
  ScratchDir dir;
  const fs::path path = dir / "damaged16.tif";
  ASSERT_TRUE(writeSixteenBitTiff(path, 3, false, false));
  // Counted from 0, strip 12 holds rows 84 to 90, so the damage lies well inside the picture.
  spoilTiffStrip(path, 12);
  TiffDamage damage;
  const ReadRows rows = readTiff(path, 1, true, &damage);
  EXPECT_EQ(rows.readings, 2);
  EXPECT_FALSE(rows.sixteen);
  EXPECT_TRUE(damage.any());
  // The yardstick is the same damaged file read at 8 bits from the start: having tried 16 bits
  // first must leave no trace in the rows.
  expectSameRows(rows, readTiff(path, 1));
}

TEST(ReducibleSources, PngStepsKeepEveryNthPixelOfTheFullRead) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int colourType, bitDepth;
    bool interlaced;
  };
  for (const Case& c : {Case{"rgb8", 2, 8, false}, Case{"rgb16", 2, 16, false}, Case{"palette", 3, 8, false},
                        Case{"grayInterlaced", 0, 8, true}, Case{"rgbaInterlaced16", 6, 16, true}}) {
    SCOPED_TRACE(c.name);
    PngFixture fixture;
    // Both sides are prime, so of the steps below only 61 divides a side; it leaves a single
    // pixel.
    fixture.width = 61;
    fixture.height = 43;
    fixture.colourType = c.colourType;
    fixture.bitDepth = c.bitDepth;
    fixture.interlaced = c.interlaced;
    const fs::path path = dir / (std::string(c.name) + ".png");
    writePng(path, fixture);
    const ReadRows full = readPngFile(path, 1);
    for (const std::uint32_t step : {2u, 3u, 5u, 61u}) {
      SCOPED_TRACE("step " + std::to_string(step));
      expectSameRows(readPngFile(path, step), subsampled(full, step));
    }
  }
}

TEST(ReducibleSources, SixteenBitPngRowsAreTheStoredSamples) {
  ScratchDir dir;
  PngFixture fixture;
  fixture.bitDepth = 16;
  const fs::path path = dir / "deep.png";
  writePng(path, fixture);
  const ReadRows rows = readPngFile(path, 1, true);
  ASSERT_EQ(rows.fault, "");
  ASSERT_TRUE(rows.sixteen);
  const DecodedPng stored = readPng(path);
  ASSERT_EQ(stored.channels, 3);
  // Narrowed so that memory can be compared: a PNG stores the big end first, while the rows must
  // hold machine-order values.
  std::vector<std::uint16_t> samples(stored.samples.begin(), stored.samples.end());
  ASSERT_EQ(rows.bytes.size(), 2 * samples.size());
  EXPECT_EQ(std::memcmp(rows.bytes.data(), samples.data(), rows.bytes.size()), 0);
}

TEST(ReducibleSources, ReducedPngStillNoticesADamagedEnd) {
  ScratchDir dir;
  PngFixture fixture;
  fixture.width = 40;
  fixture.height = 30;
  const fs::path path = dir / "damaged_end.png";
  writePng(path, fixture);
  Bytes file = readFile(path);
  // The CRC of the last data chunk, just before IEND's 12 bytes.
  ASSERT_GT(file.size(), 16u);
  // Flipping all bits surely changes the byte, here the last of that CRC. At step 40 only the
  // first of the 30 rows is wanted, yet the source must read on to the end to notice.
  file[file.size() - 13] ^= 0xFF;
  writeFile(path, file);
  for (const std::uint32_t step : {1u, 4u, 40u}) {
    SCOPED_TRACE("step " + std::to_string(step));
    EXPECT_NE(readPngFile(path, step).fault, "");
  }
}

// libjpeg's own decode at eighths / 8, all rows asked for at once.
ReadRows libjpegScaled(const Bytes& file, int eighths) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, so this helper is only for files known
  // to decode.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Must come after the header is read, which sets the defaults, and before decompression starts.
  // It makes gray files give three bytes a pixel too.
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = static_cast<unsigned>(eighths);
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  ReadRows out;
  // Known only once decompression has started. libjpeg rounds up: 203 x 117 at one eighth is 26 x
  // 15.
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.bytes.resize(3 * static_cast<std::size_t>(out.width) * out.height);
  std::vector<JSAMPROW> rows(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.bytes.data() + 3 * static_cast<std::size_t>(out.width) * y;
  // One call may give fewer rows than asked for, so each goes on from the scanline reached.
  while (cinfo.output_scanline < cinfo.output_height)
    jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

TEST(ReducibleSources, JpegEighthsAreLibjpegsScaledDecode) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int lumaH, lumaV;
    bool grayscale;
  };
  for (const Case& c : {Case{"420", 2, 2, false}, Case{"422", 2, 1, false}, Case{"444", 1, 1, false},
                        Case{"gray", 1, 1, true}}) {
    SCOPED_TRACE(c.name);
    JpegFixture fixture;
    // Neither side is a multiple of 8 or 16, so the last blocks are partly outside the picture at
    // every sampling.
    fixture.width = 203;
    fixture.height = 117;
    fixture.lumaH = c.lumaH;
    fixture.lumaV = c.lumaV;
    fixture.grayscale = c.grayscale;
    const Bytes file = makeJpeg(fixture);
    const fs::path path = dir / (std::string(c.name) + ".jpg");
    writeFile(path, file);
    for (int eighths = 1; eighths <= 8; ++eighths) {
      SCOPED_TRACE("eighths " + std::to_string(eighths));
      JpegPictureSource source;
      ASSERT_EQ(source.open(openForReading(path), 1), "");
      EXPECT_EQ(source.description().storedWidth, 203u);
      ASSERT_EQ(source.reduceBy(eighths), "");
      // The source is read five rows a call, the reference asks for all at once: the batch size
      // must not show in the pixels.
      expectSameRows(readAll(source), libjpegScaled(file, eighths));
    }
  }
}

TEST(ReducibleSources, FaultsComeBackAsText) {
  ScratchDir dir;
  const fs::path path = dir / "not_a_picture";
  writeFile(path, Bytes(100, 'x'));
  TiffPictureSource tiff;
  EXPECT_EQ(tiff.open(openForReading(path), path.string()), "not a TIFF file that can be read");
  PngPictureSource png;
  EXPECT_NE(png.open(openForReading(path), 0), "");
  JpegPictureSource jpeg;
  EXPECT_NE(jpeg.open(openForReading(path), 1), "");
  // A JPEG cut short in its data: libjpeg warns and makes up the rest.
  JpegFixture fixture;
  fixture.width = 320;
  fixture.height = 240;
  Bytes file = makeJpeg(fixture);
  // Two thirds keep the headers whole, so opening and scaling still succeed and the loss is met
  // only in the data.
  file.resize(file.size() * 2 / 3);
  const fs::path cut = dir / "cut.jpg";
  writeFile(cut, file);
  JpegPictureSource source;
  ASSERT_EQ(source.open(openForReading(cut), 1), "");
  ASSERT_EQ(source.reduceBy(8), "");
  // The rows are of no interest, but they must be read before warned() can tell of the cut.
  readAll(source);
  EXPECT_TRUE(source.warned());
}

}  // namespace
}  // namespace pipeline_test
