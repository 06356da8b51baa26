// SPDX-License-Identifier: Apache-2.0
// Fuzzes what a run with each photo's own profile does before a photo is
// decoded: the JPEG's markers read up to its first scan, the ICC chunks
// joined, and the conversion built from the profile into the run's output
// space; a conversion that is built must convert a row, and its row
// converter must give exactly the plain conversion's bytes.
//
// Input: the start of a JPEG file.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/engine_io.h"
#include "engine/fast_convert.h"
#include "engine/icc_profile.h"
#include "engine/tinctora.h"
#include "pipeline/embedded_profile.h"
#include "pipeline/input_conversions.h"

namespace {

class QuietMessages : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view) override { std::abort(); }
};

const ColorConversion& runConversion() {
  static const std::unique_ptr<const ColorConversion> run = [] {
    static QuietMessages quiet;
    ColorSpace in, out;
    setUpParameters(EngineSettings{.verbosity = 0}, quiet, in, out);
    return std::make_unique<const ColorConversion>(in, out, 0.0);
  }();
  return *run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> head(data, data + size);
  const EmbeddedProfile profile = embeddedJpegProfile(head);
  if (profile.kind == EmbeddedProfile::Kind::Found && (profile.bytes.empty() || profile.bytes.size() > kMaxIccProfileBytes))
    std::abort();
  if (profile.kind == EmbeddedProfile::Kind::Unusable && profile.fault.empty()) std::abort();

  InputConversions conversions(runConversion(), true);
  const InputConversions::Choice choice = conversions.forProfile(profile);
  if (choice.conversion == nullptr) {
    if (choice.fault.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  unsigned char src[3 * 256];
  for (int i = 0; i < 256; ++i) {
    src[3 * i] = static_cast<unsigned char>(i);
    src[3 * i + 1] = static_cast<unsigned char>(i * 7);
    src[3 * i + 2] = static_cast<unsigned char>(255 - i);
  }
  unsigned char fast[3 * 256], plain[3 * 256];
  choice.conversion->rows().convertRow(src, fast, 256);
  const ColorConversion& c = *choice.conversion;
  convertColorSpaceRow(c.in(), c.out(), c.pushFactor(), src, plain, 256);
  for (int i = 0; i < 3 * 256; ++i)
    if (fast[i] != plain[i]) std::abort();
  return 0;
}
