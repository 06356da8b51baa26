// SPDX-License-Identifier: Apache-2.0
// Speed of the colour conversion alone, on photo-like pixels held in memory.
//
//   convert_bench [photo.jpg] [--repeat N] [--only plain|row|fast-scalar|fast-avx2|fast] [--size WxH]
//                 [--in-place]
//
// Compares the per-pixel convertColorSpace, convertColorSpaceRow and the row
// converter (PixelConverter), on one thread and on two threads that each take
// half of the rows, and prints the median of N runs in MPixel/s. --in-place
// copies each row to the output first and converts it there, as the image
// pipeline does (the copy is in the time). Without a
// photo, a 12 MP picture of smooth gradients with grain stands in for one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "engine_io.h"
#include "fast_convert.h"
#include "tinctora.h"

namespace {

struct Image {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> pixels;  // rows of 3 * width bytes
};

bool loadJpeg(const char* path, Image& image) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  image.width = cinfo.output_width;
  image.height = cinfo.output_height;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * image.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return true;
}

// Smooth colour gradients with a little noise: many distinct colours, close
// neighbours, like a photograph rather than a chart.
Image syntheticPhoto(unsigned width, unsigned height) {
  Image image{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 rng(7);
  std::normal_distribution<double> grain(0.0, 3.0);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const double base[3] = {255 * u * (1 - 0.5 * v), 255 * (0.3 + 0.6 * v * u), 255 * (1 - u) * (0.2 + 0.8 * v)};
      for (int c = 0; c < 3; ++c) {
        const double s = std::clamp(base[c] + grain(rng), 0.0, 255.0);
        image.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<unsigned char>(s);
      }
    }
  }
  return image;
}

using RowJob = std::function<void(const unsigned char*, unsigned char*, std::size_t)>;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Timing {
  double wall, cpu;  // seconds
};

// Converts all rows, split into `threads` contiguous bands. CPU time says what
// the work costs when other programs share the cores; wall time what it takes.
Timing timeOnce(const Image& image, std::vector<unsigned char>& out, int threads, const RowJob& job,
                bool inPlace = false) {
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
  auto band = [&](unsigned first, unsigned last) {
    for (unsigned y = first; y < last; ++y) {
      if (inPlace) {  // as the pipeline converts: the row overwritten as it is read
        std::memcpy(&out[y * rowBytes], &image.pixels[y * rowBytes], rowBytes);
        job(&out[y * rowBytes], &out[y * rowBytes], image.width);
      } else {
        job(&image.pixels[y * rowBytes], &out[y * rowBytes], image.width);
      }
    }
  };
  const double cpuStart = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t)
    workers.emplace_back(band, image.height * t / threads, image.height * (t + 1) / threads);
  band(0, image.height / threads);
  for (auto& w : workers) w.join();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  const char* photo = nullptr;
  int repeat = 7;
  std::string only;
  bool inPlace = false;
  unsigned synthWidth = 4000, synthHeight = 3000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else if (!std::strcmp(argv[i], "--in-place"))
      inPlace = true;
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
      std::sscanf(argv[++i], "%ux%u", &synthWidth, &synthHeight);
    else
      photo = argv[i];
  }

  Image image;
  if (photo) {
    if (!loadJpeg(photo, image)) {
      std::fprintf(stderr, "cannot read %s\n", photo);
      return 1;
    }
  } else {
    image = syntheticPhoto(synthWidth, synthHeight);
  }

  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, standardEngineMessages(), in, out);
  const double push = 0.0;
  const PixelConverter fast(in, out, push);
  const PixelConverter fastScalar(in, out, push, PixelConverter::Kernel::Scalar);
  const PixelConverter fastAvx2(in, out, push, PixelConverter::Kernel::Avx2);

  const std::pair<const char*, RowJob> methods[] = {
      {"plain", [&](const unsigned char* s, unsigned char* d, std::size_t n) {
         for (std::size_t i = 0; i < n; ++i, s += 3, d += 3)
           convertColorSpace(in, out, push, s, s + 1, s + 2, d, d + 1, d + 2);
       }},
      {"row", [&](const unsigned char* s, unsigned char* d, std::size_t n) {
         convertColorSpaceRow(in, out, push, s, d, n);
       }},
      {"fast-scalar",
       [&](const unsigned char* s, unsigned char* d, std::size_t n) { fastScalar.convertRow(s, d, n); }},
      {"fast-avx2", [&](const unsigned char* s, unsigned char* d, std::size_t n) { fastAvx2.convertRow(s, d, n); }},
      {"fast", [&](const unsigned char* s, unsigned char* d, std::size_t n) { fast.convertRow(s, d, n); }},
  };

  std::vector<unsigned char> result(image.pixels.size()), reference(image.pixels.size());
  timeOnce(image, reference, 1, methods[0].second);
  const double mpix = static_cast<double>(image.width) * image.height / 1e6;
  std::printf("%u x %u pixels (%.1f MP), %s, median of %d; fast kernel: %s, comparisons per search %d/%d/%d\n",
              image.width, image.height, mpix, photo ? photo : "synthetic", repeat,
              PixelConverter::name(fast.kernel()), fast.probes(0), fast.probes(1), fast.probes(2));
  std::printf("%-12s %8s %10s %14s %20s\n", "method", "threads", "wall ms", "MPixel/s wall", "MPixel/s per CPU-s");
  for (const auto& [name, job] : methods) {
    if (!only.empty() && only != name) continue;
    const int threadCounts[] = {1, 2};
    for (int threads : threadCounts) {
      std::vector<double> wall, cpu;
      for (int r = 0; r < repeat; ++r) {
        const Timing t = timeOnce(image, result, threads, job, inPlace);
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
      }
      std::sort(wall.begin(), wall.end());
      std::sort(cpu.begin(), cpu.end());
      const double medianWall = wall[wall.size() / 2], medianCpu = cpu[cpu.size() / 2];
      std::printf("%-12s %8d %10.1f %14.1f %20.1f%s\n", name, threads, medianWall * 1e3, mpix / medianWall,
                  mpix / medianCpu, result == reference ? "" : "  MISMATCH");
    }
  }
  return 0;
}
