// SPDX-License-Identifier: Apache-2.0
// One file from input to corrected output.
#pragma once

#include "console.h"
#include "settings.h"

// What a file's input was like, once converted.
enum class InputDamage {
  None,
  // A damaged TIFF: what could not be read is black in the output, which is
  // written; a warning said so, and the file counts as failed.
  Salvaged,
};

// Converts job.inputName into job.outputName. The output is written under a
// temporary name and renamed onto its own only when complete. An undecodable
// input is reported and skipped (normal return); other faults of this file or
// its output throw FileSkipped, errors that end the run ExitRequest.
InputDamage convertFile(const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                 const Console& console);
