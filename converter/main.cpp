// SPDX-License-Identifier: Apache-2.0
#include "options.h"

int main(int argc, char** argv) { return tinctoraMain(argc, argv); }
