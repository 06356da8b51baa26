// SPDX-License-Identifier: Apache-2.0
// Temporary files left by a writer that was killed are removed by the next
// writer of the same output; those of a writer still alive never are.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "hardening_support.h"
#include "output_file.h"

namespace hardening_test {
namespace {

// A process that starts writing `output` and waits; the temporary file's name
// comes back through a pipe.
struct Writer {
  pid_t pid = -1;
  std::string tempPath;
};

Writer startWriter(const fs::path& output) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    OutputFile out(output.string());
    if (!out.create()) _exit(1);
    const std::string& path = out.tempPath();
    if (write(fds[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) _exit(1);
    close(fds[1]);
    for (;;) pause();
  }
  close(fds[1]);
  Writer writer{pid, {}};
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) writer.tempPath.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  return writer;
}

void kill9(const Writer& writer) {
  kill(writer.pid, SIGKILL);
  waitpid(writer.pid, nullptr, 0);
}

TEST(StaleTemporaries, KilledWritersTemporaryGoesWithTheNextWriteAndALiveOneStays) {
  ScratchDir dir;
  const Writer killed = startWriter(dir / "o.jpg");
  ASSERT_FALSE(killed.tempPath.empty());
  kill9(killed);
  ASSERT_TRUE(fs::exists(killed.tempPath));
  const Writer alive = startWriter(dir / "o.jpg");
  ASSERT_FALSE(alive.tempPath.empty());
  // Another output's leftover is not this output's business.
  const Writer otherOutput = startWriter(dir / "p.jpg");
  kill9(otherOutput);

  {
    OutputFile out((dir / "o.jpg").string());
    ASSERT_TRUE(out.create());
    EXPECT_FALSE(fs::exists(killed.tempPath));
    EXPECT_TRUE(fs::exists(alive.tempPath));
    EXPECT_TRUE(fs::exists(otherOutput.tempPath));
    std::FILE* stream = out.openStream("wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    ASSERT_EQ(std::fclose(stream), 0);
    // The lock outlives the descriptor the writing library closed.
    EXPECT_TRUE(fs::exists(out.tempPath()));
    ASSERT_TRUE(out.commit());
  }
  EXPECT_TRUE(fs::exists(alive.tempPath));
  kill9(alive);
  EXPECT_EQ(temporaryFiles(dir.path()).size(), 2u);  // the two leftovers of killed writers
}

// A run lists a folder once; a process that goes on writing outputs after
// it (the Python module) looks again, so a writer that died after the first
// look is cleaned up after too.
TEST(StaleTemporaries, ListingsLastOneRunAndALaterWriteLooksAgain) {
  ScratchDir dir;
  TemporaryListings run;
  auto write = [&dir](const char* name, TemporaryListings* listings) {
    OutputFile out((dir / name).string(), ExistingOutput::Replace, listings);
    ASSERT_TRUE(out.create());
    ASSERT_EQ(close(out.releaseDescriptor()), 0);
    ASSERT_TRUE(out.commit());
  };
  write("first.jpg", &run);  // the run looks at the folder here
  const Writer killed = startWriter(dir / "o.jpg");
  kill9(killed);
  write("o.jpg", &run);  // within the same run: not seen
  EXPECT_TRUE(fs::exists(killed.tempPath));
  write("o.jpg", nullptr);  // a later write, outside that run
  EXPECT_FALSE(fs::exists(killed.tempPath));
  EXPECT_TRUE(temporaryFiles(dir.path()).empty());
}

TEST(StaleTemporaries, TinctoraRunRemovesTheLeftoverOfAKilledRun) {
  ScratchDir dir;
  JpegFixture fixture;
  fixture.width = 40;
  fixture.height = 30;
  writeFile(dir / "a.jpg", makeJpeg(fixture));
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    SCOPED_TRACE(format);
    const std::string output = std::string("a_fixed") + (format[2] == '0' ? ".jpg" : format[2] == '1' ? ".bmp" : ".tif");
    const Writer killed = startWriter(dir / output);
    kill9(killed);
    ASSERT_TRUE(fs::exists(killed.tempPath));
    const HostileRun run = runHostile({"-v0", format, "a.jpg"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / output));
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
  }
}

}  // namespace
}  // namespace hardening_test
