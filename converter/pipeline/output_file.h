// SPDX-License-Identifier: Apache-2.0
// An output file that appears under its final name only when it is complete.
//
// The data goes to a temporary file in the same folder as the final name; commit()
// renames it over the final name in one step, so a reader never sees a partial
// file and an existing file of that name stays untouched until the new one is
// whole. Anything not committed (an error, a skipped file, the run ending through
// an exception) is removed by the destructor, and an interrupting signal
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, and SIGXFSZ when a file-size limit
// is reached) removes it before the process ends.
//
// What no handler can catch (SIGKILL, a crash) leaves the temporary file
// behind; the writer holds an exclusive flock on it while it lives, so the
// next run that writes the same output removes the leftovers nobody holds.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the commit does when a file is under the final name by then.
enum class ExistingOutput {
  Replace,  // the new file takes its place (through a symbolic link: the file it leads to)
  Keep,     // it stays, and the commit fails with EEXIST
};

// The temporary files found in each output folder, listed once per folder
// for a run that writes many outputs there (listing a large folder for
// every output would cost more than the outputs). A listing is only as
// fresh as the run: a process that lives on after its run (the Python
// module, say) makes a new one for the next, so the temporary file of a
// writer that died meanwhile is found too. Safe to share between threads.
class TemporaryListings {
 public:
  std::vector<std::string> in(const std::string& folder);

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> listed_;
};

class OutputFile {
 public:
  // `temporaries`: the run's listings of its folders; without them the
  // folder is looked at afresh.
  explicit OutputFile(std::string finalPath, ExistingOutput existing = ExistingOutput::Replace,
                      TemporaryListings* temporaries = nullptr);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file. False (errno set) when the folder cannot take
  // it or the final name is a folder.
  bool create();

  // The open descriptor of the temporary file; still owned by this object.
  int descriptor() const { return fd_; }
  // Hands the descriptor to a library that closes it itself (fdopen, TIFFFdOpen).
  int releaseDescriptor();
  // Wraps the descriptor in a stdio stream; the stream then owns it. Null on failure.
  std::FILE* openStream(const char* mode);

  // Flushes the data to disk and renames the temporary file onto the final
  // name. The descriptor or stream must have been closed by then. False on
  // failure; the temporary file is then removed. With ExistingOutput::Keep
  // the name is taken in one step that fails (EEXIST) rather than replace
  // whatever appeared there meanwhile, however late.
  bool commit();
  // Removes the temporary file now (closing the descriptor if still owned).
  void discard();

  // True while the final name still leads where it led when the temporary
  // file was made (a symbolic link under it may have come or gone since).
  bool targetUnchanged() const;

  const std::string& finalPath() const { return finalPath_; }
  const std::string& tempPath() const { return tempPath_; }
  bool committed() const { return committed_; }

 private:
  std::string finalPath_;
  std::string tempPath_;
  std::string targetPath_;  // the final name with a symbolic link resolved (Replace only)
  ExistingOutput existing_;
  TemporaryListings* temporaries_;
  void releaseLock();

  int fd_ = -1;
  int lockFd_ = -1;  // holds the flock on the temporary file until it is renamed or removed
  int pendingSlot_ = -1;  // where an interrupting signal finds the temporary name
  bool created_ = false;
  bool committed_ = false;
};
