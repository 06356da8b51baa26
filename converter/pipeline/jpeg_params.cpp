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

void printQuantTable(const JQUANT_TBL* table, const Console& console) {
  char line[128];
  for (int row = 0; row < DCTSIZE; ++row) {
    const UINT16* v = table->quantval + row * DCTSIZE;
    std::snprintf(line, sizeof line, "\t%3u %3u %3u %3u %3u %3u %3u %3u", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                  v[7]);
    console.message(MSG_JPEGINFO, line);
  }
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
    // The decoder takes steps the encoder cannot: 0 (not valid JPEG) and
    // steps above 8191, which libjpeg's integer DCT multiplies by eight in 16
    // bits (a multiple of 8192 wraps to a division by zero). A 0 becomes 1,
    // as in libjpeg's own table scaling; a larger step becomes 8191, which
    // changes nothing in the picture: any step above 4096 already quantises
    // every coefficient of 8-bit samples to zero.
    for (UINT16& step : target->quantval) {
      if (step == 0) step = 1;
      if (step > kLargestEncoderStep) step = kLargestEncoderStep;
    }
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
