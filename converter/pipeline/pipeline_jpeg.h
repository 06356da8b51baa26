// SPDX-License-Identifier: Apache-2.0
// libjpeg objects of the image pipeline and the recovery points for their errors.
//
// libjpeg reports an error by calling the error manager's error_exit, which must
// not return. Ours jump back (longjmp) to a recovery point set just before the
// library was entered. Every library call therefore runs inside a "step": a
// small function that sets the recovery point and calls the library, in which
// no object with a destructor is alive. Only after the step has returned to
// ordinary C++ code does the pipeline react: the code that sees the step
// fail returns the file's outcome (skipAfterDecoderError,
// skipAfterEncoderError), so nothing ever unwinds through libjpeg's frames.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "file_outcome.h"
#include "picture_limits.h"

// The decoder's error manager: libjpeg's standard one plus the recovery point
// and the text of the error that jumped to it. The text belongs to this one
// decoder, so a helper thread's decoder never touches another file's.
struct ErrorTrap {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this part
  std::jmp_buf recovery;
  std::string errorText;  // the last library error; a write error adds the system's reason
};

// The decoder's error exit: the library's message and a line break on standard
// error, then a jump to the ErrorTrap's recovery point with the value 1.
[[noreturn]] void my_error_exit(j_common_ptr cinfo);

// Keeps the text of the error being raised in its decoder's ErrorTrap or its
// encoder's EncoderTrap (errorText).
void noteJpegLibraryError(j_common_ptr cinfo);

// Reads scanlines one at a time into rows[firstRow], rows[firstRow + 1], ...
// until the decoder has delivered all its rows or a call delivers none.
// Returns the number of rows read.
JDIMENSION readExactlyScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION firstRow);

// A decompress object with its ErrorTrap; destroyed with its owner.
struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  ErrorTrap trap{};
  jpeg_progress_mgr scanLimit{};  // see limitProgressiveScans
  bool created = false;

  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// The encoder's error manager, as the decoder's.
struct EncoderTrap {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
  std::string errorText;
};

// The encoder's error exit: as the decoder's, to the EncoderTrap's recovery point.
[[noreturn]] void encoderErrorExit(j_common_ptr cinfo);

struct JpegEncoder {
  jpeg_compress_struct cinfo{};
  EncoderTrap trap{};
  bool created = false;

  JpegEncoder() = default;
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;
  ~JpegEncoder() { destroy(); }
  // Frees the compressor's memory once its file is done.
  void destroy() {
    if (created) jpeg_destroy_compress(&cinfo);
    created = false;
  }
};

// The outcome of a file given up after a decoder error, already reported,
// with the library's text as the reason. Call it outside the step.
[[nodiscard]] FileOutcome skipAfterDecoderError(const JpegDecoder& decoder);
// The same after an encoder error (see encoderTry).
[[nodiscard]] FileOutcome skipAfterEncoderError(const JpegEncoder& encoder);

// Sets up the ErrorTrap and creates the decompress object with the limit on
// progressive scans. False after a library error (already reported).
bool createJpegDecoder(JpegDecoder& decoder);
// Sets up the encoder's error manager and creates the compress object.
// False after a library error (already reported).
[[nodiscard]] bool createJpegEncoder(JpegEncoder& encoder);

// Runs `step` with the decoder's recovery point set. Returns false when the
// library raised an error (its message has been written on standard error).
// `step` must keep no object with a destructor alive while it calls libjpeg.
template <typename Step>
bool decoderStep(JpegDecoder& decoder, Step&& step);

// Runs `step` with the encoder's recovery point set and returns false after
// a library error (printed, held or noted, as the encoder's error exit
// does). Same rule for `step` as above.
template <typename Step>
bool encoderTry(JpegEncoder& encoder, Step&& step);

// ---------------------------------------------------------------------------

template <typename Step>
bool decoderStep(JpegDecoder& decoder, Step&& step) {
  if (setjmp(decoder.trap.recovery) != 0) return false;
  step();
  return true;
}

template <typename Step>
bool encoderTry(JpegEncoder& encoder, Step&& step) {
  if (setjmp(encoder.trap.recovery) != 0) return false;
  step();
  return true;
}
