// SPDX-License-Identifier: Apache-2.0
// The run driver: start-up, the single-triple test mode and the batch loop.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch_prepare.h"
#include "cli.h"
#include "convert_file.h"
#include "input_conversions.h"
#include "output_guard.h"
#include "output_plan.h"
#include "output_profile.h"
#include "pipeline_jpeg.h"
#include "worker_pool.h"

namespace {

// The pipeline has an output only for the four known formats; refuse any
// other before a colour space is built or a file is touched. The status the
// run ends with then.
std::optional<int> checkOutputFormat(const RunOptions& options, const Console& console) {
  const int format = options.outputFormat;
  if (format >= FORMAT_JPEG && format <= FORMAT_PNG) return std::nullopt;
  return console.fail("Unknown output format " + std::to_string(format) +
                      " (use -a0 for JPEG, -a1 for BMP, -a2 for TIFF or -a3 for PNG)");
}

// The colour spaces of the run. The engine reports a fatal error through
// its handler, which must not return: the console's throws it, and this is
// where it becomes the run's end. The status the run ends with then.
std::optional<int> setUpColourSpaces(const RunOptions& options, ColorSpace& in, ColorSpace& out) {
  try {
    setUpParameters(engineSettingsFromOptions(options), consoleEngineMessages(), in, out);
  } catch (const EngineFatalError& fatal) {
    return Console(0).fail(fatal.message);
  }
  return std::nullopt;
}

int run(int argc, char** argv, bool plainPipeline) {
  if (argc < 2) {
    writeStdout(screenText(Screen::Usage));
    return 0;
  }

  CommandLine commandLine =
      commandLineOptions(expandWildcardArguments(std::vector<std::string>(argv + 1, argv + argc)));
  if (commandLine.exitStatus) return *commandLine.exitStatus;
  RunOptions& options = commandLine.options;
  options.plainPipeline = plainPipeline;
  const Console console(options.verbosity);
  if (const std::optional<int> end = checkOutputFormat(options, console)) return *end;
  // Outputs go into an existing folder only: a mistyped name on the command
  // line must not scatter a batch into a folder nobody meant to make, and a
  // read-only archive needs the outputs somewhere that is already there.
  if (const std::string problem = outputFolderProblem(options.outputFolder); !problem.empty())
    return console.fail(problem);

  ColorSpace in, out;
  if (const std::optional<int> end = setUpColourSpaces(options, in, out)) return *end;
  if (options.pixelTestMode) {
    runPixelTest(options, in, out);
    return 0;
  }
  const ColorConversion conversion(in, out, options.pushFactor);
  return runBatch(options, conversion, console);
}

// The profile every output of the run carries. A space no profile can
// describe gets none: outputs then lose the input's profile rather than keep
// one that no longer tells their colours.
std::vector<std::uint8_t> outputProfileOf(const ColorSpace& space) {
  OutputProfile profile = buildOutputProfile(space);
  if (const std::string warning = profile.warning(); !warning.empty()) {
    std::fflush(stdout);
    std::fputs(warning.c_str(), stderr);
    std::fflush(stderr);
  }
  return std::move(profile.bytes);
}

// Ends the run the Console::fail way from outside any handler.
int reportFatal(const char* message) { return Console(0).fail(message); }

}  // namespace

void warnOfUnknownInputType(const FileJob& job) {
  if (const std::string warning = unknownInputTypeWarning(job); !warning.empty()) writeStdout(warning);
}

void runPixelTest(const RunOptions& options, const ColorSpace& inSpace, const ColorSpace& outSpace) {
  unsigned char in[3] = {static_cast<unsigned char>(options.inR & 0xFF), static_cast<unsigned char>(options.inG & 0xFF),
                         static_cast<unsigned char>(options.inB & 0xFF)};
  unsigned char out[3] = {0, 0, 0};
  convertColorSpace(inSpace, outSpace, options.pushFactor, &in[0], &in[1], &in[2], &out[0], &out[1],
                    &out[2]);
  char line[96];
  std::snprintf(line, sizeof line, "\n\nRGB: %d,%d,%d --> %d,%d,%d\n\n", in[0], in[1], in[2], out[0], out[1],
                out[2]);
  writeStdout(line);
}

namespace {

// Converts one file, or adopts it when a helper made it ahead (`index`: its
// place among the files given to the preparer).
FileOutcome convertOne(const FileJob& job, int index, BatchPreparer& preparer, const PipelineSettings& settings,
                       const ColorConversion& conversion, const Console& console) {
  if (const std::unique_ptr<PreparedFile> made = preparer.take(index))
    return adoptPreparedFile(*made, job, settings, console);
  return convertFile(job, settings, conversion, console);
}

// Which input space a photo is converted from, when each photo's own
// profile is asked for.
void noteInputSpace(const InputConversions::Choice& choice, const Console& console) {
  if (!choice.ownProfile)
    console.message(MSG_PROGRESS, "Note: no embedded ICC profile; converting from the input colour space");
  else
    console.message(MSG_DIAG, "Input colour space: the embedded ICC profile \"" + choice.description + "\"");
}

void reportSkipped(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s - skipped\n", text.c_str());
  std::fflush(stderr);
}

// A salvaged output: written, but the file counts as failed.
void reportDamaged(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s - written from a damaged input\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

int runBatch(const RunOptions& options, const ColorConversion& conversion, const Console& console) {
  PipelineSettings settings = pipelineSettingsFromOptions(options);
  // Made, and warned about, once and before the first file, and only when
  // files will carry it: a run without files and BMP outputs never do.
  if (!options.fileArgs.empty() && settings.outputFormat != FORMAT_BMP)
    settings.outputProfile = outputProfileOf(conversion.out());
  // Every name decided before a helper makes any file ahead, and only the
  // files that will be written are handed to the helpers.
  std::vector<PlannedFile> plan = planOutputs(options);
  // Output folders are looked at for dead writers' temporary files once in the run.
  TemporaryListings temporaries;
  for (PlannedFile& file : plan) file.job.temporaries = &temporaries;
  std::vector<FileJob> jobs;
  std::vector<int> preparedIndex(plan.size(), -1);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].decision != OutputDecision::Write) continue;
    preparedIndex[i] = static_cast<int>(jobs.size());
    jobs.push_back(plan[i].job);
  }
  const int count = static_cast<int>(plan.size());
  // One pool for the run: the calling thread is one of the processors the
  // threads that spread a file share; a batch's helpers take threads of
  // their own from it. A PNG output's deflate is its largest cost, and the
  // band runner's writer, which feeds it, holds a thread of the pool the
  // whole time: one thread more lets the compressed blocks go beside it.
  const unsigned deflating = settings.outputFormat == FORMAT_PNG ? 1 : 0;
  WorkerPool workers(usableCpus() - 1 + deflating + BatchPreparer::threadsFor(jobs.size()));
  settings.workers = &workers;
  OutputGuard guard(options.fileArgs);
  InputConversions conversions(conversion, options.ownInputProfiles);
  BatchPreparer preparer(jobs, settings, conversions, console);
  std::vector<std::string> failed;
  for (int i = 0; i < count; ++i) {
    const FileJob& job = plan[static_cast<std::size_t>(i)].job;
    const int prepared = preparedIndex[static_cast<std::size_t>(i)];
    const std::string place = std::to_string(i + 1) + " of " + std::to_string(count) + ": ";
    switch (plan[static_cast<std::size_t>(i)].decision) {
      case OutputDecision::Write:
        break;
      case OutputDecision::SkipExisting:
        // Asked for, so no failure: one line where "Processing" would be.
        console.message(MSG_FILES, "\nSkipping " + place + job.inputName + " (its output " + job.outputName +
                                       " exists)\n");
        continue;
      case OutputDecision::NoFreeName:
        std::fflush(stdout);
        std::fprintf(stderr, "Skipping %s: %s and its numbered names up to -%d are all taken\n",
                     job.inputName.c_str(), job.outputName.c_str(), kMaxUniqueNumber);
        std::fflush(stderr);
        failed.push_back(job.inputName);
        continue;
    }
    warnOfUnknownInputType(job);
    console.message(MSG_FILES, "\nProcessing " + place + job.inputName + " -> " + job.outputName + "\n");
    // Never replace a file of the batch: the file is skipped like an
    // undecodable one and the batch goes on.
    if (const std::string why = guard.conflict(job.outputName); !why.empty()) {
      preparer.take(prepared);  // a file made ahead goes
      std::fflush(stdout);
      std::fprintf(stderr, "Skipping %s: its output %s %s\n", job.inputName.c_str(), job.outputName.c_str(),
                   why.c_str());
      std::fflush(stderr);
      failed.push_back(job.inputName);
      continue;
    }
    const InputConversions::Choice choice = conversions.forFile(job);
    if (choice.conversion == nullptr) {
      preparer.take(prepared);
      reportSkipped(job.inputName + ": " + choice.fault);
      failed.push_back(job.inputName);
      continue;
    }
    if (conversions.ownProfiles()) noteInputSpace(choice, console);
    const OutputGuard::Identity before = OutputGuard::current(job.outputName);
    const FileOutcome outcome = convertOne(job, prepared, preparer, settings, *choice.conversion, console);
    if (outcome.result == FileResult::Fatal) return outcome.exitStatus;
    if (outcome.result == FileResult::Skipped) reportSkipped(outcome.summary());
    if (outcome.result == FileResult::ConvertedDamaged) reportDamaged(outcome.summary());
    if (outcome.failed()) failed.push_back(job.inputName);
    guard.written(job.outputName, before);
  }
  console.message(MSG_FILES, "\nFinished");
  // On a terminal the shell's prompt gets a line of its own; piped output,
  // which the front end and scripts read, stays exactly as it was.
  if (console.shows(MSG_FILES) && isatty(STDOUT_FILENO)) writeStdout("\n");
  if (failed.empty()) return 0;
  std::fflush(stdout);
  // A line of its own also where standard output, merged in, ended without one.
  std::fprintf(stderr, "\n%zu of %d files failed\n", failed.size(), count);
  for (const std::string& name : failed) std::fprintf(stderr, "  %s\n", name.c_str());
  std::fflush(stderr);
  return 1;
}

int tinctoraMain(int argc, char** argv, bool plainPipeline) {
  dropWritesToClosedPipes();
  try {
    const int status = run(argc, argv, plainPipeline);
    std::fflush(stdout);
    return status;
  } catch (const std::bad_alloc&) {
    return reportFatal("Out of memory");
  } catch (const std::exception& e) {
    return reportFatal(e.what());
  }
}
