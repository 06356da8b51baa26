// SPDX-License-Identifier: Apache-2.0
// What each command line makes of a run: its options, warnings, fault or
// screen. One table for two seams: the options library hands it back as a
// value, the console program prints it (tests/converter/cli_arguments_test).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "parse_arguments.h"

namespace argument_cases {

// Pairs command lines with the outcome the parser must report, so that two sets of tests check the
// same expectations. A row gives the arguments, a function that edits default options into the
// expected ones, and the warnings, fault text or screen to expect. The small functions after the
// struct build the message texts, so a changed wording is corrected in one place. argumentCases()
// keeps the rows in one static table. Fields have defaults, so a row names only what is special
// about it.
struct ArgumentCase {
  // Shown by PrintTo, so a repeated name would make two rows look alike in a test listing.
  const char* name;
  // The arguments alone, without a program name: NoOptions leaves the list empty. Each string is
  // one whole argument, so blanks inside it, as in "-iIn Config.txt", do not split it.
  std::vector<std::string> args;
  // An edit instead of a complete RunOptions keeps a row down to what its arguments alter. Where
  // it is left out and the parse runs to its end, the row claims that the options equal the
  // defaults, as for "-b5".
  std::function<void(RunOptions&)> change = [](RunOptions&) {};  // applied to the defaults
  // Listed in the order of the arguments that raise them. A row that ends in a fault or a screen
  // lists the warnings raised before that point too.
  std::vector<std::string> warnings = {};
  // A fault or a screen ends the parse: the options are then not compared.
  std::string fault = {};
  // None covers both a parse that ran to its end and one that a fault stopped; `fault` tells the
  // two apart.
  Screen screen = Screen::None;
};

// Readable test names in CTest listings.
inline void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// The parameter is a reference to an array of exactly three, so an array of another length does
// not compile. The order of the elements is shadows, middle, highlights for gammaFactor and red,
// green, blue for saturationFactor.
inline void setAll(double (&f)[3], double v) { f[0] = f[1] = f[2] = v; }

// `arg` is the whole argument as typed, decimal comma included: "-gm0,25" is quoted like that and
// not as 0.25. The quality warnings are written out in their rows instead, because a quality out
// of range is ignored and not "used as given".
inline std::string outside(const std::string& arg, const char* range) {
  return "Warning: " + arg + " is outside the range " + range + " (used as given)";
}

// `arg` is the whole argument and `text` what is left after the option's letters: "-gx1" goes with
// "x1". With nothing left, as for "-gm", the message ends in empty quotes. The text is the raw
// one, so "-gh," is reported with its comma.
inline std::string notANumber(const std::string& arg, const std::string& text) {
  return "Option " + arg + " needs a number, not \"" + text + "\"";
}

// `text` is the value alone, whether it came after "=" or as the next argument, and blanks in it
// are kept: " +7" is quoted with its blank. A missing value is reported as empty quotes.
inline std::string pixelsNeeded(const std::string& text) {
  return "Option --max-pixels needs a whole number of pixels (0 for no limit), not \"" + text + "\"";
}

// Takes no text because the message does not quote the value: "adobe.icc" and a missing value get
// the same words.
inline std::string profileValueNeeded() {
  return "--input-profile takes \"embedded\" (each photo's own ICC profile); a colour space file is given with -i";
}

// The value is quoted whole, so "16bit" is refused as it stands and not read as 16 with something
// left over.
inline std::string depthNeeded(const std::string& text) {
  return "Option --depth takes 8 or 16, not \"" + text + "\"";
}

// Here too the whole value counts: "10" is refused, not taken as level 1 with a digit to spare.
inline std::string pngLevelNeeded(const std::string& text) {
  return "Option --png-level takes a level from 0 to 9, not \"" + text + "\"";
}

// The message names the words in lower case, but the case of the value does not matter: "NONE" is
// accepted.
inline std::string pngFilterNeeded(const std::string& text) {
  return "Option --png-filter takes adaptive or none, not \"" + text + "\"";
}

// A blank is enough to spoil a word: "skip " is refused and quoted with its blank, so the reader
// can see why.
inline std::string ifExistsNeeded(const std::string& text) {
  return "Option --if-exists takes overwrite, skip or unique, not \"" + text + "\"";
}

// The table is built at the first call and lives until the program ends, so references to its rows
// stay valid. Being inline, the function shares one table among the source files that include it.
// The designated initializers have to follow the field order of ArgumentCase: name, args, change,
// warnings, fault, screen. Each row starts again from the defaults, so rows do not depend on one
// another, but the order of arguments inside a row often is the very thing tested.
inline const std::vector<ArgumentCase>& argumentCases() {
  static const std::vector<ArgumentCase> cases = {
      {.name = "NoOptions", .args = {}},
      {.name = "FilesAndOptionsMixed",
       .args = {"a.jpg", "-v1", "b.tif", "-q50", "c"},
       .change =
           [](RunOptions& o) {
             // File names keep their order and may stand between options: "c" is still a file
             // after "-q50".
             o.fileArgs = {"a.jpg", "b.tif", "c"};
             // The number is part of the option's own argument, so "b.tif" after "-v1" is a file
             // and not a value.
             o.verbosity = 1;
             // 50 lies within 1-100, so it survives the range test made after all arguments and
             // raises no warning.
             o.jpegQuality = 50;
           }},
      // Output format: no range test while parsing.
      {.name = "FormatBmp", .args = {"-a1"}, .change = [](RunOptions& o) { o.outputFormat = 1; }},
      {.name = "FormatUpperCaseLetter", .args = {"-A2"}, .change = [](RunOptions& o) { o.outputFormat = 2; }},
      {.name = "FormatOutOfRangeKept", .args = {"-a7"}, .change = [](RunOptions& o) { o.outputFormat = 7; }},
      // Smoothing only through "bs".
      {.name = "Smoothing", .args = {"-bs5"}, .change = [](RunOptions& o) { o.smoothing = 5; }},
      {.name = "SmoothingUpperCase", .args = {"-BS12"}, .change = [](RunOptions& o) { o.smoothing = 12; }},
      {.name = "BWithoutSIgnored", .args = {"-b5"}},
      // -d and -e ignore the rest of the argument.
      {.name = "ItrcFlagAcceptedWithoutEffect", .args = {"-dx"}},
      {.name = "TimeTransfer", .args = {"-E0"}, .change = [](RunOptions& o) { o.transferTime = 1; }},
      // Suffix.
      {.name = "Suffix", .args = {"-fX"}, .change = [](RunOptions& o) { o.outputSuffix = "X"; }},
      {.name = "EmptySuffixRestoresDefault", .args = {"-fX", "-f"}},
      {.name = "SuffixKeepsCommas", .args = {"-f_1,5"}, .change = [](RunOptions& o) { o.outputSuffix = "_1,5"; }},
      // Brightness.
      {.name = "GammaComma", .args = {"-g1,2"}, .change = [](RunOptions& o) { setAll(o.gammaFactor, 1.2); }},
      {.name = "GammaPeriod", .args = {"-g1.2"}, .change = [](RunOptions& o) { setAll(o.gammaFactor, 1.2); }},
      {.name = "GammaMidOnly", .args = {"-gm0,8"}, .change = [](RunOptions& o) { o.gammaFactor[1] = 0.8; }},
      {.name = "GammaShadowsHighlightsAnyCase",
       .args = {"-GL0.5", "-gH2"},
       .change =
           [](RunOptions& o) {
             // "L" picks the first factor and "H" the third, in either case, and the number
             // follows the letter directly.
             o.gammaFactor[0] = 0.5;
             // The middle factor is not mentioned, so it has to keep its default: setting one
             // factor must not touch its neighbours.
             o.gammaFactor[2] = 2.0;
           }},
      {.name = "GammaLaterOverrides",
       .args = {"-g1.5", "-gm0.7"},
       .change =
           [](RunOptions& o) {
             // Arguments act from left to right. "-g1.5" sets all three factors and "-gm0.7" then
             // replaces the middle one, which leaves 1.5, 0.7, 1.5. The next row turns the order
             // round, and there "-g1.5" overwrites the 0.7.
             setAll(o.gammaFactor, 1.5);
             // Must come after setAll, which would overwrite it, just as the arguments themselves
             // are ordered.
             o.gammaFactor[1] = 0.7;
           }},
      {.name = "GammaAllOverridesOne",
       .args = {"-gm0.7", "-g1.5"},
       .change = [](RunOptions& o) { setAll(o.gammaFactor, 1.5); }},
      {.name = "GammaLeadingBlanks", .args = {"-gl  0.75x"}, .change = [](RunOptions& o) { o.gammaFactor[0] = 0.75; }},
      // Outside the usage screen's ranges: used as given, with a warning.
      {.name = "GammaOutOfRangeWarns",
       .args = {"-gm0,25", "-g2.5"},
       .change = [](RunOptions& o) { setAll(o.gammaFactor, 2.5); },
       .warnings = {outside("-gm0,25", "0.5-2.0"), outside("-g2.5", "0.5-2.0")}},
      {.name = "GammaRangeEdgesSilent",
       .args = {"-gl0.5", "-gh2"},
       .change =
           [](RunOptions& o) {
             // Both ends belong to the range 0.5-2.0, so the row lists no warnings. A test with <
             // in place of <= would show up here.
             o.gammaFactor[0] = 0.5;
             o.gammaFactor[2] = 2.0;
           }},
      {.name = "SaturationOutOfRangeWarns",
       .args = {"-sb0.05", "-sr3.5"},
       .change =
           [](RunOptions& o) {
             // The value is stored as typed, not moved to the nearest limit: 0.05 stays 0.05
             // although the range starts at 0.1.
             o.saturationFactor[2] = 0.05;
             // The red factor has the lower index but comes second among the arguments, and the
             // expected warnings follow the arguments.
             o.saturationFactor[0] = 3.5;
           },
       .warnings = {outside("-sb0.05", "0.1-3.0"), outside("-sr3.5", "0.1-3.0")}},
      {.name = "PushOutOfRangeWarns",
       .args = {"-pp9"},
       .change = [](RunOptions& o) { o.pushFactor = 512.0; },
       .warnings = {outside("-pp9", "0.0-8.0")}},
      // Saturation.
      {.name = "Saturation", .args = {"-s0,5"}, .change = [](RunOptions& o) { setAll(o.saturationFactor, 0.5); }},
      {.name = "SaturationChannels",
       .args = {"-sr1.25", "-SG0,75", "-sB2"},
       .change =
           [](RunOptions& o) {
             // Three arguments set one channel each and none resets the others, so all three
             // values are present at the end.
             o.saturationFactor[0] = 1.25;
             // A decimal comma is read as a period here, so "-SG0,75" gives 0.75. Push processing
             // does not do this: "-pp1,5" stops at the comma and gives 2 to the power of 1, which
             // is 2.0.
             o.saturationFactor[1] = 0.75;
             o.saturationFactor[2] = 2.0;
           }},
      {.name = "SaturationExponent",
       .args = {"-s1e-1"},
       .change = [](RunOptions& o) { setAll(o.saturationFactor, 0.1); }},
      // Parameter files: the text as given.
      {.name = "ParameterFiles",
       .args = {"-iIn Config.txt", "-O/tmp/out,1.txt"},
       .change =
           [](RunOptions& o) {
             // The name runs to the end of the argument, blank included, so it needs no quoting
             // beyond what the shell asks for.
             o.inParamFile = "In Config.txt";
             // The comma in the name stays a comma. Replacing it, as is done for numbers like
             // "-g1,2", would point to another file.
             o.outParamFile = "/tmp/out,1.txt";
           }},
      // Push processing: 2 to the power of the number, commas not replaced.
      {.name = "PushCommaStopsNumber", .args = {"-pp1,5"}, .change = [](RunOptions& o) { o.pushFactor = 2.0; }},
      {.name = "PushZeroIsOne", .args = {"-pp0"}, .change = [](RunOptions& o) { o.pushFactor = 1.0; }},
      {.name = "PushNegativeUpperCase",
       .args = {"-PP-1"},
       .change = [](RunOptions& o) { o.pushFactor = 0.5; },
       .warnings = {outside("-PP-1", "0.0-8.0")}},
      {.name = "PushThreeStops", .args = {"-pp3"}, .change = [](RunOptions& o) { o.pushFactor = 8.0; }},
      // Test mode needs all three numbers.
      {.name = "TripleStartsTestMode",
       .args = {"-p300,0,0"},
       .change =
           [](RunOptions& o) {
             // It takes three numbers separated by commas to switch the test mode on. "-p10,20"
             // and "-p1;2;3" leave the options at their defaults and raise neither a warning nor a
             // fault.
             o.pixelTestMode = 1;
             // 300 is kept although it exceeds a byte, so the parser does not limit the channels.
             // The two zeros are not set here, which means that the row counts on 0 being the
             // default of inG and inB.
             o.inR = 300;
           }},
      {.name = "TripleNegativeAndBlanks",
       .args = {"-P-1, 256,\t7"},
       .change =
           [](RunOptions& o) {
             o.pixelTestMode = 1;
             // The minus sign right after "P" belongs to the number, so negative values pass
             // through as well.
             o.inR = -1;
             // The blank before 256 is skipped, and the value, one above the largest byte, is not
             // wrapped to 0.
             o.inG = 256;
             // A tab before a number is skipped like a blank.
             o.inB = 7;
           }},
      {.name = "TwoNumbersIgnored", .args = {"-p10,20"}},
      {.name = "SemicolonsIgnored", .args = {"-p1;2;3"}},
      {.name = "LaterTripleWins",
       .args = {"-p1,2,3", "-p4,5,6x", "-p9,9"},
       .change =
           [](RunOptions& o) {
             // The second triple replaces the first. The third argument, "-p9,9", has only two
             // numbers, so it neither changes the values nor switches the test mode off again.
             o.pixelTestMode = 1;
             o.inR = 4;
             o.inG = 5;
             // What follows the last number is dropped, so "6x" gives 6.
             o.inB = 6;
           }},
      // Quality: reset to 0 outside 0..100 after all arguments; outside 1..100
      // it is ignored with a warning.
      {.name = "QualityZero", .args = {"-q0"}, .warnings = {"Warning: -q0 is outside the range 1-100 and is ignored"}},
      {.name = "QualityNegative",
       .args = {"-q-5"},
       .warnings = {"Warning: -q-5 is outside the range 1-100 and is ignored"}},
      {.name = "QualityTooHigh",
       .args = {"-q150"},
       .warnings = {"Warning: -q150 is outside the range 1-100 and is ignored"}},
      {.name = "QualityOne", .args = {"-q1"}, .change = [](RunOptions& o) { o.jpegQuality = 1; }},
      {.name = "QualityHundred", .args = {"-q100"}, .change = [](RunOptions& o) { o.jpegQuality = 100; }},
      {.name = "QualityRangeTestedAfterAll",
       .args = {"-q150", "-q80"},
       .change = [](RunOptions& o) { o.jpegQuality = 80; },
       .warnings = {"Warning: -q150 is outside the range 1-100 and is ignored"}},
      {.name = "QualityLeadingBlanksAndSign",
       .args = {"-q +42abc"},
       .change = [](RunOptions& o) { o.jpegQuality = 42; }},
      // Verbosity, with atoi's results for text and out-of-range numbers.
      {.name = "Verbosity", .args = {"-v7"}, .change = [](RunOptions& o) { o.verbosity = 7; }},
      {.name = "VerbosityUpperCase",
       .args = {"-V12"},
       .change = [](RunOptions& o) { o.verbosity = 12; },
       .warnings = {outside("-V12", "0-7")}},
      // 99999999999 = 23 * 2^32 + 1215752191: the low 32 bits of the long.
      {.name = "VerbosityWrapsLikeAtoi",
       .args = {"-v99999999999"},
       .change = [](RunOptions& o) { o.verbosity = 1215752191; },
       .warnings = {outside("-v99999999999", "0-7")}},
      // Beyond the range of long, strtol saturates to LONG_MAX, whose low 32 bits are all ones.
      {.name = "VerbositySaturatesLikeAtoi",
       .args = {"-v99999999999999999999999"},
       .change = [](RunOptions& o) { o.verbosity = -1; },
       .warnings = {outside("-v99999999999999999999999", "0-7")}},
      // Pixel limit: its value in the next argument, whatever that looks
      // like, or after "=".
      {.name = "MaxPixels",
       .args = {"--max-pixels", "1000", "a.jpg"},
       .change =
           [](RunOptions& o) {
             // The option uses up exactly one further argument. The largest number accepted is
             // 18446744073709551615, which is 2^64 - 1; one more is a fault and does not wrap
             // round to 0, which would mean no limit.
             o.maxPixels = 1000;
             // "1000" must not turn up here: a value that was used is not a file name as well.
             o.fileArgs = {"a.jpg"};
           }},
      {.name = "MaxPixelsZeroAfterEquals", .args = {"--max-pixels=0"}, .change = [](RunOptions& o) { o.maxPixels = 0; }},
      {.name = "MaxPixelsLargestNumber",
       .args = {"--max-pixels=18446744073709551615"},
       .change = [](RunOptions& o) { o.maxPixels = 18446744073709551615u; }},
      {.name = "MaxPixelsLaterWins",
       .args = {"--max-pixels", "7", "--max-pixels=0", "--max-pixels", "12"},
       .change = [](RunOptions& o) { o.maxPixels = 12; }},
      // Each photo's own profile.
      {.name = "InputProfileEmbedded",
       .args = {"--input-profile=embedded", "a.jpg"},
       .change =
           [](RunOptions& o) {
             // "embedded" is the one value these rows accept. Anything else is refused during the
             // parse, so the flag cannot be set by a mistyped word.
             o.ownInputProfiles = true;
             // With "=" the value is inside the argument, so the next one is an ordinary file. In
             // the row after this, the next argument is the value and no file is left.
             o.fileArgs = {"a.jpg"};
           }},
      {.name = "InputProfileEmbeddedAsNextArgument",
       .args = {"--input-profile", "embedded"},
       .change = [](RunOptions& o) { o.ownInputProfiles = true; }},
      {.name = "InputProfileOtherValue", .args = {"--input-profile=adobe.icc"}, .fault = profileValueNeeded()},
      {.name = "InputProfileWithoutValue", .args = {"--input-profile"}, .fault = profileValueNeeded()},
      {.name = "MaxPixelsAfterEndOfOptionsIsAFile",
       .args = {"--", "--max-pixels", "5"},
       .change = [](RunOptions& o) { o.fileArgs = {"--max-pixels", "5"}; }},
      {.name = "MaxPixelsValueIsNeverAnOption",
       .args = {"--max-pixels", "-v1"},
       .fault = pixelsNeeded("-v1")},
      {.name = "MaxPixelsValueIsNeverAPattern", .args = {"--max-pixels", "1?"}, .fault = pixelsNeeded("1?")},
      {.name = "MaxPixelsValueIsNeverTheEndOfOptions",
       .args = {"--max-pixels", "--", "a.jpg"},
       .fault = pixelsNeeded("--")},
      {.name = "MaxPixelsLetters", .args = {"--max-pixels", "many"}, .fault = pixelsNeeded("many")},
      {.name = "MaxPixelsNegative", .args = {"--max-pixels=-5"}, .fault = pixelsNeeded("-5")},
      {.name = "MaxPixelsFraction", .args = {"--max-pixels", "1.5"}, .fault = pixelsNeeded("1.5")},
      {.name = "MaxPixelsBlankAndSign", .args = {"--max-pixels= +7"}, .fault = pixelsNeeded(" +7")},
      {.name = "MaxPixelsTooLarge",
       .args = {"--max-pixels=18446744073709551616"},
       .fault = pixelsNeeded("18446744073709551616")},
      {.name = "MaxPixelsWithoutValue", .args = {"a.jpg", "--max-pixels"}, .fault = pixelsNeeded("")},
      {.name = "MaxPixelsFaultAfterWarningsBeforeScreens",
       .args = {"-x", "-g9", "--max-pixels=many", "-?"},
       .warnings = {"ignoring unknown option -x", outside("-g9", "0.5-2.0")},
       .fault = pixelsNeeded("many")},
      // Output folder: its value in the next argument, whatever that looks
      // like, or after "="; never looked at here.
      {.name = "OutputFolder",
       .args = {"--output-folder", "/media/archive", "a.jpg"},
       .change =
           [](RunOptions& o) {
             // On its own, an absolute path such as "/home/me/a.jpg" counts as a file. As this
             // option's value it goes to outputFolder and must not appear in fileArgs.
             o.outputFolder = "/media/archive";
             o.fileArgs = {"a.jpg"};
           }},
      {.name = "OutputFolderAfterEquals",
       .args = {"a.jpg", "--output-folder=out put/"},
       .change =
           [](RunOptions& o) {
             // The blank and the closing slash stay, as the text after "=" is stored unaltered.
             // Only an empty or missing name is a fault.
             o.outputFolder = "out put/";
             // A file name does not end the options, so one that comes later is still read. "--"
             // does end them: after it, "--output-folder=x" is itself a file.
             o.fileArgs = {"a.jpg"};
           }},
      {.name = "OutputFolderValueIsNeverAnOption",
       .args = {"--output-folder", "-v1"},
       .change = [](RunOptions& o) { o.outputFolder = "-v1"; }},
      {.name = "OutputFolderLaterWins",
       .args = {"--output-folder=a", "--output-folder", "b"},
       .change = [](RunOptions& o) { o.outputFolder = "b"; }},
      {.name = "OutputFolderAfterEndOfOptionsIsAFile",
       .args = {"--", "--output-folder=x"},
       .change = [](RunOptions& o) { o.fileArgs = {"--output-folder=x"}; }},
      {.name = "OutputFolderEmpty",
       .args = {"--output-folder=", "a.jpg"},
       .fault = "--output-folder needs the name of a folder"},
      {.name = "OutputFolderWithoutValue",
       .args = {"a.jpg", "--output-folder"},
       .fault = "--output-folder needs the name of a folder"},
      // What an existing output gets: one of three words, in any case.
      {.name = "IfExistsSkip",
       .args = {"--if-exists=skip"},
       .change = [](RunOptions& o) { o.ifOutputExists = IfOutputExists::Skip; }},
      {.name = "IfExistsUniqueNextArgument",
       .args = {"--if-exists", "unique", "a.jpg"},
       .change =
           [](RunOptions& o) {
             // The row after this gives "Unique" and then "OVERWRITE" and has no change, so it
             // relies both on the later word winning and on overwriting being the default.
             o.ifOutputExists = IfOutputExists::Unique;
             // The word "unique" was used up as the value, which leaves one file.
             o.fileArgs = {"a.jpg"};
           }},
      {.name = "IfExistsAnyCaseLaterWins",
       .args = {"--if-exists=Unique", "--if-exists=OVERWRITE"}},
      {.name = "IfExistsUnknownWord", .args = {"--if-exists=replace"}, .fault = ifExistsNeeded("replace")},
      {.name = "IfExistsWordWithBlank", .args = {"--if-exists", "skip "}, .fault = ifExistsNeeded("skip ")},
      {.name = "IfExistsWithoutValue", .args = {"a.jpg", "--if-exists"}, .fault = ifExistsNeeded("")},
      {.name = "IfExistsFaultAfterWarnings",
       .args = {"-x", "--if-exists=no", "-?"},
       .warnings = {"ignoring unknown option -x"},
       .fault = ifExistsNeeded("no")},
      // Bits per channel of TIFF outputs: 8 or 16, nothing else.
      {.name = "DepthSixteenAfterEquals", .args = {"--depth=16"}, .change = [](RunOptions& o) { o.outputDepth = 16; }},
      {.name = "DepthEightNextArgument",
       .args = {"--depth", "8", "a.tif"},
       .change =
           [](RunOptions& o) {
             // The value is set explicitly, so the row holds whatever the default depth is. "12"
             // and "16bit" are faults, not rounded or cut to a depth that is allowed.
             o.outputDepth = 8;
             // "8" was taken as the value, so only the name after it is a file.
             o.fileArgs = {"a.tif"};
           }},
      {.name = "DepthLaterWins", .args = {"--depth=8", "--depth", "16"}, .change = [](RunOptions& o) { o.outputDepth = 16; }},
      {.name = "DepthOtherNumber", .args = {"--depth=12"}, .fault = depthNeeded("12")},
      {.name = "DepthWithUnit", .args = {"--depth", "16bit"}, .fault = depthNeeded("16bit")},
      {.name = "DepthWithoutValue", .args = {"a.tif", "--depth"}, .fault = depthNeeded("")},
      // PNG outputs' deflate level (one digit) and row filters.
      {.name = "PngLevelNineNextArgument", .args = {"--png-level", "9"}, .change = [](RunOptions& o) { o.pngLevel = 9; }},
      {.name = "PngLevelZeroAfterEquals", .args = {"--png-level=0"}, .change = [](RunOptions& o) { o.pngLevel = 0; }},
      {.name = "PngLevelTen", .args = {"--png-level=10"}, .fault = pngLevelNeeded("10")},
      {.name = "PngLevelWithoutValue", .args = {"--png-level"}, .fault = pngLevelNeeded("")},
      {.name = "PngFilterNone", .args = {"--png-filter", "NONE"}, .change = [](RunOptions& o) { o.pngFilters = false; }},
      {.name = "PngFilterLaterWins",
       .args = {"--png-filter=none", "--png-filter=adaptive"},
       .change = [](RunOptions& o) { o.pngFilters = true; }},
      {.name = "PngFilterOtherWord", .args = {"--png-filter=paeth"}, .fault = pngFilterNeeded("paeth")},
      // Ignored and unknown options.
      {.name = "CreditWithoutSIgnored", .args = {"-credit", "-creditsx"}},
      {.name = "UnknownOption", .args = {"-x"}, .warnings = {"ignoring unknown option -x"}},
      {.name = "LoneDash", .args = {"-"}, .warnings = {"ignoring unknown option -"}},
      {.name = "LoneSlash", .args = {"/"}, .warnings = {"ignoring unknown option /"}},
      {.name = "UnknownThenKnown",
       .args = {"-Zap", "-v0", "--helpme"},
       .change = [](RunOptions& o) { o.verbosity = 0; },
       .warnings = {"ignoring unknown option -Zap", "ignoring unknown option --helpme"}},
      // Slash-prefixed options; absolute paths are files.
      {.name = "SlashOption",
       .args = {"/v5", "/Q90"},
       .change =
           [](RunOptions& o) {
             // A slash can start an option as a dash does. The rows after this hold the other
             // side: "/home/me/a.jpg" and "/tmp" stay files and raise no warning, while a lone "/"
             // is reported as an unknown option.
             o.verbosity = 5;
             // Upper and lower case are alike after a slash too.
             o.jpegQuality = 90;
           }},
      {.name = "AbsolutePathIsFile",
       .args = {"/home/me/a.jpg"},
       .change = [](RunOptions& o) { o.fileArgs = {"/home/me/a.jpg"}; }},
      {.name = "ExistingRootEntryIsFile", .args = {"/tmp"}, .change = [](RunOptions& o) { o.fileArgs = {"/tmp"}; }},
      {.name = "EmptyArgumentIsFile", .args = {""}, .change = [](RunOptions& o) { o.fileArgs = {""}; }},
      // A value that is not a number where one is expected is a fault: the
      // option and its text named.
      {.name = "GammaLetters", .args = {"-gabc"}, .fault = notANumber("-gabc", "abc")},
      {.name = "GammaLettersBeforeDigits", .args = {"-gx1"}, .fault = notANumber("-gx1", "x1")},
      {.name = "GammaOneEmpty", .args = {"-gm"}, .fault = notANumber("-gm", "")},
      {.name = "GammaCommaAlone", .args = {"-gh,"}, .fault = notANumber("-gh,", ",")},
      {.name = "GammaNaN", .args = {"-gnan"}, .fault = notANumber("-gnan", "nan")},
      {.name = "GammaInfinite", .args = {"-gl1e999"}, .fault = notANumber("-gl1e999", "1e999")},
      {.name = "SaturationEmpty", .args = {"-s"}, .fault = notANumber("-s", "")},
      {.name = "SaturationInfinity", .args = {"-sgINF"}, .fault = notANumber("-sgINF", "INF")},
      {.name = "PushEmpty", .args = {"-pp"}, .fault = notANumber("-pp", "")},
      {.name = "PushLetters", .args = {"-PPx"}, .fault = notANumber("-PPx", "x")},
      {.name = "QualityEmpty", .args = {"-q"}, .fault = notANumber("-q", "")},
      {.name = "QualityLetters", .args = {"-qhigh"}, .fault = notANumber("-qhigh", "high")},
      {.name = "VerbosityPrefixOfVersion", .args = {"-vers"}, .fault = notANumber("-vers", "ers")},
      {.name = "FormatEmpty", .args = {"-a2", "-a"}, .fault = notANumber("-a", "")},
      {.name = "SmoothingLetters", .args = {"-bsx"}, .fault = notANumber("-bsx", "x")},
      // The first fault ends the parse: later options are never read.
      {.name = "BeforeLaterScreens",
       .args = {"a.jpg", "-g1,5x", "-q?", "-?"},
       .fault = notANumber("-q?", "?")},
      {.name = "FilesFromWithoutName",
       .args = {"a.jpg", "--files-from"},
       .fault = "--files-from needs the name of a file list (- for standard input)"},
      {.name = "FilesFromWithEmptyName",
       .args = {"--files-from=", "a.jpg"},
       .fault = "--files-from needs the name of a file list (- for standard input)"},
      // Screens: the first one ends the parse.
      {.name = "Question", .args = {"-?"}, .screen = Screen::Usage},
      {.name = "SlashQuestion", .args = {"/?"}, .screen = Screen::Usage},
      {.name = "LongHelp", .args = {"--help"}, .screen = Screen::Usage},
      {.name = "StopsAtUsage",
       .args = {"-x", "-?", "-y", "-version"},
       .warnings = {"ignoring unknown option -x"},
       .screen = Screen::Usage},
      {.name = "Version", .args = {"-version"}, .screen = Screen::Version},
      {.name = "VersionUpperCase", .args = {"-VERSION"}, .screen = Screen::Version},
      {.name = "VersionMixedCase", .args = {"-Version", "-?"}, .screen = Screen::Version},
      {.name = "SlashVersion", .args = {"/version"}, .screen = Screen::Version},
      {.name = "LongVersion", .args = {"--version"}, .screen = Screen::Version},
      {.name = "Credits", .args = {"-credits"}, .screen = Screen::Credits},
      {.name = "CreditsUpperCase", .args = {"a.jpg", "-CREDITS"}, .screen = Screen::Credits},
      {.name = "ScreenBeforeLaterFaults", .args = {"-g3", "--version", "-gx"},
       .warnings = {outside("-g3", "0.5-2.0")},
       .screen = Screen::Version},
  };
  // No row has both a fault and a screen, because whichever comes first ends the parse. In "-g3
  // --version -gx" the warning for "-g3" is kept, the version screen ends the parse and "-gx" is
  // never reported; in "-g1,5x -q? -?" the fault of "-q?" comes first and no usage screen follows.
  // A new row that combines the two has to name only the earlier one.
  return cases;
}

}  // namespace argument_cases
