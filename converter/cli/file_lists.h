// SPDX-License-Identifier: Apache-2.0
// Input names read from a file list (--files-from), for batches too large for
// one command line. Names read so are taken as they stand: never options and
// never wildcard patterns.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Splits the text of a list into names: one per line ('\n'; a '\r' before it
// is dropped, so lists written on other systems work), or, with
// nulSeparated, one per NUL-terminated entry. Empty entries are skipped; the
// last entry needs no terminator. In line mode a NUL byte is an error
// (the name would be cut short): the result is then false and error says why.
bool splitFileList(const std::string& text, bool nulSeparated, std::vector<std::string>& names,
                   std::string& error);

// Reads the list named listName ("-" = standard input) and appends its names.
// A list that cannot be opened or read, or holds a NUL byte in line mode, is
// reported as Console::fail does: the status the run ends with comes back.
[[nodiscard]] std::optional<int> readFileList(const std::string& listName, bool nulSeparated,
                                              std::vector<std::string>& names);
