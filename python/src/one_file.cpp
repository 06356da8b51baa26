// SPDX-License-Identifier: Apache-2.0
#include "one_file.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "console.h"
#include "convert_file.h"
#include "output_guard.h"
#include "parse_arguments.h"

namespace {

// Both streams of the file's console, merged in the order they were written
// (as a pipe that takes standard output and error together shows them).
class TextSink : public ConsoleSink {
 public:
  // Only err() passes true, so only error text can become the last error; both streams land in the
  // merged text.
  void out(std::string_view text) override { add(text, false); }
  void err(std::string_view text) override { add(text, true); }
  std::string text() const {
    // The copy is made under the lock, so a caller never gets the text halfway through an append
    // on another thread.
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::string lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
  }

 private:
  void add(std::string_view text, bool error) {
    std::lock_guard lock(mutex_);
    text_ += text;
    // Replaced, not appended: after errors "a" and "b" the merged text holds both, but this holds
    // "b" alone. convertOneFile() takes it as the reason for a fatal result.
    if (error) lastError_ = text;
  }
  mutable std::mutex mutex_;
  std::string text_, lastError_;
};

// The message inside the console's "Error: \n\n...\n\n" frame.
std::string unframed(std::string text) {
  constexpr std::string_view head = "Error: \n\n";
  // "Error: \n\nbad file\n\n" becomes "bad file". Text without the head loses only its trailing
  // newlines.
  if (text.starts_with(head)) text.erase(0, head.size());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

OneFileResult convertOneFile(const ConversionSetup& setup, const std::vector<std::string>& arguments,
                             const std::optional<std::string>& output, WorkerPool* workers) {
  ParsedArguments parsed = parseArguments(arguments);
  if (!parsed.fault.empty()) throw SetupFault(parsed.fault);
  const RunOptions& options = parsed.options;
  // Exactly one name must be left, because the job below is made for index 0.
  if (options.fileArgs.size() != 1 || !parsed.fileLists.empty() || parsed.screen != Screen::None)
    throw SetupFault("one input file is converted at a time");
  if (options.outputFormat < FORMAT_JPEG || options.outputFormat > FORMAT_PNG)
    throw SetupFault("Unknown output format " + std::to_string(options.outputFormat));

  OneFileResult result;
  // The setup's arguments stand first, so its warnings are taken to be the leading ones and are
  // left out: with 2 from the setup and 3 here, only the third is kept. min() keeps the start
  // inside the vector when fewer were parsed.
  result.warnings.assign(parsed.warnings.begin() + std::min(parsed.warnings.size(), setup.warnings().size()),
                         parsed.warnings.end());
  FileJob job = fileJobFor(options, 0);
  // A given name replaces the derived one before the conflict check, so either kind is checked
  // against the input.
  if (output) job.outputName = *output;
  result.output = job.outputName;
  result.messages = unknownInputTypeWarning(job);

  // As in a batch, an output never lands on its own input.
  if (const std::string why = OutputGuard({job.inputName}).conflict(job.outputName); !why.empty()) {
    result.status = OneFileResult::Status::Skipped;
    result.problem = "Skipping " + job.inputName + ": its output " + job.outputName + " " + why;
    return result;
  }

  PipelineSettings settings = pipelineSettingsFromOptions(options);
  if (settings.outputFormat != FORMAT_BMP) {
    std::string warning;
    settings.outputProfile = setup.outputProfile(warning);
    result.messages += warning;
  }
  settings.workers = workers;
  TextSink sink;
  const Console console(options.verbosity, &sink);
  const FileOutcome outcome = convertFile(job, settings, setup.conversion(), console);
  // Added last, so the messages read in order: input type warning, profile warning, then the
  // console's text.
  result.messages += sink.text();
  switch (outcome.result) {
    case FileResult::Converted:
      break;
    case FileResult::ConvertedDamaged:
      result.status = OneFileResult::Status::Damaged;
      result.problem = outcome.summary() + " - written from a damaged input";
      break;
    case FileResult::Skipped:
      result.status = OneFileResult::Status::Skipped;
      result.problem = outcome.summary() + " - skipped";
      break;
    case FileResult::Fatal:
      result.status = OneFileResult::Status::Fatal;
      result.problem = unframed(sink.lastError());
      // A fatal outcome with no error text, or with nothing inside its frame, still names the
      // file.
      if (result.problem.empty()) result.problem = job.inputName + ": failed";
      break;
  }
  return result;
}
