// SPDX-License-Identifier: Apache-2.0
// One file from input to corrected output.
#pragma once

#include <new>

#include "console.h"
#include "file_outcome.h"
#include "settings.h"

// Converts job.inputName into job.outputName. The output is written under a
// temporary name and renamed onto its own only when complete. The file's
// messages are given at their place as it goes; what became of it comes
// back as the outcome (an undecodable input, a writer's error: Skipped; a
// fault that ends the run: Fatal).
FileOutcome convertFile(const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                        const Console& console);

// Runs one file's conversion `convert`, which returns how the file ended, and
// completes that outcome: a file given up without a name of its own (a
// library's error, say) is listed under the input's. Running out of memory
// is the language's own failure, not a step's: the one exception caught
// here, it gives the file up too.
template <typename Convert>
FileOutcome outcomeOf(const FileJob& job, Convert&& convert) {
  FileOutcome outcome;
  try {
    outcome = convert();
  } catch (const std::bad_alloc&) {
    return FileOutcome::skipped(job.inputName, "out of memory");
  }
  if (outcome.result == FileResult::Skipped && outcome.file.empty()) outcome.file = job.inputName;
  return outcome;
}
