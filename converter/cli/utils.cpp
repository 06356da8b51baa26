// SPDX-License-Identifier: Apache-2.0
#include "utils.h"

#include <algorithm>
#include <cctype>

namespace {
// Searches text regardless of letter case by lowering both characters of each comparison; the
// unsigned char cast keeps negative char values from reaching std::tolower.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

std::string::size_type stristr(std::string_view text, std::string_view pattern) {
  const auto hit = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                               [](char a, char b) { return lower(a) == lower(b); });
  // An empty pattern in an empty text also yields the end, yet counts as found at 0.
  if (hit == text.end() && !pattern.empty()) return std::string::npos;
  return static_cast<std::string::size_type>(hit - text.begin());
}
