// SPDX-License-Identifier: Apache-2.0
#include "preview_picture_rows.h"

#include <algorithm>
#include <new>
#include <vector>

#include "memory_budget.h"
#include "tiff16.h"

namespace {

// A source may ask once to be read again from the top (a damaged TIFF read
// whole); a second time would be a loop.
constexpr int kMostReadings = 2;

// Puts one stored row of a storedWidth x storedHeight picture where the
// orientation shows it.
void placeStoredRow(RgbPicture& shown, ExifOrientation orientation, const unsigned char* row, std::uint32_t y,
                    std::uint32_t storedWidth, std::uint32_t storedHeight) {
  for (std::uint32_t x = 0; x < storedWidth; ++x) {
    const ShownPlace at = orientedPlace(orientation, x, y, storedWidth, storedHeight);
    unsigned char* out = shown.row(at.y) + 3 * static_cast<std::size_t>(at.x);
    const unsigned char* in = row + 3 * static_cast<std::size_t>(x);
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// Gives `picture` (allocated, every pixel) room for its 16-bit samples.
bool allocateDeep(RgbPicture& picture) {
  if (!fitsInMemory(static_cast<std::uint64_t>(picture.width) * picture.height, 6)) return false;
  picture.deep.reset(new (std::nothrow) std::uint16_t[3 * static_cast<std::size_t>(picture.width) * picture.height]);
  return picture.deep != nullptr;
}

// The original view of a picture read at 16 bits: the 8-bit codes of its
// samples.
void showDeepSamples(RgbPicture& picture) {
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint16_t* from = picture.deepRow(y);
    unsigned char* to = picture.row(y);
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(picture.width); ++i) to[i] = eightBitCode(from[i]);
  }
}

}  // namespace

PictureRead readPicture(ReducibleSource& source, ExifOrientation orientation, const PreviewCancel& cancel) {
  PictureRead outcome;
  for (int reading = 0; reading < kMostReadings; ++reading) {
    const PictureDescription& d = source.description();
    const std::uint32_t width = d.width, height = d.height;
    const bool deep = d.sixteenBitRows;
    const bool turned = orientation != 1 && !deep;
    const bool swaps = turned && orientationSwapsSides(orientation);
    const std::uint32_t shownWidth = swaps ? height : width, shownHeight = swaps ? width : height;
    if (!outcome.picture || outcome.picture->width != shownWidth || outcome.picture->height != shownHeight) {
      outcome.picture = std::make_shared<RgbPicture>();
      if (!outcome.picture->allocate(shownWidth, shownHeight)) return {nullptr, "too large to show"};
    }
    RgbPicture& picture = *outcome.picture;
    if (!deep)
      picture.deep.reset();
    else if (!picture.deep && !allocateDeep(picture))
      return {nullptr, "too large to show"};
    // Rows as stored go through a band and on to their shown place.
    std::vector<unsigned char> band;
    const std::size_t bandStride = 3 * static_cast<std::size_t>(width);
    if (turned) band.resize(bandStride * kRowsBetweenChecks);
    unsigned char* rows[kRowsBetweenChecks];
    bool again = false;
    for (std::uint32_t done = 0; done < height && !again;) {
      if (cancelled(cancel)) return {nullptr, {}, true};
      const std::uint32_t count = std::min(kRowsBetweenChecks, height - done);
      for (std::uint32_t r = 0; r < count; ++r)
        rows[r] = deep ? reinterpret_cast<unsigned char*>(picture.deep.get() + 3 * static_cast<std::size_t>(width) *
                                                                                   (done + r))
                 : turned ? band.data() + r * bandStride
                          : picture.row(done + r);
      RowsRead read = source.readRows(rows, count);
      if (read.fromTheTop) {
        again = true;
        break;
      }
      if (!read.fault.empty()) return {nullptr, std::move(read.fault)};
      for (std::uint32_t r = 0; turned && r < count; ++r)
        placeStoredRow(picture, orientation, rows[r], done + r, width, height);
      done += count;
    }
    if (again) continue;
    if (deep) showDeepSamples(picture);
    return outcome;
  }
  return {nullptr, "cannot be read"};
}
