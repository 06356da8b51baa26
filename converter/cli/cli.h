// SPDX-License-Identifier: Apache-2.0
// The tinctora command line: the arguments printed and acted on, output
// naming and the run driver.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "parse_arguments.h"
#include "settings.h"

// What a command line comes to: the run's options, or the status the run
// ends with before it starts.
struct CommandLine {
  RunOptions options;
  std::optional<int> exitStatus;  // set: the run ends here with it
};

// The options of a run with these arguments (without the program's name), as
// the console shows them: the parser's warnings on standard error, then a
// screen on standard output (the run ends with status 0) or a fault (reported
// as Console::fail does, the run ending with its status); the names of each
// "--files-from LIST" take its place among the file arguments, read once all
// arguments are parsed ("--null" anywhere: NUL-separated).
[[nodiscard]] CommandLine commandLineOptions(const std::vector<std::string>& args);

// Expands file arguments holding '*' or '?' that name no existing file into
// the sorted glob(3) matches; a pattern without matches, every option and the
// value of an option that takes the next argument stay as given. After "--"
// every argument is a file.
std::vector<std::string> expandWildcardArguments(const std::vector<std::string>& args);

// The text of a screen, as printed on standard output.
std::string screenText(Screen screen);

// Prints the warning for an input taken as JPEG without a JPEG name.
void warnOfUnknownInputType(const FileJob& job);

// A fatal error of the colour engine, thrown by the console's engine handler:
// the engine never lets its handler return. The run's set-up catches it and
// ends the run as Console::fail does (the one place that does).
struct EngineFatalError {
  std::string message;
};

// The engine message handler of the console: text to standard output
// (flushed), fatal errors thrown as EngineFatalError.
EngineMessageHandler& consoleEngineMessages();

// Prints the triple of the test mode converted through the colour spaces.
void runPixelTest(const RunOptions& options, const ColorSpace& in, const ColorSpace& out);
// Converts every file argument in order; prints the final line.
// Returns the run's status: 0 when every file was converted or left out
// because its output exists (--if-exists=skip), 1 when files failed (listed
// on standard error after "Finished"); a file whose outcome ends the run
// (Fatal) ends it there with that outcome's status.
int runBatch(const RunOptions& options, const ColorConversion& conversion, const Console& console);

// The whole program: parses argv, sets up, runs the batch; returns the
// status. `plainPipeline`: the whole-image pipeline only (the entry reads
// TINCTORA_PLAIN_PIPELINE).
int tinctoraMain(int argc, char** argv, bool plainPipeline);
