// A batch among other processes: a reader of its console that goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hardening_support.h"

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
      if (extension == ".jpg" && fs::exists(output)) EXPECT_EQ(decodeJpeg(output).width, 300u);
    }
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
  }
}

}  // namespace
}  // namespace hardening_test
