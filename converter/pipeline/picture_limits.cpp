// SPDX-License-Identifier: Apache-2.0
#include "picture_limits.h"

#include <string>

namespace {

// The limit's message, added to the error manager's own table.
constexpr int kTooManyScans = 1000;
// libjpeg looks up an add-on message at msg_code minus first_addon_message, so this text must stay
// at index 0.
const char* const kLimitMessages[] = {"Too many scans: more than %d in a progressive JPEG", nullptr};

// "300,000,000"
std::string withThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Goes from right to left so an insertion never shifts the positions still to come: 1234567
  // becomes 1234,567, then 1,234,567. Stopping before 0 keeps 123456 from getting a leading comma.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

void stopEndlessScans(j_common_ptr cinfo) {
  // The cast below is valid only for a decompress object.
  if (!cinfo->is_decompressor) return;
  const auto* decoder = reinterpret_cast<j_decompress_ptr>(cinfo);
  // Scan 500 still passes; the error is raised once scan 501 has begun.
  if (decoder->input_scan_number <= kMaxProgressiveScans) return;
  cinfo->err->msg_code = kTooManyScans;
  cinfo->err->msg_parm.i[0] = kMaxProgressiveScans;
  (*cinfo->err->error_exit)(cinfo);
}

}  // namespace

std::string pixelLimitFault(std::uint32_t width, std::uint32_t height, std::uint64_t maxPixels) {
  // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (maxPixels == 0 || pixels <= maxPixels) return {};
  return "the picture has " + withThousands(pixels) + " pixels (" + std::to_string(width) + " x " +
         std::to_string(height) + "), more than the limit of " + withThousands(maxPixels) +
         " (raise it with --max-pixels N, or 0 for no limit)";
}

void limitProgressiveScans(j_decompress_ptr cinfo, jpeg_progress_mgr& monitor) {
  monitor = jpeg_progress_mgr{};
  monitor.progress_monitor = stopEndlessScans;
  cinfo->progress = &monitor;
  cinfo->err->addon_message_table = kLimitMessages;
  cinfo->err->first_addon_message = kTooManyScans;
  cinfo->err->last_addon_message = kTooManyScans;
}
