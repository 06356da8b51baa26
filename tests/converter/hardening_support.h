// SPDX-License-Identifier: Apache-2.0
// Running tinctora under hostile conditions: a file-size limit standing in
// for a full disk, an unprivileged user for folders and files without
// access (root ignores permissions), a time limit for runs that must not
// hang, and a signal sent while a conversion is under way.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline_support.h"

namespace hardening_test {

using namespace pipeline_test;

struct HostileRun {
  int status = -1000;  // exit status 0..255, -signal when killed by one
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct Conditions {
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes
  bool ignoreFileSizeSignal = true;  // writes past the limit then fail with EFBIG instead of SIGXFSZ
  bool unprivileged = false;     // run as nobody when started as root
  int timeoutSeconds = 120;      // killed (SIGKILL) after this long
  // Called with the child's pid while it runs, until it returns true.
  std::function<bool(pid_t)> whileRunning;
};

constexpr uid_t kNobody = 65534;

inline HostileRun runHostile(const std::vector<std::string>& args, const fs::path& cwd, const Conditions& c = {}) {
  ScratchDir capture;
  fs::permissions(capture.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const fs::path outPath = capture / "stdout";
  const fs::path errPath = capture / "stderr";
  // The unprivileged user runs a copy of the program in a folder it can
  // reach: the build folder may lie where only root can go.
  std::string program = TINCTORA_EXE;
  if (c.unprivileged && geteuid() == 0) {
    const fs::path copy = capture / "tinctora";
    fs::copy_file(TINCTORA_EXE, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    program = copy.string();
  }
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (c.fileSizeLimit >= 0) {
      signal(SIGXFSZ, c.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(c.fileSizeLimit), static_cast<rlim_t>(c.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (c.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  HostileRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.timeoutSeconds);
  bool watching = static_cast<bool>(c.whileRunning);
  int waitStatus = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &waitStatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      run.timedOut = true;
      break;
    }
    if (watching && c.whileRunning(pid)) watching = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(watching ? 1 : 5));
  }
  if (WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
  else if (WIFSIGNALED(waitStatus)) run.status = -WTERMSIG(waitStatus);
  const Bytes out = readFile(outPath);
  const Bytes err = readFile(errPath);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

// A folder that the unprivileged user can enter and read.
inline void openToEveryone(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Leftover temporary files of the output writer.
inline std::vector<std::string> temporaryFiles(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tinctora-") != std::string::npos) found.push_back(name);
  }
  return found;
}

inline bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace hardening_test
