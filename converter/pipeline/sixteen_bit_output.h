// SPDX-License-Identifier: Apache-2.0
// The end of a file's 16-bit way, whatever its rows come from: a 16-bit TIFF
// read in bands or whole, or an 8-bit picture widened to 16 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <tiffio.h>

#include "console.h"
#include "file_ending.h"
#include "file_outcome.h"
#include "jpeg_transcoder.h"
#include "output_in_making.h"
#include "settings.h"
#include "tiff16_bands.h"

// Converts the 16-bit rows of `source` and writes them into the output: at
// 16 bits into a TIFF or PNG, as c / 257 into the others. False when
// `source` could not read a band.
bool writeSixteenBitRows(OutputInMaking& out, SixteenBitRowSource& source, std::uint32_t width, std::uint32_t height,
                         JpegTranscoder& jpeg, TIFF* tiffIn, const PipelineSettings& settings,
                         const ColorConversion& conversion, const Console& console);

// The 16-bit way of a file whose rows come from `source`, to its end: what
// libtiff says meanwhile is held, and shown only once every band was read,
// as the whole picture's reading shows it. The file's outcome; none when a
// band could not be read: nothing has been printed then.
[[nodiscard]] std::optional<FileOutcome> finishSixteenBitFile(OutputInMaking& out, SixteenBitRowSource& source,
                                                             std::uint32_t width, std::uint32_t height,
                                                             JpegTranscoder& jpeg, TIFF* tiffIn, const FileJob& job,
                                                             const PipelineSettings& settings,
                                                             const ColorConversion& conversion,
                                                             const Console& console, const InputClosing& closeInput);
