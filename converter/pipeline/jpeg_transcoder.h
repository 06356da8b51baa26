// SPDX-License-Identifier: Apache-2.0
// One JPEG made from another in bands: the decoder's header read, the encoder
// set up from it (coding, markers), rows decoded, converted and encoded band
// by band. The run's thread (convertFile) and the helpers that make a batch's
// files ahead of their turn both go through it, so both make the same bytes;
// they differ only in where libjpeg's messages go and in how many threads
// share the bands.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "console.h"
#include "band_runner.h"
#include "fast_convert.h"
#include "held_messages.h"
#include "pipeline_jpeg.h"
#include "settings.h"

// What a decoder or encoder does with libjpeg's messages.
enum class JpegMessagePolicy {
  PrintNow,  // on standard error as they come; an encoder error gives the file up at once
  Hold,      // kept in JpegMessages until their place in the console text
  Silent,    // never printed: JpegMessages::spoke notes that one was due
  // Warnings recorded in the FileReport given with recordDecoderInto, for
  // the file's turn; an error (or a warning with no report) as Silent.
  Record,
};

struct TranscodePolicy {
  JpegMessagePolicy decoder;       // from its creation on
  JpegMessagePolicy encoderSetUp;  // creating and describing the output
  JpegMessagePolicy encoderRows;   // from the start of compression on
  bool bothCores;                  // the bands shared by both cores, or all on the calling thread
};

// The run's thread: the decoder speaks at once, the encoder's text waits for
// its place after "Saving output file...".
inline constexpr TranscodePolicy kRunTranscode{JpegMessagePolicy::PrintNow, JpegMessagePolicy::PrintNow,
                                               JpegMessagePolicy::Hold, true};
// A batch helper: not a word printed. The decoder's warnings are recorded
// for the file's turn; a file that would have printed anything else is given
// up, and the run's thread makes it again at its turn and prints.
inline constexpr TranscodePolicy kHelperTranscode{JpegMessagePolicy::Record, JpegMessagePolicy::Silent,
                                                  JpegMessagePolicy::Silent, false};

class JpegTranscoder {
 public:
  enum class Outcome { Done, DecoderError, RowsMissing, GivenUp };

  JpegTranscoder(const TranscodePolicy& policy, const PipelineSettings& settings, const PixelConverter& converter,
                 const Console& console);
  JpegTranscoder(const JpegTranscoder&) = delete;
  JpegTranscoder& operator=(const JpegTranscoder&) = delete;

  // Every JPEG input's start: the decoder created, the header of `in` read
  // with the input's markers kept, RGB rows with the run's upsampling asked
  // for. False after a library error.
  bool readHeader(std::FILE* in);
  bool startDecoding();
  // Every JPEG output's start: RGB rows of width x height into `out`,
  // libjpeg's defaults and the run's smoothing. False after a library error;
  // a printing encoder has reported it by then, and the file is given up
  // with skipAfterEncoderError.
  [[nodiscard]] bool describeOutput(std::FILE* out, JDIMENSION width, JDIMENSION height);

  // The rest of the encoder's set-up from the decoder (coding, Exif, markers)
  // and the rows, band by band, up to the end of compression. `outFd` is the
  // output's descriptor, handed to the disk early; `stop`, when given, gives
  // the file up between bands.
  Outcome transcode(int outFd, const std::atomic<bool>* stop = nullptr);
  // The decoded rows, converted band by band, into another sink (a BMP or
  // TIFF writer); the same giving up.
  Outcome decodeInto(RowSink& sink, const std::atomic<bool>* stop = nullptr);
  bool finishDecoding();
  // Where a recording decoder's warnings go from now on (null: nowhere, a
  // warning then gives the file up).
  void recordDecoderInto(FileReport* report) { decoderMessages_.report = report; }

  JpegDecoder& decoder() { return decoder_; }
  JpegEncoder& encoder() { return encoder_; }
  // The encoder's held text (and whether it failed) after transcode.
  const JpegMessages& encoderMessages() const { return encoderMessages_; }
  // A silenced decoder or encoder had something to say.
  bool spoke() const { return decoderMessages_.spoke || encoderMessages_.spoke; }

 private:
  TranscodePolicy policy_;
  const PipelineSettings& settings_;
  const PixelConverter& converter_;
  const Console& console_;
  JpegMessages decoderMessages_, encoderMessages_;
  JpegDecoder decoder_;
  JpegEncoder encoder_;
};

// Sends the encoder's messages, from now on, where `policy` says; `messages`
// must outlive the encoder's use.
void setMessagePolicy(JpegEncoder& encoder, JpegMessagePolicy policy, JpegMessages& messages);
