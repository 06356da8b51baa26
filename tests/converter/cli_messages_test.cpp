// SPDX-License-Identifier: Apache-2.0
// Console conventions: message classes, fatal errors and the engine's messages.
#include <gtest/gtest.h>

#include <string>

#include "cli.h"

namespace {

// Checks what the console prints, how the engine's messages reach the user, and how run options
// are copied into settings. The console tests capture the standard streams around each call and
// compare the exact text, once with a sink in place of the streams. The engine tests follow a
// fatal error from the handler, which throws it, to tinctoraMain, which prints it and returns -1.
// The last two tests fill a RunOptions and look for the same values in the settings made from it.
TEST(ConsoleTest, MessagePrintsWhenMaskSharesABitWithVerbosity) {
  // Verbosity is a set of bits, not a level: 8 shows MSG_JPEGINFO while 7 does not, and 5 hides
  // MSG_PROGRESS although 3 shows it. With -1 every bit is set, so any class prints. A mask of two
  // classes needs only one of them to match.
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
    // message puts a line break before its text, and a hidden message leaves out that break too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed ? "\ntext" : "")
        << "verbosity " << c.verbosity << ", mask " << c.mask;
  }
}

// Unlike message, progress adds no line break of its own, so the caller's text has to bring it.
TEST(ConsoleTest, ProgressIsShownWithItsBitOnly) {
  for (const int verbosity : {0, 1, 2, 3}) {
    testing::internal::CaptureStdout();
    Console(verbosity).progress("\nProcessing..");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), (verbosity & MSG_PROGRESS) ? "\nProcessing.." : "")
        << "verbosity " << verbosity;
  }
}

TEST(ConsoleTest, FailWritesErrorAndReturnsStatusMinusOne) {
  testing::internal::CaptureStderr();
  // fail only prints and returns -1; it does not end the process, so a caller has to pass the
  // status on.
  const int status = Console(3).fail("Can't open input file: a b.jpg");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: \n\nCan't open input file: a b.jpg\n\n");
  EXPECT_EQ(status, -1);
}

// skipFile prints as fail does and hands back the outcome of the file given
// up, its file and reason as given.
TEST(ConsoleTest, SkipFileWritesErrorAndReturnsTheSkippedOutcome) {
  testing::internal::CaptureStderr();
  // Verbosity 0 hides every message class, yet the error is still printed: errors do not depend on
  // the verbosity.
  const FileOutcome outcome = Console(0).skipFile("Can't open output file: b.tif", "b.tif", "the disk is full");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: \n\nCan't open output file: b.tif\n\n");
  EXPECT_EQ(outcome.result, FileResult::Skipped);
  EXPECT_EQ(outcome.summary(), "b.tif: the disk is full");
}

// A console with a sink gives it exactly the text it would have printed,
// each stream apart, and prints nothing itself.
TEST(ConsoleTest, SinkGetsTheTextTheStreamsWouldHave) {
  // Both overrides append, because the text of one stream arrives over several calls and the test
  // compares the whole of it. Copying at once also means that the views need not outlive the call.
  struct Recorder : ConsoleSink {
    std::string outText, errText;
    void out(std::string_view text) override { outText += text; }
    void err(std::string_view text) override { errText += text; }
  };
  // Declared before the console that holds its address, so it is destroyed after it.
  Recorder sink;
  const Console console(3, &sink);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  console.message(MSG_FILES, "shown");
  // The verbosity filter applies before the sink: 3 lacks the MSG_DIAG bit, so this text must not
  // reach outText.
  console.message(MSG_DIAG, "hidden");
  console.progress("\nProcessing..");
  EXPECT_EQ(console.skipFile("bad file").result, FileResult::Skipped);
  EXPECT_EQ(console.fail("worse"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sink.outText, "\nshown\nProcessing..");
  EXPECT_EQ(sink.errText, "Error: \n\nbad file\n\nError: \n\nworse\n\n");
}

TEST(EngineMessagesTest, TextGoesToStdoutAsGivenAndFatalErrorsEndTheRun) {
  EngineMessageHandler& handler = consoleEngineMessages();
  testing::internal::CaptureStdout();
  // The "%s" shows that the text is not used as a format string, and the NUL that it is written by
  // length: all 11 bytes have to come out, the "x" after the NUL included.
  handler.write(std::string_view("dump 1%s\n\0x", 11));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("dump 1%s\n\0x", 11));

  // A fatal error leaves the engine with its message; the run reports it
  // where it sets the engine up.
  testing::internal::CaptureStderr();
  // Stays empty if fatal returns without throwing, which makes the last comparison fail.
  std::string message;
  try {
    handler.fatal("Cannot open color space file: x.txt");
  } catch (const EngineFatalError& fatal) {
    message = fatal.message;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(message, "Cannot open color space file: x.txt");
}

// The engine's fatal error ends the whole program with its text and -1, as
// it always has: an input space file that is not there.
TEST(EngineMessagesTest, FatalErrorOfTheSetUpEndsTheRun) {
  const std::string missing = "/nonexistent-tinctora-folder/space.txt";
  // The strings own the characters that argv points to, so this vector must not change or go away
  // before tinctoraMain returns.
  std::vector<std::string> words = {"tinctora", "-i" + missing, "a.jpg"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = tinctoraMain(static_cast<int>(argv.size()), argv.data(), false);
  // The text is dropped, but the call is needed to end the capture and give standard output back.
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, -1);
  // rfind with position 0 can only match at the very start, so this checks the prefix. Of the
  // engine's own wording only the path is checked.
  EXPECT_EQ(err.rfind("Error: \n\n", 0), 0u) << err;
  EXPECT_NE(err.find(missing), std::string::npos) << err;
}

TEST(EngineSettingsTest, CarriesEveryFieldSetUpReads) {
  RunOptions o;
  o.inParamFile = "in.txt";
  o.outParamFile = "out.txt";
  // Every factor is different, so a swapped index or a mix-up of the two arrays would show. All
  // are exact binary fractions, which allows comparing with EXPECT_EQ.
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
  // Set as a number here and expected as a true flag in the settings.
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
