// SPDX-License-Identifier: Apache-2.0
// The options library: a command line in, a value out, and nothing else
// happens (no text printed, no file list read, the process goes on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argument_cases.h"
#include "parse_arguments.h"

namespace {

using argument_cases::ArgumentCase;

class ParseArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ParseArguments, GivesOptionsWarningsFaultOrScreen) {
  const ArgumentCase& c = GetParam();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const ParsedArguments parsed = parseArguments(c.args);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(parsed.warnings, c.warnings);
  EXPECT_EQ(parsed.fault, c.fault);
  EXPECT_EQ(parsed.screen, c.screen);
  if (c.fault.empty() && c.screen == Screen::None) {
    RunOptions want;
    c.change(want);
    EXPECT_EQ(parsed.options, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, ParseArguments, testing::ValuesIn(argument_cases::argumentCases()),
                         [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

// The defaulted comparison sees every field, those added later included.
TEST(RunOptionsTest, ComparisonSeesEveryField) {
  const RunOptions defaults;
  const auto differs = [&](void (*change)(RunOptions&)) {
    RunOptions o;
    change(o);
    return !(o == defaults);
  };
  EXPECT_TRUE(differs([](RunOptions& o) { o.gammaFactor[2] = 0.5; }));
  EXPECT_TRUE(differs([](RunOptions& o) { o.saturationFactor[0] = 2.0; }));
  EXPECT_TRUE(differs([](RunOptions& o) { o.embedProfile = true; }));
  EXPECT_TRUE(differs([](RunOptions& o) { o.maxPixels = 1; }));
  EXPECT_TRUE(differs([](RunOptions& o) { o.plainPipeline = true; }));
  EXPECT_TRUE(differs([](RunOptions& o) { o.fileArgs = {"a.jpg"}; }));
  EXPECT_TRUE(differs([](RunOptions& o) { o.outputFolder = "out"; }));
  EXPECT_TRUE(differs([](RunOptions& o) { o.ifOutputExists = IfOutputExists::Unique; }));
}

// Lists are named, never read: where their names go, and --null wherever it
// stands; a missing list is no fault here.
TEST(ParseArgumentsFileLists, AreHandedBackUnread) {
  const ParsedArguments parsed =
      parseArguments({"a.jpg", "--files-from", "/no/such/list", "b.jpg", "--files-from=-", "--null", "c.jpg"});
  EXPECT_EQ(parsed.fault, "");
  EXPECT_EQ(parsed.options.fileArgs, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(parsed.fileLists, (std::vector<FileListArgument>{{1, "/no/such/list"}, {2, "-"}}));
  EXPECT_TRUE(parsed.nulSeparatedLists);
  // The value of --files-from is taken as it stands, an option's look and all.
  const ParsedArguments odd = parseArguments({"--files-from", "--max-pixels", "5"});
  EXPECT_EQ(odd.fileLists, (std::vector<FileListArgument>{{0, "--max-pixels"}}));
  EXPECT_EQ(odd.options.fileArgs, (std::vector<std::string>{"5"}));
  EXPECT_FALSE(odd.nulSeparatedLists);
}

TEST(OptionTakesNextArgument, OnlyTheOptionsWithASeparateValue) {
  for (const char* arg : {"--files-from", "--max-pixels", "--output-folder", "--if-exists", "--input-profile"})
    EXPECT_TRUE(optionTakesNextArgument(arg)) << arg;
  for (const char* arg :
       {"--files-from=x", "--max-pixels=5", "--output-folder=x", "--if-exists=skip", "--input-profile=embedded", "--null", "--", "-f", "-i", "a.jpg"})
    EXPECT_FALSE(optionTakesNextArgument(arg)) << arg;
}

TEST(PlainPipelineRequested, AnythingButNothingEmptyOrZero) {
  EXPECT_FALSE(plainPipelineRequested(nullptr));
  EXPECT_FALSE(plainPipelineRequested(""));
  EXPECT_FALSE(plainPipelineRequested("0"));
  EXPECT_TRUE(plainPipelineRequested("1"));
  EXPECT_TRUE(plainPipelineRequested("00"));
  EXPECT_TRUE(plainPipelineRequested("no"));
}

TEST(ReplaceCommaWithPeriodTest, ReplacesEveryComma) {
  std::string text = ",1,,2,";
  replaceCommaWithPeriod(text);
  EXPECT_EQ(text, ".1..2.");
}

}  // namespace
