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

// The options the command line "tinctora" followed by args gives, printed
// as the console prints them.
inline RunOptions parse(const std::vector<std::string>& args) { return commandLineOptions(args); }

}  // namespace tinctora_test
