#include "output_guard.h"

#include <sys/stat.h>

namespace {

bool identityOf(const std::string& path, std::pair<dev_t, ino_t>& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

OutputGuard::OutputGuard(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    Identity id;
    if (identityOf(input, id)) inputs_.insert(id);
  }
}

std::string OutputGuard::conflict(const std::string& outputName) const {
  Identity id;
  if (!identityOf(outputName, id)) return {};
  if (inputs_.count(id)) return "is one of the input files";
  if (outputs_.count(id)) return "was written from another input file in this run";
  return {};
}

OutputGuard::Identity OutputGuard::current(const std::string& outputName) {
  Identity id{0, 0};
  if (!identityOf(outputName, id)) id = {0, 0};
  return id;
}

void OutputGuard::written(const std::string& outputName, const Identity& before) {
  Identity id;
  if (identityOf(outputName, id) && id != before) outputs_.insert(id);
}
