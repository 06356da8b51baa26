// SPDX-License-Identifier: Apache-2.0
// Option parsing: every option's text and the state it leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_test_support.h"

namespace {

using tinctora_test::parse;
using tinctora_test::readGolden;

// Everything that parsing may change, compared as a whole so that a case also
// catches changes to fields it does not mention.
struct Parsed {
  std::string inParamFile, outParamFile, outputSuffix = "_fixed";
  std::vector<std::string> fileArgs;
  double gamma[3] = {1.0, 1.0, 1.0};
  double saturation[3] = {1.0, 1.0, 1.0};
  int jpegQuality = 0, verbosity = 3, fancyUpsampling = 1, outputFormat = 0, transferTime = 0, smoothing = 0;
  double pushFactor = 0.0;
  int pixelTestMode = 0, inR = 0, inG = 0, inB = 0;
  std::uint64_t maxPixels = 300'000'000;
};

Parsed parsedFrom(const RunOptions& options) {
  Parsed p;
  p.inParamFile = options.inParamFile;
  p.outParamFile = options.outParamFile;
  p.outputSuffix = options.outputSuffix;
  p.fileArgs = options.fileArgs;
  for (int i = 0; i < 3; ++i) {
    p.gamma[i] = options.gammaFactor[i];
    p.saturation[i] = options.saturationFactor[i];
  }
  p.jpegQuality = options.jpegQuality;
  p.verbosity = options.verbosity;
  p.fancyUpsampling = options.fancyUpsampling;
  p.outputFormat = options.outputFormat;
  p.transferTime = options.transferTime;
  p.smoothing = options.smoothing;
  p.pushFactor = options.pushFactor;
  p.pixelTestMode = options.pixelTestMode;
  p.inR = options.inR;
  p.inG = options.inG;
  p.inB = options.inB;
  p.maxPixels = options.maxPixels;
  return p;
}

void expectSame(const Parsed& want, const Parsed& got) {
  EXPECT_EQ(want.inParamFile, got.inParamFile);
  EXPECT_EQ(want.outParamFile, got.outParamFile);
  EXPECT_EQ(want.outputSuffix, got.outputSuffix);
  EXPECT_EQ(want.fileArgs, got.fileArgs);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(want.gamma[i], got.gamma[i]) << "gammaFactor[" << i << "]";
    EXPECT_EQ(want.saturation[i], got.saturation[i]) << "saturationFactor[" << i << "]";
  }
  EXPECT_EQ(want.jpegQuality, got.jpegQuality);
  EXPECT_EQ(want.verbosity, got.verbosity);
  EXPECT_EQ(want.fancyUpsampling, got.fancyUpsampling);
  EXPECT_EQ(want.outputFormat, got.outputFormat);
  EXPECT_EQ(want.transferTime, got.transferTime);
  EXPECT_EQ(want.smoothing, got.smoothing);
  EXPECT_EQ(want.pushFactor, got.pushFactor);
  EXPECT_EQ(want.pixelTestMode, got.pixelTestMode);
  EXPECT_EQ(want.inR, got.inR);
  EXPECT_EQ(want.inG, got.inG);
  EXPECT_EQ(want.inB, got.inB);
  EXPECT_EQ(want.maxPixels, got.maxPixels);
}

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(Parsed&)> change;  // applied to the defaults
  std::string stderrText = {};
};

// Readable test names in CTest listings.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

void setAll(double (&f)[3], double v) { f[0] = f[1] = f[2] = v; }

const std::vector<ParseCase> kParseCases = {
    {"NoOptions", {}, [](Parsed&) {}},
    {"FilesAndOptionsMixed", {"a.jpg", "-v1", "b.tif", "-q50", "c"},
     [](Parsed& p) {
       p.fileArgs = {"a.jpg", "b.tif", "c"};
       p.verbosity = 1;
       p.jpegQuality = 50;
     }},
    // Output format: no range test while parsing.
    {"FormatBmp", {"-a1"}, [](Parsed& p) { p.outputFormat = 1; }},
    {"FormatUpperCaseLetter", {"-A2"}, [](Parsed& p) { p.outputFormat = 2; }},
    {"FormatOutOfRangeKept", {"-a7"}, [](Parsed& p) { p.outputFormat = 7; }},
    // Smoothing only through "bs".
    {"Smoothing", {"-bs5"}, [](Parsed& p) { p.smoothing = 5; }},
    {"SmoothingUpperCase", {"-BS12"}, [](Parsed& p) { p.smoothing = 12; }},
    {"BWithoutSIgnored", {"-b5"}, [](Parsed&) {}},
    // -d and -e ignore the rest of the argument.
    {"ItrcFlagAcceptedWithoutEffect", {"-dx"}, [](Parsed&) {}},
    {"TimeTransfer", {"-E0"}, [](Parsed& p) { p.transferTime = 1; }},
    // Suffix.
    {"Suffix", {"-fX"}, [](Parsed& p) { p.outputSuffix = "X"; }},
    {"EmptySuffixRestoresDefault", {"-fX", "-f"}, [](Parsed& p) { p.outputSuffix = "_fixed"; }},
    {"SuffixKeepsCommas", {"-f_1,5"}, [](Parsed& p) { p.outputSuffix = "_1,5"; }},
    // Brightness.
    {"GammaComma", {"-g1,2"}, [](Parsed& p) { setAll(p.gamma, 1.2); }},
    {"GammaPeriod", {"-g1.2"}, [](Parsed& p) { setAll(p.gamma, 1.2); }},
    {"GammaMidOnly", {"-gm0,8"}, [](Parsed& p) { p.gamma[1] = 0.8; }},
    {"GammaShadowsHighlightsAnyCase", {"-GL0.5", "-gH2"},
     [](Parsed& p) {
       p.gamma[0] = 0.5;
       p.gamma[2] = 2.0;
     }},
    {"GammaLaterOverrides", {"-g1.5", "-gm0.7"},
     [](Parsed& p) {
       setAll(p.gamma, 1.5);
       p.gamma[1] = 0.7;
     }},
    {"GammaAllOverridesOne", {"-gm0.7", "-g1.5"}, [](Parsed& p) { setAll(p.gamma, 1.5); }},
    {"GammaLeadingBlanks", {"-gl  0.75x"}, [](Parsed& p) { p.gamma[0] = 0.75; }},
    // Outside the usage screen's ranges: used as given, with a warning.
    {"GammaOutOfRangeWarns", {"-gm0,25", "-g2.5"},
     [](Parsed& p) { setAll(p.gamma, 2.5); },
     "Warning: -gm0,25 is outside the range 0.5-2.0 (used as given)\n"
     "Warning: -g2.5 is outside the range 0.5-2.0 (used as given)\n"},
    {"GammaRangeEdgesSilent", {"-gl0.5", "-gh2"},
     [](Parsed& p) {
       p.gamma[0] = 0.5;
       p.gamma[2] = 2.0;
     }},
    {"SaturationOutOfRangeWarns", {"-sb0.05", "-sr3.5"},
     [](Parsed& p) {
       p.saturation[2] = 0.05;
       p.saturation[0] = 3.5;
     },
     "Warning: -sb0.05 is outside the range 0.1-3.0 (used as given)\n"
     "Warning: -sr3.5 is outside the range 0.1-3.0 (used as given)\n"},
    {"PushOutOfRangeWarns", {"-pp9"}, [](Parsed& p) { p.pushFactor = 512.0; },
     "Warning: -pp9 is outside the range 0.0-8.0 (used as given)\n"},
    // Saturation.
    {"Saturation", {"-s0,5"}, [](Parsed& p) { setAll(p.saturation, 0.5); }},
    {"SaturationChannels", {"-sr1.25", "-SG0,75", "-sB2"},
     [](Parsed& p) {
       p.saturation[0] = 1.25;
       p.saturation[1] = 0.75;
       p.saturation[2] = 2.0;
     }},
    {"SaturationExponent", {"-s1e-1"}, [](Parsed& p) { setAll(p.saturation, 0.1); }},
    // Parameter files: the text as given.
    {"ParameterFiles", {"-iIn Config.txt", "-O/tmp/out,1.txt"},
     [](Parsed& p) {
       p.inParamFile = "In Config.txt";
       p.outParamFile = "/tmp/out,1.txt";
     }},
    // Push processing: 2 to the power of the number, commas not replaced.
    {"PushCommaStopsNumber", {"-pp1,5"}, [](Parsed& p) { p.pushFactor = 2.0; }},
    {"PushZeroIsOne", {"-pp0"}, [](Parsed& p) { p.pushFactor = 1.0; }},
    {"PushNegativeUpperCase", {"-PP-1"}, [](Parsed& p) { p.pushFactor = 0.5; },
     "Warning: -PP-1 is outside the range 0.0-8.0 (used as given)\n"},
    {"PushThreeStops", {"-pp3"}, [](Parsed& p) { p.pushFactor = 8.0; }},
    // Test mode needs all three numbers.
    {"TripleStartsTestMode", {"-p300,0,0"},
     [](Parsed& p) {
       p.pixelTestMode = 1;
       p.inR = 300;
     }},
    {"TripleNegativeAndBlanks", {"-P-1, 256,\t7"},
     [](Parsed& p) {
       p.pixelTestMode = 1;
       p.inR = -1;
       p.inG = 256;
       p.inB = 7;
     }},
    {"TwoNumbersIgnored", {"-p10,20"}, [](Parsed&) {}},
    {"SemicolonsIgnored", {"-p1;2;3"}, [](Parsed&) {}},
    {"LaterTripleWins", {"-p1,2,3", "-p4,5,6x", "-p9,9"},
     [](Parsed& p) {
       p.pixelTestMode = 1;
       p.inR = 4;
       p.inG = 5;
       p.inB = 6;
     }},
    // Quality: reset to 0 outside 0..100 after all arguments; outside 1..100
    // it is ignored with a warning.
    {"QualityZero", {"-q0"}, [](Parsed&) {}, "Warning: -q0 is outside the range 1-100 and is ignored\n"},
    {"QualityNegative", {"-q-5"}, [](Parsed&) {}, "Warning: -q-5 is outside the range 1-100 and is ignored\n"},
    {"QualityTooHigh", {"-q150"}, [](Parsed&) {}, "Warning: -q150 is outside the range 1-100 and is ignored\n"},
    {"QualityOne", {"-q1"}, [](Parsed& p) { p.jpegQuality = 1; }},
    {"QualityHundred", {"-q100"}, [](Parsed& p) { p.jpegQuality = 100; }},
    {"QualityRangeTestedAfterAll", {"-q150", "-q80"}, [](Parsed& p) { p.jpegQuality = 80; },
     "Warning: -q150 is outside the range 1-100 and is ignored\n"},
    {"QualityLeadingBlanksAndSign", {"-q +42abc"}, [](Parsed& p) { p.jpegQuality = 42; }},
    // Verbosity, with atoi's results for text and out-of-range numbers.
    {"Verbosity", {"-v7"}, [](Parsed& p) { p.verbosity = 7; }},
    {"VerbosityUpperCase", {"-V12"}, [](Parsed& p) { p.verbosity = 12; },
     "Warning: -V12 is outside the range 0-7 (used as given)\n"},
    // 99999999999 = 23 * 2^32 + 1215752191: the low 32 bits of the long.
    {"VerbosityWrapsLikeAtoi", {"-v99999999999"}, [](Parsed& p) { p.verbosity = 1215752191; },
     "Warning: -v99999999999 is outside the range 0-7 (used as given)\n"},
    // Beyond the range of long, strtol saturates to LONG_MAX, whose low 32 bits are all ones.
    {"VerbositySaturatesLikeAtoi", {"-v99999999999999999999999"}, [](Parsed& p) { p.verbosity = -1; },
     "Warning: -v99999999999999999999999 is outside the range 0-7 (used as given)\n"},
    // Pixel limit: its value in the next argument or after "=".
    {"MaxPixels", {"--max-pixels", "1000", "a.jpg"},
     [](Parsed& p) {
       p.maxPixels = 1000;
       p.fileArgs = {"a.jpg"};
     }},
    {"MaxPixelsZeroAfterEquals", {"--max-pixels=0"}, [](Parsed& p) { p.maxPixels = 0; }},
    {"MaxPixelsLargestNumber", {"--max-pixels=18446744073709551615"},
     [](Parsed& p) { p.maxPixels = 18446744073709551615u; }},
    // Ignored and unknown options.
    {"CreditWithoutSIgnored", {"-credit", "-creditsx"}, [](Parsed&) {}},
    {"UnknownOption", {"-x"}, [](Parsed&) {}, "ignoring unknown option -x\n"},
    {"LoneDash", {"-"}, [](Parsed&) {}, "ignoring unknown option -\n"},
    {"LoneSlash", {"/"}, [](Parsed&) {}, "ignoring unknown option /\n"},
    {"UnknownThenKnown", {"-Zap", "-v0", "--helpme"}, [](Parsed& p) { p.verbosity = 0; },
     "ignoring unknown option -Zap\nignoring unknown option --helpme\n"},
    // Slash-prefixed options; absolute paths are files.
    {"SlashOption", {"/v5", "/Q90"},
     [](Parsed& p) {
       p.verbosity = 5;
       p.jpegQuality = 90;
     }},
    {"AbsolutePathIsFile", {"/home/me/a.jpg"}, [](Parsed& p) { p.fileArgs = {"/home/me/a.jpg"}; }},
    {"ExistingRootEntryIsFile", {"/tmp"}, [](Parsed& p) { p.fileArgs = {"/tmp"}; }},
    {"EmptyArgumentIsFile", {""}, [](Parsed& p) { p.fileArgs = {""}; }},
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, LeavesExpectedOptions) {
  const ParseCase& c = GetParam();
  Parsed want;
  c.change(want);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const RunOptions options = parse(c.args);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  expectSame(want, parsedFrom(options));
  EXPECT_EQ(err, c.stderrText);
  EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(Options, ParseTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// Options that print a screen and end the run with status 0.
struct ScreenCase {
  const char* name;
  std::vector<std::string> args;
  const char* golden;
  std::string stderrText = {};
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

const std::vector<ScreenCase> kScreenCases = {
    {"Question", {"-?"}, "usage.txt"},
    {"SlashQuestion", {"/?"}, "usage.txt"},
    {"LongHelp", {"--help"}, "usage.txt"},
    {"StopsAtUsage", {"-x", "-?", "-y", "-version"}, "usage.txt", "ignoring unknown option -x\n"},
    {"Version", {"-version"}, "version.txt"},
    {"VersionUpperCase", {"-VERSION"}, "version.txt"},
    {"VersionMixedCase", {"-Version", "-?"}, "version.txt"},
    {"SlashVersion", {"/version"}, "version.txt"},
    {"LongVersion", {"--version"}, "version.txt"},
    {"Credits", {"-credits"}, "credits.txt"},
    {"CreditsUpperCase", {"a.jpg", "-CREDITS"}, "credits.txt"},
};

class ScreenTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTest, PrintsScreenAndEndsWithZero) {
  const ScreenCase& c = GetParam();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  int status = -99;
  try {
    parse(c.args);
  } catch (const ExitRequest& exit) {
    status = exit.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, readGolden(c.golden));
  EXPECT_EQ(err, c.stderrText);
}

INSTANTIATE_TEST_SUITE_P(Options, ScreenTest, testing::ValuesIn(kScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

// -version says what the project's version (and so the package's) says, in
// its own form: 1.4.0 is shown as 1.40.
TEST(VersionTest, AgreesWithTheProjectVersion) {
  const std::string project = TINCTORA_PROJECT_VERSION;
  const auto firstDot = project.find('.');
  const auto secondDot = project.find('.', firstDot + 1);
  ASSERT_NE(secondDot, std::string::npos) << project;
  const std::string shown = project.substr(0, secondDot) + project.substr(secondDot + 1);
  testing::internal::CaptureStdout();
  EXPECT_THROW(printVersion(), ExitRequest);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nVersion " + shown + "\n");
}

// A value that is not a number where one is expected ends the run before
// anything else: status -1 and the option and its text named.
struct BadValueCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;  // the message inside "Error: \n\n...\n\n"
};

void PrintTo(const BadValueCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

const std::string kMaxPixelsNeeds = "Option --max-pixels needs a whole number of pixels (0 for no limit), not ";

const std::vector<BadValueCase> kBadValueCases = {
    {"GammaLetters", {"-gabc"}, "Option -gabc needs a number, not \"abc\""},
    {"GammaLettersBeforeDigits", {"-gx1"}, "Option -gx1 needs a number, not \"x1\""},
    {"GammaOneEmpty", {"-gm"}, "Option -gm needs a number, not \"\""},
    {"GammaCommaAlone", {"-gh,"}, "Option -gh, needs a number, not \",\""},
    {"GammaNaN", {"-gnan"}, "Option -gnan needs a number, not \"nan\""},
    {"GammaInfinite", {"-gl1e999"}, "Option -gl1e999 needs a number, not \"1e999\""},
    {"SaturationEmpty", {"-s"}, "Option -s needs a number, not \"\""},
    {"SaturationInfinity", {"-sgINF"}, "Option -sgINF needs a number, not \"INF\""},
    {"PushEmpty", {"-pp"}, "Option -pp needs a number, not \"\""},
    {"PushLetters", {"-PPx"}, "Option -PPx needs a number, not \"x\""},
    {"QualityEmpty", {"-q"}, "Option -q needs a number, not \"\""},
    {"QualityLetters", {"-qhigh"}, "Option -qhigh needs a number, not \"high\""},
    {"VerbosityPrefixOfVersion", {"-vers"}, "Option -vers needs a number, not \"ers\""},
    {"FormatEmpty", {"-a2", "-a"}, "Option -a needs a number, not \"\""},
    {"SmoothingLetters", {"-bsx"}, "Option -bsx needs a number, not \"x\""},
    {"MaxPixelsLetters", {"--max-pixels", "many"}, kMaxPixelsNeeds + "\"many\""},
    {"MaxPixelsNegative", {"--max-pixels=-5"}, kMaxPixelsNeeds + "\"-5\""},
    {"MaxPixelsFraction", {"--max-pixels", "1.5"}, kMaxPixelsNeeds + "\"1.5\""},
    {"MaxPixelsBlankAndSign", {"--max-pixels= +7"}, kMaxPixelsNeeds + "\" +7\""},
    {"MaxPixelsTooLarge", {"--max-pixels=18446744073709551616"}, kMaxPixelsNeeds + "\"18446744073709551616\""},
    {"MaxPixelsWithoutValue", {"a.jpg", "--max-pixels"}, kMaxPixelsNeeds + "\"\""},
    // The first bad value ends the run: later options are never read.
    {"BeforeLaterScreens", {"a.jpg", "-g1,5x", "-q?", "-?"}, "Option -q? needs a number, not \"?\""},
};

class BadValueTest : public testing::TestWithParam<BadValueCase> {};

TEST_P(BadValueTest, IsFatalAndNamesOptionAndText) {
  const BadValueCase& c = GetParam();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  int status = 0;
  try {
    parse(c.args);
  } catch (const ExitRequest& exit) {
    status = exit.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(err, "Error: \n\n" + c.error + "\n\n");
  EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(Options, BadValueTest, testing::ValuesIn(kBadValueCases),
                         [](const testing::TestParamInfo<BadValueCase>& info) { return info.param.name; });

// A silent parse (the front end's preview) prints nothing at all: warnings
// are dropped, screens end unprinted, a bad value comes back as its text,
// file lists are not read (standard input stays untouched).
TEST(SilentArgumentsTest, PrintsNothingAndHandsFaultsBack) {
  struct Case {
    std::vector<std::string> args;
    int status;         // ExitRequest status, or 1 for none
    std::string fault;  // ArgumentError text
  };
  const Case cases[] = {
      {{"-x", "-g9", "-q500", "-v12", "--files-from", "-", "a.jpg"}, 1, ""},
      {{"-x", "-?"}, 0, ""},
      {{"-credits"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"-gm1,2", "-sx"}, 1, "Option -sx needs a number, not \"x\""},
      {{"--files-from"}, 1, "--files-from needs the name of a file list (- for standard input)"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int status = 1;
    std::string fault;
    {
      const SilentArguments silent;
      try {
        parse(c.args);
      } catch (const ExitRequest& exit) {
        status = exit.status;
      } catch (const ArgumentError& error) {
        fault = error.message;
      }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.args.front();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.args.front();
    EXPECT_EQ(status, c.status) << c.args.front();
    EXPECT_EQ(fault, c.fault) << c.args.front();
  }
  // Loud again once the scope has ended.
  testing::internal::CaptureStderr();
  parse({"-x"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ignoring unknown option -x\n");
}

TEST(ParseTest, TakesAnyNumberOfFilesAndLongTexts) {
  std::vector<std::string> args;
  for (int i = 0; i < 10000; ++i) args.push_back("img" + std::to_string(i) + ".jpg");
  const std::string longSuffix(5000, 's');
  args.push_back("-f" + longSuffix);
  const RunOptions options = parse(args);
  EXPECT_EQ(options.fileArgs.size(), 10000u);
  EXPECT_EQ(options.fileArgs.back(), "img9999.jpg");
  EXPECT_EQ(options.outputSuffix, longSuffix);
}

TEST(ReplaceCommaWithPeriodTest, ReplacesEveryComma) {
  std::string text = ",1,,2,";
  replaceCommaWithPeriod(text);
  EXPECT_EQ(text, ".1..2.");
}

}  // namespace
