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
  // One shared bit is enough, so the combined mask prints at 4, as MSG_DIAG does by itself.
  // Verbosity -1 has every bit set and lets MSG_DIAG through, while 0 shares no bit with any mask.
  const GateCase cases[] = {{MSG_PROGRESS, 3, true}, {MSG_PROGRESS, 1, false}, {MSG_DIAG, 3, false},
                            {MSG_DIAG, 4, true},     {MSG_DIAG, 7, true},      {MSG_FILES, 0, false},
                            {MSG_JPEGINFO, 8, true}, {MSG_DIAG, -1, true},     {MSG_PROGRESS | MSG_DIAG, 4, true}};
  for (const GateCase& c : cases) {
    const EngineMessageContext messages = context(c.verbosity);
    EXPECT_EQ(messages.shows(c.mask), c.printed) << c.mask << " at " << c.verbosity;
    messages.message(c.mask, "text");
    // Taking the output also empties the recorder the cases share, so each case is checked against
    // its own text only.
    EXPECT_EQ(takeOutput(), c.printed ? "\ntext" : "") << c.mask << " at " << c.verbosity;
  }
}

TEST_F(EngineIoTest, FormatsTextOfAnyLength) {
  const std::string name(5000, 'n');
  EXPECT_EQ(formatText("Reading parameter file: %s\n", name.c_str()), "Reading parameter file: " + name + "\n");
  EXPECT_EQ(formatText("%s", ""), "");
  EXPECT_EQ(formatText("%0.5lf|%.4lf|%.3lf|%f|%d", 1.0 / 3, -0.5, 2.0, 0.1, -7), "0.33333|-0.5000|2.000|0.100000|-7");
}

TEST_F(EngineIoTest, EachContextSpeaksOnlyToItsOwnHandler) {
  RecordingHandler other;
  const EngineMessageContext mine = context(MSG_PROGRESS);
  const EngineMessageContext theirs(other, MSG_DIAG);
  mine.write("to mine");
  theirs.write("to theirs");
  mine.message(MSG_PROGRESS, "shown");
  theirs.message(MSG_PROGRESS, "not shown");
  // write passes the text on unchanged, while message puts a newline before it, hence the one line
  // break.
  EXPECT_EQ(output(), "to mine\nshown");
  EXPECT_EQ(other.output, "to theirs");
  // The recorder's fatal throws instead of ending the process, so the test can go on to check that
  // the first recorder is unchanged.
  EXPECT_THROW(theirs.fatal("stop"), EngineFatalError);
  EXPECT_EQ(output(), "to mine\nshown");
}

TEST(EngineIoStandard, WritesToStandardOutput) {
  const EngineMessageContext messages(standardEngineMessages(), MSG_PROGRESS);
  ::testing::internal::CaptureStdout();
  messages.write("plain ");
  messages.message(MSG_PROGRESS, "message");
  messages.message(MSG_DIAG, "hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "plain \nmessage");
}

TEST(EngineIoDeathTest, StandardFatalWritesTheErrorAndEndsWithMinusOne) {
  // The exit status keeps only the low eight bits, so -1 arrives as 255. The call runs in a child
  // process, and the pattern, anchored at both ends, is matched against its standard error.
  EXPECT_EXIT(standardEngineMessages().fatal("Error: Could not determine number of elements in curve"),
              ::testing::ExitedWithCode(255), "^Error: \n\nError: Could not determine number of elements in curve\n\n$");
}

}  // namespace
