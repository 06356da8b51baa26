// SPDX-License-Identifier: Apache-2.0
#include "icc_profile.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "engine_io.h"
#include "tinctora.h"

namespace {

constexpr std::size_t kHeaderBytes = 128;
// A tag entry is three big-endian 32-bit words: signature, offset from the start of the profile,
// and size.
constexpr std::size_t kTagEntryBytes = 12;

struct ContextDeleter {
  void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;

// littleCMS reports into the context it was given; the context's user data is
// the text of the first report of this reading.
void recordLcmsError(cmsContext context, cmsUInt32Number, const char* text) {
  // The user data is the string handed to cmsCreateContext. Only an empty one is filled, so later
  // reports never replace the first.
  auto* error = static_cast<std::string*>(cmsGetContextUserData(context));
  if (error != nullptr && error->empty() && text != nullptr) *error = text;
}

// Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would not
// fit when shifted by 24. Bytes 00 00 02 0C give 524.
std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A signature as its four characters, unprintable ones as '?', trailing blanks dropped.
std::string signatureText(std::uint32_t signature) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((signature >> shift) & 0xFF);
    // Bytes from 0x80 up become '?' whether char is signed (negative, so below 0x20) or unsigned
    // (above 0x7E).
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The parts of the file littleCMS would otherwise take on trust: the size the
// header gives, the tag table and where each tag lies.
std::string layoutFault(std::span<const std::uint8_t> bytes) {
  // The 4 extra bytes are the tag count that follows the header. Nothing may be read from the span
  // before this test.
  if (bytes.size() < kHeaderBytes + 4)
    return "it is truncated (" + std::to_string(bytes.size()) + " bytes, too short for the header and the tag table)";
  const std::uint64_t declared = bigEndian32(bytes.data());
  // A file longer than its declared size passes; the bytes past that size are ignored from here
  // on.
  if (declared > bytes.size())
    return "it is truncated (the header gives " + std::to_string(declared) + " bytes, the file holds " +
           std::to_string(bytes.size()) + ")";
  // Also keeps the subtraction in the next test from wrapping below zero.
  if (declared < kHeaderBytes + 4)
    return "its header gives an impossible size (" + std::to_string(declared) + " bytes)";
  const std::uint64_t tagCount = bigEndian32(bytes.data() + kHeaderBytes);
  // Counts the whole entries that fit behind the tag count: 156 declared bytes leave 156 - 128 - 4
  // = 24, room for 2 tags. This bounds the reads of the loop below.
  if (tagCount > (declared - kHeaderBytes - 4) / kTagEntryBytes)
    return "its tag table (" + std::to_string(tagCount) + " tags) runs past the end of the profile";
  for (std::uint64_t t = 0; t < tagCount; ++t) {
    const std::uint8_t* entry = bytes.data() + kHeaderBytes + 4 + t * kTagEntryBytes;
    const std::uint64_t offset = bigEndian32(entry + 4);
    const std::uint64_t size = bigEndian32(entry + 8);
    // The offset is tested first so that declared - offset cannot wrap. With 1000 declared bytes,
    // offset 900 allows a size of up to 100; an empty tag at offset 1000 still passes.
    if (offset > declared || size > declared - offset)
      return "its " + signatureText(bigEndian32(entry)) + " tag lies outside the profile (offset " +
             std::to_string(offset) + ", " + std::to_string(size) + " bytes, profile " + std::to_string(declared) +
             " bytes)";
  }
  return {};
}

// The device class and the colour space are read from the header bytes: as
// littleCMS's enumerations, values no profile should hold would not be valid.
std::string kindFault(cmsHPROFILE profile, std::span<const std::uint8_t> header) {
  // Class and colour space sit at bytes 12 and 16. The span has no length check here, so
  // layoutFault must have accepted it first.
  const std::uint32_t deviceClass = bigEndian32(header.data() + 12);
  if (deviceClass == cmsSigLinkClass) return "it is a device link, not the profile of a colour space";
  if (deviceClass == cmsSigAbstractClass) return "it is an abstract profile, not the profile of a colour space";
  if (deviceClass == cmsSigNamedColorClass) return "it is a named colour profile, not the profile of a colour space";
  const std::uint32_t space = bigEndian32(header.data() + 16);
  if (space != cmsSigRgbData) {
    const std::string name = space == cmsSigGrayData ? "gray" : signatureText(space);
    return "it describes a " + name + " colour space; only RGB profiles can be used";
  }
  // Where any of these is present, colour management converts with its
  // lookup table, not with the colorants and curves this engine uses.
  for (const cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigBToA0Tag, cmsSigBToA1Tag,
                                    cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigBToD0Tag, cmsSigBToD1Tag}) {
    if (cmsIsTag(profile, tag))
      return "it is a LUT-based profile (it has an " + signatureText(tag) +
             " tag); only matrix/TRC profiles can be used";
  }
  // This asks only whether the tags are present; whether they can be decoded shows in readProfile.
  for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag,
                                    cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    if (!cmsIsTag(profile, tag))
      return "it has no " + signatureText(tag) + " tag, so it is not a matrix/TRC profile";
  }
  return {};
}

std::string unreadableTag(cmsTagSignature tag, const std::string& lcmsError) {
  return "its " + signatureText(tag) + " tag cannot be read" + (lcmsError.empty() ? "" : " (" + lcmsError + ")");
}

std::string curveKind(const cmsToneCurve* curve) {
  // A positive type is a parametric function, whose first parameter is the exponent for type 1.
  // Anything else is described by the size of its 16-bit table.
  const cmsInt32Number type = cmsGetToneCurveParametricType(curve);
  if (type == 1) return formatText("gamma %.6g", cmsGetToneCurveParams(curve)[0]);
  // littleCMS numbers the ICC parametric functions 0 to 4 from 1.
  if (type > 1) return formatText("parametric, ICC function type %d", type - 1);
  return formatText("table of %u entries", cmsGetToneCurveEstimatedTableEntries(curve));
}

// The curve as a function, for reading between its 256 entries. It is built
// again in littleCMS's global context, as the reading's own context is gone
// once the profile is read and the function outlives it. Kept only when it
// gives back exactly the entries sampled from the profile's own curve.
ExactCurve exactCurveOf(const cmsToneCurve* curve, const ToneCurve& entries) {
  const cmsInt32Number type = cmsGetToneCurveParametricType(curve);
  cmsToneCurve* own = type > 0 ? cmsBuildParametricToneCurve(nullptr, type, cmsGetToneCurveParams(curve))
                               : cmsBuildTabulatedToneCurve16(nullptr, cmsGetToneCurveEstimatedTableEntries(curve),
                                                              cmsGetToneCurveEstimatedTable(curve));
  if (own == nullptr) return {};
  // Copies of the lambda share this one curve, which is freed with the last of them.
  std::shared_ptr<cmsToneCurve> held(own, cmsFreeToneCurve);
  ExactCurve exact = [held](double x) {
    // The argument is narrowed to float exactly as in readProfile's sampling; otherwise the
    // comparison below could fail on rounding alone.
    return static_cast<double>(cmsEvalToneCurveFloat(held.get(), static_cast<cmsFloat32Number>(x)));
  };
  for (int i = 0; i < 256; ++i) {
    const double value = exact(i / 255.0);
    // The match must be exact, without a tolerance. NaN never equals itself, so a NaN on both
    // sides is accepted separately.
    if (!(value == entries[i]) && !(std::isnan(value) && std::isnan(entries[i]))) return {};
  }
  return exact;
}

struct Colorants {
  cmsCIEXYZ xyz[3];
};

// Returns the fault, or an empty text on success. On a fault the outputs may be partly filled, so
// the caller must discard them. lcmsError is the string the log handler writes to, so it already
// holds the report when a read fails.
std::string readProfile(cmsHPROFILE profile, const std::string& lcmsError, Colorants& colorants,
                        ColorSpace& curvesOut, std::string& details) {
  const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorantTags[c]));
    if (xyz == nullptr) return unreadableTag(colorantTags[c], lcmsError);
    // Copied because the structure belongs to the profile and goes when that is closed.
    colorants.xyz[c] = *xyz;
  }
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curveTags[c]));
    if (curve == nullptr) return unreadableTag(curveTags[c], lcmsError);
    for (int i = 0; i < 256; ++i)
      curvesOut.curves[c][i] = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(i / 255.0));
    // Needs the 256 samples above, which it checks the rebuilt curve against.
    curvesOut.exactCurves[c] = exactCurveOf(curve, curvesOut.curves[c]);
    details += formatText("%s%s: %s", c == 0 ? "" : ", ", signatureText(curveTags[c]).c_str(),
                          curveKind(curve).c_str());
  }
  return {};
}

std::string descriptionOf(cmsHPROFILE profile) {
  // The first call, without a buffer, gives the size needed, terminating null included; the second
  // fills the text.
  const cmsUInt32Number size = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0);
  if (size == 0) return {};
  std::string text(size, '\0');
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), size);
  // Cuts the text at its first null, which must happen before the loop below would turn nulls into
  // blanks.
  text.resize(std::strlen(text.c_str()));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

}  // namespace

bool looksLikeIccProfile(std::span<const std::uint8_t> bytes) {
  // The signature occupies bytes 36 to 39, hence the minimum of 40.
  return bytes.size() >= 40 && std::memcmp(bytes.data() + 36, "acsp", 4) == 0;
}

// An empty error in the result means success. The checks run in a fixed order, since each relies
// on the ones before it, and cs is written only after the last has passed, so a rejected profile
// leaves it unchanged.
IccReading readIccProfile(ColorSpace& cs, std::span<const std::uint8_t> bytes) {
  IccReading result;
  if (!looksLikeIccProfile(bytes)) {
    result.error = "it is not an ICC profile (no \"acsp\" signature)";
    return result;
  }
  if (bytes.size() > kMaxIccProfileBytes) {
    result.error = "it is larger than 16 MB";
    return result;
  }
  result.error = layoutFault(bytes);
  if (!result.error.empty()) return result;
  const std::size_t size = bigEndian32(bytes.data());

  // Declared before the context, which keeps a pointer to it. Destruction runs in reverse:
  // profile, context, then this string.
  std::string lcmsError;
  ContextPtr context(cmsCreateContext(nullptr, &lcmsError));
  if (!context) {
    result.error = "littleCMS could not start";
    return result;
  }
  cmsSetLogErrorHandlerTHR(context.get(), recordLcmsError);
  ProfilePtr profile(cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(size)));
  if (!profile) {
    result.error = "littleCMS cannot read it" + (lcmsError.empty() ? std::string() : " (" + lcmsError + ")");
    return result;
  }
  result.error = kindFault(profile.get(), bytes);
  if (!result.error.empty()) return result;

  // Curves are collected here rather than in cs, as reading can still fail at a later channel.
  Colorants colorants;
  ColorSpace sampled;
  const double version = cmsGetProfileVersion(profile.get());
  result.details = formatText("version %.1f, ", version);
  result.error = readProfile(profile.get(), lcmsError, colorants, sampled, result.details);
  if (!result.error.empty()) {
    result.details.clear();
    return result;
  }
  result.description = descriptionOf(profile.get());

  for (int c = 0; c < 3; ++c) {
    cs.curves[c] = sampled.curves[c];
    cs.exactCurves[c] = sampled.exactCurves[c];
    // The same rule as for a primary of a parameter file.
    const double X = colorants.xyz[c].X, Y = colorants.xyz[c].Y, Z = colorants.xyz[c].Z;
    // Dividing by the sum turns a colorant into chromaticities, stored as column c of a row-by-row
    // matrix. X, Y, Z of 0.4360, 0.2225, 0.0139 sum to 0.6724 and give 0.6484, 0.3309, 0.0207.
    const double S = (X + Y) + Z;
    cs.chromaticityMatrix[c] = X / S;
    cs.chromaticityMatrix[3 + c] = Y / S;
    cs.chromaticityMatrix[6 + c] = Z / S;
  }
  const cmsCIEXYZ& r = colorants.xyz[0];
  const cmsCIEXYZ& g = colorants.xyz[1];
  const cmsCIEXYZ& b = colorants.xyz[2];
  // White is the sum of the three colorants, the colour of full red, green and blue together; no
  // white point tag is consulted.
  cs.whitePointVector = {(r.X + g.X) + b.X, (r.Y + g.Y) + b.Y, (r.Z + g.Z) + b.Z};
  // Keeps the declared size only, without bytes trailing the profile in the file.
  cs.iccProfile.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  return result;
}
