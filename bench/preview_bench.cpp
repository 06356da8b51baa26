// SPDX-License-Identifier: Apache-2.0
// The front end's preview on a 24 MP JPEG: time to the first fit preview
// (decode for the view, set-up, conversion), the first view as the front end
// shows it (a 1/8 draft first for a large picture; alone and with the same
// photo's list thumbnail decoded beside it), one slider step (the conversion
// rebuilt for new settings, the cached picture converted again), a 100%
// preview (the part in view and around it converted) with slider steps, and
// the process's peak memory.
//
//   preview_bench [picture.jpg] [--rounds N] [--fit-only]
//
// --fit-only leaves out the 100% preview (for pictures too large to hold).
// Without a picture, a photo-like 6000 x 4000 JPEG (4:2:0, quality 92) is made
// in the temporary folder first.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "picture_writers.h"
#include "preview_render.h"
#include "worker_pool.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process (both cores), for runs on a busy machine.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Smooth light, a few shapes and sensor-like grain, so that it compresses
// like a camera file.
bool makePhotoLikeJpeg(const std::string& path, int width, int height) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  unsigned seed = 12345;
  const auto paint = [&seed, width, height](std::uint32_t y, unsigned char* row) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      const double sky = fy < 0.45 ? 1.0 : 0.0;
      const double hill = 0.5 + 0.5 * std::sin(9 * fx + 2 * std::sin(5 * fy));
      const int v[3] = {static_cast<int>(sky * (90 + 80 * fy) + (1 - sky) * (60 + 90 * hill)) + grain,
                        static_cast<int>(sky * (140 + 60 * fy) + (1 - sky) * (90 + 70 * hill)) + grain,
                        static_cast<int>(sky * (210 - 40 * fy) + (1 - sky) * (40 + 30 * hill)) + grain};
      for (int c = 0; c < 3; ++c) row[3 * static_cast<std::size_t>(x) + c] = static_cast<unsigned char>(std::clamp(v[c], 0, 255));
    }
  };
  writeJpeg(out, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), paint);  // quality 92, 4:2:0
  return std::fclose(out) == 0;
}

// One preview as the front end makes it: prepare, then convert into an
// image of its own.
// At 100% the front end converts the part in view and half a view around it.
bool preview(WorkerPool& workers, PreviewRenderer& renderer, const std::string& path,
             const std::vector<std::string>& args, const DecodeTarget& target, std::size_t& pixels) {
  const PreviewRenderer::Prepared p = renderer.prepare(path, args, target);
  if (!p.message.empty() || !p.original) {
    std::fprintf(stderr, "preview failed: %s\n", p.message.c_str());
    return false;
  }
  PixelRegion region{0, 0, p.original->width, p.original->height};
  if (target.fullResolution) {
    region.width = std::min(p.original->width, 2 * target.viewWidth);
    region.height = std::min(p.original->height, 2 * target.viewHeight);
    region.x = (p.original->width - region.width) / 2;
    region.y = (p.original->height - region.height) / 2;
  }
  const std::size_t stride = rgbStride(region.width);
  std::unique_ptr<unsigned char[]> converted(new unsigned char[stride * region.height]);
  convertPreviewRegion(*p.conversion, *p.original, region, converted.get(), stride, {}, &workers);
  pixels = static_cast<std::size_t>(region.width) * region.height;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int rounds = 7;
  bool fitOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fit-only") == 0)
      fitOnly = true;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      path = argv[i];
  }
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/preview_bench_24mp.jpg";
    if (!makePhotoLikeJpeg(path, 6000, 4000)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  DecodeTarget fit;
  fit.viewWidth = 1600;
  fit.viewHeight = 1067;
  const std::vector<std::string> base{"-f_fixed", "-v3", "-a0"};
  std::size_t pixels = 0;
  // This thread is the preview engine's, one of the pool's as many threads as processors.
  WorkerPool workers(usableCpus() - 1);

  // First fit preview: a renderer with nothing cached, as when a file is selected.
  std::vector<double> first, firstCpu;
  for (int r = 0; r < rounds; ++r) {
    PreviewRenderer fresh;
    const double cpuStart = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    if (!preview(workers, fresh, path, base, fit, pixels)) return 1;
    first.push_back(msSince(start));
    firstCpu.push_back(cpuMs() - cpuStart);
  }
  const std::size_t fitPixels = pixels;

  // As the front end shows a large picture: a draft (1/8 decode) first, the
  // sharp fit view after it. A picture too small for a draft gives the sharp
  // view at once.
  std::vector<double> draft, draftCpu, sharpAfter;
  std::size_t draftPixels = 0;
  for (int r = 0; r < rounds; ++r) {
    PreviewRenderer fresh;
    DecodeTarget quick = fit;
    quick.draftFromPixels = kPreviewDraftPixels;
    const double cpuStart = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    if (!preview(workers, fresh, path, base, quick, draftPixels)) return 1;
    draft.push_back(msSince(start));
    draftCpu.push_back(cpuMs() - cpuStart);
    if (!preview(workers, fresh, path, base, fit, pixels)) return 1;
    sharpAfter.push_back(msSince(start));
  }

  // A look at the photo's Exif thumbnail, shown before the draft when it
  // has one.
  std::vector<double> exifFirst;
  bool hasExifThumbnail = false;
  for (int r = 0; r < rounds; ++r) {
    PreviewRenderer fresh;
    DecodeTarget quick = fit;
    quick.draftFromPixels = kPreviewDraftPixels;
    quick.exifThumbnailFirst = true;
    const auto start = std::chrono::steady_clock::now();
    const PreviewRenderer::Prepared p = fresh.prepare(path, base, quick);
    exifFirst.push_back(msSince(start));
    hasExifThumbnail = p.original && p.original->fromExifThumbnail;
  }

  // The same draft while the file list's thumbnail of the same photo is
  // decoded beside it, as when both start at once on adding the photo (the
  // front end now holds the thumbnails back until the first view is up).
  std::vector<double> draftBeside;
  DecodeTarget thumbnailTarget;
  thumbnailTarget.viewWidth = 32;
  thumbnailTarget.viewHeight = 24;
  thumbnailTarget.thumbnail = true;
  for (int r = 0; r < rounds; ++r) {
    PreviewRenderer fresh;
    DecodeTarget quick = fit;
    quick.draftFromPixels = kPreviewDraftPixels;
    std::thread thumbnail([&] { decodePreviewPicture(path, thumbnailTarget, 1); });
    const auto start = std::chrono::steady_clock::now();
    const bool made = preview(workers, fresh, path, base, quick, draftPixels);
    draftBeside.push_back(msSince(start));
    thumbnail.join();
    if (!made) return 1;
  }

  // Slider steps: new settings each time, the picture cached.
  PreviewRenderer renderer;
  if (!preview(workers, renderer, path, base, fit, pixels)) return 1;
  std::vector<double> steps, stepsCpu;
  for (int r = 0; r < 3 * rounds; ++r) {
    std::vector<std::string> args = base;
    args.push_back("-sr" + std::to_string(0.8 + 0.01 * r));
    args.push_back("-gm" + std::to_string(1.1 - 0.01 * r));
    const double cpuStart = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    if (!preview(workers, renderer, path, args, fit, pixels)) return 1;
    steps.push_back(msSince(start));
    stepsCpu.push_back(cpuMs() - cpuStart);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double fitPeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;

  // 100%: every pixel as tinctora decodes them, the part in view converted;
  // then slider steps at 100%.
  DecodeTarget full = fit;
  full.fullResolution = true;
  std::vector<double> whole, fullSteps;
  for (int r = 0; r < (fitOnly ? 0 : std::min(rounds, 3)); ++r) {
    PreviewRenderer fresh;
    const auto start = std::chrono::steady_clock::now();
    if (!preview(workers, fresh, path, base, full, pixels)) return 1;
    whole.push_back(msSince(start));
    for (int step = 0; step < 3; ++step) {
      std::vector<std::string> args = base;
      args.push_back("-pp" + std::to_string(0.1 * (step + 1)));
      const auto stepStart = std::chrono::steady_clock::now();
      if (!preview(workers, fresh, path, args, full, pixels)) return 1;
      fullSteps.push_back(msSince(stepStart));
    }
  }
  getrusage(RUSAGE_SELF, &usage);
  const double fullPeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;

  std::printf("Preview of %s, view 1600 x 1067, %d rounds, medians:\n", path.c_str(), rounds);
  std::printf("| measure | value | CPU ms, both cores | target |\n|---|---:|---:|---:|\n");
  std::printf("| first fit preview (decode %zu pixels, set-up, convert), ms | %.1f | %.1f | 250 |\n", fitPixels,
              median(first), median(firstCpu));
  std::printf("| first fit view as shown (draft of %zu pixels, or the sharp view), ms | %.1f | %.1f | 250 |\n",
              draftPixels, median(draft), median(draftCpu));
  std::printf("| first fit view with the same photo's thumbnail decoded beside it, ms | %.1f | | - |\n",
              median(draftBeside));
  if (hasExifThumbnail)
    std::printf("| its Exif thumbnail, shown before the draft (decode, set-up), ms | %.1f | | - |\n",
                median(exifFirst));
  else
    std::printf("| its Exif thumbnail, shown before the draft | none in the file | | - |\n");
  std::printf("| sharp fit view after the draft, ms from the start | %.1f | | - |\n", median(sharpAfter));
  std::printf("| slider step (rebuild conversion, convert %zu pixels), ms | %.1f | %.1f | 30 |\n", fitPixels,
              median(steps), median(stepsCpu));
  std::printf("| peak RSS after fit previews and slider steps, MB | %.1f | | 150 |\n", fitPeakMb);
  if (!whole.empty()) {
    std::printf("| 100%% preview (whole picture decoded, %zu pixels converted), ms | %.1f | | - |\n", pixels,
                median(whole));
    std::printf("| slider step at 100%% (convert %zu pixels), ms | %.1f | | 30 |\n", pixels, median(fullSteps));
    std::printf("| peak RSS after 100%% previews, MB | %.1f | | 150 |\n", fullPeakMb);
  }
  return 0;
}
