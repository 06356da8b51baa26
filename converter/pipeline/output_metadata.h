// SPDX-License-Identifier: Apache-2.0
// What an output file says about its colours: the run's output profile in
// place of the input's, and an Exif thumbnail converted like the picture.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "jpeg_markers.h"
#include "settings.h"

// True when a TIFF carries an ICC profile tag.
bool tiffHasIccProfile(TIFF* tif);

// The markers a JPEG output writes after its own JFIF or Adobe marker. For a
// JPEG input (`decoder` with its header read): the saved markers, every Exif
// thumbnail converted with the run's row converter and the input's ICC markers
// replaced by the output profile (added where there were none only with
// settings.embedProfile). For a TIFF input (`decoder` null): the profile
// alone, when the input had one or embedding is asked.
std::vector<JpegMarker> jpegOutputMarkers(j_decompress_ptr decoder, bool tiffInputHadProfile,
                                          const PipelineSettings& settings, const PixelConverter& rows);

// The eXIf chunk of a PNG output made from a JPEG (`decoder` with its header
// read): the first Exif APP1's TIFF structure, without its "Exif\0\0" head,
// its thumbnail converted as a JPEG output's is and its orientation kept,
// since the pixels stay where they are. Empty when there is none, or when
// what follows the head is not a TIFF structure a PNG may carry.
std::vector<std::uint8_t> pngExifOfJpeg(j_decompress_ptr decoder, const PixelConverter& rows);

// True when the input a TIFF output is made from had a profile: ICC markers in
// a JPEG (`decoder` with its header read) or the ICC tag in a TIFF (`tiffInput`).
bool inputHasIccProfile(j_decompress_ptr decoder, TIFF* tiffInput);

// Sets the output profile as a TIFF output's ICC tag when the input had a
// profile or embedding is asked (and the profile could be built).
void setTiffOutputProfile(TIFF* out, bool inputHadProfile, const PipelineSettings& settings);
