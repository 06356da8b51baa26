// SPDX-License-Identifier: Apache-2.0
// The command line as the console shows it: the parser's result printed,
// file lists read, wildcard patterns expanded.
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <glob.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "file_lists.h"

namespace {

const std::string kEndOfOptions = "--";

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The file arguments with the names of the lists into `merged`, each where
// its list was named. The status the run ends with when a list cannot be
// read.
std::optional<int> withListedNames(const ParsedArguments& parsed, std::vector<std::string>& merged) {
  const std::vector<std::string>& fileArgs = parsed.options.fileArgs;
  std::size_t taken = 0;
  for (const FileListArgument& list : parsed.fileLists) {
    merged.insert(merged.end(), fileArgs.begin() + static_cast<std::ptrdiff_t>(taken),
                  fileArgs.begin() + static_cast<std::ptrdiff_t>(list.position));
    taken = list.position;
    if (std::optional<int> end = readFileList(list.name, parsed.nulSeparatedLists, merged)) return end;
  }
  merged.insert(merged.end(), fileArgs.begin() + static_cast<std::ptrdiff_t>(taken), fileArgs.end());
  return std::nullopt;
}

}  // namespace

CommandLine commandLineOptions(const std::vector<std::string>& args) {
  ParsedArguments parsed = parseArguments(args);
  for (const std::string& warning : parsed.warnings) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", warning.c_str());
    std::fflush(stderr);
  }
  if (parsed.screen != Screen::None) {
    writeStdout(screenText(parsed.screen));
    return {{}, 0};
  }
  if (!parsed.fault.empty()) return {{}, Console(0).fail(parsed.fault)};
  if (!parsed.fileLists.empty()) {
    std::vector<std::string> merged;
    if (std::optional<int> end = withListedNames(parsed, merged)) return {{}, end};
    parsed.options.fileArgs = std::move(merged);
  }
  return {std::move(parsed.options), std::nullopt};
}

std::vector<std::string> expandWildcardArguments(const std::vector<std::string>& args) {
  std::vector<std::string> result;
  result.reserve(args.size());
  bool optionsEnded = false;
  bool valueNext = false;
  for (const std::string& arg : args) {
    if (valueNext) {  // an option's value is never a pattern, whatever it looks like
      result.push_back(arg);
      valueNext = false;
      continue;
    }
    const bool option = !optionsEnded && isOptionArgument(arg);
    if (option && arg == kEndOfOptions) optionsEnded = true;
    valueNext = option && optionTakesNextArgument(arg);
    const bool pattern = arg.find_first_of("*?") != std::string::npos;
    if (!pattern || option || pathExists(arg)) {
      result.push_back(arg);
      continue;
    }
    glob_t matches{};
    // glob sorts its matches unless told otherwise.
    if (glob(arg.c_str(), 0, nullptr, &matches) == 0 && matches.gl_pathc > 0) {
      for (size_t i = 0; i < matches.gl_pathc; ++i) result.emplace_back(matches.gl_pathv[i]);
    } else {
      result.push_back(arg);
    }
    globfree(&matches);
  }
  return result;
}
