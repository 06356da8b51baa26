// SPDX-License-Identifier: Apache-2.0
// Speed of the 16-bit row converter, built-in spaces, in MPixel/s, on one
// thread and on two (each converting every other band of rows, as the
// converter's bands are shared): over smooth gradients with a little noise
// (as photographs are; neighbouring pixels share table lines) and over
// uniform noise (every read a cache miss, the worst case).
// Usage: convert16_bench [megapixels] [repeats] [best|scalar|avx2|avx512]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "convert16.h"
#include "engine_io.h"
#include "tinctora.h"

namespace {
class QuietHandler : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view message) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(1);
  }
};
}  // namespace

int main(int argc, char** argv) {
  const double megapixels = argc > 1 ? std::atof(argv[1]) : 8.0;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string_view kernelName = argc > 3 ? argv[3] : "best";
  Converter16::Kernel kernel = Converter16::Kernel::Best;
  if (kernelName == "scalar") kernel = Converter16::Kernel::Scalar;
  if (kernelName == "avx2") kernel = Converter16::Kernel::Avx2;
  if (kernelName == "avx512") kernel = Converter16::Kernel::Avx512;
  if (kernelName != "best" && kernelName != "scalar" && kernelName != "avx2" && kernelName != "avx512") {
    std::fprintf(stderr, "unknown kernel \"%.*s\" (best, scalar, avx2 or avx512)\n",
                 static_cast<int>(kernelName.size()), kernelName.data());
    return 2;
  }
  QuietHandler quiet;
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, quiet, in, out);

  const auto built = std::chrono::steady_clock::now();
  const Converter16 converter(in, out, 0.0, kernel);
  const double setUpMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - built).count();

  const std::size_t pixels = static_cast<std::size_t>(megapixels * 1e6);
  const std::size_t rowPixels = 6000;
  std::vector<std::uint16_t> picture(pixels * 3);
  std::printf("tables built in %.1f ms, %s kernel\n", setUpMs, Converter16::name(converter.kernel()));
  for (const bool noise : {false, true}) {
    std::uint32_t state = 1;
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::size_t x = p % rowPixels, y = p / rowPixels;
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t jitter = state >> 26;  // 0..63
        const std::uint32_t smooth = static_cast<std::uint32_t>((x * (c + 7) + y * (5 - c) * 3) % 65472);
        picture[3 * p + c] = static_cast<std::uint16_t>(noise ? state >> 16 : smooth + jitter);
      }
    }
    for (const int threads : {1, 2}) {
      std::uint64_t sums[2] = {};
      double best = 1e300;
      // Thread t converts bands t, t + threads, ... of 64 rows into its own row buffer.
      auto work = [&](int t) {
        std::vector<std::uint16_t> own(rowPixels * 3);
        const std::size_t band = 64 * rowPixels;
        for (std::size_t b = t * band; b < pixels; b += threads * band) {
          for (std::size_t p = b; p < std::min(pixels, b + band); p += rowPixels) {
            const std::size_t n = p + rowPixels <= pixels ? rowPixels : pixels - p;
            converter.convertRow(picture.data() + 3 * p, own.data(), n);
            sums[t] += own[0] + own[3 * n - 1];
          }
        }
      };
      for (int k = 0; k < repeats; ++k) {
        const auto start = std::chrono::steady_clock::now();
        if (threads == 1) {
          work(0);
        } else {
          std::thread helper(work, 1);
          work(0);
          helper.join();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      std::printf("%s: %.1f MPixel/s (%d thread%s, best of %d, %.1f MP, checksum %llu)\n",
                  noise ? "uniform noise" : "gradients", pixels / best / 1e6, threads, threads == 1 ? "" : "s",
                  repeats, pixels / 1e6, static_cast<unsigned long long>(sums[0] + sums[1]));
    }
  }
  return 0;
}
