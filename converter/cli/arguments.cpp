// SPDX-License-Identifier: Apache-2.0
// Command-line parsing and the usage, version and credits screens.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <glob.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "cli.h"
#include "file_lists.h"

namespace {

const std::string kEndOfOptions = "--";
const std::string kNullOption = "--null";
const std::string kFilesFromOption = "--files-from";
const std::string kEmbedProfileOption = "--embed-profile";
const std::string kMaxPixelsOption = "--max-pixels";

// Set while a SilentArguments lives on this thread.
thread_local bool silent = false;

// A fault of the command line: ends the run, or is handed back unprinted.
[[noreturn]] void argumentFault(const std::string& message) {
  if (silent) throw ArgumentError{message};
  Console(0).fail(message);
}

[[noreturn]] void notANumber(const std::string& arg, std::size_t at) {
  argumentFault("Option " + arg + " needs a number, not \"" + arg.substr(at) + "\"");
}

// atoi as the C library does it ((int) strtol) on the text from `at` on, but
// without the undefined behaviour of atoi on out-of-range text. Like atoi it
// reads the longest number at the start; no number there at all is fatal.
int toInt(const std::string& arg, std::size_t at) {
  const char* text = arg.c_str() + at;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) notANumber(arg, at);
  return static_cast<int>(value);
}

// atof's longest-prefix reading of `read` from `at` on (`read` is `arg` as
// typed or with its commas made periods); no number, NaN or infinity is fatal.
double toReal(const std::string& arg, std::size_t at, const std::string& read) {
  const char* text = read.c_str() + at;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || !std::isfinite(value)) notANumber(arg, at);
  return value;
}

// The value of --max-pixels: a whole number of pixels, 0 for no limit.
std::uint64_t toPixelCount(const std::string& text) {
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  errno = 0;
  const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  if (!digits || errno == ERANGE)
    Console(0).fail("Option " + kMaxPixelsOption + " needs a whole number of pixels (0 for no limit), not \"" + text + "\"");
  return value;
}

void warn(const std::string& text) {
  if (silent) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// Values outside the range the usage screen gives are used all the same.
struct Range {
  double low, high;
  const char* text;  // as the usage screen shows it
};
constexpr Range kFactorRange{0.5, 2.0, "0.5-2.0"};
constexpr Range kSaturationRange{0.1, 3.0, "0.1-3.0"};
constexpr Range kPushRange{0.0, 8.0, "0.0-8.0"};
constexpr Range kVerbosityRange{0, 7, "0-7"};

void warnOutsideRange(const std::string& arg, double value, const Range& range) {
  if (value >= range.low && value <= range.high) return;
  warn("Warning: " + arg + " is outside the range " + range.text + " (used as given)");
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equalsNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// -g / -s: "-xN" sets all three factors; "-x<a>N", "-x<b>N", "-x<c>N" set one.
void parseFactorOption(const std::string& given, const char selectors[3], const Range& range,
                       double (&factors)[3]) {
  std::string arg = given;
  replaceCommaWithPeriod(arg);
  const char third = arg.size() > 2 ? lower(arg[2]) : '\0';
  for (int i = 0; i < 3; ++i) {
    if (third == selectors[i]) {
      factors[i] = toReal(given, 3, arg);
      warnOutsideRange(given, factors[i], range);
      return;
    }
  }
  const double all = toReal(given, 2, arg);
  warnOutsideRange(given, all, range);
  factors[0] = factors[1] = factors[2] = all;
}

void parseOption(const std::string& arg, RunOptions& options) {
  if (arg == "--help") Usage();
  if (arg == "--version") printVersion();

  const char* text = arg.c_str();
  const char letter = arg.size() > 1 ? lower(arg[1]) : '\0';
  const char third = arg.size() > 2 ? lower(arg[2]) : '\0';
  switch (letter) {
    case '?':
      Usage();
    case 'a':
      options.outputFormat = toInt(arg, 2);
      break;
    case 'b':
      if (third == 's') options.smoothing = toInt(arg, 3);
      break;
    case 'c':
      if (equalsNoCase(text + 1, "credits")) printCredits();
      break;
    case 'd':  // accepted; the output curve is always the output space's own
      break;
    case 'e':
      options.transferTime = 1;
      break;
    case 'f':
      options.outputSuffix = arg.substr(2);
      if (options.outputSuffix.empty()) options.outputSuffix = "_fixed";
      break;
    case 'g':
      parseFactorOption(arg, "lmh", kFactorRange, options.gammaFactor);
      break;
    case 'i':
      options.inParamFile = arg.substr(2);
      break;
    case 'o':
      options.outParamFile = arg.substr(2);
      break;
    case 'p':
      if (third == 'p') {
        const double stops = toReal(arg, 3, arg);
        warnOutsideRange(arg, stops, kPushRange);
        options.pushFactor = std::pow(2.0, stops);
      } else {
        int r = 0, g = 0, b = 0;
        if (std::sscanf(text + 2, "%d,%d,%d", &r, &g, &b) == 3) {
          options.inR = r;
          options.inG = g;
          options.inB = b;
          options.pixelTestMode = 1;
        }
      }
      break;
    case 'q':
      options.jpegQuality = toInt(arg, 2);
      // Out of range means "not given": the input's own quality is used.
      if (options.jpegQuality < 1 || options.jpegQuality > 100)
        warn("Warning: " + arg + " is outside the range 1-100 and is ignored");
      break;
    case 's':
      parseFactorOption(arg, "rgb", kSaturationRange, options.saturationFactor);
      break;
    case 'v':
      if (equalsNoCase(text + 1, "version")) printVersion();
      options.verbosity = toInt(arg, 2);
      warnOutsideRange(arg, options.verbosity, kVerbosityRange);
      break;
    default:
      if (silent) break;
      std::fflush(stdout);
      std::fprintf(stderr, "ignoring unknown option %s\n", text);
      std::fflush(stderr);
      break;
  }
}

}  // namespace

void replaceCommaWithPeriod(std::string& text) { std::replace(text.begin(), text.end(), ',', '.'); }

RunOptions defaultOptions() {
  RunOptions options;
  options.outputSuffix = "_fixed";
  for (int i = 0; i < 3; ++i) {
    options.gammaFactor[i] = 1.0;
    options.saturationFactor[i] = 1.0;
  }
  options.fancyUpsampling = 1;
  options.verbosity = 3;
  options.outputFormat = FORMAT_JPEG;
  options.transferTime = 0;
  options.smoothing = 0;
  options.pushFactor = 0.0;
  return options;
}

bool isOptionArgument(const std::string& arg) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  // A lone '/' is an (unknown) option, never the root folder.
  if (arg.size() == 1) return true;
  return arg.find('/', 1) == std::string::npos && !pathExists(arg);
}

SilentArguments::SilentArguments() : previous_(silent) { silent = true; }
SilentArguments::~SilentArguments() { silent = previous_; }

int HandleArguments(int argc, const char* const* argv, RunOptions& options) {
  // Lists are read after the last argument, so that --null applies wherever
  // it stands and a screen option ends the run before anything is read; their
  // names go where the list was named among the file arguments.
  struct PendingList {
    std::size_t position;
    std::string name;
  };
  std::vector<PendingList> lists;
  bool nulSeparated = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || !isOptionArgument(arg)) {
      options.fileArgs.push_back(arg);
    } else if (arg == kEndOfOptions) {
      optionsEnded = true;
    } else if (arg == kNullOption) {
      nulSeparated = true;
    } else if (arg == kEmbedProfileOption) {
      options.embedProfile = true;
    } else if (arg == kMaxPixelsOption || arg.starts_with(kMaxPixelsOption + "=")) {
      std::string value;
      if (arg != kMaxPixelsOption) {
        value = arg.substr(kMaxPixelsOption.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      options.maxPixels = toPixelCount(value);
    } else if (arg == kFilesFromOption || arg.starts_with(kFilesFromOption + "=")) {
      std::string listName;
      if (arg != kFilesFromOption) {
        listName = arg.substr(kFilesFromOption.size() + 1);
      } else if (i + 1 < argc) {
        listName = argv[++i];
      }
      if (listName.empty()) argumentFault("--files-from needs the name of a file list (- for standard input)");
      lists.push_back({options.fileArgs.size(), listName});
    } else {
      parseOption(arg, options);
    }
  }
  if (options.jpegQuality < 0 || options.jpegQuality > 100) options.jpegQuality = 0;
  if (!lists.empty() && !silent) {
    std::vector<std::string> merged;
    std::size_t taken = 0;
    for (const PendingList& list : lists) {
      merged.insert(merged.end(), options.fileArgs.begin() + static_cast<std::ptrdiff_t>(taken),
                    options.fileArgs.begin() + static_cast<std::ptrdiff_t>(list.position));
      taken = list.position;
      readFileList(list.name, nulSeparated, merged);
    }
    merged.insert(merged.end(), options.fileArgs.begin() + static_cast<std::ptrdiff_t>(taken),
                  options.fileArgs.end());
    options.fileArgs = std::move(merged);
  }
  return static_cast<int>(options.fileArgs.size());
}

std::vector<std::string> expandWildcardArguments(const std::vector<std::string>& args) {
  std::vector<std::string> result;
  result.reserve(args.size());
  bool optionsEnded = false;
  bool listNameNext = false;
  for (const std::string& arg : args) {
    if (listNameNext) {  // the value of --files-from, whatever it looks like
      result.push_back(arg);
      listNameNext = false;
      continue;
    }
    const bool option = !optionsEnded && isOptionArgument(arg);
    if (option && arg == kEndOfOptions) optionsEnded = true;
    listNameNext = option && arg == kFilesFromOption;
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

namespace {
// The maker's line and the library acknowledgements; the manual page has the rest.
constexpr const char* kUsageLines[] = {
    "",
    "                                tinctora",
    "              The Tinctora authors, 2001",
    "",
    "This program converts JPEG or TIFF images from one color space to another.  ",
    "By default, it is configured to convert images captured with a Minolta ",
    "DiMage 5/7 camera to a more conventional sRGB color space.  However, any ",
    "combination of input and output color spaces can be specified using text ",
    "configuration files.",
    "",
    "Usage:",
    "",
    "\ttinctora [options] [--] inputFile...",
    "\ttinctora [options] --files-from LIST",
    "",
    "Options:",
    "",
    "-aN        Output file format. 0=JPEG (default), 1=BMP, 2=TIFF",
    "-d         Accepted for compatibility; has no effect.",
    "-fSTRING   STRING is used to create an output filename, by appending it to ",
    "           the input filename, before the file extension. (Default = \"_fixed\")",
    "-gN        N=0.5-2.0.  Changes brightness/contrast by adjusting output color ",
    "           space tone reproduction curve (larger numbers decrease contrast, ",
    "           increasing shadow detail.  Smaller numbers increase contrast, ",
    "           1.0 produces no change).",
    "-glN       N=0.5-2.0.  Decreases/increases shadow brightness.",
    "-gmN       N=0.5-2.0.  Decreases/increases mid-tone brightness.",
    "-ghN       N=0.5-2.0.  Decreases/increases highlight brightness.",
    "-ppN       N=0.0-8.0.  \"Push Process\" image by N stops.  Adjusts linearized ",
    "           data to simulate push processing during film development.  Higher ",
    "           numbers brighten image",
    "-sN        N=0.1-3.0.  Increases/decreases saturation, by adjusting the output",
    "           color space r,g,b chromaticity coordinates relative to the white ",
    "           point coordinates.  Larger numbers decrease saturation, smaller ",
    "           numbers increase saturation, 1.0 produces no change.",
    "-srN       N=0.1-3.0.  Increases/decreases red channel saturation",
    "-sgN       N=0.1-3.0.  Increases/decreases green channel saturation",
    "-sbN       N=0.1-3.0.  Increases/decreases blue channel saturation",
    "-iFILE     FILE describes the input color space: an RGB ICC profile",
    "           (matrix/TRC, such as Adobe RGB or sRGB) or a text parameter file.",
    "-oFILE     FILE describes the output color space, in the same ways.",
    "-e         Transfer the time stamp of the input file to the output file.",
    "-qN        N=1-100.  Set output JPEG quality (default = use same setting as ",
    "           input file).",
    "-vN        N=0-7.  Verbosity.  Higher numbers yield more information.",
    "--files-from LIST",
    "           Also converts the files named in LIST, one name per line",
    "           (\"-\" reads standard input).  Names from a list are taken as",
    "           they stand: never as options or wildcard patterns.",
    "--null     Names in --files-from lists end with a NUL character instead",
    "           of a line break (as \"find -print0\" writes them).",
    "--embed-profile",
    "           Also gives outputs of inputs without an ICC profile the profile",
    "           of the output color space (JPEG and TIFF outputs).",
    "--max-pixels N",
    "           Skips pictures of more than N pixels (default 300000000;",
    "           0 = no limit).",
    "--         Ends the options: every later argument is an input file.",
    "-version   Shows Tinctora version number (also --version)",
    "-credits   Shows credits and acknowledgements",
    "-?         Shows this screen (also --help).",
    "",
    "Examples:",
    "",
    "\ttinctora pict0001.jpg",
    "\ttinctora -g1.2 pict*.jpg",
    "\ttinctora -iInConfig.txt -oOutConfig.txt pict0001.jpg",
    "\ttinctora -iAdobeRGB1998.icc -osRGB.icc pict0001.jpg",
    "\tfind photos -name '*.jpg' -print0 | tinctora --null --files-from -",
    "",
    "Credits:",
    "\tTinctora is based in part on the work of the Independent JPEG Group, ",
    "\tand uses the TIFF library (LibTiff) by Sam Leffler and Silicon Graphics, Inc.",
    "",
    "The full manual: man tinctora",
};

constexpr std::string_view kCredits =
    "\nThis software uses code provided by:\n\n"
    "LibTiff\n"
    "Copyright (c) 1988-1997 Sam Leffler\n"
    "Copyright (c) 1991-1997 Silicon Graphics, Inc.\n"
    "\n\n"
    "IJG JPEG Library\n"
    "\"This software is based in part on the work of the Independent JPEG Group\"\n\n\n";
}  // namespace

void Usage() {
  if (silent) throw ExitRequest{0};
  std::string screen;
  for (const char* line : kUsageLines) {
    screen += line;
    screen += '\n';
  }
  writeStdout(screen);
  throw ExitRequest{0};
}

void printCredits() {
  if (silent) throw ExitRequest{0};
  writeStdout(kCredits);
  throw ExitRequest{0};
}

void printVersion() {
  if (silent) throw ExitRequest{0};
  writeStdout(std::string("\nVersion ") + TINCTORA_VERSION_TEXT + "\n");
  throw ExitRequest{0};
}
