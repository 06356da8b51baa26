// SPDX-License-Identifier: Apache-2.0
// The command line of a tinctora run read into a value. Nothing here prints,
// reads a file or ends the process: the console program prints what comes
// back (the warnings, then the screen or the fault) and reads the file lists;
// the front end's preview shows the fault and needs no list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run_options.h"

// A screen an option asks for instead of a run.
enum class Screen { None, Usage, Version, Credits };

// A --files-from list, to be read by the caller: its names go among the file
// arguments where the list was named, after the first `position` of them.
struct FileListArgument {
  std::size_t position = 0;
  std::string name;
  bool operator==(const FileListArgument&) const = default;
};

struct ParsedArguments {
  RunOptions options;
  // Lines for standard error (values used outside their range, unknown
  // options), in the order of the arguments that gave rise to them.
  std::vector<std::string> warnings;
  // Parsing stops at the first fault or screen, so at most one is set and
  // the options are then incomplete.
  std::string fault;  // why the arguments cannot be used; empty when they can
  Screen screen = Screen::None;
  std::vector<FileListArgument> fileLists;
  bool nulSeparatedLists = false;  // --null, wherever it stands
};

// Parses the arguments of a run (without the program's name), starting from
// the defaults. "--" ends the options.
ParsedArguments parseArguments(const std::vector<std::string>& args);

// An argument is an option when it starts with '-', is a lone '/', or starts
// with '/' while holding no further '/' and naming no existing file (absolute
// paths stay files; the only look at the file system here).
bool isOptionArgument(const std::string& arg);

// True for an option whose value is the next argument ("--files-from LIST",
// "--max-pixels N", "--output-folder DIR", "--if-exists WHAT"): that argument is taken as it stands, never as an option
// and never as a wildcard pattern.
bool optionTakesNextArgument(const std::string& arg);

void replaceCommaWithPeriod(std::string& text);
