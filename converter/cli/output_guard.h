// SPDX-License-Identifier: Apache-2.0
// Keeps one run's outputs from landing on its inputs or on each other.
//
// An output name can lead to a file of the batch in ways the naming rule does
// not show: a symbolic or hard link under the output's name, a suffix holding
// "/../", two inputs that differ only in their extension (a.jpg and a.tif
// both give a_fixed.jpg). Files are compared by identity (following links),
// not by name.
//
// Another process may be working in the same folder at the same time (a
// second run over the same photos): once a file is removed, the file system
// hands its inode number to the next new file, possibly one of that process.
// So an identity is the device and inode together with the file system's
// handle for the file, which holds the inode's generation and so tells this
// file from a later one with the same number. Where the file system gives no
// handle, this run's outputs are told apart by their change time as well (an
// input keeps the plain device and inode: it must never be written over).
#pragma once

#include <compare>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class OutputGuard {
 public:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string handle;       // empty where the file system gives none
    std::string changeTime;   // outputs only, and only without a handle
    auto operator<=>(const Identity&) const = default;
  };

  // Notes the identity of every input of the batch that exists now.
  explicit OutputGuard(const std::vector<std::string>& inputs);

  // Why the output may not be written, or empty when it may: it is one of
  // the batch's inputs, or a file this run wrote from another input.
  std::string conflict(const std::string& outputName) const;

  // The file under the output's name before a conversion ({}: none).
  static Identity current(const std::string& outputName);
  // Records the output when the conversion put a new file under its name
  // (a skipped file leaves an older one of that name unrecorded).
  void written(const std::string& outputName, const Identity& before);

 private:
  std::set<Identity> inputs_;
  std::set<Identity> outputs_;
};
