// SPDX-License-Identifier: Apache-2.0
// The settings the command line hands to the engine and the pipeline, and the
// console's handler of engine messages.
#include <string>
#include <string_view>

#include "cli.h"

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
  s.transferTime = o.transferTime != 0;
  s.embedProfile = o.embedProfile;
  s.maxPixels = o.maxPixels;
  return s;
}

namespace {

// The colour engine's text goes to the console like every other message;
// its fatal errors end the run the same way.
class ConsoleEngineMessages final : public EngineMessageHandler {
 public:
  void write(std::string_view text) override { writeStdout(text); }
  [[noreturn]] void fatal(std::string_view message) override { Console(0).fail(message); }
};

}  // namespace

EngineMessageHandler& consoleEngineMessages() {
  static ConsoleEngineMessages handler;
  return handler;
}
