// SPDX-License-Identifier: Apache-2.0
// Small text helpers of the command line.
#pragma once

#include <string>
#include <string_view>

// Case-insensitive substring search: the position of the first occurrence of
// pattern in text, or std::string::npos. An empty pattern is found at 0.
std::string::size_type stristr(std::string_view text, std::string_view pattern);
