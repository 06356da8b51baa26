// SPDX-License-Identifier: Apache-2.0
// A file's output while convertFile makes it: the temporary file, the writer
// of its format, and the writers' text held back for its place; opened,
// started and, once written, handed on to be put in place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap.h"
#include "console.h"
#include "file_ending.h"
#include "file_outcome.h"
#include "file_ptr.h"
#include "held_messages.h"
#include "output_file.h"
#include "pipeline_jpeg.h"
#include "pipeline_tiff.h"
#include "png_sink.h"
#include "settings.h"

struct OutputInMaking {
  OutputInMaking(const FileJob& job, TiffMessages& tiffMessages)
      : file(job.outputName, job.existing, job.temporaries), tiffMessages(tiffMessages) {}
  OutputFile file;
  TiffMessages& tiffMessages;  // where libtiff speaks about the file
  FilePtr jpeg;
  TiffWriter tiff;
  std::optional<BmpSink> bmp;  // made when its rows come in bands
  PngWriter png;
  std::string pngFault;        // a PNG row that could not be written
  bool rowsFailed = false;     // a TIFF row libtiff could not write
  HeldTiffMessages heldTiff;   // libtiff's text while rows come in bands
  JpegMessages heldEncoder;    // a TIFF input's encoder's text, likewise
  const HeldTiffMessages* tiffText = nullptr;   // held text to show at the end
  const JpegMessages* encoderText = nullptr;
};


// Opens the output under a temporary name until it is complete. A BMP is
// created by its writer. The outcome when the output cannot be opened.
[[nodiscard]] std::optional<FileOutcome> openOutput(OutputInMaking& out, int outputFormat,
                                                   const std::string& outputName, const Console& console);

// Starts a PNG output of a JPEG or TIFF input: 8 or 16 bits, no alpha, the
// profile under the same rule as the other outputs, and a JPEG's Exif as the
// output's eXIf. The outcome when it cannot be started.
[[nodiscard]] std::optional<FileOutcome> startPngOutput(OutputInMaking& out, std::uint32_t width,
                                                        std::uint32_t height, bool sixteen, bool inputHadProfile,
                                                        std::vector<std::uint8_t> exif, const FileJob& job,
                                                        const PipelineSettings& settings, const Console& console);

// The finished output of `outputFormat`, ready to be put in place.
std::unique_ptr<WrittenOutput> writtenOutput(OutputInMaking& out, int outputFormat, JpegEncoder& encoder,
                                             bool bmpWritten);
