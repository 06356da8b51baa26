// SPDX-License-Identifier: Apache-2.0
#include "output_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "cli.h"
#include "file_names.h"

namespace {

// Anything under the name, links not followed. A name that cannot be looked
// at for another reason (a folder without permission) counts as free: the
// write then fails with that reason, which says more than a skip would.
bool nameTaken(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

bool nameFree(const std::string& name, const std::set<std::string>& claimed) {
  return claimed.count(name) == 0 && !nameTaken(name);
}

}  // namespace

std::vector<PlannedFile> planOutputs(const RunOptions& options) {
  std::vector<PlannedFile> plan;
  plan.reserve(options.fileArgs.size());
  std::set<std::string> claimed;  // names earlier files of the batch will write
  for (std::size_t i = 0; i < options.fileArgs.size(); ++i) {
    PlannedFile file{fileJobFor(options, i)};
    FileJob& job = file.job;
    switch (options.ifOutputExists) {
      case IfOutputExists::Overwrite:
        break;
      case IfOutputExists::Skip:
        job.existing = ExistingOutput::Keep;
        if (nameTaken(job.outputName)) file.decision = OutputDecision::SkipExisting;
        break;
      case IfOutputExists::Unique: {
        job.existing = ExistingOutput::Keep;
        const std::string plain = job.outputName;
        bool found = nameFree(plain, claimed);
        for (int n = 1; !found && n <= kMaxUniqueNumber; ++n) {
          job.outputName = numberedOutputName(plain, options.outputFormat, n);
          found = nameFree(job.outputName, claimed);
        }
        if (!found) {
          job.outputName = plain;
          file.decision = OutputDecision::NoFreeName;
        }
        break;
      }
    }
    if (file.decision == OutputDecision::Write) claimed.insert(job.outputName);
    plan.push_back(std::move(file));
  }
  return plan;
}

std::string outputFolderProblem(const std::string& folder) {
  if (folder.empty()) return {};
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "Output folder " + folder + " does not exist";
    return "Output folder " + folder + " cannot be used: " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "Output folder " + folder + " is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return "Output folder " + folder + " cannot take files: " + std::strerror(errno);
  return {};
}
