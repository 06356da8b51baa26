// SPDX-License-Identifier: Apache-2.0
// Speed and size of a PNG's compressed image data: the block compressor on
// one thread and on the pool, at levels 1, 6 and 9, with the rows filtered
// by None only or by the adaptive choice over all five filters. The picture
// is photo-like (smooth colour ramps with grain, as bench/make_large_picture
// draws), 8-bit RGB, made in code; the rows are fed in bands of 16.
//
//   parallel_deflate_bench [WIDTH HEIGHT [LEVELS]]
//
// 6000 x 4000 (24 MP) and levels 1,6,9 unless given; LEVELS as "1,2,3".
//
// Prints one line per case: wall time, process CPU time, MB/s of filtered
// data, the compressed size and its ratio to zlib's single stream. Then the
// block size against speed and size at level 6.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "parallel_deflate.h"
#include "photo_like_rows.h"
#include "png_row_filters.h"
#include "worker_pool.h"

namespace {

using Bytes = std::vector<unsigned char>;

double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Timing {
  double wall = 0, cpu = 0;
  double callerCpu = 0;  // of the calling thread alone: the rest ran on the pool
};

template <typename Work>
Timing timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  const double callerStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuSeconds() - cpuStart,
          cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callerStart};
}

// The picture's rows, each behind its filter type byte.
Bytes filteredPicture(std::uint32_t width, std::uint32_t height, bool adaptive, Timing& took) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  Bytes rows(rowBytes * height);
  for (std::uint32_t y = 0; y < height; ++y) drawPhotoLikeRow(&rows[y * rowBytes], width, height, y);
  Bytes out((1 + rowBytes) * height);
  std::vector<unsigned char> scratch;
  took = timed([&] {
    for (std::uint32_t y = 0; y < height; ++y) {
      const unsigned char* row = &rows[y * rowBytes];
      const unsigned char* above = y > 0 ? row - rowBytes : nullptr;
      unsigned char* to = &out[y * (1 + rowBytes)];
      if (adaptive) {
        filterPngRowAdaptive(row, above, rowBytes, 3, to, scratch);
      } else {
        filterPngRow(PngFilter::None, row, above, rowBytes, 3, to);
      }
    }
  });
  return out;
}

std::size_t zlibSingleStreamSize(const Bytes& data, int level, int strategy) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy);
  std::vector<unsigned char> out(1 << 20);
  zs.next_in = const_cast<unsigned char*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&zs, Z_FINISH);
  }
  const std::size_t size = zs.total_out;
  deflateEnd(&zs);
  return size;
}

// The data fed in bands of 16 rows; the size of the stream, or 0 on error.
std::size_t compressedSize(const Bytes& data, std::size_t band, DeflateSettings settings, WorkerPool* pool) {
  std::size_t size = 0;
  ParallelDeflate writer(pool, settings, [&](const unsigned char*, std::size_t count) {
    size += count;
    return true;
  });
  for (std::size_t at = 0; at < data.size(); at += band) {
    if (!writer.write(data.data() + at, std::min(band, data.size() - at)).ok()) return 0;
  }
  return writer.finish().ok() ? size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t width = argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 6000;
  const std::uint32_t height = argc > 2 ? static_cast<std::uint32_t>(std::atol(argv[2])) : 4000;
  if (width == 0 || height == 0 || width > 65500 || height > 65500) {
    std::fprintf(stderr, "usage: %s [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  std::vector<int> levels = {1, 6, 9};
  if (argc > 3) {
    levels.clear();
    for (const char* at = argv[3]; *at != '\0';) {
      char* end = nullptr;
      const long level = std::strtol(at, &end, 10);
      if (end == at || level < 0 || level > 9) {
        std::fprintf(stderr, "levels: 0 to 9, as 1,6,9\n");
        return 2;
      }
      levels.push_back(static_cast<int>(level));
      at = *end == ',' ? end + 1 : end;
    }
  }
  const std::size_t band = 16 * (1 + 3 * static_cast<std::size_t>(width));
  std::printf("picture %u x %u RGB8, %.1f MB filtered; %u usable processors\n", width, height,
              (1 + 3.0 * width) * height / 1e6, usableCpus());
  std::printf("%-9s %-8s %5s %7s %8s %8s %8s %7s %11s %7s\n", "filter", "strategy", "level", "threads", "wall s",
              "cpu s", "caller s", "MB/s", "bytes", "/zlib");
  WorkerPool one(1), two(2);
  for (const bool adaptive : {false, true}) {
    Timing filtering;
    const Bytes data = filteredPicture(width, height, adaptive, filtering);
    std::printf("%-9s filtering %.2f s wall, %.2f s cpu\n", adaptive ? "adaptive" : "none", filtering.wall,
                filtering.cpu);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED};
    for (const int strategy : strategies) {
      if (!adaptive && strategy == Z_FILTERED) continue;  // libpng filters None rows with the default strategy
      for (const int level : levels) {
        const std::size_t single = zlibSingleStreamSize(data, level, strategy);
        for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &one, &two}) {
          std::size_t size = 0;
          const Timing t = timed([&] { size = compressedSize(data, band, DeflateSettings{level, strategy}, pool); });
          const unsigned threads = pool == nullptr ? 1 : pool->capacity() + 1;
          std::printf("%-9s %-8s %5d %7u %8.2f %8.2f %8.2f %7.1f %11zu %7.4f\n", adaptive ? "adaptive" : "none",
                      strategy == Z_FILTERED ? "filtered" : "default", level, threads, t.wall, t.cpu, t.callerCpu,
                      data.size() / 1e6 / t.wall, size, static_cast<double>(size) / static_cast<double>(single));
          std::fflush(stdout);
        }
      }
    }
    if (adaptive && argc <= 3) {
      std::printf("block size at level 6, adaptive filters, default strategy, pool of 1 + caller:\n");
      const std::size_t single = zlibSingleStreamSize(data, 6, Z_DEFAULT_STRATEGY);
      for (const std::size_t block : {64u << 10, 128u << 10, 256u << 10, 512u << 10, 1024u << 10}) {
        std::size_t size = 0;
        const Timing t = timed([&] { size = compressedSize(data, band, DeflateSettings{6, Z_DEFAULT_STRATEGY, block}, &one); });
        std::printf("  %5zu KB %8.2f s wall %8.2f s cpu %7.1f MB/s %11zu bytes %7.4f of zlib\n", block >> 10, t.wall,
                    t.cpu, data.size() / 1e6 / t.wall, size, static_cast<double>(size) / static_cast<double>(single));
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
