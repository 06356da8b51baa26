// SPDX-License-Identifier: Apache-2.0
// Reading --files-from lists.
#include "file_lists.h"

#include <cerrno>
#include <cstring>

#include "file_ptr.h"
#include "console.h"

namespace {

// The whole stream; false on a read error (errno kept).
bool readAll(std::FILE* in, std::string& text) {
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    text.append(buffer, n);
    // A short count from fread means end of file or an error, and ferror tells which; text read
    // before an error stays in the buffer.
    if (n < sizeof buffer) return !std::ferror(in);
  }
}

}  // namespace

bool splitFileList(const std::string& text, bool nulSeparated, std::vector<std::string>& names,
                   std::string& error) {
  const char separator = nulSeparated ? '\0' : '\n';
  // Checked before the first push_back, so this failure leaves names as it was.
  if (!nulSeparated && text.find('\0') != std::string::npos) {
    error = "holds a NUL character (use --null for NUL-separated names)";
    return false;
  }
  std::string::size_type start = 0;
  // With "a\n\nb" in line mode, start goes 0, 2, 3: "a" is added, the empty entry at 2 is skipped,
  // and "b" runs to the end of the text, after which start is 5 and the loop stops.
  while (start < text.size()) {
    std::string::size_type end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    // Only one '\r' goes, and a line holding nothing else becomes empty and is skipped. With NUL
    // separators it stays part of the name.
    if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return true;
}

std::optional<int> readFileList(const std::string& listName, bool nulSeparated, std::vector<std::string>& names) {
  const bool fromStdin = listName == "-";
  const std::string shownName = fromStdin ? "standard input" : listName;
  // Holds only a stream opened here; stdin is never handed to it.
  FilePtr opened;
  std::FILE* in = stdin;
  if (!fromStdin) {
    opened.reset(std::fopen(listName.c_str(), "rb"));
    if (!opened) return Console(0).fail("Can't open file list: " + listName + " (" + std::strerror(errno) + ")");
    in = opened.get();
  }
  std::string text;
  if (!readAll(in, text))
    return Console(0).fail("Can't read file list: " + shownName + " (" + std::strerror(errno) + ")");
  std::string error;
  if (!splitFileList(text, nulSeparated, names, error)) return Console(0).fail("File list " + shownName + " " + error);
  return std::nullopt;
}
