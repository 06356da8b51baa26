// SPDX-License-Identifier: Apache-2.0
// The zlib stream compressed in blocks on the pool: it must read back as one
// ordinary stream, stay about the size of a single-threaded one, and not
// depend on how its data was cut into bands or how many threads it had.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel_deflate.h"
#include "png_chunk_support.h"
#include "png_row_filters.h"
#include "worker_pool.h"

namespace {

using png_chunks::appendChunk;
using png_chunks::Bytes;
using png_chunks::pngStart;

constexpr std::size_t kSmallBlock = 32 * 1024;  // many blocks from small inputs

// Rows of a smooth picture with grain, as a photograph compresses.
Bytes photoLike(std::size_t width, std::size_t height) {
  Bytes out;
  out.reserve(width * height * 3);
  std::uint32_t noise = 2463534242u;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int grain = static_cast<int>(noise % 7) - 3;
      const int base[3] = {static_cast<int>(255 * x / width), static_cast<int>(255 * y / height),
                           static_cast<int>(90 + 80 * ((x / 37 + y / 23) % 2))};
      for (int c = 0; c < 3; ++c) out.push_back(static_cast<unsigned char>(std::clamp(base[c] + grain, 0, 255)));
    }
  }
  return out;
}

Bytes flat(std::size_t size) { return Bytes(size, 0x5a); }

Bytes random(std::size_t size) {
  Bytes out(size);
  std::uint64_t state = 88172645463325252ull;
  for (unsigned char& b : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<unsigned char>(state >> 24);
  }
  return out;
}

// zlib's own single stream of the same data at the same settings.
Bytes singleStream(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&zs, data.size()));
  zs.next_in = const_cast<unsigned char*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The whole stream inflated, checksum and all; a message when it is not one
// well-formed zlib stream ending exactly at its last byte.
std::string inflateAll(const Bytes& stream, Bytes& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return "inflateInit";
  out.clear();
  zs.next_in = const_cast<unsigned char*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  unsigned char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
  }
  const bool whole = zs.avail_in == 0;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return "inflate: " + std::to_string(rc);
  return whole ? "" : "bytes after the stream's end";
}

// Written in bands of `band` bytes.
Bytes compressInBands(const Bytes& data, std::size_t band, DeflateSettings settings, WorkerPool* pool) {
  Bytes stream;
  ParallelDeflate writer(pool, settings, [&](const unsigned char* bytes, std::size_t size) {
    stream.insert(stream.end(), bytes, bytes + size);
    return true;
  });
  for (std::size_t at = 0; at < data.size(); at += band) {
    EXPECT_TRUE(writer.write(data.data() + at, std::min(band, data.size() - at)).ok());
  }
  const DeflateStatus status = writer.finish();
  EXPECT_TRUE(status.ok()) << status.error;
  return stream;
}

struct SizeCase {
  const char* name;
  Bytes (*make)();
  int level;
  int strategy;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

Bytes photo() { return photoLike(700, 500); }  // about 1 MB
Bytes flatMegabyte() { return flat(1 << 20); }
Bytes randomMegabyte() { return random(1 << 20); }

class ParallelDeflateSize : public ::testing::TestWithParam<SizeCase> {};

// The size against zlib's single stream, with the default block size the PNG
// sink uses; the stream reads back exactly, and the pool changes no byte.
TEST_P(ParallelDeflateSize, ReadsBackAndStaysNearOneStream) {
  const SizeCase& c = GetParam();
  const Bytes data = c.make();
  const DeflateSettings settings{c.level, c.strategy};
  WorkerPool pool(2);
  const Bytes parallel = deflateWhole(data.data(), data.size(), settings, &pool);
  ASSERT_FALSE(parallel.empty());

  Bytes back;
  ASSERT_EQ(inflateAll(parallel, back), "");
  EXPECT_TRUE(back == data);
  EXPECT_TRUE(parallel == deflateWhole(data.data(), data.size(), settings, nullptr));

  const Bytes single = singleStream(data, c.level, c.strategy);
  EXPECT_EQ(parallel[0], single[0]);
  EXPECT_EQ(parallel[1], single[1]);  // the same level named in the header
  // A flat picture compresses a thousandfold: there a block costs its flush
  // marker and the restart of its codes, a few bytes each.
  const std::size_t blocks = data.size() / settings.blockBytes + 1;
  const double allowed = std::max(single.size() * 0.01, 24.0 * static_cast<double>(blocks));
  EXPECT_LE(static_cast<double>(parallel.size()), static_cast<double>(single.size()) + allowed)
      << "parallel " << parallel.size() << " single " << single.size();
}

INSTANTIATE_TEST_SUITE_P(
    LevelsAndPictures, ParallelDeflateSize,
    ::testing::Values(SizeCase{"photo0", photo, 0, Z_DEFAULT_STRATEGY}, SizeCase{"photo1", photo, 1, Z_DEFAULT_STRATEGY},
                      SizeCase{"photo6", photo, 6, Z_DEFAULT_STRATEGY}, SizeCase{"photo9", photo, 9, Z_DEFAULT_STRATEGY},
                      SizeCase{"photo6filtered", photo, 6, Z_FILTERED}, SizeCase{"flat1", flatMegabyte, 1, Z_DEFAULT_STRATEGY},
                      SizeCase{"flat6", flatMegabyte, 6, Z_DEFAULT_STRATEGY}, SizeCase{"flat9", flatMegabyte, 9, Z_DEFAULT_STRATEGY},
                      SizeCase{"random0", randomMegabyte, 0, Z_DEFAULT_STRATEGY},
                      SizeCase{"random6", randomMegabyte, 6, Z_DEFAULT_STRATEGY},
                      SizeCase{"random9", randomMegabyte, 9, Z_DEFAULT_STRATEGY}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Data smaller than a block is one deflate run: byte for byte zlib's own
// stream, down to no data at all.
TEST(ParallelDeflate, ShortDataIsZlibsOwnStream) {
  WorkerPool pool(2);
  for (const Bytes& data : {Bytes{}, Bytes{'a'}, photoLike(40, 30)}) {
    for (int level : {0, 1, 6, 9}) {
      const Bytes stream = deflateWhole(data.data(), data.size(), DeflateSettings{level}, &pool);
      EXPECT_TRUE(stream == singleStream(data, level)) << "size " << data.size() << " level " << level;
      Bytes back;
      ASSERT_EQ(inflateAll(stream, back), "");
      EXPECT_TRUE(back == data);
    }
  }
}

// Bands cut anywhere (one byte, a block, one off a block, odd sizes) and a
// pool of any size give the same stream as the data written in one piece.
TEST(ParallelDeflate, BandsAndThreadsChangeNoByte) {
  const Bytes data = photoLike(211, 331);  // about 6.4 blocks of 32 KB
  const DeflateSettings settings{6, Z_DEFAULT_STRATEGY, kSmallBlock};
  const Bytes whole = deflateWhole(data.data(), data.size(), settings, nullptr);
  Bytes back;
  ASSERT_EQ(inflateAll(whole, back), "");
  ASSERT_TRUE(back == data);
  WorkerPool none(0), one(1), two(2), many(8);
  for (WorkerPool* pool : {&none, &one, &two, &many}) {
    for (std::size_t band : {std::size_t{1}, std::size_t{633}, kSmallBlock - 1, kSmallBlock, kSmallBlock + 1,
                             std::size_t{100003}, data.size()}) {
      EXPECT_TRUE(compressInBands(data, band, settings, pool) == whole)
          << "band " << band << " threads " << pool->capacity();
    }
  }
  // Data ending exactly on a block's end: the last block is empty.
  const Bytes even(data.begin(), data.begin() + 4 * kSmallBlock);
  const Bytes evenStream = compressInBands(even, kSmallBlock, settings, &two);
  ASSERT_EQ(inflateAll(evenStream, back), "");
  EXPECT_TRUE(back == even);
}

// Raw rows filtered on the pool give the stream of the same rows filtered in
// order and written as bytes: rows many to a block, a row straddling every
// cut, rows that end exactly on the cuts (and an empty last block), a row
// one byte short of a block and one as long as a block; on every pool.
TEST(ParallelDeflate, RowsFilteredOnThePoolAreTheStreamOfTheRowsFilteredInOrder) {
  struct RowCase {
    std::size_t rowBytes, rows;
  };
  const Bytes picture = photoLike(300, 300);
  const std::size_t pixelBytes = 3;
  const DeflateSettings settings{6, Z_DEFAULT_STRATEGY, kSmallBlock};
  WorkerPool none(0), one(1), two(2), many(8);
  WorkerPool refusing(2, [](std::function<void()>) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });
  for (const RowCase& c : {RowCase{3, 20000}, RowCase{633, 331}, RowCase{kSmallBlock / 4 - 1, 16},
                           RowCase{kSmallBlock - 2, 7}, RowCase{kSmallBlock - 1, 5}, RowCase{633, 1}}) {
    ASSERT_LE(c.rowBytes * c.rows, picture.size());
    const std::size_t streamBytes = c.rowBytes + 1;
    Bytes filtered(c.rows * streamBytes), scratch;
    for (std::size_t r = 0; r < c.rows; ++r) {
      const unsigned char* row = picture.data() + r * c.rowBytes;
      filterPngRowAdaptive(row, r == 0 ? nullptr : row - c.rowBytes, c.rowBytes, pixelBytes,
                           filtered.data() + r * streamBytes, scratch);
    }
    const Bytes inOrder = deflateWhole(filtered.data(), filtered.size(), settings, nullptr);
    ASSERT_FALSE(inOrder.empty());

    RowFilterStep step;
    step.rowBytes = c.rowBytes;
    step.streamBytes = streamBytes;
    step.filter = [&c, pixelBytes](unsigned char* above, unsigned char* rows, std::size_t count, unsigned char* out) {
      Bytes room;
      for (std::size_t r = 0; r < count; ++r) {
        unsigned char* row = rows + r * c.rowBytes;
        filterPngRowAdaptive(row, r == 0 ? above : row - c.rowBytes, c.rowBytes, pixelBytes,
                             out + r * (c.rowBytes + 1), room);
      }
    };
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &none, &one, &two, &many, &refusing}) {
      Bytes stream;
      ParallelDeflate writer(pool, settings, [&](const unsigned char* bytes, std::size_t size) {
        stream.insert(stream.end(), bytes, bytes + size);
        return true;
      });
      ASSERT_TRUE(writer.takeRows(step));
      for (std::size_t r = 0; r < c.rows; ++r) ASSERT_TRUE(writer.writeRow(picture.data() + r * c.rowBytes).ok());
      ASSERT_TRUE(writer.finish().ok());
      EXPECT_TRUE(stream == inOrder) << "rows of " << c.rowBytes << " bytes, " << (pool ? pool->capacity() : 0)
                                     << " threads";
    }
  }
}

// Rows are taken only by a fresh stream, whose rows each fit in a block; a
// stream of rows takes no bytes, nor a stream of bytes rows.
TEST(ParallelDeflate, RowsOnlyWhereTheyFit) {
  const DeflateSettings settings{1, Z_DEFAULT_STRATEGY, kSmallBlock};
  const auto sink = [](const unsigned char*, std::size_t) { return true; };
  const auto copy = [](unsigned char*, unsigned char* rows, std::size_t count, unsigned char* out) {
    std::memcpy(out, rows, count);
  };
  const Bytes row(1, 7);
  {
    ParallelDeflate writer(nullptr, settings, sink);
    EXPECT_FALSE(writer.takeRows(RowFilterStep{kSmallBlock + 1, kSmallBlock + 1, copy}));
    EXPECT_FALSE(writer.takeRows(RowFilterStep{1, 1, nullptr}));
    EXPECT_FALSE(writer.writeRow(row.data()).ok());
  }
  {
    ParallelDeflate writer(nullptr, settings, sink);
    ASSERT_TRUE(writer.write(row.data(), 1).ok());
    EXPECT_FALSE(writer.takeRows(RowFilterStep{1, 1, copy}));
  }
  {
    ParallelDeflate writer(nullptr, settings, sink);
    ASSERT_TRUE(writer.takeRows(RowFilterStep{1, 1, copy}));
    EXPECT_FALSE(writer.takeRows(RowFilterStep{1, 1, copy}));
    ASSERT_TRUE(writer.writeRow(row.data()).ok());
    EXPECT_FALSE(writer.write(row.data(), 1).ok());
    EXPECT_FALSE(writer.finish().ok());
  }
}

// A filter step that fails ends the stream with an error, on any pool, and
// the blocks after it do not wait for it for ever.
TEST(ParallelDeflate, AFailingFilterStepIsAnError) {
  const Bytes data = random(20 * kSmallBlock);
  const std::size_t rowBytes = 1000;
  WorkerPool none(0), two(2);
  for (WorkerPool* pool : {&none, &two}) {
    ParallelDeflate writer(pool, DeflateSettings{1, Z_DEFAULT_STRATEGY, kSmallBlock},
                           [](const unsigned char*, std::size_t) { return true; });
    std::atomic<int> filtered{0};
    ASSERT_TRUE(writer.takeRows(RowFilterStep{
        rowBytes, rowBytes, [&](unsigned char*, unsigned char* rows, std::size_t count, unsigned char* out) {
          if (filtered.fetch_add(1) == 2) throw std::bad_alloc();
          std::memcpy(out, rows, count * rowBytes);
        }}));
    DeflateStatus status;
    for (std::size_t r = 0; r < data.size() / rowBytes && status.ok(); ++r)
      status = writer.writeRow(data.data() + r * rowBytes);
    const DeflateStatus finished = writer.finish();
    EXPECT_NE(finished.error.find("out of memory"), std::string::npos) << finished.error;
    if (!status.ok()) {
      EXPECT_EQ(status.error, finished.error);
    }
  }
}

// A pool whose threads cannot be had leaves all the work to the caller.
TEST(ParallelDeflate, NoThreadToBeHadIsTheSameStream) {
  WorkerPool refusing(2, [](std::function<void()>) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });
  const Bytes data = random(5 * kSmallBlock + 17);
  const DeflateSettings settings{1, Z_DEFAULT_STRATEGY, kSmallBlock};
  EXPECT_TRUE(deflateWhole(data.data(), data.size(), settings, &refusing) ==
              deflateWhole(data.data(), data.size(), settings, nullptr));
}

TEST(ParallelDeflate, ErrorsComeBackAsResults) {
  const Bytes data = photoLike(300, 200);
  WorkerPool pool(2);
  const DeflateSettings small{6, Z_DEFAULT_STRATEGY, kSmallBlock};

  // The sink refuses its third block (which write() meets, or finish() when
  // the pool still held it): the error stays, and nothing more is handed out.
  for (const bool throws : {false, true}) {
    int calls = 0;
    ParallelDeflate writer(&pool, small, [&](const unsigned char*, std::size_t) {
      if (++calls < 3) return true;
      if (throws) throw std::runtime_error("disk");  // a failed write, not an exception out of here
      return false;
    });
    const DeflateStatus written = writer.write(data.data(), data.size());
    const DeflateStatus finished = writer.finish();
    EXPECT_NE(finished.error.find("could not be written"), std::string::npos) << finished.error;
    if (!written.ok()) {
      EXPECT_EQ(written.error, finished.error);
    }
    EXPECT_EQ(writer.write(data.data(), 10).error, finished.error);
    EXPECT_EQ(calls, 3);
  }
  for (int level : {-1, 10}) {
    ParallelDeflate writer(&pool, DeflateSettings{level}, [](const unsigned char*, std::size_t) { return true; });
    EXPECT_NE(writer.write(data.data(), 1).error.find("level"), std::string::npos);
    EXPECT_FALSE(writer.finish().ok());
  }
  {  // Ended twice, written after the end.
    ParallelDeflate writer(&pool, small, [](const unsigned char*, std::size_t) { return true; });
    EXPECT_TRUE(writer.finish().ok());
    EXPECT_FALSE(writer.finish().ok());
    EXPECT_FALSE(writer.write(data.data(), 1).ok());
  }
}

// The output flows while the data comes in: only a few blocks are ever
// held, whatever the pool's size: none when the caller compresses alone, a
// block per thread and one more on a pool of two, and no more than 8 on any
// larger pool.
TEST(ParallelDeflate, OnlyAFewBlocksAreHeld) {
  const Bytes data = random(24 * kSmallBlock);
  WorkerPool none(0), two(2), large(64);
  struct Case {
    WorkerPool* pool;
    std::size_t held;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{&none, 0}, Case{&two, 3}, Case{&large, 8}}) {
    std::size_t blocksOut = 0;
    ParallelDeflate writer(c.pool, DeflateSettings{1, Z_DEFAULT_STRATEGY, kSmallBlock},
                           [&](const unsigned char*, std::size_t) { return ++blocksOut > 0; });
    for (std::size_t in = 1; in <= 24; ++in) {
      ASSERT_TRUE(writer.write(data.data() + (in - 1) * kSmallBlock, kSmallBlock).ok());
      EXPECT_GE(blocksOut + c.held, in) << "after block " << in << " of a pool of " << (c.pool ? c.pool->capacity() : 0);
    }
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_EQ(blocksOut, 25u);  // and the empty last block that ends the data
  }
}

// A stream dropped with blocks still on the pool waits for them and ends.
TEST(ParallelDeflate, DroppedUnfinishedStreamEnds) {
  const Bytes data = random(20 * kSmallBlock);
  WorkerPool pool(2);
  for (int round = 0; round < 5; ++round) {
    ParallelDeflate writer(&pool, DeflateSettings{9, Z_DEFAULT_STRATEGY, kSmallBlock},
                           [](const unsigned char*, std::size_t) { return true; });
    EXPECT_TRUE(writer.write(data.data(), data.size()).ok());
  }
}

// The stream as a PNG's image data, read by libpng.
TEST(ParallelDeflate, ImageDataDecodesAsAnOrdinaryPng) {
  const std::uint32_t width = 257, height = 190;
  const Bytes pixels = photoLike(width, height);
  const std::size_t rowBytes = 3 * width;

  Bytes png = pngStart(width, height, 8, PNG_COLOR_TYPE_RGB);
  {
    // IDAT chunks as they come from the sink: each block its own chunk.
    WorkerPool pool(2);
    std::size_t chunks = 0;
    ParallelDeflate parallel(&pool, DeflateSettings{6, Z_FILTERED, kSmallBlock},
                             [&](const unsigned char* bytes, std::size_t size) {
                               appendChunk(png, "IDAT", bytes, size);
                               ++chunks;
                               return true;
                             });
    // Each row: its filter type (None), then its samples; written in bands
    // of 7 rows.
    Bytes band;
    for (std::uint32_t y = 0; y < height; ++y) {
      band.push_back(0);
      band.insert(band.end(), pixels.begin() + y * rowBytes, pixels.begin() + (y + 1) * rowBytes);
      if (band.size() >= 7 * (rowBytes + 1) || y + 1 == height) {
        ASSERT_TRUE(parallel.write(band.data(), band.size()).ok());
        band.clear();
      }
    }
    ASSERT_TRUE(parallel.finish().ok());
    EXPECT_EQ(chunks, height * (rowBytes + 1) / kSmallBlock + 1);
  }
  appendChunk(png, "IEND", nullptr, 0);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  image.format = PNG_FORMAT_RGB;
  Bytes decoded(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr), 0) << image.message;
  EXPECT_TRUE(decoded == pixels);
}

}  // namespace
