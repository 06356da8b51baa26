// SPDX-License-Identifier: Apache-2.0
// A stdio stream closed when its owner goes. Where the result of closing
// matters (an output's last bytes), release() it and fclose it by hand.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
