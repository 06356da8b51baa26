// The run-wide record of one tinctora run and the console conventions.
#pragma once

#include <string>
#include <vector>

#include "engine/engine_io.h"
#include "engine/tinctora.h"

// ImageFormat codes, shared with the front end's output-format setting.
enum ImageFormat : int { FORMAT_JPEG = 0, FORMAT_BMP = 1, FORMAT_TIFF = 2 };

struct RunOptions {
  std::string inputName;
  std::string outputName;
  std::string inParamFile;
  std::string outParamFile;
  std::string outputSuffix;
  std::vector<std::string> fileArgs;
  double gammaFactor[3] = {0.0, 0.0, 0.0};
  double saturationFactor[3] = {0.0, 0.0, 0.0};
  int jpegQuality = 0;
  int verbosity = 0;
  int fancyUpsampling = 0;
  int outputFormat = 0;
  int inputFormat = 0;
  int transferTime = 0;
  int useItrcCurve = 0;
  int smoothing = 0;
  double pushFactor = 0.0;
};

struct ImageStats {
  int height = 0;
  int width = 0;
};

// Process-wide records owned by the command line.
extern RunOptions options;
extern ImageStats stats;
extern ColorSpace inColorSpace;
extern ColorSpace outColorSpace;

// Writes "\n" and the text to standard output when mask and verbosity share a bit.
void printMsg(int mask, const std::string& text);
// Thrown to end the run; main() catches it and returns the status, so
// destructors (temporary output files among them) run on the way out.
// Never let it cross a libjpeg or libtiff callback frame.
struct ExitRequest {
  int status;
};

// Writes "Error: \n\n<message>\n\n" to standard error and ends the run with -1
// (throws ExitRequest{-1}).
[[noreturn]] void tidyExit(const std::string& message);

// The whole program: parses argv, sets up, runs the batch; returns the status.
int tinctoraMain(int argc, char** argv);

// The engine settings that set-up reads, taken from options.
EngineSettings engineSettingsFromOptions(const RunOptions& o);

// Converts the current file (options.inputName -> options.outputName).
void loadProcessSave();
