// SPDX-License-Identifier: Apache-2.0
// Inputs that need a word or a small adjustment before they are converted:
// JPEGs of ink rather than light, grayscale JPEGs, TIFFs with unassociated
// alpha or more than one page.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <optional>
#include <string>

#include <jpeglib.h>
#include <tiffio.h>

#include "console.h"
#include "file_outcome.h"
#include "settings.h"

// Gives up a CMYK or YCCK JPEG (header read): the outcome says why, its
// colours being inks, which no RGB colour space describes. None for any
// other JPEG.
[[nodiscard]] std::optional<FileOutcome> refuseInkJpeg(j_decompress_ptr decoder, const std::string& inputName);

// The note for a grayscale JPEG written as a JPEG with its own coding: it
// becomes a colour JPEG (see setJpegOutputQuality).
void noteGrayscaleAsColour(j_decompress_ptr decoder, const PipelineSettings& settings, const Console& console);

// libtiff's RGBA reader multiplies colours by an unassociated alpha; they are
// wanted as stored, the alpha dropped. Marks such alpha as associated in the
// reader's copy of the directory (the file is not touched), which the reader
// takes as it stands.
void takeUnassociatedAlphaAsStored(TIFF* input);

// The note for a TIFF of several pages (reduced copies such as a camera's
// thumbnail do not count): only the first is converted. Call before anything
// else reads the file: the first directory is read again.
void noteOtherPages(TIFF* input, const std::string& inputName, const Console& console);
