// SPDX-License-Identifier: Apache-2.0
#include "embedded_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <spng.h>
#include <tiffio.h>

#include "file_ptr.h"
#include "held_messages.h"
#include "icc_markers.h"
#include "icc_profile.h"
#include "jpeg_markers.h"
#include "png_source.h"
#include "settings.h"

namespace {

constexpr int kMarkerApp2 = 0xE2;

EmbeddedProfile unusable(std::string fault) {
  EmbeddedProfile profile;
  profile.kind = EmbeddedProfile::Kind::Unusable;
  profile.fault = std::move(fault);
  return profile;
}

std::string tooLarge() {
  return "its embedded ICC profile is larger than " + std::to_string(kMaxIccProfileBytes >> 20) + " MB";
}

// Reads a JPEG's marker segments up to its first scan, one at a time, from
// `next(buffer, size)` (false at the end of the data). Keeps the ICC chunks.
template <typename Next>
EmbeddedProfile scanJpegMarkers(Next&& next) {
  std::uint8_t two[2];
  if (!next(two, 2) || two[0] != 0xFF || two[1] != 0xD8) return {};  // not a JPEG: the conversion says so
  std::vector<JpegMarker> chunks;
  std::size_t kept = 0;
  for (;;) {
    std::uint8_t byte = 0;
    if (!next(&byte, 1)) break;
    if (byte != 0xFF) break;  // not where a marker must be: left to the decoder
    do {
      if (!next(&byte, 1)) return {};
    } while (byte == 0xFF);  // fill bytes
    if (byte == 0xDA || byte == 0xD9) break;  // the first scan, or the end
    if (byte == 0x01 || (byte >= 0xD0 && byte <= 0xD7)) continue;  // no length
    if (!next(two, 2)) break;
    const std::size_t length = (static_cast<std::size_t>(two[0]) << 8) | two[1];
    if (length < 2) break;
    JpegMarker marker;
    marker.code = byte;
    marker.data.resize(length - 2);
    if (byte != kMarkerApp2) {
      if (!next(marker.data.data(), marker.data.size())) break;
      continue;  // only its length mattered
    }
    if (!next(marker.data.data(), marker.data.size())) break;
    if (!isIccMarker(marker)) continue;
    kept += marker.data.size();
    if (kept > kMaxIccProfileBytes) return unusable(tooLarge());
    chunks.push_back(std::move(marker));
  }
  if (chunks.empty()) return {};
  std::optional<std::vector<std::uint8_t>> joined = joinIccProfile(chunks);
  if (!joined) return unusable("its embedded ICC profile is split into APP2 chunks that do not agree");
  EmbeddedProfile profile;
  profile.kind = EmbeddedProfile::Kind::Found;
  profile.bytes = std::move(*joined);
  return profile;
}

EmbeddedProfile jpegProfile(int fd) {
  FilePtr file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    return {};
  }
  return scanJpegMarkers([&](std::uint8_t* buffer, std::size_t size) {
    return size == 0 || std::fread(buffer, 1, size, file.get()) == size;
  });
}

EmbeddedProfile tiffProfile(int fd, const std::string& path) {
  TiffMessages silence;  // what libtiff says about the file is the conversion's to report
  TIFF* tif = openTiff(fd, path.c_str(), "r", silence);
  if (tif == nullptr) {
    close(fd);
    return {};
  }
  const std::unique_ptr<TIFF, void (*)(TIFF*)> closer(tif, TIFFClose);
  std::uint32_t count = 0;
  void* data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) != 1 || data == nullptr || count == 0) return {};
  if (count > kMaxIccProfileBytes) return unusable(tooLarge());
  EmbeddedProfile profile;
  profile.kind = EmbeddedProfile::Kind::Found;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  profile.bytes.assign(bytes, bytes + count);
  return profile;
}

// A PNG's iCCP chunk, inflated under the limits the conversion's reader
// sets, so that reading it here takes no more than reading the file will.
// An sRGB chunk alone is no profile: the photo is converted from the run's
// input space, as a JPEG or TIFF without one is.
EmbeddedProfile pngProfile(int fd) {
  FilePtr file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    return {};
  }
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return {};
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(ctx.get(), kMaxPngChunkBytes, kMaxPngChunkCache);
  spng_set_option(ctx.get(), SPNG_CHUNK_COUNT_LIMIT, kMaxPngChunks);
  if (spng_set_png_file(ctx.get(), file.get()) != 0) return {};
  // Only the chunks before the picture's data are read: no row is inflated.
  if (spng_decode_chunks(ctx.get()) != 0) return {};
  spng_iccp iccp{};
  if (spng_get_iccp(ctx.get(), &iccp) != 0 || iccp.profile == nullptr || iccp.profile_len == 0) return {};
  if (iccp.profile_len > kMaxIccProfileBytes) return unusable(tooLarge());
  EmbeddedProfile profile;
  profile.kind = EmbeddedProfile::Kind::Found;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(iccp.profile);
  profile.bytes.assign(bytes, bytes + iccp.profile_len);
  return profile;
}

}  // namespace

EmbeddedProfile embeddedJpegProfile(const std::vector<std::uint8_t>& head) {
  std::size_t at = 0;
  return scanJpegMarkers([&](std::uint8_t* buffer, std::size_t size) {
    if (head.size() - at < size) return false;
    std::copy(head.begin() + static_cast<std::ptrdiff_t>(at), head.begin() + static_cast<std::ptrdiff_t>(at + size),
              buffer);
    at += size;
    return true;
  });
}

EmbeddedProfile readEmbeddedProfile(const std::string& path, int inputFormat) {
  // As the conversion opens it: a FIFO must not make this wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {};
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A PNG is known by its signature, as the conversion knows it, whatever
  // its name says.
  if (hasPngSignature(fd)) return pngProfile(fd);
  return inputFormat == FORMAT_TIFF ? tiffProfile(fd, path) : jpegProfile(fd);
}
