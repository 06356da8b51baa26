// SPDX-License-Identifier: Apache-2.0
#include "input_checks.h"

#include <cstdint>
#include <vector>

// Screens an input before it is converted: an ink JPEG is turned into a skipped outcome, while the
// other cases only print a note or change what libtiff holds in memory. The JPEG checks rely on
// fields that jpeg_read_header fills in. The page count walks the TIFF's directories and then sets
// directory 0 again, which rereads its tags, so it has to come before the alpha adjustment or that
// would be lost.
std::optional<FileOutcome> refuseInkJpeg(j_decompress_ptr decoder, const std::string& inputName) {
  const J_COLOR_SPACE space = decoder->jpeg_color_space;
  if (space != JCS_CMYK && space != JCS_YCCK) return std::nullopt;
  return FileOutcome::skipped(inputName, std::string("it is a ") + (space == JCS_CMYK ? "CMYK" : "YCCK") +
                                             " JPEG; only RGB, YCbCr and grayscale JPEGs can be converted");
}

void noteGrayscaleAsColour(j_decompress_ptr decoder, const PipelineSettings& settings, const Console& console) {
  // Quality 0 keeps the input's own coding; with a given quality the note would describe tables
  // that are not written.
  if (settings.outputFormat != FORMAT_JPEG || settings.jpegQuality != 0) return;
  if (decoder->jpeg_color_space != JCS_GRAYSCALE || decoder->num_components != 1) return;
  console.message(MSG_FILES,
                  "Note: grayscale input written as a colour JPEG with its own luminance table, a chrominance "
                  "table to match and no chroma subsampling");
}

void takeUnassociatedAlphaAsStored(TIFF* input) {
  std::uint16_t count = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetField(input, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 || kinds == nullptr) return;
  if (kinds[0] != EXTRASAMPLE_UNASSALPHA) return;
  // The list belongs to libtiff, so the change is made in a copy, which keeps the other extra
  // samples as they were.
  std::vector<std::uint16_t> associated(kinds, kinds + count);
  associated[0] = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(input, TIFFTAG_EXTRASAMPLES, count, associated.data());
}

namespace {

// Directories after the first that are pages of their own, not a reduced
// copy of one (a camera's thumbnail). Leaves the first directory current.
int otherPages(TIFF* input) {
  const tdir_t directories = TIFFNumberOfDirectories(input);
  if (directories <= 1) return 0;
  int pages = 0;
  for (tdir_t d = 1; d < directories; ++d) {
    std::uint32_t kind = 0;
    // An unreadable directory ends the walk, and the pages counted so far stand.
    if (TIFFSetDirectory(input, d) != 1) break;
    TIFFGetFieldDefaulted(input, TIFFTAG_SUBFILETYPE, &kind);
    if ((kind & FILETYPE_REDUCEDIMAGE) == 0) ++pages;
  }
  TIFFSetDirectory(input, 0);
  return pages;
}

}  // namespace

void noteOtherPages(TIFF* input, const std::string& inputName, const Console& console) {
  const int others = otherPages(input);
  if (others == 0) return;
  // With three directories, the second a reduced copy, others is 1 and the note says 2 pages.
  console.message(MSG_FILES, "Note: " + inputName + " has " + std::to_string(others + 1) +
                                 " pages; only the first was converted");
}
