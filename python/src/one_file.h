// SPDX-License-Identifier: Apache-2.0
// One file converted for the Python module as the tinctora program converts
// it: the same options, output name, pipeline and outcome, with the file's
// console text kept instead of printed. No Python here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "setup.h"

class WorkerPool;

struct OneFileResult {
  enum class Status { Converted, Damaged, Skipped, Fatal };
  Status status = Status::Converted;
  std::string output;                 // the output's name
  std::string messages;               // the file's console text, both streams in order
  std::string problem;                // the line the program prints for a failed file
  std::vector<std::string> warnings;  // the parser's, for the file's own options
};

// Converts the one file that `arguments` name (the setup's own arguments
// first, then the file's options and "--" and its name) into `output`, or
// the program's output name when none is given. Throws SetupFault when the
// arguments cannot be used.
OneFileResult convertOneFile(const ConversionSetup& setup, const std::vector<std::string>& arguments,
                             const std::optional<std::string>& output, WorkerPool* workers);
