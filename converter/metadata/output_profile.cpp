// SPDX-License-Identifier: Apache-2.0
#include "output_profile.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <memory>
#include <type_traits>

#include "tinctora.h"

namespace {

// lcms2 objects released by their own functions.
struct ContextDeleter {
  void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveDeleter {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
struct MluDeleter {
  void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};
using ContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveDeleter>;
using MluPtr = std::unique_ptr<cmsMLU, MluDeleter>;

// Where lcms2 reports a failure: the context's user data is this text.
void recordLcmsError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* error = static_cast<std::string*>(cmsGetContextUserData(context));
  if (error != nullptr && error->empty() && text != nullptr) *error = text;
}

bool isUnitInterval(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

// Chromaticity of the white point; false when it is no colour (zero, negative
// luminance, not a number).
bool whiteChromaticity(const Vector3& white, cmsCIExyY& xyY) {
  const double sum = (white[0] + white[1]) + white[2];
  if (!std::isfinite(sum) || !(sum > 0.0) || !(white[1] > 0.0)) return false;
  xyY = {white[0] / sum, white[1] / sum, 1.0};
  return std::isfinite(xyY.x) && std::isfinite(xyY.y);
}

// The header's creation date, bytes 24 to 35 (six big-endian 16-bit numbers).
// lcms2 writes the current time there; a fixed date keeps runs reproducible.
void fixCreationDate(std::vector<std::uint8_t>& profile) {
  constexpr std::array<std::uint16_t, 6> kDate = {2026, 1, 1, 0, 0, 0};
  for (std::size_t i = 0; i < kDate.size(); ++i) {
    profile[24 + 2 * i] = static_cast<std::uint8_t>(kDate[i] >> 8);
    profile[25 + 2 * i] = static_cast<std::uint8_t>(kDate[i] & 0xFF);
  }
}

}  // namespace

OutputProfile buildOutputProfile(const ColorSpace& space) {
  OutputProfile result;
  // A space read from an ICC profile and left as it was is told best by that
  // very profile.
  if (!space.iccProfile.empty()) {
    result.bytes = space.iccProfile;
    return result;
  }
  cmsCIExyY white;
  if (!whiteChromaticity(space.whitePointVector, white)) {
    result.error = "the output space's white point is not a colour";
    return result;
  }
  // Columns of the chromaticity matrix are the primaries' x, y, z; lcms2 uses
  // only x and y of a primary.
  const Matrix3x3& m = space.chromaticityMatrix;
  cmsCIExyYTRIPLE primaries = {{m[0], m[3], 1.0}, {m[1], m[4], 1.0}, {m[2], m[5], 1.0}};
  for (const double v : m) {
    if (!std::isfinite(v)) {
      result.error = "the output space's primaries are not numbers";
      return result;
    }
  }

  std::string lcmsError;
  ContextPtr context(cmsCreateContext(nullptr, &lcmsError));
  if (!context) {
    result.error = "lcms2 could not start";
    return result;
  }
  cmsSetLogErrorHandlerTHR(context.get(), recordLcmsError);

  // The ICC curve type holds 16-bit entries; given as such, lcms2 writes the
  // 256 entries as they are (from floats it would write 4,096 interpolated ones).
  std::array<CurvePtr, 3> curves;
  for (int c = 0; c < 3; ++c) {
    std::array<cmsUInt16Number, 256> table;
    for (int i = 0; i < 256; ++i) {
      const double v = space.curves[c][i];
      if (!isUnitInterval(v)) {
        result.error = "the output space's tone curves leave the range 0 to 1";
        return result;
      }
      table[i] = static_cast<cmsUInt16Number>(std::lround(v * 65535.0));
    }
    curves[c].reset(cmsBuildTabulatedToneCurve16(context.get(), 256, table.data()));
    if (!curves[c]) {
      result.error = "lcms2 refused a tone curve: " + lcmsError;
      return result;
    }
  }

  cmsToneCurve* transfer[3] = {curves[0].get(), curves[1].get(), curves[2].get()};
  ProfilePtr profile(cmsCreateRGBProfileTHR(context.get(), &white, &primaries, transfer));
  if (!profile) {
    result.error = "the output space's primaries do not span a colour space" +
                   (lcmsError.empty() ? std::string() : " (" + lcmsError + ")");
    return result;
  }

  MluPtr description(cmsMLUalloc(context.get(), 1));
  if (!description || !cmsMLUsetASCII(description.get(), "en", "US", "Tinctora output colour space") ||
      !cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description.get())) {
    result.error = "lcms2 could not describe the profile: " + lcmsError;
    return result;
  }

  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size < 128) {
    result.error = "lcms2 could not save the profile: " + lcmsError;
    return result;
  }
  result.bytes.resize(size);
  if (!cmsSaveProfileToMem(profile.get(), result.bytes.data(), &size)) {
    result.bytes.clear();
    result.error = "lcms2 could not save the profile: " + lcmsError;
    return result;
  }
  result.bytes.resize(size);
  fixCreationDate(result.bytes);
  return result;
}

std::string OutputProfile::warning() const {
  if (error.empty()) return {};
  return "Warning: no ICC profile for the output colour space: " + error + "\n";
}
