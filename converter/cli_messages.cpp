// Process-wide records and the console conventions of tinctora.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli.h"

RunOptions options;
ImageStats stats;
ColorSpace inColorSpace;
ColorSpace outColorSpace;

void writeStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printMsg(int mask, const std::string& text) {
  if ((mask & options.verbosity) == 0) return;
  std::string line;
  line.reserve(text.size() + 1);
  line += '\n';
  line += text;
  writeStdout(line);
}

void tidyExit(const std::string& message) {
  std::fflush(stdout);  // keep what was printed before the error in order
  static constexpr std::string_view head = "Error: \n\n";
  std::fwrite(head.data(), 1, head.size(), stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fwrite("\n\n", 1, 2, stderr);
  std::fflush(stderr);
  throw ExitRequest{-1};
}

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

// The colour engine's text goes to the console like every other message;
// its fatal errors end the run the same way.
class ConsoleEngineMessages final : public EngineMessageHandler {
 public:
  void write(std::string_view text) override { writeStdout(text); }
  [[noreturn]] void fatal(std::string_view message) override { tidyExit(std::string(message)); }
};

EngineMessageHandler& consoleEngineMessages() {
  static ConsoleEngineMessages handler;
  return handler;
}
