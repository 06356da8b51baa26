#include "pipeline_jpeg.h"

#include "console.h"

namespace {

[[noreturn]] void encoderErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  auto* trap = reinterpret_cast<EncoderTrap*>(cinfo->err);
  std::longjmp(trap->recovery, 1);
}

}  // namespace

void my_error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  std::longjmp(trap->recovery, 1);
}

JDIMENSION readExactlyScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION firstRow) {
  JDIMENSION row = firstRow;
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
    decoder.created = true;
  });
}

void createJpegEncoder(JpegEncoder& encoder) {
  encoder.cinfo.err = jpeg_std_error(&encoder.trap.pub);
  encoder.trap.pub.error_exit = encoderErrorExit;
  encoderStep(encoder, [&] {
    jpeg_create_compress(&encoder.cinfo);
    encoder.created = true;
  });
}

void endRunAfterEncoderError() {
  std::fflush(stdout);
  throw ExitRequest{-1};
}
