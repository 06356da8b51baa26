// Keeps one run's outputs from landing on its inputs or on each other.
//
// An output name can lead to a file of the batch in ways the naming rule does
// not show: a symbolic or hard link under the output's name, a suffix holding
// "/../", two inputs that differ only in their extension (a.jpg and a.tif
// both give a_fixed.jpg). Files are compared by identity (device and inode,
// following links), not by name.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <set>
#include <vector>

class OutputGuard {
 public:
  // Notes the identity of every input of the batch that exists now.
  explicit OutputGuard(const std::vector<std::string>& inputs);

  // Why the output may not be written, or empty when it may: it is one of
  // the batch's inputs, or a file written from another input of this run.
  std::string conflict(const std::string& outputName) const;

  using Identity = std::pair<dev_t, ino_t>;
  // The file under the output's name before a conversion ({0, 0}: none).
  static Identity current(const std::string& outputName);
  // Records the output when the conversion put a new file under its name
  // (a skipped file leaves an older one of that name unrecorded).
  void written(const std::string& outputName, const Identity& before);

 private:
  std::set<Identity> inputs_;
  std::set<Identity> outputs_;
};
