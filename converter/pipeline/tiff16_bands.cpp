// SPDX-License-Identifier: Apache-2.0
#include "tiff16_bands.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "band_hand_over.h"
#include "memory_budget.h"
#include "png_sink.h"
#include "tiff16.h"
#include "tiff16_layout.h"
#include "worker_pool.h"

namespace {

using tiff16::Layout;

// Rows of a band of strips: as the 8-bit bands, enough to keep both threads
// busy between hand-overs, few enough to stay small at any width.
constexpr std::uint32_t kStripBandRows = 64;

// Lets a unique_ptr close the handles opened for further planes, also when the setup is given up
// halfway.
struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using OwnedTiff = std::unique_ptr<TIFF, TiffClose>;

// Strips, read row by row. libtiff decodes a strip from its start, so each
// plane of a planar picture has a handle whose rows only go forwards.
class TiffStripRows final : public SixteenBitRowSource {
 public:
  // `first` is borrowed and stays the caller's to close, while the handles in `further` are owned
  // here. `lineSamples` must cover a whole scanline as libtiff decodes it, not just the picture's
  // width.
  TiffStripRows(TIFF* first, std::vector<OwnedTiff> further, const Layout& layout, std::uint32_t width,
                std::size_t lineSamples)
      : first_(first), further_(std::move(further)), layout_(layout), width_(width), line_(lineSamples) {}
  std::uint32_t bandHeight() const override { return kStripBandRows; }
  // Fills the band one plane at a time, so picture row first + r lands in band row r once per
  // plane. Bands must be asked for from the top down, or the handles would have to go back. False
  // may leave the band partly filled.
  bool read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override {
    const std::size_t rowSamples = 3 * static_cast<std::size_t>(width_);
    for (std::uint16_t s = 0; s < tiff16::planesOf(layout_); ++s) {
      // Plane s above 0 sits at index s - 1: the third plane of an RGB picture is read through
      // further_[1].
      TIFF* tif = s == 0 ? first_ : further_[s - 1].get();
      for (std::uint32_t r = 0; r < count; ++r) {
        if (TIFFReadScanline(tif, line_.data(), first + r, s) < 0) return false;
        tiff16::spread(line_.data(), rgb + rowSamples * r, width_, layout_, tiff16::planeOf(layout_, s));
      }
    }
    return true;
  }

 private:
  TIFF* first_;
  std::vector<OwnedTiff> further_;  // planes 1, 2
  Layout layout_;
  std::uint32_t width_;
  std::vector<std::uint16_t> line_;
};

// Tiles, a row of tiles to a band; tiles are read in any order, planes too.
class TiffTileRows final : public SixteenBitRowSource {
 public:
  TiffTileRows(TIFF* tif, const Layout& layout, std::uint32_t width, std::uint32_t tileWidth,
               std::uint32_t tileLength, std::size_t tileSamples)
      : tif_(tif), layout_(layout), width_(width), tileWidth_(tileWidth), tileLength_(tileLength), tile_(tileSamples) {}
  std::uint32_t bandHeight() const override { return tileLength_; }
  // `first` must be a multiple of the tile length, as TIFFReadTile returns the tile containing
  // that row and its row 0 is taken as row `first`. Bands of bandHeight() rows counted from the
  // top keep to this.
  bool read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override {
    const std::size_t rowSamples = 3 * static_cast<std::size_t>(width_);
    const std::uint16_t perPixel = tiff16::samplesPerPlane(layout_);
    for (std::uint16_t s = 0; s < tiff16::planesOf(layout_); ++s)
      for (std::uint32_t x0 = 0; x0 < width_; x0 += tileWidth_) {
        if (TIFFReadTile(tif_, tile_.data(), x0, first, 0, s) < 0) return false;
        const std::uint32_t columns = std::min(tileWidth_, width_ - x0);
        // `count` is below the tile length only in the last band; the tile's remaining rows are
        // padding and are left out.
        for (std::uint32_t r = 0; r < count; ++r)
          tiff16::spread(tile_.data() + static_cast<std::size_t>(r) * tileWidth_ * perPixel,
                         rgb + rowSamples * r + 3 * static_cast<std::size_t>(x0), columns, layout_,
                         tiff16::planeOf(layout_, s));
      }
    return true;
  }

 private:
  TIFF* tif_;
  Layout layout_;
  std::uint32_t width_, tileWidth_, tileLength_;
  std::vector<std::uint16_t> tile_;
};

std::unique_ptr<SixteenBitRowSource> tileRows(TIFF* tif, const Layout& l, std::uint32_t width) {
  std::uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const tmsize_t size = TIFFTileSize(tif);
  // The same conditions as in the whole-picture reading, tested before any band runs. A contiguous
  // RGB tile of 256 by 256 must come to at least 393216 bytes.
  if (tw == 0 || th == 0 || size <= 0 ||
      static_cast<std::uint64_t>(size) < 2ull * tw * th * tiff16::samplesPerPlane(l) ||
      !fitsInMemory(static_cast<std::uint64_t>(size), 1))
    return nullptr;
  return std::make_unique<TiffTileRows>(tif, l, width, tw, th, static_cast<std::size_t>(size) / 2 + 1);
}

std::unique_ptr<SixteenBitRowSource> stripRows(TIFF* tif, const Layout& l, std::uint32_t width,
                                               const std::function<TIFF*()>& openAgain) {
  const tmsize_t size = TIFFScanlineSize(tif);
  if (size <= 0 || static_cast<std::size_t>(size) < 2 * static_cast<std::size_t>(width) * tiff16::samplesPerPlane(l))
    return nullptr;
  std::vector<OwnedTiff> further;
  // Starts at 1 because plane 0 uses `tif` itself. Contiguous and gray pictures have one plane, so
  // nothing is opened again for them.
  for (std::uint16_t s = 1; s < tiff16::planesOf(l); ++s) {
    // Calling an empty std::function would throw, so it is tested first. On a null return the
    // planes already opened are closed by their owners.
    OwnedTiff plane(openAgain ? openAgain() : nullptr);
    if (!plane) return nullptr;
    further.push_back(std::move(plane));
  }
  return std::make_unique<TiffStripRows>(tif, std::move(further), l, width, static_cast<std::size_t>(size) / 2 + 1);
}

}  // namespace

// The source returned keeps `tif` without owning it, so the handle must stay open as long as the
// source is in use.
std::unique_ptr<SixteenBitRowSource> sixteenBitTiffRows(TIFF* tif, const std::function<TIFF*()>& openAgain) {
  if (!readsAtSixteenBits(tif) || !tiff16::chunksWithinFile(tif)) return nullptr;
  const Layout l = tiff16::layoutOf(tif);
  std::uint32_t width = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  return TIFFIsTiled(tif) ? tileRows(tif, l, width) : stripRows(tif, l, width, openAgain);
}

SixteenBitTiffSink::SixteenBitTiffSink(TIFF* out, std::uint32_t width)
    : out_(out), rowSamples_(3 * static_cast<std::size_t>(width)) {
  // The strip size and the scanline size both follow from the width, bit depth and samples per
  // pixel, so those tags must be set on `out` before the sink is made.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));
  const tmsize_t size = TIFFScanlineSize(out);
  if (size <= 0 || static_cast<std::size_t>(size) < 2 * rowSamples_)
    failed_ = true;
  else
    line_.resize(static_cast<std::size_t>(size) / 2 + 1);
}

// A failure is kept: the first row libtiff refuses ends this call, and later calls write nothing.
void SixteenBitTiffSink::write(const std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t r = 0; r < count && !failed_; ++r) {
    std::memcpy(line_.data(), rgb + rowSamples_ * r, 2 * rowSamples_);
    if (TIFFWriteScanline(out_, line_.data(), first + r, 0) < 0) failed_ = true;
  }
}

int SixteenBitPngSink::descriptor() const { return png_.descriptor(); }

// The row number is unused because rows are simply appended, so bands must arrive in order and
// without gaps.
void SixteenBitPngSink::write(const std::uint16_t* rgb, std::uint32_t, std::uint32_t count) {
  for (std::uint32_t r = 0; r < count && fault_.empty(); ++r) fault_ = png_.writeRow(rgb + rowSamples_ * r);
}

// `bandHeight` must be at least the largest count passed to write(). The row pointers are set once
// and stay good because pixels_ is never resized.
EightBitRowsOf::EightBitRowsOf(RowSink& sink, std::uint32_t width, std::uint32_t bandHeight)
    : sink_(sink), rowBytes_(3 * static_cast<std::size_t>(width)), pixels_(rowBytes_ * bandHeight),
      rows_(bandHeight) {
  for (std::uint32_t r = 0; r < bandHeight; ++r) rows_[r] = pixels_.data() + rowBytes_ * r;
}

// rowBytes_ also counts the 16-bit samples of a row, one byte coming out of each. A code of 40000
// becomes 155, and 65535 becomes 255.
void EightBitRowsOf::write(const std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t r = 0; r < count; ++r)
    for (std::size_t i = 0; i < rowBytes_; ++i) rows_[r][i] = eightBitCode(rgb[rowBytes_ * r + i]);
  sink_.write(rows_.data(), first, count);
}

namespace {

constexpr std::uint32_t kSlots = 3;  // bands in flight

// The bands in flight and where each stands. As the 8-bit band runner: the
// calling thread reads a band and helps convert it, a pool thread converts
// its share and writes it, rows claimed one at a time by whichever is free.
struct SixteenBitBandQueue : BandHandOver {
  // The band count is rounded up: 130 rows in bands of 64 give (130 + 63) / 64 = 3, the last
  // holding 2 rows.
  SixteenBitBandQueue(std::uint32_t width, std::uint32_t height, std::uint32_t bandHeight)
      : width(width), height(height), bandHeight(bandHeight), bands((height + bandHeight - 1) / bandHeight),
        rowSamples(3 * static_cast<std::size_t>(width)), samples(rowSamples * bandHeight * kSlots) {
    for (auto& next : nextRow) next.store(0);
  }
  // Bands b and b + 3 share a slot, so band 4 uses the storage of band 1. The reader's wait on
  // `written` keeps one from overwriting the other.
  std::uint16_t* band(std::uint32_t b) { return samples.data() + (b % kSlots) * rowSamples * bandHeight; }
  std::uint32_t count(std::uint32_t b) const { return std::min(bandHeight, height - b * bandHeight); }

  // Converts the rows of band `b` that no thread has claimed yet.
  void convertClaimedRows(const Converter16& converter, std::uint32_t b) {
    std::uint16_t* rows = band(b);
    const std::uint32_t n = count(b);
    std::atomic<std::uint32_t>& next = nextRow[b % kSlots];
    // A claim at or past n means no row is left, so a thread arriving late returns at once. No row
    // is claimed twice, which matters because a second conversion in place would change it again.
    for (std::uint32_t r; (r = next.fetch_add(1)) < n;) {
      std::uint16_t* row = rows + rowSamples * r;
      converter.convertRow(row, row, width);
    }
  }

  const std::uint32_t width, height, bandHeight, bands;
  const std::size_t rowSamples;
  std::vector<std::uint16_t> samples;  // kSlots bands
  std::atomic<std::uint32_t> nextRow[kSlots];
};

// The pool thread's side: for each band it waits for the rows, converts its share, waits for the
// reader's share, then writes. Bands go out in order because a single loop writes them.
void writeSixteenBitBands(SixteenBitBandQueue& q, const Converter16& converter, SixteenBitRowSink& sink) {
  for (std::uint32_t b = 0; b < q.bands; ++b) {
    if (!q.waitFor([&] { return q.read > b; })) return;
    if (!sink.failed()) q.convertClaimedRows(converter, b);
    // Running out of rows to claim does not mean the band is done: the reader may still be
    // converting its last one. Only `helped` says that it has finished.
    if (!q.waitFor([&] { return q.helped > b; })) return;
    if (!sink.failed()) sink.write(q.band(b), b * q.bandHeight, q.count(b));
    // Counted even when the sink has failed, since the reader would otherwise wait forever for the
    // slot.
    q.update([&] { q.written = b + 1; });
    // As for 8 bits, about every 9 MB of a wide picture: the data goes to the
    // disk while the rest is made, and the final flush finds little left.
    if (b % 4 == 3) startWriteBack(sink.descriptor());
  }
  if (!sink.failed()) sink.finish();
}

bool readSixteenBitBands(SixteenBitBandQueue& q, const Converter16& converter, SixteenBitRowSource& source) {
  for (std::uint32_t b = 0; b < q.bands; ++b) {
    // Waits until the slot's former band is written: band 3 may be read once `written` is at least
    // 1, when band 0 has left the slot.
    if (!q.waitFor([&] { return q.written + kSlots > b; })) return false;
    if (!source.read(q.band(b), b * q.bandHeight, q.count(b))) return false;
    // The claim counter must be reset before `read` announces the band. Otherwise the writer could
    // find the used-up counter of the slot's former band and convert nothing, or a later reset
    // could hand out rows twice.
    q.nextRow[b % kSlots].store(0);
    // Announced before converting, so that the writer can share the rows from the start.
    q.update([&] { q.read = b + 1; });
    q.convertClaimedRows(converter, b);
    q.update([&] { q.helped = b + 1; });
  }
  return true;
}

// Band after band on the calling thread alone.
bool runOnThisThread(const Converter16& converter, std::uint32_t width, std::uint32_t height,
                     SixteenBitRowSource& source, SixteenBitRowSink& sink) {
  const std::uint32_t bandHeight = source.bandHeight();
  std::vector<std::uint16_t> band(3 * static_cast<std::size_t>(width) * bandHeight);
  for (std::uint32_t first = 0; first < height; first += bandHeight) {
    const std::uint32_t count = std::min(bandHeight, height - first);
    if (!source.read(band.data(), first, count)) return false;
    if (sink.failed()) continue;
    // The rows lie end to end, so the band is converted as one run of width * count pixels.
    converter.convertRow(band.data(), band.data(), static_cast<std::size_t>(width) * count);
    sink.write(band.data(), first, count);
  }
  if (!sink.failed()) sink.finish();
  return true;
}

}  // namespace

bool runSixteenBitBands(WorkerPool* workers, const Converter16& converter, std::uint32_t width, std::uint32_t height,
                        SixteenBitRowSource& source, SixteenBitRowSink& sink) {
  // The constructor divides by the band height, so a source must not report 0; strips report 64,
  // and tileRows refuses a tile length of 0.
  SixteenBitBandQueue queue(width, height, source.bandHeight());
  // One row cannot be shared between two threads.
  return readHereWriteOnPool(
      height >= 2 ? workers : nullptr, queue, [&] { return readSixteenBitBands(queue, converter, source); },
      [&] { writeSixteenBitBands(queue, converter, sink); },
      [&] { return runOnThisThread(converter, width, height, source, sink); });
}

std::uint32_t SixteenBitPictureRows::bandHeight() const { return kStripBandRows; }

// Copies the rows because bands are converted in place; the picture held in memory keeps its
// unconverted samples.
bool SixteenBitPictureRows::read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) {
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(width_);
  std::memcpy(rgb, rgb_ + rowSamples * first, sizeof(std::uint16_t) * rowSamples * count);
  return true;
}

// Room for kStripBandRows rows, the height bandHeight() reports; a read of more would run past the
// row pointers.
WidenedRows::WidenedRows(RowSource& source, std::uint32_t width)
    : source_(source), rowBytes_(3 * static_cast<std::size_t>(width)), pixels_(rowBytes_ * kStripBandRows),
      rows_(kStripBandRows) {
  for (std::uint32_t r = 0; r < kStripBandRows; ++r) rows_[r] = pixels_.data() + rowBytes_ * r;
}

std::uint32_t WidenedRows::bandHeight() const { return kStripBandRows; }

// The factor 257 spreads 0..255 over the full 16-bit range: 128 becomes 32896 and 255 becomes
// 65535. eightBitCode takes each back exactly.
bool WidenedRows::read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) {
  if (!source_.read(rows_.data(), first, count)) return false;
  for (std::uint32_t r = 0; r < count; ++r)
    for (std::size_t i = 0; i < rowBytes_; ++i) rgb[rowBytes_ * r + i] = static_cast<std::uint16_t>(rows_[r][i] * 257);
  return true;
}
