// SPDX-License-Identifier: Apache-2.0
// A batch among other processes: a reader of its console that goes away, and
// a second run over the same folder at the same time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "hardening_support.h"
#include "output_guard.h"

namespace hardening_test {
namespace {

Bytes smallJpeg(std::uint32_t width, std::uint32_t height) {
  JpegFixture fixture;
  fixture.width = width;
  fixture.height = height;
  return makeJpeg(fixture);
}

// Starts tinctora in `cwd` with standard output into a pipe, as a shell does
// for `tinctora ... | head -c1`: the reader takes one byte and closes its end.
// Returns the wait status.
int runIntoClosedPipe(const std::vector<std::string>& args, const fs::path& cwd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<char*> argv{const_cast<char*>(TINCTORA_EXE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a pipeline's programs
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(fds[1], 1);
    dup2(null, 2);
    close(fds[0]);
    execv(TINCTORA_EXE, argv.data());
    _exit(127);
  }
  close(fds[1]);
  char first;
  const ssize_t got = read(fds[0], &first, 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == 1 ? status : -1;
}

TEST(ClosedConsole, ConversionsGoOnAfterTheReaderHasGone) {
  ScratchDir dir;
  const Bytes photo = smallJpeg(300, 200);
  writeFile(dir / "a.jpg", photo);
  writeFile(dir / "b.jpg", photo);
  for (const char* format : {"-a0", "-a1", "-a2"}) {
    SCOPED_TRACE(format);
    const int status = runIntoClosedPipe({"-v15", format, "a.jpg", "b.jpg"}, dir.path());
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                                           : "no byte read");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string extension = format[2] == '0' ? ".jpg" : format[2] == '1' ? ".bmp" : ".tif";
    for (const char* stem : {"a_fixed", "b_fixed"}) {
      const fs::path output = dir / (stem + extension);
      EXPECT_TRUE(fs::exists(output)) << output;
      if (extension == ".jpg" && fs::exists(output)) {
        EXPECT_EQ(decodeJpeg(output).width, 300u);
      }
    }
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
  }
}

ino_t inodeOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The inode of an output this run wrote, freed by another process and given
// to a new file of that process, is not this run's output any more.
TEST(ConcurrentRuns, ReusedInodeIsNotTakenForThisRunsOutput) {
  ScratchDir dir;
  OutputGuard guard({});
  const fs::path mine = dir / "a_fixed.jpg";
  const OutputGuard::Identity before = OutputGuard::current(mine.string());
  writeFile(mine, Bytes{'a'});
  guard.written(mine.string(), before);
  fs::create_hard_link(mine, dir / "link.jpg");
  EXPECT_EQ(guard.conflict((dir / "link.jpg").string()), "was written from another input file in this run");
  const ino_t inode = inodeOf(mine);
  fs::remove(mine);
  fs::remove(dir / "link.jpg");

  // The other process's files, until one gets the freed inode.
  fs::path reused;
  for (int i = 0; i < 200 && reused.empty(); ++i) {
    const fs::path other = dir / ("other" + std::to_string(i) + "_fixed.jpg");
    writeFile(other, Bytes{'b'});
    if (inodeOf(other) == inode) reused = other;
  }
  if (reused.empty()) GTEST_SKIP() << "the file system gave the freed inode to none of 200 new files";
  EXPECT_EQ(guard.conflict(reused.string()), "");
}

// Two runs over the same folder at once: each replaces the other's outputs,
// freeing inodes that new files of the other run take at once.
TEST(ConcurrentRuns, SecondRunOverTheSameFolderSkipsNothing) {
  ScratchDir dir;
  std::vector<std::string> args = {"-v1"};
  for (int i = 0; i < 32; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    writeFile(dir / name, smallJpeg(48 + i, 32));
    args.push_back(name);
  }
  for (int round = 0; round < 8; ++round) {
    HostileRun first, second;
    std::thread other([&] { second = runHostile(args, dir.path()); });
    first = runHostile(args, dir.path());
    other.join();
    for (const HostileRun* run : {&first, &second}) {
      EXPECT_EQ(run->status, 0) << run->err;
      EXPECT_EQ(run->err, "") << "round " << round;
      EXPECT_TRUE(endsWith(run->out, "\nFinished"));
    }
  }
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(decodeJpeg(dir / ("p" + std::to_string(i) + "_fixed.jpg")).width, 48u + i);
  EXPECT_TRUE(temporaryFiles(dir.path()).empty());
}

}  // namespace
}  // namespace hardening_test
