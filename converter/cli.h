// The tinctora command line: argument parsing, screens, output naming and the
// run driver. The process-wide records live in options.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options.h"

// Single-triple test mode (-pR,G,B) and its input values, as given.
extern int pixelTestMode;
extern int inR, inG, inB;

// Resets options, stats of the test mode and fills the start-up defaults.
void setDefaultOptions();

// Parses argv[1..argc-1] into options; returns the number of file arguments
// stored in options.fileArgs. "-?", "-version" and "-credits" print their
// screen and throw ExitRequest{0}. "--" ends the options; the names of each
// "--files-from LIST" (or "--files-from=LIST") take its place among the file
// arguments, read once all arguments are parsed ("--null" anywhere: NUL-separated).
int HandleArguments(int argc, const char* const* argv);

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

// Per-file names and input type.
void clearInputOutputNames();
void createInputOuputNames(int fileIndex);
// The output name of a file argument: its name up to the last dot (a folder
// part included), the suffix and the output format's extension.
std::string outputNameFor(const std::string& fileArg);
void determineInputFileType();
// The name rule for the input's type: ".tif" anywhere in it, in any case.
bool hasTiffName(const std::string& fileName);

// Writes text to standard output as given and flushes it, so that a parent
// reading through a pipe sees each message as it is printed.
void writeStdout(std::string_view text);

// The engine message handler of the console: text to standard output
// (flushed), fatal errors through tidyExit.
EngineMessageHandler& consoleEngineMessages();

// Prints the triple of the test mode converted through the colour spaces.
void runPixelTest();
// Converts every file argument in order; prints the final line.
void runBatch();
