// SPDX-License-Identifier: Apache-2.0
// Standard output on a terminal: the run's last line ends with a line break
// there, and only there (piped output is checked by the other run tests).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Why no pseudo-terminal can be had here (a root without /dev/pts, say);
// empty when one can.
std::string whyNoTerminal() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return std::string("no pseudo-terminal can be opened (") + std::strerror(errno) + ")";
  close(slave);
  close(master);
  return {};
}

// Runs tinctora with standard output on a raw pseudo-terminal (no line-end
// translation) and standard error on /dev/null; returns what the terminal got.
std::string runOnTerminal(const std::vector<std::string>& args) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return {};
  }
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, master);
  std::vector<char*> argv{const_cast<char*>(TINCTORA_EXE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TINCTORA_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  std::string out;
  if (spawned == 0) {
    // The master reads EIO once the child has gone and the slave is closed.
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    ADD_FAILURE() << "cannot start tinctora";
  }
  close(master);
  return out;
}

TEST(TerminalRunTest, FinishedLineEndsWithALineBreak) {
  if (const std::string why = whyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(runOnTerminal({"-v1"}), "\n\nFinished\n");
  // Nothing printed, nothing added.
  EXPECT_EQ(runOnTerminal({"-v0"}), "");
}

}  // namespace
