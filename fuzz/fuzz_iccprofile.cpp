// SPDX-License-Identifier: Apache-2.0
// Fuzzes the ICC profile reader and everything built on what it reads: the
// check that the space can convert, the brightness and saturation
// adjustments, the conversion matrices and the per-pixel conversion, where
// the row converter must give exactly the bytes of the plain one.
//
// Input: the first byte picks the adjustments and whether the profile is the
// input or the output space; the rest is the profile.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "engine/colorspace_check.h"
#include "engine/engine_io.h"
#include "engine/fast_convert.h"
#include "engine/icc_profile.h"
#include "engine/tinctora.h"

namespace {

class QuietMessages : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view) override { std::abort(); }  // the reader reports, never ends the run
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietMessages quiet;
  const EngineMessageContext silent(quiet, 0);
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::span<const std::uint8_t> profile(data + 1, size - 1);

  ColorSpace builtIn, other;
  setUpParameters(EngineSettings{.verbosity = 0}, quiet, builtIn, other);
  ColorSpace read;
  initColorSpaces(read, other);
  const IccReading reading = readIccProfile(read, profile);
  if (!reading.error.empty()) {
    if (!read.iccProfile.empty()) std::abort();  // nothing changes on an error
    return 0;
  }
  if (read.iccProfile.size() > profile.size()) std::abort();
  if (!colorSpaceFault(read).empty()) return 0;
  if (mode & 2) modifyTransferFunctionRanges(read, 0.5 + (mode >> 4) / 8.0, 1.3, 0.7, silent);
  if (mode & 4) adjustChromaticityMatrixCoordinates(read.chromaticityMatrix, read.whitePointVector, 0.1 + (mode >> 5), 1.0, 2.5, silent);
  computeConversionMatrices(read, quiet);

  const bool asInput = mode & 1;
  const ColorSpace& in = asInput ? read : builtIn;
  const ColorSpace& out = asInput ? builtIn : read;
  const double push = (mode & 8) ? 2.0 : 0.0;
  const PixelConverter fast(in, out, push);
  unsigned char src[3 * 256];
  for (int i = 0; i < 256; ++i) {
    src[3 * i] = static_cast<unsigned char>(i);
    src[3 * i + 1] = static_cast<unsigned char>(i * 7);
    src[3 * i + 2] = static_cast<unsigned char>(255 - i);
  }
  unsigned char rowOut[3 * 256];
  unsigned char engineRowOut[3 * 256];
  fast.convertRow(src, rowOut, 256);
  convertColorSpaceRow(in, out, push, src, engineRowOut, 256);
  for (int i = 0; i < 256; ++i) {
    unsigned char plain[3];
    convertColorSpace(in, out, push, &src[3 * i], &src[3 * i + 1], &src[3 * i + 2], &plain[0], &plain[1], &plain[2]);
    for (int c = 0; c < 3; ++c) {
      if (plain[c] != rowOut[3 * i + c] || plain[c] != engineRowOut[3 * i + c]) std::abort();
    }
  }
  return 0;
}
