// SPDX-License-Identifier: Apache-2.0
// A picture source's rows made into the preview's picture: placed where the
// JPEG's Exif orientation shows them, 16-bit rows kept as the picture's
// 16-bit samples, and the caller asked between rows whether to go on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "exif_orientation.h"
#include "preview_render.h"
#include "reducible_source.h"

// Rows read between two questions whether to go on.
inline constexpr std::uint32_t kRowsBetweenChecks = 16;

inline bool cancelled(const PreviewCancel& cancel) { return cancel && cancel(); }

struct PictureRead {
  std::shared_ptr<RgbPicture> picture;  // null with a fault, or when cancelled
  std::string fault;
  bool cancelled = false;
};

// Reads every row `source` hands out (its reduce factor set) into a picture
// of the size it describes, turned by `orientation` (8-bit rows only). A
// picture of 16-bit rows gets its 16-bit samples and, as its pixels, their
// 8-bit codes. Rows are read in runs of kRowsBetweenChecks, `cancel` asked
// before each.
PictureRead readPicture(ReducibleSource& source, ExifOrientation orientation, const PreviewCancel& cancel);
