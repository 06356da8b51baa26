// SPDX-License-Identifier: Apache-2.0
// The rows of a file through the band pipeline: a source, the conversion on
// both cores, a sink. Only the rows: the driver (convert_file.cpp) opens the
// files before and ends them after (file_ending.h), the same way for every
// pair of formats. stream_checks.h says which files may go this way.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <functional>
#include <optional>

#include <jpeglib.h>
#include <tiffio.h>

#include "band_runner.h"
#include "console.h"
#include "file_outcome.h"
#include "held_messages.h"
#include "pipeline_jpeg.h"
#include "settings.h"

class JpegTranscoder;

// How the rows of a file went in bands.
enum class Bands { NotTaken, Written, ReadWholeAgain };
// ... and the outcome when making them ended the file.
struct BandsTaken {
  Bands bands;
  std::optional<FileOutcome> end;
};

// A JPEG input into a JPEG output: the input decoded in bands, each band
// converted and handed to the encoder (which writes to `outFd`) while the
// next one is decoded. The encoder's text is held in the transcoder for its
// place after "Saving output file...". A decoder error (reported) or missing
// rows give the file up: the outcome says so.
[[nodiscard]] std::optional<FileOutcome> transcodeJpegInBands(JpegTranscoder& transcoder, int outFd,
                                                             const FileJob& job, const Console& console);

// A JPEG input into a TIFF or BMP output: the decoded rows, converted band
// by band, into `sink`; the messages of the TIFF output's handles
// (`tiffMessages`) meanwhile held in `heldTiff` when given. The same giving
// up.
[[nodiscard]] std::optional<FileOutcome> decodeJpegInBands(JpegTranscoder& transcoder, RowSink& sink,
                                                          TiffMessages* tiffMessages, HeldTiffMessages* heldTiff,
                                                          const Console& console);

// A TIFF input in bands: read as stored when `plainRows`
// (tiffStreamingApplies), else through libtiff's RGBA reader, while
// the messages of the file's handles (`messages`) are held in `held`. `writeRows` runs the rows into the
// output once they are known to be readable. ReadWholeAgain when the
// picture must be read whole instead: nothing has been printed or kept then.
// Written, with the outcome that gives the file up when a plain file has a
// row it could not read.
[[nodiscard]] BandsTaken readTiffInBands(TIFF* in, bool plainRows, TiffMessages& messages, HeldTiffMessages& held,
                                         const FileJob& job, const Console& console,
                                         const std::function<void(RowSource&)>& writeRows);

// A TIFF input's JPEG output from the encoder described (describeOutput):
// its markers and coding set up, then the rows of `source` converted and
// encoded, on both cores or on the calling thread alone. The encoder's
// messages go to `messages` as its policy says.
void encodeTiffRows(TIFF* input, RowSource& source, JpegEncoder& encoder, JpegMessages& messages, int outFd,
                    const PipelineSettings& settings, const PixelConverter& converter, const Console& console,
                    bool bothCores);
