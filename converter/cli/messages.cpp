// SPDX-License-Identifier: Apache-2.0
// The console's handler of engine messages.
#include <string>
#include <string_view>

#include "cli.h"

namespace {

// The colour engine's text goes to the console like every other message;
// its fatal errors leave the engine as EngineFatalError, for the run to end
// on.
class ConsoleEngineMessages final : public EngineMessageHandler {
 public:
  void write(std::string_view text) override { writeStdout(text); }
  [[noreturn]] void fatal(std::string_view message) override { throw EngineFatalError{std::string(message)}; }
};

}  // namespace

EngineMessageHandler& consoleEngineMessages() {
  static ConsoleEngineMessages handler;
  return handler;
}
