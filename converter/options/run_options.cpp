// SPDX-License-Identifier: Apache-2.0
#include "run_options.h"

#include <cstring>

#include "file_names.h"

// Splits one RunOptions into the engine's settings, the settings shared by the whole run and the
// job of a single file, and works out two answers beside them: the pipeline switch and the file
// type warning.
EngineSettings engineSettingsFromOptions(const RunOptions& o) {
  EngineSettings s;
  s.inParamFile = o.inParamFile;
  s.outParamFile = o.outParamFile;
  for (int i = 0; i < 3; ++i) {
    s.gammaFactor[i] = o.gammaFactor[i];
    s.saturationFactor[i] = o.saturationFactor[i];
  }
  s.verbosity = o.verbosity;
  return s;
}

PipelineSettings pipelineSettingsFromOptions(const RunOptions& o) {
  PipelineSettings s;
  s.outputFormat = o.outputFormat;
  s.jpegQuality = o.jpegQuality;
  s.smoothing = o.smoothing;
  s.fancyUpsampling = o.fancyUpsampling;
  // The option is an int, so 2 or -1 turns this on just as 1 does.
  s.transferTime = o.transferTime != 0;
  s.embedProfile = o.embedProfile;
  s.maxPixels = o.maxPixels;
  s.outputDepth = o.outputDepth;
  s.pngLevel = o.pngLevel;
  s.pngFilters = o.pngFilters;
  s.plainPipeline = o.plainPipeline;
  return s;
}

bool plainPipelineRequested(const char* value) {
  // The null test has to come first, since the next one reads through the pointer. Only the exact
  // text "0" declines: "00" or "no" still asks for it.
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

FileJob fileJobFor(const RunOptions& options, std::size_t fileIndex) {
  // An index past the last file argument throws std::out_of_range.
  const std::string& fileArg = options.fileArgs.at(fileIndex);
  FileJob job;
  job.inputName = fileArg;
  job.outputName = outputPathFor(fileArg, options.outputSuffix, options.outputFormat, options.outputFolder);
  // JPEG is the fallback for names matching neither test, which is why unknownInputTypeWarning
  // looks at the name again.
  job.inputFormat = hasTiffName(fileArg) ? FORMAT_TIFF : hasPngName(fileArg) ? FORMAT_PNG : FORMAT_JPEG;
  return job;
}

std::string unknownInputTypeWarning(const FileJob& job) {
  if (job.inputFormat == FORMAT_TIFF || job.inputFormat == FORMAT_PNG) return {};
  if (stristr(job.inputName, ".jpg") != std::string::npos || stristr(job.inputName, ".jpeg") != std::string::npos)
    return {};
  return "\n\n***Warning: Cannot determine file type from file extension \n"
         "(use .jpg or .tif as input).  Assuming that this is a JPEG file***";
}
