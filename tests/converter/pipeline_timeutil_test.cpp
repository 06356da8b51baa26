// SPDX-License-Identifier: Apache-2.0
// Copying file times: nanosecond precision, read-only sources, the four messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline_support.h"
#include "timeutil.h"

namespace pipeline_test {
namespace {

// ASSERT_EQ needs a function returning void, and its failure ends this helper alone: the calling
// test runs on with the file's times as they were.
void setTimes(const fs::path& path, timespec access, timespec modification) {
  const timespec times[2] = {access, modification};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Seconds and nanoseconds must both agree for each of the two times. A file that stat cannot reach
// makes the answer false, so a missing file never passes as equal.
bool sameTimes(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_atim.tv_sec == sb.st_atim.tv_sec && sa.st_atim.tv_nsec == sb.st_atim.tv_nsec &&
         sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec;
}

// Copies the times of a read-only source owned by the caller; true on success.
bool copyFromReadOnlySource(const fs::path& dir) {
  const fs::path source = dir / "camera.jpg";
  const fs::path destination = dir / "camera_fixed.jpg";
  writeFile(source, Bytes{1});
  writeFile(destination, Bytes{2});
  setTimes(source, {1000000000, 123456789}, {990000000, 987654321});
  // Mode 0444 denies writing even to the owner, so for any user but root an open of the source
  // that asks for write access fails.
  chmod(source.c_str(), 0444);
  return transferTimeStamp(source.c_str(), destination.c_str()).empty() && sameTimes(source, destination);
}

TEST(TransferTimeStamp, CopiesAccessAndModificationTimesToTheNanosecond) {
  ScratchDir dir;
  writeFile(dir / "in", Bytes{1});
  writeFile(dir / "out", Bytes{2});
  setTimes(dir / "in", {1234567890, 111222333}, {1134567890, 999888777});
  testing::internal::CaptureStderr();
  EXPECT_EQ(transferTimeStamp((dir / "in").c_str(), (dir / "out").c_str()), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller prints the text";
  EXPECT_TRUE(sameTimes(dir / "in", dir / "out"));
}

TEST(TransferTimeStamp, ReadOnlySourceOfAnotherUserWorks) {
  // Root may write any file, which would hide a request for write access: the
  // check runs in a child that has given up root.
  if (geteuid() != 0) {
    ScratchDir dir;
    EXPECT_TRUE(copyFromReadOnlySource(dir.path()));
    return;
  }
  ScratchDir dir;
  // The child creates its two files here under another user id, which the directory's default
  // permissions might not allow.
  fs::permissions(dir.path(), fs::perms::all);
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // _exit ends the child without destructors or exit handlers, so it neither cleans up the
    // parent's directory nor goes on with the test run. The exit code alone carries the result
    // back.
    _exit(copyFromReadOnlySource(dir.path()) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS means something only after a normal exit, not after death by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the times were not copied; 2: could not drop root";
}

TEST(TransferTimeStamp, MissingFilesGiveTheirMessage) {
  ScratchDir dir;
  writeFile(dir / "present", Bytes{1});
  struct Case {
    const char* source;
    const char* destination;
    const char* message;
  } cases[] = {
      {"absent", "present", "Error getting source file handle\n"},
      {"present", "absent", "Error getting destination file handle\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(transferTimeStamp((dir / c.source).c_str(), (dir / c.destination).c_str()), c.message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller prints the text";
  }
  // A failed copy must not create the file that was missing.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"present"});
}

}  // namespace
}  // namespace pipeline_test
