// Shared helpers of the command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace tinctora_test {

inline std::string readGolden(const std::string& name) {
  std::ifstream in(std::string(TINCTORA_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing golden file " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Calls HandleArguments on "tinctora" followed by args, after the start-up defaults.
inline int parse(const std::vector<std::string>& args) {
  setDefaultOptions();
  std::vector<const char*> argv{"tinctora"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return HandleArguments(static_cast<int>(argv.size()), argv.data());
}

}  // namespace tinctora_test
