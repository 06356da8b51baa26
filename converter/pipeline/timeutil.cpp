// SPDX-License-Identifier: Apache-2.0
#include "timeutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


// Takes the times from the source through one descriptor, closes it, then sets them through a
// second on the destination, stopping at the first step that fails.
std::string transferTimeStamp(const char* source, const char* destination) {
  // O_PATH asks for no access to the contents at all: the times are metadata.
  const int sourceFd = open(source, O_PATH | O_CLOEXEC);
  if (sourceFd < 0) {
    return "Error getting source file handle\n";
  }
  struct stat st;
  const bool read = fstat(sourceFd, &st) == 0;
  close(sourceFd);
  if (!read) {
    return "Error reading time stamp from source file\n";
  }

  // Without O_CREAT or O_TRUNC, the destination must already exist and keeps its contents.
  const int destinationFd = open(destination, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (destinationFd < 0) {
    return "Error getting destination file handle\n";
  }
  // futimens expects access time first, then modification time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  const bool set = futimens(destinationFd, times) == 0;
  close(destinationFd);
  if (!set) {
    return "Error setting time stamp on destination file\n";
  }
  return {};
}
