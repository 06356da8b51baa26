// SPDX-License-Identifier: Apache-2.0
// The console of a run: what is shown (verbosity), and the error text a file
// or the run ends with. Passed to the pipeline; nothing in it changes once
// made. It only prints: how a file or the run ends comes back as a value
// (FileOutcome, an exit status) that the caller hands on.
#pragma once

#include <string>
#include <string_view>

#include "engine_io.h"
#include "file_outcome.h"

// The exit status of a run ended by an error (Console::fail).
inline constexpr int kFailedRunStatus = -1;

// The outcome of a file whose writer reported its own problem and left no
// new output under `outputName`.
[[nodiscard]] FileOutcome skipUnwrittenOutput(const std::string& outputName);

// The system's reason for errno value `error`; a full disk says so.
std::string systemReason(int error);

// A reader that goes away (`tinctora ... | head`) must not end the batch:
// with SIGPIPE ignored, writes to a closed pipe fail with EPIPE and the
// console's text is dropped while the conversions go on. Call once at start.
void dropWritesToClosedPipes();

// Writes text to standard output as given and flushes it, so that a parent
// reading through a pipe sees each message as it is printed.
void writeStdout(std::string_view text);

// Where a console's text goes instead of the process's standard output and
// error: a library caller (the Python module) keeps each file's text for
// itself. Called from any thread that speaks for the file, so an
// implementation guards itself.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void out(std::string_view text) = 0;  // what standard output would get
  virtual void err(std::string_view text) = 0;  // what standard error would get
};

class Console {
 public:
  // Without a sink the text goes to the process's standard output and error;
  // the sink, when given, outlives the console.
  explicit Console(int verbosity, ConsoleSink* sink = nullptr) : verbosity_(verbosity), sink_(sink) {}

  int verbosity() const { return verbosity_; }
  bool shows(int mask) const { return (mask & verbosity_) != 0; }

  // "\n" and the text on standard output when the mask and the verbosity
  // share a bit (the engine's rule).
  void message(int mask, std::string_view text) const;
  // Progress text as given (shown with MSG_PROGRESS), flushed at once.
  void progress(std::string_view text) const;
  // Text on standard output as given, whatever the verbosity (a writer's
  // own problem), flushed at once.
  void out(std::string_view text) const;
  // Text on standard error as given, after what standard output holds.
  void error(std::string_view text) const;
  // Writes "Error: \n\n<message>\n\n" to standard error and returns the
  // status the run ends with (kFailedRunStatus), for the caller to hand back.
  [[nodiscard]] int fail(std::string_view message) const;
  // The same text, and the outcome of the file given up for it: `file` at
  // fault, `reason` why (an empty `file` stands for the input).
  [[nodiscard]] FileOutcome skipFile(std::string_view message, std::string file = {}, std::string reason = {}) const;

 private:
  void writeError(std::string_view message) const;

  int verbosity_;
  ConsoleSink* sink_;
};
