// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>

#include "cli.h"

int main(int argc, char** argv) {
  // The environment is read here, once: below, the choice travels in the settings.
  return tinctoraMain(argc, argv, plainPipelineRequested(std::getenv("TINCTORA_PLAIN_PIPELINE")));
}
