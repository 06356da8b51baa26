// SPDX-License-Identifier: Apache-2.0
// What the image pipeline takes from whoever drives it: the settings of the
// run, one job per file, and the colour conversion built once for the run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "convert16.h"
#include "fast_convert.h"
#include "output_file.h"
#include "tinctora.h"

class WorkerPool;

// Image format codes, shared with the front end's output-format setting.
enum ImageFormat : int { FORMAT_JPEG = 0, FORMAT_BMP = 1, FORMAT_TIFF = 2, FORMAT_PNG = 3 };

// The deflate level of PNG outputs when none is asked for. With the
// adaptive row filters, level 1 makes photographs smaller than level 6
// without filters does, in a third of the time (measured on a 21 MP photo).
constexpr int kDefaultPngLevel = 1;

// Pixels per picture when --max-pixels is not given.
constexpr std::uint64_t kDefaultMaxPixels = 300'000'000;

// The run's choices that shape every output file.
struct PipelineSettings {
  int outputFormat = FORMAT_JPEG;
  int jpegQuality = 0;      // 0: a JPEG input keeps its own coding
  int smoothing = 0;        // libjpeg's smoothing factor of the encoder
  int fancyUpsampling = 1;  // the decoder's do_fancy_upsampling
  bool transferTime = false;
  std::uint64_t maxPixels = kDefaultMaxPixels;  // per picture; 0: no limit
  // Bits per channel of TIFF and PNG outputs: 8 or 16; 0 follows the input
  // (depth_rule.h: 16 for a 16-bit TIFF or PNG input the 16-bit reading
  // takes, 8 otherwise). JPEG and BMP outputs are always 8-bit.
  int outputDepth = 0;
  // zlib's deflate level of PNG outputs, 0-9, and whether each row takes
  // the filter that suits it best (else none).
  int pngLevel = kDefaultPngLevel;
  bool pngFilters = true;
  // The ICC profile of the output space (built once per run; empty when it
  // could not be built) and whether it goes also into outputs of inputs that
  // carried none.
  std::vector<std::uint8_t> outputProfile;
  bool embedProfile = false;
  // The threads that spread a file over the cores, owned by whoever drives
  // the run; null: every file on the calling thread alone.
  WorkerPool* workers = nullptr;
  // The whole-image pipeline only, pixel by pixel: the reference the band
  // pipeline and the batch helpers are compared with.
  bool plainPipeline = false;
};

// One file to convert.
struct FileJob {
  std::string inputName;
  std::string outputName;
  int inputFormat = FORMAT_JPEG;  // FORMAT_JPEG, FORMAT_TIFF or FORMAT_PNG
  // Whether the output may replace a file that is under its name when it is
  // put in place (decided with the name, before anything is written).
  ExistingOutput existing = ExistingOutput::Replace;
  // The run's listings of its output folders' temporary files; none: each
  // output looks at its folder afresh.
  TemporaryListings* temporaries = nullptr;
};

// The run's two colour spaces and push factor with the row converter made of
// them; built once after set-up and shared read-only by every thread.
class ColorConversion {
 public:
  ColorConversion(const ColorSpace& in, const ColorSpace& out, double pushFactor)
      : in_(in), out_(out), pushFactor_(pushFactor), rows_(in_, out_, pushFactor_) {}
  ColorConversion(const ColorConversion&) = delete;
  ColorConversion& operator=(const ColorConversion&) = delete;

  const ColorSpace& in() const { return in_; }
  const ColorSpace& out() const { return out_; }
  double pushFactor() const { return pushFactor_; }
  const PixelConverter& rows() const { return rows_; }
  // The 16-bit converter, made when a 16-bit picture first needs it (its
  // tables take a moment and most runs never need them); read-only after.
  const Converter16& sixteen() const {
    std::call_once(sixteenMade_, [this] { sixteen_ = std::make_unique<Converter16>(in_, out_, pushFactor_); });
    return *sixteen_;
  }

 private:
  ColorSpace in_, out_;
  double pushFactor_;
  PixelConverter rows_;
  mutable std::once_flag sixteenMade_;
  mutable std::unique_ptr<Converter16> sixteen_;
};
