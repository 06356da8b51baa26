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

// Runs one file's conversion `convert` and turns how it ended into its
// outcome. Inside the pipeline a file is given up by throwing FileSkipped
// (from ordinary frames only, never through libjpeg's or libtiff's); this is
// the one place that catches it, so no caller sees the exception.
template <typename Convert>
FileOutcome outcomeOf(const FileJob& job, Convert&& convert) {
  try {
    convert();
  } catch (const FileSkipped& skipped) {
    return FileOutcome::skipped(skipped.file.empty() ? job.inputName : skipped.file, skipped.reason);
  } catch (const ExitRequest& exit) {
    return FileOutcome::fatal(exit.status);
  } catch (const std::bad_alloc&) {
    return FileOutcome::skipped(job.inputName, "out of memory");
  }
  return FileOutcome::converted();
}
