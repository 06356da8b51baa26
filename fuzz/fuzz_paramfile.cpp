// SPDX-License-Identifier: Apache-2.0
// Fuzzes the colour-space parameter reader and everything built on what it
// reads: brightness and saturation adjustments, the conversion matrices and
// the per-pixel conversion, where the row converter must give exactly the
// bytes of the plain one.
//
// Input: the first byte picks the verbosity (diagnostics on or off) and the
// adjustments; the rest is the text of the file.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/configparser.h"
#include "engine/engine_io.h"
#include "engine/fast_convert.h"
#include "engine/tinctora.h"

namespace {

struct FatalError {};

// Swallows the engine's text; a fatal error unwinds to the harness.
class QuietMessages : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view) override { throw FatalError{}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietMessages quiet;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The built-in input space; the output space starts as set-up leaves a
  // space that is read from a file: fresh curves, zero primaries.
  ColorSpace in;
  ColorSpace scratch;
  setUpParameters(EngineSettings{}, quiet, in, scratch);
  ColorSpace out;
  initColorSpaces(scratch, out);
  const EngineMessageContext messages(quiet, (mode & 1) ? 7 : 0);
  std::istringstream stream(text);
  try {
    readParameterStream(out, stream, messages);
  } catch (const FatalError&) {
    return 0;
  }
  if (mode & 2) modifyTransferFunctionRanges(out, 0.5 + (mode >> 4) / 8.0, 1.3, 0.7, messages);
  if (mode & 4) adjustChromaticityMatrixCoordinates(out.chromaticityMatrix, out.whitePointVector, 0.1 + (mode >> 5), 1.0, 2.5, messages);
  computeConversionMatrices(out, quiet);
  if (messages.verbosity()) printColorSpace(out, "Output Color Space", quiet);

  // Every code of the grey axis and a spread of colours, plain and row-wise.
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
