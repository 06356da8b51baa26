// SPDX-License-Identifier: Apache-2.0
#include "file_report.h"

#include <cstdio>
#include <utility>

#include <tiffio.h>

void FileReport::error(std::string text) { entries_.push_back({Kind::Error, false, {}, std::move(text)}); }

void FileReport::tiff(bool warning, const char* module, std::string text) {
  entries_.push_back({warning ? Kind::TiffWarning : Kind::TiffError, module != nullptr, module ? module : "",
                      std::move(text)});
}

void FileReport::print() const {
  for (const Entry& e : entries_) {
    std::fflush(stdout);
    const char* module = e.hasModule ? e.module.c_str() : nullptr;
    switch (e.kind) {
      case Kind::Error:
        std::fputs(e.text.c_str(), stderr);
        break;
      case Kind::TiffWarning:
        TIFFWarning(module, "%s", e.text.c_str());
        break;
      case Kind::TiffError:
        TIFFError(module, "%s", e.text.c_str());
        break;
    }
    std::fflush(stderr);
  }
}

std::string FileReport::text() const {
  std::string all;
  for (const Entry& e : entries_) {
    if (e.kind != Kind::Error && e.hasModule) all += e.module + ": ";
    if (e.kind == Kind::TiffWarning) all += "Warning, ";
    all += e.text;
    if (e.kind != Kind::Error) all += ".\n";
  }
  return all;
}
