// SPDX-License-Identifier: Apache-2.0
// The fast image pipeline: the whole-image conversion by rows on both cores
// (whole_image_rows.cpp), and the band pipeline for the inputs and outputs
// it can take with the same result (the checks in jpeg_stream_checks.cpp and
// tiff_stream_checks.cpp, the six streams in streams.cpp; the runner in
// band_runner.h, the sinks and the TIFF source in row_sinks.h and bitmap.h).
//
// Every output byte, console text (and its order), exit status and file left
// on disk is the same as the whole-image pipeline's. The settings'
// plainPipeline (the environment variable TINCTORA_PLAIN_PIPELINE=1 for the
// program) selects the whole-image pipeline, pixel by pixel, column by
// column; tests compare the two.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <tiffio.h>

#include "band_runner.h"
#include "console.h"
#include "held_messages.h"
#include "pipeline_jpeg.h"
#include "settings.h"

class OutputFile;
class TiffWriter;
class JpegTranscoder;

// The dots the column loop writes: one at every hundredth column.
std::string progressDots(std::uint32_t width);

// The pixel loop of the whole-image pipeline, done by rows on the calling
// thread and the free threads of `workers` (null: this thread alone):
// converts every pixel of the decoded input (JPEG rows, or else libtiff's
// bottom-up RGBA raster) into outputRows (top row first) and writes the
// progress dots the column loop writes.
void convertImageByRows(WorkerPool* workers, std::uint32_t width, std::uint32_t height, JSAMPARRAY jpegRows,
                        const std::uint32_t* tiffRaster, unsigned char* const* outputRows,
                        const ColorConversion& conversion, const Console& console);

// True when a JPEG input whose header has been read (decompression started)
// can be streamed into a JPEG output with the same result: the fast pipeline
// is on, the JPEG parameter report is off, and no marker can turn up in the
// input after the encoder has copied the saved ones.
bool jpegStreamingApplies(j_decompress_ptr decoder, std::FILE* input, const PipelineSettings& settings,
                          const Console& console);

// The rest of convertFile for such a file, from decoding to the time
// stamp: the input decoded in bands, each band converted and handed to the
// encoder while the next one is decoded. Takes over `jpegOut` (the open
// temporary output). Returns after a completed file; a decoder error
// (reported) or any other fault of the file gives it up (FileSkipped), as in
// the whole-image pipeline.
void streamJpegToJpeg(JpegTranscoder& transcoder, std::FILE* jpegOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const Console& console);

// True when a TIFF input can be streamed into a TIFF output with the same
// result: the fast pipeline is on and the input is 8-bit RGB, contiguous,
// uncompressed, in strips, top row first, every strip whole inside the file,
// so that reading it row by row gives exactly what libtiff's RGBA reader
// gives, without a message.
bool tiffStreamingApplies(TIFF* input, const PipelineSettings& settings);

// True when a TIFF input that tiffStreamingApplies refuses may still be
// read in bands through libtiff's RGBA reader (see tiff_rgba_source.h).
bool tiffBandsMayApply(TIFF* input, const PipelineSettings& settings);

// The rest of convertFile for a TIFF input in bands: read as stored when
// `plainRows` (tiffStreamingApplies), else through libtiff's RGBA reader;
// converted on both cores and written. Messages of a failed write are held
// until their place after "Saving output file...". Same outcomes as the
// whole-image order. False when libtiff said anything or failed while
// reading through the RGBA reader: nothing has been printed or kept then,
// and the file must be converted again the whole-image way from the start.
bool streamTiffToTiff(TIFF* input, bool plainRows, TiffWriter& tiffOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const ColorConversion& conversion, const Console& console);

// A TIFF input's JPEG output from the encoder described (describeOutput):
// its markers and coding set up, then the rows of `source` converted and
// encoded, on both cores or on the calling thread alone. The encoder's
// messages go to `messages` as its policy says.
void encodeTiffRows(TIFF* input, RowSource& source, JpegEncoder& encoder, JpegMessages& messages, int outFd,
                    const PipelineSettings& settings, const PixelConverter& converter, const Console& console,
                    bool bothCores);

// True when the rows of a JPEG input whose decompression has started can be
// streamed into a TIFF or BMP output with the same result: the fast pipeline
// is on and the decoder gives RGB rows.
bool jpegRowsStreamable(j_decompress_ptr decoder, const PipelineSettings& settings);

// The rest of convertFile for such a file written as TIFF (the writer open,
// its tags set) or as BMP: the input decoded in bands, each band converted
// and written while the next one is decoded. The writers' messages are held
// until their place after "Saving output file...". Same outcomes as the
// whole-image order: a file not written, or a decoder error, gives it up
// (FileSkipped).
void streamJpegToTiff(JpegTranscoder& jpeg, TiffWriter& tiffOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const Console& console);
void streamJpegToBmp(JpegTranscoder& jpeg, const FileJob& job, const PipelineSettings& settings,
                     const Console& console);

// The same for a TIFF input written as JPEG (the encoder described, `jpegOut` its open temporary
// output, taken over) or as BMP: bands of rows read, converted on both cores
// and written. The writers' text waits for its place after "Saving output
// file...". Same outcomes as the whole-image order.
bool streamTiffToJpeg(TIFF* input, bool plainRows, JpegEncoder& encoder, std::FILE* jpegOut, OutputFile& output,
                      const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                      const Console& console);
bool streamTiffToBmp(TIFF* input, bool plainRows, const FileJob& job, const PipelineSettings& settings,
                     const ColorConversion& conversion, const Console& console);
