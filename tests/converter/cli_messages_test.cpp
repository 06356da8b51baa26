// SPDX-License-Identifier: Apache-2.0
// Console conventions: message classes, fatal errors and the engine's messages.
#include <gtest/gtest.h>

#include <string>

#include "cli.h"

namespace {

TEST(ConsoleTest, MessagePrintsWhenMaskSharesABitWithVerbosity) {
  struct {
    int verbosity;
    int mask;
    bool printed;
  } cases[] = {
      {3, MSG_FILES, true},   {3, MSG_PROGRESS, true}, {3, MSG_DIAG, false},    {3, MSG_JPEGINFO, false},
      {0, MSG_FILES, false},  {4, MSG_DIAG, true},     {8, MSG_JPEGINFO, true}, {7, MSG_JPEGINFO, false},
      {-1, MSG_JPEGINFO, true}, {5, MSG_PROGRESS, false}, {2, MSG_FILES | MSG_PROGRESS, true},
  };
  for (const auto& c : cases) {
    const Console console(c.verbosity);
    testing::internal::CaptureStdout();
    console.message(c.mask, "text");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed ? "\ntext" : "")
        << "verbosity " << c.verbosity << ", mask " << c.mask;
  }
}

TEST(ConsoleTest, ProgressIsShownWithItsBitOnly) {
  for (const int verbosity : {0, 1, 2, 3}) {
    testing::internal::CaptureStdout();
    Console(verbosity).progress("\nProcessing..");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), (verbosity & MSG_PROGRESS) ? "\nProcessing.." : "")
        << "verbosity " << verbosity;
  }
}

TEST(ConsoleTest, FailWritesErrorAndRequestsStatusMinusOne) {
  testing::internal::CaptureStderr();
  int status = 0;
  try {
    Console(3).fail("Can't open input file: a b.jpg");
  } catch (const ExitRequest& exit) {
    status = exit.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: \n\nCan't open input file: a b.jpg\n\n");
  EXPECT_EQ(status, -1);
}

// A console with a sink gives it exactly the text it would have printed,
// each stream apart, and prints nothing itself.
TEST(ConsoleTest, SinkGetsTheTextTheStreamsWouldHave) {
  struct Recorder : ConsoleSink {
    std::string outText, errText;
    void out(std::string_view text) override { outText += text; }
    void err(std::string_view text) override { errText += text; }
  };
  Recorder sink;
  const Console console(3, &sink);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  console.message(MSG_FILES, "shown");
  console.message(MSG_DIAG, "hidden");
  console.progress("\nProcessing..");
  EXPECT_THROW(console.skipFile("bad file"), FileSkipped);
  EXPECT_THROW(console.fail("worse"), ExitRequest);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sink.outText, "\nshown\nProcessing..");
  EXPECT_EQ(sink.errText, "Error: \n\nbad file\n\nError: \n\nworse\n\n");
}

TEST(EngineMessagesTest, TextGoesToStdoutAsGivenAndFatalErrorsEndTheRun) {
  EngineMessageHandler& handler = consoleEngineMessages();
  testing::internal::CaptureStdout();
  handler.write(std::string_view("dump 1%s\n\0x", 11));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("dump 1%s\n\0x", 11));

  testing::internal::CaptureStderr();
  int status = 0;
  try {
    handler.fatal("Cannot open color space file: x.txt");
  } catch (const ExitRequest& exit) {
    status = exit.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: \n\nCannot open color space file: x.txt\n\n");
  EXPECT_EQ(status, -1);
}

TEST(EngineSettingsTest, CarriesEveryFieldSetUpReads) {
  RunOptions o;
  o.inParamFile = "in.txt";
  o.outParamFile = "out.txt";
  const double gamma[3] = {0.5, 0.75, 1.5};
  const double saturation[3] = {1.25, 2.0, 0.25};
  for (int i = 0; i < 3; ++i) {
    o.gammaFactor[i] = gamma[i];
    o.saturationFactor[i] = saturation[i];
  }
  o.verbosity = 13;
  const EngineSettings s = engineSettingsFromOptions(o);
  EXPECT_EQ(s.inParamFile, "in.txt");
  EXPECT_EQ(s.outParamFile, "out.txt");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.gammaFactor[i], gamma[i]);
    EXPECT_EQ(s.saturationFactor[i], saturation[i]);
  }
  EXPECT_EQ(s.verbosity, 13);
}

TEST(PipelineSettingsTest, CarriesEveryFieldTheFilesAreMadeWith) {
  RunOptions o;
  o.outputFormat = FORMAT_TIFF;
  o.jpegQuality = 77;
  o.smoothing = 40;
  o.fancyUpsampling = 0;
  o.transferTime = 1;
  o.embedProfile = true;
  o.maxPixels = 12;
  o.plainPipeline = true;
  const PipelineSettings s = pipelineSettingsFromOptions(o);
  EXPECT_EQ(s.outputFormat, FORMAT_TIFF);
  EXPECT_EQ(s.jpegQuality, 77);
  EXPECT_EQ(s.smoothing, 40);
  EXPECT_EQ(s.fancyUpsampling, 0);
  EXPECT_TRUE(s.transferTime);
  EXPECT_TRUE(s.embedProfile);
  EXPECT_EQ(s.maxPixels, 12u);
  EXPECT_TRUE(s.plainPipeline);
  EXPECT_TRUE(s.outputProfile.empty()) << "made by the run, when a file needs it";
}

}  // namespace
