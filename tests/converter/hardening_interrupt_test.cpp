// SPDX-License-Identifier: Apache-2.0
// Ctrl+C, the front end's Stop (SIGTERM), a closed terminal: a conversion
// interrupted at any point leaves no temporary file, no partial output and
// an older output of the same name as it was; the process still ends by the
// signal, as its parent expects.
#include <gtest/gtest.h>

#include <signal.h>

#include "hardening_support.h"

namespace hardening_test {
namespace {

struct InterruptCase {
  int signal;
  const char* format;
  const char* output;
};

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, LeavesNoTemporaryOrPartialFile) {
  const InterruptCase& p = GetParam();
  ScratchDir dir;
  // Large enough that the conversion takes a while after the temporary
  // file has appeared.
  JpegFixture fixture;
  fixture.width = 3000;
  fixture.height = 2000;
  const Bytes photo = makeJpeg(fixture);
  writeFile(dir / "big.jpg", photo);
  const Bytes older{'o', 'l', 'd'};
  writeFile(dir / p.output, older);

  bool sent = false;
  Conditions c;
  c.whileRunning = [&](pid_t pid) {
    if (temporaryFiles(dir.path()).empty()) return false;
    kill(pid, p.signal);
    sent = true;
    return true;
  };
  const HostileRun run = runHostile({"-v0", p.format, "big.jpg"}, dir.path(), c);
  ASSERT_TRUE(sent) << "the conversion ended before it could be interrupted";
  EXPECT_EQ(run.status, -p.signal) << run.err;
  EXPECT_TRUE(temporaryFiles(dir.path()).empty());
  EXPECT_EQ(readFile(dir / p.output), older);
  EXPECT_EQ(readFile(dir / "big.jpg"), photo);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big.jpg", p.output}));
}

INSTANTIATE_TEST_SUITE_P(Hardening, Interrupted,
                         ::testing::Values(InterruptCase{SIGINT, "-a0", "big_fixed.jpg"},
                                           InterruptCase{SIGTERM, "-a0", "big_fixed.jpg"},
                                           InterruptCase{SIGTERM, "-a1", "big_fixed.bmp"},
                                           InterruptCase{SIGHUP, "-a2", "big_fixed.tif"}),
                         [](const auto& info) {
                           return std::string(strsignal(info.param.signal)).substr(0, 4) + std::to_string(info.index);
                         });

// In a batch the helper threads make the next files ahead: every one of
// their temporary files goes with the signal as well.
TEST(InterruptedBatch, LeavesNoTemporaryFileOfAnyThread) {
  ScratchDir dir;
  JpegFixture fixture;
  fixture.width = 2000;
  fixture.height = 1500;
  const Bytes photo = makeJpeg(fixture);
  std::vector<std::string> args = {"-v0"};
  for (int i = 0; i < 6; ++i) {
    const std::string name = "photo" + std::to_string(i) + ".jpg";
    writeFile(dir / name, photo);
    args.push_back(name);
  }
  std::size_t seen = 0;
  Conditions c;
  c.whileRunning = [&](pid_t pid) {
    seen = temporaryFiles(dir.path()).size();
    if (seen < 2) return false;
    kill(pid, SIGTERM);
    return true;
  };
  const HostileRun run = runHostile(args, dir.path(), c);
  if (seen < 2) GTEST_SKIP() << "never two files in the making at once (one usable core?)";
  EXPECT_EQ(run.status, -SIGTERM) << run.err;
  EXPECT_TRUE(temporaryFiles(dir.path()).empty());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(readFile(dir / ("photo" + std::to_string(i) + ".jpg")), photo);
}

}  // namespace
}  // namespace hardening_test
