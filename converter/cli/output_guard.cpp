// SPDX-License-Identifier: Apache-2.0
#include "output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <vector>

namespace {

// The file system's handle of the file at `path` (links followed), or empty
// where it gives none.
std::string handleOf(const std::string& path) {
  // file_handle ends in an array without a size of its own, so the buffer adds room for the
  // largest handle behind the header.
  std::vector<unsigned char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
  auto* handle = reinterpret_cast<file_handle*>(storage.data());
  // Tells the call how much room there is; on success the call replaces it with the length used,
  // which the copy below relies on.
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mountId, AT_SYMLINK_FOLLOW) != 0) return {};
  std::string bytes(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
  // The type goes in front so that equal bytes under different handle types stay different.
  return std::to_string(handle->handle_type) + ":" + bytes;
}

bool identityOf(const std::string& path, OutputGuard::Identity& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.handle = handleOf(path);
  if (id.handle.empty())
    id.changeTime = std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  return true;
}

// Inputs are stored and looked up in this form, because a change time moves when a file is written
// or linked and would hide a match.
OutputGuard::Identity withoutChangeTime(OutputGuard::Identity id) {
  id.changeTime.clear();
  return id;
}

}  // namespace

OutputGuard::OutputGuard(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    Identity id;
    if (identityOf(input, id)) inputs_.insert(withoutChangeTime(id));
  }
}

std::string OutputGuard::conflict(const std::string& outputName) const {
  Identity id;
  // Nothing can be reached under the name, so there is nothing to compare.
  if (!identityOf(outputName, id)) return {};
  if (inputs_.count(withoutChangeTime(id))) return "is one of the input files";
  if (outputs_.count(id)) return "was written from another input file in this run";
  return {};
}

OutputGuard::Identity OutputGuard::current(const std::string& outputName) {
  Identity id;
  if (!identityOf(outputName, id)) id = {};
  return id;
}

void OutputGuard::written(const std::string& outputName, const Identity& before) {
  Identity id;
  // The caller takes before from current() ahead of the conversion. An empty one differs from
  // every identity found here, which has a handle or a change time, so a newly made file is
  // recorded.
  if (identityOf(outputName, id) && id != before) outputs_.insert(id);
}
