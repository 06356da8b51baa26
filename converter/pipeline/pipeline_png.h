// SPDX-License-Identifier: Apache-2.0
// A PNG input, converted into an output of any format, row band by row band.
#pragma once

#include "console.h"
#include "file_outcome.h"
#include "png_sink.h"
#include "settings.h"

// Converts the PNG on `inputFd` (taken over) into job.outputName, the way
// convertFile does any other input: a temporary output put under its name
// once complete, the file given up on any fault. Returns how it ended.
[[nodiscard]] FileOutcome convertPngInput(const FileJob& job, const PipelineSettings& settings,
                                          const ColorConversion& conversion, const Console& console, int inputFd);

// The ICC profile a PNG output carries: the run's output profile when the
// input had one or embedding is asked, as for the other outputs.
std::vector<std::uint8_t> pngOutputProfile(bool inputHadProfile, const PipelineSettings& settings);
