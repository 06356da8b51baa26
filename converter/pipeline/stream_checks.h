// SPDX-License-Identifier: Apache-2.0
// Which files may go through the band pipeline: only those whose output
// bytes, console text (and its order), exit status and files left on disk
// are the same as the whole-image order's. The settings' plainPipeline
// (TINCTORA_PLAIN_PIPELINE=1 for the program) turns the bands off, and
// tests compare the two.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
#include <tiffio.h>

#include "console.h"
#include "settings.h"

// True when a JPEG input whose header has been read (decompression started)
// can be streamed into a JPEG output with the same result: the fast pipeline
// is on, the JPEG parameter report is off, and no marker can turn up in the
// input after the encoder has copied the saved ones.
bool jpegStreamingApplies(j_decompress_ptr decoder, std::FILE* input, const PipelineSettings& settings,
                          const Console& console);

// True when the rows of a JPEG input whose decompression has started can be
// streamed into a TIFF or BMP output with the same result: the fast pipeline
// is on and the decoder gives RGB rows.
bool jpegRowsStreamable(j_decompress_ptr decoder, const PipelineSettings& settings);

// True when a TIFF input can be read in bands as it is stored with the same
// result: the fast pipeline is on and the input is 8-bit RGB, contiguous,
// uncompressed, in strips, top row first, every strip whole inside the file,
// so that reading it row by row gives exactly what libtiff's RGBA reader
// gives, without a message.
bool tiffStreamingApplies(TIFF* input, const PipelineSettings& settings);

// True when a TIFF input that tiffStreamingApplies refuses may still be
// read in bands through libtiff's RGBA reader (see tiff_rgba_source.h).
bool tiffBandsMayApply(TIFF* input, const PipelineSettings& settings);
