// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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
// as the console prints them. A command line that ends the run fails the
// test here: such cases look at commandLineOptions itself.
inline RunOptions parse(const std::vector<std::string>& args) {
  CommandLine line = commandLineOptions(args);
  EXPECT_FALSE(line.exitStatus.has_value()) << "the run ended with status " << line.exitStatus.value_or(0);
  return std::move(line.options);
}

}  // namespace tinctora_test
