// SPDX-License-Identifier: Apache-2.0
// JPEG output coding parameters and the carrying over of an input's markers.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <vector>

#include <jpeglib.h>

#include "console.h"
#include "jpeg_markers.h"

// Quality used for a JPEG made from a TIFF when no quality is given.
inline constexpr int kDefaultTiffToJpegQuality = 94;

// Sets the encoder's quantisation and sampling: a JPEG input without a given
// quality (jpegQuality 0) keeps its own coding; otherwise libjpeg's tables at
// the given quality (94 for a TIFF input). `decoder` may be null for TIFF input.
// Errors are raised on the encoder.
void setJpegOutputQuality(j_decompress_ptr decoder, j_compress_ptr encoder, bool jpegInput, int jpegQuality,
                          const Console& console);

// Copies quantisation tables, component ids and sampling, precision and JFIF
// data from the decoder to the encoder, which goes on taking the decoder's
// output colour space (RGB rows). Reports what it copies with MSG_JPEGINFO.
void jpeg_copy_critical_parameters_except_colorspace(j_decompress_ptr decoder, j_compress_ptr encoder,
                                                     const Console& console);

// 1 when the first saved COM/APPn marker is an Exif APP1, else 0.
int isEXIF(j_decompress_ptr decoder);

// Asks the decoder to keep every COM and APP0..APP15 marker whole. Call before
// jpeg_read_header.
void saveInputMarkers(j_decompress_ptr decoder);

// Writes `markers` in order, leaving out a JFIF APP0 or Adobe APP14 that the
// encoder has already written itself. Call right after jpeg_start_compress.
void writeOutputMarkers(const std::vector<JpegMarker>& markers, j_compress_ptr encoder);

// The two halves of an output JPEG's set-up, shared by every way of making
// one so that they all make the same bytes. Both raise errors on the encoder.
// First: RGB rows of width x height into `out`, libjpeg's defaults and the
// run's smoothing.
void describeJpegOutput(j_compress_ptr encoder, std::FILE* out, JDIMENSION width, JDIMENSION height, int smoothing);
// Then, once the input's header is read: the coding (setJpegOutputQuality with
// the run's quality), no JFIF header of our own for an Exif input, the start
// of compression and `markers` (see jpegOutputMarkers, made before this step
// because it keeps no object alive across libjpeg's error exit). `decoder` is
// null for a TIFF input.
void startJpegOutput(j_decompress_ptr decoder, j_compress_ptr encoder, int jpegQuality,
                     const std::vector<JpegMarker>& markers, const Console& console);
