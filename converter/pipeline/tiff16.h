// SPDX-License-Identifier: Apache-2.0
// TIFF pictures of 16 bits per sample: what the 16-bit reading takes, the
// whole-picture reading (six bytes per pixel), the conversion of rows in
// place and the 16-bit output's tags. The reading in bands is in
// tiff16_bands.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tiffio.h>

#include "convert16.h"

class WorkerPool;

// True when the picture is one the 16-bit reading takes: 16-bit unsigned
// samples, RGB (3 samples) or gray (1 sample, black is zero), contiguous or
// planar, in strips or tiles, top row first as stored (Orientation 1).
bool readsAtSixteenBits(TIFF* tif);

// For a picture of 16-bit unsigned samples that readsAtSixteenBits refuses
// (an alpha sample, a palette, say): the note that says it is read at 8
// bits. Empty otherwise.
std::string eightBitReadingNote(TIFF* tif, const std::string& inputName);

// Reads the whole picture into `rgb`: 3 * width * height samples, top row
// first, R, G, B interleaved (gray repeated into all three). False when
// libtiff could not read a part of it.
bool readSixteenBitPicture(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t* rgb);

// Converts the picture in place, its rows shared over the pool's threads.
void convertSixteenBitPicture(WorkerPool* workers, const Converter16& converter, std::uint16_t* rgb,
                              std::uint32_t width, std::uint32_t height);

// The 8-bit code of a 16-bit result: c / 257 (integer division). For an
// output curve that never falls this is the code the 8-bit conversion finds
// for the same value, as the 16-bit search truncates like the 8-bit one.
inline unsigned char eightBitCode(std::uint16_t c) { return static_cast<unsigned char>(c / 257); }

// Sets the tags of a 16-bit RGB output after setTiffOutputTags: 16 bits per
// sample, the input's compression (and horizontal predictor) where libtiff
// can write it, none otherwise, and the input's resolution. A null `in` (a
// JPEG input) leaves the 8-bit output's tags otherwise as they are.
void setSixteenBitTiffOutputTags(TIFF* out, TIFF* in);
