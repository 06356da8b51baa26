// SPDX-License-Identifier: Apache-2.0
#include "input_conversions.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "colorspace_check.h"
#include "icc_profile.h"

namespace {

// What the engine says while a profile's space is set up: nothing, for a
// space the profile reader and the check accepted; any text is kept as a
// fault rather than printed out of the file's turn.
class KeptEngineText final : public EngineMessageHandler {
 public:
  void write(std::string_view text) override { text_ += text; }
  // Must not return to the engine; the exception ends the matrix computation and forProfile turns
  // it into the profile's fault.
  [[noreturn]] void fatal(std::string_view message) override { throw std::runtime_error(std::string(message)); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

InputConversions::Choice InputConversions::forFile(const FileJob& job) {
  // Without own profiles the file is not opened here at all.
  if (!ownProfiles_) return {&run_, {}, false, {}};
  return forProfile(readEmbeddedProfile(job.inputName, job.inputFormat));
}

InputConversions::Choice InputConversions::forProfile(const EmbeddedProfile& profile) {
  if (profile.kind == EmbeddedProfile::Kind::None) return {&run_, {}, false, {}};
  if (profile.kind == EmbeddedProfile::Kind::Unusable) return {nullptr, profile.fault, true, {}};

  // Held through the whole build, so a second thread bringing the same profile waits for the first
  // one's result instead of building it again.
  const std::lock_guard<std::mutex> lock(mutex_);
  // The key is the profile's full bytes. The entry exists before the build is tried, so an
  // unusable profile is remembered with its fault and not tried again.
  auto [entry, isNew] = byProfile_.try_emplace(profile.bytes);
  Built& built = entry->second;
  if (isNew) {
    ColorSpace in;
    const IccReading reading = readIccProfile(in, profile.bytes);
    std::string fault = reading.error;
    if (fault.empty()) fault = colorSpaceFault(in);
    if (fault.empty()) {
      KeptEngineText text;
      try {
        computeConversionMatrices(in, text);
      } catch (const std::runtime_error& e) {
        fault = e.what();
      }
      // Text written without an exception refuses the profile as well.
      if (fault.empty() && !text.text().empty()) fault = std::string(text.text());
    }
    if (fault.empty()) {
      built.conversion = std::make_unique<ColorConversion>(in, run_.out(), run_.pushFactor());
      built.description = reading.description;
    } else {
      while (!fault.empty() && fault.back() == '\n') fault.pop_back();
      built.fault = "its embedded ICC profile cannot be used: " + fault;
    }
  }
  if (!built.conversion) return {nullptr, built.fault, true, {}};
  // The pointer stays owned by the map entry. Entries are never erased and map nodes do not move,
  // so it holds until this object is destroyed.
  return {built.conversion.get(), {}, true, built.description};
}

std::size_t InputConversions::built() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return byProfile_.size();
}
