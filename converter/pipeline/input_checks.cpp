#include "input_checks.h"

#include <cstdint>
#include <vector>

bool refuseInkJpeg(j_decompress_ptr decoder, const std::string& inputName) {
  const J_COLOR_SPACE space = decoder->jpeg_color_space;
  if (space != JCS_CMYK && space != JCS_YCCK) return false;
  std::fflush(stdout);
  std::fprintf(stderr, "Skipping %s: it is a %s JPEG; only RGB, YCbCr and grayscale JPEGs can be converted\n",
               inputName.c_str(), space == JCS_CMYK ? "CMYK" : "YCCK");
  std::fflush(stderr);
  return true;
}

void noteGrayscaleAsColour(j_decompress_ptr decoder, const PipelineSettings& settings, const Console& console) {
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
  std::vector<std::uint16_t> associated(kinds, kinds + count);
  associated[0] = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(input, TIFFTAG_EXTRASAMPLES, count, associated.data());
}

void noteOtherPages(TIFF* input, const std::string& inputName, const Console& console) {
  const tdir_t pages = TIFFNumberOfDirectories(input);
  if (pages <= 1) return;
  console.message(MSG_FILES, "Note: " + inputName + " has " + std::to_string(pages) +
                                 " pages; only the first was converted");
}
