// SPDX-License-Identifier: Apache-2.0
// Command-line parsing: what each option's text sets, warns of or refuses.
#include "parse_arguments.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

const std::string kEndOfOptions = "--";
const std::string kNullOption = "--null";
const std::string kFilesFromOption = "--files-from";
const std::string kEmbedProfileOption = "--embed-profile";
const std::string kMaxPixelsOption = "--max-pixels";
const std::string kInputProfileOption = "--input-profile";
const std::string kOutputFolderOption = "--output-folder";
const std::string kIfExistsOption = "--if-exists";
const std::string kDepthOption = "--depth";
const std::string kPngLevelOption = "--png-level";
const std::string kPngFilterOption = "--png-filter";

// The words of --if-exists, in the order the usage screen gives them.
struct IfExistsWord {
  const char* word;
  IfOutputExists choice;
};
constexpr IfExistsWord kIfExistsWords[] = {{"overwrite", IfOutputExists::Overwrite},
                                           {"skip", IfOutputExists::Skip},
                                           {"unique", IfOutputExists::Unique}};

// Values outside the range the usage screen gives are used all the same.
struct Range {
  double low, high;
  const char* text;  // as the usage screen shows it
};
constexpr Range kFactorRange{0.5, 2.0, "0.5-2.0"};
constexpr Range kSaturationRange{0.1, 3.0, "0.1-3.0"};
constexpr Range kPushRange{0.0, 8.0, "0.0-8.0"};
constexpr Range kVerbosityRange{0, 7, "0-7"};

std::string outsideRange(const std::string& arg, const Range& range) {
  return "Warning: " + arg + " is outside the range " + range.text + " (used as given)";
}

bool inRange(double value, const Range& range) { return value >= range.low && value <= range.high; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equalsNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Unwinds the parse once a fault or a screen is in the result: like the
// program always did, the first of them ends the reading of the arguments.
struct Stop {};

class Parser {
 public:
  ParsedArguments result;

  [[noreturn]] void fault(std::string message) {
    result.fault = std::move(message);
    throw Stop{};
  }
  [[noreturn]] void screen(Screen screen) {
    result.screen = screen;
    throw Stop{};
  }
  void warn(std::string text) { result.warnings.push_back(std::move(text)); }

  [[noreturn]] void notANumber(const std::string& arg, std::size_t at) {
    fault("Option " + arg + " needs a number, not \"" + arg.substr(at) + "\"");
  }

  // atoi as the C library does it ((int) strtol) on the text from `at` on, but
  // without the undefined behaviour of atoi on out-of-range text. Like atoi it
  // reads the longest number at the start; no number there at all is a fault.
  int toInt(const std::string& arg, std::size_t at) {
    const char* text = arg.c_str() + at;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text) notANumber(arg, at);
    return static_cast<int>(value);
  }

  // atof's longest-prefix reading of `read` from `at` on (`read` is `arg` as
  // typed or with its commas made periods); no number, NaN or infinity is a fault.
  double toReal(const std::string& arg, std::size_t at, const std::string& read) {
    const char* text = read.c_str() + at;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value)) notANumber(arg, at);
    return value;
  }

  // The value of --max-pixels: a whole number of pixels, 0 for no limit.
  std::uint64_t toPixelCount(const std::string& text) {
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE)
      fault("Option " + kMaxPixelsOption + " needs a whole number of pixels (0 for no limit), not \"" + text + "\"");
    return value;
  }

  // The choice an --if-exists word names, in any case.
  IfOutputExists toIfExists(const std::string& text) {
    for (const IfExistsWord& w : kIfExistsWords)
      if (equalsNoCase(text.c_str(), w.word)) return w.choice;
    fault("Option " + kIfExistsOption + " takes overwrite, skip or unique, not \"" + text + "\"");
  }

  // The value of --depth: 8 or 16 bits per channel of TIFF outputs.
  int toDepth(const std::string& text) {
    if (text == "8") return 8;
    if (text == "16") return 16;
    fault("Option " + kDepthOption + " takes 8 or 16, not \"" + text + "\"");
  }

  // The value of --png-level: zlib's deflate level, 0 (none) to 9.
  int toPngLevel(const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
    fault("Option " + kPngLevelOption + " takes a level from 0 to 9, not \"" + text + "\"");
  }

  // The value of --png-filter: true for the adaptive row filters.
  bool toPngFilters(const std::string& text) {
    if (equalsNoCase(text.c_str(), "adaptive")) return true;
    if (equalsNoCase(text.c_str(), "none")) return false;
    fault("Option " + kPngFilterOption + " takes adaptive or none, not \"" + text + "\"");
  }

  void parseFactorOption(const std::string& given, const char selectors[3], const Range& range,
                         double (&factors)[3]);
  void parseOption(const std::string& arg);
  void parse(const std::vector<std::string>& args);
};

// -g / -s: "-xN" sets all three factors; "-x<a>N", "-x<b>N", "-x<c>N" set one.
void Parser::parseFactorOption(const std::string& given, const char selectors[3], const Range& range,
                               double (&factors)[3]) {
  std::string arg = given;
  replaceCommaWithPeriod(arg);
  const char third = arg.size() > 2 ? lower(arg[2]) : '\0';
  for (int i = 0; i < 3; ++i) {
    if (third == selectors[i]) {
      factors[i] = toReal(given, 3, arg);
      if (!inRange(factors[i], range)) warn(outsideRange(given, range));
      return;
    }
  }
  const double all = toReal(given, 2, arg);
  if (!inRange(all, range)) warn(outsideRange(given, range));
  factors[0] = factors[1] = factors[2] = all;
}

void Parser::parseOption(const std::string& arg) {
  if (arg == "--help") screen(Screen::Usage);
  if (arg == "--version") screen(Screen::Version);

  RunOptions& options = result.options;
  const char* text = arg.c_str();
  const char letter = arg.size() > 1 ? lower(arg[1]) : '\0';
  const char third = arg.size() > 2 ? lower(arg[2]) : '\0';
  switch (letter) {
    case '?':
      screen(Screen::Usage);
    case 'a':
      options.outputFormat = toInt(arg, 2);
      break;
    case 'b':
      if (third == 's') options.smoothing = toInt(arg, 3);
      break;
    case 'c':
      if (equalsNoCase(text + 1, "credits")) screen(Screen::Credits);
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
        if (!inRange(stops, kPushRange)) warn(outsideRange(arg, kPushRange));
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
      if (equalsNoCase(text + 1, "version")) screen(Screen::Version);
      options.verbosity = toInt(arg, 2);
      if (!inRange(options.verbosity, kVerbosityRange)) warn(outsideRange(arg, kVerbosityRange));
      break;
    default:
      warn("ignoring unknown option " + arg);
      break;
  }
}

// "--name VALUE" or "--name=VALUE": true when args[i] is that option, its
// value then in `value` (empty when the next argument is missing) and `i` on
// the last argument it took.
bool longOptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                     std::string& value) {
  const std::string& arg = args[i];
  if (arg.starts_with(name + "=")) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  value.clear();
  if (i + 1 < args.size()) value = args[++i];
  return true;
}

void Parser::parse(const std::vector<std::string>& args) {
  RunOptions& options = result.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !isOptionArgument(arg)) {
      options.fileArgs.push_back(arg);
    } else if (arg == kEndOfOptions) {
      optionsEnded = true;
    } else if (arg == kNullOption) {
      result.nulSeparatedLists = true;
    } else if (arg == kEmbedProfileOption) {
      options.embedProfile = true;
    } else if (std::string value; longOptionValue(args, i, kMaxPixelsOption, value)) {
      options.maxPixels = toPixelCount(value);
    } else if (longOptionValue(args, i, kInputProfileOption, value)) {
      if (value != "embedded")
        fault("--input-profile takes \"embedded\" (each photo's own ICC profile); a colour space file is given "
              "with -i");
      options.ownInputProfiles = true;
    } else if (longOptionValue(args, i, kOutputFolderOption, value)) {
      if (value.empty()) fault(kOutputFolderOption + " needs the name of a folder");
      options.outputFolder = value;
    } else if (longOptionValue(args, i, kIfExistsOption, value)) {
      options.ifOutputExists = toIfExists(value);
    } else if (longOptionValue(args, i, kDepthOption, value)) {
      options.outputDepth = toDepth(value);
    } else if (longOptionValue(args, i, kPngLevelOption, value)) {
      options.pngLevel = toPngLevel(value);
    } else if (longOptionValue(args, i, kPngFilterOption, value)) {
      options.pngFilters = toPngFilters(value);
    } else if (longOptionValue(args, i, kFilesFromOption, value)) {
      if (value.empty()) fault("--files-from needs the name of a file list (- for standard input)");
      // Read after the last argument, so that --null applies wherever it
      // stands and a screen or fault comes before anything is read.
      result.fileLists.push_back({options.fileArgs.size(), value});
    } else {
      parseOption(arg);
    }
  }
  if (options.jpegQuality < 0 || options.jpegQuality > 100) options.jpegQuality = 0;
}

}  // namespace

void replaceCommaWithPeriod(std::string& text) { std::replace(text.begin(), text.end(), ',', '.'); }

bool isOptionArgument(const std::string& arg) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  // A lone '/' is an (unknown) option, never the root folder.
  if (arg.size() == 1) return true;
  return arg.find('/', 1) == std::string::npos && !pathExists(arg);
}

bool optionTakesNextArgument(const std::string& arg) {
  return arg == kFilesFromOption || arg == kMaxPixelsOption || arg == kOutputFolderOption || arg == kIfExistsOption ||
         arg == kInputProfileOption || arg == kDepthOption || arg == kPngLevelOption ||
         arg == kPngFilterOption;
}

ParsedArguments parseArguments(const std::vector<std::string>& args) {
  Parser parser;
  try {
    parser.parse(args);
  } catch (const Stop&) {
  }
  return std::move(parser.result);
}
