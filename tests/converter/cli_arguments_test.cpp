// SPDX-License-Identifier: Apache-2.0
// The command line as the console shows it: for every case of the argument
// table, the options, then the warnings on standard error, a screen on
// standard output (status 0) or the fault as an error (status -1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argument_cases.h"
#include "cli.h"
#include "cli_test_support.h"

namespace {

using argument_cases::ArgumentCase;
using tinctora_test::parse;
using tinctora_test::readGolden;

const char* goldenOf(Screen screen) {
  switch (screen) {
    case Screen::Usage:
      return "usage.txt";
    case Screen::Version:
      return "version.txt";
    case Screen::Credits:
      return "credits.txt";
    case Screen::None:
      break;
  }
  return nullptr;
}

class CommandLineTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLineTest, PrintsWhatTheArgumentsGive) {
  const ArgumentCase& c = GetParam();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int kNone = 1000;
  const CommandLine line = commandLineOptions(c.args);
  const int status = line.exitStatus.value_or(kNone);
  const RunOptions& options = line.options;
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  std::string wantErr;
  for (const std::string& warning : c.warnings) wantErr += warning + "\n";
  if (!c.fault.empty()) wantErr += "Error: \n\n" + c.fault + "\n\n";
  EXPECT_EQ(err, wantErr);
  if (c.screen != Screen::None) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, readGolden(goldenOf(c.screen)));
  } else if (!c.fault.empty()) {
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, "");
  } else {
    EXPECT_EQ(status, kNone);
    EXPECT_EQ(out, "");
    RunOptions want;
    c.change(want);
    EXPECT_EQ(options, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineTest, testing::ValuesIn(argument_cases::argumentCases()),
                         [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

// -version says what the project's version (and so the package's) says, in
// its own form: 1.4.0 is shown as 1.40.
TEST(VersionTest, AgreesWithTheProjectVersion) {
  const std::string project = TINCTORA_PROJECT_VERSION;
  const auto firstDot = project.find('.');
  const auto secondDot = project.find('.', firstDot + 1);
  ASSERT_NE(secondDot, std::string::npos) << project;
  const std::string shown = project.substr(0, secondDot) + project.substr(secondDot + 1);
  EXPECT_EQ(screenText(Screen::Version), "\nVersion " + shown + "\n");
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

}  // namespace
