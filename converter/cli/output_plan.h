// SPDX-License-Identifier: Apache-2.0
// Where each file of a batch goes, and what becomes of an output name that is
// already taken (--if-exists), decided once for the whole batch before any
// file is converted or made ahead: the run's thread and the helpers that make
// files ahead then work from the same answer.
//
// A name is taken when anything is under it: a file, a folder, a symbolic
// link (even one that leads nowhere). Whatever appears under a name after the
// decision is never replaced either, outside --if-exists=overwrite: the
// output's job keeps it (ExistingOutput::Keep) and the file fails at its
// commit instead.
#pragma once

#include <string>
#include <vector>

#include "run_options.h"
#include "settings.h"

enum class OutputDecision {
  Write,         // convert into job.outputName
  SkipExisting,  // --if-exists=skip and the name is taken: left out, not a failure
  NoFreeName,    // --if-exists=unique found every numbered name taken: a failure
};

struct PlannedFile {
  FileJob job;
  OutputDecision decision = OutputDecision::Write;
};

// The highest number --if-exists=unique tries after the plain name.
constexpr int kMaxUniqueNumber = 99999;

// The job and decision of every file argument, in order. With unique, names
// that earlier files of the batch will write count as taken too, so two
// inputs with one output name (a.jpg and a.tif) get two outputs.
std::vector<PlannedFile> planOutputs(const RunOptions& options);

// Why the output folder of the options cannot take outputs ("" when it can,
// or when none is given): it is missing, not a folder, or not writable.
std::string outputFolderProblem(const std::string& folder);
