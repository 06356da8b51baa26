// SPDX-License-Identifier: Apache-2.0
// The settings of one tinctora run, as its command line gives them: one value,
// made by parseArguments and read by the console program and the preview.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"
#include "tinctora.h"

// What a run does with a file whose output name is already taken
// (--if-exists).
enum class IfOutputExists {
  Overwrite,  // the new output replaces it
  Skip,       // the file is left out, reported, and not counted as failed
  Unique,     // the output goes under the first free "name-N" instead
};

// A value-initialised RunOptions holds the start-up defaults.
struct RunOptions {
  std::string inParamFile;
  std::string outParamFile;
  std::string outputSuffix = "_fixed";
  std::vector<std::string> fileArgs;
  std::string outputFolder;  // --output-folder; empty: each output beside its input
  IfOutputExists ifOutputExists = IfOutputExists::Overwrite;
  double gammaFactor[3] = {1.0, 1.0, 1.0};
  double saturationFactor[3] = {1.0, 1.0, 1.0};
  int jpegQuality = 0;  // 0: a JPEG input keeps its own coding
  int verbosity = 3;
  int fancyUpsampling = 1;
  int outputFormat = FORMAT_JPEG;
  int transferTime = 0;
  int smoothing = 0;
  bool embedProfile = false;  // the output profile also where the input had none
  // --input-profile=embedded: each photo's own ICC profile is its input
  // space; photos without one use the -i space (or the built-in one).
  bool ownInputProfiles = false;
  std::uint64_t maxPixels = kDefaultMaxPixels;  // --max-pixels; 0: no limit
  int outputDepth = 0;  // --depth: 8 or 16 bits per channel; 0: as the input has
  int pngLevel = kDefaultPngLevel;  // --png-level: deflate level of PNG outputs, 0-9
  bool pngFilters = true;           // --png-filter adaptive (true) or none
  double pushFactor = 0.0;
  // -pR,G,B: the single-triple test mode and its values, as given.
  int pixelTestMode = 0;
  int inR = 0, inG = 0, inB = 0;
  // The whole-image pipeline only. No argument sets it: the program's entry
  // reads it from the environment (plainPipelineRequested), once.
  bool plainPipeline = false;

  // Every field compared, so that a field added later cannot be forgotten.
  bool operator==(const RunOptions&) const = default;
};

// The engine settings that set-up reads.
EngineSettings engineSettingsFromOptions(const RunOptions& o);
// The settings every file of the run is converted with (the output profile
// is left to the run: it is made only when a file needs it).
PipelineSettings pipelineSettingsFromOptions(const RunOptions& o);

// The job of file argument `fileIndex`: its input, output name (in the
// output folder when there is one) and input type. The name rule alone: what
// is already on disk is planOutputs' business.
FileJob fileJobFor(const RunOptions& options, std::size_t fileIndex);
// The warning printed for an input taken as JPEG without a JPEG name; empty
// when the name tells the type.
std::string unknownInputTypeWarning(const FileJob& job);

// Whether the value of TINCTORA_PLAIN_PIPELINE (null when it is not set) asks
// for the whole-image pipeline: anything but nothing, "" or "0" does.
bool plainPipelineRequested(const char* value);
