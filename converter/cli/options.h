// SPDX-License-Identifier: Apache-2.0
// The command line of one tinctora run, parsed once into a value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "settings.h"
#include "tinctora.h"

struct RunOptions {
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
  int transferTime = 0;
  int smoothing = 0;
  bool embedProfile = false;  // the output profile also where the input had none
  std::uint64_t maxPixels = kDefaultMaxPixels;  // --max-pixels; 0: no limit
  double pushFactor = 0.0;
  // -pR,G,B: the single-triple test mode and its values, as given.
  int pixelTestMode = 0;
  int inR = 0, inG = 0, inB = 0;
};

// The engine settings that set-up reads.
EngineSettings engineSettingsFromOptions(const RunOptions& o);
// The settings every file of the run is converted with.
PipelineSettings pipelineSettingsFromOptions(const RunOptions& o);

// The whole program: parses argv, sets up, runs the batch; returns the status.
int tinctoraMain(int argc, char** argv);
