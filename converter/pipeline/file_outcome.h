// SPDX-License-Identifier: Apache-2.0
// What became of one file's conversion, as a value the driver hands back.
//
// The pipeline says how a file ended through this value, never through what
// its caller finds on disk afterwards: a writer that reported its own error
// and left the output's old file in place is a skipped file, whatever the
// output's name shows. Its messages were given at their place in the file's
// console text; the outcome carries only the line the run's summary needs.
//
// Inside the pipeline every step that can end its file returns
// `[[nodiscard]] std::optional<FileOutcome>`: the outcome the file ends with
// there, or none when the caller goes on. The caller returns what it got,
// so the outcome reaches the driver (convertFile) the same way it was made.
#pragma once

#include <optional>
#include <string>
#include <utility>

enum class FileResult {
  Converted,  // the output is complete under its name
  // The output is written, but from an input that could not be read whole
  // (a salvaged picture): kept, yet the run counts the file as failed.
  ConvertedDamaged,
  Skipped,  // no new output; the batch goes on with the next file
  Fatal,    // the run ends here with `exitStatus`
};

struct FileOutcome {
  FileResult result = FileResult::Converted;
  std::string file;    // the file at fault (input or output)
  std::string reason;  // why, in a few words
  int exitStatus = 0;  // Fatal only

  static FileOutcome converted() { return {}; }
  static FileOutcome damaged(std::string file, std::string reason) {
    return {FileResult::ConvertedDamaged, std::move(file), std::move(reason), 0};
  }
  static FileOutcome skipped(std::string file, std::string reason) {
    return {FileResult::Skipped, std::move(file), std::move(reason), 0};
  }
  static FileOutcome fatal(int status) { return {FileResult::Fatal, {}, {}, status}; }

  // The file goes into the run's list of failed files.
  bool failed() const { return result != FileResult::Converted; }
  // "<file>: <reason>", the line the run prints for a failed file.
  std::string summary() const { return file + ": " + (reason.empty() ? "failed" : reason); }
};
