// SPDX-License-Identifier: Apache-2.0
// A picture read for a view that may want fewer pixels than the file holds.
// Each input format has a source that opens the file, describes its picture,
// takes a reduce factor before the first row (fewer pixels decoded: a JPEG's
// DCT scaling, or every n-th row and column of a TIFF or PNG, much as a
// shrink-on-load does) and then hands the rows out top down. The factor is
// each format's own, so it is set on the format's source; what reads the rows
// needs only this interface.
//
// Nothing is printed or thrown: a fault comes back as its text, for
// "FILE: REASON".
#pragma once

#include <cstdint>
#include <string>

struct PictureDescription {
  std::uint32_t storedWidth = 0, storedHeight = 0;  // the picture as the file stores it
  std::uint32_t width = 0, height = 0;              // the rows handed out, once reduced
  // The file's samples are 16-bit ones that the 16-bit reading takes (the
  // run's depth rule then decides whether they are read so).
  bool sixteenBitSamples = false;
  // The rows are 16-bit samples in host order (R, G, B; 6 bytes a pixel)
  // rather than 8-bit RGB (3 bytes a pixel).
  bool sixteenBitRows = false;
};

// What a call for rows came to.
struct RowsRead {
  std::string fault;  // why the picture cannot be read; empty when the rows were
  // The rows handed out so far are void and the picture is read again from
  // its first row, the way that salvages a damaged file (nothing was read
  // into the rows of this call). The description may have changed (16-bit
  // rows become 8-bit ones).
  bool fromTheTop = false;
};

class ReducibleSource {
 public:
  virtual ~ReducibleSource() = default;
  virtual const PictureDescription& description() const = 0;
  // Reads the next `count` rows into `rows`, each description().width pixels
  // of the row format the description gives. After a fault no more rows
  // are to be asked for.
  virtual RowsRead readRows(unsigned char* const* rows, std::uint32_t count) = 0;
};
