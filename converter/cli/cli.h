// SPDX-License-Identifier: Apache-2.0
// The tinctora command line: argument parsing, screens, output naming and the
// run driver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options.h"

// The start-up defaults.
RunOptions defaultOptions();

// Parses argv[1..argc-1] into options (start from defaultOptions()); returns
// the number of file arguments stored in options.fileArgs. "-?", "-version"
// and "-credits" print their screen and throw ExitRequest{0}. "--" ends the
// options; the names of each "--files-from LIST" (or "--files-from=LIST") take
// its place among the file arguments, read once all arguments are parsed
// ("--null" anywhere: NUL-separated).
int HandleArguments(int argc, const char* const* argv, RunOptions& options);

// A fault of the arguments while a SilentArguments is alive.
struct ArgumentError {
  std::string message;
};

// While alive, HandleArguments on this thread prints nothing and reads no
// file list (for a caller that only wants the settings, such as the front
// end's preview): warnings are dropped, a screen option throws ExitRequest{0}
// unprinted, a fault throws ArgumentError instead of ending the run.
class SilentArguments {
 public:
  SilentArguments();
  ~SilentArguments();
  SilentArguments(const SilentArguments&) = delete;
  SilentArguments& operator=(const SilentArguments&) = delete;

 private:
  bool previous_;
};

// An argument is an option when it starts with '-', is a lone '/', or starts
// with '/' while holding no further '/' and naming no existing file (absolute
// paths stay files).
bool isOptionArgument(const std::string& arg);

// Expands file arguments holding '*' or '?' that name no existing file into
// the sorted glob(3) matches; a pattern without matches, every option and the
// value of --files-from stay as given. After "--" every argument is a file.
std::vector<std::string> expandWildcardArguments(const std::vector<std::string>& args);

// Screens; each prints to standard output and throws ExitRequest{0}.
[[noreturn]] void Usage();
[[noreturn]] void printCredits();
[[noreturn]] void printVersion();

void replaceCommaWithPeriod(std::string& text);

// The job of file argument `fileIndex`: its input, output name and input type.
FileJob fileJobFor(const RunOptions& options, std::size_t fileIndex);
// The output name of a file argument: its name up to the last dot (a folder
// part included), the suffix and the output format's extension.
std::string outputNameFor(const std::string& fileArg, const RunOptions& options);
// The name rule for the input's type: ".tif" anywhere in it, in any case.
bool hasTiffName(const std::string& fileName);
// Prints the warning for an input taken as JPEG without a JPEG name.
void warnOfUnknownInputType(const FileJob& job);

// The engine message handler of the console: text to standard output
// (flushed), fatal errors end the run as Console::fail does.
EngineMessageHandler& consoleEngineMessages();

// Prints the triple of the test mode converted through the colour spaces.
void runPixelTest(const RunOptions& options, const ColorSpace& in, const ColorSpace& out);
// Converts every file argument in order; prints the final line.
// Returns the run's status: 0 when every file was converted, 1 when files
// were skipped (listed on standard error after "Finished").
int runBatch(const RunOptions& options, const ColorConversion& conversion, const Console& console);
