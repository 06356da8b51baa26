// SPDX-License-Identifier: Apache-2.0
#include "jpeg_params.h"

#include <cstring>

#include <jerror.h>


// Errors here leave through the encoder's error exit (a longjmp), so these
// functions keep no object with a destructor alive across a libjpeg call; the
// messages are built in plain buffers.

namespace {

constexpr int kCompressStartState = 100;  // libjpeg's CSTATE_START
constexpr UINT16 kLargestEncoderStep = 8191;

bool markerBeginsWith(const jpeg_saved_marker_ptr marker, const char* tag, unsigned tagLength) {
  return marker->data_length >= tagLength && std::memcmp(marker->data, tag, tagLength) == 0;
}

// The example tables of the JPEG standard (Annex K), natural order.
constexpr unsigned kStdLuminance[DCTSIZE2] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr unsigned kStdChrominance[DCTSIZE2] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The decoder takes steps the encoder cannot: 0 (not valid JPEG) and steps
// above 8191, which libjpeg's integer DCT multiplies by eight in 16 bits (a
// multiple of 8192 wraps to a division by zero). A 0 becomes 1, as in
// libjpeg's own table scaling; a larger step becomes 8191, which changes
// nothing in the picture: any step above 4096 already quantises every
// coefficient of 8-bit samples to zero.
void makeEncoderSteps(JQUANT_TBL* table) {
  for (UINT16& step : table->quantval) {
    if (step == 0) step = 1;
    if (step > kLargestEncoderStep) step = kLargestEncoderStep;
  }
}

void printQuantTable(const JQUANT_TBL* table, const Console& console) {
  char line[128];
  for (int row = 0; row < DCTSIZE; ++row) {
    const UINT16* v = table->quantval + row * DCTSIZE;
    std::snprintf(line, sizeof line, "\t%3u %3u %3u %3u %3u %3u %3u %3u", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                  v[7]);
    console.message(MSG_JPEGINFO, line);
  }
}

// The JFIF version (1.x only: 2.x is not known to be written the same way)
// and the pixel density.
void copyJfifDensity(j_decompress_ptr decoder, j_compress_ptr encoder, const Console& console) {
  char message[256];
  if (decoder->saw_JFIF_marker) {
    // Only version 1.x is known to be written the same way; 2.x keeps the default.
    if (decoder->JFIF_major_version == 1) {
      encoder->JFIF_major_version = decoder->JFIF_major_version;
      encoder->JFIF_minor_version = decoder->JFIF_minor_version;
    }
    encoder->density_unit = decoder->density_unit;
    encoder->X_density = decoder->X_density;
    encoder->Y_density = decoder->Y_density;
    std::snprintf(message, sizeof message, "Copying JFIF version Major=%d, Minor=%d", encoder->JFIF_major_version,
                  encoder->JFIF_minor_version);
    console.message(MSG_JPEGINFO, message);
  }
}

// A grayscale input keeps its luminance table and gets the standard
// chrominance table scaled by as much as the input's table is to the
// standard luminance one (so both are of one quality), with full-resolution
// chroma: a gray picture's colour after conversion is faint and cheap to code.
void copyGrayscaleAsColour(j_decompress_ptr decoder, j_compress_ptr encoder, const Console& console) {
  encoder->image_width = decoder->image_width;
  encoder->image_height = decoder->image_height;
  encoder->input_components = 3;
  encoder->in_color_space = JCS_RGB;
  jpeg_set_defaults(encoder);
  encoder->data_precision = decoder->data_precision;
  encoder->CCIR601_sampling = decoder->CCIR601_sampling;

  const int tableNo = decoder->comp_info[0].quant_tbl_no;
  const JQUANT_TBL* luminance =
      tableNo >= 0 && tableNo < NUM_QUANT_TBLS ? decoder->quant_tbl_ptrs[tableNo] : nullptr;
  if (luminance == nullptr) ERREXIT1(encoder, JERR_NO_QUANT_TABLE, tableNo);
  console.message(MSG_JPEGINFO, "Copying quant table 0 from input image");
  JQUANT_TBL*& target = encoder->quant_tbl_ptrs[0];
  if (target == nullptr) target = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(encoder));
  std::memcpy(target->quantval, luminance->quantval, sizeof target->quantval);
  makeEncoderSteps(target);
  target->sent_table = FALSE;

  unsigned long inputSum = 0, standardSum = 0;
  for (int k = 0; k < DCTSIZE2; ++k) {
    inputSum += target->quantval[k];
    standardSum += kStdLuminance[k];
  }
  const int scalePercent = static_cast<int>((inputSum * 100 + standardSum / 2) / standardSum);
  jpeg_add_quant_table(encoder, 1, kStdChrominance, scalePercent, FALSE);
  makeEncoderSteps(encoder->quant_tbl_ptrs[1]);
  for (int ci = 0; ci < encoder->num_components; ++ci) {
    encoder->comp_info[ci].h_samp_factor = 1;
    encoder->comp_info[ci].v_samp_factor = 1;
  }
  copyJfifDensity(decoder, encoder, console);
}

}  // namespace

void setJpegOutputQuality(j_decompress_ptr decoder, j_compress_ptr encoder, bool jpegInput, int jpegQuality,
                          const Console& console) {
  if (jpegInput && jpegQuality == 0 && decoder != nullptr) {
    jpeg_copy_critical_parameters_except_colorspace(decoder, encoder, console);
    return;
  }
  const int quality = jpegQuality != 0 ? jpegQuality : kDefaultTiffToJpegQuality;
  jpeg_set_quality(encoder, quality, TRUE);
}

void jpeg_copy_critical_parameters_except_colorspace(j_decompress_ptr decoder, j_compress_ptr encoder,
                                                     const Console& console) {
  char message[256];
  if (encoder->global_state != kCompressStartState) ERREXIT1(encoder, JERR_BAD_STATE, encoder->global_state);
  if (decoder->jpeg_color_space == JCS_GRAYSCALE && decoder->num_components == 1) {
    copyGrayscaleAsColour(decoder, encoder, console);
    return;
  }

  encoder->image_width = decoder->image_width;
  encoder->image_height = decoder->image_height;
  encoder->input_components = decoder->num_components;
  // Not the decoder's jpeg_color_space: the encoder is fed the decoded rows.
  encoder->in_color_space = decoder->out_color_space;
  jpeg_set_defaults(encoder);
  jpeg_set_colorspace(encoder, decoder->jpeg_color_space);
  encoder->data_precision = decoder->data_precision;
  encoder->CCIR601_sampling = decoder->CCIR601_sampling;

  for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot) {
    const JQUANT_TBL* source = decoder->quant_tbl_ptrs[slot];
    if (source == nullptr) continue;
    std::snprintf(message, sizeof message, "Copying quant table %d from input image", slot);
    console.message(MSG_JPEGINFO, message);
    JQUANT_TBL*& target = encoder->quant_tbl_ptrs[slot];
    if (target == nullptr) target = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(encoder));
    std::memcpy(target->quantval, source->quantval, sizeof target->quantval);
    makeEncoderSteps(target);
    target->sent_table = FALSE;
  }

  encoder->num_components = decoder->num_components;
  if (encoder->num_components < 1 || encoder->num_components > MAX_COMPONENTS)
    ERREXIT2(encoder, JERR_COMPONENT_COUNT, encoder->num_components, MAX_COMPONENTS);

  for (int ci = 0; ci < encoder->num_components; ++ci) {
    const jpeg_component_info& in = decoder->comp_info[ci];
    jpeg_component_info& out = encoder->comp_info[ci];
    out.component_id = in.component_id;
    out.h_samp_factor = in.h_samp_factor;
    out.v_samp_factor = in.v_samp_factor;
    out.quant_tbl_no = in.quant_tbl_no;
    const int tableNo = out.quant_tbl_no;
    if (tableNo < 0 || tableNo >= NUM_QUANT_TBLS || decoder->quant_tbl_ptrs[tableNo] == nullptr)
      ERREXIT1(encoder, JERR_NO_QUANT_TABLE, tableNo);
    std::snprintf(message, sizeof message, "Component Index: %d\n\tVertical x Horizontal scaling factors = %d x %d",
                  ci, out.v_samp_factor, out.h_samp_factor);
    console.message(MSG_JPEGINFO, message);
    std::snprintf(message, sizeof message, "\tTable Number = %d", tableNo);
    console.message(MSG_JPEGINFO, message);
    // A file may redefine a slot after a component was coded with it; the copy
    // would then describe the picture wrongly.
    const JQUANT_TBL* codedWith = in.quant_table;
    if (codedWith != nullptr) {
      const JQUANT_TBL* slotTable = decoder->quant_tbl_ptrs[tableNo];
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (codedWith->quantval[k] != slotTable->quantval[k]) ERREXIT1(encoder, JERR_MISMATCHED_QUANT_TABLE, tableNo);
      }
      printQuantTable(codedWith, console);
    }
  }

  copyJfifDensity(decoder, encoder, console);
}

int isEXIF(j_decompress_ptr decoder) {
  const jpeg_saved_marker_ptr first = decoder->marker_list;
  static const char kExifTag[6] = {'E', 'x', 'i', 'f', 0, 0};
  return first != nullptr && first->marker == JPEG_APP0 + 1 && markerBeginsWith(first, kExifTag, sizeof kExifTag)
             ? 1
             : 0;
}

void saveInputMarkers(j_decompress_ptr decoder) {
  jpeg_save_markers(decoder, JPEG_COM, 0xFFFF);
  for (int n = 0; n < 16; ++n) jpeg_save_markers(decoder, JPEG_APP0 + n, 0xFFFF);
}

void writeOutputMarkers(const std::vector<JpegMarker>& markers, j_compress_ptr encoder) {
  static const char kJfifTag[5] = {'J', 'F', 'I', 'F', 0};
  for (const JpegMarker& marker : markers) {
    const bool jfif = marker.data.size() >= 5 && std::memcmp(marker.data.data(), kJfifTag, 5) == 0;
    const bool adobe = marker.data.size() >= 5 && std::memcmp(marker.data.data(), "Adobe", 5) == 0;
    if (encoder->write_JFIF_header && marker.code == JPEG_APP0 && jfif) continue;
    if (encoder->write_Adobe_marker && marker.code == JPEG_APP0 + 14 && adobe) continue;
    jpeg_write_marker(encoder, marker.code, marker.data.data(), static_cast<unsigned>(marker.data.size()));
  }
}

void describeJpegOutput(j_compress_ptr encoder, std::FILE* out, JDIMENSION width, JDIMENSION height, int smoothing) {
  jpeg_stdio_dest(encoder, out);
  encoder->image_width = width;
  encoder->image_height = height;
  encoder->input_components = 3;
  encoder->in_color_space = JCS_RGB;
  jpeg_set_defaults(encoder);
  encoder->smoothing_factor = smoothing;
}

void startJpegOutput(j_decompress_ptr decoder, j_compress_ptr encoder, int jpegQuality,
                     const std::vector<JpegMarker>& markers, const Console& console) {
  const bool jpegInput = decoder != nullptr;
  setJpegOutputQuality(decoder, encoder, jpegInput, jpegQuality, console);
  // An Exif file must begin with its Exif APP1.
  if (jpegInput && isEXIF(decoder) == 1) encoder->write_JFIF_header = FALSE;
  jpeg_start_compress(encoder, TRUE);
  writeOutputMarkers(markers, encoder);
}
