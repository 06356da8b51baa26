// SPDX-License-Identifier: Apache-2.0
// Fuzzes the command line: the argument parser, wildcard expansion and the
// per-file output names and input types.
//
// Input: the arguments, separated by NUL bytes (argv[0] is added).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"

namespace {

// Runs in an empty folder of its own, so that wildcard expansion and the
// existence tests of the parser see nothing of the machine.
void enterEmptyFolder() {
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string pattern = base + "/tinctora-fuzz-args-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr || chdir(buffer.data()) != 0) std::abort();
}

// A file list named by an argument is read whole; keep the reads inside the
// empty folder (no /dev/zero) and give standard input nothing to wait for.
bool namesListOutsideFolder(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--files-from" && i + 1 < args.size() && args[i + 1].find('/') != std::string::npos) return true;
    if (a.starts_with("--files-from=") && a.find('/') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterEmptyFolder();
  if (std::freopen("/dev/null", "rb", stdin) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxArguments = 64;
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < kMaxArguments; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (args.size() < kMaxArguments) args.push_back(current);
  if (namesListOutsideFolder(args)) return 0;

  // A pattern holding a folder could walk the whole file system; the shell
  // would do the same, so only patterns inside the empty folder are expanded.
  std::vector<std::string> relative;
  for (const std::string& a : args)
    if (a.find('/') == std::string::npos) relative.push_back(a);
  (void)expandWildcardArguments(relative);

  // The parser alone: at most one of fault and screen, and sound options.
  const ParsedArguments parsed = parseArguments(args);
  if (!parsed.fault.empty() && parsed.screen != Screen::None) std::abort();
  // The console's path: the same, printed, with the lists read. -?, -version
  // and -credits end the run with their screen, an option value that is no
  // number or an unreadable list with an error.
  const CommandLine line = commandLineOptions(args);
  if (line.exitStatus) return 0;
  const RunOptions& options = line.options;
  if (!parsed.fault.empty() || parsed.screen != Screen::None) std::abort();
  if (options.jpegQuality < 0 || options.jpegQuality > 100) std::abort();
  for (std::size_t i = 0; i < options.fileArgs.size(); ++i) {
    const FileJob job = fileJobFor(options, i);
    warnOfUnknownInputType(job);
    if (job.outputName.empty()) std::abort();
  }
  (void)engineSettingsFromOptions(options);
  return 0;
}
