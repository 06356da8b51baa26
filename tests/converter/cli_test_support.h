// SPDX-License-Identifier: Apache-2.0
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

// The options HandleArguments makes of "tinctora" followed by args, from the
// start-up defaults.
inline RunOptions parse(const std::vector<std::string>& args) {
  RunOptions options = defaultOptions();
  std::vector<const char*> argv{"tinctora"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const int files = HandleArguments(static_cast<int>(argv.size()), argv.data(), options);
  EXPECT_EQ(files, static_cast<int>(options.fileArgs.size()));
  return options;
}

}  // namespace tinctora_test
