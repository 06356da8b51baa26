// SPDX-License-Identifier: Apache-2.0
// libjpeg objects of the image pipeline and the recovery points for their errors.
//
// libjpeg reports an error by calling the error manager's error_exit, which must
// not return. Ours jump back (longjmp) to a recovery point set just before the
// library was entered. Every library call therefore runs inside a "step": a
// small function that sets the recovery point and calls the library, in which
// no object with a destructor is alive. Only after the step has returned to
// ordinary C++ code does the pipeline react (skip the file, end the run),
// so exceptions never pass through libjpeg's frames.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "picture_limits.h"

// The decoder's error manager: libjpeg's standard one plus the recovery point.
struct ErrorTrap {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this part
  std::jmp_buf recovery;
};

// The decoder's error exit: the library's message and a line break on standard
// error, then a jump to the ErrorTrap's recovery point with the value 1.
[[noreturn]] void my_error_exit(j_common_ptr cinfo);

// The text of the last libjpeg error on this thread (decoder or encoder),
// emptied by the call; a write error adds the system's reason.
std::string takeJpegLibraryError();
// Keeps the text of the error being raised for takeJpegLibraryError.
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

// The encoder's error manager; a library error ends the run.
struct EncoderTrap {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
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
  ~JpegEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Sets up the ErrorTrap and creates the decompress object with the limit on
// progressive scans. False after a library error (already reported).
bool createJpegDecoder(JpegDecoder& decoder);
// Sets up the encoder's error manager and creates the compress object; a
// library error ends the run.
void createJpegEncoder(JpegEncoder& encoder);

// Runs `step` with the decoder's recovery point set. Returns false when the
// library raised an error (its message has been written on standard error).
// `step` must keep no object with a destructor alive while it calls libjpeg.
template <typename Step>
bool decoderStep(JpegDecoder& decoder, Step&& step);

// Runs `step` with the encoder's recovery point set. A library error (its
// message written on standard error) ends the run with status -1 by throwing
// FileSkipped from here, outside libjpeg: the file is given up. Same rule for `step` as above.
template <typename Step>
void encoderStep(JpegEncoder& encoder, Step&& step);

// Runs `step` with the encoder's recovery point set and returns false after a
// library error, for error exits that do not end the run themselves. Same
// rule for `step` as above.
template <typename Step>
bool encoderTry(JpegEncoder& encoder, Step&& step);

// ---------------------------------------------------------------------------

template <typename Step>
bool decoderStep(JpegDecoder& decoder, Step&& step) {
  if (setjmp(decoder.trap.recovery) != 0) return false;
  step();
  return true;
}

// Out of line so that the throw happens in an ordinary frame.
[[noreturn]] void endRunAfterEncoderError();

template <typename Step>
void encoderStep(JpegEncoder& encoder, Step&& step) {
  if (setjmp(encoder.trap.recovery) != 0) endRunAfterEncoderError();
  step();
}

template <typename Step>
bool encoderTry(JpegEncoder& encoder, Step&& step) {
  if (setjmp(encoder.trap.recovery) != 0) return false;
  step();
  return true;
}
