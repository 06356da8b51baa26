// SPDX-License-Identifier: Apache-2.0
// Writes the ICC profile pair that describes tinctora's default conversion:
// two matrix-shaper RGB profiles (primaries, white point and 256-entry tone
// curves) of the built-in input and output spaces, so that ICC tools can run
// the same kind of transform in the benchmark.
//
//   make_icc_profiles input.icc output.icc
#include <cstdio>
#include <fstream>
#include <string>

#include "icc_profiles.h"
#include "tinctora.h"

namespace {

bool writeProfile(const ColorSpace& cs, const char* path, const std::string& description) {
  const std::vector<std::uint8_t> bytes =
      matrixShaperProfile(cs.conversionMatrix, {cs.curves[0], cs.curves[1], cs.curves[2]}, description);
  if (bytes.empty()) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icc_profiles input.icc output.icc\n");
    return 2;
  }
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, standardEngineMessages(), in, out);
  if (!writeProfile(in, argv[1], "Tinctora built-in input space") ||
      !writeProfile(out, argv[2], "Tinctora built-in output space")) {
    std::fprintf(stderr, "cannot write the profiles\n");
    return 1;
  }
  return 0;
}
