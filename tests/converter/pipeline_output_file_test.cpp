// SPDX-License-Identifier: Apache-2.0
// Outputs appear whole under their name or not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "output_file.h"
#include "pipeline_support.h"

namespace pipeline_test {
namespace {

// Checks, in scratch folders on disk, that OutputFile collects data in a temporary file and that
// only a commit puts it under the requested name. The tests follow one path: create, write and
// close the stream, then commit or let the object go. Afterwards they compare the folder's whole
// entry list, so a leftover temporary file fails a test just as wrong contents do. One test forks
// a child and kills it to reach the cleanup on a signal.
void writeThrough(OutputFile& out, const std::string& text) {
  std::FILE* stream = out.openStream("wb");
  ASSERT_NE(stream, nullptr);
  std::fputs(text.c_str(), stream);
  // Closing flushes the buffered text, so a late write error surfaces here and the bytes are in
  // the file before the caller commits.
  ASSERT_EQ(std::fclose(stream), 0);
}

std::string contents(const fs::path& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

TEST(OutputFile, OldFileStaysUntilTheNewOneIsCommitted) {
  ScratchDir dir;
  writeFile(dir / "o.jpg", Bytes{'o', 'l', 'd'});
  // 0640 is neither the usual 0644 of a new file nor the 0600 of mkstemp, so finding it after the
  // commit shows the mode was taken from the old file.
  chmod((dir / "o.jpg").c_str(), 0640);
  {
    OutputFile out((dir / "o.jpg").string());
    ASSERT_TRUE(out.create());
    // The temporary file has to sit beside its target, because rename cannot cross file systems.
    EXPECT_EQ(fs::path(out.tempPath()).parent_path(), dir.path());
    writeThrough(out, "new");
    EXPECT_EQ(contents(dir / "o.jpg"), "old");
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(contents(dir / "o.jpg"), "new");
  EXPECT_EQ(fs::status(dir / "o.jpg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.jpg"});
}

TEST(OutputFile, UncommittedDataVanishesAlsoWhenUnwinding) {
  ScratchDir dir;
  writeFile(dir / "kept.tif", Bytes{'o', 'l', 'd'});
  try {
    OutputFile out((dir / "kept.tif").string());
    ASSERT_TRUE(out.create());
    writeThrough(out, "partial");
    // Thrown after the stream is closed and before any commit, so only the destructor, running
    // during unwinding, can remove the data.
    throw 42;
  } catch (int) {
  }
  {
    OutputFile out((dir / "fresh.tif").string());
    ASSERT_TRUE(out.create());
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept.tif"});
  EXPECT_EQ(contents(dir / "kept.tif"), "old");
}

TEST(OutputFile, SymbolicLinkKeepsPointingAtTheRewrittenFile) {
  ScratchDir dir;
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "t.jpg", Bytes{'o'});
  fs::create_symlink(dir / "real" / "t.jpg", dir / "link.jpg");
  OutputFile out((dir / "link.jpg").string());
  ASSERT_TRUE(out.create());
  writeThrough(out, "via link");
  ASSERT_TRUE(out.commit());
  // A rename onto the link's own name would make link.jpg a plain file and leave t.jpg at "o"; the
  // two checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(contents(dir / "real" / "t.jpg"), "via link");
}

TEST(OutputFile, FolderNamesAndMissingFoldersCannotBeCreated) {
  ScratchDir dir;
  fs::create_directory(dir / "d.jpg");
  // The object dies at the end of the statement, so the entry list below also covers its
  // destructor.
  EXPECT_FALSE(OutputFile((dir / "d.jpg").string()).create());
  EXPECT_FALSE(OutputFile((dir / "none" / "x.jpg").string()).create());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"d.jpg"});
}

// A signal that ends the process while other threads are creating and
// removing temporary files: whatever instant it arrives at, none is left.
TEST(OutputFile, SignalWhileOtherThreadsCreateFilesLeavesNone) {
  ScratchDir dir;
  for (int round = 0; round < 40; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Installs the handlers before the parent may signal.
      OutputFile((dir / "first.jpg").string()).create();
      for (int t = 0; t < 3; ++t)
        std::thread([&dir, t] {
          const std::string name = (dir / ("out" + std::to_string(t) + ".jpg")).string();
          for (;;) {
            OutputFile out(name);
            out.create();
          }
        }).detach();
      (void)!write(ready[1], "r", 1);
      // The child must stay in this block, or it would carry on with the parent's rounds as a
      // second copy of the test.
      for (;;) pause();
    }
    // With the parent's write end closed, a child that dies early makes read return 0 instead of
    // blocking for good.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The delay steps from 0 to 1800 microseconds and repeats every ten rounds, so the signal
    // lands at varied points of the threads' loops.
    usleep(200 * static_cast<useconds_t>(round % 10));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    ASSERT_EQ(dir.entries(), std::vector<std::string>{}) << "round " << round;
  }
}

// An output that must not replace anything: whatever is under its name by
// the commit (a file, a link leading nowhere, a folder) stays, the commit
// fails with EEXIST and the temporary file goes; with nothing there the
// output is committed as usual.
TEST(OutputFile, KeptNamesAreNeverReplacedHoweverLateTheyAppear) {
  enum Newcomer { kNothing, kFile, kDanglingLink, kFolder };
  for (const Newcomer newcomer : {kNothing, kFile, kDanglingLink, kFolder}) {
    SCOPED_TRACE(newcomer);
    ScratchDir dir;
    const fs::path name = dir / "o.jpg";
    OutputFile out(name.string(), ExistingOutput::Keep);
    ASSERT_TRUE(out.create());
    writeThrough(out, "new");
    // The newcomer appears after create and the writing, so a check made only at creation would
    // miss it.
    if (newcomer == kFile) writeFile(name, Bytes{'o', 'l', 'd'});
    if (newcomer == kDanglingLink) fs::create_symlink("elsewhere.jpg", name);
    if (newcomer == kFolder) fs::create_directory(name);
    errno = 0;
    const bool committed = out.commit();
    EXPECT_EQ(committed, newcomer == kNothing);
    if (newcomer == kNothing) {
      EXPECT_EQ(contents(name), "new");
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.jpg"});
      continue;
    }
    EXPECT_EQ(errno, EEXIST);
    if (newcomer == kFile) {
      EXPECT_EQ(contents(name), "old");
    }
    if (newcomer == kDanglingLink) {
      EXPECT_TRUE(fs::is_symlink(name));
    }
    if (newcomer == kFolder) {
      EXPECT_TRUE(fs::is_empty(name));
    }
    // Following the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(dir / "elsewhere.jpg"));
    // The object is still alive here, so the failed commit itself has to remove the temporary
    // file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"o.jpg"});
  }
}

}  // namespace
}  // namespace pipeline_test
