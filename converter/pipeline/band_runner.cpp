// SPDX-License-Identifier: Apache-2.0
#include "band_runner.h"

#include <fcntl.h>

#include <algorithm>

#include "band_hand_over.h"

void startWriteBack(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (fd >= 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

namespace {

constexpr std::uint32_t kSlots = 4;  // bands in flight

// Rows per band: small enough that the two threads start and finish close
// together on a small picture, large enough to keep hand-overs rare; a
// multiple of 16, the tallest MCU row.
std::uint32_t rowsPerBand(std::uint32_t height) {
  const std::uint32_t rows = (height / 24 + 15) / 16 * 16;
  return std::clamp<std::uint32_t>(rows, 32, 64);
}

struct BandStore {
  std::uint32_t width, height, bandHeight, bands;
  std::size_t rowBytes;
  std::vector<unsigned char> pixels;  // kSlots bands
  std::vector<JSAMPROW> rows;

  std::atomic<std::uint32_t> nextRow[kSlots];  // the next row of the slot's band to convert

  BandStore(std::uint32_t w, std::uint32_t h)
      : width(w), height(h), bandHeight(rowsPerBand(h)), bands((h + bandHeight - 1) / bandHeight),
        rowBytes(3 * static_cast<std::size_t>(w)), pixels(rowBytes * bandHeight * kSlots), rows(bandHeight * kSlots) {
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = pixels.data() + r * rowBytes;
    for (auto& next : nextRow) next.store(0);
  }
  JSAMPARRAY bandRows(std::uint32_t band) { return rows.data() + (band % kSlots) * bandHeight; }
  std::uint32_t bandCount(std::uint32_t band) const { return std::min(bandHeight, height - band * bandHeight); }
};

// Converts the rows of the band that no thread has claimed yet.
void convertClaimedRows(const PixelConverter& converter, BandStore& store, std::uint32_t band) {
  JSAMPARRAY rows = store.bandRows(band);
  const std::uint32_t count = store.bandCount(band);
  std::atomic<std::uint32_t>& next = store.nextRow[band % kSlots];
  for (std::uint32_t r; (r = next.fetch_add(1)) < count;) converter.convertRow(rows[r], rows[r], store.width);
}

// The sink's thread: its share of the conversion and the writing, band after band.
void writeBands(RowSink& sink, BandHandOver& queue, BandStore& store, const PixelConverter& converter) {
  for (std::uint32_t band = 0; band < store.bands; ++band) {
    if (!queue.waitFor([&] { return queue.read > band; })) return;
    if (!sink.failed()) convertClaimedRows(converter, store, band);
    // Rows the source's thread claimed are done once it has moved on.
    if (!queue.waitFor([&] { return queue.helped > band; })) return;
    if (!sink.failed()) sink.write(store.bandRows(band), band * store.bandHeight, store.bandCount(band));
    queue.update([&] { queue.written = band + 1; });
    if (band % 8 == 7) startWriteBack(sink.descriptor());
  }
  if (!sink.failed()) sink.finish();
}

// Reads band after band on this thread, helping with the conversion of each.
bool readBands(RowSource& source, BandHandOver& queue, BandStore& store, const PixelConverter& converter) {
  for (std::uint32_t band = 0; band < store.bands; ++band) {
    if (!queue.waitFor([&] { return queue.written + kSlots > band; })) return false;  // the writer failed
    if (!source.read(store.bandRows(band), band * store.bandHeight, store.bandCount(band))) return false;
    store.nextRow[band % kSlots].store(0);
    queue.update([&] { queue.read = band + 1; });
    convertClaimedRows(converter, store, band);
    queue.update([&] { queue.helped = band + 1; });
  }
  return true;
}

}  // namespace

bool runBands(WorkerPool* workers, std::uint32_t width, std::uint32_t height, RowSource& source, RowSink& sink,
              const PixelConverter& converter) {
  BandStore store(width, height);
  BandHandOver queue;
  return readHereWriteOnPool(
      workers, queue, [&] { return readBands(source, queue, store, converter); },
      [&] { writeBands(sink, queue, store, converter); },
      [&] { return runBandsOnThisThread(width, height, source, sink, converter); });
}

bool runBandsOnThisThread(std::uint32_t width, std::uint32_t height, RowSource& source, RowSink& sink,
                          const PixelConverter& converter) {
  const std::uint32_t bandHeight = rowsPerBand(height);
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  std::vector<unsigned char> pixels(rowBytes * bandHeight);
  std::vector<JSAMPROW> rows(bandHeight);
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = pixels.data() + r * rowBytes;
  for (std::uint32_t first = 0, band = 0; first < height; first += bandHeight, ++band) {
    const std::uint32_t count = std::min(bandHeight, height - first);
    if (!source.read(rows.data(), first, count)) return false;
    if (sink.failed()) continue;
    for (std::uint32_t r = 0; r < count; ++r) converter.convertRow(rows[r], rows[r], width);
    sink.write(rows.data(), first, count);
    if (band % 8 == 7) startWriteBack(sink.descriptor());
  }
  if (!sink.failed()) sink.finish();
  return true;
}

bool JpegRowSource::read(JSAMPARRAY rows, std::uint32_t, std::uint32_t count) {
  j_decompress_ptr dinfo = &decoder_.cinfo;
  JDIMENSION got = 0;
  const bool read = decoderStep(decoder_, [&] {
    while (got < count && dinfo->output_scanline < dinfo->output_height) {
      const JDIMENSION n = jpeg_read_scanlines(dinfo, rows + got, count - got);
      if (n == 0) break;
      got += n;
    }
  });
  if (!read) {
    outcome_ = Outcome::DecoderError;
    return false;
  }
  if (got < count) {
    outcome_ = Outcome::RowsMissing;
    return false;
  }
  return true;
}
