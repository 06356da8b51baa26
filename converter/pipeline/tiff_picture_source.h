// SPDX-License-Identifier: Apache-2.0
// A TIFF read for a view, its pixels as the converter reads them: 8-bit rows
// through libtiff's RGBA reader in bands (TiffRgbaSource), or 16-bit rows
// straight from the strips or tiles where the 16-bit reading takes the
// picture. A picture that cannot be read so is read again from its first
// row, whole, salvaging what it can (readTiffSalvaging): what cannot be read
// is black and counted. A reduced read keeps every step-th row and column
// and holds one band of full rows at a time (all of them only when the
// picture is salvaged whole).
//
// The file is read, not memory-mapped: a mapped file's pages count as the
// process's memory, all of a large TIFF's once a reduced read has passed
// over them. It is mapped only where libtiff cannot read it otherwise.
// libtiff's messages are held and dropped; none is printed. Made and read on
// one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "held_messages.h"
#include "pipeline_tiff.h"
#include "reducible_source.h"
#include "tiff16_bands.h"
#include "tiff_damage.h"
#include "tiff_rgba_source.h"

class TiffPictureSource final : public ReducibleSource {
 public:
  TiffPictureSource() = default;
  ~TiffPictureSource() override;
  TiffPictureSource(const TiffPictureSource&) = delete;
  TiffPictureSource& operator=(const TiffPictureSource&) = delete;

  // Opens the file on `fd` (taken over, closed with the source; `name` is
  // the one libtiff's messages use) and reads its size. Empty when the rows
  // may be read; otherwise why not.
  std::string open(int fd, const std::string& name);

  // Before the first row: every step-th row and column from the first (1:
  // every pixel). `sixteenBitRows`, with step 1 for a picture whose
  // description says sixteenBitSamples: rows of 16-bit samples.
  void reduceBy(std::uint32_t step, bool sixteenBitRows = false);

  const PictureDescription& description() const override { return description_; }
  RowsRead readRows(unsigned char* const* rows, std::uint32_t count) override;

  // What the rows came to: strips or tiles left black when the picture was
  // salvaged whole.
  const TiffDamage& damage() const { return damage_; }

 private:
  enum class Way { NotStarted, Bands, SixteenBit, Whole, Failed };

  TIFF* openHandle(int fd);
  void holdMessages();
  void start();
  bool readEightBitRow(unsigned char* row, std::uint32_t y);
  bool readSixteenBitRow(unsigned char* row, std::uint32_t y);
  bool readWholeAgain();
  void copyWholeRow(unsigned char* row, std::uint32_t y) const;

  TiffMessages messages_;  // outlives every handle
  std::unique_ptr<HeldTiffMessages> held_;  // what libtiff said since the hold began
  std::optional<TiffMessageHold> hold_;
  int againFd_ = -1;       // the file again, for the whole reading
  const char* mode_ = "rm";
  std::string name_;
  TiffReader tif_;
  PictureDescription description_;
  std::uint32_t step_ = 1;
  Way way_ = Way::NotStarted;
  std::uint32_t nextRow_ = 0;  // of the rows handed out

  std::unique_ptr<TiffRgbaSource> bands_;
  std::vector<unsigned char> fullRow_;  // one row of a reduced read
  std::unique_ptr<SixteenBitRowSource> sixteenBitBands_;
  std::vector<std::uint16_t> sixteenBitBand_;  // or the whole 16-bit picture
  std::uint32_t bandFirst_ = 0, bandRows_ = 0;  // the rows in sixteenBitBand_
  TiffRaster raster_;  // the whole picture salvaged, bottom row first
  TiffDamage damage_;
};
