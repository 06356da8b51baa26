// SPDX-License-Identifier: Apache-2.0
// TIFF inputs of every layout read band by band through libtiff's RGBA
// reader: exactly the pixels of the whole-image reader, and a stop where the
// file cannot be read cleanly.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "held_messages.h"
#include "pipeline_support.h"
#include "tiff_rgba_source.h"

namespace {

using namespace pipeline_test;

// Every row of `path` read through the source in bands of `bandRows`, top
// row first; empty when the source stopped.
Picture readInBands(const fs::path& path, std::uint32_t bandRows, bool& failed) {
  Picture picture;
  TiffMessages messages;
  HeldTiffMessages held;
  const TiffMessageHold hold(messages, held);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  TIFF* tif = fd >= 0 ? openTiff(fd, path.c_str(), "r", messages) : nullptr;
  if (tif == nullptr) {
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "cannot open " << path;
    return picture;
  }
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &picture.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &picture.height);
  {
    TiffRgbaSource source(tif, held);
    std::vector<unsigned char> band(static_cast<std::size_t>(picture.width) * 3 * bandRows);
    std::vector<JSAMPROW> rows(bandRows);
    for (std::uint32_t r = 0; r < bandRows; ++r) rows[r] = band.data() + static_cast<std::size_t>(r) * picture.width * 3;
    for (std::uint32_t first = 0; first < picture.height && !source.failed(); first += bandRows) {
      const std::uint32_t count = std::min(bandRows, picture.height - first);
      if (!source.read(rows.data(), first, count)) break;
      for (std::uint32_t r = 0; r < count; ++r)
        for (std::uint32_t x = 0; x < picture.width; ++x)
          picture.pixels.push_back({rows[r][3 * x], rows[r][3 * x + 1], rows[r][3 * x + 2]});
    }
    failed = source.failed();
  }
  TIFFClose(tif);
  return picture;
}

TEST(TiffRgbaSource, SamePixelsAsTheWholeImageReader) {
  for (const NamedTiff& layout : tiffLayouts()) {
    SCOPED_TRACE(layout.name);
    ScratchDir dir;
    writeTiff(dir / "in.tif", layout.fixture);
    const Picture whole = decodeTiffRgba(dir / "in.tif");
    for (std::uint32_t bandRows : {1u, 13u, 64u}) {
      bool failed = true;
      const Picture banded = readInBands(dir / "in.tif", bandRows, failed);
      EXPECT_FALSE(failed) << bandRows << " rows a band";
      EXPECT_EQ(banded.width, whole.width);
      EXPECT_TRUE(banded.pixels == whole.pixels) << bandRows << " rows a band";
    }
  }
}

TEST(TiffRgbaSource, StopsWhereAStripCannotBeDecoded) {
  ScratchDir dir;
  TiffFixture f;
  f.width = 40;
  f.height = 200;
  f.compression = COMPRESSION_LZW;
  for (std::uint32_t strip : {0u, 20u}) {  // in the first chunk and in a later one
    SCOPED_TRACE(strip);
    writeTiff(dir / "in.tif", f);
    spoilTiffStrip(dir / "in.tif", strip);
    bool failed = false;
    readInBands(dir / "in.tif", 32, failed);
    EXPECT_TRUE(failed);
  }
}

}  // namespace
