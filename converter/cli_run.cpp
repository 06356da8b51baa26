// The run driver: start-up, the single-triple test mode and the batch loop.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "batch_prepare.h"
#include "cli.h"
#include "output_guard.h"
#include "utils.h"

namespace {

const char* outputExtension(int format) {
  switch (format) {
    case FORMAT_JPEG:
      return ".jpg";
    case FORMAT_BMP:
      return ".bmp";
    case FORMAT_TIFF:
      return ".tif";
    default:
      return "";
  }
}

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
void checkOutputFormat() {
  const int format = options.outputFormat;
  if (format >= FORMAT_JPEG && format <= FORMAT_TIFF) return;
  tidyExit("Unknown output format " + std::to_string(format) +
           " (use -a0 for JPEG, -a1 for BMP or -a2 for TIFF)");
}

int run(int argc, char** argv) {
  pixelTestMode = 0;
  if (argc < 2) Usage();

  setDefaultOptions();
  std::vector<std::string> args{argv[0]};
  const std::vector<std::string> expanded =
      expandWildcardArguments(std::vector<std::string>(argv + 1, argv + argc));
  args.insert(args.end(), expanded.begin(), expanded.end());
  std::vector<const char*> argPointers;
  argPointers.reserve(args.size());
  for (const std::string& a : args) argPointers.push_back(a.c_str());
  HandleArguments(static_cast<int>(argPointers.size()), argPointers.data());
  checkOutputFormat();

  setUpParameters(engineSettingsFromOptions(options), inColorSpace, outColorSpace);
  if (pixelTestMode) {
    runPixelTest();
    return 0;
  }
  runBatch();
  return 0;
}

// Ends the run the tidyExit way from outside any handler.
int reportFatal(const char* message) {
  try {
    tidyExit(message);
  } catch (const ExitRequest& exit) {
    return exit.status;
  }
}

}  // namespace

void clearInputOutputNames() {
  options.inputName.clear();
  options.outputName.clear();
}

std::string outputNameFor(const std::string& fileArg) {
  // The last dot of the whole name, a directory part included.
  const std::string::size_type dot = fileArg.rfind('.');
  std::string name = dot == std::string::npos ? fileArg : fileArg.substr(0, dot);
  name += options.outputSuffix;
  name += outputExtension(options.outputFormat);
  return name;
}

void createInputOuputNames(int fileIndex) {
  clearInputOutputNames();
  const std::string& fileArg = options.fileArgs.at(static_cast<std::size_t>(fileIndex));
  options.inputName = fileArg;
  options.outputName = outputNameFor(fileArg);
}

bool hasTiffName(const std::string& fileName) { return stristr(fileName, ".tif") != std::string::npos; }

void determineInputFileType() {
  if (hasTiffName(options.inputName)) {
    options.inputFormat = FORMAT_TIFF;
    return;
  }
  options.inputFormat = FORMAT_JPEG;
  if (stristr(options.inputName, ".jpg") == std::string::npos &&
      stristr(options.inputName, ".jpeg") == std::string::npos) {
    writeStdout(
        "\n\n***Warning: Cannot determine file type from file extension \n"
        "(use .jpg or .tif as input).  Assuming that this is a JPEG file***");
  }
}

void runPixelTest() {
  unsigned char in[3] = {static_cast<unsigned char>(inR & 0xFF), static_cast<unsigned char>(inG & 0xFF),
                         static_cast<unsigned char>(inB & 0xFF)};
  unsigned char out[3] = {0, 0, 0};
  convertColorSpace(inColorSpace, outColorSpace, options.pushFactor, &in[0], &in[1], &in[2], &out[0], &out[1],
                    &out[2]);
  char line[96];
  std::snprintf(line, sizeof line, "\n\nRGB: %d,%d,%d --> %d,%d,%d\n\n", in[0], in[1], in[2], out[0], out[1],
                out[2]);
  writeStdout(line);
}

void runBatch() {
  const int count = static_cast<int>(options.fileArgs.size());
  OutputGuard guard(options.fileArgs);
  BatchPreparer preparer(options.fileArgs);
  for (int i = 0; i < count; ++i) {
    createInputOuputNames(i);
    determineInputFileType();
    printMsg(MSG_FILES, "\nProcessing " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                            options.inputName + " -> " + options.outputName + "\n");
    // Never replace a file of the batch: the file is skipped like an
    // undecodable one and the batch goes on.
    if (const std::string why = guard.conflict(options.outputName); !why.empty()) {
      preparer.take(i);  // a file made ahead goes
      std::fflush(stdout);
      std::fprintf(stderr, "Skipping %s: its output %s %s\n", options.inputName.c_str(), options.outputName.c_str(),
                   why.c_str());
      std::fflush(stderr);
      continue;
    }
    const OutputGuard::Identity before = OutputGuard::current(options.outputName);
    if (const std::unique_ptr<PreparedFile> made = preparer.take(i))
      adoptPreparedFile(*made);
    else
      loadProcessSave();
    guard.written(options.outputName, before);
  }
  printMsg(MSG_FILES, "\nFinished");
  // On a terminal the shell's prompt gets a line of its own; piped output,
  // which the front end and scripts read, stays exactly as it was.
  if ((options.verbosity & MSG_FILES) != 0 && isatty(STDOUT_FILENO)) writeStdout("\n");
}

int tinctoraMain(int argc, char** argv) {
  EngineMessagesScope engineMessages(consoleEngineMessages());
  try {
    return run(argc, argv);
  } catch (const ExitRequest& exit) {
    std::fflush(stdout);
    return exit.status;
  } catch (const std::bad_alloc&) {
    return reportFatal("Out of memory");
  } catch (const std::exception& e) {
    return reportFatal(e.what());
  }
}
