#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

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

// The permissions a newly written file gets: those of the file it replaces,
// or the usual ones for a new file under the current umask.
mode_t permissionsFor(const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string finalPath) : finalPath_(std::move(finalPath)) {}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

bool OutputFile::create() {
  if (created_) return fd_ >= 0;
  const std::string target = resolveTarget(finalPath_);
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A short, hidden name in the same folder (rename needs the same file system);
  // the start of the final name tells a leftover's origin after a crash.
  const std::string base = baseNameOf(target).substr(0, 40);
  std::string pattern = folderOf(target) + "/." + base + ".tinctora-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fchmod(fd, permissionsFor(target));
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
  ok = ok && rename(tempPath_.c_str(), targetPath_.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    discard();
    errno = saved;
    return false;
  }
  committed_ = true;
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (created_ && !committed_ && !tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  created_ = false;
}
