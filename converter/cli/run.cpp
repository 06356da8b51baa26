// SPDX-License-Identifier: Apache-2.0
// The run driver: start-up, the single-triple test mode and the batch loop.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "batch_prepare.h"
#include "cli.h"
#include "convert_file.h"
#include "output_guard.h"
#include "output_profile.h"
#include "pipeline_jpeg.h"
#include "worker_pool.h"

namespace {

// Restores the previous engine message handler when the run ends.
class EngineMessagesScope {
 public:
  explicit EngineMessagesScope(EngineMessageHandler& handler) : previous_(setEngineMessageHandler(&handler)) {}
  ~EngineMessagesScope() { setEngineMessageHandler(previous_); }
  EngineMessagesScope(const EngineMessagesScope&) = delete;
  EngineMessagesScope& operator=(const EngineMessagesScope&) = delete;

 private:
  EngineMessageHandler* previous_;
};

// The pipeline has an output only for the three known formats; refuse any
// other before a colour space is built or a file is touched.
void checkOutputFormat(const RunOptions& options, const Console& console) {
  const int format = options.outputFormat;
  if (format >= FORMAT_JPEG && format <= FORMAT_TIFF) return;
  console.fail("Unknown output format " + std::to_string(format) +
           " (use -a0 for JPEG, -a1 for BMP or -a2 for TIFF)");
}

int run(int argc, char** argv, bool plainPipeline) {
  if (argc < 2) {
    writeStdout(screenText(Screen::Usage));
    return 0;
  }

  RunOptions options = commandLineOptions(expandWildcardArguments(std::vector<std::string>(argv + 1, argv + argc)));
  options.plainPipeline = plainPipeline;
  const Console console(options.verbosity);
  checkOutputFormat(options, console);

  ColorSpace in, out;
  setUpParameters(engineSettingsFromOptions(options), in, out);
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
  if (!profile.error.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "Warning: no ICC profile for the output colour space: %s\n", profile.error.c_str());
    std::fflush(stderr);
  }
  return std::move(profile.bytes);
}

// Ends the run the Console::fail way from outside any handler.
int reportFatal(const char* message) {
  try {
    Console(0).fail(message);
  } catch (const ExitRequest& exit) {
    return exit.status;
  }
}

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

// Converts one file, or adopts it when a helper made it ahead.
FileOutcome convertOne(const FileJob& job, int index, BatchPreparer& preparer, const PipelineSettings& settings,
                       const ColorConversion& conversion, const Console& console) {
  if (const std::unique_ptr<PreparedFile> made = preparer.take(index))
    return adoptPreparedFile(*made, job, settings, console);
  return convertFile(job, settings, conversion, console);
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
  // The calling thread is one of the processors the pool's threads share.
  WorkerPool workers(usableCpus() - 1);
  settings.workers = &workers;
  std::vector<FileJob> jobs;
  jobs.reserve(options.fileArgs.size());
  for (std::size_t i = 0; i < options.fileArgs.size(); ++i) jobs.push_back(fileJobFor(options, i));
  const int count = static_cast<int>(jobs.size());
  OutputGuard guard(options.fileArgs);
  BatchPreparer preparer(jobs, settings, conversion, console);
  std::vector<std::string> failed;
  for (int i = 0; i < count; ++i) {
    const FileJob& job = jobs[static_cast<std::size_t>(i)];
    warnOfUnknownInputType(job);
    console.message(MSG_FILES, "\nProcessing " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                                   job.inputName + " -> " + job.outputName + "\n");
    // Never replace a file of the batch: the file is skipped like an
    // undecodable one and the batch goes on.
    if (const std::string why = guard.conflict(job.outputName); !why.empty()) {
      preparer.take(i);  // a file made ahead goes
      std::fflush(stdout);
      std::fprintf(stderr, "Skipping %s: its output %s %s\n", job.inputName.c_str(), job.outputName.c_str(),
                   why.c_str());
      std::fflush(stderr);
      failed.push_back(job.inputName);
      continue;
    }
    const OutputGuard::Identity before = OutputGuard::current(job.outputName);
    const FileOutcome outcome = convertOne(job, i, preparer, settings, conversion, console);
    if (outcome.result == FileResult::Fatal) throw ExitRequest{outcome.exitStatus};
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
  EngineMessagesScope engineMessages(consoleEngineMessages());
  try {
    return run(argc, argv, plainPipeline);
  } catch (const ExitRequest& exit) {
    std::fflush(stdout);
    return exit.status;
  } catch (const std::bad_alloc&) {
    return reportFatal("Out of memory");
  } catch (const std::exception& e) {
    return reportFatal(e.what());
  }
}
