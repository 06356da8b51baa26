// SPDX-License-Identifier: Apache-2.0
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Temporary files that a signal handler removes when the process is
// interrupted (Ctrl+C, SIGTERM from the front end's Stop, a closed terminal or
// pipe), so that no hidden partial file is left beside the photos. The
// handler may only use async-signal-safe calls: the paths are kept in fixed
// buffers and a slot is published only once its path is complete.
// Slots are claimed with a compare-and-swap: files of a batch may be prepared
// on several threads at once.
enum SlotState : int { kFree = 0, kFilling = 1, kPublished = 2 };
struct PendingTemp {
  std::atomic<int> state{kFree};
  char path[PATH_MAX + 1] = {};
};
PendingTemp pendingTemps[8];

// Other threads go on running while the handler runs on one of them: a file
// created after the handler has looked at the slots would outlive the
// process. So the handler first says that the process is ending, waits until
// no thread is between creating a temporary file and publishing its name,
// and only then removes; a thread that starts a creation after that point
// sees the flag and waits for the end instead.
std::atomic<bool> processEnding{false};
std::atomic<int> creationsUnderway{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

void removePendingTemps(int sig) {
  processEnding.store(true);
  while (creationsUnderway.load() != 0) sched_yield();
  for (PendingTemp& slot : pendingTemps)
    if (slot.state.load(std::memory_order_acquire) == kPublished) unlink(slot.path);
  // End the way the signal would have ended the process.
  signal(sig, SIG_DFL);
  raise(sig);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};

void installCleanupHandlers() {
  static const bool installed = [] {
    for (int sig : kCleanupSignals) {
      struct sigaction current {};
      // A signal the parent told us to ignore stays ignored.
      if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = removePendingTemps;
      sigemptyset(&action.sa_mask);
      sigaction(sig, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// Returns the slot now holding `path`, or -1 when none is free or the path
// does not fit (the file is then only removed by the normal paths).
int registerPendingTemp(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length > PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(pendingTemps)); ++i) {
    PendingTemp& slot = pendingTemps[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path, length + 1);
    slot.state.store(kPublished, std::memory_order_release);
    return i;
  }
  return -1;
}

// Holds the cleanup signals back while a temporary file is created and
// registered, so that no signal can end the process between the two.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    installCleanupHandlers();
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kCleanupSignals) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
  }
  ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Marks this thread as between creating a temporary file and publishing its
// name. Cleanup signals must be blocked in the thread: were the process
// already ending, it waits here for the end rather than make a file that
// nobody would remove.
class CreationUnderway {
 public:
  CreationUnderway() {
    creationsUnderway.fetch_add(1);
    if (processEnding.load()) {
      creationsUnderway.fetch_sub(1);
      for (;;) pause();
    }
  }
  ~CreationUnderway() { creationsUnderway.fetch_sub(1); }
  CreationUnderway(const CreationUnderway&) = delete;
  CreationUnderway& operator=(const CreationUnderway&) = delete;
};

void unregisterPendingTemp(int index) {
  if (index >= 0) pendingTemps[index].state.store(kFree, std::memory_order_release);
}

// Where the data really goes: writing through a symbolic link replaces the
// file it points to, as an in-place write would, and keeps the link.
std::string resolveTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask, read once before any thread starts: reading it means
// setting it, which must not race with another thread creating a file.
const mode_t kUmask = [] {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}();

// The permissions a newly written file gets: those of the file it replaces,
// or the usual ones for a new file under the umask.
mode_t permissionsFor(const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~kUmask;
}

// Temporary files are found by their name: "." + the start of the final
// name + this marker + six characters from mkostemp.
constexpr const char* kTempMarker = ".tinctora-";
constexpr std::size_t kTempRandomLength = 6;

bool sameFile(int fd, const std::string& path) {
  struct stat byFd, byPath;
  return fstat(fd, &byFd) == 0 && lstat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev &&
         byFd.st_ino == byPath.st_ino;
}

// The names of a folder's temporary files now.
std::vector<std::string> temporariesIn(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      const auto marker = name.rfind(kTempMarker);
      if (name[0] == '.' && marker != std::string::npos &&
          name.size() == marker + std::strlen(kTempMarker) + kTempRandomLength)
        found.push_back(name);
    }
    closedir(dir);
  }
  return found;
}

// Removes the temporary files of an output that no living process holds: a
// writer keeps an exclusive lock on its temporary file until it is renamed
// or removed, and the lock goes with the process that held it, however that
// process ended (SIGKILL, power loss of a remote client aside).
void removeStaleTemporaries(const std::string& folder, const std::string& prefix, TemporaryListings* temporaries) {
  for (const std::string& name : temporaries != nullptr ? temporaries->in(folder) : temporariesIn(folder)) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() != prefix.size() + kTempRandomLength) continue;
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Only a regular file whose lock is free and that is still the file of
    // that name (not removed and replaced meanwhile) goes.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path))
      unlink(path.c_str());
    close(fd);
  }
}

// Takes the writer's lock on a new temporary file. Another process's clean-up
// may have opened the file and found its lock free just before: if the file
// is no longer under its name once the lock is held, it was removed and the
// caller makes another. Where the file system takes no locks the file is
// written unlocked (and nobody's clean-up can lock and remove it either).
bool lockNewTemporary(int fd, const std::string& path) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;
  }
  return sameFile(fd, path);
}

// Renames `from` onto `to` unless `to` exists, in one step: a file that
// appears under `to` at any moment is never replaced (EEXIST). File systems
// without the no-replace rename (some network ones) get a hard link, which
// fails the same way, and the temporary name is then dropped.
bool renameWithoutReplacing(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  // Neither (a file system without hard links that also refuses the flag):
  // the look and the rename are two steps, the best this place allows.
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

}  // namespace

std::vector<std::string> TemporaryListings::in(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto [entry, fresh] = listed_.try_emplace(folder);
  if (fresh) entry->second = temporariesIn(folder);
  return entry->second;
}

OutputFile::OutputFile(std::string finalPath, ExistingOutput existing, TemporaryListings* temporaries)
    : finalPath_(std::move(finalPath)), existing_(existing), temporaries_(temporaries) {}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

bool OutputFile::create() {
  if (created_) return fd_ >= 0;
  // A file kept in place is never written through: a link that appeared
  // under the name makes the commit fail, like any other file there.
  const std::string target = existing_ == ExistingOutput::Keep ? finalPath_ : resolveTarget(finalPath_);
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A short, hidden name in the same folder (rename needs the same file system);
  // the start of the final name tells a leftover's origin after a crash.
  const std::string folder = folderOf(target);
  const std::string prefix = "." + baseNameOf(target).substr(0, 40) + kTempMarker;
  removeStaleTemporaries(folder, prefix, temporaries_);
  const std::string pattern = folder + "/" + prefix + "XXXXXX";
  const mode_t permissions = permissionsFor(target);
  int fd = -1;
  std::vector<char> buffer;
  for (int attempt = 0; fd < 0; ++attempt) {
    buffer.assign(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    {
      const CleanupSignalsBlocked blocked;
      // From here until the name is published an interrupting signal's handler
      // waits for this thread; nothing in between may take a lock.
      const CreationUnderway underway;
      fd = mkostemp(buffer.data(), O_CLOEXEC);
      if (fd < 0) return false;
      pendingSlot_ = registerPendingTemp(buffer.data());
    }
    if (lockNewTemporary(fd, buffer.data())) break;
    close(fd);
    fd = -1;
    unregisterPendingTemp(std::exchange(pendingSlot_, -1));
    if (attempt == 2) {
      errno = EAGAIN;
      return false;
    }
  }
  // The lock lives as long as one descriptor of the file is open: this one
  // stays with the object when the writing one goes to a library.
  lockFd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  fchmod(fd, permissions);
  tempPath_.assign(buffer.data());
  fd_ = fd;
  created_ = true;
  targetPath_ = target;
  return true;
}

int OutputFile::releaseDescriptor() { return std::exchange(fd_, -1); }

std::FILE* OutputFile::openStream(const char* mode) {
  if (fd_ < 0) return nullptr;
  std::FILE* stream = fdopen(fd_, mode);
  if (stream) fd_ = -1;
  return stream;
}

bool OutputFile::commit() {
  if (!created_ || committed_) return committed_;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // Make the data durable before the name points at it.
  const int syncFd = open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = syncFd >= 0 && fsync(syncFd) == 0;
  if (syncFd >= 0) close(syncFd);
  if (ok) {
    ok = existing_ == ExistingOutput::Keep ? renameWithoutReplacing(tempPath_.c_str(), targetPath_.c_str())
                                           : rename(tempPath_.c_str(), targetPath_.c_str()) == 0;
  }
  if (ok) {
    unregisterPendingTemp(std::exchange(pendingSlot_, -1));
    releaseLock();
  }
  if (!ok) {
    const int saved = errno;
    discard();
    errno = saved;
    return false;
  }
  committed_ = true;
  return true;
}

bool OutputFile::targetUnchanged() const {
  if (!created_) return false;
  return existing_ == ExistingOutput::Keep || resolveTarget(finalPath_) == targetPath_;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (created_ && !committed_ && !tempPath_.empty()) {
    unlink(tempPath_.c_str());
    unregisterPendingTemp(std::exchange(pendingSlot_, -1));
    tempPath_.clear();
  }
  releaseLock();
  created_ = false;
}

void OutputFile::releaseLock() {
  if (lockFd_ >= 0) close(std::exchange(lockFd_, -1));
}
