// SPDX-License-Identifier: Apache-2.0
#include "tiff_picture_source.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "input_checks.h"
#include "memory_budget.h"
#include "tiff16.h"

namespace {

// libtiff (4.5) refuses every uncompressed tile of a file it reads rather
// than maps when the tile's size is not a multiple of 1024 bytes ("Invalid
// tile byte count"): its read buffer is rounded up to that.
bool unmappedReadRefusesTiles(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // An uncompressed 8-bit RGB tile of 16 x 16 has 768 bytes and is refused; one of 128 x 128 has
  // 49152, which is 48 x 1024, and is not.
  return TIFFIsTiled(tif) && compression == COMPRESSION_NONE && TIFFTileSize64(tif) % 1024 != 0;
}

// The reader's word holds red in its lowest byte, then green and blue; the alpha in the top byte
// is dropped.
void putWord(unsigned char* out, std::uint32_t word) {
  out[0] = static_cast<unsigned char>(word);
  out[1] = static_cast<unsigned char>(word >> 8);
  out[2] = static_cast<unsigned char>(word >> 16);
}

}  // namespace

// readWholeAgain sets againFd_ to -1 when it hands the descriptor on, so it is not closed twice.
// The members then go in reverse order of declaration: the row readers before tif_, and messages_
// last.
TiffPictureSource::~TiffPictureSource() {
  if (againFd_ >= 0) close(againFd_);
}

// Takes `fd` over: closed on failure.
TIFF* TiffPictureSource::openHandle(int fd) {
  // Kept because TIFFClose closes `fd`, and a second try needs a descriptor of its own. If dup
  // fails, the unmapped handle is used as it is.
  int spare = dup(fd);
  mode_ = "rm";
  TIFF* tif = openTiff(fd, name_.c_str(), mode_, messages_);
  if (tif == nullptr) {
    close(fd);
  } else if (spare >= 0 && unmappedReadRefusesTiles(tif)) {
    TIFFClose(tif);  // closes fd
    // Duplicated descriptors share one file position, which the first opening has moved.
    lseek(spare, 0, SEEK_SET);
    mode_ = "r";
    tif = openTiff(spare, name_.c_str(), mode_, messages_);
    if (tif == nullptr) close(spare);
    spare = -1;  // taken over
  }
  if (spare >= 0) close(spare);
  return tif;
}

std::string TiffPictureSource::open(int fd, const std::string& name) {
  name_ = name;
  // Duplicated before openHandle takes `fd` over, so that the salvaging read can still open the
  // file once this handle is gone.
  againFd_ = dup(fd);
  tif_.reset(openHandle(fd));
  if (!tif_) return "not a TIFF file that can be read";
  if (std::string fault = sampleFormatFault(tif_.get()); !fault.empty()) return fault;
  takeUnassociatedAlphaAsStored(tif_.get());
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif_.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif_.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) return "no picture size";
  description_.storedWidth = description_.width = width;
  description_.storedHeight = description_.height = height;
  description_.sixteenBitSamples = readsAtSixteenBits(tif_.get());
  return {};
}

void TiffPictureSource::reduceBy(std::uint32_t step, bool sixteenBitRows) {
  step_ = step == 0 ? 1 : step;
  // Rounded up so that a last, incomplete step still gives a row or column: 10 stored columns with
  // step 4 give 13 / 4 = 3, namely columns 0, 4 and 8.
  description_.width = (description_.storedWidth + step_ - 1) / step_;
  description_.height = (description_.storedHeight + step_ - 1) / step_;
  description_.sixteenBitRows = sixteenBitRows && step_ == 1 && description_.sixteenBitSamples;
}

// The old hold must end before the messages it refers to are replaced. TiffRgbaSource also keeps a
// reference to *held_, so no band reader may be alive when this is called again.
void TiffPictureSource::holdMessages() {
  hold_.reset();
  held_ = std::make_unique<HeldTiffMessages>();
  hold_.emplace(messages_, *held_);
}

void TiffPictureSource::start() {
  // What libtiff said when the file was opened does not stop the reading:
  // only what it says from here on.
  holdMessages();
  if (description_.sixteenBitRows) {
    way_ = Way::SixteenBit;
    // Opens further handles for the 16-bit reader in the mode that worked for the first. It
    // captures `this`, so it must not be used after the source is gone.
    const auto openAgain = [this]() -> TIFF* {
      const int again = dup(TIFFFileno(tif_.get()));
      if (again < 0) return nullptr;
      TIFF* tif = openTiff(again, name_.c_str(), mode_, messages_);
      if (tif == nullptr) close(again);
      return tif;
    };
    // May be null; readSixteenBitRow then reads the whole picture as a single band.
    sixteenBitBands_ = sixteenBitTiffRows(tif_.get(), openAgain);
    return;
  }
  way_ = Way::Bands;
  bands_ = std::make_unique<TiffRgbaSource>(tif_.get(), *held_);
  if (step_ > 1) fullRow_.resize(3 * static_cast<std::size_t>(description_.storedWidth));
}

bool TiffPictureSource::readEightBitRow(unsigned char* row, std::uint32_t y) {
  // The band reader delivers only full-width rows, so a reduced read goes through fullRow_. With
  // step 4, row 2 comes from stored row 8, and its pixels from bytes 0, 12, 24 and so on.
  JSAMPROW into = step_ > 1 ? fullRow_.data() : row;
  if (!bands_->read(&into, y * step_, 1)) return false;
  if (step_ > 1) {
    const unsigned char* in = fullRow_.data();
    const std::size_t stride = 3 * static_cast<std::size_t>(step_);
    for (std::uint32_t x = 0; x < description_.width; ++x, in += stride) std::memcpy(row + 3 * std::size_t{x}, in, 3);
  }
  return true;
}

// A band at a time as the 16-bit reading reads them, or the whole picture
// where that reading does not take the picture's layout.
bool TiffPictureSource::readSixteenBitRow(unsigned char* row, std::uint32_t y) {
  const std::uint32_t width = description_.width, height = description_.height;
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(width);
  // bandRows_ starts at 0, so the first call loads a band. Testing y < bandFirst_ first keeps the
  // subtraction from wrapping.
  if (y < bandFirst_ || y - bandFirst_ >= bandRows_) {
    const std::uint32_t bandHeight = sixteenBitBands_ ? sixteenBitBands_->bandHeight() : height;
    if (bandHeight == 0) return false;
    // Bands start at multiples of their height: with bands of 32 rows in a picture of 80, row 70
    // loads rows 64 to 79, so bandRows_ is 16.
    bandFirst_ = y / bandHeight * bandHeight;
    bandRows_ = std::min(bandHeight, height - bandFirst_);
    if (!fitsInMemory(rowSamples * bandRows_, 2)) return false;
    try {
      sixteenBitBand_.resize(rowSamples * bandRows_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const bool read = sixteenBitBands_ ? sixteenBitBands_->read(sixteenBitBand_.data(), bandFirst_, bandRows_)
                                       : readSixteenBitPicture(tif_.get(), width, height, sixteenBitBand_.data());
    if (!read) return false;
  }
  // The caller's row is bytes, two to a sample in the machine's own order.
  std::memcpy(row, sixteenBitBand_.data() + rowSamples * (y - bandFirst_), 2 * rowSamples);
  return true;
}

bool TiffPictureSource::readWholeAgain() {
  // The readers use tif_, so they go before it. Dropping the buffers here also frees their memory
  // before the whole raster is allocated.
  bands_.reset();
  sixteenBitBands_.reset();
  sixteenBitBand_ = {};
  fullRow_ = {};
  hold_.reset();
  tif_.reset();
  if (againFd_ < 0) return false;
  const int fd = againFd_;
  // openHandle now owns the descriptor, whether it succeeds or not. This way can therefore be
  // tried only once.
  againFd_ = -1;
  lseek(fd, 0, SEEK_SET);
  tif_.reset(openHandle(fd));
  if (!tif_) return false;
  // Repeated from open(), because this is a new handle.
  takeUnassociatedAlphaAsStored(tif_.get());
  const std::uint32_t width = description_.storedWidth, height = description_.storedHeight;
  // Checked at the stored size whatever the step, with 4 bytes a pixel: 10000 x 10000 needs 400
  // million bytes.
  if (!fitsInMemory(static_cast<std::uint64_t>(width) * height, 4) || !tiffReaderBufferFitsInMemory(tif_.get()))
    return false;
  raster_.reset(static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(width) * height * 4)));
  if (!raster_) return false;
  holdMessages();
  const bool read = readTiffSalvaging(tif_.get(), width, height, raster_.get(), *held_, damage_);
  hold_.reset();
  // The raster now holds all the pixels, so the file can be closed.
  tif_.reset();
  if (!read) return false;
  way_ = Way::Whole;
  // Salvaged rows have 8-bit samples even if 16-bit rows were being handed out, so a caller must
  // look at the description again after a restart.
  description_.sixteenBitRows = false;
  return true;
}

void TiffPictureSource::copyWholeRow(unsigned char* row, std::uint32_t y) const {
  // With 10 stored rows and step 4, row 2 is stored row 8 and lies at raster row 10 - 1 - 8 = 1.
  const std::uint32_t width = description_.storedWidth, height = description_.storedHeight;
  // The whole-image reader's raster holds the bottom row first.
  const std::uint32_t* words = raster_.get() + static_cast<std::size_t>(height - 1 - y * step_) * width;
  for (std::uint32_t x = 0; x < description_.width; ++x, row += 3) putWord(row, words[static_cast<std::size_t>(x) * step_]);
}

RowsRead TiffPictureSource::readRows(unsigned char* const* rows, std::uint32_t count) {
  // Started only now, so that reduceBy can still choose the step and sample size after open().
  if (way_ == Way::NotStarted) start();
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint32_t y = nextRow_;
    if (way_ == Way::Failed) return {"Problem reading TIFF input file"};
    if (y >= description_.height) return {"TIFF: more rows asked for than the picture has"};
    bool read = true;
    if (way_ == Way::Bands)
      read = readEightBitRow(rows[r], y);
    else if (way_ == Way::SixteenBit)
      read = readSixteenBitRow(rows[r], y);
    else
      copyWholeRow(rows[r], y);
    if (!read) {
      // From the start, the whole-image way.
      if (!readWholeAgain()) {
        way_ = Way::Failed;
        return {"Problem reading TIFF input file"};
      }
      // Rows handed out earlier, in this call too, no longer count: the next call delivers row 0
      // again, from the salvaged picture.
      nextRow_ = 0;
      return {{}, true};
    }
    ++nextRow_;
  }
  return {};
}
