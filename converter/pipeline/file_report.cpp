// SPDX-License-Identifier: Apache-2.0
#include "file_report.h"

#include <utility>

#include "console.h"

// Keeps one file's messages as finished lines, so print() and text() only walk entries_ in order.
// The libtiff line format is built here alone, for recorded and directly printed messages alike.
std::string tiffMessageText(bool warning, const std::string& module, const std::string& text) {
  std::string line;
  if (!module.empty()) line = module + ": ";
  if (warning) line += "Warning, ";
  return line + text + ".\n";
}

void FileReport::error(std::string text) { entries_.push_back(std::move(text)); }

void FileReport::tiff(bool warning, const char* module, std::string text) {
  // A std::string cannot be built from null, so a null module becomes an empty one.
  entries_.push_back(tiffMessageText(warning, module ? module : "", text));
}

void FileReport::print(const Console& console) const {
  for (const std::string& entry : entries_) console.error(entry);
}

std::string FileReport::text() const {
  std::string all;
  for (const std::string& entry : entries_) all += entry;
  return all;
}
