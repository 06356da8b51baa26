// SPDX-License-Identifier: Apache-2.0
// Damaged TIFFs, as a disk or a transfer damages them: what could not be
// read comes out black (never another strip's or tile's pixels), libtiff's
// messages and a line of our own say so, and the file counts as failed
// while its output is still written. Samples that are not unsigned integers
// are refused.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "held_messages.h"
#include "picture_writers.h"
#include "pipeline_support.h"
#include "tiff_damage.h"

namespace {

using namespace pipeline_test;

enum class Damage {
  OffsetPastEnd,   // the 4th strip's or tile's offset far past the end of the file
  HalfByteCounts,  // every byte count half of what the rows need
  PlanesMissing,   // separate planes; the tables name only 2 of the 3
  ShortLast,       // the last strip or tile runs past the end of the file (a cut-off transfer)
  ZeroOffset,      // the 3rd strip's or tile's offset 0
};

constexpr std::uint32_t kWidth = 64, kHeight = 48;
constexpr std::uint32_t kRowsPerStrip = 8, kTile = 16;  // 6 strips, or 4 x 3 tiles

struct DamageCase {
  const char* name;
  Damage damage;
  bool tiles;
  std::uint16_t bits;
  const char* message;  // said by libtiff, or by us where libtiff is silent
  const char* counted;  // the end of the warning line
};

std::string caseName(const testing::TestParamInfo<DamageCase>& info) { return info.param.name; }

const std::vector<DamageCase>& damageCases() {
  static const std::vector<DamageCase> cases = [] {
    struct Kind {
      const char* name;
      Damage damage;
      const char* stripMessage;
      const char* tileMessage;
      const char* stripsCounted;
      const char* tilesCounted;
    };
    const Kind kinds[] = {
        {"OffsetPastEnd", Damage::OffsetPastEnd, "TIFFFillStrip: Read error on strip 3",
         "Tile 3 cannot be read: its data (", "1 of 6 strips could not be read and is black",
         "1 of 12 tiles could not be read and is black"},
        {"HalfByteCounts", Damage::HalfByteCounts, "DumpModeDecode: Not enough data for scanline 0",
         "Invalid tile byte count for tile 0", "6 of 6 strips could not be read and are black",
         "12 of 12 tiles could not be read and are black"},
        {"PlanesMissing", Damage::PlanesMissing, "TIFFFillStrip: Invalid strip byte count 0, strip 12",
         "TIFFFillTile: 0: Invalid tile byte count, tile 24", "6 of 6 strips could not be read and are black",
         "12 of 12 tiles could not be read and are black"},
        {"ShortLast", Damage::ShortLast, "TIFFFillStrip: Read error on strip 5",
         "Tile 11 cannot be read: its data (", "1 of 6 strips could not be read and is black",
         "1 of 12 tiles could not be read and is black"},
        {"ZeroOffset", Damage::ZeroOffset, "Strip 2 has no data: its offset is 0",
         "Tile 2 has no data: its offset is 0", "1 of 6 strips could not be read and is black",
         "1 of 12 tiles could not be read and is black"},
    };
    std::vector<DamageCase> all;
    static std::vector<std::string> names;  // the cases point into it
    names.reserve(std::size(kinds) * 4);
    for (const Kind& kind : kinds)
      for (bool tiles : {false, true})
        for (std::uint16_t bits : {8, 16}) {
          names.push_back(std::string(kind.name) + (tiles ? "Tiles" : "Strips") + std::to_string(bits));
          all.push_back({names.back().c_str(), kind.damage, tiles, bits, tiles ? kind.tileMessage : kind.stripMessage,
                         tiles ? kind.tilesCounted : kind.stripsCounted});
        }
    return all;
  }();
  return cases;
}

// Strips or tiles (by index in one plane) that the damage makes unreadable.
std::set<std::uint32_t> unreadableChunks(const DamageCase& c) {
  const std::uint32_t chunks = c.tiles ? (kWidth / kTile) * (kHeight / kTile) : kHeight / kRowsPerStrip;
  switch (c.damage) {
    case Damage::OffsetPastEnd:
      return {3};
    case Damage::ZeroOffset:
      return {2};
    case Damage::ShortLast:
      return {chunks - 1};
    default: {
      std::set<std::uint32_t> all;
      for (std::uint32_t i = 0; i < chunks; ++i) all.insert(i);
      return all;
    }
  }
}

bool inChunk(const DamageCase& c, const std::set<std::uint32_t>& chunks, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t index = c.tiles ? (y / kTile) * (kWidth / kTile) + x / kTile : y / kRowsPerStrip;
  return chunks.count(index) != 0;
}

// The case's picture; `blackened` paints the chunks the damage makes
// unreadable black: what a salvaged file must look like.
void writeCasePicture(const fs::path& path, const DamageCase& c, bool blackened, std::uint16_t orientation = 1) {
  const std::set<std::uint32_t> black = blackened ? unreadableChunks(c) : std::set<std::uint32_t>{};
  TiffPage page;
  page.width = kWidth;
  page.height = kHeight;
  page.bits = c.bits;
  page.planar = c.damage == Damage::PlanesMissing;
  page.writing.rowsPerStrip = kRowsPerStrip;
  page.writing.orientation = orientation;
  if (c.tiles) page.tileWidth = page.tileLength = kTile;
  page.paint = [&c, black](std::uint32_t x, std::uint32_t y, unsigned s) -> unsigned {
    if (x >= kWidth || y >= kHeight || inChunk(c, black, x, y)) return 0;
    const unsigned v = (x * 4 + y * 5 + s * 70 + 30) & 255;
    return c.bits == 16 ? v * 257 + (x & 1) : v;
  };
  ASSERT_TRUE(writeTiff(path.c_str(), {page}));
}

void damage(const fs::path& path, const DamageCase& c) {
  const std::uint16_t offsets = c.tiles ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
  const std::uint16_t counts = c.tiles ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
  const std::vector<std::uint32_t> count = tiffTableEntries(path.c_str(), counts);
  ASSERT_FALSE(count.empty());
  const auto size = static_cast<std::uint32_t>(fs::file_size(path));
  const auto n = static_cast<std::uint32_t>(count.size());
  switch (c.damage) {
    case Damage::OffsetPastEnd:
      ASSERT_TRUE(setTiffTableEntry(path.c_str(), offsets, 3, size + 1000000));
      break;
    case Damage::HalfByteCounts:
      for (std::uint32_t i = 0; i < n; ++i) ASSERT_TRUE(setTiffTableEntry(path.c_str(), counts, i, count[i] / 2));
      break;
    case Damage::PlanesMissing:
      ASSERT_TRUE(shortenTiffTable(path.c_str(), offsets, n * 2 / 3));
      ASSERT_TRUE(shortenTiffTable(path.c_str(), counts, n * 2 / 3));
      break;
    case Damage::ShortLast:
      ASSERT_TRUE(setTiffTableEntry(path.c_str(), offsets, n - 1, size - count[n - 1] / 2));
      break;
    case Damage::ZeroOffset:
      ASSERT_TRUE(setTiffTableEntry(path.c_str(), offsets, 2, 0));
      break;
  }
}

// ------------------------------------------------------------ the reader

// The picture through readTiffSalvaging, turned top row first.
Picture readSalvaging(const fs::path& path, TiffDamage& damage, std::vector<std::string>& said) {
  Picture picture;
  TiffMessages messages;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  TIFF* tif = fd >= 0 ? openTiff(fd, path.c_str(), "r", messages) : nullptr;
  if (tif == nullptr) {
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "cannot open " << path;
    return picture;
  }
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &picture.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &picture.height);
  std::vector<std::uint32_t> raster(std::size_t{picture.width} * picture.height, 0x12345678u);
  HeldTiffMessages held;
  {
    const TiffMessageHold hold(messages, held);
    EXPECT_TRUE(readTiffSalvaging(tif, picture.width, picture.height, raster.data(), held, damage));
  }
  TIFFClose(tif);
  for (const HeldTiffMessage& m : held.messages) said.push_back(m.module + ": " + m.text);
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint32_t w = raster[std::size_t{picture.height - 1 - y} * picture.width + x];
      picture.pixels.push_back({static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                static_cast<unsigned char>(w >> 16)});
    }
  return picture;
}

class TiffDamageReading : public testing::TestWithParam<DamageCase> {};

// Black exactly where the file cannot be read, in every orientation (the
// reader turns each strip or tile on its own), and the other pixels those
// of the whole-image reader.
TEST_P(TiffDamageReading, BlackWhereUnreadableElseTheWholeImageReadersPixels) {
  const DamageCase& c = GetParam();
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    ScratchDir dir;
    writeCasePicture(dir / "expected.tif", c, true, orientation);
    writeCasePicture(dir / "damaged.tif", c, false, orientation);
    damage(dir / "damaged.tif", c);
    TiffDamage found;
    std::vector<std::string> said;
    const Picture salvaged = readSalvaging(dir / "damaged.tif", found, said);
    const Picture expected = decodeTiffRgba(dir / "expected.tif");
    EXPECT_TRUE(salvaged.pixels == expected.pixels);
    EXPECT_EQ(found.counted(), c.counted);
    std::string all;
    for (const std::string& line : said) all += line + "\n";
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffDamageReading, testing::ValuesIn(damageCases()), caseName);

TEST(TiffDamageReading, SoundFilesOfEveryLayoutReadAsTheWholeImageReaderReadsThem) {
  for (const NamedTiff& layout : tiffLayouts()) {
    SCOPED_TRACE(layout.name);
    ScratchDir dir;
    writeTiff(dir / "in.tif", layout.fixture);
    TiffDamage found;
    std::vector<std::string> said;
    const Picture salvaged = readSalvaging(dir / "in.tif", found, said);
    EXPECT_TRUE(salvaged.pixels == decodeTiffRgba(dir / "in.tif").pixels);
    EXPECT_FALSE(found.any());
    EXPECT_TRUE(said.empty());
  }
}

// ------------------------------------------------------------ the program

// What a clean conversion of `tif` to BMP gives when it is read at 8 bits,
// as every damaged picture is (a 16-bit one too: only the 8-bit reading
// salvages).
Picture convertedCleanly(const fs::path& tif) { return convertWithBuiltInSpaces(decodeTiffRgba(tif)); }

void expectSalvaged(const DamageCase& c, const std::string& name, const RunResult& run, const Picture& expected,
                    const fs::path& output) {
  SCOPED_TRACE(name);
  const std::string line = name + ": " + c.counted + " in the output - written from a damaged input\n";
  const std::size_t said = run.err.find(c.message);
  const std::size_t warned = run.err.find(line);
  EXPECT_NE(said, std::string::npos) << run.err;
  ASSERT_NE(warned, std::string::npos) << run.err;
  EXPECT_LT(said, warned) << "libtiff's messages come first";
  EXPECT_EQ(run.err.find(" - skipped"), std::string::npos) << "the output is written";
  ASSERT_TRUE(fs::exists(output));
  EXPECT_TRUE(readBmp(output).pixels == expected.pixels);
}

class TiffDamageRun : public testing::TestWithParam<DamageCase> {};

TEST_P(TiffDamageRun, SalvagedOutputWrittenFileCountedAsFailed) {
  const DamageCase& c = GetParam();
  ScratchDir dir;
  writeCasePicture(dir / "expected.tif", c, true);
  const Picture expected = convertedCleanly(dir / "expected.tif");
  writeCasePicture(dir / "in.tif", c, false);
  damage(dir / "in.tif", c);
  for (const char* plain : {"0", "1"}) {  // the band pipeline and the whole-image one
    SCOPED_TRACE(plain);
    setenv("TINCTORA_PLAIN_PIPELINE", plain, 1);
    fs::remove(dir / "in_fixed.bmp");
    const RunResult run = runTinctora({"-a1", "in.tif"}, dir.path());
    unsetenv("TINCTORA_PLAIN_PIPELINE");
    EXPECT_EQ(run.status, 1);
    expectSalvaged(c, "in.tif", run, expected, dir / "in_fixed.bmp");
    EXPECT_NE(run.err.find("\n1 of 1 files failed\n  in.tif\n"), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffDamageRun, testing::ValuesIn(damageCases()), caseName);

// Every case in one batch, among sound files, with the helper threads
// making files ahead: the same outputs, messages and failed list.
TEST(TiffDamageRun, InABatchMadeAheadOnHelperThreads) {
  ScratchDir dir;
  std::vector<std::string> args{"-a1"};
  std::vector<std::string> failed;
  std::vector<Picture> expected;
  writeRgbTiff(dir / "sound0.tif", 40, 30, gradient);
  args.push_back("sound0.tif");
  for (const DamageCase& c : damageCases()) {
    const std::string name = std::string(c.name) + ".tif";
    writeCasePicture(dir / ("expected_" + name), c, true);
    expected.push_back(convertedCleanly(dir / ("expected_" + name)));
    writeCasePicture(dir / name, c, false);
    damage(dir / name, c);
    args.push_back(name);
    failed.push_back(name);
  }
  writeRgbTiff(dir / "sound1.tif", 40, 30, gradient);
  args.push_back("sound1.tif");

  const RunResult run = runTinctora(args, dir.path());
  EXPECT_EQ(run.status, 1);
  for (std::size_t i = 0; i < damageCases().size(); ++i) {
    const DamageCase& c = damageCases()[i];
    const std::string stem = c.name;
    expectSalvaged(c, stem + ".tif", run, expected[i], dir / (stem + "_fixed.bmp"));
  }
  std::string list = "\n" + std::to_string(failed.size()) + " of " + std::to_string(args.size() - 1) + " files failed\n";
  for (const std::string& name : failed) list += "  " + name + "\n";
  EXPECT_NE(run.err.find(list), std::string::npos) << run.err;
  for (const char* sound : {"sound0", "sound1"})
    EXPECT_TRUE(readBmp(dir / (std::string(sound) + "_fixed.bmp")).pixels ==
                convertWithBuiltInSpaces(decodeTiffRgba(dir / (std::string(sound) + ".tif"))).pixels);
}

// ------------------------------------------------------------ sample formats

struct SampleFormatCase {
  std::uint16_t format, bits;
  const char* reason;
};

TEST(TiffSampleFormat, OnlyUnsignedIntegerSamplesAreConverted) {
  const SampleFormatCase cases[] = {
      {SAMPLEFORMAT_INT, 8, "its 8-bit samples are signed integers (SampleFormat 2)"},
      {SAMPLEFORMAT_INT, 16, "its 16-bit samples are signed integers (SampleFormat 2)"},
      {SAMPLEFORMAT_IEEEFP, 16, "its 16-bit samples are floating-point numbers (SampleFormat 3)"},
      {SAMPLEFORMAT_VOID, 8, "its 8-bit samples are of no stated kind (SampleFormat 4)"},
      {SAMPLEFORMAT_COMPLEXINT, 16, "its 16-bit samples are complex integers (SampleFormat 5)"},
  };
  ScratchDir dir;
  std::vector<std::string> args{"-a1", "sound.tif"};
  writeRgbTiff(dir / "sound.tif", 40, 30, gradient);
  for (const SampleFormatCase& c : cases) {
    const std::string name = "format" + std::to_string(c.format) + "_" + std::to_string(c.bits) + ".tif";
    TiffPage page;
    page.width = 40;
    page.height = 30;
    page.bits = c.bits;
    page.sampleFormat = c.format;
    page.paint = [](std::uint32_t x, std::uint32_t y, unsigned s) { return (x + y + s) & 127; };
    ASSERT_TRUE(writeTiff((dir / name).c_str(), {page}));
    args.push_back(name);
    // Alone, and in a batch whose helpers would make it ahead.
    const RunResult alone = runTinctora({"-a1", name}, dir.path());
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find(name + ": " + c.reason + "; only unsigned integer samples can be converted - skipped\n"),
              std::string::npos)
        << alone.err;
  }
  const RunResult batch = runTinctora(args, dir.path());
  EXPECT_EQ(batch.status, 1);
  for (const SampleFormatCase& c : cases) {
    const std::string stem = "format" + std::to_string(c.format) + "_" + std::to_string(c.bits);
    EXPECT_NE(batch.err.find(stem + ".tif: " + c.reason), std::string::npos) << batch.err;
    EXPECT_FALSE(fs::exists(dir / (stem + "_fixed.bmp")));
  }
  EXPECT_TRUE(fs::exists(dir / "sound_fixed.bmp"));
  EXPECT_NE(batch.err.find("\n5 of 6 files failed\n"), std::string::npos) << batch.err;
}

}  // namespace
