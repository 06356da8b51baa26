// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "engine_test_support.h"

namespace {

using EngineIoTest = EngineTest;

struct GateCase {
  int mask, verbosity;
  bool printed;
};

TEST_F(EngineIoTest, MessagesPrintWhenMaskAndVerbosityShareABit) {
  const GateCase cases[] = {{MSG_PROGRESS, 3, true}, {MSG_PROGRESS, 1, false}, {MSG_DIAG, 3, false},
                            {MSG_DIAG, 4, true},     {MSG_DIAG, 7, true},      {MSG_FILES, 0, false},
                            {MSG_JPEGINFO, 8, true}, {MSG_DIAG, -1, true},     {MSG_PROGRESS | MSG_DIAG, 4, true}};
  for (const GateCase& c : cases) {
    engineMsg(c.mask, c.verbosity, "text");
    EXPECT_EQ(takeOutput(), c.printed ? "\ntext" : "") << c.mask << " at " << c.verbosity;
  }
}

TEST_F(EngineIoTest, FormatsTextOfAnyLength) {
  const std::string name(5000, 'n');
  EXPECT_EQ(formatText("Reading parameter file: %s\n", name.c_str()), "Reading parameter file: " + name + "\n");
  EXPECT_EQ(formatText("%s", ""), "");
  EXPECT_EQ(formatText("%0.5lf|%.4lf|%.3lf|%f|%d", 1.0 / 3, -0.5, 2.0, 0.1, -7), "0.33333|-0.5000|2.000|0.100000|-7");
}

TEST_F(EngineIoTest, HandlerCanBeSwappedAndRestored) {
  RecordingHandler inner;
  EngineMessageHandler* previous = setEngineMessageHandler(&inner);
  engineWrite("to inner");
  EXPECT_EQ(setEngineMessageHandler(previous), &inner);
  engineWrite("to outer");
  EXPECT_EQ(inner.output, "to inner");
  EXPECT_EQ(output(), "to outer");
}

TEST(EngineIoDefault, WritesToStandardOutput) {
  EngineMessageHandler* previous = setEngineMessageHandler(nullptr);
  ::testing::internal::CaptureStdout();
  engineWrite("plain ");
  engineMsg(MSG_PROGRESS, 2, "message");
  const std::string captured = ::testing::internal::GetCapturedStdout();
  setEngineMessageHandler(previous);
  EXPECT_EQ(captured, "plain \nmessage");
}

TEST(EngineIoDeathTest, DefaultFatalWritesTheErrorAndEndsWithMinusOne) {
  EXPECT_EXIT(
      {
        setEngineMessageHandler(nullptr);
        engineFatal("Error: Could not determine number of elements in curve");
      },
      ::testing::ExitedWithCode(255), "^Error: \n\nError: Could not determine number of elements in curve\n\n$");
}

}  // namespace
