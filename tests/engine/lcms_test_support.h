// SPDX-License-Identifier: Apache-2.0
// What the tests against littleCMS share: profiles as bytes, and which of
// the installed ones littleCMS converts with colorants and curves alone.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace lcms_test {

using Bytes = std::vector<std::uint8_t>;

// Where the installed profiles are (packages colord-data, icc-profiles-free).
inline const char* const kProfileFolder = "/usr/share/color/icc";

inline Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The profile's bytes; the profile is closed.
inline Bytes savedAndClosed(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Profiles littleCMS converts with colorants and curves: RGB, all six tags,
// no lookup table it would prefer.
inline bool isMatrixTrcRgb(const Bytes& bytes) {
  cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (p == nullptr) return false;
  bool ok = cmsGetColorSpace(p) == cmsSigRgbData && cmsIsMatrixShaper(p);
  for (cmsTagSignature t : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigDToB1Tag,
                            cmsSigBToD1Tag})
    ok = ok && !cmsIsTag(p, t);
  const cmsProfileClassSignature c = cmsGetDeviceClass(p);
  ok = ok && c != cmsSigLinkClass && c != cmsSigAbstractClass && c != cmsSigNamedColorClass;
  cmsCloseProfile(p);
  return ok;
}

}  // namespace lcms_test
