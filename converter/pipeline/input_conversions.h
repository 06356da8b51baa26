// SPDX-License-Identifier: Apache-2.0
// The conversion each file of a run goes through.
//
// Normally that is the run's one conversion. When each photo's own profile
// is its input space, a photo that carries one gets the conversion from
// that profile into the run's output space: built the first time a file
// brings the profile, and kept for the rest of the run, so a batch whose
// photos share one profile builds it once. Shared by the run's thread and
// the batch helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "embedded_profile.h"
#include "settings.h"

class InputConversions {
 public:
  // `run`: the run's conversion (input space from -i or built in), for
  // every file unless `ownProfiles`, and for files without a profile.
  // It must outlive this object.
  InputConversions(const ColorConversion& run, bool ownProfiles) : run_(run), ownProfiles_(ownProfiles) {}
  InputConversions(const InputConversions&) = delete;
  InputConversions& operator=(const InputConversions&) = delete;

  struct Choice {
    const ColorConversion* conversion = nullptr;  // null: the file cannot be converted
    std::string fault;                            // then why (its profile cannot be used)
    bool ownProfile = false;                      // from the photo's own profile
    std::string description;                      // that profile's description tag
  };

  bool ownProfiles() const { return ownProfiles_; }

  // The conversion for the photo `job` names. Safe to call from any thread.
  Choice forFile(const FileJob& job);
  // The same for a profile already read (tests, the preview).
  Choice forProfile(const EmbeddedProfile& profile);

  // How many distinct profiles have been built into conversions.
  std::size_t built() const;

 private:
  struct Built {
    std::unique_ptr<ColorConversion> conversion;
    std::string fault;
    std::string description;
  };

  const ColorConversion& run_;
  const bool ownProfiles_;
  mutable std::mutex mutex_;
  std::map<std::vector<std::uint8_t>, Built> byProfile_;
};
