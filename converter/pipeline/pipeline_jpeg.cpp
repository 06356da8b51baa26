// SPDX-License-Identifier: Apache-2.0
#include "pipeline_jpeg.h"

#include <cerrno>
#include <utility>

#include <jerror.h>

#include "console.h"

// Turns libjpeg's fatal errors into a false return and a kept text. An error exit first stores the
// text in the trap, then has it reported, then jumps, so the text outlives libjpeg's frames and
// the skipAfter functions can read it. The casts from cinfo->err hold because the jpeg_error_mgr
// is the first member of both traps. The create functions install the error exit before they enter
// the library, since creation itself can raise an error.
void encoderErrorExit(j_common_ptr cinfo) {
  noteJpegLibraryError(cinfo);
  (*cinfo->err->output_message)(cinfo);
  auto* trap = reinterpret_cast<EncoderTrap*>(cinfo->err);
  std::longjmp(trap->recovery, 1);
}

void noteJpegLibraryError(j_common_ptr cinfo) {
  const int error = errno;  // of the failed write, before anything else runs
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::string& kept = cinfo->is_decompressor ? reinterpret_cast<ErrorTrap*>(cinfo->err)->errorText
                                             : reinterpret_cast<EncoderTrap*>(cinfo->err)->errorText;
  kept = text;
  if (cinfo->err->msg_code == JERR_FILE_WRITE && error != 0) kept += " (" + systemReason(error) + ")";
}

void my_error_exit(j_common_ptr cinfo) {
  noteJpegLibraryError(cinfo);
  (*cinfo->err->output_message)(cinfo);
  auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  std::longjmp(trap->recovery, 1);
}

JDIMENSION readExactlyScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION firstRow) {
  JDIMENSION row = firstRow;
  // jpeg_read_scanlines advances output_scanline itself, so `rows` needs room from firstRow on for
  // all the rows still undelivered.
  while (cinfo->output_scanline < cinfo->output_height) {
    if (jpeg_read_scanlines(cinfo, rows + row, 1) == 0) break;
    ++row;
  }
  return row - firstRow;
}

bool createJpegDecoder(JpegDecoder& decoder) {
  decoder.cinfo.err = jpeg_std_error(&decoder.trap.pub);
  decoder.trap.pub.error_exit = my_error_exit;
  return decoderStep(decoder, [&] {
    jpeg_create_decompress(&decoder.cinfo);
    // Reached only when creation returned without a jump, so the destructor never destroys an
    // object that was not created.
    decoder.created = true;
    limitProgressiveScans(&decoder.cinfo, decoder.scanLimit);
  });
}

bool createJpegEncoder(JpegEncoder& encoder) {
  encoder.cinfo.err = jpeg_std_error(&encoder.trap.pub);
  encoder.trap.pub.error_exit = encoderErrorExit;
  return encoderTry(encoder, [&] {
    jpeg_create_compress(&encoder.cinfo);
    encoder.created = true;
  });
}

FileOutcome skipAfterEncoderError(const JpegEncoder& encoder) {
  std::fflush(stdout);
  return FileOutcome::skipped({}, encoder.trap.errorText);
}

FileOutcome skipAfterDecoderError(const JpegDecoder& decoder) {
  return FileOutcome::skipped({}, decoder.trap.errorText);
}
